// Faults of the emulated machine (--card noset, --fault ...): each run ends the way the
// program's own rules say, with status 0. A mode that cannot be set, or a back buffer that
// cannot be allocated, leads to mode 13h at once, without the fallback notice and without a
// message; a mouse driver that is gone at the second reset leaves a keyboard-only run; a timer
// that stands still never updates the score, and one that jumps makes it small but finite.

#include "tests/e2e/screen_score.h"

namespace {

using e2e::run;

// Chooses the first menu entry (320x240, 32 bpp), captures the first frames, then leaves.
const std::string chooseFirstMode = "wait input\nkey Enter\nwait frames 2\nframe first.raw\n";

struct ModeSetFault {
    const char* name;
    const char* arguments;
};

class ModeSetFaults : public ::testing::TestWithParam<ModeSetFault> {};

TEST_P(ModeSetFaults, GoOnInModeThirteenWithoutTheFallbackNotice) {
    const e2e::Run r = run(chooseFirstMode + e2e::leaveAndCapture, GetParam().arguments);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(e2e::readBytes(r.file("first.raw")).size(), e2e::vgaFrameBytes);  // mode 13h
    for (const char* text : {"Could not query VBE information.", "Falling back to VGA", "PRESS ANY KEY",
                             "No Vesa Bios Extension found", "No appropriate Videomode", "VBE Version 2.0"})
        EXPECT_EQ(r.out.find(text), std::string::npos) << text;
    EXPECT_EQ(r.err, "");
    const e2e::TextScreen closing = e2e::readText(r.file("closing.txt"));
    EXPECT_NE(closing.find("And with your VGA"), 0) << "the closing screen names VGA";
}

INSTANTIATE_TEST_SUITE_P(Faults, ModeSetFaults,
                         ::testing::Values(ModeSetFault{"ModeSetRefused", "--skip-waits --card noset"},
                                           ModeSetFault{"NoMemoryForTheBackBuffer", "--skip-waits --fault nomemory"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The crosshair is drawn while the mouse driver reports a new position: with the driver gone
// after the start screen's reset, moving the mouse draws nothing and the run goes on.
TEST(Faults, MouseDriverGoneAfterTheFirstReset) {
    const std::string script = chooseFirstMode + "mouse 320 100 0\nwait frames 2\nframe moved.raw\n" + e2e::leaveAndCapture;
    struct Case {
        const char* arguments;
        bool crosshair;
    } cases[] = {{"--skip-waits", true}, {"--skip-waits --fault mousegone", false}};
    for (const Case& c : cases) {
        const e2e::Run r = run(script, c.arguments);
        ASSERT_EQ(r.status, 0) << c.arguments << ": " << r.err;
        EXPECT_NE(r.out.find("Mouse available"), std::string::npos) << c.arguments;  // the first reset answered
        const e2e::Frame32 frame = e2e::readFrame32(r.file("moved.raw"), 320, 240);
        int white = 0;
        for (int i = -10; i <= 10; ++i) white += (frame.at(160 + i, 120) & 0xFFFFFF) == 0xFFFFFF && (frame.at(160, 120 + i) & 0xFFFFFF) == 0xFFFFFF;
        EXPECT_EQ(white == 21, c.crosshair) << c.arguments;
        EXPECT_NE(e2e::readText(r.file("closing.txt")).find("And with your VESA"), 0) << c.arguments;
    }
}

// The timer's 50th reading is in the 49th tile pass; the clock jumps an hour there.
TEST(Faults, ScoreWithATimerThatStandsStillOrJumps) {
    const std::string script = chooseFirstMode + "wait frames 38\nframe f40.raw\nwait frames 20\nframe f60.raw\n" +
                               e2e::leaveAndCapture;
    struct Case {
        const char* fault;
        bool movingAt40;    // a score computed from a running clock at pass 40
        const char* at60;   // the score at pass 60, when it is known exactly
    } cases[] = {
        {"none", true, nullptr},
        {"clockstill", false, "0"},   // never updated: no division by a zero time
        {"clockjump", true, "2"},     // 60 x 128 pixels over an hour and a few seconds
    };
    for (const Case& c : cases) {
        const e2e::Run r = run(script, std::string("--skip-waits --fault ") + c.fault);
        ASSERT_EQ(r.status, 0) << c.fault << ": " << r.err;
        const auto at40 = e2e::screenScore(e2e::readFrame32(r.file("f40.raw"), 320, 240));
        const auto at60 = e2e::screenScore(e2e::readFrame32(r.file("f60.raw"), 320, 240));
        ASSERT_TRUE(at40 && at60) << c.fault;
        EXPECT_EQ(*at40 != "0", c.movingAt40) << c.fault << ": " << *at40;
        if (c.at60) EXPECT_EQ(*at60, c.at60) << c.fault;
        else EXPECT_NE(*at60, "0") << c.fault;
        EXPECT_NE(e2e::readText(r.file("closing.txt")).find("Thank you"), 0) << c.fault;
        EXPECT_EQ(r.out.find("Your score"), std::string::npos) << c.fault << ": no pass was complete";
    }
}

}  // namespace
