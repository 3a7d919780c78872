// Plain-text tables: cells padded into columns, and CSV fields quoted when they must be.
#include "outputs/text_table.h"

#include <algorithm>

// Widths come only from the first `measured` rows, counted down as each row is read. Later rows
// are padded to those widths.
std::string alignedRows(const std::vector<std::vector<std::string>>& rows,
                        const std::vector<bool>& left, std::size_t measured) {
    std::vector<std::size_t> widths;
    for (const auto& row : rows) {
        if (measured-- == 0) break;
        widths.resize(std::max(widths.size(), row.size()));
        for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
    }
    std::string out;
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t c = 0; c < row.size(); ++c) {
            if (c > 0) line += "  ";
            // A cell already wider than its column, from a row below the measured ones, gets no
            // padding and pushes the rest of its line right.
            const std::size_t pad = widths[c] > row[c].size() ? widths[c] - row[c].size() : 0;
            if (c < left.size() && left[c]) {
                line += row[c];
                line.append(pad, ' ');
            } else {
                line.append(pad, ' ');
                line += row[c];
            }
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line + "\n";
    }
    return out;
}

// Quotes inside a quoted field are doubled: a"b becomes "a""b".
std::string csvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}
