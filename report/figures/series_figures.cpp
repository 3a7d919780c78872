// Reads a folder of runs as a series, works out each run's aggregate rate, their median,
// spread and warnings, and writes benchreport's table, JSON and page of the series.
#include "figures/series_figures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "outputs/html_page.h"
#include "figures/run_comparison.h"
#include "figures/significance_tests.h"
#include "report_text.h"
#include "figures/run_sets.h"
#include "outputs/series_page.h"

namespace fs = std::filesystem;

namespace {

using Json = nlohmann::ordered_json;

// Parses without exceptions. A missing file, a parse error (a discarded value) or any JSON that is
// not an object gives nullopt.
std::optional<Json> jsonFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    Json json = Json::parse(text, nullptr, false);
    if (!json.is_object()) return std::nullopt;
    return json;
}

// The member's text when it is a string; empty otherwise (a hand-edited record must not throw).
std::string stringMember(const Json& object, const char* key) {
    const auto member = object.find(key);
    return member != object.end() && member->is_string() ? member->get<std::string>() : "";
}

// Flattens a record value to one line. Strings stay as they are, arrays are joined by blanks, and
// objects become key=value pairs joined by commas, with an empty object shown as (none). Anything
// else takes its JSON form with invalid UTF-8 replaced. For example, {"a":1,"b":["x","y"]} gives
// a=1, b=x y.
std::string textOf(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_array()) {
        std::string out;
        for (const Json& v : value) out += (out.empty() ? "" : " ") + textOf(v);
        return out;
    }
    if (value.is_object()) {
        std::string out;
        for (const auto& [key, v] : value.items())
            out += (out.empty() ? "" : ", ") + key + "=" + textOf(v);
        return out.empty() ? "(none)" : out;
    }
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The series' record as facts, in the order a reader wants them; the order of the runs is
// the table's.
std::vector<Fact> recordFacts(const Json& record) {
    std::vector<Fact> facts;
    const std::pair<const char*, const char*> shown[] = {{"program", "program"},
                                                         {"series", "series"},
                                                         {"runs", "runs"},
                                                         {"runs_per_side", "runs a side"},
                                                         {"auto", "auto"},
                                                         {"base_env", "base environment"},
                                                         {"new_env", "new environment"},
                                                         {"start", "start"},
                                                         {"end", "end"},
                                                         {"command", "command"}};
    // Only the listed keys are shown, in the list's order rather than the record's; absent keys
    // are skipped.
    for (const auto& [key, name] : shown) {
        if (record.contains(key)) facts.emplace_back(name, textOf(record[key]));
    }
    if (stringMember(record, "series") == "runs")
        facts.emplace_back("environment", "the same for every run: benchjob's own");
    return facts;
}

// Three significant digits: p = 0.04567 prints as 0.0457.
std::string pText(double p) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.3g", p);
    return buffer;
}

}  // namespace

// Sums over every rank, so a run of 4 ranks at 500 frames each counts 2000 frames.
std::size_t framesOfRun(const Report& report) {
    std::size_t frames = 0;
    for (const RankReport& rank : report.ranks) frames += rank.figures.frames;
    return frames;
}

std::string oneDecimal(double percent) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f", percent);
    return buffer;
}

// A folder with results files of its own is one job, not a series, even if it also has run
// folders; otherwise one run folder holding results is enough.
bool isSeriesFolder(const std::string& path) {
    std::error_code ec;
    if (!fs::is_directory(path, ec) || holdsResults(path)) return false;
    const std::vector<fs::path> folders = subfoldersOf(path);
    if (std::any_of(folders.begin(), folders.end(),
                    [](const fs::path& folder) { return holdsResults(folder); }))
        return true;
    // A series whose runs all failed is still told run by run.
    const std::optional<Json> record = jsonFile(fs::path(path) / "job.json");
    return record && stringMember(*record, "series") == "runs";
}

