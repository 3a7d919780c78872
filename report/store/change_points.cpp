// E-divisive means with a permutation test.
#include "store/change_points.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace {

// index is the size of the left part of the best split. q starts at -1 so that the first scored
// split replaces it; it stays at index 0 when no split is scored.
struct Best {
    std::size_t index = 0;
    double q = -1;
};

// The largest Q over the splits of z; moving one value at a time from the right side to the
// left keeps the three sums of distances in O(n) a step.
Best largestEnergy(const std::vector<double>& z, std::size_t minSegment) {
    // within holds the sum of |z[i] - z[j]| over all pairs; it is computed once, in O(n²).
    const std::size_t n = z.size();
    double within = 0;  // all pairs
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i + 1; j < n; ++j) within += std::abs(z[i] - z[j]);
    // left, right and between sum the distances of pairs inside the left part, inside the right
    // part and across the two. At first every value is on the right.
    double left = 0, right = within, between = 0;
    Best best;
    for (std::size_t t = 1; t + minSegment <= n; ++t) {
        // Value t-1 moves from the right to the left.
        const double v = z[t - 1];
        double toLeft = 0, toRight = 0;
        for (std::size_t i = 0; i + 1 < t; ++i) toLeft += std::abs(v - z[i]);
        for (std::size_t j = t; j < n; ++j) toRight += std::abs(v - z[j]);
        // Pairs of v with left values were across and are now left; pairs with right values were
        // right and are now across. Example: z = {0,1,3}, t = 1: toRight = 4, so left 0, right 6-4
        // = 2, between 4.
        left += toLeft;
        right -= toRight;
        between += toRight - toLeft;
        // The sums are still updated for t below minSegment, so they are correct when scoring
        // starts.
        if (t < minSegment) continue;
        const double m = static_cast<double>(t), k = static_cast<double>(n - t);
        // Twice the mean distance across, less the mean distance inside each part. A part of one
        // value has no pairs, so its term is 0.
        const double e = 2 * between / (m * k) - (m > 1 ? 2 * left / (m * (m - 1)) : 0) -
                         (k > 1 ? 2 * right / (k * (k - 1)) : 0);
        const double q = m * k / (m + k) * e;
        // The strict comparison keeps the earliest split when scores tie.
        if (q > best.q) best = {t, q};
    }
    return best;
}

// Splits z[from, to) at its best point when the permutation test accepts it, then searches both
// halves. Every accepted point is appended to found with its absolute index.
void search(const std::vector<double>& z, std::size_t from, std::size_t to,
            const ChangePointSettings& settings, std::vector<SplitTest>& found) {
    // A part shorter than two minimum segments cannot be split.
    if (to - from < 2 * settings.minSegment) return;
    const std::vector<double> part(z.begin() + static_cast<std::ptrdiff_t>(from),
                                   z.begin() + static_cast<std::ptrdiff_t>(to));
    // The seed depends on the settings' seed and the part's bounds, so each part's shuffles are
    // the same whatever order the recursion reaches it.
    std::seed_seq seed{settings.seed, static_cast<std::uint64_t>(from),
                       static_cast<std::uint64_t>(to)};
    std::mt19937_64 local(seed);
    const Best best = largestEnergy(part, settings.minSegment);
    std::vector<double> shuffled = part;
    int reached = 0, done = 0;
    // p = (1 + reached) / (1 + permutations) exceeds alpha once reached + 1 > enough. reached only
    // grows, so the test stops there. Example: alpha 0.05 with 199 permutations gives enough = 10,
    // so the search stops at 10 reaches.
    const double enough = settings.alpha * (settings.permutations + 1);
    for (; done < settings.permutations; ++done) {
        std::shuffle(shuffled.begin(), shuffled.end(), local);
        // The small relative tolerance counts a shuffle that matches the best score up to rounding
        // as reaching it.
        if (largestEnergy(shuffled, settings.minSegment).q >= best.q * (1 - 1e-12)) ++reached;
        if (reached + 1 > enough) return;
    }
    found.push_back({from + best.index, (1.0 + reached) / (1.0 + settings.permutations)});
    search(z, from, from + best.index, settings, found);
    search(z, from + best.index, to, settings, found);
}

// Distances between logs compare ratios of the values. The values must be positive for the logs to
// be finite.
std::vector<double> logsOf(const std::vector<double>& values) {
    std::vector<double> z;
    z.reserve(values.size());
    for (double v : values) z.push_back(std::log(v));
    return z;
}

}  // namespace

// Tests only the best split of the whole series and always returns it, with its p-value. The test
// stops early once p exceeds stopAbove.
std::optional<SplitTest> bestSplit(const std::vector<double>& values,
                                   const ChangePointSettings& settings, double stopAbove) {
    if (values.size() < 2 * settings.minSegment) return std::nullopt;
    const std::vector<double> z = logsOf(values);
    const Best best = largestEnergy(z, settings.minSegment);
    // This is the seed search gives a part with from 0 and to n, so the shuffles match the first
    // test of changePoints on the same values.
    std::seed_seq seed{settings.seed, std::uint64_t{0}, static_cast<std::uint64_t>(z.size())};
    std::mt19937_64 random(seed);
    std::vector<double> shuffled = z;
    int reached = 0, done = 0;
    const double enough = stopAbove * (settings.permutations + 1);
    for (; done < settings.permutations; ++done) {
        std::shuffle(shuffled.begin(), shuffled.end(), random);
        if (largestEnergy(shuffled, settings.minSegment).q >= best.q * (1 - 1e-12)) ++reached;
        // done has not yet been counted for this shuffle, so done + 1 shuffles ran. Example:
        // reached 10 after 12 shuffles gives 11 / 13.
        if (reached + 1 > enough) return SplitTest{best.index, (1.0 + reached) / (2.0 + done)};
    }
    return SplitTest{best.index, (1.0 + reached) / (1.0 + settings.permutations)};
}

std::vector<SplitTest> changePoints(const std::vector<double>& values,
                                    const ChangePointSettings& settings) {
    const std::vector<double> z = logsOf(values);
    std::vector<SplitTest> found;
    // Points are found depth first, left halves before right, and then sorted by index.
    search(z, 0, z.size(), settings, found);
    std::sort(found.begin(), found.end(),
              [](const SplitTest& a, const SplitTest& b) { return a.index < b.index; });
    return found;
}
