/*
 * Flattens each rank's job.json entry into DisplayInfo's record, an ordered list of label and text
 * pairs, plus its visibility fields, and turns those records into report lines. readRankRecord has
 * to run first, because provenanceLines, rendererWarnings and recordDifferences read only the
 * record, and visibilityWarnings reads the visibility fields it sets. Scalar fields are stored
 * under their labels, GLX items under "GLX " plus their name, and GL environment items under "env
 * " plus theirs; these prefixes are how later lookups find them again. Every value is kept as
 * text, so comparing two jobs' records is string equality.
 */
#include "reading/rank_record.h"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>

#include "reading/job_json.h"

namespace {

// The record's fields in the order the provenance shows them: job.json key, label.
constexpr std::pair<const char*, const char*> scalarFields[] = {
    {"driver_version", "driver"}, {"cpu_model", "CPU"}, {"kernel", "kernel"},
    {"mpi", "MPI"},               {"vsync", "vsync"},   {"local_rank", "local rank"}};

// The GLX block's lines that the provenance shows, by the end of their name.
constexpr std::pair<const char*, const char*> glxShown[] = {
    {"Accelerated", "accelerated"}, {"Video memory", "video memory"}, {"Device", "device"}};

// These prefixes keep GLX and environment names apart from the scalar labels, which share the same
// record.
constexpr const char* glxPrefix = "GLX ";
constexpr const char* envPrefix = "env ";

// Strings are kept unquoted and null becomes empty. Anything else is dumped as JSON, so true
// becomes "true", 3 becomes "3" and an object becomes its JSON text.
std::string textOf(const nlohmann::json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_null()) return "";
    return value.dump();
}

// The search is linear and returns the first match, or null when absent. It takes the record's
// key, which for scalar fields is the label rather than the job.json key.
const std::string* fieldOf(const DisplayInfo& display, const std::string& name) {
    for (const auto& [key, value] : display.record) {
        if (key == name) return &value;
    }
    return nullptr;
}

// The private display's name appears under three keys: the entry's own display, and two GLX lines.
// All three are excluded from comparisons and from the test for a real record.
bool isDisplayName(const std::string& name) {
    return name == "display" || name == std::string(glxPrefix) + "display" ||
           name == std::string(glxPrefix) + "name of display";
}

// The line is built as: the renderer; then, for each glxShown suffix, the first GLX line whose
// name ends with it; then the non-empty scalar fields in scalarFields order; then every
// environment pair. An example is "llvmpipe, accelerated no, driver X, GL environment:
// NAME=VALUE".
std::string provenanceOf(const DisplayInfo& display) {
    std::string out = display.glRenderer.empty() ? "renderer unknown" : display.glRenderer;
    for (const auto& [suffix, label] : glxShown) {
        for (const auto& [name, value] : display.record) {
            // break keeps only the first GLX line per suffix, so each label appears at most once.
            if (name.starts_with(glxPrefix) && name.ends_with(suffix)) {
                out += std::string(", ") + label + " " + value;
                break;
            }
        }
    }
    for (const auto& [key, label] : scalarFields) {
        // Local rank is left out so that ranks of one host that differ only in local rank share
        // one provenance line.
        if (std::string(key) == "local_rank") continue;
        // The record is keyed by label, so the lookup uses label rather than key.
        if (const std::string* value = fieldOf(display, label); value && !value->empty())
            out += std::string(", ") + label + " " + *value;
    }
    std::string environment;
    for (const auto& [name, value] : display.record) {
        if (name.starts_with(envPrefix))
            environment += " " + name.substr(std::string(envPrefix).size()) + "=" + value;
    }
    if (!environment.empty()) out += ", GL environment:" + environment;
    return out;
}

}  // namespace

// Entries are appended to display.record and never cleared. Scalar fields are recorded when
// present and not null, and non-string values are dumped as JSON text.
void readRankRecord(const nlohmann::json& entry, DisplayInfo& display) {
    if (const auto value = entry.find("display"); value != entry.end() && value->is_string())
        display.record.emplace_back("display", value->get<std::string>());
    for (const auto& [key, label] : scalarFields) {
        if (const auto value = entry.find(key); value != entry.end() && !value->is_null())
            display.record.emplace_back(label, textOf(*value));
    }
    if (const auto glx = entry.find("glx"); glx != entry.end() && glx->is_object()) {
        for (const auto& [name, value] : glx->items())
            display.record.emplace_back(glxPrefix + name, textOf(value));
    }
    if (const auto env = entry.find("gl_environment"); env != entry.end() && env->is_object()) {
        for (const auto& [name, value] : env->items())
            display.record.emplace_back(envPrefix + name, textOf(value));
    }
    // Without a visibility object, fullyVisible and visibilityReasons are left as they were.
    const auto visibility = entry.find("visibility");
    if (visibility == entry.end() || !visibility->is_object()) return;
    if (const auto whole = visibility->find("fully_visible");
        whole != visibility->end() && whole->is_boolean())
        display.fullyVisible = whole->get<bool>();
    if (const auto reasons = visibility->find("reasons");
        reasons != visibility->end() && reasons->is_array()) {
        for (const nlohmann::json& reason : *reasons)
            display.visibilityReasons.push_back(textOf(reason));
    }
}

