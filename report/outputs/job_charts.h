// The charts of a job's page: frame time per measured frame and, for shardfall, the rate
// against the batch size. Up to linesUpTo ranks each rank is a line; above that the chart shows
// the spread over the ranks at each frame (or batch size): the median, the 25th-75th and
// 5th-95th percentile bands, and the slowest and fastest ranks by average rate as named lines.
#pragma once

#include <cstddef>

#include "figures/job_figures.h"
#include "outputs/svg_chart.h"

inline constexpr std::size_t linesUpTo = 12;

Chart frameTimeChart(const Report& report);

// Absent points for lanternis ranks: the chart is empty when no rank is shardfall's.
Chart batchRateChart(const Report& report);
