// Comparing two sets of runs of the same work, the run being the unit of sampling: each run's
// rate (per rank and for the job) over the work every run of both sides drew, then the
// Mann-Whitney U test over the runs, the Hodges-Lehmann change with its distribution-free
// interval, each side's median and spread, the verdict and the warnings.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "figures/detectable_change.h"
#include "reading/job_json.h"
#include "figures/job_figures.h"
#include "figures/picture_comparison.h"

// The chance that a set of normal run rates has a run flagged as an outlier.
inline constexpr double outlierRunLevel = 0.01;

// One run: a complete job.
struct ComparedJob {
    std::string label;  // the folder or files it was read from
    Report report;
    std::vector<JobMetadata> metadata;  // the job.json of every folder it was read from
};

// One rate (a rank's or the job's) over the runs of both sides.
struct RateComparison {
    std::vector<double> baseRates, newRates;  // one per run, in run order
    std::optional<double> baseMedian, newMedian;
    std::optional<double> baseCvPercent, newCvPercent;  // run-to-run spread
    // Hodges-Lehmann estimate of the ratio new/base (on the log rates), in percent.
    std::optional<double> changePercent;
    std::optional<double> ciLowPercent, ciHighPercent;  // only with a verdict
    std::optional<double> pValue;                       // only with a verdict
    // A rank's p adjusted over the comparison's ranks (multiplicity.h); absent for the job.
    std::optional<double> pAdjusted;
    bool significant = false;  // p (a rank's adjusted) < alpha and the interval excludes no change
    std::optional<double> mdcPercent;  // the minimum detectable change (detectable_change.h)
};

struct RankComparison {
    int rank = 0;
    std::string baseHost, newHost;  // of the first run of each side
    std::size_t framesCompared = 0;  // steps (frames) each run's rate is taken over
    RateComparison rates;
};

struct JobComparison {
    RateComparison rates;  // of the sum of the compared ranks' rates in each run
    std::size_t positions = 0;  // the fewest steps (frames) compared on any rank
    std::optional<double> geomeanChangePercent;  // of the per-rank changes, with two ranks or more
    std::optional<std::size_t> runsNeeded;  // a side, to find the target change (detectable_change.h)
};

struct Comparison {
    Program program = Program::Shardfall;
    double alpha = 0.05;
    double targetChangePercent = defaultTargetChangePercent;  // what runsNeeded is for
    std::size_t runsForVerdict = 4;  // runs a side that a verdict needs at this alpha
    bool verdict = false;            // both sides have that many runs
    std::vector<std::string> baseRuns, newRuns;  // the runs' labels, in run order
    std::vector<RankComparison> ranks;  // by rank: the ranks in every run of both sides
    JobComparison job;
    PictureCheck pictures;  // base's pictures against new's, where job.json has them
    std::vector<std::string> context;   // differences of host, renderer, vendor and version
    std::vector<std::string> warnings;  // drift, spread against the change, outlying runs
    std::vector<std::string> notes;
};

// What makes two runs different work: another program, another number of points per frame,
// another workload digest. Each is one line naming the runs by the names given; empty when
// the work is the same.
std::vector<std::string> workDifferences(const ComparedJob& a, const ComparedJob& b,
                                         const std::string& aName = "base",
                                         const std::string& bName = "new");

// Each side holds at least one run; every run's report has a program (ranks of one program).
Comparison compareRunSets(const std::vector<ComparedJob>& base,
                          const std::vector<ComparedJob>& next, double alpha,
                          double targetChangePercent = defaultTargetChangePercent);

// The fewest runs a side (at least 4) with which the U test can reach p < alpha.
std::size_t runsNeededForVerdict(double alpha);

// The test that gives the verdict; the interval's confidence is 1 - alpha.
std::string_view testName();
