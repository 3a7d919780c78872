// Reading one side of a comparison as a set of runs: a job folder is one run, a folder of run
// folders (benchjob --runs) holds one run per folder, several job folders are several runs,
// and results files named one by one form one run per folder they lie in.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "figures/job_figures.h"
#include "reading/job_json.h"

// One run: a complete job.
struct JobRun {
    std::string label;  // the folder or files it was read from
    JobReport report;
    std::vector<JobMetadata> metadata;  // the job.json of every folder it was read from
};

struct RunSet {
    std::vector<JobRun> runs;  // in run order: as given, run folders by name
    std::vector<std::string> leftOut;  // run folders without readable results, one line each
    bool failed = false;  // a file was malformed or unreadable, or a run was left out
    std::optional<std::string> usageError;  // nothing to compare on this side
    std::optional<std::string> refusal;     // a run folder holds two results files for a rank
};

// name is "BASE" or "NEW" for the messages. Malformed files are told on stderr.
RunSet readRunSet(const std::vector<std::string>& args, const std::string& name);

