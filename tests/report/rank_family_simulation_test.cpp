// The rank rows' error rate and the minimum detectable change over many simulated sets of
// runs (tests/report/simulated_runs.h): 64 identical ranks rarely give any significant row
// once the ranks are one family, and the stated mdc is the change the verdict finds 80 % of
// the time.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

#include "figures/detectable_change.h"
#include "simulated_runs.h"

namespace {

bool anyRank(const Comparison& c, bool adjusted) {
    return std::any_of(c.ranks.begin(), c.ranks.end(), [&](const RankComparison& rank) {
        const RateComparison& r = rank.rates;
        const std::optional<double> p = adjusted ? r.pAdjusted : r.pValue;
        return p && *p < c.alpha && r.ciLowPercent && (*r.ciLowPercent > 0 || *r.ciHighPercent < 0);
    });
}

// The share of comparisons whose job verdict finds a change by the factor speed.
double found(const RunModel& model, double speed, int runs, int comparisons, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    int hits = 0;
    for (int i = 0; i < comparisons; ++i) {
        const Comparison c = compareRunSets(simulatedSet(model, 1, runs, random, "base"),
                                            simulatedSet(model, speed, runs, random, "new"), 0.05);
        hits += c.job.rates.significant && *c.job.rates.changePercent > 0;
    }
    return static_cast<double>(hits) / comparisons;
}

}  // namespace

TEST(RankFamilySimulation, SixtyFourIdenticalRanksRarelyGiveAnySignificantRow) {
    RunModel model;
    model.ranks = 64;
    model.frames = 6;
    std::mt19937_64 random(21);
    constexpr int comparisons = 500;
    int corrected = 0, uncorrected = 0;
    for (int i = 0; i < comparisons; ++i) {
        const Comparison c = compareRunSets(simulatedSet(model, 1, 8, random, "base"),
                                            simulatedSet(model, 1, 8, random, "new"), 0.05);
        const bool any = std::any_of(c.ranks.begin(), c.ranks.end(),
                                     [](const RankComparison& r) { return r.rates.significant; });
        EXPECT_EQ(any, anyRank(c, true));
        corrected += any;
        uncorrected += anyRank(c, false);
    }
    std::cout << "A/A, 64 ranks, 8 runs a side, " << comparisons
              << " comparisons: any significant rank " << double(corrected) / comparisons
              << " (Benjamini-Hochberg), " << double(uncorrected) / comparisons
              << " uncorrected\n";
    EXPECT_LE(double(corrected) / comparisons, 0.07);
}

TEST(RankFamilySimulation, TheStatedMdcIsTheChangeFoundEightyPercentOfTheTime) {
    for (const double spread : {0.03, 0.08}) {
        RunModel model;
        model.runSpread = spread;
        model.frames = 8;
        std::mt19937_64 random(22);
        std::vector<double> stated;
        for (int i = 0; i < 300; ++i) {
            const Comparison c = compareRunSets(simulatedSet(model, 1, 8, random, "base"),
                                                simulatedSet(model, 1, 8, random, "new"), 0.05);
            stated.push_back(*c.job.rates.mdcPercent);
        }
        std::nth_element(stated.begin(), stated.begin() + 150, stated.end());
        const double mdc = stated[150] / 100;
        // The change found 80 % of the time lies within 25 % of the median stated mdc.
        const double below = found(model, 1 + 0.75 * mdc, 8, 400, 23);
        const double above = found(model, 1 + 1.25 * mdc, 8, 400, 24);
        std::cout << "run spread " << spread * 100 << " %, 8 runs a side: median mdc "
                  << mdc * 100 << " %, found at 0.75 mdc " << below << ", at 1.25 mdc " << above
                  << ", at the mdc " << found(model, 1 + mdc, 8, 400, 25) << "\n";
        EXPECT_LT(below, detectionPower) << spread;
        EXPECT_GT(above, detectionPower) << spread;
    }
}
