// Comparing sets of runs: fixture jobs and run sets drawn from known distributions
// (tests/fixtures/compare/generate.py) and runs made in memory (simulated_runs.h): the rates
// over common work, the verdict and its absence, the warnings, and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "figures/run_comparison.h"
#include "reading/job_folder.h"
#include "report_fixtures.h"
#include "figures/run_sets.h"
#include "simulated_runs.h"

namespace {

// The fixture job folder read as benchreport compare reads a run.
ComparedJob comparedJob(const std::string& name) {
    // The folder is passed as a one-element list of paths, so each fixture folder is read as a
    // single job.
    JobFiles files = readJobFiles({(std::filesystem::path(COMPARE_FIXTURES) / name).string()});
    ComparedJob job;
    job.label = name;
    job.metadata = files.metadata;
    // The metadata is copied into the job first, and only the parsed results are moved. The report
    // is then assembled against the job's own copy of the metadata.
    job.report = assembleReport(std::move(files.parsed), job.metadata);
    return job;
}

std::vector<ComparedJob> runSet(const std::string& name) {
    // The named fixture folder is read as a set of runs, and only its runs are kept for the
    // comparison.
    return readRunSet({(std::filesystem::path(COMPARE_FIXTURES) / name).string()}, "BASE").runs;
}

// Matching a fragment lets a test check a warning or note without matching the numbers inside it.
// This is false for an empty list.
bool anyContains(const std::vector<std::string>& lines, const std::string& piece) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(piece) != std::string::npos; });
}

// The values are taken by copy, so sorting them leaves the caller's rates in run order. medianOf
// is handed the sorted copy.
double medianOfCopy(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return medianOf(values);
}

}  // namespace

TEST(JobComparison, FindsAClearSpeedUpOverRuns) {
    // The new runs take 0.85 of the base time: rates 17.6 % higher, run spread 2 %.
    const std::vector<ComparedJob> base = runSet("shardfall-runs-base");
    const std::vector<ComparedJob> next = runSet("shardfall-runs-faster");
    ASSERT_EQ(base.size(), 5u);
    const Comparison c = compareRunSets(base, next, 0.05);
    EXPECT_TRUE(c.verdict);
    ASSERT_EQ(c.ranks.size(), 2u);
    for (const RateComparison* r : {&c.ranks[0].rates, &c.ranks[1].rates, &c.job.rates}) {
        EXPECT_EQ(r->baseRates.size(), 5u);
        // 1 / 0.85 is about 1.176, which gives the 17.6 % rise. The tolerance of 3 points allows
        // for the 2 % spread between runs.
        EXPECT_NEAR(*r->changePercent, 17.6, 3);
        EXPECT_GT(*r->ciLowPercent, 0);
        EXPECT_LT(*r->ciLowPercent, *r->changePercent);
        EXPECT_GT(*r->ciHighPercent, *r->changePercent);
        // 5 runs against 5 all apart: the smallest p the U test gives.
        EXPECT_NEAR(*r->pValue, 2.0 / 252, 1e-9);
        EXPECT_TRUE(r->significant);
        // baseRates is kept in run order, so its median is taken through a sorted copy.
        EXPECT_DOUBLE_EQ(*r->baseMedian, medianOfCopy(r->baseRates));
        // These bounds bracket the 2 % run spread the fixture was drawn with.
        EXPECT_GT(*r->baseCvPercent, 0.5);
        EXPECT_LT(*r->baseCvPercent, 5);
    }
    // The job's rate in a run is the sum of its ranks' rates there.
    for (std::size_t i = 0; i < 5; ++i) {
        // Rates are aligned by run index across ranks and the job, so run i of each rank sums to
        // run i of the job.
        EXPECT_NEAR(c.job.rates.newRates[i],
                    c.ranks[0].rates.newRates[i] + c.ranks[1].rates.newRates[i], 1e-9);
    }
    EXPECT_EQ(c.baseRuns.size(), 5u);
    // Both ranks change by the same factor, so their geometric mean change matches the per-rank
    // change.
    EXPECT_NEAR(*c.job.geomeanChangePercent, 17.6, 3);
}

TEST(JobComparison, ASetAgainstItselfIsNoChange) {
    const std::vector<ComparedJob> runs = runSet("shardfall-runs-base");
    // Five runs a side meet the four needed at 0.05, so the verdict is given even though nothing
    // changed.
    const Comparison c = compareRunSets(runs, runs, 0.05);
    EXPECT_TRUE(c.verdict);
    EXPECT_NEAR(*c.job.rates.changePercent, 0, 1e-9);
    // Each rate ties with its own copy, which puts the U statistic at its centre and p at 1.
    EXPECT_NEAR(*c.job.rates.pValue, 1, 1e-9);
    EXPECT_LT(*c.job.rates.ciLowPercent, 0);
    EXPECT_GT(*c.job.rates.ciHighPercent, 0);
    EXPECT_FALSE(c.job.rates.significant);
}

