// The comparison's error rates over many simulated sets of runs (tests/report/simulated_runs.h):
// how often identical settings are called different, how often a real change is found, and
// how often the interval holds the true change. The frame test that compared the frames of
// one run with those of another is measured on the same data for the record.
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>

#include "figures/significance_tests.h"
#include "simulated_runs.h"

namespace {

constexpr int comparisons = 2000;

// The old verdict: signed-rank test on the log rate ratios of the matched steps of the first
// run of each side.
bool frameTestCallsIt(const ComparedJob& base, const ComparedJob& next) {
    std::vector<double> logRatios;
    const auto& a = base.report.ranks.front().run.frames;
    const auto& b = next.report.ranks.front().run.frames;
    for (std::size_t i = 1; i < a.size(); ++i)
        logRatios.push_back(std::log(a[i].frameTime / b[i].frameTime));
    const auto test = signedRank(logRatios);
    return test && test->pValue < 0.05;
}

struct Rates {
    double significant = 0, faster = 0, covered = 0, frameTest = 0;
};

Rates simulate(const RunModel& model, double speed, int runs, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    Rates out;
    for (int i = 0; i < comparisons; ++i) {
        const std::vector<ComparedJob> base = simulatedSet(model, 1, runs, random, "base");
        const std::vector<ComparedJob> next = simulatedSet(model, speed, runs, random, "new");
        const Comparison c = compareRunSets(base, next, 0.05);
        const RateComparison& job = c.job.rates;
        out.significant += job.significant;
        out.faster += job.significant && *job.changePercent > 0;
        const double truth = (speed - 1) * 100;
        out.covered += job.ciLowPercent && *job.ciLowPercent <= truth && truth <= *job.ciHighPercent;
        out.frameTest += frameTestCallsIt(base.front(), next.front());
    }
    for (double* rate : {&out.significant, &out.faster, &out.covered, &out.frameTest})
        *rate /= comparisons;
    return out;
}

}  // namespace

TEST(ComparisonSimulation, IdenticalSettingsAreRarelyCalledDifferent) {
    // Run-to-run noise of 3 % and 10 %, frames within a run correlated.
    for (const double spread : {0.03, 0.10}) {
        RunModel model;
        model.runSpread = spread;
        const Rates rates = simulate(model, 1, 5, 14);
        std::cout << "A/A, 5 runs a side, run spread " << spread * 100 << " %: verdict "
                  << rates.significant << ", interval coverage " << rates.covered
                  << ", within-run frame test " << rates.frameTest << "\n";
        EXPECT_LE(rates.significant, 0.07) << spread;
        EXPECT_NEAR(rates.covered, 0.95, 0.03) << spread;
    }
}

TEST(ComparisonSimulation, FindsATenPercentChangeWithFiveRunsASide) {
    RunModel model;  // 3 % run-to-run spread
    const Rates rates = simulate(model, 1.10, 5, 15);
    std::cout << "10 % faster, 5 runs a side: found " << rates.faster << ", interval coverage "
              << rates.covered << ", within-run frame test " << rates.frameTest << "\n";
    EXPECT_GE(rates.faster, 0.80);
    EXPECT_NEAR(rates.covered, 0.95, 0.03);
}

TEST(ComparisonSimulation, FewerThanFourRunsASideNeverGiveAVerdict) {
    RunModel model;
    std::mt19937_64 random(16);
    for (int runs = 1; runs <= 3; ++runs) {
        const Comparison c = compareRunSets(simulatedSet(model, 1, runs, random, "base"),
                                            simulatedSet(model, 2, runs, random, "new"), 0.05);
        EXPECT_FALSE(c.verdict) << runs;
        EXPECT_FALSE(c.job.rates.pValue) << runs;
        EXPECT_FALSE(c.job.rates.ciLowPercent) << runs;
        EXPECT_FALSE(c.job.rates.significant) << runs;
        EXPECT_NEAR(*c.job.rates.changePercent, 100, 20) << runs;  // the change figure stays
    }
}
