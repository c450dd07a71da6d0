// The results history against real databases in a scratch folder: what is stored and found,
// what is refused, and that a refused file is left byte for byte as it was.

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "host/commands/history.h"
#include "tests/e2e/e2e.h"

namespace {

namespace fs = std::filesystem;

// A schema 2 result (no intervals) and a schema 3 one (with them), as the benchmark writes them.
std::string resultJson(int schema, double median) {
    const std::string m = std::to_string(median);
    // The schema 3 rows are deliberately out of order, 4 threads before 1, and their intervals
    // differ, so a test can tell whether the scores were sorted and whether each kept its own
    // interval. Both rows share one median.
    std::string scores = schema == 2 ? R"({"threads":1,"median":)" + m + R"(},{"threads":4,"median":)" + m + "}"
                                     : R"({"threads":4,"median":)" + m + R"(,"interval_95":{"low":1,"high":2}},)" +
                                           R"({"threads":1,"median":)" + m + R"(,"interval_95":{"low":3,"high":4}})";
    return R"({"schema":"lumenrun-bench/)" + std::to_string(schema) +
           R"(","mode":"vga","card":"vbe2","program":{"revision":"abc"},"ray_query":{"kind":"fast"},"results":[)" +
           scores + "]}";
}

class HistoryTest : public testing::Test {
protected:

    // Every call opens a History of its own and may create the file, so results stored one after
    // another also show that the data outlives the object that wrote it. The checks are EXPECT
    // ones because the function returns a value.
    int64_t store(const std::string& path, const std::string& json) {
        History h;
        std::string error;
        int64_t id = 0;
        EXPECT_TRUE(h.open(path, true, error)) << error;
        EXPECT_TRUE(h.store(json, "PNG", id, error)) << error;
        return id;
    }

    // Members are initialised in the order they are declared, so scratch has to stay above folder,
    // which takes its path from it. GoogleTest builds a new fixture for each test, so no test sees
    // another's database.
    e2e::ScratchFolder scratch{"history"};
    fs::path folder = scratch.path();
};

TEST_F(HistoryTest, StoresBothSchemasAndListsThemNewestFirst) {
    const std::string path = (folder / "h.sqlite").string();
    History missing;
    std::string error;
    std::vector<StoredResult> all;
    ASSERT_TRUE(missing.open(path, false, error)) << error;  // no file yet: an empty history, none made
    EXPECT_TRUE(missing.list(all, false, error));
    EXPECT_TRUE(all.empty());
    EXPECT_FALSE(fs::exists(path));

    // The order of these two calls is what the list is checked against: schema 3 is stored last
    // and must come out first.
    store(path, resultJson(2, 100));
    store(path, resultJson(3, 200));
    History h;
    ASSERT_TRUE(h.open(path, false, error)) << error;
    ASSERT_TRUE(h.list(all, true, error)) << error;
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].schema, "lumenrun-bench/3");
    EXPECT_EQ(all[0].json, resultJson(3, 200));
    EXPECT_EQ(all[0].picturePng, "PNG");
    ASSERT_EQ(all[0].scores.size(), 2u);
    EXPECT_EQ(all[0].scores[0].threads, 1);  // by thread count, whatever the result's order
    EXPECT_EQ(all[0].scores[0].low, 3);
    EXPECT_EQ(all[0].scores[1].high, 2);
    EXPECT_EQ(all[1].revision, "abc");
    EXPECT_EQ(all[1].scores[1].median, 100);
    EXPECT_FALSE(all[1].scores[0].low);  // schema 2 gives no interval
}

