// What a job folder tells the job's page beyond the results files: every fact job.json holds
// (the launcher's command, times, hosts, end mode, and each display's renderer, GL version and
// whatever else the launcher records), with displays that agree grouped as one, and the
// screenshots the job took.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using Fact = std::pair<std::string, std::string>;  // name, value as text

// Displays whose facts agree, apart from their rank, host and display name.
struct DisplayGroup {
    std::vector<int> ranks;
    std::vector<std::string> hosts;
    std::vector<Fact> facts;
    bool software = false;  // job.json marked them as software rendering
};

struct Provenance {
    std::vector<Fact> facts;  // job.json's other members, in its order
    std::vector<DisplayGroup> displays;
    std::optional<int> exitStatus;
};

// Absent when the text is not a JSON object.
std::optional<Provenance> provenanceOf(std::string_view jobJson);

// "1-4, 7, 9-12"
std::string rankRanges(std::vector<int> ranks);

struct Screenshot {
    int rank = 0;
    std::string name;  // the file's name
    std::string png;   // its bytes
};

// The job folder's screenshot-rank<N>.png files by rank, at most limit of them read; more
// tells how many were left out.
std::vector<Screenshot> readScreenshots(const std::filesystem::path& dir, std::size_t limit,
                                        std::size_t& more);

// The job.json of dir; absent when there is none or it is not a JSON object.
std::optional<Provenance> readProvenance(const std::filesystem::path& dir);
