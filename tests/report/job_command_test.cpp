// The benchreport program on the fixture job folders: exit status, stderr, and --plot's SVG
// against the page's charts.
#include <algorithm>

#include "program_run.h"

namespace {

const std::string fixtures = RESULTS_FIXTURES;

}  // namespace

TEST(BenchreportProgram, AMalformedFileIsNamedAndTheOthersAreStillReported) {
    const ProgramRun run = benchreport({fixtures + "/shardfall-job"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(contains(run.err,
                         "results_shardfall_windows_mac_mx @ 5 of node-b @ local date "
                         "2026.12.11 time 09.14.03.txt:16: expected \"It was: <number> "
                         "Angles/sec.\""))
        << run.err;
    for (const std::string row : {"1  node-a", "2  node-a", "3  node-b", "4  node-b", "6  node-b"})
        EXPECT_TRUE(contains(run.out, "\n   " + row)) << row;
    EXPECT_TRUE(contains(run.out, "Job: shardfall, 5 ranks")) << run.out;

    const ProgramRun clean = benchreport({"--json", fixtures + "/lanternis-job"});
    EXPECT_EQ(clean.status, 0) << clean.err;
    EXPECT_EQ(clean.err, "");
    EXPECT_TRUE(contains(clean.out, "\"schema_version\": 1"));
}

TEST(BenchreportProgram, UsageErrorsAndNoInputExitWithTwo) {
    const fs::path empty = scratch() / "empty";
    fs::create_directories(empty);
    const std::vector<std::vector<std::string>> cases{
        {},
        {"--csv", "--json", fixtures + "/lanternis-job"},
        {"--plot", "out.pdf", fixtures},
        {"--plot", "out.png", fixtures},
        {"--frobnicate", fixtures},
        {empty.string()},
        {"--plot"}};
    for (const auto& args : cases) {
        const ProgramRun run = benchreport(args);
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_TRUE(contains(run.err, "benchreport: ")) << run.err;
        EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(benchreport({"--help"}).status, 0);
    // A file named that is not there is a failure; the files that are there are still reported.
    const ProgramRun missing =
        benchreport({"--csv", fixtures + "/lanternis-job", "/nonexistent/results_x.txt"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(contains(missing.err, "/nonexistent/results_x.txt"));
    EXPECT_EQ(std::count(missing.out.begin(), missing.out.end(), '\n'), 4);
}

TEST(BenchreportProgram, ThePlotIsThePagesChartsAsOneSvgFile) {
    const std::string job = fixtures + "/shardfall-job/";
    const struct {
        std::string name;
        std::vector<std::string> inputs;
        std::vector<std::string> titles;
        std::size_t charts;
    } cases[] = {
        {"two ranks",
         {job + "results_shardfall_windows_mac_mx @ 1 of node-a @ local date 2026.12.11 time "
                "09.14.02.txt",
          job + "results_shardfall_windows_mac_mx @ 3 of node-b @ local date 2026.12.11 time "
                "09.14.03.txt"},
         {"Frame time per measured frame", "Triangles/s against triangles per frame"},
         2},
        {"lanternis", {fixtures + "/lanternis-job"}, {"Frame time per measured frame"}, 1},
        // The series' page charts the job's rate and each rank's, by run.
        {"series", {std::string(COMPARE_FIXTURES) + "/shardfall-runs-base"},
         {"aggregate triangles/s in each run"}, 2}};
    for (const auto& c : cases) {
        const fs::path svg = scratch() / ("job plot " + c.name + ".svg");
        const fs::path page = scratch() / ("job page " + c.name + ".html");
        fs::remove(svg);
        std::vector<std::string> args{"--json", "--plot", svg.string(), "--html", page.string()};
        args.insert(args.end(), c.inputs.begin(), c.inputs.end());
        const ProgramRun run = benchreport(args);
        EXPECT_EQ(run.status, 0) << c.name << ": " << run.err;
        EXPECT_TRUE(run.out.starts_with("{")) << c.name;  // the plot stays off stdout
        const std::string plot = readAll(svg);
        EXPECT_TRUE(plot.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg "
                                     "xmlns=\"http://www.w3.org/2000/svg\""))
            << c.name;
        EXPECT_TRUE(plot.ends_with("</svg>\n")) << c.name;
        EXPECT_FALSE(contains(plot, "<script")) << c.name;
        for (const std::string& title : c.titles) EXPECT_TRUE(contains(plot, title)) << title;
        const std::vector<std::string> charts = chartsIn(plot);
        EXPECT_EQ(charts, chartsIn(readAll(page))) << c.name;
        EXPECT_EQ(charts.size(), c.charts) << c.name;
    }
}

TEST(BenchreportProgram, APlotThatCannotBeWrittenFailsAndTheReportStands) {
    const fs::path svg = scratch() / "no such folder" / "plot.svg";
    const ProgramRun run = benchreport({"--plot", svg.string(), fixtures + "/lanternis-job"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(contains(run.err, "benchreport: plot: cannot write " + svg.string())) << run.err;
    EXPECT_TRUE(contains(run.out, "Job: lanternis, 3 ranks")) << run.out;
    EXPECT_FALSE(fs::exists(svg));
}
