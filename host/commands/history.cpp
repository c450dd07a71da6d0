// The results history in SQLite. Every value goes in through bound parameters.

#include "host/commands/history.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "host/commands/bench_report.h"
#include "host/commands/columns.h"
#include "host/exit_status.h"
#include "host/files/output.h"
#include "host/files/printable.h"

namespace {

using Json = nlohmann::json;

// The value is below 0x80000000, so it fits SQLite's signed 32-bit field and reads back positive;
// open() can compare it directly with the int64_t it gets.
constexpr int applicationId = 0x4C554D52;  // "LUMR" in the file's header
// fail() divides this by 1000 for its message, 15000 giving "15 seconds", so a value that is not a
// whole number of seconds would be reported rounded down.
constexpr int busyMilliseconds = 15000;

// Each step brings the schema from its index to the next version.
constexpr const char* migrations[] = {
    "CREATE TABLE results ("
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  stored_at TEXT NOT NULL,"
    "  timestamp TEXT NOT NULL,"
    "  schema TEXT NOT NULL,"
    "  version TEXT NOT NULL,"
    "  revision TEXT NOT NULL,"
    "  mode TEXT NOT NULL,"
    "  card TEXT NOT NULL,"
    "  ray_query TEXT NOT NULL,"
    "  simd_target TEXT NOT NULL,"
    "  cpu TEXT NOT NULL,"
    "  json TEXT NOT NULL,"
    "  picture BLOB);"
    "CREATE TABLE scores ("
    "  result_id INTEGER NOT NULL REFERENCES results(id) ON DELETE CASCADE,"
    "  threads INTEGER NOT NULL,"
    "  median REAL NOT NULL,"
    "  interval_low REAL,"
    "  interval_high REAL,"
    "  PRIMARY KEY (result_id, threads));"
    "CREATE INDEX results_by_configuration ON results (mode, card, ray_query, id);",
};
// Ties the two together: a new migration needs historyVersion raised with it, and the reverse. A
// file already at version N skips the steps below index N, so editing an old step does not reach
// it.
static_assert(std::size(migrations) == historyVersion);

// A prepared statement, finalized when it goes.
class Statement {
public:
    // The result code is not looked at here: on failure SQLite leaves s_ null, step() then answers
    // SQLITE_ERROR, and callers need to check the step alone. With no tail pointer, only the first
    // statement in `sql` is compiled.
    Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &s_, nullptr); }
    // Finalizing a null statement does nothing, so a failed prepare needs no special case.
    ~Statement() { sqlite3_finalize(s_); }
    // A copy would share s_ and finalize it twice.
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return s_ != nullptr; }
    // Parameters count from 1. SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so
    // the string may be gone before step(); the explicit length keeps any NUL bytes inside it.
    void bind(int at, const std::string& text) { sqlite3_bind_text(s_, at, text.data(), int(text.size()), SQLITE_TRANSIENT); }
    void bind(int at, int64_t value) { sqlite3_bind_int64(s_, at, value); }
    void bind(int at, double value) { sqlite3_bind_double(s_, at, value); }
    // A missing value becomes SQL NULL, which the interval columns accept; the other score columns
    // are NOT NULL.
    void bind(int at, const std::optional<double>& value) {
        if (value) bind(at, *value); else sqlite3_bind_null(s_, at);
    }
    // No bytes are stored as NULL, which text() turns back into an empty string, so a result
    // without a picture reads back as it went in.
    void bindBlob(int at, const std::string& bytes) {
        if (bytes.empty()) sqlite3_bind_null(s_, at);
        else sqlite3_bind_blob(s_, at, bytes.data(), int(bytes.size()), SQLITE_TRANSIENT);
    }
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step() { return s_ ? sqlite3_step(s_) : SQLITE_ERROR; }
    // Columns count from 0, unlike bound parameters. The readers from here on are meant for use
    // after step() has returned SQLITE_ROW.
    int64_t integer(int column) { return sqlite3_column_int64(s_, column); }
    double real(int column) { return sqlite3_column_double(s_, column); }
    // real() gives 0.0 for NULL, so ask this first wherever a missing value must differ from zero.
    // SQLite defines the type only until a read converts the column.
    bool null(int column) { return sqlite3_column_type(s_, column) == SQLITE_NULL; }
    std::string text(int column) {
        // Reading as a blob takes the bytes as stored, so this serves both text columns and the
        // PNG. The pointer is fetched before the size, the order SQLite asks for, and is null for
        // NULL or a zero-length blob.
        const void* bytes = sqlite3_column_blob(s_, column);
        return bytes ? std::string(static_cast<const char*>(bytes), size_t(sqlite3_column_bytes(s_, column))) : "";
    }