// Groups are keyed by the pair of host and provenance text and found by linear search. They are
// kept in order of first appearance across jobs, and ranks within a group in the order met. Ranks
// are listed one by one, not as ranges, for example "rank 1, 2 @ vm: llvmpipe".
std::vector<std::string> provenanceLines(const std::vector<JobMetadata>& metadata) {
    // (host, provenance) -> ranks, in the order of their lowest rank.
    std::vector<std::pair<std::pair<std::string, std::string>, std::vector<int>>> groups;
    for (const JobMetadata& job : metadata) {
        for (const DisplayInfo& display : job.displays) {
            // A display with neither a record nor a renderer has nothing to show.
            if (display.record.empty() && display.glRenderer.empty()) continue;
            const std::pair<std::string, std::string> key{display.host, provenanceOf(display)};
            auto at = std::find_if(groups.begin(), groups.end(),
                                   [&](const auto& group) { return group.first == key; });
            if (at == groups.end()) {
                groups.push_back({key, {}});
                at = groups.end() - 1;
            }
            at->second.push_back(display.rank);
        }
    }
    std::vector<std::string> lines;
    for (const auto& [key, ranks] : groups) {
        std::string names;
        for (int rank : ranks) names += (names.empty() ? "" : ", ") + std::to_string(rank);
        lines.push_back("rank " + names + " @ " + key.first + ": " + key.second);
    }
    return lines;
}

// Only an explicit false warns, because value_or(true) treats an absent answer as fully visible.
// An empty reasons list leaves "()" in the text.
std::vector<std::string> visibilityWarnings(const std::vector<JobMetadata>& metadata) {
    std::vector<std::string> warnings;
    for (const JobMetadata& job : metadata) {
        for (const DisplayInfo& display : job.displays) {
            if (display.fullyVisible.value_or(true)) continue;
            std::string reasons;
            for (const std::string& reason : display.visibilityReasons)
                reasons += (reasons.empty() ? "" : "; ") + reason;
            warnings.push_back("warning: rank " + std::to_string(display.rank) + " @ " +
                               display.host +
                               ": its window was not wholly in view when measuring started (" +
                               reasons + "), so it was drawn with less work and its rates are "
                               "inflated");
        }
    }
    return warnings;
}

// A rank warns only when its record holds something other than a display name and its renderer is
// empty.
std::vector<std::string> rendererWarnings(const std::vector<JobMetadata>& metadata) {
    std::vector<std::string> warnings;
    for (const JobMetadata& job : metadata) {
        for (const DisplayInfo& display : job.displays) {
            // Only the display's name: a job.json from before the ranks' records.
            const bool recorded =
                std::any_of(display.record.begin(), display.record.end(),
                            [](const auto& field) { return !isDisplayName(field.first); });
            if (!recorded || !display.glRenderer.empty()) continue;
            warnings.push_back("warning: rank " + std::to_string(display.rank) + " @ " +
                               display.host + ": renderer unknown (glxinfo gave no GL facts "
                               "there), so whether it rendered in software cannot be told");
        }
    }
    return warnings;
}

// Field names are the union of both records in first-appearance order, base first, so fields are
// compared in a stable order. A field present on only one side prints "(unset)" for the other.
// Where a name repeats within a record, fieldOf compares its first value.
void recordDifferences(const DisplayInfo& base, const DisplayInfo& next, const std::string& rank,
                       std::vector<std::string>& context) {
    std::vector<std::string> names;
    for (const DisplayInfo* display : {&base, &next}) {
        for (const auto& [name, value] : display->record) {
            if (!isDisplayName(name) && std::find(names.begin(), names.end(), name) == names.end())
                names.push_back(name);
        }
    }
    for (const std::string& name : names) {
        const std::string* a = fieldOf(base, name);
        const std::string* b = fieldOf(next, name);
        if (a && b && *a == *b) continue;
        context.push_back(rank + ": " + name + " " + (a ? *a : "(unset)") + " -> " +
                          (b ? *b : "(unset)"));
    }
}
