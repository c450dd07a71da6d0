// The benchmark program.
