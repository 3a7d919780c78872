// The benchreport program on the fixture job folders: exit status, stderr, and --plot.
#include <algorithm>

#include "program_run.h"

namespace {

// Every path below is a job folder name joined to the root taken from the RESULTS_FIXTURES macro.
const std::string fixtures = RESULTS_FIXTURES;

}  // namespace

TEST(BenchreportProgram, AMalformedFileIsNamedAndTheOthersAreStillReported) {
    // shardfall-job holds one malformed file (rank 5), so status 1 here means a file failed even
    // though a report was still printed.
    const ProgramRun run = benchreport({fixtures + "/shardfall-job"});
    EXPECT_EQ(run.status, 1);
    // The failure is given as "file:line: expected ..." with the line number 16 of the rank 5
    // file.
    EXPECT_TRUE(contains(run.err,
                         "results_shardfall_windows_mac_mx @ 5 of node-b @ local date "
                         "2026.12.11 time 09.14.03.txt:16: expected \"It was: <number> "
                         "Angles/sec.\""))
        << run.err;
    // The leading "\n   " anchors each row at the start of a line, so "1  node-a" cannot match
    // inside a longer rank number; rank 5 is left out of the list.
    for (const std::string row : {"1  node-a", "2  node-a", "3  node-b", "4  node-b", "6  node-b"})
        EXPECT_TRUE(contains(run.out, "\n   " + row)) << row;
    // The header counts the five ranks that were reported, not the six files in the folder.
    EXPECT_TRUE(contains(run.out, "Job: shardfall, 5 ranks")) << run.out;

    // For contrast, a job with no bad file gives status 0, empty stderr, and JSON output that
    // carries its schema_version.
    const ProgramRun clean = benchreport({"--json", fixtures + "/lanternis-job"});
    EXPECT_EQ(clean.status, 0) << clean.err;
    EXPECT_EQ(clean.err, "");
    EXPECT_TRUE(contains(clean.out, "\"schema_version\": 1"));
}

TEST(BenchreportProgram, UsageErrorsAndNoInputExitWithTwo) {
    const fs::path empty = scratch() / "empty";
    fs::create_directories(empty);
    // The cases are no arguments, --csv together with --json, --plot to out.pdf over the whole
    // fixtures root, an unknown option, an empty folder, and --plot with no file after it.
    const std::vector<std::vector<std::string>> cases{
        {},
        {"--csv", "--json", fixtures + "/lanternis-job"},
        {"--plot", "out.pdf", fixtures},
        {"--frobnicate", fixtures},
        {empty.string()},
        {"--plot"}};
    for (const auto& args : cases) {
        const ProgramRun run = benchreport(args);
        EXPECT_EQ(run.status, 2) << run.err;
        // Every refusal is prefixed "benchreport: " and leaves stdout empty, so a caller's parser
        // sees nothing.
        EXPECT_TRUE(contains(run.err, "benchreport: ")) << run.err;
        EXPECT_EQ(run.out, "");
    }
    // --help is not an error, unlike an empty argument list.
    EXPECT_EQ(benchreport({"--help"}).status, 0);
    // A file named that is not there is a failure; the files that are there are still reported.
    const ProgramRun missing =
        benchreport({"--csv", fixtures + "/lanternis-job", "/nonexistent/results_x.txt"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(contains(missing.err, "/nonexistent/results_x.txt"));
    // Four lines are the CSV header plus the three lanternis ranks; the missing file adds no row.
    EXPECT_EQ(std::count(missing.out.begin(), missing.out.end(), '\n'), 4);
}

TEST(BenchreportProgram, PlotsThroughGnuplot) {
    // `command -v` exits nonzero when gnuplot is not on PATH, and the test is skipped rather than
    // failed.
    if (std::system("command -v gnuplot >/dev/null 2>&1") != 0) GTEST_SKIP() << "no gnuplot";
    // The space in the file name checks that the output path reaches gnuplot as a single argument.
    const fs::path svg = scratch() / "job plot.svg";
    // A file left by an earlier run would let the checks below pass without gnuplot writing
    // anything.
    fs::remove(svg);
    const std::string job = fixtures + "/shardfall-job/";
    // Ranks 1 and 3 are named file by file rather than through their folder.
    const ProgramRun run = benchreport({"--csv", "--plot", svg.string(),
                                        job + "results_shardfall_windows_mac_mx @ 1 of node-a @ "
                                              "local date 2026.12.11 time 09.14.02.txt",
                                        job + "results_shardfall_windows_mac_mx @ 3 of node-b @ "
                                              "local date 2026.12.11 time 09.14.03.txt"});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string plot = readAll(svg);
    EXPECT_TRUE(contains(plot, "<svg"));
    // The plot's legend names each rank as "rank N @ host".
    EXPECT_TRUE(contains(plot, "rank 3 @ node-b"));
    EXPECT_TRUE(contains(plot, "Triangles/sec against triangles per frame"));
    EXPECT_TRUE(run.out.starts_with("rank,host,"));  // gnuplot's chatter stays off stdout
}

TEST(BenchreportProgram, WithoutGnuplotThePlotFailsAndTheReportStands) {
    const fs::path png = scratch() / "plot.png";
    fs::remove(png);
    // BENCHREPORT_GNUPLOT is set to a program that does not exist, so the plot step cannot start.
    const ProgramRun run = benchreport({"--plot", png.string(), fixtures + "/lanternis-job"},
                                       "BENCHREPORT_GNUPLOT=/nonexistent/gnuplot");
    // A failed plot gives status 1, but the table has already been written to stdout and stays
    // there.
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(contains(run.err, "cannot run /nonexistent/gnuplot")) << run.err;
    EXPECT_TRUE(contains(run.out, "Job: lanternis, 3 ranks")) << run.out;
    // No image file is left behind when gnuplot could not run.
    EXPECT_FALSE(fs::exists(png));
}
