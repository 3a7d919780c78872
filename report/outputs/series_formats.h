// The series of runs as benchreport prints it: a table of the runs with their median and
// spread, or JSON.
#pragma once

#include <string>

#include "figures/series_figures.h"

std::string formatSeriesTable(const Series& series, const SeriesFigures& figures);

// {"schema_version": 1, "series", "rate_unit", "runs": [...], "median_rate_per_s",
// "cv_percent", "warnings"}; numbers rounded as in the report of one job.
std::string formatSeriesJson(const Series& series, const SeriesFigures& figures);
