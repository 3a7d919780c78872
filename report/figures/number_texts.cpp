// The formats of the numbers' texts, through printf's conversions and std::to_chars.
#include "figures/number_texts.h"

#include <charconv>
#include <cstdio>

namespace {

// Formats one double through a 64-byte buffer; snprintf cuts anything longer and always ends the
// text, so the returned string never runs past the buffer.
std::string printed(const char* format, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

}  // namespace

std::string tidyText(double value) {
    char buffer[64];
    // General form with at most 10 significant digits and no trailing zeros, as %.10g would: 0.1
    // stays "0.1", 1e20 becomes "1e+20".
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 10);
    return std::string(buffer, result.ptr);
}

double tidy(double value) {
    const std::string text = tidyText(value);
    double out = value;
    // Reads those digits back, so the returned double is exactly the value tidyText prints; if
    // parsing fails, from_chars leaves out untouched and the input value comes back.
    std::from_chars(text.data(), text.data() + text.size(), out);
    return out;
}

std::string pText(double p) { return printed("%.3g", p); }

std::string percentText(double percent, bool sign) {
    return printed(sign ? "%+.1f %%" : "%.1f %%", percent);
}

std::string roundPercentText(double percent) { return printed("%g %%", percent); }

std::string oneDecimal(double percent) { return printed("%.1f", percent); }

std::string changeText(double percent) { return printed("%+.2f%%", percent); }

std::string spreadText(double percent) { return printed("±%.1f%%", percent); }

std::string runsText(std::size_t runs) {
    return std::to_string(runs) + (runs == 1 ? " run" : " runs");
}

std::string alphaText(double alpha) { return printed("%g", alpha); }

// alpha 0.05 gives (1 - 0.05) * 100, which %g prints with six significant digits as "95%".
std::string confidenceText(double alpha) { return printed("%g%%", (1 - alpha) * 100); }
