// The multiplicity adjustment and the detectable change on known values.
#include <gtest/gtest.h>

#include <cmath>

#include "figures/detectable_change.h"
#include "figures/multiplicity.h"

TEST(Multiplicity, BenjaminiHochbergStepsUpOverThePValuesPresent) {
    const struct {
        std::vector<std::optional<double>> p, adjusted;
    } cases[] = {
        {{0.01, 0.04, 0.03, 0.005}, {0.02, 0.04, 0.04, 0.02}},
        // Absent values are outside the family.
        {{0.01, std::nullopt, 0.04}, {0.02, std::nullopt, 0.04}},
        // Never above 1; one value is its own.
        {{0.9, 0.8}, {0.9, 0.9}},
        {{0.3}, {0.3}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        const auto adjusted = adjustedPValues(c.p);
        ASSERT_EQ(adjusted.size(), c.adjusted.size());
        for (std::size_t i = 0; i < adjusted.size(); ++i) {
            ASSERT_EQ(adjusted[i].has_value(), c.adjusted[i].has_value()) << i;
            if (adjusted[i]) {
                EXPECT_NEAR(*adjusted[i], *c.adjusted[i], 1e-12) << i;
            }
        }
    }
}

TEST(DetectableChange, ShrinksWithRunsAndAgreesWithTheRunsNeeded) {
    // No verdict with 3 runs a side, hence no detectable change.
    EXPECT_FALSE(detectableShift(3, 3, 0.05));
    double previous = INFINITY;
    // Exact sizes (up to 100 runs together), then the large-sample figure.
    for (std::size_t runs : {4u, 5u, 8u, 12u, 20u, 50u, 100u, 200u}) {
        const std::optional<double> shift = detectableShift(runs, runs, 0.05);
        ASSERT_TRUE(shift) << runs;
        EXPECT_LT(*shift, previous) << runs;
        previous = *shift;
    }
    // Large samples: the t test's figure over the U test's efficiency (3 / pi), about.
    const double normal = 2 * (1.95996 + 0.84162) / std::sqrt(2.0 * 200) / std::sqrt(3 / M_PI);
    EXPECT_NEAR(*detectableShift(200, 200, 0.05), normal, 0.05 * normal);

    // Rates whose log spread is 0.05 a side: the runs needed for the mdc of 8 runs are 8.
    const std::vector<double> rates{100 * std::exp(-0.05), 100, 100 * std::exp(0.05)};
    std::vector<double> eight;
    for (int i = 0; i < 8; ++i) eight.push_back(rates[i % 3]);
    const double mdc = *detectableChangePercent(eight, eight, 0.05);
    EXPECT_EQ(runsNeededFor(mdc * 1.0001, eight, eight, 0.05), 8u);
    EXPECT_EQ(runsNeededFor(mdc * 0.9999, eight, eight, 0.05), 9u);
    // Identical runs detect any change with the fewest runs a verdict needs.
    EXPECT_EQ(runsNeededFor(5, {1, 1}, {1, 1}, 0.05), 4u);
    EXPECT_FALSE(runsNeededFor(5, {1}, {1, 1}, 0.05));
}
