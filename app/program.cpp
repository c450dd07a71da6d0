// Placeholder until the benchmark program lands.
#include "app/program.h"

int programMain() { return 0; }
