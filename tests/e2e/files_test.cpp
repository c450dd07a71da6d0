// What the real program does with the files it is given: output paths of every kind, a script
// from a file that never ends, a run whose hang-up signal was ignored by nohup, and untrusted
// words in its messages.

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "tests/e2e/e2e.h"

namespace {

namespace fs = std::filesystem;

// `lumenrun ARGUMENTS` in `folder`; the exit status, standard error in err.txt.
int lumenrun(const fs::path& folder, const std::string& arguments) {
    // The arguments go in unquoted so that one string can carry several words, and '' in it
    // reaches the program as an empty argument. Standard input is /dev/null, so nothing here can
    // wait for a terminal.
    const int raw = std::system(("cd " + e2e::quoted(folder.string()) + " && " + e2e::quoted(LUMENRUN_BINARY) + " " +
                                 arguments + " </dev/null >out.txt 2>err.txt")
                                    .c_str());
    // -1 stands for a shell that did not exit normally and equals none of the statuses the tests
    // expect.
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// An empty folder under the runs' root, which goes when the test program ends. Each test needs a
// name of its own, since an existing folder of that name is wiped.
fs::path scratch(const std::string& name) {
    const fs::path folder = e2e::runsRoot() / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

TEST(Files, ScriptCaptureFailuresSayWhy) {
    const fs::path folder = scratch("captures");
    // Every write to /dev/full fails with ENOSPC, which gives a full disk without filling one.
    fs::create_symlink("/dev/full", folder / "full.txt");
    fs::create_directories(folder / "dir.png");
    std::ofstream(folder / "script.txt") << "wait input\ntext full.txt\n";
    EXPECT_EQ(lumenrun(folder, "--video none --skip-waits --script script.txt"), 2);
    EXPECT_NE(e2e::readFile(folder / "err.txt").find("script.txt:2: cannot write 'full.txt': No space left on device"),
              std::string::npos)
        << e2e::readFile(folder / "err.txt");
    // An output that was replaced by a new file, or deleted after the failure, would have lost the
    // link.
    EXPECT_TRUE(fs::is_symlink(folder / "full.txt"));

    std::ofstream(folder / "script.txt") << "wait input\nscreenshot dir.png\n";
    EXPECT_EQ(lumenrun(folder, "--video none --skip-waits --script script.txt"), 2);
    EXPECT_NE(e2e::readFile(folder / "err.txt").find("script.txt:2: cannot write 'dir.png': Is a directory"),
              std::string::npos)
        << e2e::readFile(folder / "err.txt");
}

TEST(Files, RenderWritesThroughSymlinksAndKeepsTheMode) {
    const fs::path folder = scratch("render");
    std::ofstream(folder / "real.png") << "old";
    // 0600 differs from the 0644 a new file gets under the common umask 022, so a replacement file
    // would show in the mode check below.
    chmod((folder / "real.png").c_str(), 0600);
    fs::create_symlink("real.png", folder / "link.png");
    ASSERT_EQ(lumenrun(folder, "--render link.png --size 16x8"), 0) << e2e::readFile(folder / "err.txt");
    EXPECT_TRUE(fs::is_symlink(folder / "link.png"));
    // The old three bytes are too short for a PNG header and would give width 0, so 16 means the
    // new picture reached the link's target.
    EXPECT_EQ(e2e::pngWidth(folder / "real.png"), 16);
    struct stat st {};
    ASSERT_EQ(stat((folder / "real.png").c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permissions with setuid, setgid and sticky.
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    EXPECT_EQ(lumenrun(folder, "--render '' --size 16x8"), 2) << "not the interactive program";
    EXPECT_EQ(e2e::readFile(folder / "err.txt"), "lumenrun: --render needs a file name (see --help)\n");

    fs::create_symlink("/dev/full", folder / "full.png");
    // A failed write of the picture ends with 3, an unusable argument with 2 as above.
    EXPECT_EQ(lumenrun(folder, "--render full.png --size 16x8"), 3);
    EXPECT_EQ(e2e::readFile(folder / "err.txt"), "lumenrun: cannot write 'full.png': No space left on device\n");
}

TEST(Files, StandardOutputNamedAsAFileIsWrittenAsAStream) {
    const fs::path folder = scratch("stdout");
    const std::string bench = e2e::quoted(LUMENRUN_BINARY) + " --bench --mode vga --runs 1 --min-time 0.001 --threads 1 ";
    // Adds no redirections, unlike lumenrun(), so each command chooses its own. The status is that
    // of the last command: echo or cat where one follows the program.
    auto shell = [&](const std::string& command) {
        const int raw = std::system(("cd " + e2e::quoted(folder.string()) + " && " + command).c_str());
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    };
    // Into a pipe and into a file the shell opened: the text, then the JSON, and what the shell
    // writes afterwards stays.
    for (const char* into : {"| cat >out.txt", ">out.txt"}) {
        // The braces give the program and echo one shared file offset. Were /dev/stdout reopened
        // as a plain file, writing would start again at offset 0 and the outputs would overwrite
        // each other.
        ASSERT_EQ(shell("{ " + bench + "--output /dev/stdout 2>err.txt; echo after; } " + into), 0)
            << into << ": " << e2e::readFile(folder / "err.txt");
        const std::string out = e2e::readFile(folder / "out.txt");
        EXPECT_EQ(out.rfind("lumenrun ", 0), 0u) << into << ": " << out;
        // A missing summary gives npos, which is below nothing, so the order check fails. A
        // missing schema would pass that check, hence the separate one for it.
        const size_t summary = out.find("summary: "), json = out.find("\"schema\": \"lumenrun-bench/3\"");
        EXPECT_LT(summary, json) << into << ": " << out;
        EXPECT_NE(json, std::string::npos) << into << ": " << out;
        // The expected ending is 8 characters long: the brace, a newline, the five letters of
        // "after" and a newline.
        EXPECT_EQ(out.substr(out.size() - 8), "}\nafter\n") << into;
    }
    // With --json the one JSON object, whichever name says standard output.
    for (const char* name : {"-", "/dev/stdout"}) {
        ASSERT_EQ(shell(bench + "--json --output " + name + " >out.txt 2>err.txt"), 0) << e2e::readFile(folder / "err.txt");
        const std::string out = e2e::readFile(folder / "out.txt");
        EXPECT_EQ(out.front(), '{') << name;
        // The first and the last occurrence are at the same place only when the key is not
        // repeated.
        EXPECT_EQ(out.find("\"schema\""), out.rfind("\"schema\"")) << name << ": one result";
    }
    // A link to /dev/stdout writes the picture there; a closed standard output is an error.
    fs::create_symlink("/dev/stdout", folder / "out.png");
    ASSERT_EQ(shell(e2e::quoted(LUMENRUN_BINARY) + " --render out.png --size 16x8 2>err.txt | cat >piped.png"), 0)
        << e2e::readFile(folder / "err.txt");
    EXPECT_EQ(e2e::pngWidth(folder / "piped.png"), 16);
    // >&- starts the program with descriptor 1 closed, so writing through the link fails with
    // EBADF.
    EXPECT_EQ(shell(e2e::quoted(LUMENRUN_BINARY) + " --render out.png --size 16x8 >&- 2>err.txt"), 3);
    EXPECT_EQ(e2e::readFile(folder / "err.txt"), "lumenrun: cannot write 'out.png': Bad file descriptor\n");
}

TEST(Files, HangUpIgnoredByNohupLetsTheRenderFinish) {
    const fs::path folder = scratch("nohup");
    // nohup ignores SIGHUP and then becomes the program by exec, so $! is the program's own
    // process id and the signal reaches it directly.
    const std::string command = "cd " + e2e::quoted(folder.string()) + " || exit; nohup " + e2e::quoted(LUMENRUN_BINARY) +
                                " --render out.png --size 640x400 </dev/null >/dev/null 2>err.txt & echo $! >pid.txt; "
                                "wait $!; echo $? >status.txt";
    // std::system blocks until the shell has its status, so it needs a thread while the test sends
    // the signal.
    std::thread run([&] { std::system(("sh -c " + e2e::quoted(command)).c_str()); });
    // The shell creates pid.txt before echo fills it, so existence alone is not enough.
    while (!fs::exists(folder / "pid.txt") || e2e::readFile(folder / "pid.txt").empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // well inside the render
    kill(std::atoi(e2e::readFile(folder / "pid.txt").c_str()), SIGHUP);
    // status.txt is complete only once the shell has ended.
    run.join();
    // Death by the hang-up would show as 129, which is 128 plus signal number 1.
    EXPECT_EQ(e2e::readFile(folder / "status.txt"), "0\n") << e2e::readFile(folder / "err.txt");
    EXPECT_EQ(e2e::pngWidth(folder / "out.png"), 640);
    size_t files = 0;
    // Adds 1 for each name that begins with a dot.
    for (const auto& entry : fs::directory_iterator(folder)) files += entry.path().filename().string()[0] == '.';
    EXPECT_EQ(files, 0u) << "no temporary file left";
}

TEST(Files, InputIsReadUpToItsLimitAndItsWordsShownEscaped) {
    const fs::path folder = scratch("script");
    // /dev/zero has no end, so the run returns only because reading stops at the limit.
    EXPECT_EQ(lumenrun(folder, "--video none --script /dev/zero"), 2);
    EXPECT_EQ(e2e::readFile(folder / "err.txt"), "/dev/zero: longer than 1 MiB, the limit for an input script\n");
    EXPECT_EQ(lumenrun(folder, "--compare /dev/zero /dev/zero"), 3);
    EXPECT_EQ(e2e::readFile(folder / "err.txt"), "lumenrun: /dev/zero: longer than 16 MiB, the limit for a result\n");

    // Real escape bytes that would clear a terminal and turn its text red; the message must show
    // each as the four characters \x1B.
    std::ofstream(folder / "bad.txt") << "key \x1b[2J\x1b[31m\n";
    EXPECT_EQ(lumenrun(folder, "--video none --script bad.txt"), 2);
    EXPECT_EQ(e2e::readFile(folder / "err.txt"), "bad.txt:1: key: unknown key '\\x1B[2J\\x1B[31m'\n");

    std::ofstream(folder / "long.txt") << std::string(50000, 'w') << "\n";
    EXPECT_EQ(lumenrun(folder, "--video none --script long.txt"), 2);
    // A long word is cut to its first 120 characters, followed by its full length.
    EXPECT_EQ(e2e::readFile(folder / "err.txt"),
              "long.txt:1: unknown command '" + std::string(120, 'w') + "... (50000 bytes)'\n");
}

}  // namespace