TEST(JobComparison, OneRunAgainstOneKeepsTheChangeButGivesNoVerdict) {
    // Base ran 14 frames, new 18 at 0.9 of the base time: the steps both drew are 2 to 14.
    const ComparedJob base = comparedJob("shardfall-base"), next = comparedJob("shardfall-faster");
    // Each job is wrapped in a one-element set, so one run a side is compared.
    const Comparison c = compareRunSets({base}, {next}, 0.05);
    EXPECT_FALSE(c.verdict);
    ASSERT_EQ(c.ranks.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const RankComparison& r = c.ranks[i];
        // Steps 2 to 14 inclusive are 13 frames.
        EXPECT_EQ(r.framesCompared, 13u);
        double triangles = 0, baseTime = 0, newTime = 0;
        // Index 1 is step 2 and index 13 is step 14; index 0 is not among the steps both runs
        // compared.
        for (std::size_t f = 1; f < 14; ++f) {
            // The rate is the total work over the total time of the compared frames, not a mean of
            // per-frame rates. Base triangles serve both sides because the work is the same.
            triangles += static_cast<double>(base.report.ranks[i].run.frames[f].triangles);
            baseTime += base.report.ranks[i].run.frames[f].frameTime;
            newTime += next.report.ranks[i].run.frames[f].frameTime;
        }
        EXPECT_NEAR(*r.rates.baseMedian, triangles / baseTime, 1e-9 * triangles / baseTime);
        EXPECT_NEAR(*r.rates.newMedian, triangles / newTime, 1e-9 * triangles / newTime);
        // 100 / 0.9 - 100 is about 11.1 %.
        EXPECT_NEAR(*r.rates.changePercent, 100.0 / 0.9 - 100, 2);
        // With one run a side there is no p-value and no interval, and the change is never marked
        // significant.
        EXPECT_FALSE(r.rates.pValue);
        EXPECT_FALSE(r.rates.ciLowPercent);
        EXPECT_FALSE(r.rates.significant);
    }
    EXPECT_EQ(c.job.positions, 13u);
    EXPECT_EQ(c.notes.front(), "no verdict: a verdict needs at least 4 runs a side (base has 1, new 1)");
    EXPECT_TRUE(anyContains(c.notes, "rank 1: the runs drew 14 to 18 measured frames; the 13 steps "
                                     "that all drew compared"));
    // Lanternis: frame for frame, the points over the time.
    const Comparison l =
        compareRunSets({comparedJob("lanternis-base")}, {comparedJob("lanternis-faster")}, 0.05);
    EXPECT_EQ(l.ranks[0].framesCompared, 9u);
    EXPECT_NEAR(*l.job.rates.changePercent, 25, 3);
}

TEST(JobComparison, VerdictNeedsEnoughRunsForTheLevel) {
    // The smallest two-sided p for n against n is 2 / C(2n, n). Three against three gives 2 / 20 =
    // 0.1, which is too large for 0.05.
    EXPECT_EQ(runsNeededForVerdict(0.05), 4u);  // smallest p with 4 against 4: 0.029
    EXPECT_EQ(runsNeededForVerdict(0.01), 5u);  // 0.0079 with 5 against 5
    // Seven against seven gives 2 / 3432, about 0.00058. Six against six gives 2 / 924, about
    // 0.0022, which is above 0.001.
    EXPECT_EQ(runsNeededForVerdict(0.001), 7u);
    const std::vector<ComparedJob> runs = runSet("shardfall-runs-base");
    const std::vector<ComparedJob> four(runs.begin(), runs.begin() + 4);
    EXPECT_TRUE(compareRunSets(four, four, 0.05).verdict);
    // Four base runs fall short of the five needed at 0.01, even though the new side has five.
    EXPECT_FALSE(compareRunSets(four, runs, 0.01).verdict);
}

