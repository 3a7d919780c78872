// Which folders hold results files, which hold runs, and which arguments make up each run.
#include "reading/run_folders.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <utility>

#include "reading/job_json.h"

namespace fs = std::filesystem;

// Iterates with an error code, so a missing or unreadable folder, or any listing error, ends the
// loop and gives false instead of throwing. Only the entry's name is checked: any entry named
// "results_*.txt" counts, whatever its kind.
bool holdsResults(const fs::path& dir) {
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with("results_") && name.ends_with(".txt")) return true;
    }
    return false;
}

// The same error code serves the listing and each is_directory check, so a failure on one entry
// also ends the listing early, with the folders found so far.
std::vector<fs::path> subfoldersOf(const fs::path& dir) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        // A hidden folder is no run: benchjob --resume sets an interrupted run aside as one.
        if (it->is_directory(ec) && !it->path().filename().string().starts_with("."))
            out.push_back(it->path());
    }
    // All paths share dir as parent, so sorting whole paths orders the folders by name.
    std::sort(out.begin(), out.end());
    return out;
}

// Arguments keep their order of appearance in the output. A folder without results files of its
// own is taken as a folder of runs, and each subfolder becomes a run. Plain files are grouped by
// the folder they lie in. Example: a/r1.txt, b/r.txt, a/r2.txt give the runs {a/r1.txt, a/r2.txt}
// and {b/r.txt}.
std::vector<std::vector<std::string>> runArgumentsOf(const std::vector<std::string>& args,
                                                     std::vector<std::string>& leftOut) {
    std::vector<std::vector<std::string>> out;
    // Pairs a parent folder with the index in out of the run that collects its files.
    std::vector<std::pair<fs::path, std::size_t>> fileRuns;  // folder of files -> its run
    for (const std::string& arg : args) {
        std::error_code ec;
        if (fs::is_directory(arg, ec) && !holdsResults(arg)) {
            const std::vector<fs::path> folders = subfoldersOf(arg);
            if (folders.empty()) {
                out.push_back({arg});  // reading it tells that it holds no results
                continue;
            }
            for (const fs::path& folder : folders) {
                if (holdsResults(folder)) {
                    out.push_back({folder.string()});
                } else {
                    leftOut.push_back(folder.string() + ": no results_*.txt files; run left out");
                }
            }
        } else if (fs::is_regular_file(arg, ec)) {
            // A bare file name has an empty parent path, so all files named without a folder share
            // one run.
            const fs::path dir = fs::path(arg).parent_path();
            const auto known = std::find_if(fileRuns.begin(), fileRuns.end(),
                                            [&](const auto& run) { return run.first == dir; });
            if (known != fileRuns.end()) {
                out[known->second].push_back(arg);
            } else {
                // The index is taken before push_back, so it points at the entry about to be
                // added.
                fileRuns.emplace_back(dir, out.size());
                out.push_back({arg});
            }
        } else {
            // A folder that holds results itself, or a path that is neither a folder nor a file,
            // is passed on alone; reading it later reports what it is.
            out.push_back({arg});
        }
    }
    return out;
}

std::string setLabel(const std::vector<std::string>& args) {
    std::string out;
    // Example: {"a", "b/c"} gives "a b/c"; no arguments give an empty label.
    for (const std::string& arg : args) out += (out.empty() ? "" : " ") + arg;
    return out;
}

bool isSeriesFolder(const std::string& path) {
    std::error_code ec;
    // A job folder, with results of its own, is never a series, even when it also has subfolders.
    if (!fs::is_directory(path, ec) || holdsResults(path)) return false;
    const std::vector<fs::path> folders = subfoldersOf(path);
    if (std::any_of(folders.begin(), folders.end(),
                    [](const fs::path& folder) { return holdsResults(folder); }))
        return true;
    // A series whose runs all failed is still told run by run.
    const auto record = readJobJsonObject(path);
    // A folder without a readable job.json object is not taken as a series.
    if (!record) return false;
    const auto series = record->find("series");
    return series != record->end() && *series == "runs";
}
