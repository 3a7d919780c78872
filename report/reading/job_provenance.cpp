// Reads what the job page shows beyond the results files: job.json's facts and the screenshots.
#include "reading/job_provenance.h"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "reading/file_text.h"
#include "reading/job_json.h"

namespace fs = std::filesystem;

namespace {

using Json = nlohmann::ordered_json;

// Turns a value into one line of text. A string is kept as it is, null becomes "-", and a boolean
// becomes yes or no. An array of plain values becomes those values joined by spaces, so [1920,
// 1080] gives "1920 1080". Anything else, numbers included, becomes compact JSON, with bad UTF-8
// replaced instead of thrown on.
std::string factText(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_null()) return "-";
    if (value.is_boolean()) return value.get<bool>() ? "yes" : "no";
    if (value.is_array() &&
        std::all_of(value.begin(), value.end(), [](const Json& v) { return !v.is_structured(); })) {
        std::string out;
        for (const Json& v : value) out += (out.empty() ? "" : " ") + factText(v);
        return out;
    }
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Nested objects become "outer.inner" facts.
void addFacts(const Json& object, const std::string& prefix, std::vector<Fact>& facts) {
    // Only objects are descended into; an array stays whole as one fact through factText. For
    // example, {"glx": {"version": "4.6"}} with an empty prefix gives the fact glx.version.
    for (const auto& [key, value] : object.items()) {
        if (value.is_object())
            addFacts(value, prefix + key + ".", facts);
        else
            facts.emplace_back(prefix + key, factText(value));
    }
}

Provenance provenanceFrom(const Json& doc) {
    Provenance out;
    for (const auto& [key, value] : doc.items()) {
        if (key == "displays" || key == "schema_version") continue;
        // exit_status is taken out as a number and also kept among the facts, because nothing
        // skips it after this line.
        if (key == "exit_status" && value.is_number_integer()) out.exitStatus = value.get<int>();
        if (value.is_object())
            addFacts(value, key + ".", out.facts);
        else
            out.facts.emplace_back(key, factText(value));
    }
    const auto displays = doc.find("displays");
    if (displays == doc.end() || !displays->is_array()) return out;
    // What tells one rank's display entry from another's without telling their set-ups apart
    // (the GLX block names the display too).
    static const std::set<std::string> perRankKeys{"display", "software", "local_rank",
                                                  "visibility", "xvfb_resident_kb", "image",
                                                  "machine_state", "buffer_source"};
    static const std::set<std::string> perRankFacts{"glx.display", "glx.name of display"};
    // Maps a display's remaining facts to its group's index in out.displays. Entries whose facts
    // match exactly, in the same order, share one group, and groups keep the order in which their
    // first entry appeared.
    std::map<std::vector<Fact>, std::size_t> groupOf;
    for (const Json& entry : *displays) {
        if (!entry.is_object()) continue;
        std::vector<Fact> facts;
        // An entry without an integer rank adds no rank to its group, and one without a host adds
        // an empty host name.
        int rank = -1;
        std::string host;
        for (const auto& [key, value] : entry.items()) {
            if (key == "rank" && value.is_number_integer())
                rank = value.get<int>();
            else if (key == "host")
                host = factText(value);
            else if (!perRankKeys.contains(key)) {
                if (value.is_object())
                    addFacts(value, key + ".", facts);
                else
                    facts.emplace_back(key, factText(value));
            }
        }
        // These facts are removed only after flattening, because they sit inside the glx object
        // and carry its prefix.
        std::erase_if(facts, [](const Fact& f) { return perRankFacts.contains(f.first); });
        const bool software = entry.value("software", false) == true;
        auto [at, fresh] = groupOf.emplace(facts, out.displays.size());
        if (fresh) out.displays.push_back({{}, {}, facts, software});
        DisplayGroup& group = out.displays[at->second];
        if (rank >= 0) group.ranks.push_back(rank);
        if (std::find(group.hosts.begin(), group.hosts.end(), host) == group.hosts.end())
            group.hosts.push_back(host);
        // software is a per-rank key, so ranks that differ in it can share a group; the group
        // counts as software if any of them is.
        group.software = group.software || software;
    }
    return out;
}

}  // namespace

// Sorts and deduplicates, then walks runs of consecutive ranks. A run of three or more becomes
// "a-b", and a run of two is written as two numbers. For [12, 1, 2, 3, 4, 7, 9, 10, 11, 4] this
// gives "1-4, 7, 9-12"; [3, 4] gives "3, 4"; no ranks give an empty string.
std::string rankRanges(std::vector<int> ranks) {
    std::sort(ranks.begin(), ranks.end());
    ranks.erase(std::unique(ranks.begin(), ranks.end()), ranks.end());
    std::string out;
    for (std::size_t i = 0; i < ranks.size();) {
        std::size_t j = i;
        while (j + 1 < ranks.size() && ranks[j + 1] == ranks[j] + 1) ++j;
        out += (out.empty() ? "" : ", ") + std::to_string(ranks[i]);
        if (j > i) out += (j == i + 1 ? ", " : "-") + std::to_string(ranks[j]);
        i = j + 1;
    }
    return out;
}

std::optional<Provenance> provenanceOf(std::string_view jobJson) {
    const std::optional<Json> doc = jsonObjectOf(jobJson);
    if (!doc) return std::nullopt;
    return provenanceFrom(*doc);
}

std::vector<Screenshot> readScreenshots(const fs::path& dir, std::size_t limit,
                                        std::size_t& more) {
    std::vector<std::pair<int, fs::path>> found;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // The shortest name that passes is screenshot-rank.png, at 19 characters, so the substring
        // below never starts past the end. Its 15 and 4 are the lengths of the prefix and the
        // suffix.
        if (!name.starts_with("screenshot-rank") || !name.ends_with(".png")) continue;
        const std::string digits = name.substr(15, name.size() - 15 - 4);
        // A limit of nine digits keeps stoi within int. An empty or non-digit middle, such as in
        // screenshot-rank-a.png, is passed over.
        if (digits.empty() || digits.size() > 9 ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        found.emplace_back(std::stoi(digits), it->path());
    }
    // Pairs sort by rank and then by path, so screenshot-rank07.png and screenshot-rank7.png are
    // both kept, in a fixed order.
    std::sort(found.begin(), found.end());
    std::vector<Screenshot> shots;
    more = 0;
    for (const auto& [rank, path] : found) {
        // Once limit shots are held, each further file is only counted in more. A file that
        // fileText cannot read is left out and not counted. With limit 0, every file is counted.
        if (shots.size() == limit) {
            ++more;
            continue;
        }
        if (std::optional<std::string> bytes = fileText(path))
            shots.push_back({rank, path.filename().string(), std::move(*bytes)});
    }
    return shots;
}

std::optional<Provenance> readProvenance(const fs::path& dir) {
    const std::optional<Json> doc = readJobJsonObject(dir);
    if (!doc) return std::nullopt;
    return provenanceFrom(*doc);
}
