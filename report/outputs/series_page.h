// The page of a series of runs: one self-contained HTML file with the series' warnings first,
// its record, a sortable row per run linked to the run's own page with the median and spread
// below, and charts of the job's aggregate rate per run and of each rank's rate (up to a
// dozen ranks).
#pragma once

#include <string>

#include "figures/series_figures.h"

std::string formatSeriesHtml(const Series& series, const SeriesFigures& figures);
