// The pieces of the report pages that a browser test cannot pin down: escaping of what the
// files name, the grouping of job.json's displays, rank ranges, axis ticks, and the charts'
// switch from one line per rank to the spread over the ranks.
#include <gtest/gtest.h>

#include "outputs/html_page.h"
#include "outputs/job_charts.h"
#include "reading/job_provenance.h"
#include "report_fixtures.h"
#include "outputs/job_page.h"
#include "outputs/svg_chart.h"

TEST(ReportPage, EscapesMarkupAndBytesThatAreNotUtf8) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"node-a", "node-a"},
        {"<script src=\"http://x/\">", "&lt;script src=&quot;http://x/&quot;&gt;"},
        {"a&b 'c'", "a&amp;b &#39;c&#39;"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},             // UTF-8 kept
        {"bad\xFF\xC3", "bad\xEF\xBF\xBD\xEF\xBF\xBD"},  // not UTF-8: U+FFFD each
        {"bell\x07 esc\x1b[1m", "bell\xEF\xBF\xBD esc\xEF\xBF\xBD[1m"},  // not in XML
        {"tab\tline\n", "tab\tline\n"},
    };
    // Markup characters become entities, valid UTF-8 passes through, and each invalid or control
    // byte becomes one U+FFFD; tab and newline are kept.
    for (const auto& [text, escaped] : cases) EXPECT_EQ(htmlEscaped(text), escaped) << text;
    // Three bytes make four base64 characters with no padding; two bytes pad with one "=".
    EXPECT_EQ(base64Of("hi!"), "aGkh");
    EXPECT_EQ(base64Of("hi"), "aGk=");
}

TEST(ReportPage, AHostileHostNameStaysText) {
    JobReport report = fixtureReport("shardfall-job");
    // Markup is put into both a host name and a rank note, the two places where text from the
    // files reaches the page.
    report.ranks[0].run.host = "</td><img src=http://example.com/x.png>";
    report.ranks[0].notes.push_back("<script>fetch('http://example.com')</script>");
    const std::string page = formatHtml(report, {"job", std::nullopt, {}, 0, {}});
    // Neither injected tag appears raw; the note appears in escaped form.
    EXPECT_EQ(page.find("<img src=http"), std::string::npos);
    EXPECT_EQ(page.find("<script>fetch"), std::string::npos);
    EXPECT_NE(page.find("&lt;script&gt;fetch"), std::string::npos);
}

TEST(ReportPage, DisplaysThatAgreeAreOneGroup) {
    const std::optional<Provenance> p = provenanceOf(R"({
        "schema_version": 1, "program": "shardfall", "command": ["mpirun", "-np", "4"],
        "exit_status": 205, "slurm": {"job_id": "17"},
        "displays": [
          {"rank": 1, "host": "a", "display": ":1", "gl_renderer": "llvmpipe", "software": true,
           "buffer_source": "fill", "machine_state": {"before": {"load_1min": 0.5}},
           "image": {"sha256": "00", "width": 1, "height": 1, "file": "image-rank-1.png"}},
          {"rank": 2, "host": "a", "display": ":2", "gl_renderer": "llvmpipe", "software": true,
           "buffer_source": "cache", "machine_state": {"before": {"load_1min": 1.5}},
           "image": {"sha256": "ff", "width": 1, "height": 1, "file": "image-rank-2.png"}},
          {"rank": 3, "host": "b", "display": ":0", "gl_renderer": "Intel", "software": false}]})");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->exitStatus, 205);
    // Facts keep the file's order; command is joined with spaces and the nested slurm.job_id is
    // flattened with a dot.
    EXPECT_EQ(p->facts, (std::vector<Fact>{{"program", "shardfall"},
                                           {"command", "mpirun -np 4"},
                                           {"exit_status", "205"},
                                           {"slurm.job_id", "17"}}));
    // Ranks 1 and 2 share host, renderer and software, and form one group even though their
    // display, buffer_source, machine_state and image differ; rank 3 has its own group.
    ASSERT_EQ(p->displays.size(), 2u);
    EXPECT_EQ(p->displays[0].ranks, (std::vector<int>{1, 2}));
    EXPECT_EQ(p->displays[0].hosts, (std::vector<std::string>{"a"}));
    EXPECT_TRUE(p->displays[0].software);
    EXPECT_FALSE(p->displays[1].software);
    // Anything that is not a JSON object gives no provenance at all.
    EXPECT_FALSE(provenanceOf("[1, 2]"));
    EXPECT_FALSE(provenanceOf("{broken"));

    // The ranks are sorted first; 1 to 4 collapse to "1-4", while the pair 9, 10 is listed one by
    // one.
    EXPECT_EQ(rankRanges({7, 1, 2, 3, 4, 9, 10}), "1-4, 7, 9, 10");
    EXPECT_EQ(rankRanges({}), "");
}

