#pragma once
// The DOS program's entry: the whole benchmark run from the start screen to the closing
// screen, on the platform services only. Returns the exit status (0 whenever the user leaves).
int programMain();

// Puts every program-wide variable of the program back as it is when the program is loaded,
// so that another run in the same process (after pc::machineReset) starts like the first: the
// random generator, the VBE driver (a back buffer a stopped run left is freed), the current
// mode, the mouse, the VGA level tables and the presenter's workers.
void programReset();