// References count in opposite directions: @N goes back from the newest, while ids grow with each
// result stored. With three results @1 is id 3 and @3 is id 1, and a plain 2 is id 2.
TEST_F(HistoryTest, ReferencesFindOneResultOrNameTheCloseOnes) {
    const std::string path = (folder / "h.sqlite").string();
    std::string error;
    StoredResult found;
    EXPECT_FALSE(readStoredResult(path, "@last", found, error));
    EXPECT_NE(error.find("holds no results"), std::string::npos) << error;

    // The medians 100, 200 and 300 go to ids 1, 2 and 3, so the JSON alone shows which result was
    // found.
    for (int i = 1; i <= 3; ++i) store(path, resultJson(2, 100 * i));
    struct Case {
        const char* reference;
        int64_t id;         // 0: refused
        const char* says;  // in the error
    } cases[] = {
        {"@last", 3, ""}, {"@1", 3, ""}, {"@3", 1, ""}, {"2", 2, ""},
        {"@0", 0, "@1 to @3, ids 1 to 3"}, {"@4", 0, "@1 to @3"},
        {"7", 0, "nearest are 3, 2, 1"}, {"@first", 0, "@last, @N for the Nth newest, or an id"},
    };
    for (const Case& c : cases) {
        // Without this, a reason left by an earlier case could satisfy the search below.
        error.clear();
        EXPECT_EQ(readStoredResult(path, c.reference, found, error), c.id != 0) << c.reference << ": " << error;
        if (c.id) {
            EXPECT_EQ(found.id, c.id) << c.reference;
        } else {
            EXPECT_NE(error.find(c.says), std::string::npos) << c.reference << ": " << error;
        }
    }
    ASSERT_TRUE(readStoredResult(path, "@2", found, error));
    EXPECT_EQ(found.json, resultJson(2, 200));
}

// The four paths are a file that is no database, a valid database with someone else's table, a
// history whose version is raised to 99 after a normal store, and a folder.
TEST_F(HistoryTest, FilesThatAreNotOursAreRefusedAndLeftAsTheyWere) {
    const fs::path garbage = folder / "garbage.sqlite", foreign = folder / "foreign.sqlite",
                   newer = folder / "newer.sqlite";
    // The unnamed stream is closed at the end of the statement, so all 5000 bytes are written
    // before anything opens the file.
    std::ofstream(garbage) << std::string(5000, 'x');
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(foreign.c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "CREATE TABLE mine (x); INSERT INTO mine VALUES (1)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    store(newer.string(), resultJson(2, 1));
    ASSERT_EQ(sqlite3_open(newer.c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "PRAGMA user_version = 99", nullptr, nullptr, nullptr);
    sqlite3_close(db);

    struct Case {
        fs::path path;
        const char* says;
    } cases[] = {{garbage, "damaged or not an SQLite database"},
                 {foreign, "of another program"},
                 {newer, "newer lumenrun (history version 99"},
                 {folder, "not a regular file"}};
    for (const Case& c : cases) {
        const std::string before = fs::is_regular_file(c.path) ? e2e::readFile(c.path) : "";
        // Permission to create a file must not become permission to replace one, so each path is
        // refused with and without it. The History goes out of scope on every pass, before the
        // bytes are compared.
        for (const bool create : {false, true}) {
            History h;
            std::string error;
            EXPECT_FALSE(h.open(c.path.string(), create, error)) << c.path;
            EXPECT_NE(error.find(c.says), std::string::npos) << error;
            EXPECT_NE(error.find("left as it is"), std::string::npos) << error;
        }
        if (fs::is_regular_file(c.path)) {
            EXPECT_EQ(e2e::readFile(c.path), before) << c.path;
        }
    }
}

// Six threads store five results each, through a separate History per store, into a file that does
// not exist at first, so creating it is contended too. The results are identical and must still be
// kept as 30 entries.
TEST_F(HistoryTest, WritersAtOnceAllLand) {
    const std::string path = (folder / "h.sqlite").string();
    constexpr int writers = 6, each = 5;
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w)
        threads.emplace_back([&] {
            for (int i = 0; i < each; ++i) store(path, resultJson(2, 1));
        });
    // Joining comes before the count, so that no writer is still at work, and before the path the
    // threads hold by reference goes away.
    for (std::thread& t : threads) t.join();
    History h;
    std::vector<StoredResult> all;
    std::string error;
    ASSERT_TRUE(h.open(path, false, error)) << error;
    ASSERT_TRUE(h.list(all, false, error)) << error;
    EXPECT_EQ(all.size(), size_t(writers * each));
}

}  // namespace
