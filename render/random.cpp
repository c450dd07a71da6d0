#include "render/random.h"

Random& programRandom() {
    static Random instance;
    return instance;
}

float randomUnit(Random& random) {
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= (random.next() % 255u) << (8 * i);
    return float(u) * 2.3283064e-10f;
}
