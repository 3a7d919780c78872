// The comparison's page: one self-contained HTML file with the warnings and notes first, the two
// sets of runs, the comparison's table (the rows the text table shows, sortable), each run's rate
// on both sides, and the change of every rank and of the job with its interval.
#pragma once

#include <string>
#include <vector>

#include "figures/run_comparison.h"

std::string formatComparisonHtml(const Comparison& comparison, const std::string& baseLabel,
                                 const std::string& newLabel);
