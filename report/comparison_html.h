// The comparison's page: one self-contained HTML file with the notes first, the two jobs, a
// sortable row per rank and the job's, and both jobs on one chart (shardfall: the rate against
// the batch size; lanternis: the frame time per frame), the base dashed.
#pragma once

#include <string>

#include "job_comparison.h"

std::string formatComparisonHtml(const Comparison& comparison, const ComparedJob& base,
                                 const ComparedJob& next);
