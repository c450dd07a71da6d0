// The input script: what each line means, the reasons and line numbers of bad lines, and a
// scripted run of a small program on the emulated PC whose captures are checked byte for byte.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

#include "app/program.h"
#include "host/run/frontend.h"
#include "host/run/screenshot.h"
#include "host/run/script.h"
#include "pc/platform.h"
#include "scene/fatal.h"

namespace {

using Kind = ScriptCommandKind;

// Each line is parsed as a script of its own and every field is compared, so fields that a command
// does not use have to stay at zero or empty. Keys are the bytes the program would read: F1 is 0
// and then 59, the two-byte form of keys without a character.
TEST(ScriptParser, GoodLines) {
    struct Case {
        const char* line;
        Kind kind;
        std::vector<uint8_t> keys;
        uint64_t frames;
        int x, y, buttons;
        const char* path;
    } cases[] = {
        {"key w W 1 #", Kind::key, {'w', 'W', '1'}, 0, 0, 0, 0, ""},
        {"key Enter Esc Space Tab Backspace", Kind::key, {13, 27, 32, 9, 8}, 0, 0, 0, 0, ""},
        {"key Up Down Left Right", Kind::key, {0, 72, 0, 80, 0, 75, 0, 77}, 0, 0, 0, 0, ""},
        {"key F1 F10 F11 F12 enter", Kind::key, {0, 59, 0, 68, 0, 133, 0, 134, 13}, 0, 0, 0, 0, ""},
        {"key 0x00 0x48 0xff", Kind::key, {0, 0x48, 0xFF}, 0, 0, 0, 0, ""},
        {"  wait frames 30   # the thirtieth frame", Kind::waitFrames, {}, 30, 0, 0, 0, ""},
        {"wait input", Kind::waitInput, {}, 0, 0, 0, 0, ""},
        {"wait pause", Kind::waitPause, {}, 0, 0, 0, 0, ""},
        {"mouse 639 199 7", Kind::mouse, {}, 0, 639, 199, 7, ""},
        {"mouse 0 0 0", Kind::mouse, {}, 0, 0, 0, 0, ""},
        {"screenshot out/menu.png", Kind::screenshot, {}, 0, 0, 0, 0, "out/menu.png"},
        {"frame f.bin", Kind::frame, {}, 0, 0, 0, 0, "f.bin"},
        {"text t.txt", Kind::text, {}, 0, 0, 0, 0, "t.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Script script;
        std::string error;
        ASSERT_TRUE(parseScript(c.line, "s", script, error)) << error;
        ASSERT_EQ(script.commands.size(), 1u);
        const ScriptCommand& command = script.commands[0];
        EXPECT_EQ(command.kind, c.kind);
        EXPECT_EQ(command.keys, c.keys);
        EXPECT_EQ(command.frames, c.frames);
        EXPECT_EQ(command.x, c.x);
        EXPECT_EQ(command.y, c.y);
        EXPECT_EQ(command.buttons, c.buttons);
        EXPECT_EQ(command.path, c.path);
    }
}

TEST(ScriptParser, CommentsAndBlankLinesAreSkippedButCounted) {
    Script script;
    std::string error;
    ASSERT_TRUE(parseScript("# start\n\n   \nkey a\n# more\nwait input\n", "s", script, error));
    ASSERT_EQ(script.commands.size(), 2u);
    EXPECT_EQ(script.commands[0].line, 4);
    EXPECT_EQ(script.commands[1].line, 6);
}

TEST(ScriptParser, BadLinesNameTheFileAndLine) {
    struct Case {
        const char* line;
        const char* error;
    } cases[] = {
        {"press a", "run.txt:3: unknown command 'press'"},
        {"key", "run.txt:3: key: expected at least one key"},
        {"key Return", "run.txt:3: key: unknown key 'Return'"},
        {"key 0x1FF", "run.txt:3: key: unknown key '0x1FF'"},
        {"key 0xZZ", "run.txt:3: key: unknown key '0xZZ'"},
        {"key ab", "run.txt:3: key: unknown key 'ab'"},
        {"wait", "run.txt:3: wait: expected 'wait frames N', 'wait input' or 'wait pause'"},
        {"wait key", "run.txt:3: wait: expected 'wait frames N', 'wait input' or 'wait pause'"},
        {"wait frames", "run.txt:3: wait: expected 'wait frames N', 'wait input' or 'wait pause'"},
        {"wait frames 0", "run.txt:3: wait frames: '0' is not a whole number of frames from 1"},
        {"wait frames 2x", "run.txt:3: wait frames: '2x' is not a whole number of frames from 1"},
        {"wait frames -4", "run.txt:3: wait frames: '-4' is not a whole number of frames from 1"},
        {"mouse 1 2", "run.txt:3: mouse: expected X Y B"},
        {"mouse 640 0 0", "run.txt:3: mouse: X must be 0..639, Y 0..199 and B 0..7"},
        {"mouse 0 200 0", "run.txt:3: mouse: X must be 0..639, Y 0..199 and B 0..7"},
        {"mouse 0 0 8", "run.txt:3: mouse: X must be 0..639, Y 0..199 and B 0..7"},
        {"screenshot", "run.txt:3: screenshot: expected one file name"},
        {"frame a b", "run.txt:3: frame: expected one file name"},
    };
    for (const Case& c : cases) {
        Script script;
        std::string error;
        // The bad line stands third, after a good command and an empty line, so the expected
        // number also shows that empty lines are counted. The good line after it must not hide the
        // error.
        EXPECT_FALSE(parseScript(std::string("key a\n\n") + c.line + "\nwait input\n", "run.txt", script, error));
        EXPECT_EQ(error, c.error);
    }
}

// --- A scripted run ---------------------------------------------------------------------------

// Mode 13h, a four-entry palette, two frames, a one-second wait, then text mode with a line of
// text and a key read; ends with the key's value.
int paletteProgram() {
    pc::RealModeRegisters r{};
    // AH = 0 asks the video BIOS to set a mode, and AL = 0x13 is 320x200 with 256 colours.
    r.eax = 0x0013;
    pc::realModeInterrupt(0x10, r);
    pc::enableFlatAccess();
    // Port 0x3C8 selects the palette entry to write first. The twelve bytes sent to 0x3C9 then
    // fill entries 0 to 3 in order, red, green and blue of 0 to 63 each: black, red, green, blue.
    pc::outPortByte(0x3C8, 0);
    for (uint8_t v : {0, 0, 0, 63, 0, 0, 0, 63, 0, 0, 0, 63}) pc::outPortByte(0x3C9, v);
    for (int frame = 0; frame < 2; ++frame) {
        // Four vertical bands, each 80 pixels wide, that move on by one colour per frame: at x =
        // 80 the first frame has 1 and the second has 2. This lets a capture tell which frame it
        // was taken from.
        for (uint32_t i = 0; i < 64000; ++i) pc::storeLowMemoryByte(0xA0000 + i, uint8_t((i % 320 / 80 + frame) % 4));
        pc::vgaFrameComplete();
    }
    // This is the event that `wait pause` in the script waits for. It comes after both frames and
    // before the switch to text mode.
    pc::waitSeconds(1);
    pc::setTextMode3();
    pc::setTextAttribute(0x1E);
    // Five ordinary characters and three from the upper and lower ends of the PC's character set,
    // so eight cells get the attribute 0x1E.
    pc::stdoutPrintf("done \x01\xB0\xDB\n");
    // The program blocks here until the script gives a key, and the key's value becomes the status
    // of the run.
    return pc::readKey();
}

// A fatal error on the way: "Error" through the program's standard output, status 1.
int failingProgram() {
    // The object has to live until fatalError() is called, since it is what sends the error
    // through the program's own output. No return follows because fatalError() does not come back.
    const FatalErrorsThroughProgram fatalErrors;  // as programMain
    pc::stdoutPrintf("loading\n");
    fatalError();
}

// A capture that was never written reads as an empty string, so the tests check the size before
// they index into it.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Each test writes its script into its own folder and runs a program on the emulated PC without a
// window. Captures go into the same folder and are removed with it.
class ScriptedRun : public testing::Test {
protected:
    int run(const std::string& scriptText, int (*program)() = paletteProgram) {
        const std::string path = dir + "script.txt";
        std::ofstream(path) << scriptText;
        HostOptions options;
        options.video = "none";
        // The program pauses for a second; with this set the test need not spend that time, yet
        // the pause still counts as an event for the script.
        options.skipWaits = true;
        options.script = path;
        return runOnHost(options, program);
    }
    // A folder of this test's own: ctest runs the tests as separate processes at the same time.
    void SetUp() override {
        dir = testing::TempDir() + "lumenrun-script-" + std::to_string(getpid()) + "-" +
              testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string dir;
};

TEST_F(ScriptedRun, CapturesAtTheEventsTheyWaitFor) {
    // The waits follow the order of the program's events. `wait frames 1` counts from the command
    // before it, so the second one stops at frame 2. The text is captured once the program asks
    // for a key, and only then is x given, which lets it end.
    const int status = run("wait frames 1\nframe " + dir + "f1.bin\nwait frames 1\nframe " + dir +
                           "f2.bin\nscreenshot " + dir + "s.png\nwait pause\nwait input\ntext " + dir +
                           "t.txt\nkey x\n");
    EXPECT_EQ(status, 'x');

    const std::string f1 = readFile(dir + "f1.bin"), f2 = readFile(dir + "f2.bin");
    // 320 * 200 pixels of one byte, followed by 256 palette entries of three bytes.
    ASSERT_EQ(f1.size(), 64000u + 768u);
    ASSERT_EQ(f2.size(), 64000u + 768u);
    EXPECT_EQ(f1[0], 0);
    EXPECT_EQ(f1[80], 1);
    // Pixel 319 is in band 319 / 80 = 3. In the second frame the same place holds (3 + 1) % 4 = 0.
    EXPECT_EQ(f1[319], 3);
    EXPECT_EQ(f2[0], 1);  // the second frame, not the first
    EXPECT_EQ(f2[319], 0);
    // The length is given because the bytes contain zeros, which would otherwise end the string.
    // The palette is stored with the 6-bit values that went to the ports, so full intensity is
    // 0x3F here and 255 in the PNG.
    EXPECT_EQ(f1.substr(64000, 12), std::string("\0\0\0\x3F\0\0\0\x3F\0\0\0\x3F", 12));

    int w = 0, h = 0, n = 0;
    // The last argument asks for three channels whatever the file holds, so the index below can
    // step by 3.
    unsigned char* png = stbi_load((dir + "s.png").c_str(), &w, &h, &n, 3);
    ASSERT_NE(png, nullptr);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 200);
    const unsigned char expected[4][3] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    // Row 100 is sampled every 40 pixels, at the left edge and the middle of each band. The + 1 is
    // the shift of the second frame.
    for (int x = 0; x < 320; x += 40)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(png[3 * (100 * 320 + x) + c], expected[(x / 80 + 1) % 4][c]) << x;
    stbi_image_free(png);

    std::string attributes;
    for (int row = 0; row < 25; ++row) {
        std::string line;
        // Only the eight cells that were printed have the program's attribute; the rest of the
        // screen keeps 07.
        for (int column = 0; column < 80; ++column) line += row == 0 && column < 8 ? "1E" : "07";
        attributes += line + "\n";
    }
    std::string characters;
    characters += "done ☺░█" + std::string(72, ' ') + "\n";
    for (int row = 1; row < 25; ++row) characters += std::string(80, ' ') + "\n";
    EXPECT_EQ(readFile(dir + "t.txt"), characters + "\n" + attributes);
}

TEST_F(ScriptedRun, AUsedUpScriptEndsTheRunAtTheNextEmptyKeyboardTest) {
    // Both frames pass, then the program wants a key and the script has none left. Status 2 ends a
    // run that would otherwise wait for ever.
    EXPECT_EQ(run("wait frames 2\n"), 2);
}

TEST_F(ScriptedRun, ABadScriptStopsBeforeTheProgramStarts) {
    // The first line is good and the second is not. The whole script is parsed before the program
    // starts, so the good line is not carried out either.
    EXPECT_EQ(run("wait frames 1\nwait forever\n"), 2);
}

TEST_F(ScriptedRun, ACaptureThatCannotBeWrittenEndsTheRun) {
    EXPECT_EQ(run("wait frames 1\nframe /nonexistent-folder/f.bin\n"), 2);
    // No wait comes before this command, so it is due at once.
    EXPECT_EQ(run("text /nonexistent-folder/t.txt\n"), 2);  // before the program starts
}

TEST_F(ScriptedRun, AFatalErrorPrintsErrorOnTheProgramsScreenAndEndsWithStatus1) {
    // The script is empty, but this program never asks for a key, so the status is the 1 of the
    // fatal error and not the 2 of a used-up script.
    EXPECT_EQ(run("", failingProgram), 1);
    pc::ScreenSnapshot s;
    // The snapshot is taken after the run has returned, so the emulated screen has to keep its
    // last contents until then.
    pc::takeSnapshot(s);
    EXPECT_EQ(plainTextLines(s.text), "loading\nError\n");
}

}  // namespace
