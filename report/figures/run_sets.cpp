/*
 * Turns one side's arguments into runs and reads each run. runArguments groups the arguments into
 * one list per run. readRunSet passes each list through readJobFiles and assembleReport, and keeps
 * only runs whose report has ranks and a single program. holdsResults tells a job folder from a
 * folder of run folders. subfoldersOf gives those run folders sorted by path, which fixes run
 * order. A refusal from any run stops reading at once, and every run left out is printed on stderr
 * and marks the side as failed.
 */
#include "figures/run_sets.h"

#include <algorithm>
#include <filesystem>
#include <iostream>

#include "reading/job_folder.h"

namespace fs = std::filesystem;

bool holdsResults(const fs::path& dir) {
    std::error_code ec;
    // The error_code overload does not throw: an unreadable or missing folder ends the loop at
    // once and counts as holding no results.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with("results_") && name.ends_with(".txt")) return true;
    }
    return false;
}

std::vector<fs::path> subfoldersOf(const fs::path& dir) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        // A hidden folder is no run: benchjob --resume sets an interrupted run aside as one.
        if (it->is_directory(ec) && !it->path().filename().string().starts_with("."))
            out.push_back(it->path());
    }
    // Sorting by full path orders the run folders by name within dir, and that is the run order
    // used from here on; directory_iterator's own order is unspecified.
    std::sort(out.begin(), out.end());
    return out;
}

namespace {

// The arguments of each run: a job folder, the run folders of a folder of runs, or the
// results files of one folder.
std::vector<std::vector<std::string>> runArguments(const std::vector<std::string>& args,
                                                   std::vector<std::string>& leftOut) {
    std::vector<std::vector<std::string>> out;
    std::vector<std::pair<fs::path, std::size_t>> fileRuns;  // folder of files -> its run
    for (const std::string& arg : args) {
        std::error_code ec;
        // A folder that holds results files itself is one run; only a folder without them is
        // searched one level down for run folders.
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
                    // A subfolder without results files is left out with a message rather than
                    // read, so it does not make the other runs of the folder fail.
                    leftOut.push_back(folder.string() + ": no results_*.txt files; run left out");
                }
            }
        } else if (fs::is_regular_file(arg, ec)) {
            const fs::path dir = fs::path(arg).parent_path();
            // Files are grouped by their parent folder. The first file of a folder opens a run at
            // index out.size(), and later files of that folder join it even if other arguments
            // come between them. For example, a/r0.txt b/r0.txt a/r1.txt gives the runs {a/r0.txt,
            // a/r1.txt} and {b/r0.txt}.
            const auto known = std::find_if(fileRuns.begin(), fileRuns.end(),
                                            [&](const auto& run) { return run.first == dir; });
            if (known != fileRuns.end()) {
                out[known->second].push_back(arg);
            } else {
                fileRuns.emplace_back(dir, out.size());
                out.push_back({arg});
            }
        } else {
            // Anything else, such as a path that does not exist, is still passed on as a run of
            // its own rather than dropped here.
            out.push_back({arg});
        }
    }
    return out;
}

}  // namespace

std::string setLabel(const std::vector<std::string>& args) {
    std::string out;
    for (const std::string& arg : args) out += (out.empty() ? "" : " ") + arg;
    return out;
}

RunSet readRunSet(const std::vector<std::string>& args, const std::string& name) {
    RunSet out;
    for (const std::vector<std::string>& runArgs : runArguments(args, out.leftOut)) {
        ComparedJob run;
        run.label = setLabel(runArgs);
        JobFiles files = readJobFiles(runArgs);
        // A refusal stops reading the remaining runs and returns at once; the leftOut lines
        // gathered so far are then not printed by this function.
        if (files.refusal) {
            out.refusal = std::move(files.refusal);
            return out;
        }
        out.failed = out.failed || files.failed;
        if (files.parsed.empty()) {  // told on stderr as it was read
            out.failed = true;
            continue;
        }
        run.metadata = files.metadata;
        run.report = assembleReport(std::move(files.parsed), files.metadata);
        for (const FileFailure& failure : run.report.failures) {
            std::cerr << "benchreport: " << failureText(failure) << "\n";
            out.failed = true;
        }
        if (run.report.ranks.empty()) {
            out.leftOut.push_back(run.label + ": no readable results file; run left out");
        } else if (!run.report.job.program) {
            out.leftOut.push_back(run.label + ": results of both programs; run left out");
        } else {
            out.runs.push_back(std::move(run));
        }
    }
    for (const std::string& line : out.leftOut) std::cerr << "benchreport: " << line << "\n";
    // Leaving a run out counts as failure even when every file read cleanly.
    out.failed = out.failed || !out.leftOut.empty();
    // With no run to compare, the side is a usage error naming the side and its arguments; name
    // BASE with args x y gives "no readable results file in BASE (x y)".
    if (out.runs.empty()) {
        out.usageError = "no readable results file in " + name + " (" + setLabel(args) + ")";
    }
    return out;
}
