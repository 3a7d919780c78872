// The comparison as a table in the manner of benchstat, as CSV and as JSON; every number that
// may be missing is "-", empty or null.
#include "outputs/comparison_formats.h"

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "figures/multiplicity.h"
#include "outputs/job_formats.h"
#include "report_text.h"

namespace {

using Json = nlohmann::ordered_json;

// A row of the comparison: a rank, the job (the sum of the ranks) or the geometric mean of the
// ranks' changes.
enum class RowKind { Rank, Job, Geomean };

// Which pointers are set depends on kind. Rank rows point at their rank and its rates, the Job row
// at the job's rates, and the Geomean row only at the comparison. Column functions check kind
// before they use rank or rates.
struct Row {
    RowKind kind = RowKind::Rank;
    const RankComparison* rank = nullptr;  // Rank rows
    const RateComparison* rates = nullptr;  // Rank and Job rows
    const Comparison* comparison = nullptr;
};

// What a column shows in one row: the table's text, the CSV field and the JSON value. Absent
// where the column says nothing of that kind of row (a blank cell, an empty field, no key).
struct Cell {
    // Table text: "-" for an unknown number and empty for a blank cell.
    std::string text;
    // Unquoted; formatComparisonCsv passes it through csvField.
    std::string csv;
    // Null where the value is unknown, or where the key must appear but has nothing to hold.
    Json json;
};

// The columns of every output, in order. A column without a table heading is not in the
// table, one without a CSV name not in the CSV, one without JSON keys not in the JSON; the
// JSON key may differ between the rank entries and the job object.
struct Column {
    std::string_view heading;  // "{unit}" and "{confidence}" are filled in
    std::string_view csv;
    std::string_view rankKey, jobKey;
    bool left = false;  // text, padded on the right
    // Returns nullopt where the column does not apply to the row: a blank table cell, an empty CSV
    // field and no JSON key. A Cell with empty strings and null JSON instead keeps the JSON key,
    // set to null.
    std::optional<Cell> (*cell)(const Row&);
};

// Always signed with two decimals: 3.456 gives "+3.46%" and -0.5 gives "-0.50%".
std::string percentText(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%+.2f%%", value);
    return buffer;
}

// Three significant digits: 0.012345 gives "0.0123" and 1.2e-7 gives "1.2e-07".
std::string pText(double p) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.3g", p);
    return buffer;
}

// NaN and infinities become null because JSON has no number for them.
Json jsonNumber(std::optional<double> value) {
    return value && std::isfinite(*value) ? Json(tidy(*value)) : Json(nullptr);
}

// An absent or non-finite value gives "-" in the table, an empty CSV field and null in JSON. A
// known value goes through the given formatter for the table and through tidyText for the CSV.
Cell numberCell(std::optional<double> value, std::string (*text)(double)) {
    const bool known = value && std::isfinite(*value);
    return {known ? text(*value) : "-", known ? tidyText(*value) : "", jsonNumber(value)};
}

Cell printedCell(std::optional<double> value) {
    return numberCell(value, [](double v) { return formatNumber(v); });
}

// 12.34 gives "±12.3%"; the same helper formats the minimum detectable change.
Cell spreadCell(std::optional<double> cv) {
    return numberCell(cv, [](double v) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "±%.1f%%", v);
        return std::string(buffer);
    });
}

Cell countCell(std::size_t count) { return {std::to_string(count), std::to_string(count), count}; }

// Joins the rates with semicolons, so one CSV field holds all of them and commas never split it.
// The table text stays empty, and JSON gets an array with null for any non-finite rate.
Cell ratesCell(const std::vector<double>& rates) {
    Cell out{"", "", Json::array()};
    for (double rate : rates) {
        out.csv += (out.csv.empty() ? "" : ";") + tidyText(rate);
        out.json.push_back(jsonNumber(rate));
    }
    return out;
}

// Rank and Job rows carry rates; the Geomean row carries only the change.
bool measured(const Row& row) { return row.kind != RowKind::Geomean; }

std::string hostText(const RankComparison& rank) {
    return rank.baseHost == rank.newHost ? rank.baseHost : rank.baseHost + " -> " + rank.newHost;
}

