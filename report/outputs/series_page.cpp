// Writes the page of a series of runs from the runs' reports and the series' figures.
#include "outputs/series_page.h"

#include <map>

#include "outputs/html_page.h"
#include "outputs/job_charts.h"
#include "report_text.h"
#include "outputs/svg_chart.h"

namespace {

std::string factsList(const std::vector<Fact>& facts) {
    std::string out = "<dl class=\"facts\">\n";
    // Both names and values are escaped.
    for (const auto& [name, value] : facts)
        out += "<dt>" + htmlEscaped(name) + "</dt><dd>" + htmlEscaped(value) + "</dd>\n";
    return out + "</dl>\n";
}

std::string runsTable(const Series& series, const SeriesFigures& figures) {
    const std::string unit(rateUnit(figures.program));
    std::string out =
        "<div class=\"scroll\"><table class=\"sortable\" id=\"runs\">\n<thead><tr>"
        "<th class=\"text\">run</th><th>exit status</th><th>aggregate " +
        htmlEscaped(unit) +
        "</th><th>against the median (%)</th><th>ranks</th>"
        "<th>frames (all ranks)</th></tr></thead>\n<tbody>\n";
    const std::optional<Spread>& spread = figures.spread;
    for (std::size_t i = 0; i < series.runs.size(); ++i) {
        const SeriesRun& run = series.runs[i];
        const std::optional<double>& rate = figures.rates[i];
        // A run is marked incomplete when it has no report or ended with a nonzero status; a run
        // with no known status but a report is not.
        const bool bad = !run.report || (run.exitStatus && *run.exitStatus != 0);
        out += bad ? "<tr class=\"incomplete\">" : "<tr>";
        const std::string name = htmlEscaped(run.name);
        // Links to report.html in a folder named after the run, only when the run has a page. The
        // cells rely on HTML's optional end tags.
        out += "<td class=\"text\">" + (run.hasPage ? "<a href=\"" + htmlEscaped(run.name) +
                                                          "/report.html\">" + name + "</a>"
                                                    : name);
        out += "<td>" + (run.exitStatus ? std::to_string(*run.exitStatus) : "-");
        out += "<td>" + (rate ? formatNumber(*rate) : "-");
        // Percent against the median: a rate of 105 with a median of 100 gives "5.0". Without a
        // rate, a spread or a positive median it shows "-".
        out += "<td>" + (rate && spread && spread->median > 0
                             ? oneDecimal((*rate / spread->median - 1) * 100)
                             : "-");
        out += "<td>" + (run.report ? std::to_string(run.report->job.ranks) : "-");
        out += "<td>" + (run.report ? std::to_string(framesOfRun(*run.report)) : "-") + "\n";
    }
    // The footer holds the median under the rate column and the cv, as a percent, under the
    // comparison column.
    out += "</tbody>\n<tfoot><tr><th class=\"text\">median</th><th></th><th>" +
           (spread ? formatNumber(spread->median) : "-") + "</th><th>" +
           (spread && spread->cv ? "cv " + oneDecimal(*spread->cv * 100) + " %" : "-") +
           "</th><th></th><th></th></tr></tfoot></table></div>\n";
    return out;
}

// The job's aggregate rate by run; and each rank's rate by run when there are few ranks.
std::vector<Chart> charts(const Series& series, const SeriesFigures& figures) {
    const std::string unit(rateUnit(figures.program));
    Chart job;
    job.title = "The job's aggregate " + unit + " in each run";
    job.xLabel = "run";
    job.yLabel = unit;
    job.wholeX = true;
    ChartLine jobLine{"aggregate", {}, false, true, std::nullopt};
    std::map<int, ChartLine> rankLines;
    for (std::size_t i = 0; i < series.runs.size(); ++i) {
        // The x value is the 1-based run number, so the chart's runs match the table's order.
        const double x = static_cast<double>(i + 1);
        if (figures.rates[i]) jobLine.points.push_back({x, *figures.rates[i]});
        // A run without a report adds no rank points, so a rank's line can skip runs.
        if (!series.runs[i].report) continue;
        for (const RankReport& rank : series.runs[i].report->ranks) {
            // Keyed by rank number, so each rank keeps one line across all runs and the lines come
            // out in rank order.
            ChartLine& line = rankLines[rank.run.rank];
            line.name = "rank " + std::to_string(rank.run.rank);
            line.points.push_back({x, rank.figures.averageRate});
        }
    }
    job.lines.push_back(jobLine);
    if (figures.spread) {
        // The median is drawn as a flat line from run 1 to the last run.
        const double first = 1, last = static_cast<double>(series.runs.size());
        job.lines.push_back({"median",
                             {{first, figures.spread->median}, {last, figures.spread->median}},
                             true,
                             false,
                             std::nullopt});
    }
    std::vector<Chart> out{job};
    // The per-rank chart is added only when there is at least one rank line and no more than
    // linesUpTo of them.
    if (!rankLines.empty() && rankLines.size() <= linesUpTo) {
        Chart ranks;
        ranks.title = "Each rank's " + unit + " in each run";
        ranks.xLabel = "run";
        ranks.yLabel = unit;
        ranks.wholeX = true;
        for (auto& [rank, line] : rankLines) ranks.lines.push_back(std::move(line));
        out.push_back(ranks);
    }
    return out;
}

}  // namespace

std::string formatSeriesHtml(const Series& series, const SeriesFigures& figures) {
    const std::string program =
        figures.program ? std::string(programName(*figures.program)) : std::string("benchmark");
    // For example, 1 run gives "lanternis series: 1 run" and 3 give "3 runs". Without a single
    // program the title starts with "benchmark".
    const std::string title = program + " series: " + std::to_string(series.runs.size()) +
                              (series.runs.size() == 1 ? " run" : " runs");
    std::string out = pageStart(title + " - " + series.label);
    out += "<h1>" + htmlEscaped(title) + "</h1>\n<p class=\"muted\">" + htmlEscaped(series.label) +
           "</p>\n";
    if (!figures.warnings.empty()) {
        // Warnings come before the facts and the table.
        out += "<ul class=\"warnings\" id=\"warnings\">\n";
        for (const std::string& line : figures.warnings)
            out += "<li>" + htmlEscaped(line) + "</li>\n";
        out += "</ul>\n";
    }
    if (!series.facts.empty()) out += "<h2>Series</h2>\n" + factsList(series.facts);
    out +=
        "<h2>Runs</h2>\n<p class=\"muted\">The aggregate rate is the sum of the ranks' average "
        "rates, as each run's own page gives it; the spread is the coefficient of variation "
        "over the runs. Click a heading to sort, a run to open its page.</p>\n" +
        runsTable(series, figures);
    out += "<h2>Plots</h2>\n";
    // The job chart always comes first, then the per-rank chart when it was made.
    for (const Chart& chart : charts(series, figures)) out += svgChart(chart);
    return out + pageEnd();
}
