// The record of each window rank that job.json keeps beyond its renderer (the GLX block, driver,
// processor, kernel, MPI library, vsync, the environment that steers GL, and whether its window
// was wholly in view when measuring started): read from job.json, shown as the report's
// provenance and visibility warnings, and listed as context where two jobs differ.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

struct DisplayInfo;
struct JobMetadata;

// Fills display's record and visibility from its job.json entry.
void readRankRecord(const nlohmann::json& entry, DisplayInfo& display);

// One line per group of ranks of one host with the same record: "rank 1, 2 @ vm: ...".
std::vector<std::string> provenanceLines(const std::vector<JobMetadata>& metadata);

// One warning per rank whose window was not wholly in view when measuring started.
std::vector<std::string> visibilityWarnings(const std::vector<JobMetadata>& metadata);

// One warning per rank with a record but no renderer: glxinfo gave no GL facts on its host.
std::vector<std::string> rendererWarnings(const std::vector<JobMetadata>& metadata);

// "rank N: NAME BASE -> NEW" for every field of the two records that differs (display names
// aside: private displays are numbered afresh in every job).
void recordDifferences(const DisplayInfo& base, const DisplayInfo& next, const std::string& rank,
                       std::vector<std::string>& context);