TEST(JobComparison, WarnsOfDriftSpreadAndOutliersWithoutDroppingRuns) {
    RunModel model;
    model.runSpread = 0.01;
    // The seed is fixed so the sets are the same on every run. Both sets draw from one generator
    // in turn, so reordering the calls changes the data.
    std::mt19937_64 random(3);
    std::vector<ComparedJob> base = simulatedSet(model, 1, 6, random, "base");
    std::vector<ComparedJob> next = simulatedSet(model, 1.3, 6, random, "new");
    // Base slows down run after run; new run 3 is far off.
    for (std::size_t i = 0; i < base.size(); ++i) {
        for (RankReport& rank : base[i].report.ranks) {
            // Run i's times grow by 5 % per run: run 1 keeps its times and run 6 takes 1.25 times
            // as long. Base rates therefore fall steadily with run order.
            for (FrameBlock& frame : rank.run.frames) frame.frameTime *= 1 + 0.05 * static_cast<double>(i);
        }
    }
    for (RankReport& rank : next[2].report.ranks) {
        // Index 2 is the run named new/run-3. Tripling its times cuts its rates to a third.
        for (FrameBlock& frame : rank.run.frames) frame.frameTime *= 3;
    }
    const Comparison c = compareRunSets(base, next, 0.05);
    EXPECT_TRUE(anyContains(c.warnings, "job: base rates fall with run order (Mann-Kendall p = "))
        << ::testing::PrintToString(c.warnings);
    EXPECT_TRUE(anyContains(c.warnings, "job: new run new/run-3 is an outlier ("))
        << ::testing::PrintToString(c.warnings);
    // A single far run is flagged as an outlier but not read as a trend in the new rates.
    EXPECT_FALSE(anyContains(c.warnings, "new rates")) << ::testing::PrintToString(c.warnings);
    // The outlier is kept: all six new rates stay in the comparison.
    EXPECT_EQ(c.job.rates.newRates.size(), 6u);

    // Identical sets: the spread of the runs is larger than the change of 0.
    const std::vector<ComparedJob> same = simulatedSet(model, 1, 5, random, "same");
    const Comparison aa = compareRunSets(same, same, 0.05);
    EXPECT_TRUE(anyContains(aa.warnings, "job: base runs spread "));
    EXPECT_TRUE(anyContains(aa.warnings, " (CV), more than the change of +0.0 %"));
}

TEST(JobComparison, RanksMissingFromARunAreLeftOut) {
    RunModel model;
    std::mt19937_64 random(4);
    std::vector<ComparedJob> base = simulatedSet(model, 1, 4, random, "base");
    const std::vector<ComparedJob> next = simulatedSet(model, 1, 4, random, "new");
    // The last rank is dropped from the second base run only, the run the note names base/run-2.
    base[1].report.ranks.pop_back();
    const Comparison c = compareRunSets(base, next, 0.05);
    // Only ranks present in every run of both sets are compared, so rank 1 alone remains.
    ASSERT_EQ(c.ranks.size(), 1u);
    EXPECT_EQ(c.ranks[0].rank, 1);
    EXPECT_TRUE(anyContains(c.notes, "rank 2: not in base/run-2; left out"));
    // The job's rate is summed over compared ranks only, so it now equals rank 1's rate.
    EXPECT_DOUBLE_EQ(c.job.rates.baseRates[0], c.ranks[0].rates.baseRates[0]);
}

TEST(JobComparison, RefusesDifferentWorkWithOneLineNamingIt) {
    const ComparedJob base = comparedJob("lanternis-base");
    const std::vector<std::string> depth = workDifferences(base, comparedJob("lanternis-16bit"));
    ASSERT_FALSE(depth.empty());
    EXPECT_EQ(depth.front(),
              "rank 1 draws 16777216 points per frame in base, 65536 in new (another colour "
              "depth)");
    // Different programs give one line rather than a line per differing rank.
    const std::vector<std::string> program = workDifferences(base, comparedJob("shardfall-base"));
    ASSERT_EQ(program.size(), 1u);
    EXPECT_EQ(program.front(), "the jobs ran different programs: base lanternis, new shardfall");

    // Digests: refused when both jobs record one and they differ; absent is nothing to refuse.
    ComparedJob a = comparedJob("shardfall-base"), b = comparedJob("shardfall-faster");
    EXPECT_TRUE(workDifferences(a, b).empty());
    // displays[1] of the first metadata entry is the one reported as rank 2. One side recording a
    // digest is not a difference.
    a.metadata[0].displays[1].workloadDigest = std::string(64, 'a');
    EXPECT_TRUE(workDifferences(a, b).empty());
    b.metadata[0].displays[1].workloadDigest = std::string(64, 'a');
    EXPECT_TRUE(workDifferences(a, b).empty());
    b.metadata[0].displays[1].workloadDigest = std::string(64, 'b');
    // The last two arguments name the sides in the message.
    const std::vector<std::string> digest = workDifferences(a, b, "base run x", "new run y");
    ASSERT_EQ(digest.size(), 1u);
    EXPECT_EQ(digest.front(), "rank 2 ran another workload: digest " + std::string(64, 'a') +
                                  " in base run x, " + std::string(64, 'b') + " in new run y");
}