TEST(ReportPage, AxisTicks) {
    // On a log axis the ticks are the powers of ten that enclose 0.004 to 0.3; on a linear axis 0
    // to 47 steps by 10 up to 50.
    EXPECT_EQ(axisTicks(0.004, 0.3, true), (std::vector<double>{0.001, 0.01, 0.1, 1}));
    EXPECT_EQ(axisTicks(0, 47, false), (std::vector<double>{0, 10, 20, 30, 40, 50}));
    // With a fourth argument of 1, the ticks from 1 to 3 are 1, 2, 3.
    EXPECT_EQ(axisTicks(1, 3, false, 1), (std::vector<double>{1, 2, 3}));
    // The 0.2 steps must compare exactly equal to 0.2, 0.4, 0.6, 0.8, so the ticks are computed
    // without accumulated rounding.
    EXPECT_EQ(axisTicks(0.2, 0.8, false), (std::vector<double>{0.2, 0.4, 0.6, 0.8}));
}

TEST(ReportPage, ChartsDrawEachRankUpToADozenThenTheSpread) {
    JobReport report = fixtureReport("shardfall-job");
    // At five ranks, each rank gets its own line and there are no bands.
    EXPECT_EQ(frameTimeChart(report).lines.size(), report.ranks.size());
    EXPECT_TRUE(frameTimeChart(report).bands.empty());
    const RankReport first = report.ranks.front();
    // Copies of rank 1 are added until there are more than linesUpTo ranks, each renumbered from
    // its position plus 10 so that none repeats.
    while (report.ranks.size() <= linesUpTo) {
        report.ranks.push_back(first);
        report.ranks.back().run.rank = static_cast<int>(report.ranks.size()) + 10;
    }
    // Past linesUpTo ranks, the chart draws two bands and only three lines.
    const Chart chart = batchRateChart(report);
    ASSERT_EQ(chart.bands.size(), 2u);
    ASSERT_EQ(chart.lines.size(), 3u);  // the median, the slowest and the fastest rank
    EXPECT_EQ(chart.lines[0].name, "median of " + std::to_string(report.ranks.size()) + " ranks");
    // The copies of rank 1 sit in the middle, so the extremes are still rank 6 and rank 3.
    EXPECT_EQ(chart.lines[1].name, "slowest: rank 6 @ node-b");
    EXPECT_EQ(chart.lines[2].name, "fastest: rank 3 @ node-b");
    // The 47 steps of rank 3 are the widest x range; at each, the band holds the median.
    EXPECT_EQ(chart.bands[1].x.size(), 47u);
    // At every x point, the inner band brackets the median line.
    for (std::size_t i = 0; i < chart.lines[0].points.size(); ++i) {
        EXPECT_LE(chart.bands[1].lo[i], chart.lines[0].points[i].y);
        EXPECT_GE(chart.bands[1].hi[i], chart.lines[0].points[i].y);
    }
}
