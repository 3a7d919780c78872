// The series' table and JSON, from the figures of its runs.
#include "outputs/series_formats.h"

#include <nlohmann/json.hpp>

#include "figures/number_texts.h"
#include "outputs/json_number.h"
#include "outputs/text_table.h"
#include "report_text.h"

namespace {

using Json = nlohmann::ordered_json;

}  // namespace

std::string formatSeriesTable(const Series& series, const SeriesFigures& figures) {
    // The empty first column indents the table by two blanks.
    std::vector<std::vector<std::string>> rows{
        {"", "run", "aggregate " + std::string(rateUnit(figures.program)), "status", "ranks",
         "frames"}};
    for (std::size_t i = 0; i < series.runs.size(); ++i) {
        const SeriesRun& run = series.runs[i];
        // figures.rates is indexed in step with series.runs, so it needs at least one entry per
        // run. A missing rate, exit status or report prints "-".
        rows.push_back({"", run.name, figures.rates[i] ? formatNumber(*figures.rates[i]) : "-",
                        run.exitStatus ? std::to_string(*run.exitStatus) : "-",
                        run.report ? std::to_string(run.report->job.ranks) : "-",
                        run.report ? std::to_string(framesOfRun(*run.report)) : "-"});
    }
    // Counts the heading row plus one row per run, which is what alignedRows receives apart from
    // the median row.
    const std::size_t measured = rows.size();  // the median's row may run over
    if (figures.spread) {
        rows.push_back({"", "median", formatNumber(figures.spread->median)});
        if (figures.spread->cv)
            rows.back().push_back("(run-to-run spread: cv " +
                                  oneDecimal(*figures.spread->cv * 100) + " %)");
    }
    std::string out = "Series: " + series.label + "\n" +
                      alignedRows(rows, {true, true, false, false, false, false}, measured);
    if (!figures.warnings.empty()) {
        out += "\nWarnings:\n";
        for (const std::string& line : figures.warnings) out += "  " + line + "\n";
    }
    return out;
}

// Each run is one object in series order. A missing exit status or report gives null, and the rate
// goes through jsonNumber.
std::string formatSeriesJson(const Series& series, const SeriesFigures& figures) {
    Json runs = Json::array();
    for (std::size_t i = 0; i < series.runs.size(); ++i) {
        const SeriesRun& run = series.runs[i];
        runs.push_back({{"run", run.name},
                        {"exit_status", run.exitStatus ? Json(*run.exitStatus) : Json(nullptr)},
                        {"aggregate_rate_per_s", jsonNumber(figures.rates[i])},
                        {"ranks", run.report ? Json(run.report->job.ranks) : Json(nullptr)},
                        {"frames", run.report ? Json(framesOfRun(*run.report)) : Json(nullptr)}});
    }
    const std::optional<Spread>& spread = figures.spread;
    Json out = {
        {"schema_version", 1},
        {"series", series.label},
        {"rate_unit", figures.program ? Json(rateUnit(figures.program)) : Json(nullptr)},
        {"runs", runs},
        {"median_rate_per_s", jsonNumber(spread ? std::optional(spread->median) : std::nullopt)},
        {"cv_percent",
         jsonNumber(spread && spread->cv ? std::optional(*spread->cv * 100) : std::nullopt)},
        {"warnings", figures.warnings}};
    // Indented by two spaces, non-ASCII left as it is, and invalid UTF-8 replaced rather than
    // thrown on.
    return out.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}
