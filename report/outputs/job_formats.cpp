// The report as an aligned table, as CSV and as JSON, from the assembled report; numbers as the
// programs print them.
#include "outputs/job_formats.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>
#include <variant>

#include "outputs/rank_columns.h"

#include "report_text.h"

namespace {

// --- table ---

std::string printedOrDash(std::optional<double> value) { return value ? formatNumber(*value) : "-"; }

std::string rankLabel(const RankReport& rank) {
    return "rank " + std::to_string(rank.run.rank) + " @ " + rank.run.host;
}

// The notes are joined with "; ". An empty list gives "".
std::string joinedNotes(const std::vector<std::string>& notes) {
    std::string out;
    for (const std::string& note : notes) out += (out.empty() ? "" : "; ") + note;
    return out;
}

// Numbers as the programs print them, "-" where there is no value.
std::string tableCell(const RankCell& cell) {
    // For the aligned table: "-" where the cell has no value, yes/no for flags, and notes joined
    // on one line.
    struct {
        std::string operator()(std::monostate) const { return "-"; }
        std::string operator()(std::int64_t value) const { return std::to_string(value); }
        std::string operator()(double value) const { return formatNumber(value); }
        std::string operator()(const std::string& text) const { return text; }
        std::string operator()(bool flag) const { return flag ? "yes" : "no"; }
        std::string operator()(const std::vector<std::string>& texts) const {
            return joinedNotes(texts);
        }
    } visitor;
    return std::visit(visitor, cell);
}

// --- CSV ---

std::string csvCell(const RankCell& cell) {
    // For CSV, a missing value is an empty field, and a flag is true/false. Text and joined notes
    // go through csvField, so commas and quotes cannot split the row.
    struct {
        std::string operator()(std::monostate) const { return ""; }
        std::string operator()(std::int64_t value) const { return std::to_string(value); }
        std::string operator()(double value) const { return tidyText(value); }
        std::string operator()(const std::string& text) const { return csvField(text); }
        std::string operator()(bool flag) const { return flag ? "true" : "false"; }
        std::string operator()(const std::vector<std::string>& texts) const {
            return csvField(joinedNotes(texts));
        }
    } visitor;
    return std::visit(visitor, cell);
}

// --- JSON ---

using Json = nlohmann::ordered_json;

// JSON has no NaN or infinity, so a non-finite value is written as null. A finite value is rounded
// to 10 significant digits.
Json number(double value) { return std::isfinite(value) ? Json(tidy(value)) : Json(nullptr); }

Json number(std::optional<double> value) { return value ? number(*value) : Json(nullptr); }

Json jsonCell(const RankCell& cell) {
    struct {
        Json operator()(std::monostate) const { return nullptr; }
        Json operator()(std::int64_t value) const { return value; }
        Json operator()(double value) const { return number(value); }
        Json operator()(const std::string& text) const { return text; }
        Json operator()(bool flag) const { return flag; }
        // A list of notes stays a JSON array, whereas the table and CSV join it into one string.
        Json operator()(const std::vector<std::string>& texts) const { return texts; }
    } visitor;
    return std::visit(visitor, cell);
}

}  // namespace

// The first pass takes each column's width as its longest cell in bytes. Rows may differ in
// length. Example: rows {"a","10"} and {"bbb","2"} with left {true,false} give widths 3 and 2, and
// print "a    10" and "bbb   2".
std::string alignedRows(const std::vector<std::vector<std::string>>& rows,
                        const std::vector<bool>& left) {
    std::vector<std::size_t> widths;
    for (const auto& row : rows) {
        widths.resize(std::max(widths.size(), row.size()));
        for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
    }
    std::string out;
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t c = 0; c < row.size(); ++c) {
            if (c > 0) line += "  ";
            // widths[c] is at least row[c].size() for every row, so pad never wraps around.
            const std::size_t pad = widths[c] - row[c].size();
            if (c < left.size() && left[c]) {
                line += row[c];
                line.append(pad, ' ');
            } else {
                line.append(pad, ' ');
                line += row[c];
            }
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line + "\n";
    }
    return out;
}

namespace {

// One row per host, and the slowest of them.
std::string hostsTable(const JobFigures& job) {
    // The leading two spaces indent the host rows under the "Hosts:" line. The header row is
    // aligned with the rows.
    const std::string unit(rateUnit(job.program));
    std::vector<std::vector<std::string>> rows{
        {"  host", "ranks", "aggregate " + unit, "min " + unit, "max " + unit}};
    for (const HostFigures& host : job.hosts) {
        const std::optional<RateFigures>& r = host.rates;
        rows.push_back({"  " + host.host, std::to_string(host.ranks), r ? formatNumber(r->sum) : "-",
                        r ? formatNumber(r->min) : "-", r ? formatNumber(r->max) : "-"});
    }
    std::string out = "\nHosts: " + std::to_string(job.hosts.size()) + "\n" +
                      alignedRows(rows, {true, false, false, false, false});
    if (job.slowestOfHosts) {
        // slowestOfHosts is an index into job.hosts.
        out += alignedRows({{"  slowest host", job.hosts[*job.slowestOfHosts].host +
                                                   "  (lowest mean rate of its ranks)"}},
                           {true, true});
    }
    return out;
}

}  // namespace

