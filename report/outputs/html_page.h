// What every report page shares: escaping, and the page's frame with its inline style and
// script (sortable tables, values under the pointer on charts). A page fetches nothing.
#pragma once

#include <optional>
#include <string>

// Text for HTML content and attribute values: & < > " ' escaped; bytes that are not UTF-8
// become U+FFFD, so that a host or file name cannot break the page.
std::string htmlEscaped(const std::string& text);

// From <!DOCTYPE html> to the opening <main>, with the style and the script inline.
std::string pageStart(const std::string& title);

std::string pageEnd();

// The bytes as base64, for data: URLs.
std::string base64Of(const std::string& bytes);

// Writes the page to path; the error text when it could not.
std::optional<std::string> writePage(const std::string& page, const std::string& path);
