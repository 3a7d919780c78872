// The picture each window rank drew after its last measured frame (benchjob --exact-frames):
// what job.json says of it, the ranks grouped by picture, and the warning that ranks on the
// same renderer drew different pictures.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

struct JobMetadata;

// job.json's displays[].image.
struct RankImage {
    std::string sha256;  // of the RGB pixels, 3 bytes a pixel, rows top to bottom
    int width = 0;
    int height = 0;
    std::filesystem::path file;  // the PNG (readJobJson prefixes the job folder)
};

// Absent when the entry has no image or its digest is not text.
std::optional<RankImage> rankImageOf(const nlohmann::json& entry);

// The ranks that drew one picture.
struct ImageGroup {
    RankImage image;  // the lowest rank's
    std::vector<int> ranks;
    std::vector<std::string> renderers;  // the distinct GL renderers of its ranks
    std::string png;  // the file's bytes, where they were read
};

// By the lowest rank of each picture.
std::vector<ImageGroup> imageGroupsOf(const std::vector<JobMetadata>& metadata);

// One warning per GL renderer whose ranks drew more than one picture, naming the ranks of each.
std::vector<std::string> imageWarnings(const std::vector<ImageGroup>& groups);

// "3f2a9c1b0d4e": the short form of a digest in the outputs.
std::string shortDigest(const std::string& sha256);

// "image 3f2a9c1b0d4e, 1440x1440: ranks 1-3"
std::string imageGroupLine(const ImageGroup& group);

// Reads the PNG of the first limit groups.
void readImageFiles(std::vector<ImageGroup>& groups, std::size_t limit);
