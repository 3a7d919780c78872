// Writes the comparison's page: the notes, the two jobs, the rank rows and the shared chart.
#include "comparison_html.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "html_page.h"
#include "run_statistics.h"
#include "svg_chart.h"
#include "report_text.h"

namespace {

// Up to this many ranks a side, each rank is a line; above, the median over its ranks.
constexpr std::size_t linesPerSide = 6;

std::string rateText(std::optional<double> rate) { return rate ? formatNumber(*rate) : "-"; }

// Unlike the text table, the change is kept, and " ~" is appended when a p-value exists but is not
// significant.
std::string changeText(std::optional<double> change, std::optional<double> p, bool significant) {
    if (!change) return "-";
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%+.2f%%", *change);
    return std::string(buffer) + (p && !significant ? " ~" : "");
}

std::string pText(std::optional<double> p) {
    if (!p) return "-";
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.3g", *p);
    return buffer;
}

// Shardfall plots each frame's rate against its triangle count. Any other program plots frame time
// against the frame's 1-based position, so frame 0 becomes x = 1.
std::vector<ChartPoint> pointsOf(const ResultsRun& run) {
    std::vector<ChartPoint> points;
    for (std::size_t i = 0; i < run.frames.size(); ++i) {
        const FrameBlock& frame = run.frames[i];
        if (run.program == Program::Shardfall)
            points.push_back({static_cast<double>(frame.triangles), frame.rate});
        else
            points.push_back({static_cast<double>(i + 1), frame.frameTime});
    }
    return points;
}

void drawSide(Chart& chart, const Report& report, const std::string& side, bool dashed) {
    // The existing comment holds because i is each rank's position in its own report. The two
    // sides' ranks match in colour only when both reports list them in the same order.
    if (report.ranks.size() <= linesPerSide) {
        // A rank has one colour on both sides.
        for (std::size_t i = 0; i < report.ranks.size(); ++i) {
            const RankReport& rank = report.ranks[i];
            chart.lines.push_back({side + " rank " + std::to_string(rank.run.rank) + " @ " +
                                       rank.run.host,
                                   pointsOf(rank.run), dashed, false, i});
        }
        return;
    }
    // Values are grouped by exact x. A rank adds to only the x values it has, so each median is
    // over however many ranks drew there. The std::map keeps the points in increasing x.
    std::map<double, std::vector<double>> valuesAt;
    for (const RankReport& rank : report.ranks) {
        for (const ChartPoint& p : pointsOf(rank.run)) valuesAt[p.x].push_back(p.y);
    }
    ChartLine median{side + ": median of " + std::to_string(report.ranks.size()) + " ranks", {},
                     dashed, true, 0};
    for (auto& [x, values] : valuesAt) {
        // The values are sorted before medianOf. For example, 3, 1, 2 at one x sort to 1, 2, 3 and
        // plot at 2.
        std::sort(values.begin(), values.end());
        median.points.push_back({x, medianOf(values)});
    }
    chart.lines.push_back(median);
}

// Shardfall uses log axes because triangle counts and rates span orders of magnitude. Frame
// numbers get whole-number x ticks instead.
Chart comparisonChart(const Comparison& c, const ComparedJob& base, const ComparedJob& next) {
    Chart chart;
    if (c.program == Program::Shardfall) {
        chart.title = "Triangles/s against triangles per frame";
        chart.xLabel = "triangles per frame";
        chart.yLabel = "triangles/s";
        chart.logX = chart.logY = true;
    } else {
        chart.title = "Frame time per measured frame";
        chart.xLabel = "measured frame";
        chart.yLabel = "frame time (s)";
        chart.wholeX = true;
    }
    // Base is drawn first and dashed, new is drawn solid, and both go on one chart with one set of
    // axes.
    drawSide(chart, base.report, "base", true);
    drawSide(chart, next.report, "new", false);
    return chart;
}

}  // namespace

std::string formatComparisonHtml(const Comparison& c, const ComparedJob& base,
                                 const ComparedJob& next) {
    const std::string unit(rateUnit(c.program));
    const std::string title = std::string(programName(c.program)) + " comparison";
    std::string out = pageStart(title + ": " + base.label + " vs " + next.label);
    out += "<h1>" + htmlEscaped(title) + "</h1>\n";
    // The notes lead the page as its warnings list, before the facts.
    if (!c.notes.empty()) {
        out += "<ul class=\"warnings\" id=\"warnings\">\n";
        for (const std::string& note : c.notes) out += "<li>" + htmlEscaped(note) + "</li>\n";
        out += "</ul>\n";
    }
    char alpha[32];
    std::snprintf(alpha, sizeof alpha, "%g", c.alpha);
    const JobComparison& job = c.job;
    // The job's line shows base → new rates with the change, its "~" mark, the p-value and the
    // positions compared.
    out += "<dl class=\"facts\">\n<dt>base</dt><dd>" + htmlEscaped(base.label) +
           "</dd>\n<dt>new</dt><dd>" + htmlEscaped(next.label) + "</dd>\n<dt>job " +
           htmlEscaped(unit) + "</dt><dd>" + rateText(job.baseRate) + " &rarr; " +
           rateText(job.newRate) + " (" + changeText(job.changePercent, job.pValue, job.significant) +
           ", p " + pText(job.pValue) + ", " + std::to_string(job.positions) +
           " positions)</dd>\n";
    if (job.geomeanChangePercent) {
        // Passing no p-value means the geometric mean change never carries "~".
        out += "<dt>geometric mean of the rank changes</dt><dd>" +
               changeText(job.geomeanChangePercent, std::nullopt, true) + "</dd>\n";
    }
    out += "<dt>test</dt><dd>" + htmlEscaped(std::string(testName(c.test))) +
           ", two-sided; ~ marks a change that is not significant (p &ge; " + alpha +
           ")</dd>\n</dl>\n";
    if (!c.context.empty()) {
        out += "<h2>Context</h2>\n<ul>\n";
        for (const std::string& line : c.context) out += "<li>" + htmlEscaped(line) + "</li>\n";
        out += "</ul>\n";
    }
    out += "<h2>Ranks</h2>\n<div class=\"scroll\"><table class=\"sortable\" id=\"ranks\">\n"
           "<thead><tr><th>rank</th><th class=\"text\">host</th><th>base " +
           htmlEscaped(unit) + "</th><th>new " + htmlEscaped(unit) +
           "</th><th>change</th><th>p</th><th>frames</th></tr></thead>\n<tbody>\n";
    for (const RankComparison& r : c.ranks) {
        const std::string host =
            r.baseHost == r.newHost ? r.baseHost : r.baseHost + " -> " + r.newHost;
        // Cells and rows are left unclosed; HTML's implied end tags close them before the next
        // <td> or <tr>.
        out += "<tr><td>" + std::to_string(r.rank) + "<td class=\"text\">" + htmlEscaped(host) +
               "<td>" + rateText(r.baseRate) + "<td>" + rateText(r.newRate) + "<td>" +
               changeText(r.changePercent, r.pValue, r.significant) + "<td>" + pText(r.pValue) +
               "<td>" + std::to_string(r.framesCompared) + "\n";
    }
    // The chart is built from both jobs' reports, not from the comparison's figures, so it shows
    // every measured frame of each rank or side.
    out += "</tbody></table></div>\n<h2>Plot</h2>\n" + svgChart(comparisonChart(c, base, next));
    return out + pageEnd();
}
