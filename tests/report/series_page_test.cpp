// The series of runs (a folder of run folders): its runs read in order with their rates and
// exit status, the runs left out or failed named, drift and outlying runs warned about, and
// the page's rows, links, summary and charts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "reading/job_folder.h"
#include "report_fixtures.h"
#include "report_text.h"
#include "figures/run_sets.h"
#include "outputs/series_page.h"
#include "figures/series_figures.h"

namespace fs = std::filesystem;

namespace {

const fs::path runsFixture = fs::path(COMPARE_FIXTURES) / "shardfall-runs-base";

std::size_t countOf(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    // The search restarts one character after each match, so overlapping matches are counted too.
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// A series of runs with these aggregate rates and nothing else.
Series seriesOfRates(const std::vector<double>& rates) {
    Series series;
    for (std::size_t i = 0; i < rates.size(); ++i) {
        SeriesRun run;
        // This gives the run-0N names the page tests expect for up to nine rates; the cases below
        // use at most eight.
        run.name = "run-0" + std::to_string(i + 1);
        run.report = Report{};
        // Both the report and its job rates are optional, so each is set before the sum is
        // written.
        run.report->job.rates = RateFigures{};
        run.report->job.rates->sum = rates[i];
        series.runs.push_back(run);
    }
    return series;
}

}  // namespace

TEST(SeriesPage, TheFixtureSeriesGivesEachRunsOwnAggregateRate) {
    EXPECT_TRUE(isSeriesFolder(runsFixture.string()));
    // A single run folder inside the series is not itself a series folder.
    EXPECT_FALSE(isSeriesFolder((runsFixture / "run-01").string()));
    const Series series = readSeries(runsFixture.string());
    const SeriesFigures figures = seriesFiguresOf(series, 0.05);
    ASSERT_EQ(series.runs.size(), 5u);
    std::vector<double> rates;
    for (std::size_t i = 0; i < series.runs.size(); ++i) {
        const SeriesRun& run = series.runs[i];
        EXPECT_EQ(run.name, "run-0" + std::to_string(i + 1));
        EXPECT_EQ(run.exitStatus, 0);
        // The fixture runs hold no report.html, so no run has a page to link.
        EXPECT_FALSE(run.hasPage);
        // The rate each run's own report gives.
        JobFiles files = readJobFiles({run.folder});
        const Report own = assembleReport(std::move(files.parsed), files.metadata);
        ASSERT_TRUE(figures.rates[i]);
        EXPECT_TRUE(near(*figures.rates[i], own.job.rates->sum));
        rates.push_back(*figures.rates[i]);
    }
    EXPECT_TRUE(near(figures.spread->median, spreadOf(rates)->median));
    EXPECT_EQ(figures.warnings, std::vector<std::string>{});

    const std::string page = formatSeriesHtml(series, figures);
    EXPECT_EQ(countOf(page, "<tr><td class=\"text\">run-0"), 5u);
    // The footer holds the median of the run rates and then the CV.
    EXPECT_NE(page.find("<tfoot><tr><th class=\"text\">median</th><th></th><th>" +
                        formatNumber(figures.spread->median) + "</th><th>cv "),
              std::string::npos);
    EXPECT_EQ(countOf(page, "<figure class=\"chart\""), 2u);  // the job's, and 2 ranks'
    EXPECT_EQ(page.find("<ul class=\"warnings\""), std::string::npos);
}

TEST(SeriesPage, FailedAndEmptyRunsAreNamedAndTheirPagesLinked) {
    const fs::path dir =
        fs::temp_directory_path() / ("series-page-test-" + std::to_string(getpid()));
    // Leftovers from an earlier run that stopped early are removed before copying.
    fs::remove_all(dir);
    fs::copy(runsFixture, dir, fs::copy_options::recursive);
    // With its results_ files gone, run-02 has nothing to read and is left out.
    for (const auto& entry : fs::directory_iterator(dir / "run-02")) {
        if (entry.path().filename().string().starts_with("results_")) fs::remove(entry.path());
    }
    // A report.html in a run folder makes the page link that run's name to it.
    std::ofstream(dir / "run-01" / "report.html") << "<!DOCTYPE html>";
    std::ofstream(dir / "job.json")
        << R"({"schema_version": 1, "series": "runs", "program": "shardfall", "runs": 5,
              "order": [{"run": "run-01", "exit_status": 0}, {"run": "run-02", "exit_status": 0},
                        {"run": "run-03", "exit_status": 3}, {"run": "run-04", "exit_status": 0},
                        {"run": "run-05", "exit_status": 0}]})";
    const Series series = readSeries(dir.string());
    const SeriesFigures figures = seriesFiguresOf(series, 0.05);

    ASSERT_EQ(series.runs.size(), 5u);
    // A nonzero exit status in the order record marks the series as failed.
    EXPECT_TRUE(series.failed);
    // The run left out still counts among the five runs, with no report and no rate.
    EXPECT_FALSE(series.runs[1].report);
    EXPECT_FALSE(figures.rates[1]);
    // The left-out run is named by its full path and the failed run by its name alone, in run
    // order.
    EXPECT_EQ(figures.warnings,
              (std::vector<std::string>{
                  (dir / "run-02").string() + ": no results_*.txt files; run left out",
                  "run-03: the job did not end in order (status 3)"}));
    EXPECT_EQ(series.facts.front(), (Fact{"program", "shardfall"}));
    const std::string page = formatSeriesHtml(series, figures);
    EXPECT_NE(page.find("<td class=\"text\"><a href=\"run-01/report.html\">run-01</a>"),
              std::string::npos);
    // Both run-02, which has no results, and run-03, which failed, are marked incomplete.
    EXPECT_EQ(countOf(page, "<tr class=\"incomplete\">"), 2u);
    EXPECT_NE(page.find("<li>run-03: the job did not end in order (status 3)</li>"),
              std::string::npos);

    // No run left results: still a series, told run by run.
    for (const fs::path& run : subfoldersOf(dir)) {
        for (const auto& entry : fs::directory_iterator(run)) {
            if (entry.path().filename().string().starts_with("results_")) fs::remove(entry.path());
        }
    }
    EXPECT_TRUE(isSeriesFolder(dir.string()));
    const Series empty = readSeries(dir.string());
    // A record of the wrong types is read as far as it goes.
    std::ofstream(dir / "job.json") << R"({"series": 1, "order": [{"run": 3}, 7]})";
    // With "series" not a string the folder is no longer a series, but the run subfolders are
    // still read.
    EXPECT_FALSE(isSeriesFolder(dir.string()));
    EXPECT_EQ(readSeries(dir.string()).runs.size(), 5u);
    // The folder is removed before the asserts on the empty series, so a failed assert cannot
    // leave it behind.
    fs::remove_all(dir);
    ASSERT_EQ(empty.runs.size(), 5u);
    EXPECT_EQ(seriesFiguresOf(empty, 0.05).warnings.size(), 6u);  // 5 left out, 1 failed
}

TEST(SeriesPage, DriftAndOutlyingRunsAreWarnedAbout) {
    const struct {
        std::vector<double> rates;
        std::vector<std::string> warnings;
    } cases[] = {
        {{100, 99, 101, 100.5, 99.5}, {}},
        {{100, 101, 102, 103, 104, 105},
         {"the aggregate rate rises with run order (Mann-Kendall p = 0.00278): the machine "
          "drifted during the series"}},
        {{100, 99, 101, 100.5, 99.5, 100.2, 99.8, 60},
         {"run-08 is an outlier (60 against a median of 99.9); kept"}},
    };
    for (const auto& c : cases) {
        // Six rising rates give Kendall's S = 15, whose exact two-sided p is 2 / 720 = 0.00278.
        // The eight-value median sits between 99.8 and 100, which gives 99.9.
        const SeriesFigures figures = seriesFiguresOf(seriesOfRates(c.rates), 0.05);
        EXPECT_EQ(figures.warnings, c.warnings);
    }
}
