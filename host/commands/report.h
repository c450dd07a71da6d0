#pragma once
// --report FILE.html: one self-contained page of results that loads nothing from anywhere: the
// picture the benchmark rendered (an inline PNG), the program and machine facts, the scores
// with their intervals, a scaling plot against the ideal line and, from the history, each
// configuration's median over time (inline SVG drawn here). Text from results is escaped.

#include <string>
#include <vector>

#include "host/commands/history.h"
#include "host/files/output_file.h"

struct ReportResult {
    std::string name;  // how the page names it: a file, "@1 (id 12)", "this run"
    std::string json;  // the result as written
    std::string picturePng;  // empty when there is none
};

// The page: the first result in full, the others' scores beside it, every result's scaling,
// and the history's medians over time (newest first, as History::list gives them).
std::string reportPage(const std::vector<ReportResult>& shown, const std::vector<StoredResult>& history);

// Writes the page into `page` (claimed before any run) and puts it in place, with the history
// at `historyPath` read for its plot ("" for none). 0, or exitInputOutput with the reason printed.
int finishReport(PendingFile& page, const std::vector<ReportResult>& shown, const std::string& historyPath);

// Claims the page at `path` before any run: a path in a missing folder fails at once.
// 0, or exitInputOutput with the reason printed.
int claimReport(const std::string& path, PendingFile& page);

// --report alone: the newest stored result and the history.
int runReportCommand(const std::string& reportPath, const std::string& historyPath);
