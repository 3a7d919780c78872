// Reading a job from disk: the results files named (a folder stands for its results
// files) parsed, each with the GL renderer from the job.json beside it.
#pragma once

#include <string>
#include <vector>

#include "reading/job_json.h"
#include "figures/job_figures.h"

struct JobFiles {
    std::vector<ParsedFile> parsed;
    std::vector<JobMetadata> metadata;  // one per folder with a readable job.json
    bool failed = false;                // an argument named nothing readable
};

// Missing arguments, folders without results files and job.json warnings are told on stderr.
JobFiles readJobFiles(const std::vector<std::string>& args);
