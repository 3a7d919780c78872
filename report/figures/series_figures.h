// A series of runs of one job (benchjob --runs): the run folders of one folder read as jobs,
// the series' record (its job.json), each run's aggregate rate with their median and
// run-to-run spread, the series' warnings (runs left out or failed, drift with run order,
// outlying runs), and benchreport's table, JSON and page of it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "commands/command_line.h"
#include "reading/job_provenance.h"
#include "figures/job_figures.h"
#include "figures/rank_statistics.h"

struct SeriesRun {
    std::string name;    // the run folder's name, e.g. run-03
    std::string folder;  // its path
    std::optional<int> exitStatus;  // from the series' record, else the run's job.json
    std::optional<Report> report;   // absent when the run was left out
    bool hasPage = false;           // the run's own report.html is there
};

struct Series {
    std::string label;        // the folder, absolute
    std::vector<Fact> facts;  // the series' record and the runs' end mode
    std::vector<SeriesRun> runs;        // by folder name, which is run order
    std::vector<std::string> leftOut;   // runs without readable results, one line each
    bool failed = false;                // a file was malformed or a run was left out
    std::optional<std::string> refusal;  // a run folder holds two results files for a rank
};

// A folder without results files of its own, with a run folder that holds some or a job.json
// that records a series of runs (benchjob --runs).
bool isSeriesFolder(const std::string& path);

Series readSeries(const std::string& dir);

struct SeriesFigures {
    std::optional<Program> program;
    std::vector<std::optional<double>> rates;  // each run's aggregate rate, by run
    std::optional<Spread> spread;              // of the rates there are
    std::vector<std::string> warnings;
};

// The frames measured by all the ranks of a run.
std::size_t framesOfRun(const Report& report);

// A percentage with one decimal, without the sign.
std::string oneDecimal(double percent);

// The alpha of the drift test over run order.
SeriesFigures seriesFiguresOf(const Series& series, double alpha);

std::string formatSeriesTable(const Series& series, const SeriesFigures& figures);
std::string formatSeriesJson(const Series& series, const SeriesFigures& figures);

// benchreport on a folder of runs: the table or JSON, and the page with --html.
int seriesMain(const Options& options);
