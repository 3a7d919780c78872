// One side of a comparison read as runs: each run's files read and assembled into its report.
#include "figures/run_sets.h"

#include <iostream>

#include "reading/job_folder.h"
#include "reading/run_folders.h"

RunSet readRunSet(const std::vector<std::string>& args, const std::string& name) {
    RunSet out;
    for (const std::vector<std::string>& runArgs : runArgumentsOf(args, out.leftOut)) {
        JobRun run;
        run.label = setLabel(runArgs);
        JobFiles files = readJobFiles(runArgs);
        if (files.refusal) {
            out.refusal = std::move(files.refusal);
            return out;
        }
        out.failed = out.failed || files.failed;
        if (files.parsed.empty()) {  // told on stderr as it was read
            out.failed = true;
            continue;
        }
        run.metadata = files.metadata;
        run.report = assembleReport(std::move(files.parsed), files.metadata);
        for (const FileFailure& failure : run.report.failures) {
            std::cerr << "benchreport: " << failureText(failure) << "\n";
            out.failed = true;
        }
        if (run.report.ranks.empty()) {
            out.leftOut.push_back(run.label + ": no readable results file; run left out");
        } else if (!run.report.job.program) {
            out.leftOut.push_back(run.label + ": results of both programs; run left out");
        } else {
            out.runs.push_back(std::move(run));
        }
    }
    for (const std::string& line : out.leftOut) std::cerr << "benchreport: " << line << "\n";
    out.failed = out.failed || !out.leftOut.empty();
    if (out.runs.empty()) {
        out.usageError = "no readable results file in " + name + " (" + setLabel(args) + ")";
    }
    return out;
}
