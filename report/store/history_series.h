// The history: stored jobs grouped into series of comparable work, ordered by a label or by
// time, with their change points (run level and per rank), and the changes of picture.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "store/change_points.h"

using Labels = std::map<std::string, std::string>;

struct HistoryJob {
    std::string id;
    std::string program, work, ranks, digest, hosts, renderers;  // "-" when unknown
    std::string started;                                        // ISO time, "" when unknown
    std::optional<double> rate;
    Labels labels;
    std::map<int, double> rankRates;
    std::map<int, std::string> images;  // rank -> picture digest, where captured
};

struct HistoryQuery {
    std::optional<std::string> program;
    std::vector<std::pair<std::string, std::string>> where;  // a key field or a label
    std::optional<std::string> by;                          // a label or a key field
    ChangePointSettings settings;
    double confidence = 0.95;  // of the change's interval
};

struct Change {
    std::size_t index = 0;  // first point after it
    std::size_t runsBefore = 0, runsAfter = 0;
    double changePercent = 0;
    std::optional<double> ciLowPercent, ciHighPercent;
    double pValue = 1;
    bool slower = false;
};

struct RankChange {
    int rank = 0;
    Change change;
    double pAdjusted = 1;  // adjusted over the ranks, as compare does
};

struct PictureChange {
    std::size_t index = 0;  // first point with the new picture
    std::vector<int> ranks;
};

struct HistorySeries {
    Labels key;
    std::vector<HistoryJob> points;  // in order
    std::vector<Change> changes;
    std::vector<RankChange> rankChanges;
    std::vector<PictureChange> pictureChanges;
    bool regression = false;  // the newest point comes after a slowdown or a change of picture
};

// The order of a label's values: by the earliest run that carries each.
std::vector<HistorySeries> historyOf(std::vector<HistoryJob> jobs, const HistoryQuery& query);

// What a side of a change names: the --by label, else the job's labels and its time.
Labels sideOf(const HistoryJob& job, const HistoryQuery& query);
