#pragma once
// The score as the program shows it, read back from the frame it presented: the digits it drew
// with its own digit font in the bottom bar (right-aligned, top row H - 18, 9 columns apart). The
// host learns the score only from what is on the screen, so the emulated PC does not change.

#include <optional>
#include <string>

#include "pc/machine.h"

// The whole-number score a graphics frame shows, or nothing when no score is drawn (or no frame).
std::optional<std::string> shownScore(const pc::ScreenSnapshot& snapshot);

// Whether a graphics frame shows the centre panel of the controls (Esc), read back the same way.
bool shownPanel(const pc::ScreenSnapshot& snapshot);

// The status line and the window's title: "640x480x32 | 123456 pixels/s | 1 render thread". A
// score of nothing is left out; mode 13h is "320x200 VGA".
std::string statusText(const pc::VideoState& video, const std::optional<std::string>& score, int threads);