private:
    sqlite3_stmt* s_ = nullptr;
};

bool run(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// Takes the first column of the first row as an integer; no row or an error gives nullopt, which
// open() treats as a failed update rather than as version 0.
std::optional<int64_t> pragma(sqlite3* db, const char* sql) {
    Statement s(db, sql);
    if (s.step() != SQLITE_ROW) return std::nullopt;
    return s.integer(0);
}

// A missing key and a value of another type both give nullopt; integers are converted to double.
std::optional<double> number(const Json& j, const char* key) {
    const auto at = j.find(key);
    if (at == j.end() || !at->is_number()) return std::nullopt;
    return at->get<double>();
}

// Looks up j[key], or j[group][key] when `group` is not null. Whatever is missing or not a string
// becomes "", which still satisfies the NOT NULL columns that store() fills.
std::string text(const Json& j, const char* group, const char* key) {
    const Json* at = &j;
    if (group) {
        const auto g = j.find(group);
        if (g == j.end() || !g->is_object()) return "";
        at = &*g;
    }
    const auto value = at->find(key);
    return value != at->end() && value->is_string() ? value->get<std::string>() : "";
}

}  // namespace

std::vector<StoredScore> resultScores(const Json& result) {
    std::vector<StoredScore> scores;
    const auto entries = result.find("results");
    if (entries == result.end() || !entries->is_array()) return scores;
    for (const Json& e : *entries) {
        if (!e.is_object()) continue;
        const std::optional<double> threads = number(e, "threads"), median = number(e, "median");
        // The range is checked before the cast to int, since converting an out-of-range double is
        // undefined. 1 to 1048576 pass, 0.5 is skipped, and a fraction above 1 is cut, 2.7
        // becoming 2.
        if (!threads || !median || *threads < 1 || *threads > 1 << 20) continue;
        StoredScore score{int(*threads), *median, {}, {}, 0};
        const auto interval = e.find("interval_95");
        if (interval != e.end() && interval->is_object()) {
            score.low = number(*interval, "low");
            score.high = number(*interval, "high");
            // An interval with one end missing is dropped whole, so testing `low` alone is enough
            // to know that `high` is there too.
            if (!score.low || !score.high) score.low = score.high = std::nullopt;
        }
        // The run count is the length of the "runs" array. It has no column in the database, so
        // scores read back by list() keep 0.
        const auto runs = e.find("runs");
        if (runs != e.end() && runs->is_array()) score.runs = int(runs->size());
        scores.push_back(score);
    }
    return scores;
}

namespace {

// Joins the scores with ", " in their stored order, medians rounded to whole numbers; a result
// without scores gives an empty cell.
std::string scoresText(const StoredResult& r) {
    std::string s;
    for (const StoredScore& score : r.scores)
        s += (s.empty() ? "" : ", ") + threadsText(score.threads) + " " + numberText("%.0f", score.median);
    return s;
}

}  // namespace

std::string defaultHistoryPath() {
    const char* data = std::getenv("XDG_DATA_HOME");
    // The test for a leading slash also passes over a variable that is set but empty. With
    // XDG_DATA_HOME=data and HOME=/home/u the path falls under /home/u/.local/share.
    if (data && data[0] == '/') return std::string(data) + "/lumenrun/results.sqlite";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.local/share/lumenrun/results.sqlite";
    return "";
}

// The answer can still be "", when there is no default either; open() turns that into its own
// message.
std::string historyPathFor(const std::string& given) { return given.empty() ? defaultHistoryPath() : given; }

bool isHistoryReference(const std::string& text) {
    // Anything starting with "@" counts, even a malformed one, so that find() can explain it.
    // Digits are limited to 18, which fit an int64_t; a longer run of digits is taken as a file
    // name, while a file named "12" is taken as an id.
    return (!text.empty() && text[0] == '@') ||
           (!text.empty() && text.size() < 19 && text.find_first_not_of("0123456789") == std::string::npos);
}

// Closing a null connection does nothing, so this also suits a history that was not opened or was
// found empty.
History::~History() { sqlite3_close_v2(db_); }

