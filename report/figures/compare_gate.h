// benchreport compare's gate for CI: the conditions --fail-on names, met by the job's verdict
// or by the picture check, and --threshold's practical band.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "figures/run_comparison.h"

enum class FailCondition { Slower, Faster, Change, Picture };

// "slower", "faster", "change" or "picture"; absent for any other name.
std::optional<FailCondition> failConditionNamed(std::string_view name);

// The names, for the usage text and its errors.
std::string_view failConditionNames();

// One line saying why the first condition met fails the comparison; absent when none is. The
// job's verdict meets slower, faster or change (either); with a threshold the job's whole
// interval must also lie beyond it (below -threshold for slower, above +threshold for faster).
// picture is met when the two sides drew different pictures (picturesMatch false).
std::optional<std::string> gateFailure(const Comparison& comparison,
                                       const std::vector<FailCondition>& conditions,
                                       std::optional<double> thresholdPercent);
