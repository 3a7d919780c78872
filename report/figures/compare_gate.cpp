// Whether a comparison meets a --fail-on condition, and the line that says so.
#include "figures/compare_gate.h"

#include <cstdio>

namespace {

// The order must follow FailCondition's enumerators, because gateFailure indexes this array by the
// enum's value to print the condition's name.
constexpr std::pair<std::string_view, FailCondition> named[] = {
    {"slower", FailCondition::Slower},
    {"faster", FailCondition::Faster},
    {"change", FailCondition::Change},
    {"picture", FailCondition::Picture}};

std::string percentText(double value) {
    char buffer[32];
    // The sign is always printed, with two decimals: 3.456 becomes "+3.46%" and -0.5 becomes
    // "-0.50%".
    std::snprintf(buffer, sizeof buffer, "%+.2f%%", value);
    return buffer;
}

std::string pText(double p) {
    char buffer[32];
    // Three significant digits: 0.000123 stays "0.000123" and 0.04127 becomes "0.0413".
    std::snprintf(buffer, sizeof buffer, "%.3g", p);
    return buffer;
}

// The direction the job's verdict found, when it found one beyond the threshold: -1 slower,
// +1 faster, 0 none.
int direction(const Comparison& c, std::optional<double> threshold) {
    const RateComparison& job = c.job.rates;
    // A direction is found only when the verdict is significant and both interval bounds are
    // known.
    if (!c.verdict || !job.significant || !job.ciLowPercent || !job.ciHighPercent) return 0;
    const double band = threshold.value_or(0);
    // The whole interval must clear the band. With a threshold of 2, the interval [-5.1, -2.3]
    // gives -1, while [-5, -1] straddles -2 and gives 0.
    if (*job.ciHighPercent < -band) return -1;
    if (*job.ciLowPercent > band) return 1;
    return 0;
}

}  // namespace

std::optional<FailCondition> failConditionNamed(std::string_view name) {
    for (const auto& [text, condition] : named) {
        if (text == name) return condition;
    }
    return std::nullopt;
}

std::string_view failConditionNames() { return "slower, faster, change or picture"; }

std::optional<std::string> gateFailure(const Comparison& c,
                                       const std::vector<FailCondition>& conditions,
                                       std::optional<double> thresholdPercent) {
    // The direction is worked out once and shared by every condition.
    const int found = direction(c, thresholdPercent);
    // Conditions are tried in the order given, and the first that is met decides the line.
    for (const FailCondition condition : conditions) {
        if (condition == FailCondition::Picture) {
            // Only a match recorded as false meets picture; otherwise the next condition is tried.
            if (c.pictures.picturesMatch == false)
                return "--fail-on picture: the two sides drew different pictures (" +
                       c.pictures.summary + ")";
            continue;
        }
        // change is met by either direction, so its line still says slower or faster from the
        // direction found.
        const bool met = (condition == FailCondition::Slower && found < 0) ||
                         (condition == FailCondition::Faster && found > 0) ||
                         (condition == FailCondition::Change && found != 0);
        if (!met) continue;
        const RateComparison& job = c.job.rates;
        std::string line = "--fail-on " + std::string(named[static_cast<int>(condition)].first) +
                           ": the job is " + (found < 0 ? "slower" : "faster") + ", " +
                           percentText(*job.changePercent) + " [" + percentText(*job.ciLowPercent) +
                           ", " + percentText(*job.ciHighPercent) + "], p = " + pText(*job.pValue);
        if (thresholdPercent) {
            char band[32];
            // %g drops trailing zeros, so a threshold of 5 prints "5%".
            std::snprintf(band, sizeof band, "%g%%", *thresholdPercent);
            line += std::string(", the whole interval beyond the threshold of ") + band;
        }
        return line;
    }
    return std::nullopt;
}