// --- CSV ---

// 10 significant digits: the inputs have 6, so more would show only the noise of the sums.
std::string tidyText(double value) {
    // The general format with precision 10 drops trailing zeros, so 0.1 + 0.2 prints as "0.3"
    // rather than 0.30000000000000004.
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 10);
    return std::string(buffer, result.ptr);
}

double tidy(double value) {
    // The value is rounded by printing it and parsing it back. If the parse fails, out keeps the
    // unrounded value.
    const std::string text = tidyText(value);
    double out = value;
    std::from_chars(text.data(), text.data() + text.size(), out);
    return out;
}

// A field without a comma, quote, CR or LF passes unchanged. Otherwise it is wrapped in quotes and
// each quote is doubled, so a"b becomes "a""b".
std::string csvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

std::string formatTable(const Report& report) {
    std::string out;
    std::vector<const RankColumn*> shown;
    for (const RankColumn& column : rankColumns()) {
        // shownInTable picks the columns for this job. The same selection feeds the heading row
        // (rows[0]) and every rank row, so the columns line up.
        if (shownInTable(column, report.job)) shown.push_back(&column);
    }
    std::vector<std::vector<std::string>> rows(1);
    std::vector<bool> left;
    for (const RankColumn* column : shown) {
        rows[0].push_back(headingOf(*column, report.job));
        // Columns marked text are left-aligned, and numbers right-aligned.
        left.push_back(column->text);
    }
    for (const RankReport& rank : report.ranks) {
        std::vector<std::string>& row = rows.emplace_back();
        for (const RankColumn* column : shown)
            row.push_back(tableCell(column->value(rank, report.job)));
    }
    const std::string table = alignedRows(rows, left);
    out += table;

    const JobFigures& job = report.job;
    out += "\n";
    // There are three cases: no rank was read, the ranks ran both programs (no single program or
    // rate unit), or there is one program with its rate figures and hosts.
    if (report.ranks.empty()) {
        out += "Job: no rank could be read\n";
    } else if (!job.program) {
        out += "Job: " + std::to_string(job.ranks) + " ranks of both programs\n";
    } else {
        const std::string unit(rateUnit(job.program));
        out += "Job: " + std::string(programName(*job.program)) + ", " + std::to_string(job.ranks) +
               (job.ranks == 1 ? " rank" : " ranks");
        // A rank without a rate is counted here. Example: 8 ranks, 6 of them rated, gives "Job:
        // shardfall, 8 ranks, 6 with a rate".
        const std::size_t rated = job.rates ? job.rates->count : 0;
        if (rated != job.ranks) out += ", " + std::to_string(rated) + " with a rate";
        out += "\n";
        if (job.rates) {
            const RateFigures& r = *job.rates;
            std::vector<std::vector<std::string>> lines{
                {"  aggregate " + unit, formatNumber(r.sum) + "  (sum of the ranks' average rates)"},
                {"  rank " + unit, "min " + formatNumber(r.min) + "  median " + formatNumber(r.median) +
                                       "  max " + formatNumber(r.max)},
                {"  imbalance",
                 printedOrDash(r.imbalance) + "  (fastest rank's rate / slowest rank's)"},
                {"  slowest rank", std::to_string(job.slowestRank) + " @ " + job.slowestHost}};
            if (job.workloadDigest) {
                // The table shows only the first 12 characters of the digest; the JSON and the
                // page carry it whole.
                lines.push_back({"  workload", job.workloadDigest->substr(0, 12) +
                                                   "  (SHA-256 of the bytes drawn, the same on "
                                                   "every rank)"});
            }
            out += alignedRows(lines, {true, true});
        }
        out += hostsTable(job);
    }
    if (!report.provenance.empty()) {
        out += "\nProvenance:\n";
        for (const std::string& line : report.provenance) out += "  " + line + "\n";
    }
    if (!report.images.empty()) {
        out += "\nPictures (after the last measured frame):\n";
        for (const ImageGroup& group : report.images) out += "  " + imageGroupLine(group) + "\n";
    }

    // Rank notes come first, in rank order and prefixed with the rank's label, then the job's
    // notes.
    std::vector<std::string> notes;
    for (const RankReport& rank : report.ranks) {
        for (const std::string& note : rank.notes) notes.push_back(rankLabel(rank) + ": " + note);
    }
    for (const std::string& note : report.jobNotes) notes.push_back("job: " + note);
    if (!notes.empty()) {
        out += "\nNotes:\n";
        for (const std::string& note : notes) out += "  " + note + "\n";
    }
    if (!report.failures.empty()) {
        out += "\nNot reported:\n";
        for (const FileFailure& failure : report.failures)
            out += "  " + failureText(failure) + "\n";
    }
    return out;
}

