// Reads a folder of runs as a series and works out each run's aggregate rate, their median,
// spread and warnings.
#include "figures/series_figures.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "figures/number_texts.h"
#include "figures/run_comparison.h"
#include "figures/run_sets.h"
#include "figures/significance_tests.h"
#include "reading/job_json.h"
#include "reading/run_folders.h"
#include "report_text.h"

namespace fs = std::filesystem;

namespace {

using Json = nlohmann::ordered_json;

// The member's text when it is a string; empty otherwise (a hand-edited record must not throw).
std::string stringMember(const Json& object, const char* key) {
    const auto member = object.find(key);
    return member != object.end() && member->is_string() ? member->get<std::string>() : "";
}

std::string recordFactText(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_array()) {
        std::string out;
        for (const Json& v : value) out += (out.empty() ? "" : " ") + recordFactText(v);
        return out;
    }
    if (value.is_object()) {
        std::string out;
        for (const auto& [key, v] : value.items())
            out += (out.empty() ? "" : ", ") + key + "=" + recordFactText(v);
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
    for (const auto& [key, name] : shown) {
        if (record.contains(key)) facts.emplace_back(name, recordFactText(record[key]));
    }
    if (stringMember(record, "series") == "runs")
        facts.emplace_back("environment", "the same for every run: benchjob's own");
    return facts;
}

}  // namespace

std::size_t framesOfRun(const JobReport& report) {
    std::size_t frames = 0;
    for (const RankReport& rank : report.ranks) frames += rank.figures.frames;
    return frames;
}

Series readSeries(const std::string& dir) {
    Series series;
    std::error_code ec;
    const fs::path absolute = fs::absolute(dir, ec);
    series.label = ec ? dir : absolute.lexically_normal().string();
    const std::optional<Json> record = readJobJsonObject(dir);
    if (record) series.facts = recordFacts(*record);

    const RunSet set = readRunSet({dir}, "the series");
    series.refusal = set.refusal;
    series.leftOut = set.leftOut;
    series.failed = set.failed;
    for (const fs::path& folder : subfoldersOf(dir)) {
        SeriesRun run;
        run.name = folder.filename().string();
        run.folder = folder.string();
        const auto read =
            std::find_if(set.runs.begin(), set.runs.end(),
                         [&](const JobRun& job) { return job.label == run.folder; });
        if (read != set.runs.end()) run.report = read->report;
        if (record && record->contains("order") && (*record)["order"].is_array()) {
            for (const Json& entry : (*record)["order"]) {
                if (entry.is_object() && stringMember(entry, "run") == run.name &&
                    entry.contains("exit_status") && entry["exit_status"].is_number_integer())
                    run.exitStatus = entry["exit_status"].get<int>();
            }
        }
        const std::optional<Provenance> own = readProvenance(folder);
        if (!run.exitStatus && own) run.exitStatus = own->exitStatus;
        if (!run.report && !run.exitStatus && !own) continue;  // not a run folder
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
    for (const SeriesRun& run : series.runs) {
        std::optional<double> rate;
        if (run.report && run.report->job.rates) rate = run.report->job.rates->sum;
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
    if (const auto trend = trendTest(rates); trend && trend->pValue < alpha) {
        warnings.push_back(std::string("the aggregate rate ") +
                           (trend->statistic > 0 ? "rises" : "falls") +
                           " with run order (Mann-Kendall p = " + pText(trend->pValue) +
                           "): the machine drifted during the series");
    }
    for (std::size_t i : outlyingValues(rates, outlierRunLevel)) {
        warnings.push_back(rated[i]->name + " is an outlier (" + formatNumber(rates[i]) +
                           " against a median of " + formatNumber(out.spread->median) + "); kept");
    }
    return out;
}
