// The files of a job from the command line: folders expanded to their results files, every file
// read and parsed, and the job.json found beside them.
#include "reading/job_folder.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "reading/file_text.h"

namespace fs = std::filesystem;

namespace {

// A results file is written line by line and has no holes; a sparse file is not one.
constexpr FileBounds resultsFileBounds{maxResultsFileBytes, "a results file's", true};

struct Inputs {
    std::vector<fs::path> files;
    bool failed = false;
};

// Folders stand for their results files, in name order.
Inputs collectInputs(const std::vector<std::string>& args) {
    Inputs inputs;
    for (const std::string& arg : args) {
        std::error_code ec;
        const fs::file_status status = fs::status(arg, ec);
        if (ec || !fs::exists(status)) {
            std::cerr << "benchreport: " << arg << ": no such file or folder\n";
            inputs.failed = true;
        } else if (fs::is_directory(status)) {
            std::vector<fs::path> found;
            for (fs::directory_iterator it(arg, ec), end; !ec && it != end; it.increment(ec)) {
                if (fieldsFromName(it->path().filename().string())) found.push_back(it->path());
            }
            if (ec) {
                std::cerr << "benchreport: " << arg << ": " << ec.message() << "\n";
                inputs.failed = true;
            }
            std::sort(found.begin(), found.end());
            if (found.empty()) std::cerr << "benchreport: " << arg << ": no results_*.txt files\n";
            inputs.files.insert(inputs.files.end(), found.begin(), found.end());
        } else {
            inputs.files.emplace_back(arg);
        }
    }
    return inputs;
}

// The path with links, "." and ".." resolved, so that one file named two ways is one file.
fs::path realPath(const fs::path& path) {
    std::error_code ec;
    fs::path real = fs::weakly_canonical(path, ec);
    if (ec) real = fs::absolute(path, ec).lexically_normal();
    return real;
}

// The rank a file read holds: from its lines, or from its name when they are malformed.
std::optional<int> rankOf(const ParsedFile& file) {
    if (file.readError) return std::nullopt;
    if (!file.outcome.error) return file.outcome.run.rank;
    if (const std::optional<NameFields> fields = fieldsFromName(file.file)) return fields->rank;
    return std::nullopt;
}

std::string twoFilesText(const fs::path& folder, int rank, const std::vector<fs::path>& files) {
    std::string out = folder.string() + " holds " + std::to_string(files.size()) +
                      " results files for rank " + std::to_string(rank) + ":";
    for (std::size_t i = 0; i < files.size(); ++i)
        out += (i ? ", \"" : " \"") + files[i].filename().string() + "\"";
    return out + " (one job per folder)";
}

}  // namespace

void describeFromJob(ParsedFile& file, const JobMetadata& metadata) {
    file.glRenderer = rendererOf(metadata, file.outcome.run.rank);
    const DisplayInfo* display = displayOf(metadata, file.outcome.run.rank);
    if (display != nullptr && !display->workloadDigest.empty())
        file.workload =
            WorkloadIdentity{display->fillPath, display->workloadDigest, display->bufferSource};
}

JobFiles readJobFiles(const std::vector<std::string>& args) {
    const Inputs inputs = collectInputs(args);
    JobFiles out;
    out.failed = inputs.failed;
    // The job.json beside each file, read once per folder.
    std::map<fs::path, std::optional<JobMetadata>> jobs;
    std::set<fs::path> seen;
    std::map<std::pair<fs::path, int>, std::vector<fs::path>> filesOfRank;  // by real folder
    for (const fs::path& path : inputs.files) {
        const fs::path real = realPath(path);
        if (!seen.insert(real).second) continue;
        const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
        auto job = jobs.find(dir);
        if (job == jobs.end()) {
            std::optional<JobMetadataOutcome> outcome = readJobJson(dir);
            if (outcome) {
                for (const std::string& warning : outcome->warnings)
                    std::cerr << "benchreport: warning: " << warning << "\n";
            }
            job =
                jobs.emplace(dir, outcome ? std::optional(outcome->metadata) : std::nullopt).first;
        }
        ParsedFile file;
        file.file = path.string();
        Unread unread;
        if (const std::optional<std::string> text = fileText(path, &unread, resultsFileBounds)) {
            file.outcome = parseResults(*text, path.filename().string());
            if (job->second && !file.outcome.error)
                describeFromJob(file, *job->second);
        } else {
            file.readError = unread.outOfBounds
                                 ? unread.reason + ", not a results file; skipped"
                                 : unread.reason;
        }
        if (const std::optional<int> rank = rankOf(file))
            filesOfRank[{real.parent_path(), *rank}].push_back(path);
        out.parsed.push_back(std::move(file));
    }
    for (const auto& [folderAndRank, files] : filesOfRank) {
        if (files.size() > 1) {
            out.refusal = twoFilesText(folderAndRank.first, folderAndRank.second, files);
            return out;
        }
    }
    for (const auto& [dir, job] : jobs) {
        if (job) out.metadata.push_back(*job);
    }
    return out;
}
