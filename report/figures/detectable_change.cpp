// The minimum detectable change and the runs needed: the verdict's power for normal log rates,
// simulated from a fixed seed (exact test sizes) or by Noether's approximation (large ones).
#include "figures/detectable_change.h"

#include <algorithm>
#include <boost/math/distributions/normal.hpp>
#include <cmath>
#include <cstdint>
#include <map>
#include <numeric>
#include <random>
#include <tuple>

#include "figures/significance_tests.h"

namespace {

// The run counts up to which the U test uses its exact distribution (rank_tests.h).
constexpr std::size_t exactRuns = 100;
constexpr int draws = 4000;
constexpr std::uint64_t seed = 20261213;
// Beyond this many runs a side a target counts as out of reach.
constexpr std::size_t mostRunsNeeded = 1000000;

// Standard normal values from the generator's bits (Box-Muller): the same on every platform,
// unlike std::normal_distribution.
class Normals {
public:
    double next() {
        if (spare) {
            const double out = *spare;
            spare.reset();
            return out;
        }
        const double u1 = uniform(), u2 = uniform();
        const double radius = std::sqrt(-2 * std::log(u1));
        spare = radius * std::sin(2 * M_PI * u2);
        return radius * std::cos(2 * M_PI * u2);
    }

private:
    double uniform() { return (static_cast<double>(bits() >> 11) + 0.5) * 0x1p-53; }
    std::mt19937_64 bits{seed};
    std::optional<double> spare;
};

// The K for which the verdict calls a rise of the second sample when U >= K; absent when no U
// reaches p < alpha. The interval excludes no change from the same K on (its bound is the
// c-th difference, c taken with P(U < c) <= alpha / 2), so K is the test's.
std::optional<std::size_t> callingU(std::size_t n1, std::size_t n2, double alpha) {
    const std::vector<double> counts = mannWhitneyCounts(n1, n2);
    const double total = std::accumulate(counts.begin(), counts.end(), 0.0);
    double below = 0;
    std::optional<std::size_t> largest;  // the largest v with 2 P(U <= v) < alpha
    for (std::size_t v = 0; v < counts.size(); ++v) {
        below += counts[v];
        if (!(2 * below / total < alpha)) break;
        largest = v;
    }
    if (!largest) return std::nullopt;
    return n1 * n2 - *largest;
}

std::optional<double> simulatedShift(std::size_t n1, std::size_t n2, double alpha) {
    const std::optional<std::size_t> k = callingU(n1, n2, alpha);
    if (!k) return std::nullopt;
    Normals normal;
    std::vector<double> x(n1), y(n2), differences(n1 * n2), calledFrom(draws);
    for (double& shift : calledFrom) {
        for (double& v : x) v = normal.next();
        for (double& v : y) v = normal.next();
        std::size_t at = 0;
        for (double a : x) {
            for (double b : y) differences[at++] = a - b;
        }
        // U(d) = #{x_i - y_j < d} reaches K once d passes the K-th smallest difference.
        const auto kth = differences.begin() + static_cast<std::ptrdiff_t>(*k - 1);
        std::nth_element(differences.begin(), kth, differences.end());
        shift = *kth;
    }
    const auto quantile = calledFrom.begin() + static_cast<std::ptrdiff_t>(detectionPower * draws);
    std::nth_element(calledFrom.begin(), quantile, calledFrom.end());
    return std::max(0.0, *quantile);
}

// Noether: U is about normal with its null variance, its mean moved to n1 n2 P(X < Y + d),
// P(X < Y + d) = Phi(d / sqrt 2) for normal values.
std::optional<double> largeSampleShift(std::size_t n1, std::size_t n2, double alpha) {
    const boost::math::normal standard;
    const double a = static_cast<double>(n1), b = static_cast<double>(n2);
    const double z = boost::math::quantile(standard, 1 - alpha / 2) +
                     boost::math::quantile(standard, detectionPower);
    const double excess = z * std::sqrt(a * b * (a + b + 1) / 12) / (a * b);
    if (!(excess < 0.5)) return std::nullopt;
    return std::sqrt(2.0) * boost::math::quantile(standard, 0.5 + excess);
}

}  // namespace

std::optional<double> detectableShift(std::size_t baseRuns, std::size_t newRuns, double alpha) {
    if (baseRuns < minTestValues || newRuns < minTestValues) return std::nullopt;
    if (baseRuns + newRuns > exactRuns) return largeSampleShift(baseRuns, newRuns, alpha);
    // The same run counts recur on every row of a comparison: each is simulated once.
    static std::map<std::tuple<std::size_t, std::size_t, double>, std::optional<double>> known;
    const auto key = std::tuple{baseRuns, newRuns, alpha};
    if (const auto at = known.find(key); at != known.end()) return at->second;
    return known[key] = simulatedShift(baseRuns, newRuns, alpha);
}

std::optional<double> logSpread(const std::vector<double>& baseRates,
                                const std::vector<double>& newRates) {
    if (baseRates.size() < 2 || newRates.size() < 2) return std::nullopt;
    double squares = 0, freedom = 0;
    for (const std::vector<double>* rates : {&baseRates, &newRates}) {
        double mean = 0;
        for (double rate : *rates) {
            if (!(rate > 0) || !std::isfinite(rate)) return std::nullopt;
            mean += std::log(rate);
        }
        mean /= static_cast<double>(rates->size());
        for (double rate : *rates) squares += (std::log(rate) - mean) * (std::log(rate) - mean);
        freedom += static_cast<double>(rates->size() - 1);
    }
    return std::sqrt(squares / freedom);
}

std::optional<double> detectableChangePercent(const std::vector<double>& baseRates,
                                              const std::vector<double>& newRates, double alpha) {
    const std::optional<double> spread = logSpread(baseRates, newRates);
    const std::optional<double> shift = detectableShift(baseRates.size(), newRates.size(), alpha);
    if (!spread || !shift) return std::nullopt;
    return std::expm1(*spread * *shift) * 100;
}

std::optional<std::size_t> runsNeededFor(double targetPercent,
                                         const std::vector<double>& baseRates,
                                         const std::vector<double>& newRates, double alpha) {
    const std::optional<double> spread = logSpread(baseRates, newRates);
    if (!spread || !(targetPercent > 0)) return std::nullopt;
    const double target = std::log1p(targetPercent / 100);
    const auto reaches = [&](std::size_t n) {
        const std::optional<double> shift = detectableShift(n, n, alpha);
        return shift && *spread * *shift <= target;
    };
    // The detectable shift falls as runs are added: the first count in [low, high] that
    // reaches the target, high reaching it.
    const auto firstReaching = [&](std::size_t low, std::size_t high) {
        while (low < high) {
            const std::size_t middle = (low + high) / 2;
            if (reaches(middle)) high = middle; else low = middle + 1;
        }
        return low;
    };
    if (reaches(exactRuns / 2)) return firstReaching(minTestValues, exactRuns / 2);
    if (!reaches(mostRunsNeeded)) return std::nullopt;
    return firstReaching(exactRuns / 2 + 1, mostRunsNeeded);
}
