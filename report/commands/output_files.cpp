// Writing --plot's and --html's files, and telling which could not be written.
#include "commands/output_files.h"

#include <iostream>

#include "outputs/svg_chart.h"
#include "outputs/whole_file.h"

bool writeOutputFiles(const std::string& command, const std::optional<std::string>& plot,
                      const std::function<std::vector<Chart>()>& charts,
                      const std::optional<std::string>& html,
                      const std::function<std::string()>& page) {
    bool written = true;
    // Each entry holds the output's name, a pointer to its optional path and a function that makes
    // its text. The plot's function wraps charts() in a standalone SVG, so the charts are built
    // only for a requested plot.
    for (const auto& [what, path, text] :
         {std::tuple{"plot", &plot, std::function([&] { return standaloneSvg(charts()); })},
          std::tuple{"page", &html, page}}) {
        if (!*path) continue;
        // A failed write is reported and noted, but the loop goes on, so the page is still tried
        // after a failed plot.
        if (const std::optional<std::string> error = writeWholeFile(**path, text())) {
            std::cerr << command << ": " << what << ": " << *error << "\n";
            written = false;
        }
    }
    return written;
}
