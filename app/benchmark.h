#pragma once
// The refinement loop: every pass reads the keyboard and the mouse, moves the camera, then
// either renders the whole preview (a mouse button is held) or one tile of the full picture
// (with several render threads: blends every tile the workers have ready, app/workers.h), and
// presents a frame. It returns when Enter is read while the overlay is shown.

#include <optional>
#include <vector>

#include "app/navigation.h"
#include "app/refine.h"
#include "app/workers.h"
#include "pc/platform.h"
#include "render/render.h"
#include "scene/camera.h"

// What the loop works on; all of it is owned by the program's main.
struct BenchmarkWorld {
    Scene& scene;
    Camera& camera;
    RenderTarget& full;
    RenderTarget& preview;
    std::vector<vec3>& accumulation;
    const TileGrid& grid;
    std::optional<ModeSize> modeSize;  // what initScene is given again on a reset
    TileWorkers* workers;              // with several render threads; else null
    int64_t (*clock)() = pc::clockTicks;  // what every step reads the time from; tests pass their own
    int64_t presentDue = 0;               // with workers: the clock at which the next frame is due
};

// With workers, the frames of tile passes come at about a display's rate, or less often where a
// frame takes so long that presenting would cost the loop's thread more than 1/framesCostAtMost
// of its time: a cost that is the same each second whatever the number of threads, so it is
// kept small beside the rendering.
inline constexpr int64_t ticksPerFrame = pc::clockTicksPerSecond / 60;
inline constexpr int64_t framesCostAtMost = 50;

// Runs passes until the user leaves; `refinement` starts at the loop's start state and holds
// the score and the blend weight afterwards.
void runRefinementLoop(BenchmarkWorld& world, NavigationState& navigation, RefinementState& refinement);

// The two kinds of pass the loop runs after its keyboard, mouse and camera steps. A preview
// pass renders the whole preview, reads the clock, presents the preview and restarts the timing
// from that reading. A tile pass renders and blends the next tile, then takes the score from the
// clock and presents the full picture with that score; a complete pass over the tiles is
// reported once its last tile is in. With workers, a tile pass blends the ready tiles in order,
// taking the score after each batch, until a frame is due (ticksPerFrame after the last one, or 50
// times the last frame's cost), at once in the first pass after a restart, and at a pass's last
// tile.
void previewPass(BenchmarkWorld& world, const NavigationState& navigation, RefinementState& refinement);
void tilePass(BenchmarkWorld& world, const NavigationState& navigation, RefinementState& refinement);
