// One chart and one table a series, through the report pages' frame and chart engine.
#include "store/history_html.h"

#include <algorithm>
#include <cstdio>

#include "store/history_formats.h"
#include "outputs/html_page.h"
#include "report_text.h"
#include "outputs/svg_chart.h"

namespace {

// Sign and one decimal, with "%%" printing a literal percent sign: -3.14 gives "-3.1 %".
std::string percent(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%+.1f %%", value);
    return text;
}

// Unlike the text format's sideText, this drops the "job" label; the table shows the job in a
// column of its own.
std::string sideText(const Labels& side) {
    std::string out;
    for (const auto& [name, value] : side) {
        if (name != "job") out += (out.empty() ? "" : " ") + name + "=" + value;
    }
    return out;
}

// The x values are 1-based run positions matching the table's run column. A run without a rate
// keeps its position and only leaves a gap.
Chart chartOf(const HistorySeries& series, const HistoryQuery& query) {
    Chart chart;
    chart.title = "The job's aggregate rate in each run";
    chart.xLabel = query.by ? "run, in the order of " + *query.by : "run, in time order";
    chart.yLabel = "rate";
    chart.wholeX = true;
    ChartLine runs{"runs", {}, false, false, 0};
    ChartLine medians{"each label's median", {}, true, true, 1};
    double lo = 0, hi = 0;
    bool any = false;
    std::size_t groupStart = 0;
    // Draws a flat segment at the median of one --by group's rates, from the group's first run to
    // its last. For example, rates 4, 1, 3, 2 sort to 1, 2, 3, 4 and give a median of 2.5. A group
    // with no rate draws nothing.
    const auto closeGroup = [&](std::size_t end) {
        std::vector<double> rates;
        for (std::size_t i = groupStart; i < end; ++i) {
            if (series.points[i].rate) rates.push_back(*series.points[i].rate);
        }
        if (rates.empty()) return;
        std::sort(rates.begin(), rates.end());
        const std::size_t n = rates.size();
        const double median = n % 2 ? rates[n / 2] : (rates[n / 2 - 1] + rates[n / 2]) / 2;
        medians.points.push_back({static_cast<double>(groupStart + 1), median});
        medians.points.push_back({static_cast<double>(end), median});
    };
    for (std::size_t i = 0; i < series.points.size(); ++i) {
        const HistoryJob& point = series.points[i];
        // historyOf keeps the runs of each --by value together, so a value that differs from the
        // previous run's starts a new group. sideOf with --by always holds that key, so .at cannot
        // miss.
        if (query.by && i > 0 &&
            sideOf(point, query).at(*query.by) != sideOf(series.points[i - 1], query).at(*query.by)) {
            closeGroup(i);
            groupStart = i;
        }
        if (!point.rate) continue;
        runs.points.push_back({static_cast<double>(i + 1), *point.rate});
        // lo and hi track the lowest and highest rate drawn, giving the vertical extent of the
        // change markers. When no run has a rate, both stay 0.
        lo = any ? std::min(lo, *point.rate) : *point.rate;
        hi = any ? std::max(hi, *point.rate) : *point.rate;
        any = true;
    }
    if (query.by) closeGroup(series.points.size());
    chart.lines.push_back(runs);
    if (query.by) chart.lines.push_back(medians);
    for (const Change& change : series.changes) {
        // change.index is the 0-based first run after the change, at x = index + 1, and the last
        // run before it is at x = index. Adding 0.5 puts the marker between the two.
        const double x = static_cast<double>(change.index) + 0.5;
        std::string name = "change " + percent(change.changePercent);
        if (change.ciLowPercent && change.ciHighPercent)
            name += " [" + percent(*change.ciLowPercent) + ", " + percent(*change.ciHighPercent) + "]";
        // The last field is 5 for a slowdown and 2 for a speedup, so the two directions draw
        // differently.
        chart.lines.push_back({name, {{x, lo}, {x, hi}}, false, true, change.slower ? 5 : 2});
    }
    for (const PictureChange& picture : series.pictureChanges) {
        const double x = static_cast<double>(picture.index) + 0.5;
        chart.lines.push_back({"picture changed", {{x, lo}, {x, hi}}, true, false, 6});
    }
    return chart;
}

std::string pointsTable(const HistorySeries& series, const HistoryQuery& query) {
    std::string out =
        "<div class=\"scroll\"><table class=\"sortable\">\n<thead><tr><th>run</th>"
        "<th class=\"text\">labels</th><th class=\"text\">job</th><th>rate</th></tr></thead>\n<tbody>\n";
    for (std::size_t i = 0; i < series.points.size(); ++i) {
        const HistoryJob& point = series.points[i];
        // Escaped once and used both in the link target job-ID.html and in its text.
        const std::string id = htmlEscaped(point.id);
        out += "<tr><td>" + std::to_string(i + 1) + "<td class=\"text\">" +
               htmlEscaped(sideText(sideOf(point, query))) + "<td class=\"text\"><a href=\"job-" +
               id + ".html\">" + id + "</a><td>" +
               (point.rate ? formatNumber(*point.rate) : "-") + "\n";
    }
    return out + "</tbody></table></div>\n";
}

}  // namespace

std::string formatHistoryHtml(const std::vector<HistorySeries>& all, const HistoryQuery& query,
                              const std::string& store) {
    std::string out = pageStart("History - " + store);
    out += "<h1>History</h1>\n<p class=\"muted\">" + htmlEscaped(store) + "; " +
           htmlEscaped(methodText(query)) +
           ". A run links to its job's page, which the store writes on demand: benchreport --db " +
           htmlEscaped(store) + " job ID --html job-ID.html</p>\n";
    if (all.empty()) out += "<p>No stored jobs match.</p>\n";
    for (const HistorySeries& series : all) {
        out += "<h2>" + htmlEscaped(sideText(series.key)) + "</h2>\n";
        // The list appears only for a series with a regression or a change point. Since analyse
        // sets regression whenever a picture changed, picture changes are never left out.
        if (series.regression || !series.changes.empty()) {
            out += "<ul class=\"warnings\">\n";
            for (const Change& change : series.changes) {
                out += std::string("<li") + (change.slower ? " class=\"error\"" : "") +
                       ">change point between " +
                       htmlEscaped(sideText(sideOf(series.points[change.index - 1], query))) +
                       " and " + htmlEscaped(sideText(sideOf(series.points[change.index], query))) +
                       ": " + percent(change.changePercent) +
                       (change.ciLowPercent && change.ciHighPercent
                            ? " [" + percent(*change.ciLowPercent) + ", " +
                                  percent(*change.ciHighPercent) + "]"
                            : "") +
                       ", " + (change.slower ? "slower" : "faster") + "</li>\n";
            }
            for (const PictureChange& picture : series.pictureChanges)
                out += "<li class=\"error\">picture changed at " +
                       htmlEscaped(sideText(sideOf(series.points[picture.index], query))) + "</li>\n";
            out += "</ul>\n";
        }
        out += svgChart(chartOf(series, query));
        out += pointsTable(series, query);
    }
    return out + pageEnd();
}
