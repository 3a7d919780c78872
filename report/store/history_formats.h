// The history as text, CSV (one row per change point) and JSON.
#pragma once

#include <string>
#include <vector>

#include "store/history_series.h"

std::string formatHistoryText(const std::vector<HistorySeries>& series, const HistoryQuery& query);
std::string formatHistoryCsv(const std::vector<HistorySeries>& series, const HistoryQuery& query);
std::string formatHistoryJson(const std::vector<HistorySeries>& series, const HistoryQuery& query);

// What the history's change points come from, for the text and the page.
std::string methodText(const HistoryQuery& query);
