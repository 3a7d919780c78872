// The texts of the numbers the report works out, each format written once: beside the
// programs' own 6 significant digits (formatNumber, report_text.h), 10 significant digits for
// CSV and JSON, percentages, p-values and the test's level.
#pragma once

#include <cstddef>
#include <string>

// 10 significant digits: the inputs have 6, so more would show only the noise of the sums.
std::string tidyText(double value);
// The value those digits stand for: what every JSON holds.
double tidy(double value);

// "0.0123": three significant digits.
std::string pText(double p);

// "1.3 %", or "+1.3 %" with the sign: a spread or change in the warnings.
std::string percentText(double percent, bool sign);

// "80 %", "5 %": a round percentage as given (the detection power, the target change).
std::string roundPercentText(double percent);

// "1.3": one decimal, without the sign or the unit.
std::string oneDecimal(double percent);

// "+1.27%": a change in the comparison's table.
std::string changeText(double percent);

// "±1.3%": a spread in the comparison's table.
std::string spreadText(double percent);

// "1 run", "5 runs".
std::string runsText(std::size_t runs);

// "0.05" for the level, "95%" for the confidence of 1 - alpha.
std::string alphaText(double alpha);
std::string confidenceText(double alpha);
