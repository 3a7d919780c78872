// JSON numbers through the shared rounding of figures/number_texts.h.
#include "outputs/json_number.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "figures/number_texts.h"

nlohmann::ordered_json jsonNumber(std::optional<double> value) {
    return value && std::isfinite(*value) ? nlohmann::ordered_json(tidy(*value))
                                          : nlohmann::ordered_json(nullptr);
}
