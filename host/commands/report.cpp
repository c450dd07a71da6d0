// The HTML report: one page, its styles, picture and plots inside it.

#include "host/commands/report.h"

#include <nettle/base64.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <optional>
#include <set>

#include <nlohmann/json.hpp>

#include "host/commands/bench_report.h"
#include "host/commands/bench_result.h"
#include "host/exit_status.h"
#include "host/options.h"
#include "host/files/printable.h"

namespace {

using Json = nlohmann::json;

// Colours that stay apart on screen and on paper, in grey too (by lightness).
constexpr const char* palette[] = {"#1f5fbf", "#d95f02", "#1b9e77", "#7570b3", "#a6761d", "#e7298a", "#333333", "#66a61e"};

// Text goes through printable first and is escaped afterwards, so the entities added here are not
// altered again. Both kinds of quote are escaped because the result also lands in attribute values
// such as aria-label. Pass raw text: text already escaped would have its & escaped a second time.
std::string html(const std::string& text) {
    std::string out;
    for (const char c : printable(text, 400)) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

// snprintf cuts at 63 characters and does not overrun the buffer, so very large values must be
// bounded before they come here, as grouped does.
std::string fixed(double value, int decimals) {
    char t[64];
    std::snprintf(t, sizeof t, "%.*f", decimals, value);
    return t;
}
// 2936609 -> "2 936 609": long scores read at a glance.
std::string grouped(double value) {
    // The sign is taken off so that only digits are counted, and put back at the end. The cap of
    // 1e18 has 19 digits and fits the buffer in fixed.
    std::string digits = fixed(std::min(std::fabs(value), 1e18), 0), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A separator goes before a digit when the number of digits left, itself included, divides
        // by 3. With the 7 digits of 2936609 that happens at i = 1 (6 left) and i = 4 (3 left).
        if (i > 0 && (digits.size() - i) % 3 == 0) out += "\u202f";
        out += digits[i];
    }
    return (value < 0 ? "-" : "") + out;
}

std::string base64(const std::string& bytes) {
    // The encoder writes into memory that must already have the full padded length, 4 characters
    // for each 3 bytes begun: 4 bytes need 8 characters. It adds no terminator, so the string's
    // size is exact.
    std::string out(BASE64_ENCODE_RAW_LENGTH(bytes.size()), '\0');
    base64_encode_raw(out.data(), bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
    return out;
}

// Strings come back without their quotes, other values as compact JSON, and a missing key as "",
// which the facts table later drops. The replace handler keeps dump from throwing on invalid
// UTF-8.
std::string text(const Json& j, const char* key) {
    const auto at = j.find(key);
    if (at == j.end()) return "";
    return at->is_string() ? at->get<std::string>() : at->dump(-1, ' ', false, Json::error_handler_t::replace);
}
// A missing key, a value of another type and a number that is not finite look the same to the
// caller.
std::optional<double> number(const Json& j, const char* key) {
    const auto at = j.find(key);
    if (at == j.end() || !at->is_number()) return std::nullopt;
    const double v = at->get<double>();
    return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

// A result's scores by thread count, fewest first; the single-threaded program's own score, when
// the result gives it, is not among them.
std::vector<StoredScore> scoresOf(const Json& result) {
    std::vector<StoredScore> scores = resultScores(result);
    // scoresTable and scalingFigure both take scores.front() as the base of the speed-up, so they
    // depend on this order.
    std::sort(scores.begin(), scores.end(), [](const StoredScore& a, const StoredScore& b) { return a.threads < b.threads; });
    return scores;
}

Json parsed(const std::string& json) {
    // With exceptions off, bad JSON gives a discarded value, which is not an object. Callers then
    // get an empty object in which lookups find nothing, so a damaged result yields a sparse
    // section and does not stop the page.
    Json j = Json::parse(json, nullptr, false);
    return j.is_object() ? j : Json::object();
}

// The note, the ^ marks in the scores table and the scaling plot all ask this one question, so
// they must keep agreeing on it. A result without a schema gives "" and is treated as newer.
bool schemaTwoOrOlder(const Json& result) {
    const std::string schema = text(result, "schema");
    return schema == "lumenrun-bench/1" || schema == "lumenrun-bench/2";
}

// Round steps for an axis from 0 (or `low`) to `high`.
double tickStep(double span) {
    // Written as a negation so that NaN is caught along with zero and negative spans; log10 below
    // needs a positive number.
    if (!(span > 0)) return 1;
    // Aims at about five steps and rounds up to a round number. A span of 230 gives raw 46 and
    // power 10, and the first fit is 5 * 10 = 50.
    const double raw = span / 5;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double m : {1.0, 2.0, 2.5, 5.0})
        if (raw <= m * power) return m * power;
    // Reached when raw is above 5 times the power: a span of 40 gives raw 8, so the step is 10.
    return 10 * power;
}

// One decimal is kept only while the number before the suffix has a single digit: 2500 is "2.5k",
// 25000 is "25k", 1234567 is "1.2M".
std::string compact(double value) {
    if (std::fabs(value) >= 1e6) return fixed(value / 1e6, value >= 1e7 ? 0 : 1) + "M";
    if (std::fabs(value) >= 1e3) return fixed(value / 1e3, value >= 1e4 ? 0 : 1) + "k";
    return fixed(value, value == std::floor(value) ? 0 : 1);
}

// A series has no colour of its own: svgPlot and legend both derive it from the position in the
// vector, so both must be given the same vector in the same order.
struct Series {
    std::string label;
    std::vector<std::pair<double, double>> points;  // in x order
};

// A line plot: axes with round ticks, one polyline with dots per series, and an optional
// dashed ideal line y = x * idealSlope. `timeAxis` labels x as dates (seconds since 1970).
std::string svgPlot(const std::string& title, const std::string& xLabel, const std::string& yLabel,
                    const std::vector<Series>& series, std::optional<double> idealSlope, bool timeAxis) {
    // These are viewBox units, which the style sheet scales to the page. The margins leave a plot
    // area of 368 by 236.
    constexpr double width = 480, height = 300, left = 72, right = 40, top = 16, bottom = 48;
    // The x range starts inside out, so x0 > x1 after the loop means there were no points. y1
    // starts at 0 because the vertical axis begins there.
    double x0 = 1e300, x1 = -1e300, y1 = 0;
    for (const Series& s : series)
        for (const auto& [x, y] : s.points) {
            x0 = std::min(x0, x);
            x1 = std::max(x1, x);
            y1 = std::max(y1, y);
        }
    if (x0 > x1) x0 = x1 = 0;
    // A thread axis starts at 0, so the ideal line can start from the corner; a time axis keeps
    // its first point as the left edge.
    if (!timeAxis) x0 = 0;
    // Makes room for the ideal line before the rounding below: with 8 threads at most and a slope
    // of 1 the axis reaches at least 8, however poor the measured speed-up.
    if (idealSlope) y1 = std::max(y1, x1 * *idealSlope);
    // A single moment in time would make the range zero and px divide by it, so the axis gets an
    // hour, or one thread. The next line does the same for py.
    if (x1 <= x0) x1 = x0 + (timeAxis ? 3600 : 1);
    if (!(y1 > 0)) y1 = 1;
    const double yStep = tickStep(y1);
    // Rounds the top up to a whole step, so that the last grid line falls on the frame: 7.3 has a
    // step of 2 and becomes 8.
    y1 = std::ceil(y1 / yStep) * yStep;
    auto px = [&](double x) { return left + (x - x0) / (x1 - x0) * (width - left - right); };
    // SVG counts y downwards, hence the subtraction: 0 lands at 252 and y1 at 16.
    auto py = [&](double y) { return height - bottom - y / y1 * (height - top - bottom); };

    std::string svg = "<svg class=\"plot\" viewBox=\"0 0 " + fixed(width, 0) + " " + fixed(height, 0) +
                      "\" role=\"img\" aria-label=\"" + html(title) + "\" xmlns=\"http://www.w3.org/2000/svg\">\n";
    svg += "<rect x=\"" + fixed(left, 0) + "\" y=\"" + fixed(top, 0) + "\" width=\"" + fixed(width - left - right, 0) +
           "\" height=\"" + fixed(height - top - bottom, 0) + "\" fill=\"none\" stroke=\"#999\"/>\n";
    // The half step of slack lets the top line be drawn even when repeated addition ends slightly
    // above y1.
    for (double y = 0; y <= y1 + yStep / 2; y += yStep) {
        svg += "<line x1=\"" + fixed(left, 1) + "\" x2=\"" + fixed(width - right, 1) + "\" y1=\"" + fixed(py(y), 1) +
               "\" y2=\"" + fixed(py(y), 1) + "\" stroke=\"#ddd\"/>";
        svg += "<text x=\"" + fixed(left - 6, 1) + "\" y=\"" + fixed(py(y) + 4, 1) + "\" text-anchor=\"end\">" +
               compact(y) + "</text>\n";
    }
    // A time axis is cut into four equal parts, which need not be round times.
    const double xStep = timeAxis ? (x1 - x0) / 4 : std::max(1.0, tickStep(x1 - x0));  // whole threads
    std::string previous;
    for (double x = x0; x <= x1 + xStep / 100; x += xStep) {
        std::string label = compact(x);
        if (timeAxis) {
            // Dates are worked out in UTC, matching the axis title that historyFigure passes. The
            // span picks the format: over four days only the date, over an hour the date with
            // hours and minutes, otherwise the time with seconds.
            const std::time_t t = std::time_t(x);
            std::tm utc{};
            gmtime_r(&t, &utc);
            char when[32];
            const double span = x1 - x0;
            std::strftime(when, sizeof when, span > 4 * 86400 ? "%Y-%m-%d" : span > 3600 ? "%m-%d %H:%M" : "%H:%M:%S",
                          &utc);
            label = when;
        }
        if (label == previous) continue;  // times closer than the labels tell apart
        previous = label;
        svg += "<text x=\"" + fixed(px(x), 1) + "\" y=\"" + fixed(height - bottom + 18, 1) +
               "\" text-anchor=\"middle\">" + html(label) + "</text>\n";
    }
    svg += "<text x=\"" + fixed((left + width - right) / 2, 1) + "\" y=\"" + fixed(height - 8, 1) +
           "\" text-anchor=\"middle\">" + html(xLabel) + "</text>\n";
    svg += "<text transform=\"translate(14 " + fixed((top + height - bottom) / 2, 1) +
           ") rotate(-90)\" text-anchor=\"middle\">" + html(yLabel) + "</text>\n";
    // The line starts at px(0), the left edge only on an axis that begins at 0. An ideal slope
    // therefore belongs with timeAxis false, as scalingFigure calls it.
    if (idealSlope) {
        const double xEnd = std::min(x1, y1 / *idealSlope);
        svg += "<line class=\"ideal\" x1=\"" + fixed(px(0), 1) + "\" y1=\"" + fixed(py(0), 1) + "\" x2=\"" +
               fixed(px(xEnd), 1) + "\" y2=\"" + fixed(py(xEnd * *idealSlope), 1) +
               "\" stroke=\"#888\" stroke-dasharray=\"6 4\"/>\n";
    }
    // Drawn last so that the data lies over the grid and the ideal line. The palette has eight
    // colours and then repeats: the ninth series looks like the first.
    for (size_t i = 0; i < series.size(); ++i) {
        const char* colour = palette[i % std::size(palette)];
        std::string line;
        for (const auto& [x, y] : series[i].points) line += fixed(px(x), 1) + "," + fixed(py(y), 1) + " ";
        svg += "<g class=\"series\"><title>" + html(series[i].label) + "</title>";
        // One point has no line to draw, so its dot alone shows it.
        if (series[i].points.size() > 1)
            svg += "<polyline fill=\"none\" stroke=\"" + std::string(colour) + "\" stroke-width=\"2\" points=\"" +
                   line + "\"/>";
        for (const auto& [x, y] : series[i].points)
            svg += "<circle cx=\"" + fixed(px(x), 1) + "\" cy=\"" + fixed(py(y), 1) + "\" r=\"3\" fill=\"" +
                   colour + "\"/>";
        svg += "</g>\n";
    }
    svg += "</svg>\n";
    return svg;
}

// Uses the same palette index as svgPlot. Pass ideal as true only when the plot was given a slope,
// or the legend explains a line that is not there.
std::string legend(const std::vector<Series>& series, bool ideal) {
    std::string out = "<ul class=\"legend\">";
    for (size_t i = 0; i < series.size(); ++i)
        out += "<li><span class=\"key\" style=\"background:" + std::string(palette[i % std::size(palette)]) +
               "\"></span>" + html(series[i].label) + "</li>";
    if (ideal) out += "<li><span class=\"key ideal\"></span>ideal: speed-up equal to the threads</li>";
    return out + "</ul>\n";
}

std::string factsTable(const Json& result) {
    // What names the machine; what was measured of it follows below, as --compare shows it.
    static const std::set<std::string> machineNames{"cpu", "os", "kernel", "architecture", "logical_cpus_allowed"};
    // Rows are collected in display order without checking for missing values; the loop that
    // writes the table drops the empty ones.
    std::vector<std::pair<std::string, std::string>> facts{{"schema", text(result, "schema")},
                                                           {"timestamp", text(result, "timestamp")}};
    for (const char* group : {"program", "machine", "ray_query"}) {
        const auto at = result.find(group);
        if (at == result.end() || !at->is_object()) continue;
        // Only the machine group is filtered by name. The other two groups are listed whole, so a
        // new key there appears in the table by itself.
        const bool machine = std::string_view(group) == "machine";
        for (const auto& [key, value] : at->items())
            if (!machine || machineNames.count(key) > 0)
                facts.push_back({std::string(group) + " " + key, text(*at, key.c_str())});
        // The machine's measured facts (clock, caches, memory, load...) as --compare shows them.
        std::string unreadable;
        // parseBenchResult takes text, so the result is written out again for it, and only in the
        // machine round. If it fails, the message is dropped and the table lacks the measured
        // rows. The logical CPU count is skipped because machineNames has already let it in.
        if (const auto parsedResult = machine ? parseBenchResult(result.dump(), unreadable) : std::nullopt)
            for (const MachineFact& f : parsedResult->facts)
                if (!f.value.empty() && f.name != "logical CPUs allowed") facts.push_back({"machine " + f.name, f.value});
    }
    for (const char* key : {"card", "fault", "mode", "samples_per_pixel", "runs_per_thread_count", "scene_sha256"})
        facts.push_back({key, text(result, key)});
    // The older results kept their build and processor at the top level.
    for (const char* key : {"version", "build", "build_type", "cpu"})
        if (result.contains(key)) facts.push_back({key, text(result, key)});
    std::string out = "<table class=\"facts\">\n";
    for (const auto& [key, value] : facts)
        if (!value.empty()) out += "<tr><th>" + html(key) + "</th><td>" + html(value) + "</td></tr>\n";
    return out + "</table>\n";
}

// The rows come fewest threads first, and the first one is the base of the speed-up column. With
// no scores the loop does not run, so front() is not called on an empty vector.
std::string scoresTable(const Json& result) {
    const std::vector<StoredScore> scores = scoresOf(result);
    const bool oldScaling = schemaTwoOrOlder(result);
    std::string out = "<table class=\"scores\">\n<tr><th>threads</th><th>median<br>pixels/second</th>"
                      "<th>95%<br>interval</th><th>speed-up</th><th>runs</th></tr>\n";
    for (const StoredScore& s : scores) {
        // An interval needs both ends; with only one of them the cell shows a dash.
        const std::string interval = s.low && s.high ? grouped(*s.low) + " – " + grouped(*s.high) : "–";
        // The test keeps a zero median from being divided by. With medians of 1000000 at 1 thread
        // and 3500000 at 4, the rows read 1.00× and 3.50×. The address comparison finds the base
        // row, which works because s refers into scores itself.
        const std::string speedUp = scores.front().median > 0 ? fixed(s.median / scores.front().median, 2) + "×" +
                                                                    (oldScaling && &s != &scores.front() ? " ^" : "")
                                                              : "–";
        out += "<tr><td>" + std::to_string(s.threads) + "</td><td class=\"score\">" + grouped(s.median) +
               "</td><td>" + interval + "</td><td>" + speedUp + "</td><td>" + std::to_string(s.runs) + "</td></tr>\n";
    }
    // This score stands apart from the thread rows and is no base for them. Its last cell spans
    // the three columns it has no value for: interval, speed-up and runs.
    const auto single = result.find("single_thread");
    if (single != result.end() && single->is_object())
        if (const std::optional<double> median = number(*single, "median"))
            out += "<tr><td>the single-threaded program</td><td class=\"score\">" + grouped(*median) +
                   "</td><td colspan=\"3\"></td></tr>\n";
    return out + "</table>\n";
}

// Returns "" for newer results, so resultSection can append it without a test. The ^ explained
// here is the mark scoresTable adds; change them together.
std::string schemaNote(const Json& result) {
    if (!schemaTwoOrOlder(result)) return "";
    return "<p class=\"note\">A result of schema " + html(text(result, "schema")) +
           ": it gives no confidence intervals, so its scores stand without them. Its one-thread row is the "
           "single-threaded program and its other rows the renderer beside the loop's thread, so its speed-ups "
           "(^) compare different work, and the scaling plot leaves it out.</p>\n";
}

// Speed-up over each result's smallest thread count, against the ideal line.
std::string scalingFigure(const std::vector<ReportResult>& shown) {
    std::vector<Series> series;
    // 1 << 20 is only a starting value for the minimum; the first plotted result lowers it.
    int fewest = 1 << 20;
    for (const ReportResult& r : shown) {
        const Json result = parsed(r.json);
        const std::vector<StoredScore> scores = scoresOf(result);
        // A result without scores or with a zero base has no speed-up to plot, and older schemas
        // are left out as their note says. If no result remains, the figure is omitted altogether.
        if (scores.empty() || !(scores.front().median > 0) || schemaTwoOrOlder(result)) continue;
        Series s{r.name, {}};
        fewest = std::min(fewest, scores.front().threads);
        // Each result is divided by its own first median, so its line starts at a speed-up of 1.
        for (const StoredScore& score : scores) s.points.push_back({double(score.threads), score.median / scores.front().median});
        series.push_back(s);
    }
    if (series.empty()) return "";
    const std::string base = threadsText(fewest);
    // The slope 1 / fewest makes the ideal line pass through 1 at the smallest thread count: with
    // 2 as the fewest, 8 threads should give 4.
    return "<figure id=\"scaling\">\n<figcaption>Scaling: speed-up over " + html(base) +
           " against the render threads</figcaption>\n" +
           svgPlot("scaling", "render threads", "speed-up", series, 1.0 / fewest, false) + legend(series, true) +
           "</figure>\n";
}

// timegm reads the fields as UTC, so the result does not depend on the local time zone:
// 1970-01-02T00:00:00Z gives 86400. Text that does not fit the pattern gives nothing, and
// historyFigure skips that result.
std::optional<double> secondsOf(const std::string& utc) {
    std::tm t{};
    if (!strptime(utc.c_str(), "%Y-%m-%dT%H:%M:%SZ", &t)) return std::nullopt;
    return double(timegm(&t));
}

// Each configuration's median over time, one series per mode, card, ray query and threads.
std::string historyFigure(const std::vector<StoredResult>& history) {
    // The map keeps the labels sorted, so the order of the series, and with it their colours, does
    // not depend on which result came first.
    std::map<std::string, Series> byConfiguration;
    for (auto r = history.rbegin(); r != history.rend(); ++r) {
        const std::optional<double> when = secondsOf(r->storedAt);
        if (!when) continue;
        for (const StoredScore& s : r->scores) {
            const std::string label =
                r->mode + ", " + r->card + ", " + (r->rayQuery.empty() ? "-" : r->rayQuery) + ", " + threadsText(s.threads);
            // Creates the series at its first score. The label holds everything that sets
            // configurations apart; leaving a part out would join different measurements into one
            // line.
            Series& series = byConfiguration[label];
            series.label = label;
            series.points.push_back({*when, s.median});
        }
    }
    if (byConfiguration.empty()) return "";
    std::vector<Series> series;
    for (auto& [label, s] : byConfiguration) {
        // Pairs compare by time first and by median when the times are equal. svgPlot joins points
        // in the order given, so unsorted ones would make the line run backwards.
        std::sort(s.points.begin(), s.points.end());  // by time: a clock set back does not reorder ids
        series.push_back(s);
    }
    return "<figure id=\"history\">\n<figcaption>History: the median of each configuration over time (" +
           std::to_string(history.size()) + " stored result" + (history.size() == 1 ? "" : "s") +
           ")</figcaption>\n" + svgPlot("history", "stored (UTC)", "pixels/second", series, std::nullopt, true) +
           legend(series, false) + "</figure>\n";
}

// The class names must match those written by the functions here. Everything between the
// delimiters reaches the page, so a C++ comment inside would too. print-color-adjust matters for
// the legend: its keys are background colours, which browsers usually leave out when printing.
constexpr char style[] = R"(
:root { color-scheme: light; font-family: system-ui, sans-serif; line-height: 1.4; color: #111; background: #fff; }
body { max-width: 60rem; margin: 0 auto; padding: 1rem; }
h1 { font-size: 1.6rem; margin: 0 0 .5rem; } h2 { font-size: 1.2rem; margin: 1.5rem 0 .5rem; }
.top { display: flex; flex-wrap: wrap; gap: 1rem; align-items: flex-start; }
.top > * { flex: 1 1 22rem; min-width: 0; }
img.picture { width: 100%; height: auto; image-rendering: pixelated; border: 1px solid #999; }
table { border-collapse: collapse; width: 100%; font-size: .9rem; }
.scores th { white-space: nowrap; }
th, td { text-align: left; padding: .2rem .5rem; border-bottom: 1px solid #ddd; vertical-align: top; overflow-wrap: anywhere; }
td.score { font-variant-numeric: tabular-nums; font-weight: 600; }
svg.plot { width: 100%; height: auto; font-size: 13px; }
svg.plot text { fill: #111; }
figure { margin: 1rem 0; break-inside: avoid; } figcaption { font-weight: 600; margin-bottom: .3rem; }
ul.legend { list-style: none; padding: 0; display: flex; flex-wrap: wrap; gap: .3rem 1.2rem; font-size: .85rem; }
.key { display: inline-block; width: 1.2em; height: .7em; margin-right: .4em; vertical-align: middle; }
.key.ideal { border-top: 2px dashed #888; height: 0; }
.note { background: #fff4d6; border-left: 4px solid #d95f02; padding: .4rem .6rem; }
@media print { body { max-width: none; padding: 0; } * { print-color-adjust: exact; -webkit-print-color-adjust: exact; }
  section, table, figure { break-inside: avoid; } }
)";

// Only the first result has its picture beside the scores, which also keeps the id "picture"
// unique on the page.
std::string resultSection(const ReportResult& r, bool first) {
    const Json result = parsed(r.json);
    std::string out = "<section class=\"result\">\n<h2>" + html(r.name) + "</h2>\n" + schemaNote(result);
    if (first) {
        out += "<div class=\"top\">\n";
        // The picture is carried inside the page as a data: URL, the one image source that the
        // page's policy admits.
        out += r.picturePng.empty() ? "<p>No picture was kept with this result.</p>\n"
                                    : "<figure id=\"picture\"><img class=\"picture\" alt=\"the rendered picture\" "
                                      "src=\"data:image/png;base64," + base64(r.picturePng) + "\"></figure>\n";
        out += "<div>" + scoresTable(result) + "</div>\n</div>\n";
    } else {
        out += scoresTable(result);
    }
    return out + "</section>\n";
}

}  // namespace

// The policy in the head blocks every load except data: images and inline styles. A script, a
// linked style sheet or an outside picture added to the page would not work unless the policy is
// widened too. The figures may be empty strings, in which case their container stays empty.
std::string reportPage(const std::vector<ReportResult>& shown, const std::vector<StoredResult>& history) {
    std::string page = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                       "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
                       "img-src data:; style-src 'unsafe-inline'\">\n"
                       "<title>lumenrun benchmark report</title>\n<style>" +
                       std::string(style) + "</style>\n</head>\n<body>\n<h1>lumenrun benchmark report</h1>\n";
    if (shown.empty()) page += "<p>No result to show.</p>\n";
    for (size_t i = 0; i < shown.size(); ++i) page += resultSection(shown[i], i == 0);
    page += "<div class=\"top plots\">\n" + scalingFigure(shown) + historyFigure(history) + "</div>\n";
    // The facts describe the first result only, even when several are shown. The test is needed
    // because front() on an empty vector is undefined.
    if (!shown.empty()) page += "<h2>Program and machine of " + html(shown.front().name) + "</h2>\n" + factsTable(parsed(shown.front().json));
    return page + "</body>\n</html>\n";
}

// After success the caller owns a pending file and has to end it with finishReport or discardFile.
// runReportCommand treats any nonzero return as failure, so it relies on exitSuccess being 0.
int claimReport(const std::string& path, PendingFile& page) {
    std::string error;
    if (openPendingFile(path, page, error)) return exitSuccess;
    std::fprintf(stderr, "lumenrun: %s\n", error.c_str());
    return exitInputOutput;
}

int finishReport(PendingFile& page, const std::vector<ReportResult>& shown, const std::string& historyPath) {
    std::vector<StoredResult> stored;
    std::string error;
    int status = exitSuccess;
    // An empty path means no history was asked for and is not an error. A history that cannot be
    // read costs only its plot: the page is still written, but the returned status tells of the
    // failure.
    if (!historyPath.empty()) {
        History history;
        if (!history.open(historyPath, false, error) || !history.list(stored, false, error)) {
            std::fprintf(stderr, "lumenrun: the report has no history plot: %s\n", error.c_str());
            status = exitInputOutput;
        }
    }
    const std::string bytes = reportPage(shown, stored);
    std::fwrite(bytes.data(), 1, bytes.size(), page.file);
    // A failed commit means there is no finished report, so it returns at once, whatever happened
    // to the history.
    if (!commitFile(page, error)) {
        std::fprintf(stderr, "lumenrun: %s\n", error.c_str());
        return exitInputOutput;
    }
    return status;
}

int runReportCommand(const std::string& reportPath, const std::string& historyPath) {
    PendingFile page;
    // The destination is claimed before the history is read, so a path that cannot be written
    // fails first.
    if (const int status = claimReport(reportPath, page)) return status;
    History history;
    StoredResult newest;
    std::string error;
    // The order matters: each step runs only if the one before it succeeded. exists() gives no
    // message, so an empty error after the chain is filled in with one about an empty history.
    if (!history.open(historyPath, false, error) || !history.exists() || !history.find("@last", newest, error)) {
        if (error.empty()) error = "the history " + printable(historyPath) + " holds no results yet";
        std::fprintf(stderr, "lumenrun: no report: %s\n", error.c_str());
        // The page was claimed above, so this way out must give the pending file up.
        discardFile(page);
        return exitInputOutput;
    }
    // Shows the newest result alone. The history path is passed on because finishReport opens the
    // history itself to list what the plot needs.
    return finishReport(page, {{"@1 (id " + std::to_string(newest.id) + ")", newest.json, newest.picturePng}},
                        historyPath);
}

// A report request takes precedence over the listing, and options.json matters only to the
// listing. Both use the same resolved history path.
int runStoredCommand(const HostOptions& options) {
    const std::string path = historyPathFor(options.historyFile);
    if (!options.report.empty()) return runReportCommand(options.report, path);
    return runHistoryCommand(path, options.json);
}
