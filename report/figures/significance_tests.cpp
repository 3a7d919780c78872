// The Mann-Whitney U and Wilcoxon signed-rank tests: exact distributions for small samples,
// the normal approximation with tie and continuity corrections otherwise (Boost.Math's normal).
#include "figures/significance_tests.h"

#include <algorithm>
#include <boost/math/distributions/normal.hpp>
#include <boost/math/distributions/students_t.hpp>
#include <cmath>
#include <numeric>

#include "figures/rank_statistics.h"

namespace {

struct Ranked {
    std::vector<double> ranks;  // 1-based, midranks for ties
    double tieSum = 0;          // sum of t^3 - t over the groups of t tied values
};

Ranked rankOf(const std::vector<double>& values) {
    std::vector<std::size_t> order(values.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(),
              [&](std::size_t x, std::size_t y) { return values[x] < values[y]; });
    Ranked out;
    out.ranks.resize(values.size());
    for (std::size_t i = 0; i < order.size();) {
        std::size_t j = i;
        while (j + 1 < order.size() && values[order[j + 1]] == values[order[i]]) ++j;
        const double midrank = (static_cast<double>(i + j) / 2) + 1;
        for (std::size_t k = i; k <= j; ++k) out.ranks[order[k]] = midrank;
        const double t = static_cast<double>(j - i + 1);
        out.tieSum += t * t * t - t;
        i = j + 1;
    }
    return out;
}

double twoSidedNormal(double statistic, double mean, double variance) {
    if (!(variance > 0)) return 1;
    const double z = std::max(0.0, std::fabs(statistic - mean) - 0.5) / std::sqrt(variance);
    const boost::math::normal standard;
    return std::min(1.0, 2 * boost::math::cdf(boost::math::complement(standard, z)));
}

// Two-sided p from the counts of a discrete distribution over 0..counts.size()-1.
double twoSidedExact(const std::vector<double>& counts, double statistic) {
    const double total = std::accumulate(counts.begin(), counts.end(), 0.0);
    double below = 0, above = 0;
    for (std::size_t v = 0; v < counts.size(); ++v) {
        const double value = static_cast<double>(v);
        if (value <= statistic + 1e-9) below += counts[v];
        if (value >= statistic - 1e-9) above += counts[v];
    }
    return std::min(1.0, 2 * std::min(below, above) / total);
}

// Number of ways to pick n1 of n1 + n2 ordered places with rank sum minus its least value
// equal to u, for every u from 0 to n1 * n2.
std::vector<double> uCounts(std::size_t n1, std::size_t n2) {
    const std::size_t top = n1 * n2;
    // ways[j][u]: j places chosen so far, u = sum of (place - j') over the chosen ones.
    std::vector<std::vector<double>> ways(n1 + 1, std::vector<double>(top + 1, 0));
    ways[0][0] = 1;
    for (std::size_t place = 0; place < n1 + n2; ++place) {
        for (std::size_t j = std::min(n1, place + 1); j >= 1; --j) {
            // The j-th chosen place at position `place` lies place - (j - 1) above its least.
            const std::size_t shift = place - (j - 1);
            if (shift > n2) continue;
            for (std::size_t u = top; u + 1 > shift; --u) ways[j][u] += ways[j - 1][u - shift];
        }
    }
    return ways[n1];
}

// Number of subsets of {1..n} for every sum from 0 to n(n+1)/2.
std::vector<double> signedRankCounts(std::size_t n) {
    const std::size_t top = n * (n + 1) / 2;
    std::vector<double> ways(top + 1, 0);
    ways[0] = 1;
    for (std::size_t k = 1; k <= n; ++k) {
        for (std::size_t s = top; s >= k; --s) ways[s] += ways[s - k];
    }
    return ways;
}

// Number of orderings of n distinct values for every count of inversions, 0 to n(n-1)/2.
std::vector<double> inversionCounts(std::size_t n) {
    std::vector<double> ways{1};
    for (std::size_t k = 1; k <= n; ++k) {
        // The k-th value adds 0 to k-1 inversions.
        std::vector<double> next(ways.size() + k - 1, 0);
        for (std::size_t s = 0; s < ways.size(); ++s) {
            for (std::size_t add = 0; add < k; ++add) next[s + add] += ways[s];
        }
        ways = std::move(next);
    }
    return ways;
}

}  // namespace

std::vector<double> mannWhitneyCounts(std::size_t n1, std::size_t n2) { return uCounts(n1, n2); }

