#pragma once
// The DOS program's entry: the whole benchmark run from the start screen to the closing
// screen, on the platform services only. Returns the exit status (0 whenever the user leaves).
int programMain();

// While one lives (programMain holds one), a fatal error prints "Error" through the program's
// standard output and ends the program with status 1; once it is gone (also when exitProgram
// has unwound past it) the host's standard output is used again.
struct FatalErrorsThroughProgram {
    FatalErrorsThroughProgram();
    ~FatalErrorsThroughProgram();
    FatalErrorsThroughProgram(const FatalErrorsThroughProgram&) = delete;
    FatalErrorsThroughProgram& operator=(const FatalErrorsThroughProgram&) = delete;
};

// Puts every program-wide variable of the program back as it is when the program is loaded,
// so that another run in the same process (after pc::machineReset) starts like the first: the
// random generator, the VBE driver (a back buffer a stopped run left is freed), the current
// mode, the mouse, the VGA level tables and the grid the tile sort reads. Tests reset through it
// too.
void programReset();
