#pragma once
// Runs the real lumenrun binary with an input script in a fresh scratch folder and reads back
// what it captured: text screens (characters and attributes) and raw frames. Every file a test
// makes goes into a ScratchFolder of its own, removed whatever the test's outcome.

#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace e2e {

struct Run {
    int status = -1;  // the exit status, or -1 when the program did not exit normally
    std::string out;  // standard output
    std::string err;  // standard error
    std::filesystem::path folder;

    std::filesystem::path file(const std::string& name) const { return folder / name; }
};

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// A folder of a test's own in the system's temporary folder: a new name from mkdtemp, so that no
// test running at the same time (nor anyone else) holds it, removed with everything in it when
// the object goes, whatever the test's outcome. LUMEN_KEEP_TEST_FILES=1 keeps it for a look
// (its name is printed). Only the process that made it removes it, not a child forked from it.
class ScratchFolder {
public:
    explicit ScratchFolder(std::string name) : owner_(getpid()) {
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '-';
        std::string pattern = (std::filesystem::temp_directory_path() / ("lumenrun-" + name + "-XXXXXX")).string();
        if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "no scratch folder " << pattern;
        else path_ = pattern;
    }
    ~ScratchFolder() {
        if (path_.empty() || getpid() != owner_) return;
        if (const char* keep = std::getenv("LUMEN_KEEP_TEST_FILES"); keep && *keep && *keep != '0') {
            std::fprintf(stderr, "kept %s\n", path_.c_str());
            return;
        }
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    pid_t owner_;
};

// The name of the running test, "Suite-Name".
inline std::string currentTestName() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return test ? std::string(test->test_suite_name()) + "-" + test->name() : std::string("none");
}

// The runs' folders live in one scratch folder per test program (ctest runs every test as a
// program of its own), removed when the program's tests are done.
inline std::unique_ptr<ScratchFolder>& runsRootFolder() {
    static std::unique_ptr<ScratchFolder> root;
    return root;
}
inline std::filesystem::path runsRoot() {
    if (!runsRootFolder()) runsRootFolder() = std::make_unique<ScratchFolder>("e2e-" + currentTestName());
    return runsRootFolder()->path();
}
class CleanUp : public ::testing::Environment {
public:
    void TearDown() override { runsRootFolder().reset(); }
};
inline ::testing::Environment* const cleanUp = ::testing::AddGlobalTestEnvironment(new CleanUp);

// Runs the shell command `command` in `folder` (made if missing) with standard output and error to
// stdout.txt and stderr.txt there, and the history of results in the folder too.
inline Run shell(const std::filesystem::path& folder, const std::string& command) {
    Run r;
    r.folder = folder;
    std::filesystem::create_directories(folder);
    const std::string line = "cd " + quoted(folder.string()) + " && export XDG_DATA_HOME=" +
                             quoted((folder / "data").string()) + " && { " + command + "; } >stdout.txt 2>stderr.txt";
    const int raw = std::system(line.c_str());
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = readFile(folder / "stdout.txt");
    r.err = readFile(folder / "stderr.txt");
    return r;
}

// Runs `lumenrun --video none --script S <arguments>` with S = `script`. Captures named in
// the script are written relative to the run's folder (the working directory).
inline Run run(const std::string& script, const std::string& arguments = "--skip-waits") {
    Run r;
    static int runs = 0;  // several runs of one test keep their own folders
    r.folder = runsRoot() / (currentTestName() + "-" + std::to_string(++runs));
    std::filesystem::remove_all(r.folder);
    std::filesystem::create_directories(r.folder);
    std::ofstream(r.folder / "script.txt") << script;
    const std::string command = "cd " + quoted(r.folder.string()) + " && " + quoted(LUMENRUN_BINARY) +
                                " --video none --script script.txt " + arguments + " >stdout.txt 2>stderr.txt";
    const int raw = std::system(command.c_str());
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = readFile(r.folder / "stdout.txt");
    r.err = readFile(r.folder / "stderr.txt");
    return r;
}

// A text capture: 25 rows of 80 cells (Unicode characters) and their attributes.
struct TextScreen {
    std::vector<std::u32string> rows;
    std::vector<std::vector<int>> attributes;

    // Columns first..last (1-based) of a row as UTF-8.
    std::string text(int row, int first, int last) const;
    // The whole row with trailing spaces removed.
    std::string line(int row) const;
    int attribute(int column, int row) const { return attributes.at(size_t(row - 1)).at(size_t(column - 1)); }
    // The row of the first cell whose text starts with `text`, or 0.
    int find(const std::string& text) const;
};

