// The one list of per-rank columns, with each column's heading and value.
#include "outputs/rank_columns.h"

#include <algorithm>
#include <cmath>

namespace {

// Turns NaN and infinity into none, which keeps RankCell's rule that a number is always finite.
RankCell number(double value) {
    return std::isfinite(value) ? RankCell(value) : RankCell(std::monostate());
}

RankCell number(std::optional<double> value) {
    return value ? number(*value) : RankCell(std::monostate());
}

RankCell text(const std::optional<std::string>& value) {
    return value ? RankCell(*value) : RankCell(std::monostate());
}

// The size becomes the cell's count alternative, a signed 64-bit integer.
RankCell count(std::size_t value) { return static_cast<std::int64_t>(value); }

// One function per Spread field through a pointer-to-member, so the min, median, p95, p99, max and
// mean columns share code. A rank without a spread gives a default RankCell, which is none because
// monostate is the first alternative.
template <double Spread::*member>
RankCell spreadValue(const RankReport& rank, const JobFigures&) {
    const std::optional<Spread>& s = rank.figures.spread;
    return s ? number((*s).*member) : RankCell();
}

// The same as spreadValue for the optional fields (stddev, cv). Such a field can be none even when
// the spread exists.
template <std::optional<double> Spread::*member>
RankCell spreadOptional(const RankReport& rank, const JobFigures&) {
    const std::optional<Spread>& s = rank.figures.spread;
    return s ? number((*s).*member) : RankCell();
}

// A linear search by host name that takes the first match. It gives nullptr when the job's figures
// have no entry for the rank's host.
const HostFigures* hostOf(const RankReport& rank, const JobFigures& job) {
    const auto host = std::find_if(job.hosts.begin(), job.hosts.end(),
                                   [&](const HostFigures& h) { return h.host == rank.run.host; });
    return host == job.hosts.end() ? nullptr : &*host;
}

template <double RateFigures::*member>
RankCell hostRate(const RankReport& rank, const JobFigures& job) {
    const HostFigures* host = hostOf(rank, job);
    // None when the host is unknown or has no rate figures; otherwise the chosen field goes
    // through number's finiteness check.
    return host && host->rates ? number(*host->rates.*member) : RankCell();
}

const std::vector<RankColumn> columns{
    {"rank", "rank", "rank", "", {}, false, false,
     [](const RankReport& r, const JobFigures&) -> RankCell { return std::int64_t{r.run.rank}; }},
    {"host", "host", "host", "", {}, true, false,
     [](const RankReport& r, const JobFigures&) -> RankCell { return r.run.host; }},
    {"program", "program", "program", "", {}, true, true,
     [](const RankReport& r, const JobFigures&) -> RankCell {
         // Each entry gives, in order: table heading, CSV name, JSON name, JSON group, JSON-only
         // program, whether the column is text, whether it is shown only when programs are mixed,
         // and the value function. The list's order is the order in every writer.
         return std::string(programName(r.run.program));
     }},
    {"end", "end", "end", "", {}, true, false,
     [](const RankReport& r, const JobFigures&) -> RankCell {
         return std::string(runEndName(r.run.end));
     }},
    {"frames", "frames", "frames", "", {}, false, false,
     [](const RankReport& r, const JobFigures&) { return count(r.figures.frames); }},
    {"", "init_s", "init_s", "", {}, false, false,
     [](const RankReport& r, const JobFigures&) { return number(r.run.initTime); }},
    {"total s", "total_s", "total_s", "", {}, false, false,
     [](const RankReport& r, const JobFigures&) {
         // With no frames the total is none rather than a number.
         return r.figures.frames ? number(r.figures.totalTime) : RankCell();
     }},
    {"", "summary_total_s", "summary_total_s", "", {}, false, false,
     [](const RankReport& r, const JobFigures&) {
         return r.run.summary ? number(r.run.summary->totalTime) : RankCell();
     }},
    {"first s", "first_frame_s", "first_frame_s", "", {}, false, false,
     [](const RankReport& r, const JobFigures&) { return number(r.figures.firstFrameTime); }},
    {"", "", "count", "frame_time_s", {}, false, false,
     [](const RankReport& r, const JobFigures&) {
         // Only in JSON: no heading or CSV name, and it sits with the spread figures in the
         // frame_time_s group.
         return r.figures.spread ? count(r.figures.spread->count) : RankCell();
     }},
    {"min s", "min_s", "min", "frame_time_s", {}, false, false, spreadValue<&Spread::min>},
    {"median s", "median_s", "median", "frame_time_s", {}, false, false, spreadValue<&Spread::median>},
    {"p95 s", "p95_s", "p95", "frame_time_s", {}, false, false, spreadValue<&Spread::p95>},
    {"p99 s", "p99_s", "p99", "frame_time_s", {}, false, false, spreadValue<&Spread::p99>},
    {"max s", "max_s", "max", "frame_time_s", {}, false, false, spreadValue<&Spread::max>},
    {"", "mean_s", "mean", "frame_time_s", {}, false, false, spreadValue<&Spread::mean>},
    {"", "stddev_s", "stddev", "frame_time_s", {}, false, false, spreadOptional<&Spread::stddev>},
    {"cv", "cv", "cv", "frame_time_s", {}, false, false, spreadOptional<&Spread::cv>},
    {"angles/s", "average_angles_per_s", "average_angles_per_s", "", {}, false, false,
     [](const RankReport& r, const JobFigures&) { return number(r.figures.averageAngles); }},
    {"<rate>", "average_rate_per_s", "average_rate_per_s", "", {}, false, false,
     [](const RankReport& r, const JobFigures&) { return number(r.figures.averageRate); }},
    {"", "rate_unit", "rate_unit", "", {}, false, false,
     [](const RankReport& r, const JobFigures&) -> RankCell {
         // Uses the rank's own program, while the table's "<rate>" heading uses the job's program
         // through headingOf.
         return std::string(rateUnit(r.run.program));
     }},
    {"", "rates_from", "rates_from", "", {}, false, false,
     [](const RankReport& r, const JobFigures&) -> RankCell {
         // Tells whether the rank's averages came from its summary or from its frames.
         return std::string(r.figures.ratesFromSummary ? "summary" : "frames");
     }},
    {"renderer", "gl_renderer", "gl_renderer", "", {}, true, false,
     [](const RankReport& r, const JobFigures&) { return text(r.glRenderer); }},
    {"", "host_ranks", "", "", {}, false, false,
     [](const RankReport& r, const JobFigures& job) {
         const HostFigures* host = hostOf(r, job);
         // The count of ranks on this rank's host, from the job's host figures. None when the host
         // has no entry.
         return host ? count(host->ranks) : RankCell();
     }},
    {"", "host_aggregate_rate_per_s", "", "", {}, false, false, hostRate<&RateFigures::sum>},
    {"", "host_min_rate_per_s", "", "", {}, false, false, hostRate<&RateFigures::min>},
    {"", "host_max_rate_per_s", "", "", {}, false, false, hostRate<&RateFigures::max>},
    {"", "host_is_slowest", "", "", {}, false, false,
     [](const RankReport& r, const JobFigures& job) -> RankCell {
         const HostFigures* host = hostOf(r, job);
         if (!host) return {};
         // Compares addresses, so this is true only when the rank's host entry is the one at
         // slowestOfHosts. It is false when the job has no slowest host, and none when the host is
         // not found.
         return job.slowestOfHosts && &job.hosts[*job.slowestOfHosts] == host;
     }},
    {"", "file", "file", "", {}, false, false,
     [](const RankReport& r, const JobFigures&) -> RankCell { return r.file; }},
    {"", "notes", "notes", "", {}, false, false,
     [](const RankReport& r, const JobFigures&) -> RankCell { return r.notes; }},
    {"", "fill_path", "fill_path", "", Program::Shardfall, false, false,
     [](const RankReport& r, const JobFigures&) -> RankCell {
         // This and the following workload columns go to JSON for shardfall ranks only, and each
         // is none when the rank has no workload.
         return r.workload ? RankCell(r.workload->fillPath) : RankCell();
     }},
    {"", "workload_digest", "workload_digest", "", Program::Shardfall, false, false,
     [](const RankReport& r, const JobFigures&) -> RankCell {
         return r.workload ? RankCell(r.workload->digest) : RankCell();
     }},
    {"", "buffer_source", "buffer_source", "", Program::Shardfall, false, false,
     [](const RankReport& r, const JobFigures&) -> RankCell {
         // An empty buffer source becomes none rather than empty text.
         return r.workload && !r.workload->bufferSource.empty()
                    ? RankCell(r.workload->bufferSource)
                    : RankCell();
     }},
    {"", "", "triangles_total", "", Program::Shardfall, false, false,
     [](const RankReport& r, const JobFigures&) { return number(r.figures.trianglesTotal); }},
    {"", "", "vertices_per_frame", "", Program::Lanternis, false, false,
     [](const RankReport& r, const JobFigures&) { return number(r.figures.verticesPerFrame); }},
};

}  // namespace

const std::vector<RankColumn>& rankColumns() { return columns; }

std::string headingOf(const RankColumn& column, const JobFigures& job) {
    // For example, the "<rate>" column's heading becomes rateUnit(job.program); every other
    // heading is used as written.
    if (column.heading == "<rate>") return std::string(rateUnit(job.program));
    return std::string(column.heading);
}

bool shownInTable(const RankColumn& column, const JobFigures& job) {
    // A column with no heading is never shown. An onlyWhenMixed column, such as program, is shown
    // only when the job has ranks but no single program.
    if (column.heading.empty()) return false;
    return !column.onlyWhenMixed || (!job.program && job.ranks > 0);
}
