// Reading job.json with the JSON library: what the launcher recorded, each field checked for its
// type, and an unreadable or malformed file turned into a warning.
#include "reading/job_json.h"

#include <climits>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <system_error>

#include "reading/rank_record.h"

namespace {

// Accepts only a JSON integer that fits in an int. Unsigned and signed values are read on separate
// paths, so a large unsigned one is range-checked before it is narrowed: 3000000000 gives no
// value, -5 gives -5, and 2.0 gives none because it is not an integer.
std::optional<int> intOf(const nlohmann::json& value) {
    if (!value.is_number_integer()) return std::nullopt;
    if (value.is_number_unsigned()) {
        const auto v = value.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(INT_MAX)) return std::nullopt;
        return static_cast<int>(v);
    }
    const auto v = value.get<std::int64_t>();
    if (v < INT_MIN || v > INT_MAX) return std::nullopt;
    return static_cast<int>(v);
}

}  // namespace

// Builds the metadata field by field and keeps whatever is well formed. A member of the wrong type
// is left at its default. Only a parse failure, a non-object document or an unusable "displays"
// ends the reading early, each with a warning.
JobMetadataOutcome parseJobJson(std::string_view text) {
    JobMetadataOutcome out;
    nlohmann::json doc;
    try {
        doc = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        out.warnings.push_back(std::string("job.json is not valid JSON: ") + e.what());
        return out;
    }
    if (!doc.is_object()) {
        out.warnings.push_back("job.json is not a JSON object");
        return out;
    }
    // A missing or different schema_version gets a warning but does not stop the reading.
    if (const auto version = doc.find("schema_version");
        version == doc.end() || !version->is_number_integer() || *version != 1) {
        out.warnings.push_back("job.json: schema_version is not 1; reading it anyway");
    }
    if (const auto program = doc.find("program"); program != doc.end() && program->is_string())
        out.metadata.program = program->get<std::string>();
    if (const auto sha = doc.find("program_sha256"); sha != doc.end() && sha->is_string())
        out.metadata.programSha256 = sha->get<std::string>();
    // A "ranks" member that is present but is not an int-sized integer leaves ranks absent and
    // gets a warning; an absent one gets none.
    if (const auto ranks = doc.find("ranks"); ranks != doc.end()) {
        out.metadata.ranks = intOf(*ranks);
        if (!out.metadata.ranks) out.warnings.push_back("job.json: \"ranks\" is not an integer");
    }
    const auto displays = doc.find("displays");
    // A missing "displays" is not a warning: the metadata then holds only the job-wide fields.
    if (displays == doc.end()) return out;
    if (!displays->is_array()) {
        out.warnings.push_back("job.json: \"displays\" is not an array");
        return out;
    }
    // The index counts every entry, skipped ones too, so each warning names the entry's place in
    // the array.
    std::size_t index = 0;
    for (const nlohmann::json& entry : *displays) {
        const std::string where = "job.json: displays[" + std::to_string(index++) + "]";
        if (!entry.is_object()) {
            out.warnings.push_back(where + " is not an object");
            continue;
        }
        const auto rank = entry.find("rank");
        const std::optional<int> rankValue = rank == entry.end() ? std::nullopt : intOf(*rank);
        // An entry without a usable rank is dropped, because displayOf finds entries by rank.
        if (!rankValue) {
            out.warnings.push_back(where + " has no integer \"rank\"");
            continue;
        }
        DisplayInfo display;
        display.rank = *rankValue;
        if (const auto host = entry.find("host"); host != entry.end() && host->is_string())
            display.host = host->get<std::string>();
        // Each listed key is copied only when it is a string. Otherwise its field stays empty,
        // which rendererOf treats as no renderer.
        const std::pair<const char*, std::string*> texts[] = {
            {"gl_renderer", &display.glRenderer},
            {"gl_vendor", &display.glVendor},
            {"gl_version", &display.glVersion},
            {"fill_path", &display.fillPath},
            {"workload_digest", &display.workloadDigest},
            {"buffer_source", &display.bufferSource}};
        for (const auto& [key, field] : texts) {
            if (const auto value = entry.find(key); value != entry.end() && value->is_string())
                *field = value->get<std::string>();
        }
        readRankRecord(entry, display);
        if (const auto software = entry.find("software");
            software != entry.end() && software->is_boolean())
            display.software = software->get<bool>();
        display.image = rankImageOf(entry);
        display.machineState = machineStateOf(entry);
        out.metadata.displays.push_back(std::move(display));
    }
    return out;
}

std::optional<JobMetadataOutcome> readJobJson(const std::filesystem::path& dir) {
    const std::filesystem::path path = dir / "job.json";
    std::error_code ec;
    // An error while checking is taken as no job.json, so the caller sees the same as for a folder
    // without one.
    if (!std::filesystem::exists(path, ec)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    // A file that exists but cannot be opened yields a warning only, with empty metadata and no
    // folder set.
    if (!in) {
        JobMetadataOutcome out;
        out.warnings.push_back(path.string() + ": cannot be read");
        return out;
    }
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    JobMetadataOutcome out = parseJobJson(text);
    out.metadata.folder = dir;
    for (DisplayInfo& display : out.metadata.displays) {
        // Image names are made relative to the job's folder. An absolute name stays as it is,
        // since / with an absolute right side yields that side.
        if (display.image && !display.image->file.empty()) display.image->file = dir / display.image->file;
    }
    for (std::string& warning : out.warnings) {
        // The 8 characters replaced are the "job.json" prefix, so "job.json: displays[2] is not an
        // object" read from runs/a becomes "runs/a/job.json: displays[2] is not an object".
        if (warning.starts_with("job.json")) warning.replace(0, 8, path.string());
    }
    return out;
}

// When job.json lists a rank more than once, this returns the first entry for it. The pointer is
// into metadata and is valid only as long as metadata lives.
const DisplayInfo* displayOf(const JobMetadata& metadata, int rank) {
    for (const DisplayInfo& display : metadata.displays) {
        if (display.rank == rank) return &display;
    }
    return nullptr;
}

std::optional<std::string> rendererOf(const JobMetadata& metadata, int rank) {
    const DisplayInfo* display = displayOf(metadata, rank);
    if (display == nullptr || display->glRenderer.empty()) return std::nullopt;
    return display->glRenderer;
}
