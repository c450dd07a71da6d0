// Placeholder until the benchmark program lands.
#include <cstdio>

#include "host/options.h"

int runBenchCommand(const HostOptions&) {
    std::fprintf(stderr, "lumenrun: --bench is not available yet\n");
    return 2;
}

int runCompareCommand(const HostOptions&) {
    std::fprintf(stderr, "lumenrun: --compare is not available yet\n");
    return 2;
}
