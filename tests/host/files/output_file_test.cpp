// The output-file protocol against real files of each kind in a scratch folder: what is
// replaced, what is written directly, what is refused, and that nothing is left behind.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "host/files/output_file.h"
#include "host/files/printable.h"

namespace {

namespace fs = std::filesystem;

// Reads the whole file as bytes. A path that cannot be opened gives an empty string, so a
// comparison with expected text fails instead of crashing. On a FIFO the open blocks until a
// writer comes, and the read ends when that writer closes; the FIFO test relies on both.
std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Gives each test an empty folder of its own and one helper, write(), that takes a file through
// opening, writing and committing. The tests then look at the folder from outside, with stat,
// names() and contents().
class OutputFile : public testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time apart. Tests of one
        // process share the path, so the folder is emptied before each.
        folder = fs::temp_directory_path() / ("lumenrun-output-" + std::to_string(getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    // `meanwhile` runs between writing the bytes and committing them.
    bool write(const fs::path& path, const std::string& bytes, std::string& error,
               const std::function<void()>& meanwhile = {}) {
        PendingFile pending;
        if (!openPendingFile(path.string(), pending, error)) return false;
        // The count written is not looked at here, so a write that fails at this point has to come
        // back as an error from commitFile. The /dev/full case below depends on that.
        std::fwrite(bytes.data(), 1, bytes.size(), pending.file);
        if (meanwhile) meanwhile();
        return commitFile(pending, error);
    }
    // The names in the folder, one a line, sorted.
    std::string names() const {
        // A directory iterator gives names in no fixed order, so the set sorts them for
        // comparison. Names starting with a dot are listed too, which is how a leftover temporary
        // file would show up.
        std::set<std::string> all;
        for (const auto& entry : fs::directory_iterator(folder)) all.insert(entry.path().filename().string());
        std::string out;
        for (const std::string& n : all) out += n + "\n";
        return out;
    }
    fs::path folder;
};

TEST_F(OutputFile, RegularFileIsReplacedKeepingItsMode) {
    const fs::path file = folder / "picture.png";
    std::ofstream(file) << "old";
    // 0640 differs from the 0644 that a new file gets under the common umask 022, so a mode that
    // was kept can be told from a fresh one.
    chmod(file.c_str(), 0640);
    std::string error;
    ASSERT_TRUE(write(file, "new bytes", error)) << error;
    EXPECT_EQ(contents(file), "new bytes");
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    // The mask 07777 drops the file type bits of st_mode and leaves the permissions with the
    // setuid, setgid and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(names(), "picture.png\n");

    if (geteuid() != 0) return;  // only root can give a file away and keep its owner
    // chown takes plain numbers, so no such user or group needs to exist. A file newly made by
    // root would belong to root, so finding these ids afterwards shows that the owner was carried
    // over.
    ASSERT_EQ(chown(file.c_str(), 1234, 4321), 0);
    ASSERT_TRUE(write(file, "root's", error)) << error;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 4321u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(OutputFile, NewFileGetsTheUsualModeAndNothingElseAppears) {
    const fs::path file = folder / "new.txt";
    // The umask is fixed so that the result does not depend on the caller's shell: 0666 without
    // the bits of 022 is 0644. It belongs to the whole process, so the old value is put back after
    // the write.
    const mode_t mask = umask(022);
    std::string error;
    ASSERT_TRUE(write(file, "x", error)) << error;
    umask(mask);
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(names(), "new.txt\n");
}

TEST_F(OutputFile, UnfinishedFileLeavesNothingAndTheOldFileStays) {
    const fs::path file = folder / "keep.txt";
    std::ofstream(file) << "old";
    PendingFile pending;
    std::string error;
    ASSERT_TRUE(openPendingFile(file.string(), pending, error)) << error;
    std::fputs("half", pending.file);
    // Without the flush the four bytes might still sit in the stdio buffer, and the folder would
    // be checked before anything had reached the file system.
    std::fflush(pending.file);
    EXPECT_EQ(names(), "keep.txt\n") << "the bytes go to a file with no name until the end";
    discardFile(pending);
    EXPECT_EQ(contents(file), "old");
    EXPECT_EQ(names(), "keep.txt\n");
}

TEST_F(OutputFile, SymlinkIsFollowedAndStaysALink) {
    fs::create_directories(folder / "real");
    std::ofstream(folder / "real" / "target.png") << "old";
    // A relative target counts from the folder of the link, not from the working directory, so the
    // writer has to resolve it the same way.
    fs::create_symlink("real/target.png", folder / "link.png");
    std::string error;
    ASSERT_TRUE(write(folder / "link.png", "new", error)) << error;
    // is_symlink looks at the link itself. Renaming a new file over link.png would turn it into a
    // regular file and leave target.png with its old bytes.
    EXPECT_TRUE(fs::is_symlink(folder / "link.png"));
    EXPECT_EQ(contents(folder / "real" / "target.png"), "new");
    // A link to a name that does not exist yet creates it.
    fs::create_symlink("real/fresh.png", folder / "dangling.png");
    ASSERT_TRUE(write(folder / "dangling.png", "fresh", error)) << error;
    EXPECT_EQ(contents(folder / "real" / "fresh.png"), "fresh");
    EXPECT_TRUE(fs::is_symlink(folder / "dangling.png"));
}

TEST_F(OutputFile, FifoIsWrittenWhenReadAndRefusedOtherwise) {
    const fs::path fifo = folder / "pipe.png";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string error;
    // A plain open of a FIFO for writing blocks until a reader appears. With no reader here, the
    // call has to return with an error instead of hanging the test.
    EXPECT_FALSE(write(fifo, "lost", error));
    EXPECT_EQ(error, "cannot write '" + fifo.string() + "': nothing reads from the FIFO");

    std::string received;
    std::thread reader([&] { received = contents(fifo); });
    // The reader opens the FIFO; until then it has no reader.
    for (int i = 0; i < 200 && !write(fifo, "through the pipe", error); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The join comes before `received` is read, because the other thread writes it.
    reader.join();
    EXPECT_EQ(received, "through the pipe");
    EXPECT_TRUE(fs::is_fifo(fifo));
}

TEST_F(OutputFile, DeviceIsWrittenNeverReplaced) {
    if (geteuid() != 0) GTEST_SKIP() << "mknod needs root";
    const fs::path device = folder / "null.png";
    ASSERT_EQ(mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);  // as /dev/null
    std::string error;
    ASSERT_TRUE(write(device, std::string(6237, 'x'), error)) << error;
    EXPECT_TRUE(fs::is_character_file(device));
    EXPECT_EQ(names(), "null.png\n");
}

TEST_F(OutputFile, ErrorsSayWhatHappened) {
    // Each path fails at a different stage: /dev/full refuses the bytes, loop.png points to
    // itself, missing/ has no folder to write in, and late.png becomes a folder only after the
    // file was opened.
    fs::create_symlink("/dev/full", folder / "full.png");
    fs::create_directories(folder / "folder.png");
    fs::create_symlink("loop.png", folder / "loop.png");
    const struct {
        fs::path path;
        const char* reason;
        bool folderAppears = false;  // made at the path between opening and committing
    } cases[] = {
        {folder / "full.png", "No space left on device"},
        {folder / "folder.png", "Is a directory"},
        {folder / "loop.png", "Too many levels of symbolic links"},
        {folder / "missing" / "x.png", "No such file or directory"},
        {folder / "late.png", "Is a directory", true},  // the final rename fails
    };
    for (const auto& c : cases) {
        std::string error;
        const auto meanwhile = [&] {
            if (c.folderAppears) fs::create_directories(c.path);
        };
        EXPECT_FALSE(write(c.path, std::string(100000, 'x'), error, meanwhile)) << c.path;
        // The message names the path as the caller gave it: for full.png that is the link, not
        // /dev/full.
        EXPECT_EQ(error, "cannot write '" + c.path.string() + "': " + c.reason);
    }
    EXPECT_TRUE(fs::is_symlink(folder / "full.png"));
    EXPECT_EQ(names(), "folder.png\nfull.png\nlate.png\nloop.png\n") << "no hidden file left";
}

TEST_F(OutputFile, EveryLegalNameWorks) {
    const fs::path file = folder / (std::string(251, 'n') + ".png");  // 255 bytes
    std::string error;
    ASSERT_TRUE(write(file, "long", error)) << error;
    // The second write replaces an existing file, the first made a new one. At 255 bytes, the
    // usual limit for one name, a temporary name made by adding a suffix to this one would be too
    // long.
    ASSERT_TRUE(write(file, "longer", error)) << error;
    EXPECT_EQ(contents(file), "longer");
    EXPECT_EQ(names(), file.filename().string() + "\n");
}

// Valid UTF-8 passes unchanged, except for controls and characters that are invisible or reorder
// text, whose bytes are escaped one by one. A backslash is doubled so that a name containing the
// text \x1B cannot be mistaken for an escape. The cut keeps 120 characters and tells the full
// length in bytes.
TEST(Printable, ControlCharactersAndBadBytesAreEscapedAndLongTextCut) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"plain.png", "plain.png"},
        {"caf\xC3\xA9 \xE2\x94\x80", "caf\xC3\xA9 \xE2\x94\x80"},
        {"\x1b[2Jred", "\\x1B[2Jred"},
        {"a\nb\tc\x7F", "a\\x0Ab\\x09c\\x7F"},
        {"\xFF\xC3", "\\xFF\\xC3"},
        {"\xC0\xAF", "\\xC0\\xAF"},           // an overlong "/"
        {"\xC2\x9B", "\\xC2\\x9B"},           // the C1 control CSI
        {"back\\slash", "back\\\\slash"},
        {"a\xE2\x80\xAEgnp.exe", "a\\xE2\\x80\\xAEgnp.exe"},  // right-to-left override
        {"one\xE2\x80\xA8two", "one\\xE2\\x80\\xA8two"},       // line separator
        {"\xEF\xBB\xBFzero\xE2\x80\x8Bwidth", "\\xEF\\xBB\\xBFzero\\xE2\\x80\\x8Bwidth"},
        {"tag\xF3\xA0\x80\x81", "tag\\xF3\\xA0\\x80\\x81"},
        {std::string(200, 'w'), std::string(120, 'w') + "... (200 bytes)"},
    };
    for (const auto& c : cases) EXPECT_EQ(printable(c.in), c.out) << c.in;
}

}  // namespace
