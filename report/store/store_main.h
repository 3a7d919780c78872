// benchreport's commands on the results store: store, history, compare --db, and --db DB job ID.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

using CommandMain = std::function<int(const std::vector<std::string>&)>;

// The exit status when args name a store command; absent otherwise. report and compare are
// benchreport's commands on folders, which a stored job is written out for.
std::optional<int> storeCommandsMain(const std::vector<std::string>& args, const CommandMain& report,
                                     const CommandMain& compare);
