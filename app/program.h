#pragma once
// The DOS program's entry: the whole benchmark run from the start screen to the closing
// screen, on the platform services only. Returns the exit status (0 whenever the user leaves).
int programMain();
