// The history's page: for each series, its rate over the ordered runs with each label's median,
// the change points with their change and interval, the changes of picture, and the runs.
#pragma once

#include <string>
#include <vector>

#include "store/history_series.h"

// store names the store in the page's note on writing a job's page.
std::string formatHistoryHtml(const std::vector<HistorySeries>& series, const HistoryQuery& query,
                              const std::string& store);
