// Several render threads through the real program: the picture is the same for every thread
// count above one, in --bench and in --render; --threads 0 is the processors the process may
// run on; and moving or resetting the camera while tiles are rendered ahead never lets a tile
// of the old view or the old place in the order reach the screen.

#include <sched.h>
#include <unistd.h>

#include <cstring>

#include <nlohmann/json.hpp>

#include "tests/e2e/e2e.h"
#include "video/tobyte.h"

namespace {

// Runs lumenrun with `arguments` only in a scratch folder.
e2e::Run runCommand(const std::string& arguments, const std::string& scratch) {
    e2e::Run r;
    r.folder = e2e::runsRoot() / scratch;
    std::filesystem::create_directories(r.folder);
    const std::string command = "cd " + e2e::quoted(r.folder.string()) + " && " + arguments + " >stdout.txt 2>stderr.txt";
    const int raw = std::system(command.c_str());
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = e2e::readFile(r.folder / "stdout.txt");
    r.err = e2e::readFile(r.folder / "stderr.txt");
    return r;
}

const std::string lumenrun = e2e::quoted(LUMENRUN_BINARY);

nlohmann::json bench(const std::string& arguments, const std::string& scratch) {
    const e2e::Run r = runCommand(lumenrun + " --bench --mode 320x240x32 --runs 1 --min-time 0.001 --json " + arguments, scratch);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.status == 0 ? nlohmann::json::parse(r.out) : nlohmann::json::object();
}

TEST(Threads, ThreadsTheSystemCannotStartAreAFatalErrorBeforeTheRun) {
    // A limit of processes only holds for a user without the privilege to pass it: as root the
    // run goes to the user nobody, whose processes are few; another user's count is unknown.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run as a user with few processes";
    for (const char* arguments : {"--bench --mode vga --runs 1 --threads 1,300", "--render out.png --size 16x8 --threads 300",
                                  "--video none --threads 300"}) {
        const e2e::Run r = runCommand("prlimit --nproc=100 setpriv --reuid=65534 --regid=65534 --clear-groups " + lumenrun +
                                          " " + arguments,
                                      "nproc");
        EXPECT_EQ(r.status, 1) << arguments << ": " << r.err;
        EXPECT_NE(r.err.find("lumenrun: cannot start 300 render threads: only "), std::string::npos) << arguments << ": " << r.err;
        EXPECT_NE(r.err.find(" started (Resource temporarily unavailable)\n"), std::string::npos) << arguments;
        EXPECT_EQ(r.out, "") << arguments;
    }
}

TEST(Threads, BenchPictureIsTheSameForEveryCountAboveOne) {
    const nlohmann::json one = bench("--threads 1", "bench1");
    const nlohmann::json two = bench("--threads 2", "bench2")["results"][0];
    EXPECT_EQ(two["threads"], 2);
    // The single-threaded program keeps its own generator; the renderer's one thread does not.
    EXPECT_NE(two["picture_sha256"], one["single_thread"]["picture_sha256"]);
    EXPECT_EQ(two["picture_sha256"], one["results"][0]["picture_sha256"]);
    for (const int threads : {3, 7}) {
        const nlohmann::json j =
            bench("--threads " + std::to_string(threads), "bench" + std::to_string(threads))["results"][0];
        EXPECT_EQ(j["picture_sha256"], two["picture_sha256"]) << threads << " threads";
    }
}

TEST(Threads, ZeroMeansTheProcessorsTheProcessMayRunOn) {
    // Two of the processors this test may run on (or the one there is).
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    std::string list;
    int count = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && count < 2; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) list += (count++ ? "," : "") + std::to_string(cpu);
    const e2e::Run r =
        runCommand("taskset -c " + list + " " + lumenrun + " --bench --mode 320x240x32 --runs 1 --min-time 0.001 --json --threads 0", "allowed");
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["machine"]["logical_cpus_allowed"], count);
    EXPECT_EQ(j["results"][0]["threads"], count);
}

TEST(Threads, RenderPictureIsTheSameForEveryCountAboveOne) {
    auto render = [](int threads) {
        const std::string name = "render" + std::to_string(threads);
        const e2e::Run r = runCommand(lumenrun + " --render p.pfm --size 80x40 --passes 3 --threads " + std::to_string(threads),
                                      name);
        EXPECT_EQ(r.status, 0) << r.err;
        return e2e::readFile(r.folder / "p.pfm");
    };
    const std::string two = render(2);
    ASSERT_EQ(two.size(), std::strlen("PF\n80 40\n-1.0\n") + 80 * 40 * 12);
    EXPECT_EQ(render(5), two);
    EXPECT_NE(render(1), two);
}

// The first pass from the start camera, as --render gives it: the float pixels of a 320 x 240
// picture, row 0 at the top.
std::vector<float> firstPass() {
    const e2e::Run r = runCommand(lumenrun + " --render first.pfm --size 320x240 --threads 3", "first");
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string pfm = e2e::readFile(r.folder / "first.pfm");
    const size_t header = std::strlen("PF\n320 240\n-1.0\n");
    std::vector<float> pixels(320 * 240 * 3);
    if (pfm.size() != header + pixels.size() * 4) return {};
    for (int y = 0; y < 240; ++y)  // stored bottom row first
        std::memcpy(&pixels[size_t(y) * 320 * 3], pfm.data() + header + size_t(239 - y) * 320 * 12, 320 * 12);
    return pixels;
}

// The camera moves, then the reset key brings it back, while the workers have tiles of the
// moved view ahead of the blend: the frames just after the reset may show only tiles of the
// first pass from the start camera, each exactly as rendered from it, the rest still black.
TEST(Threads, NoTileOfAnOldViewReachesTheScreenAfterAReset) {
    const std::vector<float> first = firstPass();
    ASSERT_FALSE(first.empty());
    const e2e::Run r = e2e::run("key Enter\nwait frames 3\nkey w\nwait frames 2\nmouse 0 0 1\nwait frames 1\n"
                                "mouse 80 0 1\nwait frames 1\nmouse 80 0 0\nwait frames 2\nkey r\nwait frames 1\n"
                                "frame reset1.raw\nwait frames 1\nframe reset2.raw\n" +
                                    std::string(e2e::leaveAndCapture),
                                "--skip-waits --threads 4");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(e2e::readText(r.file("closing.txt")).find("Thank you"), 0);
    int lit = 0;
    for (const char* name : {"reset1.raw", "reset2.raw"}) {
        const e2e::Frame32 f = e2e::readFrame32(r.file(name), 320, 240);
        for (int row = (e2e::pictureTop + 7) / 8; row < e2e::pictureBottom / 8; ++row)
            for (int column = 0; column < 20; ++column) {
                if (!e2e::tileShowsPicture(f, column, row)) continue;
                ++lit;
                for (int y = row * 8; y < row * 8 + 8; ++y)
                    for (int x = column * 16; x < column * 16 + 16; ++x) {
                        const float* p = &first[(size_t(y) * 320 + size_t(x)) * 3];
                        const uint32_t expected = uint32_t(toByte(p[0])) << 16 | uint32_t(toByte(p[1])) << 8 | toByte(p[2]);
                        ASSERT_EQ(f.at(x, y) & 0xFFFFFFu, expected) << name << " tile " << column << "," << row;
                    }
            }
    }
    EXPECT_GT(lit, 0);
}

}  // namespace