Series readSeries(const std::string& dir) {
    Series series;
    std::error_code ec;
    // fs::absolute can fail; the label then falls back to the argument as given.
    const fs::path absolute = fs::absolute(dir, ec);
    series.label = ec ? dir : absolute.lexically_normal().string();
    const std::optional<Json> record = jsonFile(fs::path(dir) / "job.json");
    if (record) series.facts = recordFacts(*record);

    // The runs go through readRunSet, so the same reading, left-out and refusal rules apply as for
    // a side of a comparison. The loop below walks the subfolders again and finds the report read
    // for each.
    const RunSet set = readRunSet({dir}, "the series");
    series.refusal = set.refusal;
    series.leftOut = set.leftOut;
    series.failed = set.failed;
    // readRunSet labels a run read from a run folder with that folder's path string, which is the
    // same string subfoldersOf gives here, so the label match finds it.
    for (const fs::path& folder : subfoldersOf(dir)) {
        SeriesRun run;
        run.name = folder.filename().string();
        run.folder = folder.string();
        const auto read =
            std::find_if(set.runs.begin(), set.runs.end(),
                         [&](const ComparedJob& job) { return job.label == run.folder; });
        if (read != set.runs.end()) run.report = read->report;
        // The series' record takes precedence for the exit status; if its order list names the
        // same run more than once, the last integer entry wins.
        if (record && record->contains("order") && (*record)["order"].is_array()) {
            for (const Json& entry : (*record)["order"]) {
                if (entry.is_object() && stringMember(entry, "run") == run.name &&
                    entry.contains("exit_status") && entry["exit_status"].is_number_integer())
                    run.exitStatus = entry["exit_status"].get<int>();
            }
        }
        const std::optional<Provenance> own = readProvenance(folder);
        // The run's own provenance supplies the status only when the record gave none.
        if (!run.exitStatus && own) run.exitStatus = own->exitStatus;
        // A subfolder with no report, no status and no provenance is skipped entirely, so it
        // appears neither in the table nor among the rates.
        if (!run.report && !run.exitStatus && !own) continue;  // not a run folder
        // The end mode is taken once, from the first run with provenance, and only if the facts
        // hold none yet. end_mode and end_value are joined by a blank in the order the provenance
        // lists them.
        if (own && std::none_of(series.facts.begin(), series.facts.end(),
                                [](const Fact& f) { return f.first == "end mode"; })) {
            std::string mode;
            for (const auto& [name, value] : own->facts) {
                if (name == "end_mode" || name == "end_value")
                    mode += (mode.empty() ? "" : " ") + value;
            }
            if (!mode.empty()) series.facts.emplace_back("end mode", mode);
        }
        run.hasPage = fs::is_regular_file(folder / "report.html", ec);
        series.runs.push_back(std::move(run));
    }
    return series;
}

SeriesFigures seriesFiguresOf(const Series& series, double alpha) {
    SeriesFigures out;
    std::vector<double> rates;
    std::vector<const SeriesRun*> rated;
    // out.rates keeps one entry per run, empty where there is no report or no job rate, so it
    // lines up index by index with series.runs. rates and rated hold only the present values and
    // the runs they came from, in step.
    for (const SeriesRun& run : series.runs) {
        std::optional<double> rate;
        if (run.report && run.report->job.rates) rate = run.report->job.rates->sum;
        // The program is that of the first run with a report, even if that run has no rate.
        if (run.report && !out.program) out.program = run.report->job.program;
        out.rates.push_back(rate);
        if (rate) {
            rates.push_back(*rate);
            rated.push_back(&run);
        }
    }
    out.spread = spreadOf(rates);

    std::vector<std::string>& warnings = out.warnings;
    for (const std::string& line : series.leftOut) warnings.push_back(line);
    for (const SeriesRun& run : series.runs) {
        // A nonzero exit status is warned about even when the run's results were read. A run
        // without a report gets only this warning, not the ones below.
        if (run.exitStatus && *run.exitStatus != 0)
            warnings.push_back(run.name + ": the job did not end in order (status " +
                               std::to_string(*run.exitStatus) + ")");
        if (!run.report) continue;
        for (const FileFailure& failure : run.report->failures)
            warnings.push_back(run.name + ": not reported: " + failureText(failure));
        std::vector<int> incomplete;
        for (const RankReport& rank : run.report->ranks) {
            if (rank.run.end == RunEnd::Incomplete) incomplete.push_back(rank.run.rank);
        }
        if (!incomplete.empty())
            warnings.push_back(run.name + ": " + (incomplete.size() == 1 ? "rank " : "ranks ") +
                               rankRanges(incomplete) + " incomplete (no summary)");
    }
    // The trend test sees only the present rates in run order, so the runs on either side of a run
    // without a rate count as adjacent. A positive statistic means the rates rise.
    if (const auto trend = trendTest(rates); trend && trend->pValue < alpha) {
        warnings.push_back(std::string("the aggregate rate ") +
                           (trend->statistic > 0 ? "rises" : "falls") +
                           " with run order (Mann-Kendall p = " + pText(trend->pValue) +
                           "): the machine drifted during the series");
    }
    // outlyingValues gives indices into rates, and rated maps each index back to its run. Outliers
    // stay in the rates and the median; they are only named.
    for (std::size_t i : outlyingValues(rates, outlierRunLevel)) {
        warnings.push_back(rated[i]->name + " is an outlier (" + formatNumber(rates[i]) +
                           " against a median of " + formatNumber(out.spread->median) + "); kept");
    }
    return out;
}

