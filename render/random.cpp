/*
 * Keeps the generator that render targets share by default.
 */
#include "render/random.h"

Random& programRandom() {
    // Created on the first call; later callers continue its sequence.
    static Random instance;
    return instance;
}
