// Reading each rank's picture from job.json and grouping the ranks by it.
#include "reading/rank_image.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>

#include "reading/job_json.h"
#include "reading/job_provenance.h"

// Only the image object and a string sha256 are required. Width and height are taken only as
// integers in 1..1,048,575 (below 2^20) and otherwise stay 0. A missing or non-string file leaves
// the path empty.
std::optional<RankImage> rankImageOf(const nlohmann::json& entry) {
    const auto image = entry.find("image");
    if (image == entry.end() || !image->is_object()) return std::nullopt;
    const auto sha = image->find("sha256");
    if (sha == image->end() || !sha->is_string()) return std::nullopt;
    RankImage out;
    out.sha256 = sha->get<std::string>();
    // Each pair is a job.json key and the RankImage field it fills, so both dimensions share one
    // check.
    for (const auto& [key, field] : {std::pair{"width", &out.width}, std::pair{"height", &out.height}}) {
        if (const auto value = image->find(key);
            value != image->end() && value->is_number_integer() && *value > 0 && *value < 1 << 20)
            *field = value->get<int>();
    }
    if (const auto file = image->find("file"); file != image->end() && file->is_string())
        out.file = file->get<std::string>();
    return out;
}

// Displays from every job are pooled and stable-sorted by rank, so equal ranks from different jobs
// keep their job order. A group is created at the first display carrying a digest, which makes
// groups come out in order of their lowest rank. That display's RankImage, and so its file,
// becomes the group's.
std::vector<ImageGroup> imageGroupsOf(const std::vector<JobMetadata>& metadata) {
    std::vector<ImageGroup> groups;
    std::map<std::string, std::size_t> groupOf;
    std::vector<const DisplayInfo*> displays;
    for (const JobMetadata& job : metadata) {
        for (const DisplayInfo& display : job.displays) {
            if (display.image) displays.push_back(&display);
        }
    }
    std::stable_sort(displays.begin(), displays.end(),
                     [](const DisplayInfo* a, const DisplayInfo* b) { return a->rank < b->rank; });
    for (const DisplayInfo* display : displays) {
        // emplace leaves the map alone when the digest is already known and returns its existing
        // group index, so fresh is true only once per digest.
        const auto [at, fresh] = groupOf.emplace(display->image->sha256, groups.size());
        if (fresh) groups.push_back({*display->image, {}, {}, ""});
        ImageGroup& group = groups[at->second];
        group.ranks.push_back(display->rank);
        // Renderers are kept in order of first appearance. An empty renderer string counts as a
        // renderer of its own.
        if (std::find(group.renderers.begin(), group.renderers.end(), display->glRenderer) ==
            group.renderers.end())
            group.renderers.push_back(display->glRenderer);
    }
    return groups;
}

// With fewer than 12 characters the digest is returned whole.
std::string shortDigest(const std::string& sha256) { return sha256.substr(0, 12); }

// A renderer warns only when ranks on it fall into at least two groups. For example, group A
// (ranks 0, 1) and group B (rank 2), all on one renderer, give one warning naming both images. The
// map orders the warnings by renderer name.
std::vector<std::string> imageWarnings(const std::vector<ImageGroup>& groups) {
    // renderer -> the groups with a rank on it, in group order
    std::map<std::string, std::vector<const ImageGroup*>> byRenderer;
    for (const ImageGroup& group : groups) {
        for (const std::string& renderer : group.renderers) byRenderer[renderer].push_back(&group);
    }
    std::vector<std::string> out;
    for (const auto& [renderer, drawn] : byRenderer) {
        if (drawn.size() < 2) continue;
        std::string pictures;
        for (const ImageGroup* group : drawn) {
            pictures += (pictures.empty() ? "" : "; ") + std::string("image ") +
                        shortDigest(group->image.sha256) + " on rank " + rankRanges(group->ranks);
        }
        out.push_back("warning: the ranks on " + (renderer.empty() ? "an unknown renderer" : renderer) +
                      " drew " + std::to_string(drawn.size()) +
                      " different pictures of the same work: " + pictures);
    }
    return out;
}

// Uses "rank" for a single rank and "ranks" otherwise, with rankRanges compressing the list.
std::string imageGroupLine(const ImageGroup& group) {
    return "image " + shortDigest(group.image.sha256) + ", " + std::to_string(group.image.width) +
           "x" + std::to_string(group.image.height) + ": " +
           (group.ranks.size() == 1 ? "rank " : "ranks ") + rankRanges(group.ranks);
}

// Only the first limit groups are read. A file that cannot be opened leaves png empty and is not
// reported.
void readImageFiles(std::vector<ImageGroup>& groups, std::size_t limit) {
    for (std::size_t i = 0; i < groups.size() && i < limit; ++i) {
        std::ifstream in(groups[i].image.file, std::ios::binary);
        if (!in) continue;
        groups[i].png.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
}
