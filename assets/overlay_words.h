#pragma once
// The words the overlay images carry: tools/make_overlays draws them into the images, and the
// terminal, whose half-block pixels cannot carry an 8-pixel font, writes them as text.

struct PanelLine {
    const char* keys;
    const char* action;
};

inline constexpr const char* topBarName = "LUMENRUN";
inline constexpr const char* topBarTagline[2] = {"TRACING LIGHT,", "ONE TILE AT A TIME"};
inline constexpr const char* bottomBarLamp = "VGA";  // lit in mode 13h
inline constexpr const char* bottomBarScore = "SCORE";
inline constexpr const char* bottomBarUnit = "PIXELS/S";
inline constexpr const char* panelTitle = "CONTROLS";
inline constexpr PanelLine panelLines[5] = {
    {"WASD", "MOVE"}, {"QE", "UP / DOWN"}, {"IJKL", "TURN"}, {"R", "RESET"}, {"DRAG", "L LOOK, R FLY"},
};
inline constexpr const char* panelLast = "ESC THEN ENTER QUIT";
