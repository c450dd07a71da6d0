// programReset puts back every program-wide variable a run leaves, so another run in the same
// process (the benchmark's runs, the tests) starts like the first.

#include <gtest/gtest.h>

#include "app/mouse.h"
#include "app/program.h"
#include "app/refine.h"
#include "pc/machine.h"
#include "render/random.h"
#include "video/vbe.h"
#include "video/vga.h"

namespace {

TEST(ProgramReset, PutsBackWhatARunStoppedInsideAModeLeft) {
    pc::machineReset({});
    programReset();
    currentMode = vbeInit(640, 480, 32);  // a run stopped inside the mode, its back buffer taken
    ASSERT_NE(currentMode, nullptr);
    programRandom().next();
    mouseInit();
    mouseState.x = 17;
    vgaInit();
    makeTileGrid(320, 240);

    pc::machineReset({});  // the mapping and the selector go with the machine
    programReset();
    EXPECT_EQ(currentMode, nullptr);
    EXPECT_FALSE(vbeDriver.modeActive);
    EXPECT_FALSE(vbeDriver.infoValid);
    EXPECT_EQ(vbeDriver.mode.backBuffer, nullptr);
    EXPECT_EQ(programRandom().state, Random{}.state);
    EXPECT_FALSE(mouseState.present);
    EXPECT_EQ(mouseState.x, 0u);
    EXPECT_EQ(vgaLevels.redLevel, VgaLevels{}.redLevel);
    EXPECT_EQ(sortTilesAcross, 1);
    EXPECT_EQ(sortTilesDown, 1);
    ASSERT_NE(vbeInit(640, 480, 32), nullptr) << "the driver sets a mode again";
    EXPECT_EQ(vbeShutdown(), 0);
}

}  // namespace
