// lumenrun --render, run as a user runs it: the files it writes, and the arguments it refuses
// without leaving anything behind.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

#include "video/tobyte.h"

namespace {

namespace fs = std::filesystem;

// What one run of the program left: its exit code and everything it wrote to standard error. The
// status stays -1 when the command did not end by a normal exit, so it cannot match an expected
// code.
struct Outcome {
    int status = -1;
    std::string err;
};

// Each test works in its own temporary folder, named from the process id and the test name so that
// tests running at once do not share one. The program runs in the `out` subfolder while its
// captured errors go beside it, so a listing of `out` shows only what the program itself left
// there.
class RenderCommand : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() /
                 ("lumenrun-render-" + std::to_string(getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier process with the same id may have left, since stale files would
        // show up in filesWritten.
        fs::remove_all(folder);
        fs::create_directories(folder / "out");
    }
    void TearDown() override { fs::remove_all(folder); }

    // Runs lumenrun in `folder`/out with its standard error captured outside it.
    Outcome run(const std::string& arguments) const {
        // LUMENRUN_BINARY has to be a string literal, as it is joined to its neighbours at compile
        // time. The arguments go in unquoted so that the shell splits them into words.
        const std::string command = "cd '" + (folder / "out").string() + "' && '" LUMENRUN_BINARY "' " + arguments +
                                    " 2>'" + (folder / "stderr.txt").string() + "'";
        const int raw = std::system(command.c_str());
        // std::system returns a wait status, not the exit code, so it has to be decoded first.
        return Outcome{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read(folder / "stderr.txt")};
    }

    // Lists the top level of `out` only; folders count as entries too.
    std::set<std::string> filesWritten() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder / "out")) names.insert(entry.path().filename());
        return names;
    }

    // A file that cannot be opened reads as an empty string.
    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path folder;
};

}  // namespace

TEST_F(RenderCommand, PngHoldsThePresentedBytesOfThePfmFloats) {
    const Outcome pfm = run("--render pic.pfm --size 20x10 --passes 2");
    ASSERT_EQ(pfm.status, 0) << pfm.err;
    EXPECT_EQ(pfm.err, "");  // no progress line when standard error is not a terminal
    const Outcome png = run("--render pic.png --size 20x10 --passes 2");
    ASSERT_EQ(png.status, 0) << png.err;
    EXPECT_EQ(filesWritten(), (std::set<std::string>{"pic.pfm", "pic.png"}));

    const std::string floats = read(folder / "out" / "pic.pfm");
    const std::string header = "PF\n20 10\n-1.0\n";
    // Three 4-byte floats a pixel: 14 header bytes + 2400 = 2414. It is an assertion because the
    // copies below index into this string without a check.
    ASSERT_EQ(floats.size(), header.size() + 20 * 10 * 12);
    EXPECT_EQ(floats.substr(0, header.size()), header);

    const std::string encoded = read(folder / "out" / "pic.png");
    int w = 0, h = 0, channels = 0;
    // The final 3 forces RGB output, while `channels` still reports what the file holds, so an
    // alpha channel would be noticed below.
    unsigned char* bytes = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(encoded.data()),
                                                 int(encoded.size()), &w, &h, &channels, 3);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(w, 20);
    EXPECT_EQ(h, 10);
    EXPECT_EQ(channels, 3);
    // PFM rows run from the bottom up; PNG rows from the top down.
    int mismatches = 0, lit = 0;
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 20 * 3; ++x) {
            float c;
            // For y = 0, x = 0 the offset is 9 * 60 * 4 = 2160, the start of the last PFM row. The
            // bytes are copied because the 14-byte header leaves the floats unaligned.
            std::memcpy(&c, floats.data() + header.size() + size_t(((9 - y) * 20 * 3 + x) * 4), 4);
            mismatches += bytes[y * 60 + x] != toByte(c);
            lit += bytes[y * 60 + x] != 0;
        }
    }
    stbi_image_free(bytes);
    EXPECT_EQ(mismatches, 0);
    // An all-black picture would match trivially.
    EXPECT_GT(lit, 0);
}

TEST_F(RenderCommand, RefusesBadArgumentsWithOneLineAndNoFile) {
    struct Case {
        const char* arguments;
        const char* message;
    };
    const Case cases[] = {
        {"--render pic.jpg --size 20x10", ".png or .pfm"},
        {"--render pic", ".png or .pfm"},
        {"--render pic.png", "needs --size"},
        {"--render pic.png --size 20", "WxH"},
        {"--render pic.png --size 0x10", "WxH"},
        {"--render pic.png --size 20x4097", "WxH"},
        {"--render pic.png --size -20x10", "WxH"},
        {"--render pic.png --size 20x10x3", "WxH"},
        {"--render pic.png --size 20x10 --passes 0", "--passes"},
        {"--render missing/pic.png --size 20x10", "cannot write"},
        {"--render . --size 20x10", ".png or .pfm"},
    };
    for (const Case& c : cases) {
        const Outcome r = run(c.arguments);
        // The expected message also selects the expected exit status.
        const bool unwritable = std::string(c.message) == "cannot write";
        EXPECT_EQ(r.status, unwritable ? 3 : 2) << c.arguments;  // an output failure, else a usage error
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.arguments << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.arguments << ": " << r.err;
        EXPECT_EQ(filesWritten(), std::set<std::string>{}) << c.arguments;
    }
}

TEST_F(RenderCommand, FolderAtTheDestinationIsRefusedAndKept) {
    // Refused when the output is opened, before anything is rendered (a folder that appears
    // later, before the commit, is a case of the output file's tests).
    fs::create_directories(folder / "out" / "taken.png");
    const Outcome r = run("--render taken.png --size 16x8");
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("cannot write"), std::string::npos) << r.err;
    // A temporary file left beside the folder would add a second name here.
    EXPECT_EQ(filesWritten(), std::set<std::string>{"taken.png"});
    EXPECT_TRUE(fs::is_directory(folder / "out" / "taken.png"));
}
