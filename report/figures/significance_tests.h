// Two-sided rank tests for comparing two samples, the Hodges-Lehmann shift with its
// distribution-free interval, a rank test for a trend, and the geometric mean of ratios.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

struct TestOutcome {
    double statistic = 0;  // U of the first sample, or W+ (sum of the positive ranks)
    double pValue = 1;     // two-sided
    bool exact = false;    // exact distribution, else normal approximation
};

// Fewer values than this in a sample (or pairs with a non-zero difference) give no test.
inline constexpr std::size_t minTestValues = 3;

// Mann-Whitney U test of two independent samples. Exact without ties when the samples hold
// at most 100 values together; otherwise the normal approximation with tie and continuity
// corrections. Absent when a sample has fewer than minTestValues values.
std::optional<TestOutcome> mannWhitneyU(const std::vector<double>& a, const std::vector<double>& b);

// Wilcoxon signed-rank test of paired differences. Zero differences are dropped. Exact when
// no difference was zero, no two absolute differences tie and fewer than 50 remain;
// otherwise the normal approximation with tie and continuity corrections. Absent for fewer
// than minTestValues differences; p is 1 when fewer than that are not zero.
std::optional<TestOutcome> signedRank(const std::vector<double>& differences);

// The exact null distribution of U without ties: the number of arrangements of the two
// samples giving each U from 0 to n1 * n2.
std::vector<double> mannWhitneyCounts(std::size_t n1, std::size_t n2);

// Smallest two-sided p-value the tests can give for these sizes (exact, no ties).
double smallestMannWhitneyP(std::size_t n1, std::size_t n2);
double smallestSignedRankP(std::size_t n);

// Hodges-Lehmann estimate of the shift from a to b: the median of the differences b[j] - a[i]
// over all pairs. The interval is the distribution-free one that goes with the Mann-Whitney U
// test: from the c-th smallest difference to the c-th largest, c taken from the exact
// distribution of U (no ties assumed) so that the interval covers the true shift with at least
// the confidence asked for. Absent when a sample is empty; interval absent when the sizes are
// too small to reach that confidence.
struct ShiftEstimate {
    double estimate = 0;
    std::optional<double> low, high;
    double coverage = 0;  // the exact coverage of the interval, when there is one
};
std::optional<ShiftEstimate> hodgesLehmann(const std::vector<double>& a,
                                           const std::vector<double>& b, double confidence);

// Mann-Kendall test for a monotonic trend of values in the order given: Kendall's S (pairs in
// order minus pairs out of order) with its exact two-sided p-value from the distribution of
// inversions, ties counted as neither. Absent for fewer than minTestValues values.
std::optional<TestOutcome> trendTest(const std::vector<double>& values);

// Values that lie far from the others: for each value, its distance from the mean of the
// others over their standard deviation (scaled by sqrt(1 + 1/(n - 1))), which follows Student's
// t with n - 2 degrees of freedom for normal values; flagged beyond the two-sided level / n
// quantile (Bonferroni), so that normal values are flagged with a chance of at most level.
// Indices in the order given; none for fewer than 4 values.
std::vector<std::size_t> outlyingValues(const std::vector<double>& values, double level);

// exp(mean(log v)); absent when empty or a value is not above 0.
std::optional<double> geometricMean(const std::vector<double>& values);
