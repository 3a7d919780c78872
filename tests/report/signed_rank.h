// The Wilcoxon signed-rank test of paired differences, which benchreport does not use: the
// simulation tests measure the old frame-by-frame verdict with it, for the record.
#pragma once

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "figures/significance_tests.h"

// Number of subsets of {1..n} for every sum from 0 to n(n+1)/2.
inline std::vector<double> signedRankCounts(std::size_t n) {
    const std::size_t top = n * (n + 1) / 2;
    std::vector<double> ways(top + 1, 0);
    ways[0] = 1;
    for (std::size_t k = 1; k <= n; ++k) {
        for (std::size_t s = top; s >= k; --s) ways[s] += ways[s - k];
    }
    return ways;
}

// Zero differences are dropped. Exact when no difference was zero, no two absolute differences
// tie and fewer than 50 remain; otherwise the normal approximation with tie and continuity
// corrections. Absent for fewer than minTestValues differences; p is 1 when fewer than that
// are not zero.
inline std::optional<TestOutcome> signedRank(const std::vector<double>& differences) {
    std::vector<double> sizes, signs;
    for (double d : differences) {
        if (d == 0) continue;
        sizes.push_back(std::fabs(d));
        signs.push_back(d > 0 ? 1 : 0);
    }
    if (differences.size() < minTestValues) return std::nullopt;
    TestOutcome out;
    // Pairs that (nearly) all agree exactly hold no evidence of a change.
    if (sizes.size() < minTestValues) return out;
    const Ranked ranked = rankOf(sizes);
    for (std::size_t i = 0; i < sizes.size(); ++i) out.statistic += signs[i] * ranked.ranks[i];
    const bool zeros = sizes.size() != differences.size();
    if (!zeros && ranked.tieSum == 0 && sizes.size() < 50) {
        out.exact = true;
        out.pValue = twoSidedExact(signedRankCounts(sizes.size()), out.statistic);
        return out;
    }
    const double n = static_cast<double>(sizes.size());
    const double variance = n * (n + 1) * (2 * n + 1) / 24 - ranked.tieSum / 48;
    out.pValue = twoSidedNormal(out.statistic, n * (n + 1) / 4, variance);
    return out;
}

// Smallest two-sided p-value the signed-rank test can give for n pairs (exact, no ties).
inline double smallestSignedRankP(std::size_t n) {
    return std::min(1.0, 2 / std::exp2(static_cast<double>(n)));
}
