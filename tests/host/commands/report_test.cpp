// The report page from results made in the test: what it shows of each schema, and that text
// from a result can neither add markup nor make the page load anything.

#include <gtest/gtest.h>

#include "host/commands/report.h"

namespace {

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(ReportPage, ShowsIntervalsWhereTheResultGivesThemAndMarksOlderSchemas) {
    const std::string three =
        R"({"schema":"lumenrun-bench/3","mode":"vga","results":[)"
        R"({"threads":2,"median":2000,"interval_95":{"low":1900,"high":2100},"runs":[{},{},{}]},)"
        R"({"threads":1,"median":1000,"interval_95":{"low":990,"high":1010}}],"single_thread":{"median":950}})";
    const std::string two =
        R"({"schema":"lumenrun-bench/2","mode":"vga","results":[{"threads":1,"median":1234567},{"threads":2,"median":3703701}]})";
    const std::string page = reportPage({{"new", three, "PNG"}, {"old", two, ""}}, {});
    EXPECT_NE(page.find("1\u202f900 – 2\u202f100"), std::string::npos);
    EXPECT_LT(page.find("<td>1</td>"), page.find("<td>2</td>"));  // by thread count
    EXPECT_NE(page.find("2.00×"), std::string::npos);
    EXPECT_NE(page.find("the single-threaded program</td><td class=\"score\">950"), std::string::npos);
    EXPECT_NE(page.find("1\u202f234\u202f567"), std::string::npos);
    EXPECT_EQ(count(page, "A result of schema lumenrun-bench/2"), 1u);
    EXPECT_EQ(count(page, "src=\"data:image/png;base64,UE5H\""), 1u);  // "PNG", only the first result's
    EXPECT_NE(page.find("3.00× ^"), std::string::npos);  // its speed-ups compare different work
    EXPECT_EQ(count(page, "id=\"scaling\""), 1u);
    const std::string plot = page.substr(page.find("id=\"scaling\""));
    EXPECT_EQ(plot.substr(0, plot.find("</figure>")).find("old"), std::string::npos);  // and the plot leaves it out
    EXPECT_EQ(count(page, "id=\"history\""), 0u);  // no history, no plot of it
}

TEST(ReportPage, TextFromResultsIsEscapedAndNothingIsLoaded) {
    const std::string hostile =
        R"({"schema":"lumenrun-bench/2","mode":"<img src=http://x/a>","card":"\"><script src=https://x/s.js></script>",)"
        R"("machine":{"cpu":"<style>@import url(http://x/c.css)</style>"},"results":[{"threads":1,"median":5}]})";
    StoredResult stored;
    stored.storedAt = "2027-01-02T16:05:15Z";
    stored.mode = "<b>vga</b>";
    stored.card = "vbe2";
    stored.scores = {{1, 5, {}, {}}};
    const std::string page = reportPage({{"</h2><iframe src=//x>", hostile, ""}}, {stored});
    for (const char* markup : {"<img src=http", "<script", "<style>@import", "<iframe", "<b>vga"})
        EXPECT_EQ(page.find(markup), std::string::npos) << markup;
    EXPECT_NE(page.find("&lt;b&gt;vga&lt;/b&gt;, vbe2, -, 1 thread"), std::string::npos);
    EXPECT_EQ(count(page, "src=\""), count(page, "src=\"data:"));  // escaped text has no quotes
    EXPECT_EQ(count(page, "href="), 0u);
    EXPECT_NE(page.find("default-src 'none'"), std::string::npos);
}

}  // namespace
