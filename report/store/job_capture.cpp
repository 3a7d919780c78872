// Reads a job folder with the report's own reading code (results files, job.json) and keeps
// the figures the history needs beside the compressed files, so that a stored job can be
// reported again without its folder.
#include "store/job_capture.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include "figures/job_figures.h"
#include "reading/file_text.h"
#include "reading/job_folder.h"
#include "reading/run_folders.h"
#include "store/compressed_text.h"

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

// Yields the value only when object is an object whose key holds a string; a missing key, a
// non-string value, or a non-object such as a discarded parse gives nullopt instead of throwing.
std::optional<std::string> stringAt(const Json& object, const char* key) {
    if (!object.is_object() || !object.contains(key) || !object[key].is_string())
        return std::nullopt;
    return object[key].get<std::string>();
}

std::optional<long long> integerAt(const Json& object, const char* key) {
    if (!object.is_object() || !object.contains(key) || !object[key].is_number_integer())
        return std::nullopt;
    return object[key].get<long long>();
}

std::optional<std::string> jsonAt(const Json& object, const char* key) {
    if (!object.is_object() || !object.contains(key) || object[key].is_null()) return std::nullopt;
    return object[key].dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Returns the first object in job.json's displays array whose integer rank equals rank, so with
// duplicate entries the earlier wins; nullptr means there is no array or no match.
const Json* displayEntry(const Json& job, int rank) {
    if (!job.is_object() || !job.contains("displays") || !job["displays"].is_array()) return nullptr;
    for (const Json& entry : job["displays"]) {
        if (entry.is_object() && entry.contains("rank") && entry["rank"].is_number_integer() &&
            entry["rank"].get<int>() == rank)
            return &entry;
    }
    return nullptr;
}

std::string joined(const std::set<std::string>& values, const std::string& separator) {
    std::string out;
    // The set iterates sorted and without duplicates, so hosts {"b", "a", "a"} join as "a,b"; an
    // empty set gives an empty text.
    for (const std::string& value : values) out += (out.empty() ? "" : separator) + value;
    return out;
}

// What each run drew: the end the launcher was given when it fixes the frames, else the fewest
// frames a rank measured; lanternis adds its points per frame.
std::string workOf(const Json& job, const JobReport& report) {
    std::string work;
    const std::optional<std::string> mode = stringAt(job, "end_mode");
    const std::optional<long long> value = integerAt(job, "end_value");
    // Only the two frame-fixing end modes are used: end_mode "frames" with end_value 300 gives
    // "frames 300". Any other mode, or a missing or non-integer value, falls back to the measured
    // frames.
    if (mode && value && (*mode == "exact-frames" || *mode == "frames")) {
        work = *mode + " " + std::to_string(*value);
    } else {
        std::size_t fewest = 0;
        for (std::size_t i = 0; i < report.ranks.size(); ++i) {
            const std::size_t frames = report.ranks[i].figures.frames;
            // The first rank seeds the minimum so it does not stay at 0: ranks of 300, 280 and 300
            // frames give "frames 280". captureJob rejects reports with no ranks before calling
            // this.
            fewest = i == 0 ? frames : std::min(fewest, frames);
        }
        work = "frames " + std::to_string(fewest);
    }
    // Vertex counts are rounded, deduplicated and appended in ascending order: ranks at 4096 and
    // 8192 give "frames 300 x 4096 vertices x 8192 vertices". Ranks without the figure add
    // nothing.
    std::set<long long> vertices;
    for (const RankReport& rank : report.ranks) {
        if (rank.figures.verticesPerFrame)
            vertices.insert(std::llround(*rank.figures.verticesPerFrame));
    }
    for (long long count : vertices) work += " x " + std::to_string(count) + " vertices";
    return work;
}

// Lower-case hex SHA-256 of the bytes.
std::string sha256Hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

}  // namespace

JobFolders jobFoldersIn(const std::string& dir) {
    JobFolders out;
    std::error_code ec;
    // The checks run in order. A non-folder is an error, and a folder with its own results files
    // is a single job outside any series. Subfolders are searched only after both checks fail.
    if (!fs::is_directory(dir, ec)) {
        out.error = dir + ": not a folder";
        return out;
    }
    if (holdsResults(dir)) {
        out.folders.push_back({dir, std::nullopt, std::nullopt, {}});
        return out;
    }
    // A series' record names the series; its id is the record's job_id or the digest of it.
    const std::optional<std::string> record = fileText(fs::path(dir) / "job.json");
    // Parsing without exceptions yields a discarded value for malformed JSON, which stringAt
    // treats as absent, so a bad job.json still gets a digest-based series id.
    Json recordJson = record ? Json::parse(*record, nullptr, false) : Json();
    const bool ab = stringAt(recordJson, "series") == "ab";
    std::optional<std::string> seriesId = stringAt(recordJson, "job_id");
    // With no readable job.json, seriesId stays absent and the runs found below are stored with no
    // series.
    if (!seriesId && record) seriesId = "sha256-" + sha256Hex(*record);
    const auto add = [&](const fs::path& folder, const std::string& place, Labels implied) {
        out.folders.push_back({folder.string(), seriesId, place, std::move(implied)});
    };
    for (const fs::path& folder : subfoldersOf(dir)) {
        const std::string name = folder.filename().string();
        if (holdsResults(folder)) {
            add(folder, name, {});
            continue;
        }
        // A subfolder without results is searched one level deeper, giving places such as
        // base/run-03. Each run gets the side label named after its parent only when job.json
        // marks the series as "ab".
        for (const fs::path& run : subfoldersOf(folder)) {
            if (holdsResults(run))
                add(run, name + "/" + run.filename().string(),
                    ab ? Labels{{"side", name}} : Labels{});
        }
    }
    if (out.folders.empty())
        out.error = dir + ": not a job folder (no results_*.txt files, nor run folders that hold some)";
    return out;
}

