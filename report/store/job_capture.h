// A job folder read into what the store keeps of it: the job's facts from job.json, each rank's
// provenance, machine state, picture digest, figures and frames, and the folder's files
// compressed; and the job folders that a job, a series or an A/B folder holds.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

using Labels = std::map<std::string, std::string>;

struct StoredRank {
    int rank = 0;
    std::string host;
    std::optional<std::string> glVendor, glRenderer, glVersion;
    std::optional<std::string> provenance;    // the rank's entry in job.json's displays, as JSON
    std::optional<std::string> machineState;  // its machine_state, as JSON
    std::optional<std::string> imageSha256;
    long long frames = 0;
    double totalTime = 0;
    double rate = 0;  // the rank's average triangles/sec or vertices/sec
    std::optional<double> medianFrameTime;
    std::vector<double> frameSeconds, frameRates;  // each measured frame, in order
};

struct StoredFile {
    std::string name;
    long long size = 0;
    std::string content;  // compressed_text.h
};

struct StoredJob {
    std::string id;
    std::optional<std::string> program;
    std::optional<std::string> seriesId;   // the series or A/B folder it is a run of
    std::optional<std::string> seriesRun;  // its place there, e.g. base/run-03
    std::string folder;                    // the folder's name: its report names files by it
    std::string source;                    // the folder's absolute path when it was stored
    std::optional<std::string> started, ended;
    std::optional<long long> exitStatus, ranks;
    std::string hosts;      // the ranks' hosts, sorted, comma-separated
    std::string renderers;  // the ranks' GL renderers, sorted, " | "-separated
    std::string work;       // what each run drew: "exact-frames 20", "frames 300 x 4096 vertices"
    std::optional<std::string> workloadDigest;
    std::optional<double> rate;  // the sum of the ranks' average rates
    long long frames = 0;        // measured by all ranks together
    std::optional<std::string> programSha256, launcherPath;
    std::string facts;  // job.json's top level without the displays, as JSON
    Labels labels;
    std::vector<StoredRank> ranksStored;
    std::vector<StoredFile> files;  // job.json and the results files
};

// A job folder with its place in a series, if any.
struct JobFolder {
    std::string path;
    std::optional<std::string> seriesId, seriesRun;
    Labels implied;  // e.g. side=base for a run of an A/B folder
};

// The job folders under dir: itself when it holds results files, else its run folders (a
// series: run-NN; an A/B folder: base/run-NN and new/run-NN). An error text when there are none.
struct JobFolders {
    std::vector<JobFolder> folders;
    std::optional<std::string> error;
};
JobFolders jobFoldersIn(const std::string& dir);

// The job id job.json gives (job_id), else one from the SHA-256 of the folder's files.
struct CapturedJob {
    std::optional<StoredJob> job;
    std::optional<std::string> error;
};
CapturedJob captureJob(const JobFolder& folder, const Labels& labels);