// Builds the message from the connection's last error, so call it before any further SQLite call,
// a ROLLBACK above all, replaces that error. It returns false so that callers can return it
// directly.
bool History::fail(const std::string& what, std::string& error) const {
    const int code = db_ ? sqlite3_extended_errcode(db_) : SQLITE_CANTOPEN;
    // The low byte of an extended code is its primary code: SQLITE_IOERR_READ is 266, and 266 &
    // 0xFF is 10, SQLITE_IOERR.
    const int primary = code & 0xFF;
    std::string why = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
    if (primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT)
        why = "it is damaged or not an SQLite database; it is left as it is";
    else if (primary == SQLITE_FULL)
        why = "no space left on the device";
    else if (primary == SQLITE_BUSY)
        why = "another process held it for " + std::to_string(busyMilliseconds / 1000) + " seconds";
    else if (primary == SQLITE_IOERR && db_ && sqlite3_system_errno(db_) != 0)
        why += " (" + std::string(std::strerror(sqlite3_system_errno(db_))) + ")";
    error = "the history " + printable(path_) + ": " + what + ": " + why;
    return false;
}

// Call it once on a fresh History, since db_ is overwritten without closing an earlier connection.
// The checks run from the outside in: file type, owner, version, and only then the settings and
// migrations that may write. After false, the other methods are not to be used.
bool History::open(const std::string& path, bool create, std::string& error) {
    path_ = path;
    if (path.empty()) {
        error = "the history has no place: neither XDG_DATA_HOME nor HOME names a folder (--history FILE names one)";
        return false;
    }
    struct stat info {};
    // stat follows symbolic links, so a link to a regular file is accepted. Every failure of stat
    // counts as not found.
    const bool found = ::stat(path.c_str(), &info) == 0;
    if (found && !S_ISREG(info.st_mode)) {
        error = "the history " + printable(path) + " is not a regular file; it is left as it is";
        return false;
    }
    // Success with db_ still null is how an empty history is represented; list() answers it with
    // no results.
    if (!found && !create) return true;
    // Folders are made for the default path alone; a given path whose folder is missing fails in
    // sqlite3_open_v2 below.
    if (!found && path == defaultHistoryPath()) {
        std::error_code failed;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), failed);
        if (failed) {
            error = "the history's folder " + printable(std::filesystem::path(path).parent_path().string()) +
                    " cannot be made (" + failed.message() + ")";
            return false;
        }
    }
    // Without the create flag, a file that disappears after the stat gives an error rather than a
    // new database.
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
    // SQLite usually hands back a connection even when opening fails. fail() needs it for the
    // message, and it must be closed afterwards.
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
        fail("cannot be opened", error);
        sqlite3_close_v2(db_);
        db_ = nullptr;
        return false;
    }
    sqlite3_extended_result_codes(db_, 1);
    // Set before the first read, so that the query below already waits for a lock held by another
    // process.
    sqlite3_busy_timeout(db_, busyMilliseconds);

    // Whose it is, read in one statement (so from one state of the file, while another process
    // may be making it) before anything is written to it.
    int64_t owner = 0, version = 0, objects = 0;
    {
        // Opening does not read the file's header, so a file that is no database shows up at this
        // step. The enclosing block finalizes the statement before the journal mode is changed,
        // which SQLite refuses while a read is in progress.
        Statement facts(db_, "SELECT (SELECT application_id FROM pragma_application_id),"
                             " (SELECT user_version FROM pragma_user_version), (SELECT count(*) FROM sqlite_master)");
        if (facts.step() != SQLITE_ROW) return fail("cannot be read", error);
        owner = facts.integer(0);
        version = facts.integer(1);
        objects = facts.integer(2);
    }
    // All three must be zero. A database with tables but no application id has objects > 0, so it
    // is not empty and the next check refuses it as another program's.
    const bool empty = owner == 0 && version == 0 && objects == 0;
    if (!empty && owner != applicationId) {
        error = "the history " + printable(path) + " is an SQLite database of another program; it is left as it is";
        return false;
    }
    if (version > historyVersion) {
        error = "the history " + printable(path) + " is of a newer lumenrun (history version " +
                std::to_string(version) + ", this one reads " + std::to_string(historyVersion) +
                "); it is left as it is";
        return false;
    }
    if (empty && !create) {  // nothing stored yet, and a reader makes nothing
        sqlite3_close_v2(db_);
        db_ = nullptr;
        return true;
    }
    // WAL stays set in the file, so only a writer sets it (a reader may have no right to write).
    if ((create && !run(db_, "PRAGMA journal_mode=WAL")) || !run(db_, "PRAGMA foreign_keys=ON"))
        return fail("cannot be set up", error);
    // The usual way out, for a file that is already current. An older one is brought forward below
    // even when opened for reading.
    if (version == historyVersion) return true;

    // Brought forward once, by whichever process takes the write lock first.
    if (!run(db_, "BEGIN IMMEDIATE")) return fail("cannot be brought up to date", error);
    // Read again under the write lock, because another process may have finished the update since
    // the first look. If both saw 0, the second finds 1 here and runs no migration.
    const std::optional<int64_t> now = pragma(db_, "PRAGMA user_version");
    bool ok = now.has_value();
    for (int64_t step = now.value_or(0); ok && step < historyVersion; ++step) ok = run(db_, migrations[step]);
    const std::string stamp = "PRAGMA application_id=" + std::to_string(applicationId) +
                              "; PRAGMA user_version=" + std::to_string(historyVersion);
    ok = ok && run(db_, stamp.c_str()) && run(db_, "COMMIT");
    if (!ok) {
        // The message is taken before ROLLBACK, which would replace the error it describes.
        fail("cannot be brought up to date", error);
        run(db_, "ROLLBACK");
        return false;
    }
    return true;
}

