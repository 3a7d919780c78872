// Builds the job page's charts from the ranks' frames: a line per rank, or the spread over
// many ranks with the slowest and fastest named.
#include "outputs/job_charts.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

#include "figures/rank_statistics.h"

namespace {

using PointsOf = std::function<std::vector<ChartPoint>(const ResultsRun&)>;

// Job pages and the CSV table label a rank the same way, as "rank <number> @ <host>".
std::string rankName(const RankReport& rank) {
    return "rank " + std::to_string(rank.run.rank) + " @ " + rank.run.host;
}

// The ranks with the lowest and the highest finite average rate; absent when none has one.
std::optional<std::pair<std::size_t, std::size_t>> slowestAndFastest(const Report& report) {
    // The comparisons are strict, so on a tie the lower index is kept. A NaN or infinite rate is
    // skipped. Example: rates 3, NaN, 1, 3 give slow = 2 and fast = 0.
    std::optional<std::size_t> slow, fast;
    for (std::size_t i = 0; i < report.ranks.size(); ++i) {
        const double rate = report.ranks[i].figures.averageRate;
        if (!std::isfinite(rate)) continue;
        if (!slow || rate < report.ranks[*slow].figures.averageRate) slow = i;
        if (!fast || rate > report.ranks[*fast].figures.averageRate) fast = i;
    }
    // The first finite rate sets both indices in the same pass, so checking slow is enough.
    if (!slow) return std::nullopt;
    return std::pair(*slow, *fast);
}

// Lines per rank, or the spread over the ranks at each x with the slowest and fastest ranks.
void drawRanks(Chart& chart, const Report& report, const PointsOf& pointsOf) {
    // Ranks that yield no points are left out of both modes, and of the count in "median of N
    // ranks".
    std::vector<std::size_t> drawn;
    for (std::size_t i = 0; i < report.ranks.size(); ++i) {
        if (!pointsOf(report.ranks[i].run).empty()) drawn.push_back(i);
    }
    // Up to linesUpTo ranks (12) each gets its own line. With 13 ranks that have points, the chart
    // switches to the spread.
    if (drawn.size() <= linesUpTo) {
        for (std::size_t i : drawn)
            chart.lines.push_back({rankName(report.ranks[i]), pointsOf(report.ranks[i].run)});
        return;
    }
    // The map is keyed by x, so the bands and the median come out in ascending x. Points of
    // different ranks at the same x are pooled. Points that plottable rejects for this chart are
    // not pooled.
    std::map<double, std::vector<double>> valuesAt;
    for (std::size_t i : drawn) {
        for (const ChartPoint& p : pointsOf(report.ranks[i].run)) {
            if (plottable(chart, p)) valuesAt[p.x].push_back(p.y);
        }
    }
    ChartBand outer{"5th-95th percentile", {}, {}, {}, 0.15};
    ChartBand inner{"25th-75th percentile", {}, {}, {}, 0.3};
    ChartLine median{"median of " + std::to_string(drawn.size()) + " ranks", {}};
    for (auto& [x, values] : valuesAt) {
        // nearestRank and medianOf receive the values at each x sorted ascending.
        std::sort(values.begin(), values.end());
        outer.x.push_back(x);
        outer.lo.push_back(nearestRank(values, 5));
        outer.hi.push_back(nearestRank(values, 95));
        inner.x.push_back(x);
        inner.lo.push_back(nearestRank(values, 25));
        inner.hi.push_back(nearestRank(values, 75));
        median.points.push_back({x, medianOf(values)});
    }
    // The outer band goes first, then the inner one.
    chart.bands = {outer, inner};
    chart.lines.push_back(median);
    // The named lines are chosen from all of the report's ranks by average rate, not by the points
    // drawn. If no rank has a finite average rate, only the bands and the median are drawn.
    if (const auto extremes = slowestAndFastest(report)) {
        const RankReport& slow = report.ranks[extremes->first];
        const RankReport& fast = report.ranks[extremes->second];
        chart.lines.push_back({"slowest: " + rankName(slow), pointsOf(slow.run), false, true});
        chart.lines.push_back({"fastest: " + rankName(fast), pointsOf(fast.run), true, true});
    }
}

}  // namespace

Chart frameTimeChart(const Report& report) {
    Chart chart;
    chart.title = "Frame time per measured frame";
    chart.xLabel = "measured frame";
    chart.yLabel = "frame time (s)";
    chart.wholeX = true;
    // shardfall's frames grow by a factor each step; only a log axis shows them all.
    chart.logY = std::any_of(report.ranks.begin(), report.ranks.end(), [](const RankReport& r) {
        return r.run.program == Program::Shardfall;
    });
    drawRanks(chart, report, [](const ResultsRun& run) {
        std::vector<ChartPoint> points;
        // Frame i is drawn at x = i + 1, so the first measured frame is at 1.
        for (std::size_t i = 0; i < run.frames.size(); ++i)
            points.push_back({static_cast<double>(i + 1), run.frames[i].frameTime});
        return points;
    });
    return chart;
}

Chart batchRateChart(const Report& report) {
    Chart chart;
    chart.title = "Triangles/s against triangles per frame (shardfall)";
    chart.xLabel = "triangles per frame";
    chart.yLabel = "triangles/s";
    chart.logX = chart.logY = true;
    drawRanks(chart, report, [](const ResultsRun& run) {
        std::vector<ChartPoint> points;
        // Non-shardfall runs return no points, which is how drawRanks drops them.
        if (run.program != Program::Shardfall) return points;
        for (const FrameBlock& frame : run.frames)
            points.push_back({static_cast<double>(frame.triangles), frame.rate});
        return points;
    });
    return chart;
}
