#pragma once
// The results history: every --bench result kept in an SQLite database, its whole JSON beside
// the columns a query needs, and read back for --history, --compare and --report.
//
// The database is ours only when SQLite's application id says so (or it holds nothing yet);
// anything else, a damaged file or one of a newer history version is refused with a message and
// left exactly as it is. The schema's version is SQLite's user_version; an older history is
// brought forward in one transaction. Writers take turns through WAL and a busy timeout, so two
// benchmarks ending at once both land.

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>


inline constexpr int historyVersion = 1;

// $XDG_DATA_HOME/lumenrun/results.sqlite, or ~/.local/share/lumenrun/results.sqlite when
// XDG_DATA_HOME is unset or not absolute; "" when there is no home either.
std::string defaultHistoryPath();

struct StoredScore {
    int threads = 1;
    double median = 0;
    std::optional<double> low, high;  // the 95% interval, when the result gives one
    int runs = 0;  // counted runs, when read from the result itself
};

// The scores of each thread count in a result's JSON, in its order; entries that give no thread
// count or median are passed over.
std::vector<StoredScore> resultScores(const nlohmann::json& result);

// One stored result; `json` is the result exactly as the benchmark wrote it.
struct StoredResult {
    int64_t id = 0;
    std::string storedAt;  // UTC, 2027-01-02T16:05:15Z
    std::string schema, revision, mode, card, rayQuery;
    std::vector<StoredScore> scores;  // by thread count
    std::string json;
    std::string picturePng;  // empty when none was kept
};

class History {
public:
    History() = default;
    History(const History&) = delete;
    History& operator=(const History&) = delete;
    ~History();

    // Opens the history at `path`. With `create` a missing file (and, for the default path, its
    // folders) is made; without it a missing or empty file is an empty history (exists() false)
    // and nothing is written.
    bool open(const std::string& path, bool create, std::string& error);
    bool exists() const { return db_ != nullptr; }
    const std::string& path() const { return path_; }

    // Stores a result, its JSON as the benchmark wrote it, with its picture.
    bool store(const std::string& json, const std::string& picturePng, int64_t& id, std::string& error);
    // Every result, newest first, without their JSON and pictures unless `whole`.
    bool list(std::vector<StoredResult>& results, bool whole, std::string& error);
    // "@last" (the newest), "@N" (the Nth newest) or an id; an error names the close ones.
    bool find(const std::string& reference, StoredResult& result, std::string& error);

private:
    sqlite3* db_ = nullptr;
    std::string path_;

    bool fail(const std::string& what, std::string& error) const;
    bool load(int64_t id, StoredResult& result, std::string& error);
};

// A reference to a stored result rather than a file: "@..." or digits only.
bool isHistoryReference(const std::string& text);

// The stored result `reference` names in the history at `path`.
bool readStoredResult(const std::string& path, const std::string& reference, StoredResult& result, std::string& error);

// The history to use: --history FILE, or the default.
std::string historyPathFor(const std::string& given);

// Stores a --bench result in the history at `path`; prints where on standard error unless
// `quiet`. 0, or exitInputOutput with the reason printed.
int storeBenchResult(const std::string& path, const std::string& json, const std::string& picturePng, bool quiet);

// --history: the stored results as a table, or with --json as an array of rows.
int runHistoryCommand(const std::string& path, bool json);