std::string formatSeriesTable(const Series& series, const SeriesFigures& figures) {
    // The rate column's unit comes from the program of the first run with a report.
    std::vector<std::vector<std::string>> rows{
        {"run", "aggregate " + std::string(rateUnit(figures.program)), "status", "ranks",
         "frames"}};
    for (std::size_t i = 0; i < series.runs.size(); ++i) {
        const SeriesRun& run = series.runs[i];
        rows.push_back({run.name, figures.rates[i] ? formatNumber(*figures.rates[i]) : "-",
                        run.exitStatus ? std::to_string(*run.exitStatus) : "-",
                        run.report ? std::to_string(run.report->job.ranks) : "-",
                        run.report ? std::to_string(framesOfRun(*run.report)) : "-"});
    }
    // The median row puts the cv note in the status column; the widths loop below leaves this row
    // out so the long note does not widen that column.
    if (figures.spread) {
        rows.push_back({"median", formatNumber(figures.spread->median), "", "", ""});
        if (figures.spread->cv)
            rows.back()[2] =
                "(run-to-run spread: cv " + oneDecimal(*figures.spread->cv * 100) + " %)";
    }
    std::vector<std::size_t> widths(rows.front().size(), 0);
    // The condition r + 1 < rows.size() skips the last row exactly when a median row was added.
    for (std::size_t r = 0; r + (figures.spread ? 1 : 0) < rows.size(); ++r) {
        for (std::size_t c = 0; c < widths.size(); ++c)
            widths[c] = std::max(widths[c], rows[r][c].size());
    }
    std::string out = "Series: " + series.label + "\n";
    for (const std::vector<std::string>& row : rows) {
        std::string line = " ";
        for (std::size_t c = 0; c < row.size(); ++c) {
            // The first column is left-aligned and the others right-aligned, each with a blank on
            // both sides. A cell wider than its column, such as the median row's note, gets no
            // padding and runs over.
            const std::size_t pad = widths[c] > row[c].size() ? widths[c] - row[c].size() : 0;
            line += " " +
                    (c == 0 ? row[c] + std::string(pad, ' ') : std::string(pad, ' ') + row[c]) +
                    " ";
        }
        // Trailing blanks are cut, which also drops the padding of the empty cells that end the
        // median row.
        out += line.erase(line.find_last_not_of(' ') + 1) + "\n";
    }
    if (!figures.warnings.empty()) {
        out += "\nWarnings:\n";
        for (const std::string& line : figures.warnings) out += "  " + line + "\n";
    }
    return out;
}

std::string formatSeriesJson(const Series& series, const SeriesFigures& figures) {
    // Absent or non-finite numbers become null, since JSON has no NaN or infinity.
    const auto number = [](std::optional<double> value) {
        return value && std::isfinite(*value) ? Json(*value) : Json(nullptr);
    };
    Json runs = Json::array();
    for (std::size_t i = 0; i < series.runs.size(); ++i) {
        const SeriesRun& run = series.runs[i];
        runs.push_back({{"run", run.name},
                        {"exit_status", run.exitStatus ? Json(*run.exitStatus) : Json(nullptr)},
                        {"aggregate_rate_per_s", number(figures.rates[i])},
                        {"ranks", run.report ? Json(run.report->job.ranks) : Json(nullptr)},
                        {"frames", run.report ? Json(framesOfRun(*run.report)) : Json(nullptr)}});
    }
    const std::optional<Spread>& spread = figures.spread;
    Json out = {
        {"schema_version", 1},
        {"series", series.label},
        {"rate_unit", figures.program ? Json(rateUnit(figures.program)) : Json(nullptr)},
        {"runs", runs},
        {"median_rate_per_s", number(spread ? std::optional(spread->median) : std::nullopt)},
        {"cv_percent",
         number(spread && spread->cv ? std::optional(*spread->cv * 100) : std::nullopt)},
        {"warnings", figures.warnings}};
    // error_handler_t::replace keeps dump from throwing on invalid UTF-8 in labels or warnings.
    return out.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

int seriesMain(const Options& options) {
    // A series has no CSV or plot output; asking for either is a usage error with status 2, as is
    // a refusal below.
    if (options.format == OutputFormat::Csv || options.plot) {
        std::cerr << "benchreport: a folder of runs gives its table, --json or --html, not "
                  << (options.plot ? "--plot" : "--csv") << "\nTry 'benchreport --help'.\n";
        return 2;
    }
    const Series series = readSeries(options.inputs.front());
    if (series.refusal) {
        std::cerr << "benchreport: refused: " << *series.refusal << "\n";
        return 2;
    }
    // The drift test uses the alpha of a default-constructed CompareOptions, not a value taken
    // from options.
    const SeriesFigures figures = seriesFiguresOf(series, CompareOptions().alpha);
    std::cout << (options.format == OutputFormat::Json ? formatSeriesJson(series, figures)
                                                       : formatSeriesTable(series, figures));
    // Flushing here puts the table or JSON out before any page error is written to stderr.
    std::cout.flush();
    bool failed = series.failed;
    if (options.html) {
        if (const auto error = writePage(formatSeriesHtml(series, figures), *options.html)) {
            std::cerr << "benchreport: page: " << *error << "\n";
            failed = true;
        }
    }
    // Status 1 means the output was written, but a file was malformed, a run was left out, or the
    // page could not be written.
    return failed ? 1 : 0;
}
