// Simulated histories for the change-point method: how often a flat history reports a change
// point, how often a 10 % step is found and where, and that a slow drift is found. The
// generators are seeded, so every run of the test draws the same histories.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "store/change_points.h"

namespace {

// Run rates around 1000 with a 3 % lognormal run-to-run spread, scaled by level(i).
template <typename Level>
std::vector<double> history(std::mt19937_64& random, std::size_t runs, Level level) {
    std::normal_distribution<double> noise(0, 0.03);
    std::vector<double> out;
    for (std::size_t i = 0; i < runs; ++i) out.push_back(1000 * level(i) * std::exp(noise(random)));
    return out;
}

TEST(ChangePointSimulation, FlatHistoriesOfSixtyRunsRarelyReportAChange) {
    std::mt19937_64 random(2301);
    const int histories = 300;
    int reported = 0;
    for (int h = 0; h < histories; ++h) {
        if (!changePoints(history(random, 60, [](std::size_t) { return 1.0; }), {}).empty())
            ++reported;
    }
    RecordProperty("flat_histories_reporting", reported);
    // alpha is 0.01: 300 histories report 3 on average; 15 (5 %) is far beyond chance.
    EXPECT_LE(reported, histories * 5 / 100);
}

TEST(ChangePointSimulation, ATenPercentStepIsFoundAndPlaced) {
    std::mt19937_64 random(2302);
    for (const std::size_t after : {5u, 10u, 30u}) {
        const std::size_t runs = 40, at = runs - after;
        const int histories = 60;
        int found = 0, placed = 0;
        for (int h = 0; h < histories; ++h) {
            const auto points =
                changePoints(history(random, runs, [&](std::size_t i) { return i < at ? 1.0 : 0.9; }), {});
            if (points.empty()) continue;
            ++found;
            for (const SplitTest& point : points) {
                if (std::abs(static_cast<long>(point.index) - static_cast<long>(at)) <= 2) {
                    ++placed;
                    break;
                }
            }
        }
        RecordProperty("step_found_with_" + std::to_string(after) + "_after", found);
        EXPECT_GE(found, histories * 80 / 100) << after << " runs after the step";
        EXPECT_GE(placed, histories * 80 / 100) << after << " runs after the step";
    }
}

TEST(ChangePointSimulation, ADriftOfOnePercentALabelOverTwentyLabelsIsFound) {
    std::mt19937_64 random(2303);
    int found = 0;
    const int histories = 20;
    for (int h = 0; h < histories; ++h) {
        // Three runs a label.
        const auto rates = history(random, 60, [](std::size_t i) { return std::pow(0.99, i / 3); });
        if (!changePoints(rates, {}).empty()) ++found;
    }
    EXPECT_EQ(found, histories);
}

}  // namespace