std::optional<TestOutcome> mannWhitneyU(const std::vector<double>& a,
                                        const std::vector<double>& b) {
    if (a.size() < minTestValues || b.size() < minTestValues) return std::nullopt;
    std::vector<double> both(a);
    both.insert(both.end(), b.begin(), b.end());
    const Ranked ranked = rankOf(both);
    const double n1 = static_cast<double>(a.size()), n2 = static_cast<double>(b.size());
    const double rankSum = std::accumulate(ranked.ranks.begin(), ranked.ranks.begin() +
                                           static_cast<std::ptrdiff_t>(a.size()), 0.0);
    TestOutcome out;
    out.statistic = rankSum - n1 * (n1 + 1) / 2;
    if (ranked.tieSum == 0 && both.size() <= 100) {
        out.exact = true;
        out.pValue = twoSidedExact(uCounts(a.size(), b.size()), out.statistic);
        return out;
    }
    const double n = n1 + n2;
    const double variance = n1 * n2 / 12 * ((n + 1) - ranked.tieSum / (n * (n - 1)));
    out.pValue = twoSidedNormal(out.statistic, n1 * n2 / 2, variance);
    return out;
}

std::optional<TestOutcome> signedRank(const std::vector<double>& differences) {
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

std::optional<ShiftEstimate> hodgesLehmann(const std::vector<double>& a,
                                           const std::vector<double>& b, double confidence) {
    if (a.empty() || b.empty()) return std::nullopt;
    std::vector<double> differences;
    differences.reserve(a.size() * b.size());
    for (double x : a) {
        for (double y : b) differences.push_back(y - x);
    }
    std::sort(differences.begin(), differences.end());
    ShiftEstimate out;
    out.estimate = medianOf(differences);
    // The c-th smallest difference is the lower bound when P(U <= c - 1) stays within the
    // lower tail; c = 0 means no interval reaches the confidence.
    const std::vector<double> counts = uCounts(a.size(), b.size());
    const double total = std::accumulate(counts.begin(), counts.end(), 0.0);
    const double tail = (1 - confidence) / 2;
    std::size_t c = 0;
    double below = 0;
    while (c < counts.size() && (below + counts[c]) / total <= tail + 1e-12) below += counts[c++];
    if (c == 0 || c > differences.size() / 2) return out;
    out.low = differences[c - 1];
    out.high = differences[differences.size() - c];
    out.coverage = 1 - 2 * below / total;
    return out;
}

std::optional<TestOutcome> trendTest(const std::vector<double>& values) {
    if (values.size() < minTestValues) return std::nullopt;
    double inOrder = 0, outOfOrder = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        for (std::size_t j = i + 1; j < values.size(); ++j) {
            if (values[j] > values[i]) ++inOrder;
            if (values[j] < values[i]) ++outOfOrder;
        }
    }
    TestOutcome out;
    out.statistic = inOrder - outOfOrder;
    // Without ties the inversions are the pairs out of order; ties take the middle.
    const double pairs = static_cast<double>(values.size() * (values.size() - 1) / 2);
    out.exact = inOrder + outOfOrder == pairs;
    out.pValue = twoSidedExact(inversionCounts(values.size()), (pairs - out.statistic) / 2);
    return out;
}

double smallestMannWhitneyP(std::size_t n1, std::size_t n2) {
    // 2 / C(n1 + n2, n1), the two extreme arrangements.
    double combinations = 1;
    for (std::size_t k = 1; k <= n1; ++k)
        combinations = combinations * static_cast<double>(n2 + k) / static_cast<double>(k);
    return std::min(1.0, 2 / combinations);
}

double smallestSignedRankP(std::size_t n) {
    return std::min(1.0, 2 / std::exp2(static_cast<double>(n)));
}

std::vector<std::size_t> outlyingValues(const std::vector<double>& values, double level) {
    std::vector<std::size_t> out;
    const std::size_t n = values.size();
    if (n < 4) return out;
    const boost::math::students_t t(static_cast<double>(n - 2));
    const double limit = boost::math::quantile(
        boost::math::complement(t, level / (2 * static_cast<double>(n))));
    for (std::size_t i = 0; i < n; ++i) {
        std::vector<double> others = values;
        others.erase(others.begin() + static_cast<std::ptrdiff_t>(i));
        const std::optional<Spread> spread = spreadOf(others);
        if (!spread->stddev || !(*spread->stddev > 0)) continue;
        const double scale = *spread->stddev * std::sqrt(1 + 1 / static_cast<double>(n - 1));
        if (std::fabs(values[i] - spread->mean) / scale > limit) out.push_back(i);
    }
    return out;
}

std::optional<double> geometricMean(const std::vector<double>& values) {
    if (values.empty()) return std::nullopt;
    double logs = 0;
    for (double v : values) {
        if (!(v > 0) || !std::isfinite(v)) return std::nullopt;
        logs += std::log(v);
    }
    return std::exp(logs / static_cast<double>(values.size()));
}
