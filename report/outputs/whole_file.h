// Writing an output file whole or not at all: the bytes go to a temporary name beside it,
// which is renamed to the file's name only once everything was written and synced. A full
// disk or a failed write leaves no cut file behind and the old file, if any, as it was.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The error, or nothing when path now holds exactly bytes.
std::optional<std::string> writeWholeFile(const std::string& path, std::string_view bytes);
