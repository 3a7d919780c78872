// The rank rows of one comparison are one family of tests: their p-values are adjusted with
// the Benjamini-Hochberg step-up procedure, so that the share of false "faster" or "slower"
// rows among those called stays at alpha, and an A/A comparison calls any rank at all with a
// chance of at most alpha. The job row is the primary test and stays as it is.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

// The procedure's name, as the outputs give it.
inline constexpr std::string_view familyCorrectionName() { return "Benjamini-Hochberg"; }

// Benjamini-Hochberg adjusted p-values, in the order given: for the i-th smallest of m
// p-values, the least over j >= i of min(1, p_(j) * m / j). Absent values are not part of the
// family and stay absent.
std::vector<std::optional<double>> adjustedPValues(const std::vector<std::optional<double>>& p);
