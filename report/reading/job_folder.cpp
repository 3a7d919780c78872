// The files of a job from the command line: folders expanded to their results files, every file
// read and parsed, and the job.json found beside them.
#include "reading/job_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "reading/results_file.h"

namespace fs = std::filesystem;

namespace {

// Why the file is not read as a results file, from what stat says of it.
std::optional<std::string> notResultsFile(const struct stat& st) {
    if (S_ISDIR(st.st_mode)) return "is a folder";
    if (S_ISFIFO(st.st_mode)) return "is a FIFO";
    if (S_ISSOCK(st.st_mode)) return "is a socket";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "is a device";
    if (!S_ISREG(st.st_mode)) return "is not a regular file";
    if (static_cast<std::uintmax_t>(st.st_size) > maxResultsFileBytes)
        return "is " + std::to_string(st.st_size) + " bytes, more than a results file's " +
               std::to_string(maxResultsFileBytes);
    return std::nullopt;
}

std::string skipped(const std::string& why) { return why + ", not a results file; skipped"; }

// Reads a regular file within the bound. Opening does not block, so a FIFO put in a file's
// place between the checks is still never waited on.
std::optional<std::string> readWhole(const fs::path& path, std::string& text) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::string("cannot be read (") + std::strerror(errno) + ")";
    if (const std::optional<std::string> why = notResultsFile(st)) return skipped(*why);
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::string("cannot be read (") + std::strerror(errno) + ")";
    const struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (::fstat(fd, &st) != 0) return std::string("cannot be read (") + std::strerror(errno) + ")";
    if (const std::optional<std::string> why = notResultsFile(st)) return skipped(*why);
    // A results file is written line by line and has no holes; a sparse file is not one.
    const off_t hole = ::lseek(fd, 0, SEEK_HOLE);
    if (hole >= 0 && hole < st.st_size) return skipped("has holes (a sparse file)");
    if (::lseek(fd, 0, SEEK_SET) != 0)  // the search for a hole moved the offset
        return std::string("cannot be read (") + std::strerror(errno) + ")";
    text.clear();
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::string("cannot be read (") + std::strerror(errno) + ")";
        }
        text.append(buffer, static_cast<std::size_t>(got));
        if (text.size() > maxResultsFileBytes)  // it grew while being read
            return skipped("grew past " + std::to_string(maxResultsFileBytes) + " bytes");
    }
    return std::nullopt;
}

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
        std::string text;
        file.readError = readWhole(path, text);
        if (!file.readError) {
            file.outcome = parseResults(text, path.filename().string());
            if (job->second && !file.outcome.error)
                describeFromJob(file, *job->second);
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