// Needs an open connection, so open() with `create` comes first. The result and its scores go in
// as one transaction; `id` is meaningful only when this returns true.
bool History::store(const std::string& json, const std::string& picturePng, int64_t& id, std::string& error) {
    // With exceptions turned off, malformed JSON gives a discarded value that is not an object, so
    // it ends in the same refusal as JSON without scores.
    const Json r = Json::parse(json, nullptr, false);
    const std::vector<StoredScore> scores = r.is_object() ? resultScores(r) : std::vector<StoredScore>{};
    if (scores.empty() || text(r, nullptr, "mode").empty()) {
        error = "the history " + printable(path_) + " takes --bench results only";
        return false;
    }
    // Takes the write lock at the start, so waiting for another writer happens here and not
    // halfway through the inserts.
    if (!run(db_, "BEGIN IMMEDIATE")) return fail("cannot take the result", error);
    Statement insert(db_,
                     "INSERT INTO results (stored_at, timestamp, schema, version, revision, mode, card, ray_query,"
                     " simd_target, cpu, json, picture)"
                     " VALUES (strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    // The order must match the column list after stored_at, which SQLite fills itself. The ten
    // texts take parameters 1 to 10 and the picture takes 11. `json` is the caller's string, not a
    // new dump of the parsed value.
    const std::string texts[] = {text(r, nullptr, "timestamp"),      text(r, nullptr, "schema"),
                                 text(r, "program", "version"),      text(r, "program", "revision"),
                                 text(r, nullptr, "mode"),           text(r, nullptr, "card"),
                                 text(r, "ray_query", "kind"),       text(r, "ray_query", "simd_target"),
                                 text(r, "machine", "cpu"),          json};
    for (int i = 0; i < int(std::size(texts)); ++i) insert.bind(i + 1, texts[i]);
    insert.bindBlob(int(std::size(texts)) + 1, picturePng);
    bool ok = insert.step() == SQLITE_DONE;
    // Read before the scores go in, since each of those inserts changes the last row id.
    id = sqlite3_last_insert_rowid(db_);
    for (const StoredScore& score : scores) {
        if (!ok) break;
        Statement add(db_, "INSERT INTO scores (result_id, threads, median, interval_low, interval_high)"
                           " VALUES (?, ?, ?, ?, ?)");
        add.bind(1, id);
        add.bind(2, int64_t(score.threads));
        add.bind(3, score.median);
        add.bind(4, score.low);
        add.bind(5, score.high);
        // The key is (result_id, threads), so two entries with the same thread count fail here,
        // and the whole result is rolled back.
        ok = add.step() == SQLITE_DONE;
    }
    if (ok && run(db_, "COMMIT")) return true;
    fail("cannot take the result", error);
    run(db_, "ROLLBACK");
    return false;
}

// Fills in just the JSON and the picture, leaving the other fields of `r` as the caller set them.
bool History::load(int64_t id, StoredResult& r, std::string& error) {
    Statement one(db_, "SELECT json, picture FROM results WHERE id = ?");
    one.bind(1, id);
    if (one.step() != SQLITE_ROW) return fail("cannot be read", error);
    r.json = one.text(0);
    r.picturePng = one.text(1);
    return true;
}

bool History::list(std::vector<StoredResult>& results, bool whole, std::string& error) {
    results.clear();
    if (!db_) return true;
    // AUTOINCREMENT does not reuse ids, so descending id is newest first. The position in this
    // order is what "@N" refers to.
    Statement rows(db_, "SELECT id, stored_at, schema, revision, mode, card, ray_query FROM results ORDER BY id DESC");
    int status = 0;
    while ((status = rows.step()) == SQLITE_ROW) {
        StoredResult r;
        r.id = rows.integer(0);
        r.storedAt = rows.text(1);
        r.schema = rows.text(2);
        r.revision = rows.text(3);
        r.mode = rows.text(4);
        r.card = rows.text(5);
        r.rayQuery = rows.text(6);
        results.push_back(r);
    }
    if (status != SQLITE_DONE) return fail("cannot be read", error);
    // One pass over the scores rather than a query per result.
    Statement scores(db_, "SELECT result_id, threads, median, interval_low, interval_high FROM scores"
                          " ORDER BY result_id DESC, threads");
    // Both queries run by descending id, so one index walks along with the scores. With results 7,
    // 5, 4 and scores for 7, 7, 4, it stays at 0 twice, then passes 5, which keeps no scores, and
    // stops at 4.
    size_t at = 0;
    while ((status = scores.step()) == SQLITE_ROW) {
        const int64_t id = scores.integer(0);
        while (at < results.size() && results[at].id > id) ++at;
        // The two queries are separate reads: a result stored between them has scores here but no
        // entry in `results`, and those scores are skipped.
        if (at == results.size() || results[at].id != id) continue;
        StoredScore s{int(scores.integer(1)), scores.real(2), {}, {}, 0};
        if (!scores.null(3) && !scores.null(4)) {
            s.low = scores.real(3);
            s.high = scores.real(4);
        }
        results[at].scores.push_back(s);
    }
    if (status != SQLITE_DONE) return fail("cannot be read", error);
    if (whole)
        for (StoredResult& r : results)
            if (!load(r.id, r, error)) return false;
    return true;
}

// Lists everything without JSON, picks one entry by position or id, and then loads the JSON and
// picture of that one alone. `result` is not touched until a match is found.
bool History::find(const std::string& reference, StoredResult& result, std::string& error) {
    std::vector<StoredResult> all;
    if (!list(all, false, error)) return false;
    const std::string name = printable(reference);
    // Must come before the range text and "@last", since front() and back() need at least one
    // element.
    if (all.empty()) {
        error = name + ": the history " + printable(path_) + " holds no results";
        return false;
    }
    const std::string range = "the history holds " + std::to_string(all.size()) + " result" +
                              (all.size() == 1 ? "" : "s") + " (@1 to @" + std::to_string(all.size()) +
                              ", ids " + std::to_string(all.back().id) + " to " + std::to_string(all.front().id) + ")";
    const StoredResult* found = nullptr;
    if (reference == "@last") {
        found = &all.front();
    } else if (reference.size() > 1 && reference[0] == '@' &&
               reference.find_first_not_of("0123456789", 1) == std::string::npos && reference.size() < 12) {
        // The length limit leaves at most ten digits after "@". Positions count from 1, so "@3" is
        // all[2]; "@0" and numbers past the end get the range message.
        const long n = std::strtol(reference.c_str() + 1, nullptr, 10);
        if (n >= 1 && size_t(n) <= all.size()) found = &all[size_t(n - 1)];
        else {
            error = name + " is no stored result: " + range;
            return false;
        }
    } else if (reference[0] != '@') {
        // Expects the digits that isHistoryReference() lets through; strtoll would read other text
        // as 0 or stop at its first non-digit.
        const int64_t id = std::strtoll(reference.c_str(), nullptr, 10);
        for (const StoredResult& r : all)
            if (r.id == id) found = &r;
        if (!found) {
            // The ids nearest the one asked for.
            std::vector<int64_t> ids;
            for (const StoredResult& r : all) ids.push_back(r.id);
            // Sorted by distance from the id asked for: with ids 10, 9, 4, 1 and 6 requested, the
            // distances are 4, 3, 2, 5, so the message names 4, 9, 10.
            std::sort(ids.begin(), ids.end(),
                      [&](int64_t a, int64_t b) { return std::llabs(a - id) < std::llabs(b - id); });
            std::string close;
            for (size_t i = 0; i < ids.size() && i < 3; ++i) close += (i ? ", " : "") + std::to_string(ids[i]);
            error = "no stored result has the id " + name + "; the nearest are " + close + " (" + range + ")";
            return false;
        }
    } else {
        error = name + " is not a stored result's reference (@last, @N for the Nth newest, or an id): " + range;
        return false;
    }
    result = *found;
    return load(result.id, result, error);
}

// Opens without `create`, so looking up a reference makes no file; a missing history ends in
// find()'s message that it holds no results.
bool readStoredResult(const std::string& path, const std::string& reference, StoredResult& result, std::string& error) {
    History history;
    if (!history.open(path, false, error)) return false;
    return history.find(reference, result, error);
}

int storeBenchResult(const std::string& path, const std::string& json, const std::string& picturePng, bool quiet) {
    std::string error;
    History history;
    int64_t id = 0;
    if (!history.open(path, true, error) || !history.store(json, picturePng, id, error)) {
        std::fprintf(stderr, "lumenrun: the result is not stored: %s\n", error.c_str());
        return exitInputOutput;
    }
    // int64_t may be long or long long depending on the platform, so the cast makes it match %lld.
    if (!quiet) std::fprintf(stderr, "lumenrun: stored as result %lld in %s\n", (long long)id, printable(path).c_str());
    return exitSuccess;
}

int runHistoryCommand(const std::string& path, bool json) {
    History history;
    std::vector<StoredResult> results;
    std::string error;
    if (!history.open(path, false, error) || !history.list(results, false, error)) {
        std::fprintf(stderr, "lumenrun: %s\n", error.c_str());
        return exitInputOutput;
    }
    if (json) {
        nlohmann::ordered_json rows = nlohmann::ordered_json::array();
        for (const StoredResult& r : results) {
            // `r` is a reference into the vector, so its address minus data() is its index; adding
            // 1 gives the same "@N" that find() accepts.
            nlohmann::ordered_json row = {{"id", r.id},     {"reference", "@" + std::to_string(&r - results.data() + 1)},
                                          {"stored_at", r.storedAt}, {"schema", r.schema},
                                          {"revision", r.revision},  {"mode", r.mode},
                                          {"card", r.card},          {"ray_query", r.rayQuery}};
            // Set even when there are no scores, so the key is present in every row, as [] at the
            // least.
            row["scores"] = nlohmann::ordered_json::array();
            for (const StoredScore& s : r.scores) {
                nlohmann::ordered_json score = {{"threads", s.threads}, {"median", s.median}};
                if (s.low) score["interval_95"] = {{"low", *s.low}, {"high", *s.high}};
                row["scores"].push_back(score);
            }
            rows.push_back(row);
        }
        // Stored text may hold invalid UTF-8, on which dump() throws by default; the replace
        // handler writes a replacement character instead.
        return writeStandardOutput(rows.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n")
                   ? exitSuccess
                   : exitInputOutput;
    }
    // Comes after the JSON branch, so --json prints an empty array on standard output for an empty
    // history, while the table form prints just this note on standard error. Both count as
    // success.
    if (results.empty()) {
        std::fprintf(stderr, "lumenrun: the history %s holds no results yet (each --bench adds one)\n",
                     printable(path).c_str());
        return exitSuccess;
    }
    // The first row is the heading; the rows added below must keep its eight cells in the same
    // order.
    std::vector<std::vector<std::string>> rows{{"ref", "id", "stored (UTC)", "revision", "mode", "card", "ray query",
                                                "median pixels/second"}};
    for (size_t i = 0; i < results.size(); ++i) {
        const StoredResult& r = results[i];
        std::string when = r.storedAt;
        // Turns 2027-01-02T16:05:15Z into 2027-01-02 16:05:15; the heading already says UTC.
        std::replace(when.begin(), when.end(), 'T', ' ');
        if (!when.empty() && when.back() == 'Z') when.pop_back();
        rows.push_back({"@" + std::to_string(i + 1), std::to_string(r.id), when, printable(r.revision),
                        printable(r.mode), printable(r.card), printable(r.rayQuery), scoresText(r)});
    }
    return writeStandardOutput(layOut(rows)) ? exitSuccess : exitInputOutput;
}
