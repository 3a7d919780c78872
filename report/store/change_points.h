// Change points in a series of run rates: E-divisive means (Matteson and James, 2014), as
// Hunter / Apache Otava use it, on the logarithms of the rates, so that a change is relative.
//
// For a segment of the series, every split with at least minSegment runs on each side gets the
// energy statistic Q = m n / (m + n) (2 mean|x - y| - mean|x - x'| - mean|y - y'|), the x on one
// side and the y on the other; the split with the largest Q is the candidate. Its p-value comes
// from a permutation test: the segment's values shuffled, the largest Q over all splits taken
// again, p = (1 + shuffles reaching the observed Q) / (1 + shuffles). A candidate with p <= alpha
// is a change point and both sides are searched again (binary segmentation). On a series without
// change the first test fails with a chance of 1 - alpha, so at most alpha of such series report
// any change point. The shuffles come from a generator seeded with a fixed number: the same
// series gives the same answer every time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

struct ChangePointSettings {
    double alpha = 0.01;
    int permutations = 999;
    std::size_t minSegment = 3;
    std::uint64_t seed = 23;
};

struct SplitTest {
    std::size_t index = 0;  // the first value after the change
    double pValue = 1;      // exact when at most stopAbove; a lower bound otherwise
};

// The best split of values (all above 0) and its p-value; absent when the series is too short.
// The shuffles stop as soon as p is sure to exceed stopAbove.
std::optional<SplitTest> bestSplit(const std::vector<double>& values,
                                   const ChangePointSettings& settings, double stopAbove);

// The change points of the series, by index.
std::vector<SplitTest> changePoints(const std::vector<double>& values,
                                    const ChangePointSettings& settings);