// "faster" or "slower" when significant, "~" when not, "-" without a verdict.
std::string verdictText(const RateComparison& rates, bool verdict) {
    if (!verdict) return "-";
    if (!rates.significant) return "~";
    // Reads changePercent only when the result is significant, and its sign picks the word.
    return *rates.changePercent > 0 ? "faster" : "slower";
}

// The order here sets the order of table columns, CSV fields and JSON keys. A column with an empty
// heading still feeds CSV and JSON. For example, new_host appears in the table only through the
// host column's "base -> new" text.
const Column columns[] = {
    {"rank", "rank", "rank", "", true,
     [](const Row& row) -> std::optional<Cell> {
         if (row.kind == RowKind::Rank) return countCell(static_cast<std::size_t>(row.rank->rank));
         const std::string name = row.kind == RowKind::Job ? "job" : "geomean";
         return Cell{name, name, nullptr};
     }},
    {"host", "base_host", "host", "", true,
     [](const Row& row) -> std::optional<Cell> {
         // The Job row shows "(sum)" in the table. Its jobKey is empty, so the null JSON value is
         // never written.
         if (row.kind == RowKind::Job) return Cell{"(sum)", "", nullptr};
         if (row.kind != RowKind::Rank) return std::nullopt;
         return Cell{hostText(*row.rank), row.rank->baseHost, row.rank->baseHost};
     }},
    {"", "new_host", "new_host", "", true,
     [](const Row& row) -> std::optional<Cell> {
         if (row.kind != RowKind::Rank) return std::nullopt;
         return Cell{"", row.rank->newHost, row.rank->newHost};
     }},
    {"base {unit}", "base", "base", "base", false,
     [](const Row& row) -> std::optional<Cell> {
         if (!measured(row)) return std::nullopt;
         return printedCell(row.rates->baseMedian);
     }},
    {"cv", "base_cv_percent", "base_cv_percent", "base_cv_percent", false,
     [](const Row& row) -> std::optional<Cell> {
         if (!measured(row)) return std::nullopt;
         return spreadCell(row.rates->baseCvPercent);
     }},
    {"new {unit}", "new", "new", "new", false,
     [](const Row& row) -> std::optional<Cell> {
         if (!measured(row)) return std::nullopt;
         return printedCell(row.rates->newMedian);
     }},
    {"cv", "new_cv_percent", "new_cv_percent", "new_cv_percent", false,
     [](const Row& row) -> std::optional<Cell> {
         if (!measured(row)) return std::nullopt;
         return spreadCell(row.rates->newCvPercent);
     }},
    {"change", "change_percent", "change_percent", "change_percent", false,
     [](const Row& row) -> std::optional<Cell> {
         // The Geomean row shows the geometric mean of the ranks' changes, and the Rank and Job
         // rows show their own change.
         if (row.kind == RowKind::Geomean)
             return numberCell(row.comparison->job.geomeanChangePercent, percentText);
         return numberCell(row.rates->changePercent, percentText);
     }},
    {"{confidence} CI", "", "ci_percent", "ci_percent", false,
     [](const Row& row) -> std::optional<Cell> {
         if (!measured(row)) return std::nullopt;
         const RateComparison& r = *row.rates;
         // Without a lower bound the table shows "-". The CSV has no field here because the bounds
         // have their own columns; the JSON holds a two-element array.
         if (!r.ciLowPercent) return Cell{"-", "", nullptr};
         return Cell{"[" + percentText(*r.ciLowPercent) + ", " + percentText(*r.ciHighPercent) + "]",
                     "", Json::array({jsonNumber(r.ciLowPercent), jsonNumber(r.ciHighPercent)})};
     }},
    {"", "ci_low_percent", "", "", false,
     [](const Row& row) -> std::optional<Cell> {
         if (!measured(row)) return std::nullopt;
         return numberCell(row.rates->ciLowPercent, percentText);
     }},
    {"", "ci_high_percent", "", "", false,
     [](const Row& row) -> std::optional<Cell> {
         if (!measured(row)) return std::nullopt;
         return numberCell(row.rates->ciHighPercent, percentText);
     }},
    // The table shows a rank's adjusted p, the one its verdict follows.
    {"p", "p_value", "p_value", "p_value", false,
     [](const Row& row) -> std::optional<Cell> {
         if (!measured(row)) return std::nullopt;
         Cell out = numberCell(row.rates->pValue, pText);
         // The CSV and JSON keep the unadjusted p, and the adjusted p has a column of its own.
         if (row.kind == RowKind::Rank) out.text = numberCell(row.rates->pAdjusted, pText).text;
         return out;
     }},
    {"", "p_adjusted", "p_adjusted", "", false,
     [](const Row& row) -> std::optional<Cell> {
         if (row.kind != RowKind::Rank) return std::nullopt;
         return numberCell(row.rates->pAdjusted, pText);
     }},
    {"runs", "", "", "", false,
     [](const Row& row) -> std::optional<Cell> {
         if (!measured(row)) return std::nullopt;
         // 5 base runs and 6 new runs give "5+6".
         return Cell{std::to_string(row.rates->baseRates.size()) + "+" +
                         std::to_string(row.rates->newRates.size()),
                     "", nullptr};
     }},
    {"", "runs_base", "runs_base", "runs_base", false,
     [](const Row& row) -> std::optional<Cell> {
         if (!measured(row)) return std::nullopt;
         return countCell(row.rates->baseRates.size());
     }},
    {"", "runs_new", "runs_new", "runs_new", false,
     [](const Row& row) -> std::optional<Cell> {
         if (!measured(row)) return std::nullopt;
         return countCell(row.rates->newRates.size());
     }},
    {"verdict", "significant", "significant", "significant", true,
     [](const Row& row) -> std::optional<Cell> {
         if (!measured(row)) return std::nullopt;
         const bool significant = row.rates->significant;
         // The table shows a verdict only when the comparison carries one. The CSV and JSON report
         // significance either way.
         return Cell{verdictText(*row.rates, row.comparison->verdict),
                     significant ? "true" : "false", significant};
     }},
    {"mdc", "mdc_percent", "mdc_percent", "mdc_percent", false,
     [](const Row& row) -> std::optional<Cell> {
         if (!measured(row)) return std::nullopt;
         return spreadCell(row.rates->mdcPercent);
     }},
    {"", "runs_needed", "", "runs_needed", false,
     [](const Row& row) -> std::optional<Cell> {
         // Only the Job row has this field. Without an estimate it is an empty CSV field and null
         // in JSON.
         if (row.kind != RowKind::Job) return std::nullopt;
         const std::optional<std::size_t> runs = row.comparison->job.runsNeeded;
         if (!runs) return Cell{"", "", nullptr};
         return countCell(*runs);
     }},
    {"frames", "frames_compared", "frames_compared", "positions_compared", false,
     [](const Row& row) -> std::optional<Cell> {
         // The JSON key for the job is positions_compared, because the job counts positions that
         // every rank drew.
         if (row.kind == RowKind::Rank) return countCell(row.rank->framesCompared);
         if (row.kind == RowKind::Job) return countCell(row.comparison->job.positions);
         return std::nullopt;
     }},
    {"", "base_rates", "base_rates", "base_rates", false,
     [](const Row& row) -> std::optional<Cell> {
         if (!measured(row)) return std::nullopt;
         return ratesCell(row.rates->baseRates);
     }},
    {"", "new_rates", "new_rates", "new_rates", false,
     [](const Row& row) -> std::optional<Cell> {
         if (!measured(row)) return std::nullopt;
         return ratesCell(row.rates->newRates);
     }},
    {"", "metric", "", "", false,
     [](const Row& row) -> std::optional<Cell> {
         // Every row gets the metric and test, including the Geomean row, but only in the CSV. The
         // JSON holds them once at the top level.
         const std::string metric(comparisonMetric(*row.comparison));
         return Cell{"", metric, metric};
     }},
    {"", "test", "", "", false,
     [](const Row&) -> std::optional<Cell> {
         const std::string test(testName());
         return Cell{"", test, test};
     }},
};

