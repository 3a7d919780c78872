// The three ways the report is printed: an aligned table, CSV and JSON.
#pragma once

#include <string>
#include <vector>

#include "figures/job_figures.h"

std::string formatTable(const JobReport& report);

// One row per rank after a header row; numbers to 10 significant digits, empty when
// there is no value.
std::string formatCsv(const JobReport& report);

// {"schema_version": 1, "ranks": [...], "job": {...}, "failures": [...]}
std::string formatJson(const JobReport& report);
