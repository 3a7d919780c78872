// What every report page shares: escaping, and the page's frame with its inline style and
// script (sortable tables, values under the pointer on charts). A page fetches nothing.
#pragma once

#include <string>
#include <vector>

#include "reading/job_provenance.h"

// Text for HTML and SVG content and attribute values: & < > " ' escaped; bytes that are not
// UTF-8 and control characters other than tab and line breaks become U+FFFD, so that a host or
// file name cannot break the page or make the standalone SVG invalid XML.
std::string htmlEscaped(const std::string& text);

// From <!DOCTYPE html> to the opening <main>, with the style and the script inline.
std::string pageStart(const std::string& title);

std::string pageEnd();

// The lines as the page's list of warnings (or notes), with that id; nothing when there are none.
std::string warningsList(const std::string& id, const std::vector<std::string>& lines);

// A <dl> of name and value, one pair a line.
std::string factsList(const std::vector<Fact>& facts);

// The bytes as base64, for data: URLs.
std::string base64Of(const std::string& bytes);
