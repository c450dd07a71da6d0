// One tile pass's order of steps, seen from the clock the loop reads and the machine's events:
// the tile is rendered and counted before the clock is read for the score, and the frame shows
// that score. A score taken before the tile would count one tile fewer than the time measured.

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/benchmark.h"
#include "app/program.h"
#include "app/workers.h"
#include "pc/machine.h"
#include "pc/platform.h"
#include "scene/camera.h"
#include "video/vga.h"

namespace {

// What one pass did, in order: "clock after N tiles", "complete pass N", "frame showing S".
std::vector<std::string> events;
const RefinementState* watched = nullptr;

// One second after the timing started, whenever it is read.
int64_t oneSecondLater() {
    events.push_back("clock after " + std::to_string(watched->tileCounter) + " tiles");
    return pc::clockTicksPerSecond;
}

class PassEvents : public pc::MachineObserver {
public:
    void completePass(const float*, uint32_t, uint32_t passes) override {
        events.push_back("complete pass " + std::to_string(passes));
    }
    void framePresented() override { events.push_back("frame showing " + std::to_string(int(watched->score))); }
};

// The built-in scene at 32 x 8: a grid of two tiles, so the second tile pass ends a pass over them.
struct TwoTiles {
    Scene scene;
    Camera camera = initialCamera;
    std::optional<RenderTarget> full, preview;
    std::vector<vec3> accumulation;
    TileGrid grid;
    TwoTiles() {
        initScene(scene, camera, ModeSize{32, 8});
        updateView(camera, scene);
        full.emplace(scene, 32, 8);
        preview.emplace(scene, 2, 1);
        accumulation = full->pixels;
        grid = makeTileGrid(32, 8);
    }
};

TEST(TilePass, TakesTheScoreAfterTheTileAndShowsIt) {
    pc::machineReset({});
    programReset();
    pc::enableFlatAccess();
    vgaInit();  // the frames go to mode 13h
    PassEvents observer;
    pc::setMachineObserver(&observer);
    TwoTiles two;
    ASSERT_EQ(two.grid.tileOrder.size(), 2u);
    const NavigationState navigation = startNavigation(two.camera, 0, 0);

    // One thread: each pass is one tile, a score over its 128 pixels in the second measured.
    {
        BenchmarkWorld world{two.scene, two.camera, *two.full, *two.preview, two.accumulation, two.grid, {}, nullptr};
        world.clock = oneSecondLater;
        RefinementState refinement;
        watched = &refinement;
        events.clear();
        tilePass(world, navigation, refinement);
        EXPECT_EQ(events, (std::vector<std::string>{"clock after 1 tiles", "frame showing 128"}));
        events.clear();
        tilePass(world, navigation, refinement);  // the last tile: the weight falls and the score stays
        EXPECT_EQ(events, (std::vector<std::string>{"clock after 2 tiles", "complete pass 1", "frame showing 128"}));
    }

    // Through the workers, on one thread (the loop renders every tile) and on two: the first
    // pass after the start presents after its first batch, the next one blends batch after batch
    // (the clock standing a second on) until the pass's last tile, and each frame shows the score
    // of the clock's last reading.
    for (const int threads : {1, 2}) {
        TileWorkers workers(two.scene, 32, 8, threads);
        BenchmarkWorld world{two.scene, two.camera, *two.full, *two.preview, two.accumulation, two.grid, {}, &workers};
        world.clock = oneSecondLater;
        RefinementState refinement;
        watched = &refinement;
        events.clear();
        tilePass(world, navigation, refinement);
        ASSERT_GE(events.size(), 3u);
        const std::string clockRead = "clock after " + std::to_string(refinement.tileCounter) + " tiles";
        // The last reading times the frame, for when the next one is due.
        EXPECT_EQ(events[events.size() - 3], clockRead) << threads;
        EXPECT_EQ(events[events.size() - 2], "frame showing " + std::to_string(int(refinement.score)));
        EXPECT_EQ(events.back(), clockRead);
        if (refinement.tileCounter == 1) {
            events.clear();
            tilePass(world, navigation, refinement);
            EXPECT_EQ(events, (std::vector<std::string>{"complete pass 1", "clock after 2 tiles", "frame showing 128",
                                                        "clock after 2 tiles"}))
                << threads << " threads";
        }
        EXPECT_EQ(refinement.tileCounter, 2);
    }
    pc::setMachineObserver(nullptr);
    watched = nullptr;
}

}  // namespace
