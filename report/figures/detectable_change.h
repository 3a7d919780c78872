// What a comparison's runs could have found: the minimum detectable change (the change of a
// rate that the verdict calls with 80 % power, at the observed run-to-run spread and run
// counts) and the runs a side that a target change needs.
//
// The runs' log rates are taken as normal with the pooled standard deviation of both sides,
// a change as a shift of the log rates. The verdict (Mann-Whitney U over the runs, exact
// distribution: p < alpha and the interval excluding no change) calls a shift d of two
// samples when the K-th smallest of the differences x_i - y_j lies below d, K following from
// the exact distribution of U. The shift called in 80 % of the cases, in units of the standard
// deviation, is the 80th percentile of that K-th difference over 4000 pairs of standard normal
// samples drawn from a fixed seed: deterministic, and the same for every row with the same
// run counts. Above 100 runs together (where the test uses its normal approximation) it is
// Noether's large-sample figure instead.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

inline constexpr double detectionPower = 0.8;
inline constexpr double defaultTargetChangePercent = 5;

// The shift of the log rates, in standard deviations, that the verdict finds with
// detectionPower for these run counts; absent when no verdict can be reached with them.
std::optional<double> detectableShift(std::size_t baseRuns, std::size_t newRuns, double alpha);

// The pooled standard deviation of the log rates of both sides; absent without two rates a
// side or with a rate that is not above 0.
std::optional<double> logSpread(const std::vector<double>& baseRates,
                                const std::vector<double>& newRates);

// The minimum detectable change in percent: a rate times (1 + mdc / 100), or divided by it,
// is found with detectionPower. Absent when either is.
std::optional<double> detectableChangePercent(const std::vector<double>& baseRates,
                                              const std::vector<double>& newRates, double alpha);

// The fewest runs a side (the same on both) with which a change of targetPercent is found
// with detectionPower at the observed spread; absent when the spread is not known or the
// target needs more than a million runs.
std::optional<std::size_t> runsNeededFor(double targetPercent,
                                         const std::vector<double>& baseRates,
                                         const std::vector<double>& newRates, double alpha);
