// Whether both sides of a comparison ran one binary, and the environment variables that
// differ between them.
#include "figures/binary_context.h"

#include <fstream>
#include <set>

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;

namespace {

// The one program_sha256 of all runs, or absent when a run has none or they differ.
std::optional<std::string> oneBinary(const std::vector<ComparedJob>& runs,
                                     std::optional<std::string> seen) {
    // A run without any metadata makes the whole answer absent, so every run on a side must carry
    // at least one record.
    for (const ComparedJob& run : runs) {
        if (run.metadata.empty()) return std::nullopt;
        for (const JobMetadata& metadata : run.metadata) {
            // The first hash seen becomes the one every later record must equal; a record without
            // a hash also ends the search.
            if (!metadata.programSha256 || (seen && *seen != *metadata.programSha256))
                return std::nullopt;
            seen = metadata.programSha256;
        }
    }
    return seen;
}

}  // namespace

std::optional<std::string> sameBinaryContext(const std::vector<ComparedJob>& base,
                                             const std::vector<ComparedJob>& next,
                                             const std::optional<Environment>& baseEnvironment,
                                             const std::optional<Environment>& newEnvironment) {
    // The hash found on the base side seeds the scan of the new side, so the new side must repeat
    // the base's hash. An empty base seeds nothing and leaves the new side to decide alone.
    const std::optional<std::string> binary = oneBinary(next, oneBinary(base, std::nullopt));
    // The empty checks are needed because an empty side adds no runs to the chain and would
    // otherwise pass.
    if (!binary || base.empty() || next.empty()) return std::nullopt;
    // Only the first 12 characters of the hash are shown.
    std::string out = "same binary (SHA-256 " + binary->substr(0, 12) + ") on both sides";
    // Without both environments the sentence stops at the binary.
    if (!baseEnvironment || !newEnvironment) return out;
    // The names are taken from both sides so that a variable set on one side only is still
    // compared; std::set keeps them sorted and unique.
    std::set<std::string> names;
    for (const auto* env : {&*baseEnvironment, &*newEnvironment})
        for (const auto& [name, value] : *env) names.insert(name);
    std::string differing;
    for (const std::string& name : names) {
        const auto a = baseEnvironment->find(name), b = newEnvironment->find(name);
        // A name missing from either side counts as differing, as does a different value.
        const bool same = a != baseEnvironment->end() && b != newEnvironment->end() &&
                          a->second == b->second;
        // Names come out in sorted order, joined by ", ", for example "A, B".
        if (!same) differing += (differing.empty() ? "" : ", ") + name;
    }
    return out + (differing.empty() ? ", in the same environment"
                                    : ", which differ only in environment: " + differing);
}

std::optional<Environment> sideEnvironment(const fs::path& side) {
    // A trailing separator leaves the filename empty, so the parent is used instead. For example,
    // "runs/base/" gives the name "base" and reads "runs/job.json".
    const fs::path folder = side.lexically_normal();
    const std::string name = (folder.has_filename() ? folder : folder.parent_path())
                                 .filename().string();
    if (name != "base" && name != "new") return std::nullopt;
    std::ifstream in((folder.has_filename() ? folder : folder.parent_path()).parent_path() /
                     "job.json");
    if (!in) return std::nullopt;
    // With exceptions off, malformed JSON parses to a value that is not an object, so it falls
    // through to absent below.
    const nlohmann::json record = nlohmann::json::parse(in, nullptr, false);
    if (!record.is_object()) return std::nullopt;
    // The key is "base_env" or "new_env", following the side's folder name.
    const auto env = record.find(name + "_env");
    if (env == record.end() || !env->is_object()) return std::nullopt;
    Environment out;
    for (const auto& [key, value] : env->items()) {
        // Values that are not strings are skipped rather than failing the whole environment.
        if (value.is_string()) out[key] = value.get<std::string>();
    }
    return out;
}