// Rank rows come in the comparison's order, then the job row, then a geomean row only when a
// geometric mean change exists. The rows point into c and are valid only while c is alive and
// unchanged.
std::vector<Row> rowsOf(const Comparison& c) {
    std::vector<Row> out;
    for (const RankComparison& rank : c.ranks) out.push_back({RowKind::Rank, &rank, &rank.rates, &c});
    out.push_back({RowKind::Job, nullptr, &c.job.rates, &c});
    if (c.job.geomeanChangePercent) out.push_back({RowKind::Geomean, nullptr, nullptr, &c});
    return out;
}

// alpha 0.05 gives "95%".
std::string confidenceText(const Comparison& c) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g%%", (1 - c.alpha) * 100);
    return buffer;
}

// Replaces the first occurrence of each placeholder: "base {unit}" becomes "base " followed by the
// rate unit. Headings without a placeholder stay unchanged.
std::string headingOf(const Column& column, const Comparison& c) {
    std::string out(column.heading);
    for (const auto& [key, value] :
         {std::pair<std::string, std::string>{"{unit}", std::string(comparisonMetric(c))},
          {"{confidence}", confidenceText(c)}}) {
        if (const auto at = out.find(key); at != std::string::npos) out.replace(at, key.size(), value);
    }
    return out;
}

