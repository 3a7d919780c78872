// The plot of a comparison: every run of both sides on one figure. shardfall: triangles/s
// against triangles per frame; lanternis: the distribution (empirical CDF) of the frame times.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "figures/run_comparison.h"
#include "outputs/plot.h"

struct ComparisonSeries {
    std::string title;     // "base rank 1 @ host", with several runs "base run-02 rank 1 @ host"
    std::string dataFile;  // name in the plot's folder
    bool base = true;
    int colour = 1;  // one per rank
};

// shardfall: triangles of the frame and its rate; lanternis: frame time and the fraction of
// frames at most that long. Measured frames after the first.
std::string comparisonData(const ResultsRun& run, bool byBatch);

std::string comparisonScript(const std::vector<ComparisonSeries>& series, bool byBatch,
                             const std::string& unit, const std::string& output,
                             PlotFormat format);

std::optional<std::string> writeComparisonPlot(const std::vector<ComparedJob>& base,
                                               const std::vector<ComparedJob>& next,
                                               const Comparison& comparison,
                                               const std::string& output);
