// Reading a job from disk: the results files named (a folder stands for its results
// files) parsed, each with the GL renderer from the job.json beside it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "reading/job_json.h"
#include "figures/job_figures.h"

// The largest file read as a results file. A shardfall run ends at its limit within 48 measured
// frames, a few kilobytes; a lanternis run writes about 110 bytes a frame, so this bound holds
// some 2.4 million frames: eleven hours at 60 frames a second. Anything larger, and any file
// with holes, is not a results file and is skipped without being read.
inline constexpr std::uintmax_t maxResultsFileBytes = 256u << 20;

struct JobFiles {
    std::vector<ParsedFile> parsed;
    std::vector<JobMetadata> metadata;  // one per folder with a readable job.json
    bool failed = false;                // an argument named nothing readable, or was skipped
    // Set when one folder holds two results files for one rank: nothing is reported then.
    std::optional<std::string> refusal;
};

// Missing arguments, folders without results files, skipped files and job.json warnings are
// told on stderr. A file named twice (by any path) is read once.
JobFiles readJobFiles(const std::vector<std::string>& args);