// A detectionPower of 0.8 gives "80 %".
std::string powerText() {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g %%", detectionPower * 100);
    return buffer;
}

std::string runsText(const std::vector<std::string>& runs) {
    return runs.size() == 1 ? "1 run" : std::to_string(runs.size()) + " runs";
}

// Rank rows use rankKey and other rows use jobKey. Columns that return nullopt add no key, and
// columns with an empty key are skipped before their cell is built.
Json jsonEntry(const Row& row) {
    Json out = Json::object();
    for (const Column& column : columns) {
        const std::string_view key = row.kind == RowKind::Rank ? column.rankKey : column.jobKey;
        if (key.empty()) continue;
        if (const auto cell = column.cell(row)) out[std::string(key)] = cell->json;
    }
    return out;
}

// With a target of 5 this reads "runs needed: N a side find a change of 5 % (--target-change) 80 %
// of the time.", given a detectionPower of 0.8.
std::string runsNeededLine(const Comparison& c) {
    char target[32];
    std::snprintf(target, sizeof target, "%g %%", c.targetChangePercent);
    const std::string change = "a change of " + std::string(target) + " (--target-change)";
    if (!c.job.runsNeeded) return "runs needed: unknown for " + change + " without two runs a side";
    return "runs needed: " + std::to_string(*c.job.runsNeeded) + " a side find " + change + " " +
           powerText() + " of the time.";
}

// When a pair has no pixel difference, its pixel counts, largest difference and PSNR are null.
Json picturesJson(const PictureCheck& check) {
    Json out = Json::array();
    for (const PicturePair& pair : check.pairs) {
        const std::optional<PixelDifference>& d = pair.difference;
        out.push_back({{"ranks", pair.ranks},
                       {"base_sha256", pair.baseImage.sha256},
                       {"new_sha256", pair.newImage.sha256},
                       {"identical", pair.identical},
                       {"matches", pair.matches},
                       {"pixels", d ? Json(d->pixels) : Json(nullptr)},
                       {"differing_pixels", d ? Json(d->differing) : Json(nullptr)},
                       {"largest_difference", d ? Json(d->largest) : Json(nullptr)},
                       {"psnr_db", d ? jsonNumber(d->psnrDb) : Json(nullptr)},
                       {"problem", pair.problem ? Json(*pair.problem) : Json(nullptr)}});
    }
    return out;
}

}  // namespace

std::string_view comparisonMetric(const Comparison& comparison) {
    return rateUnit(comparison.program);
}

// The first row holds the headings. Each later row uses the same filter on heading, so its cell
// count matches the heading row; nullopt becomes an empty cell.
std::vector<std::vector<std::string>> comparisonTableRows(const Comparison& c) {
    std::vector<std::vector<std::string>> rows(1);
    for (const Column& column : columns) {
        if (!column.heading.empty()) rows.front().push_back(headingOf(column, c));
    }
    for (const Row& row : rowsOf(c)) {
        std::vector<std::string> cells;
        for (const Column& column : columns) {
            if (column.heading.empty()) continue;
            const auto cell = column.cell(row);
            cells.push_back(cell ? cell->text : "");
        }
        rows.push_back(std::move(cells));
    }
    return rows;
}

