// Keyboard and mouse navigation through the real program. Two runs that render the same
// number of pixels draw the same random numbers, so their frames differ only where the camera
// does: that is how these tests tell a moved camera from a still one.

#include "tests/e2e/e2e.h"

namespace {

using e2e::Frame32;
using e2e::run;

const std::string start = "key Enter\n";  // 320 x 240 at 32 bits per pixel

// Whether two frames agree on the picture rows, apart from the pixels `skip` names.
template <class Skip>
bool samePicture(const Frame32& a, const Frame32& b, Skip&& skip) {
    for (int y = e2e::pictureTop; y < e2e::pictureBottom; ++y)
        for (int x = 0; x < 320; ++x)
            if (!skip(x, y) && a.at(x, y) != b.at(x, y)) return false;
    return true;
}
bool samePicture(const Frame32& a, const Frame32& b) {
    return samePicture(a, b, [](int, int) { return false; });
}

// A preview stretched over the screen: every 16 x 16 block of the picture rows is one colour.
bool isPreview(const Frame32& f) {
    for (int by = 2; by < 13; ++by)
        for (int bx = 0; bx < 20; ++bx)
            for (int y = by * 16; y < by * 16 + 16; ++y)
                for (int x = bx * 16; x < bx * 16 + 16; ++x)
                    if (f.at(x, y) != f.at(bx * 16, by * 16)) return false;
    return true;
}

Frame32 frameOf(const e2e::Run& r, const char* file) { return e2e::readFrame32(r.file(file), 320, 240); }

TEST(Keys, RepeatsWaitingInOnePassMoveOnceAndCapitalsDoNothing) {
    // "l" first turns the view to the lit columns, where the first tiles after a key show the
    // camera's new place (the centre of the start view is the black mirror ball).
    const std::string before = start + "wait frames 1\nkey l\nwait frames 1\n";
    const std::string after = "wait frames 9\nframe f.raw\n" + std::string(e2e::leaveAndCapture);
    // Only the last byte waiting counts: whatever came before it, and however often it repeats.
    const e2e::Run repeated = run(before + "key a s d w w w w w\n" + after);
    const e2e::Run once = run(before + "key w\n" + after);
    const e2e::Run capital = run(before + "key W\n" + after);
    const e2e::Run none = run(before + after);
    for (const e2e::Run* r : {&repeated, &once, &capital, &none}) ASSERT_EQ(r->status, 0) << r->err;
    // (The score differs from run to run; the picture does not.)
    EXPECT_TRUE(samePicture(frameOf(repeated, "f.raw"), frameOf(once, "f.raw")));
    EXPECT_TRUE(samePicture(frameOf(capital, "f.raw"), frameOf(none, "f.raw")));
    EXPECT_FALSE(samePicture(frameOf(once, "f.raw"), frameOf(none, "f.raw")));
}

TEST(Keys, ResetStartsAgainFromBlack) {
    const e2e::Run r = run(start + "wait frames 3\nkey w\nwait frames 2\nframe moved.raw\nkey r\nwait frames 1\nframe reset.raw\n" +
                           e2e::leaveAndCapture);
    ASSERT_EQ(r.status, 0) << r.err;
    const Frame32 moved = frameOf(r, "moved.raw");
    const Frame32 reset = frameOf(r, "reset.raw");
    EXPECT_TRUE(e2e::tileShowsPicture(moved, 3, 22));
    for (int row = (e2e::pictureTop + 7) / 8; row < e2e::pictureBottom / 8; ++row)
        for (int column = 0; column < 20; ++column)
            EXPECT_EQ(e2e::tileShowsPicture(reset, column, row), column == 10 && row == 15) << column << "," << row;
}

TEST(MouseDrags, LeftTurnsRightFliesMiddleOnlyPreviews) {
    const std::string before = start + "wait frames 20\n";
    const e2e::Run middle = run(before + "mouse 0 0 4\nwait frames 1\nframe p21.raw\nwait frames 1\nframe p22.raw\n"
                                         "wait frames 1\nframe p23.raw\nmouse 0 0 0\nwait frames 1\nframe released.raw\n" +
                                e2e::leaveAndCapture);
    const e2e::Run middleMoved = run(before + "mouse 300 150 4\nwait frames 1\nframe p21.raw\n" + e2e::leaveAndCapture);
    const e2e::Run left = run(before + "mouse 0 0 1\nwait frames 1\nframe p21.raw\nmouse 100 0 1\nwait frames 1\nframe p22.raw\n" +
                              e2e::leaveAndCapture);
    const e2e::Run leftAndRight =
        run(before + "mouse 0 0 3\nwait frames 1\nmouse 100 0 3\nwait frames 1\nframe p22.raw\n" + e2e::leaveAndCapture);
    const e2e::Run right = run(before + "mouse 0 0 2\nwait frames 1\nframe p21.raw\nmouse 0 60 2\nwait frames 1\nframe p22.raw\n"
                                        "wait frames 1\nframe p23.raw\n" + e2e::leaveAndCapture);
    // The same right drag, but the pass after it swaps the right button for the middle one,
    // which ends the flight.
    const e2e::Run rightStopped = run(before + "mouse 0 0 2\nwait frames 1\nmouse 0 60 2\nwait frames 1\nmouse 0 60 4\n"
                                               "wait frames 1\nframe p23.raw\n" + e2e::leaveAndCapture);
    for (const e2e::Run* r : {&middle, &middleMoved, &left, &leftAndRight, &right, &rightStopped})
        ASSERT_EQ(r->status, 0) << r->err;

    const Frame32 still21 = frameOf(middle, "p21.raw");
    EXPECT_TRUE(isPreview(still21));
    // Pressing a button without moving leaves the camera where it was.
    EXPECT_EQ(e2e::readBytes(left.file("p21.raw")), e2e::readBytes(middle.file("p21.raw")));
    EXPECT_EQ(e2e::readBytes(right.file("p21.raw")), e2e::readBytes(middle.file("p21.raw")));
    // Moving with the middle button alone does not move it either (the crosshair aside).
    EXPECT_TRUE(samePicture(frameOf(middleMoved, "p21.raw"), still21,
                            [](int x, int y) { return (y == 180 && x >= 140 && x <= 160) || (x == 150 && y >= 170 && y <= 190); }));
    // A left drag turns; with the right button down too it still only turns.
    const Frame32 still22 = frameOf(middle, "p22.raw");
    EXPECT_FALSE(samePicture(frameOf(left, "p22.raw"), still22));
    EXPECT_EQ(e2e::readBytes(leftAndRight.file("p22.raw")), e2e::readBytes(left.file("p22.raw")));
    // A right drag flies, and goes on flying while the mouse rests.
    EXPECT_FALSE(samePicture(frameOf(right, "p22.raw"), still22));
    EXPECT_FALSE(samePicture(frameOf(right, "p23.raw"), frameOf(rightStopped, "p23.raw")));

    // Letting go restarts the refinement from the last preview, stretched: all of it but the
    // first tile is that preview.
    const Frame32 released = frameOf(middle, "released.raw");
    EXPECT_TRUE(samePicture(released, frameOf(middle, "p23.raw"),
                            [](int x, int y) { return x >= 160 && x < 176 && y >= 120 && y < 128; }));
    EXPECT_FALSE(isPreview(released));
}

TEST(MouseDrags, CrosshairShowsForSixteenFramesAfterAMove) {
    std::string script = start + "wait frames 2\nmouse 100 83 0\n";  // scaled to (50, 99)
    for (int i = 1; i <= 17; ++i) script += "wait frames 1\nframe c" + std::to_string(i) + ".raw\n";
    const e2e::Run r = run(script + e2e::leaveAndCapture);
    ASSERT_EQ(r.status, 0) << r.err;
    for (int i = 1; i <= 17; ++i) {
        const Frame32 f = frameOf(r, ("c" + std::to_string(i) + ".raw").c_str());
        const bool shown = i <= 16;
        for (int d = -10; d <= 10; ++d) {
            EXPECT_EQ(f.at(50 + d, 99), shown ? 0xFFFFFFFFu : 0u) << "frame " << i << " dx " << d;
            EXPECT_EQ(f.at(50, 99 + d), shown ? 0xFFFFFFFFu : 0u) << "frame " << i << " dy " << d;
        }
        EXPECT_EQ(f.at(61, 99), 0u);
        EXPECT_EQ(f.at(50, 110), 0u);
    }
}

}  // namespace
