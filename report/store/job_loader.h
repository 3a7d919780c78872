// Reading stored jobs back: a job's files written out as its folder was, for the report's own
// reading code.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "store/history_series.h"
#include "store/store_database.h"

// The job whose id is given, or the one job whose id starts with it. Writes its files into
// under/<its folder's name> and returns that name. Throws StoreError.
std::string extractJob(Store& store, const std::string& id, const std::filesystem::path& under);

// Every stored job of the program (all with none), as the history reads it.
std::vector<HistoryJob> historyJobs(Store& store, const std::optional<std::string>& program);

// A temporary folder removed with everything in it when this goes.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};
