// Writes the comparison's page: warnings and notes, the two sides, the table and two charts.
#include "outputs/comparison_page.h"

#include <algorithm>
#include <cstdio>
#include <tuple>

#include "outputs/comparison_formats.h"
#include "outputs/html_page.h"
#include "figures/multiplicity.h"
#include "outputs/picture_html.h"
#include "outputs/svg_chart.h"

namespace {

// Returns an empty string for an empty list, so no empty list ever reaches the page. Each line is
// escaped. The id tells warnings, notes and context apart, while all three share the "warnings"
// class and so its boxed style.
std::string listOf(const std::string& id, const std::vector<std::string>& lines) {
    if (lines.empty()) return "";
    std::string out = "<ul class=\"warnings\" id=\"" + id + "\">\n";
    for (const std::string& line : lines) out += "<li>" + htmlEscaped(line) + "</li>\n";
    return out + "</ul>\n";
}

// Chooses the singular only for exactly one, so 1 gives "1 run" and both 0 and 3 take the plural.
std::string runsText(std::size_t runs) {
    return std::to_string(runs) + (runs == 1 ? " run" : " runs");
}

// The job's rate in every run, by the run's place in its side: the run-to-run spread at a glance.
Chart runsChart(const Comparison& c) {
    // x is the 1-based place of a run within its side, so base run 2 and new run 2 share an x
    // without being related. For example, baseRates {10, 12} becomes the points (1, 10) and (2,
    // 12). Base is passed with dashed true and new with false, matching the plot's dashed base and
    // solid new.
    Chart chart;
    chart.title = "The job's " + std::string(comparisonMetric(c)) + " in each run";
    chart.xLabel = "run of its side";
    chart.yLabel = std::string(comparisonMetric(c));
    chart.wholeX = true;
    for (const auto& [name, rates, dashed] :
         {std::tuple{"base", &c.job.rates.baseRates, true},
          std::tuple{"new", &c.job.rates.newRates, false}}) {
        ChartLine line{name, {}, dashed, false, std::nullopt};
        for (std::size_t i = 0; i < rates->size(); ++i)
            line.points.push_back({static_cast<double>(i + 1), (*rates)[i]});
        chart.lines.push_back(line);
    }
    return chart;
}

// Each rank's change and the job's, as its interval (a line) through its estimate; the level
// of no change is the line at 0.
Chart changeChart(const Comparison& c) {
    Chart chart;
    chart.title = "Change of new against base, with its interval";
    chart.xLabel = "change (%)";
    chart.yLabel = "rank (the job above them)";
    chart.wholeX = false;
    // A comparison without a change estimate adds no line, but its rank still raises top below. A
    // change that is not significant gets the fourth field set. With both interval ends, the line
    // runs low, estimate, high at height y; with either end missing, it is a single point.
    const auto add = [&](const std::string& name, const RateComparison& r, double y) {
        if (!r.changePercent) return;
        ChartLine line{name, {}, false, !r.significant, std::nullopt};
        if (r.ciLowPercent && r.ciHighPercent)
            line.points = {{*r.ciLowPercent, y}, {*r.changePercent, y}, {*r.ciHighPercent, y}};
        else
            line.points = {{*r.changePercent, y}};
        chart.lines.push_back(line);
    };
    // top is the highest rank number, not the count of ranks. Ranks 1, 2 and 5 give top 5, so the
    // job sits at y = 6 and the no-change line reaches 7. With no ranks, the job sits at y = 1.
    double top = 0;
    for (const RankComparison& rank : c.ranks) {
        top = std::max(top, static_cast<double>(rank.rank));
        add("rank " + std::to_string(rank.rank), rank.rates, rank.rank);
    }
    add("job", c.job.rates, top + 1);
    // A vertical dashed line at x = 0 spans from the bottom to one step above the job's row, so
    // every interval can be read against it.
    chart.lines.push_back({"no change", {{0, 0}, {0, top + 2}}, true, false, std::nullopt});
    return chart;
}

}  // namespace

std::string formatComparisonHtml(const Comparison& c, const std::string& baseLabel,
                                 const std::string& newLabel) {
    // The title and labels go in raw because pageStart escapes the title itself; the h1 is escaped
    // here.
    const std::string title = std::string(programName(c.program)) + " comparison";
    std::string out = pageStart(title + ": " + baseLabel + " vs " + newLabel);
    out += "<h1>" + htmlEscaped(title) + "</h1>\n";
    out += listOf("warnings", c.warnings) + listOf("notes", c.notes);
    // %g keeps alpha short: 0.05 prints as "0.05" and 0.00001 as "1e-05". 32 bytes holds any %g
    // double.
    char alpha[32];
    std::snprintf(alpha, sizeof alpha, "%g", c.alpha);
    // With a verdict the page explains the rule it follows; without one it says how many runs each
    // side needs. "&lt;" is already markup, so this literal is not passed through htmlEscaped.
    out += "<dl class=\"facts\">\n<dt>base</dt><dd>" + htmlEscaped(baseLabel) + " (" +
           runsText(c.baseRuns.size()) + ")</dd>\n<dt>new</dt><dd>" + htmlEscaped(newLabel) +
           " (" + runsText(c.newRuns.size()) + ")</dd>\n<dt>test</dt><dd>" +
           htmlEscaped(std::string(testName())) + " over the runs, two-sided, alpha " + alpha +
           "</dd>\n<dt>verdict</dt><dd>" +
           (c.verdict ? std::string("faster or slower when p &lt; alpha and the interval excludes "
                                    "no change; ~ when not")
                      : "none: a verdict needs " + std::to_string(c.runsForVerdict) +
                            " runs a side") +
           "</dd>\n<dt>ranks</dt><dd>one family: a rank's p is adjusted over the ranks (" +
           std::string(familyCorrectionName()) + "); the job's is not</dd>\n</dl>\n";
    // The guard keeps the "Context" heading off the page when there is nothing under it.
    if (!c.context.empty()) out += "<h2>Context</h2>\n" + listOf("context", c.context);

    // Row 0 holds the headings and goes into thead, and the rest go into tbody. The inline script
    // from pageEnd attaches click sorting only to the first thead row of a table with class
    // "sortable".
    const auto rows = comparisonTableRows(c);
    out += "<h2>Ranks and job</h2>\n<div class=\"scroll\"><table class=\"sortable\" id=\"ranks\">"
           "\n<thead><tr>";
    for (const std::string& heading : rows.front()) out += "<th>" + htmlEscaped(heading) + "</th>";
    out += "</tr></thead>\n<tbody>\n";
    for (std::size_t i = 1; i < rows.size(); ++i) {
        out += "<tr>";
        for (const std::string& cell : rows[i]) out += "<td>" + htmlEscaped(cell);
        out += "\n";
    }
    out += "</tbody></table></div>\n" + picturePairsHtml(c.pictures) + "<h2>Runs</h2>\n" + svgChart(runsChart(c)) + "<h2>Change</h2>\n" +
           svgChart(changeChart(c));
    // pageEnd appends the script last. It looks up the tables and charts only once, when it runs,
    // so they must already be on the page.
    return out + pageEnd();
}
