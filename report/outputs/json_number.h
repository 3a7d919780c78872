// A number in any of the report's JSON documents: to 10 significant digits (tidy), null when
// there is none or it is not finite, so the same figure reads the same in every document.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>

nlohmann::ordered_json jsonNumber(std::optional<double> value);
