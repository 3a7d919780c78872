// The three ways a comparison of two sets of runs is printed: a benchstat-like table, CSV and
// JSON. One list of columns says what each of them holds.
#pragma once

#include <string>
#include <vector>

#include "figures/run_comparison.h"

// Labels name the two jobs in the table's head.
std::string formatComparisonTable(const Comparison& comparison, const std::string& baseLabel,
                                  const std::string& newLabel);

// The table's heading row, then a row per rank, the job's and, with several ranks, the
// geometric mean's, as the table shows them.
std::vector<std::vector<std::string>> comparisonTableRows(const Comparison& comparison);

// A header row, one row per rank, then a "job" row and, with several ranks, a "geomean" row.
std::string formatComparisonCsv(const Comparison& comparison);

// {"schema_version": 1, "program", "metric", "alpha", "test", "runs_for_verdict", "verdict",
// "base_runs", "new_runs", "job", "ranks", "context", "warnings", "notes"}, null where a value
// does not exist.
std::string formatComparisonJson(const Comparison& comparison);

// The unit the rates of a comparison are given in.
std::string_view comparisonMetric(const Comparison& comparison);
