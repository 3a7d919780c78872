// The folders of runs: a job folder holds results_*.txt files; a folder of runs (benchjob --runs)
// holds run folders, each a job folder; results files named one by one form a run per folder
// they lie in.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// Whether the folder holds a results_*.txt file itself.
bool holdsResults(const std::filesystem::path& dir);

// The subfolders of dir, by name, less hidden ones (an interrupted run set aside).
std::vector<std::filesystem::path> subfoldersOf(const std::filesystem::path& dir);

// The arguments of each run: a job folder, the run folders of a folder of runs, or the results
// files of one folder. Run folders without results files are named in leftOut, one line each.
std::vector<std::vector<std::string>> runArgumentsOf(const std::vector<std::string>& args,
                                                     std::vector<std::string>& leftOut);

// The label of a run or a side: its arguments joined by blanks.
std::string setLabel(const std::vector<std::string>& args);

// A folder without results files of its own, with a run folder that holds some or a job.json
// that records a series of runs (benchjob --runs).
bool isSeriesFolder(const std::string& path);
