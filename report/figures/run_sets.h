// Reading one side of a comparison as a set of runs: a job folder is one run, a folder of run
// folders (benchjob --runs) holds one run per folder, several job folders are several runs,
// and results files named one by one form one run per folder they lie in.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "figures/run_comparison.h"

struct RunSet {
    std::vector<ComparedJob> runs;  // in run order: as given, run folders by name
    std::vector<std::string> leftOut;  // run folders without readable results, one line each
    bool failed = false;  // a file was malformed or unreadable, or a run was left out
    std::optional<std::string> usageError;  // nothing to compare on this side
    std::optional<std::string> refusal;     // a run folder holds two results files for a rank
};

// Whether the folder holds a results_*.txt file itself.
bool holdsResults(const std::filesystem::path& dir);

// The subfolders of dir, by name, less hidden ones (an interrupted run set aside).
std::vector<std::filesystem::path> subfoldersOf(const std::filesystem::path& dir);

// name is "BASE" or "NEW" for the messages. Malformed files are told on stderr.
RunSet readRunSet(const std::vector<std::string>& args, const std::string& name);

// The label of a side: its arguments joined by blanks.
std::string setLabel(const std::vector<std::string>& args);