// Both the header and each row walk rankColumns() and skip columns without a csvName, so every row
// has as many fields as the header and in the same order.
std::string formatCsv(const Report& report) {
    std::string out;
    for (const RankColumn& column : rankColumns()) {
        if (!column.csvName.empty()) out += (out.empty() ? "" : ",") + std::string(column.csvName);
    }
    out += "\n";
    for (const RankReport& rank : report.ranks) {
        std::string line;
        bool first = true;
        for (const RankColumn& column : rankColumns()) {
            if (column.csvName.empty()) continue;
            line += (first ? "" : ",") + csvCell(column.value(rank, report.job));
            first = false;
        }
        out += line + "\n";
    }
    return out;
}

std::string formatJson(const Report& report) {
    Json ranks = Json::array();
    for (const RankReport& rank : report.ranks) {
        Json entry = Json::object();
        for (const RankColumn& column : rankColumns()) {
            if (column.jsonName.empty()) continue;
            // A column limited to one program is left out for ranks of the other program, so in a
            // mixed job the entries do not all have the same keys.
            if (column.jsonOnlyFor && *column.jsonOnlyFor != rank.run.program) continue;
            const Json value = jsonCell(column.value(rank, report.job));
            if (column.jsonGroup.empty()) {
                entry[std::string(column.jsonName)] = value;
                continue;
            }
            // A group is null until one of its values exists.
            Json& group = entry[std::string(column.jsonGroup)];
            // operator[] has already inserted the group as null. A null value skipped here leaves
            // it null. The first non-null value turns it into an object, after which null values
            // are stored inside it. Nulls that came before that first value are absent.
            if (value.is_null() && !group.is_object()) continue;
            if (!group.is_object()) group = Json::object();
            group[std::string(column.jsonName)] = value;
        }
        ranks.push_back(std::move(entry));
    }

    const JobFigures& job = report.job;
    // "program" and "rate_unit" are null when the ranks ran both programs.
    Json jobJson{{"program", job.program ? Json(programName(*job.program)) : nullptr},
                 {"ranks", job.ranks},
                 {"rate_unit", job.program ? Json(rateUnit(job.program)) : nullptr},
                 {"notes", report.jobNotes},
                 {"provenance", report.provenance}};
    // Only shardfall jobs have the "workload_digest" key; it is null when there is no digest.
    if (job.program == Program::Shardfall)
        jobJson["workload_digest"] = job.workloadDigest ? Json(*job.workloadDigest) : nullptr;
    if (job.rates) {
        const RateFigures& r = *job.rates;
        jobJson["ranks_with_rate"] = r.count;
        jobJson["aggregate_rate_per_s"] = number(r.sum);
        jobJson["rank_rate_per_s"] = {
            {"min", number(r.min)}, {"median", number(r.median)}, {"max", number(r.max)}};
        jobJson["imbalance"] = number(r.imbalance);
        jobJson["slowest"] = {{"rank", job.slowestRank}, {"host", job.slowestHost}};
    } else {
        // Without rates the same keys are written as null or 0, so the shape of "job" does not
        // depend on whether any rank had a rate.
        jobJson["ranks_with_rate"] = 0;
        jobJson["aggregate_rate_per_s"] = nullptr;
        jobJson["rank_rate_per_s"] = nullptr;
        jobJson["imbalance"] = nullptr;
        jobJson["slowest"] = nullptr;
    }

    Json hosts = Json::array();
    for (const HostFigures& host : job.hosts) {
        const std::optional<RateFigures>& r = host.rates;
        hosts.push_back({{"host", host.host},
                         {"ranks", host.ranks},
                         {"aggregate_rate", r ? number(r->sum) : Json(nullptr)},
                         {"min_rate", r ? number(r->min) : Json(nullptr)},
                         {"max_rate", r ? number(r->max) : Json(nullptr)}});
    }
    jobJson["hosts"] = hosts;
    Json images = Json::array();
    for (const ImageGroup& group : report.images) {
        images.push_back({{"sha256", group.image.sha256},
                          {"width", group.image.width},
                          {"height", group.image.height},
                          {"file", group.image.file.string()},
                          {"ranks", group.ranks}});
    }
    jobJson["images"] = images;
    jobJson["slowest_host"] =
        job.slowestOfHosts ? Json(job.hosts[*job.slowestOfHosts].host) : Json(nullptr);

    Json failures = Json::array();
    for (const FileFailure& failure : report.failures) {
        // A line that tests false is written as null.
        failures.push_back({{"file", failure.file},
                            {"line", failure.line ? Json(failure.line) : nullptr},
                            {"message", failure.message}});
    }
    const Json doc{
        {"schema_version", 1}, {"ranks", ranks}, {"job", jobJson}, {"failures", failures}};
    // Host names and file names are bytes, not necessarily UTF-8.
    return doc.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}
