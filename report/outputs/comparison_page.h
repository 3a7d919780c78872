// The comparison's page: one self-contained HTML file with the warnings and notes first, the two
// sets of runs, the comparison's table (the rows the text table shows, sortable), each run's rate
// on both sides, and the change of every rank and of the job with its interval.
#pragma once

#include <string>
#include <vector>

#include "figures/run_comparison.h"
#include "outputs/svg_chart.h"

// The page's charts: the job's rate in each run of both sides, and the changes with their
// intervals.
std::vector<Chart> comparisonCharts(const Comparison& comparison);

std::string formatComparisonHtml(const Comparison& comparison, const std::string& baseLabel,
                                 const std::string& newLabel);
