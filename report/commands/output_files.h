// The files every command writes beside its printed output: --plot's standalone SVG of the
// page's charts, and --html's page.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "outputs/svg_chart.h"

// Writes the files asked for (a path given), each made only then; a file that could not be
// written is told on stderr after `command` ("benchreport compare: plot: ..."). False when
// one was not written.
bool writeOutputFiles(const std::string& command, const std::optional<std::string>& plot,
                      const std::function<std::vector<Chart>()>& charts,
                      const std::optional<std::string>& html,
                      const std::function<std::string()>& page);
