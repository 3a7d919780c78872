// Bytes kept in the store as text: zlib-compressed, then base64, so that one TEXT column holds
// them in SQLite and PostgreSQL alike.
#pragma once

#include <optional>
#include <string>

std::string compressedText(const std::string& bytes);

// Absent when the text is not what compressedText wrote.
std::optional<std::string> expandedText(const std::string& text, std::size_t size);