CapturedJob captureJob(const JobFolder& place, const Labels& labels) {
    CapturedJob out;
    const fs::path dir(place.path);
    std::vector<fs::path> names;
    std::error_code ec;
    // Only job.json and results_*.txt directly in the folder are kept. A listing error stops the
    // loop and is reported below like an empty folder.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name == "job.json" || (name.starts_with("results_") && name.ends_with(".txt")))
            names.push_back(it->path());
    }
    // Sorting fixes the order of the stored files and of the identity text, so the content id does
    // not depend on the order the directory lists them in.
    std::sort(names.begin(), names.end());
    if (ec || names.empty()) {
        out.error = place.path + ": not a job folder (no results_*.txt files)";
        return out;
    }

    StoredJob job;
    std::string identity;  // what an id from content is the digest of
    Json facts;
    for (const fs::path& path : names) {
        const std::optional<std::string> bytes = fileText(path);
        if (!bytes) {
            out.error = path.string() + ": cannot be read";
            return out;
        }
        const std::string name = path.filename().string();
        // Each file adds its name, size and bytes, separated by NUL bytes, so renaming a file or
        // moving bytes between files changes the digest; the folder's path plays no part.
        identity += name + '\0' + std::to_string(bytes->size()) + '\0' + *bytes;
        job.files.push_back({name, static_cast<long long>(bytes->size()), compressedText(*bytes)});
        if (name == "job.json") facts = Json::parse(*bytes, nullptr, false);
    }
    if (facts.is_discarded()) facts = Json();

    // The figures come from the report's reading code reading the folder again, not from the bytes
    // just stored.
    JobFiles files = readJobFiles({place.path});
    const JobReport report = assembleReport(std::move(files.parsed), files.metadata);
    if (report.ranks.empty()) {
        out.error = place.path + ": no readable results file";
        return out;
    }

    // value_or builds the digest-based id even when job_id is present, but that id is used only
    // when job_id is missing or not a string.
    job.id = stringAt(facts, "job_id").value_or("sha256-" + sha256Hex(identity));
    job.program = report.job.program ? std::optional(std::string(programName(*report.job.program)))
                                     : stringAt(facts, "program");
    job.seriesId = place.seriesId;
    job.seriesRun = place.seriesRun;
    job.folder = dir.filename().string();
    job.source = fs::absolute(dir, ec).lexically_normal().string();
    job.started = stringAt(facts, "start");
    job.ended = stringAt(facts, "end");
    job.exitStatus = integerAt(facts, "exit_status");
    job.ranks = integerAt(facts, "ranks");
    job.workloadDigest = report.job.workloadDigest;
    if (report.job.rates) job.rate = report.job.rates->sum;
    job.programSha256 = stringAt(facts, "program_sha256");
    job.launcherPath = stringAt(facts, "launcher_path");
    job.work = workOf(facts, report);
    // The displays array is dropped from facts because each rank's entry is kept in that rank's
    // provenance instead.
    Json top = facts.is_object() ? facts : Json::object();
    top.erase("displays");
    job.facts = top.dump(-1, ' ', false, Json::error_handler_t::replace);
    // Implied labels go in first so the caller's labels override them: implied side=base with
    // side=new given stores side=new.
    job.labels = place.implied;
    for (const auto& [name, value] : labels) job.labels[name] = value;

    std::set<std::string> hosts, renderers;
    for (const RankReport& rank : report.ranks) {
        StoredRank stored;
        stored.rank = rank.run.rank;
        stored.host = rank.run.host;
        hosts.insert(rank.run.host);
        if (const Json* entry = displayEntry(facts, rank.run.rank)) {
            stored.glVendor = stringAt(*entry, "gl_vendor");
            stored.glRenderer = stringAt(*entry, "gl_renderer");
            stored.glVersion = stringAt(*entry, "gl_version");
            stored.provenance = entry->dump(-1, ' ', false, Json::error_handler_t::replace);
            stored.machineState = jsonAt(*entry, "machine_state");
            // The image digest is read only from an object under image with a string sha256; any
            // other shape leaves it absent.
            if (entry->contains("image")) stored.imageSha256 = stringAt((*entry)["image"], "sha256");
        }
        if (stored.glRenderer) renderers.insert(*stored.glRenderer);
        stored.frames = static_cast<long long>(rank.figures.frames);
        stored.totalTime = rank.figures.totalTime;
        stored.rate = rank.figures.averageRate;
        if (rank.figures.spread) stored.medianFrameTime = rank.figures.spread->median;
        // Seconds and rates are pushed in pairs, so both vectors have one entry per measured
        // frame; storeJob indexes them together.
        for (const FrameBlock& frame : rank.run.frames) {
            stored.frameSeconds.push_back(frame.frameTime);
            stored.frameRates.push_back(frame.rate);
        }
        job.frames += stored.frames;
        job.ranksStored.push_back(std::move(stored));
    }
    job.hosts = joined(hosts, ",");
    job.renderers = joined(renderers, " | ");
    out.job = std::move(job);
    return out;
}
