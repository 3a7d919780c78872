// The text tables of every command: rows padded into aligned columns, and CSV's quoting.
#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <vector>

// Text columns (left[c]) pad on the right, numbers on the left; trailing blanks are cut. Only
// the first `measured` rows set the columns' widths: a row below them may run over.
std::string alignedRows(const std::vector<std::vector<std::string>>& rows,
                        const std::vector<bool>& left,
                        std::size_t measured = std::numeric_limits<std::size_t>::max());

// A CSV field, quoted when it holds a comma, a quote or a line break.
std::string csvField(const std::string& text);
