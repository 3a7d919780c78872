// Reading a job from disk: the results files named (a folder stands for its results
// files) parsed, each with the GL renderer from the job.json beside it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "reading/job_json.h"
#include "reading/results_file.h"

// What a shardfall rank drew: its fill path and the digest of the bytes its frames read, and
// where its number buffer came from ("cache", "fill"; empty when job.json does not say).
struct WorkloadIdentity {
    std::string fillPath;
    std::string digest;
    std::string bufferSource;
};

struct ParsedFile {
    std::string file;
    std::optional<std::string> readError;  // the file could not be read; outcome is empty
    ParseOutcome outcome;
    std::optional<std::string> glRenderer;  // from the job.json beside it
    std::optional<WorkloadIdentity> workload;  // likewise
};

// Adds what job.json says of the file's rank: its renderer and its workload.
void describeFromJob(ParsedFile& file, const JobMetadata& metadata);

struct JobFiles {
    std::vector<ParsedFile> parsed;
    std::vector<JobMetadata> metadata;  // one per folder with a readable job.json
    bool failed = false;                // an argument named nothing readable
};

// Missing arguments, folders without results files and job.json warnings are told on stderr.
JobFiles readJobFiles(const std::vector<std::string>& args);
