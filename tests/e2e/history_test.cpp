// The results history as a user meets it: --bench stores, --history lists, --compare and
// --report read it back; when the history fails the result still comes out.

#include <nlohmann/json.hpp>

#include "tests/e2e/e2e.h"

namespace {

const std::string lumenrun = e2e::quoted(LUMENRUN_BINARY);
// Two thread counts give each stored result two scores, which the listing's scores[1] and the
// comparison's per-thread lines rely on; the tiny minimum time keeps each run short.
const std::string bench = lumenrun + " --bench --mode vga --runs 1 --min-time 0.001 --threads 1,2";

// The steps share one folder and build on each other: one quiet bench and then two at once fill
// the history with ids 1 to 3. Another bench added here would shift the ids, the @ references and
// the counts checked further down.
TEST(History, BenchesLandAndAreListedComparedAndReported) {
    const std::filesystem::path folder = e2e::runsRoot() / "day";
    // This has to run before the first bench. An empty history counts as success, and the notice
    // goes to standard error.
    const e2e::Run empty = e2e::shell(folder, lumenrun + " --history");
    EXPECT_EQ(empty.status, 0) << empty.err;
    EXPECT_NE(empty.err.find("holds no results yet"), std::string::npos) << empty.err;

    const e2e::Run quiet = e2e::shell(folder, bench + " --quiet");
    ASSERT_EQ(quiet.status, 0) << quiet.err;
    // rfind with position 0 matches only at the very start, so this is a prefix test.
    EXPECT_EQ(quiet.out.rfind("summary: vga, fast ray query, ", 0), 0u) << quiet.out;
    EXPECT_EQ(std::count(quiet.out.begin(), quiet.out.end(), '\n'), 1) << quiet.out;
    EXPECT_EQ(quiet.err, "");

    // Two at once both land.
    const e2e::Run both = e2e::shell(folder, "(" + bench + " >a.txt 2>&1; echo $? >a.status) & (" + bench +
                                                 " >b.txt 2>&1; echo $? >b.status) & wait");
    // A bare wait returns 0 however the background jobs ended, so each subshell leaves its own
    // status in a file.
    for (const char* run : {"a", "b"})
        EXPECT_EQ(e2e::readFile(folder / (std::string(run) + ".status")), "0\n") << e2e::readFile(folder / (std::string(run) + ".txt"));

    const e2e::Run list = e2e::shell(folder, lumenrun + " --history");
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.out.rfind("ref  id  stored (UTC)", 0), 0u) << list.out;
    // The quiet bench finished before the other two started, so it holds id 1 and, as third
    // newest, @3. The leading newline ties the match to the start of a row.
    EXPECT_NE(list.out.find("\n@3   1  "), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("1 thread "), std::string::npos) << list.out;
    const e2e::Run rows = e2e::shell(folder, lumenrun + " --history --json");
    ASSERT_EQ(rows.status, 0) << rows.err;
    const nlohmann::json j = nlohmann::json::parse(rows.out);
    // An assertion rather than an expectation, because indexing a const JSON array past its end is
    // undefined.
    ASSERT_EQ(j.size(), 3u);
    EXPECT_EQ(j[0]["id"], 3);  // newest first
    EXPECT_EQ(j[2]["reference"], "@3");
    EXPECT_EQ(j[0]["scores"][1]["threads"], 2);

    const e2e::Run compare = e2e::shell(folder, lumenrun + " --compare @last @3 --report compare.html");
    ASSERT_EQ(compare.status, 0) << compare.err;
    EXPECT_NE(compare.out.find("base: @last (id 3)"), std::string::npos) << compare.out;
    EXPECT_LT(compare.out.find("at 1 thread"), compare.out.find("at 2 threads")) << compare.out;
    EXPECT_NE(e2e::readFile(folder / "compare.html").find("@3 (id 1)"), std::string::npos);

    const e2e::Run report = e2e::shell(folder, lumenrun + " --report report.html");
    ASSERT_EQ(report.status, 0) << report.err;
    const std::string page = e2e::readFile(folder / "report.html");
    // Eleven base64 characters carry 66 bits: the eight signature bytes and the two top bits of
    // the byte after them, zero in a PNG.
    EXPECT_NE(page.find("src=\"data:image/png;base64,iVBORw0KGgo"), std::string::npos);  // the PNG signature
    EXPECT_EQ(page.find("A result of schema lumenrun-bench/2"), std::string::npos);  // today's results are not marked
    EXPECT_NE(page.find("single-threaded program"), std::string::npos);
    // Still three, so listing and comparing stored nothing.
    EXPECT_NE(page.find("3 stored results"), std::string::npos);
}

TEST(History, ItsFailuresStillGiveTheResult) {
    const std::filesystem::path folder = e2e::runsRoot() / "failures";
    // An ofstream creates no folders, and the damaged file is written before the first command
    // runs here.
    std::filesystem::create_directories(folder);
    const std::string damaged = "not a database\n" + std::string(4000, '#');
    // The temporary stream closes at the end of the statement, so the bytes are on file before the
    // program opens it.
    std::ofstream(folder / "damaged.sqlite") << damaged;
    // In the second case the ignored XFSZ survives exec, so a write past the limit fails with an
    // error instead of killing the program. The limit counts 512-byte blocks: 40 * 512 = 20480
    // bytes.
    struct Case {
        std::string command;
        const char* says;
    } cases[] = {
        {bench + " --history damaged.sqlite --output result.json", "damaged or not an SQLite database"},
        // The file may grow to 20 kB, less than the stored picture: the history fills its disk.
        {"(ulimit -f 40; trap '' XFSZ; exec " + bench + " --history full.sqlite)", "the result is not stored"},
    };
    for (const Case& c : cases) {
        const e2e::Run r = e2e::shell(folder, c.command);
        EXPECT_EQ(r.status, 3) << c.command << ": " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.command << ": " << r.err;
        // Without --quiet other output precedes the summary, hence the newline in the pattern.
        EXPECT_NE(r.out.find("\nsummary: vga"), std::string::npos) << c.command << ": " << r.out;
    }
    EXPECT_TRUE(std::filesystem::exists(folder / "result.json"));
    // The damaged file must keep its exact bytes, neither repaired nor replaced.
    EXPECT_EQ(e2e::readFile(folder / "damaged.sqlite"), damaged);

    const e2e::Run listed = e2e::shell(folder, lumenrun + " --history damaged.sqlite");
    EXPECT_EQ(listed.status, 3) << listed.err;
    const e2e::Run nowhere = e2e::shell(folder, bench + " --report missing/report.html");
    EXPECT_EQ(nowhere.status, 3) << nowhere.err;
    EXPECT_EQ(nowhere.out, "");  // before any run
    EXPECT_NE(nowhere.err.find("missing/report.html"), std::string::npos) << nowhere.err;
    const e2e::Run none = e2e::shell(folder, bench + " --no-history --quiet");
    EXPECT_EQ(none.status, 0) << none.err;
    // The benches above either named their own history or stopped at the report path, so a data
    // folder here would mean that the stopped run or the --no-history one had created it.
    EXPECT_FALSE(std::filesystem::exists(folder / "data"));
}

}  // namespace