inline std::u32string decodeUtf8(const std::string& s) {
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        char32_t code = extra == 0 ? c : extra == 1 ? c & 0x1F : extra == 2 ? c & 0x0F : c & 0x07;
        for (int k = 1; k <= extra && i + size_t(k) < s.size(); ++k) code = code << 6 | (s[i + size_t(k)] & 0x3F);
        out += code;
        i += size_t(extra) + 1;
    }
    return out;
}

inline std::string encodeUtf8(const std::u32string& s) {
    std::string out;
    for (char32_t c : s) {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

inline std::string TextScreen::text(int row, int first, int last) const {
    const std::u32string& r = rows.at(size_t(row - 1));
    return encodeUtf8(r.substr(size_t(first - 1), size_t(last - first + 1)));
}

inline std::string TextScreen::line(int row) const {
    std::u32string r = rows.at(size_t(row - 1));
    while (!r.empty() && r.back() == U' ') r.pop_back();
    return encodeUtf8(r);
}

inline int TextScreen::find(const std::string& text) const {
    const std::u32string wanted = decodeUtf8(text);
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].find(wanted) != std::u32string::npos) return int(i) + 1;
    return 0;
}

inline TextScreen readText(const std::filesystem::path& path) {
    TextScreen t;
    std::istringstream in(readFile(path));
    std::string line;
    for (int i = 0; i < 25 && std::getline(in, line); ++i) t.rows.push_back(decodeUtf8(line));
    std::getline(in, line);  // the empty line between the two halves
    for (int i = 0; i < 25 && std::getline(in, line); ++i) {
        std::vector<int> a;
        for (size_t k = 0; k + 1 < line.size(); k += 2) a.push_back(std::stoi(line.substr(k, 2), nullptr, 16));
        t.attributes.push_back(a);
    }
    EXPECT_EQ(t.rows.size(), 25u) << path;
    EXPECT_EQ(t.attributes.size(), 25u) << path;
    for (const std::u32string& r : t.rows) EXPECT_EQ(r.size(), 80u) << path;
    return t;
}

inline std::vector<uint8_t> readBytes(const std::filesystem::path& path) {
    const std::string s = readFile(path);
    return std::vector<uint8_t>(s.begin(), s.end());
}

}  // namespace e2e

namespace e2e {

// The script lines that leave the loop from a running pass (Esc, then Enter in the next pass)
// and capture the closing screen as `closing.txt`.
inline const char* leaveAndCapture =
    "key Esc\n"
    "wait frames 1\n"
    "key Enter\n"
    "wait pause\n"
    "text closing.txt\n";

// A 32-bit frame of a VESA mode as captured: pixel (x, y) as 0x00RRGGBB (the top byte as stored).
struct Frame32 {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bytes;

    uint32_t at(int x, int y) const {
        const size_t i = (size_t(y) * size_t(width) + size_t(x)) * 4;
        return uint32_t(bytes[i]) | uint32_t(bytes[i + 1]) << 8 | uint32_t(bytes[i + 2]) << 16 |
               uint32_t(bytes[i + 3]) << 24;
    }
};

inline Frame32 readFrame32(const std::filesystem::path& path, int width, int height) {
    Frame32 f{width, height, readBytes(path)};
    EXPECT_EQ(f.bytes.size(), size_t(width) * size_t(height) * 4) << path;
    f.bytes.resize(size_t(width) * size_t(height) * 4);
    return f;
}

// Mode 13h captures: 64,000 palette indices, then the DAC.
inline constexpr size_t vgaFrameBytes = 64000 + 768;

// The width of a PNG screenshot: 320 in mode 13h, the mode's width in VESA, wider in text mode.
inline int pngWidth(const std::filesystem::path& path) {
    const std::vector<uint8_t> b = readBytes(path);
    if (b.size() < 24) return 0;
    return int(b[16]) << 24 | int(b[17]) << 16 | int(b[18]) << 8 | int(b[19]);
}

// In a 320 x 240 VESA mode the bars cover rows 0 to 27 and 212 to 239; the picture shows between.
inline constexpr int pictureTop = 28;
inline constexpr int pictureBottom = 212;  // exclusive

// Whether any pixel of 16 x 8 tile (column, row) is not black.
inline bool tileShowsPicture(const Frame32& f, int column, int row) {
    for (int y = row * 8; y < row * 8 + 8; ++y)
        for (int x = column * 16; x < column * 16 + 16; ++x)
            if (f.at(x, y) != 0) return true;
    return false;
}

}  // namespace e2e