std::string formatComparisonTable(const Comparison& c, const std::string& baseLabel,
                                  const std::string& newLabel) {
    const std::string unit(comparisonMetric(c));
    std::string out = "base: " + baseLabel + " (" + runsText(c.baseRuns) + ")\nnew:  " +
                      newLabel + " (" + runsText(c.newRuns) + ")\n\n";
    // These flags are filtered on heading exactly as comparisonTableRows filters columns, so the
    // flag at each index belongs to the same column.
    std::vector<bool> left;
    for (const Column& column : columns) {
        if (!column.heading.empty()) left.push_back(column.left);
    }
    out += alignedRows(comparisonTableRows(c), left);

    char alpha[32];
    std::snprintf(alpha, sizeof alpha, "%g", c.alpha);
    const std::string positions = c.program == Program::Shardfall ? "steps" : "frames";
    out += "\n" + std::string(programName(c.program)) + ": each run's " + unit + " over the " +
           positions + " that every run drew (frames: how many),\n  the first frame of each "
           "rank left out; the job's is the sum of its ranks'.\n  base, new: the median of the "
           "runs; cv: their run-to-run spread (standard deviation / mean).\n";
    out += "change: Hodges-Lehmann estimate of new/base over the runs; " + confidenceText(c) +
           " CI: its distribution-free\n  interval.\n";
    out += "p: " + std::string(testName()) + " (each run one sample), two-sided; a rank's p is\n"
           "  adjusted over the ranks (" + std::string(familyCorrectionName()) + "), the job's is not.\n";
    out += "verdict: faster or slower when p < " + std::string(alpha) +
           " and the interval excludes no change; ~ when not.\n";
    out += "mdc: the change these runs find " + powerText() +
           " of the time at their spread (minimum detectable change).\n";
    out += runsNeededLine(c) + "\n";
    const std::vector<std::string> pictures = pictureLines(c.pictures);
    // Sections appear in this order and are left out when empty.
    for (const auto& [title, lines] : {std::pair{"Pictures", &pictures},
                                       std::pair{"Warnings", &c.warnings},
                                       std::pair{"Context", &c.context},
                                       std::pair{"Notes", &c.notes}}) {
        if (lines->empty()) continue;
        out += "\n" + std::string(title) + ":\n";
        for (const std::string& line : *lines) out += "  " + line + "\n";
    }
    return out;
}

std::string formatComparisonCsv(const Comparison& c) {
    std::string out;
    for (const Column& column : columns) {
        // The header and every row skip the same columns, so each line has the same number of
        // fields. A column returning nullopt gives an empty field.
        if (column.csv.empty()) continue;
        out += (out.empty() ? "" : ",") + std::string(column.csv);
    }
    out += "\n";
    for (const Row& row : rowsOf(c)) {
        std::string line;
        bool first = true;
        for (const Column& column : columns) {
            if (column.csv.empty()) continue;
            const auto cell = column.cell(row);
            line += (first ? "" : ",") + (cell ? csvField(cell->csv) : "");
            first = false;
        }
        out += line + "\n";
    }
    return out;
}

std::string formatComparisonJson(const Comparison& c) {
    Json ranks = Json::array();
    Json job;
    for (const Row& row : rowsOf(c)) {
        if (row.kind == RowKind::Rank) ranks.push_back(jsonEntry(row));
        if (row.kind == RowKind::Job) job = jsonEntry(row);
    }
    // The geometric mean change goes into the job object and is null when absent. The Geomean row
    // itself is not written to JSON.
    job["geomean_change_percent"] = jsonNumber(c.job.geomeanChangePercent);
    const Json doc{{"schema_version", 1},
                   {"program", programName(c.program)},
                   {"metric", comparisonMetric(c)},
                   {"alpha", c.alpha},
                   {"test", testName()},
                   {"runs_for_verdict", c.runsForVerdict},
                   {"rank_correction", familyCorrectionName()},
                   {"power", detectionPower},
                   {"target_change_percent", c.targetChangePercent},
                   {"verdict", c.verdict},
                   {"base_runs", c.baseRuns},
                   {"new_runs", c.newRuns},
                   {"job", job},
                   {"ranks", ranks},
                   {"pictures_match", c.pictures.picturesMatch ? Json(*c.pictures.picturesMatch)
                                                               : Json(nullptr)},
                   {"pictures", picturesJson(c.pictures)},
                   {"context", c.context},
                   {"warnings", c.warnings},
                   {"notes", c.notes}};
    // Indents by two spaces and keeps non-ASCII as is. The replace handler substitutes invalid
    // UTF-8 in strings instead of throwing.
    return doc.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}
