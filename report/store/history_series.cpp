// Grouping, ordering and the analysis of each series.
#include "store/history_series.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>

#include "figures/multiplicity.h"
#include "figures/significance_tests.h"

namespace {

// What makes work comparable; --by takes one of these out of the key to order by it.
const std::vector<std::string>& seriesKeyFields() {
    static const std::vector<std::string> fields{"program", "work",  "ranks",
                                                 "workload", "hosts", "renderer"};
    return fields;
}

// "workload" reads the job's digest and "renderer" its renderers; any other name gives an empty
// string.
std::string keyFieldOf(const HistoryJob& job, const std::string& field) {
    if (field == "program") return job.program;
    if (field == "work") return job.work;
    if (field == "ranks") return job.ranks;
    if (field == "workload") return job.digest;
    if (field == "hosts") return job.hosts;
    if (field == "renderer") return job.renderers;
    return {};
}

bool isKeyField(const std::string& name) {
    const auto& fields = seriesKeyFields();
    return std::find(fields.begin(), fields.end(), name) != fields.end();
}

// A key field always has a value, even an empty one. Other names come from the labels, and an
// absent label gives nullopt, which historyOf uses to drop jobs.
std::optional<std::string> valueOf(const HistoryJob& job, const std::string& name) {
    if (isKeyField(name)) return keyFieldOf(job, name);
    const auto found = job.labels.find(name);
    if (found == job.labels.end()) return std::nullopt;
    return found->second;
}

// Compares the logs in [from, at) with those in [at, to). The Hodges-Lehmann shift s and its
// bounds become percentages as (e^s - 1) * 100, so s = -0.105 gives about -10 %. If hodgesLehmann
// returns nothing, changePercent keeps Change's default.
Change describe(const std::vector<double>& logs, std::size_t from, std::size_t at, std::size_t to,
                double pValue, double confidence) {
    Change change;
    change.index = at;
    change.runsBefore = at - from;
    change.runsAfter = to - at;
    change.pValue = pValue;
    const std::vector<double> before(logs.begin() + static_cast<std::ptrdiff_t>(from),
                                     logs.begin() + static_cast<std::ptrdiff_t>(at));
    const std::vector<double> after(logs.begin() + static_cast<std::ptrdiff_t>(at),
                                    logs.begin() + static_cast<std::ptrdiff_t>(to));
    if (const auto shift = hodgesLehmann(before, after, confidence)) {
        change.changePercent = (std::exp(shift->estimate) - 1) * 100;
        if (shift->low) change.ciLowPercent = (std::exp(*shift->low) - 1) * 100;
        if (shift->high) change.ciHighPercent = (std::exp(*shift->high) - 1) * 100;
    }
    change.slower = change.changePercent < 0;
    return change;
}

std::vector<double> logsOf(const std::vector<double>& rates) {
    std::vector<double> out;
    for (double rate : rates) out.push_back(std::log(rate));
    return out;
}

// Only finite rates above 0 take part, since the test works on logarithms. where maps each kept
// rate back to its point.
void analyse(HistorySeries& series, const HistoryQuery& query) {
    std::vector<double> rates;
    std::vector<std::size_t> where;  // point index of each rate
    for (std::size_t i = 0; i < series.points.size(); ++i) {
        const auto& rate = series.points[i].rate;
        if (rate && std::isfinite(*rate) && *rate > 0) {
            rates.push_back(*rate);
            where.push_back(i);
        }
    }
    const std::vector<double> logs = logsOf(rates);
    const std::vector<SplitTest> found = changePoints(rates, query.settings);
    for (std::size_t k = 0; k < found.size(); ++k) {
        // Each change is measured between its neighbouring change points. With changes at 5 and 12
        // among 20 rates, the first compares 0..5 with 5..12, and the second 5..12 with 12..20.
        const std::size_t from = k == 0 ? 0 : found[k - 1].index;
        const std::size_t to = k + 1 == found.size() ? rates.size() : found[k + 1].index;
        Change change = describe(logs, from, found[k].index, to, found[k].pValue, query.confidence);
        // Converts the index from a position among the rates to a position among the points, so
        // points without a rate do not shift markers or labels.
        change.index = where[found[k].index];
        series.changes.push_back(change);
    }

    // Each rank found in every point with a rate: its best split, the ranks one family as in
    // compare.
    std::map<int, std::vector<double>> rankRates;
    for (std::size_t i : where) {
        for (const auto& [rank, rate] : series.points[i].rankRates) rankRates[rank].push_back(rate);
    }
    std::vector<int> ranks;
    std::vector<SplitTest> splits;
    for (const auto& [rank, values] : rankRates) {
        // A rank is used only if it has a positive rate in every point that has a usable series
        // rate, so its split index lines up with where.
        if (values.size() != where.size() ||
            std::any_of(values.begin(), values.end(), [](double v) { return !(v > 0); }))
            continue;
        // With stopAbove set to alpha, the shuffles stop once a rank's p is sure to exceed alpha.
        if (const auto split = bestSplit(values, query.settings, query.settings.alpha)) {
            ranks.push_back(rank);
            splits.push_back(*split);
        }
    }
    std::vector<std::optional<double>> pValues;
    for (const SplitTest& split : splits) pValues.push_back(split.pValue);
    // The ranks' p-values are adjusted as one family. Only a rank whose adjusted p is at most
    // alpha is reported, and its change is described over the whole series.
    const std::vector<std::optional<double>> adjusted = adjustedPValues(pValues);
    for (std::size_t r = 0; r < ranks.size(); ++r) {
        if (*adjusted[r] > query.settings.alpha) continue;
        const std::vector<double> values = logsOf(rankRates[ranks[r]]);
        Change change = describe(values, 0, splits[r].index, values.size(), splits[r].pValue,
                                 query.confidence);
        change.index = where[splits[r].index];
        series.rankChanges.push_back({ranks[r], change, *adjusted[r]});
    }

    // A rank whose picture digest differs from the one before it.
    const HistoryJob* last = nullptr;
    // Each point with images is compared with the last earlier point that had images. Only ranks
    // present in both with different digests count, so a rank that appears or vanishes is not a
    // change.
    for (std::size_t i = 0; i < series.points.size(); ++i) {
        const HistoryJob& point = series.points[i];
        if (point.images.empty()) continue;
        if (last) {
            PictureChange change{i, {}};
            for (const auto& [rank, digest] : point.images) {
                const auto before = last->images.find(rank);
                if (before != last->images.end() && before->second != digest)
                    change.ranks.push_back(rank);
            }
            if (!change.ranks.empty()) series.pictureChanges.push_back(change);
        }
        last = &point;
    }
    // The newest run lies after every change point and picture change, so a regression is any
    // picture change or a last change point that is a slowdown.
    series.regression = !series.pictureChanges.empty() ||
                        (!series.changes.empty() && series.changes.back().slower);
}

}  // namespace

// With --by, the side holds only that value, or "-" when it is missing, together with the job id.
// Otherwise it holds all the labels, plus time when it is known, and the job id.
Labels sideOf(const HistoryJob& job, const HistoryQuery& query) {
    Labels out;
    if (query.by) {
        out[*query.by] = valueOf(job, *query.by).value_or("-");
    } else {
        out = job.labels;
        if (!job.started.empty()) out["time"] = job.started;
    }
    out["job"] = job.id;
    return out;
}

std::vector<HistorySeries> historyOf(std::vector<HistoryJob> jobs, const HistoryQuery& query) {
    // Drops jobs of another --program, jobs failing any --where condition, and, under --by, jobs
    // that lack the --by value.
    std::erase_if(jobs, [&](const HistoryJob& job) {
        if (query.program && job.program != *query.program) return true;
        for (const auto& [name, value] : query.where) {
            if (valueOf(job, name) != value) return true;
        }
        return query.by && !valueOf(job, *query.by);
    });
    // Time order first; a label's values then take the place of their earliest run.
    std::stable_sort(jobs.begin(), jobs.end(), [](const HistoryJob& a, const HistoryJob& b) {
        return std::tie(a.started, a.id) < std::tie(b.started, b.id);
    });
    std::map<std::string, std::size_t> firstSeen;
    if (query.by) {
        // emplace keeps the first entry, so each value's number is its order of first appearance
        // in time. For example, runs v2 (t1), v1 (t2), v2 (t3) sort stably to v2, v2, v1, with
        // time order kept within each value.
        for (const HistoryJob& job : jobs) firstSeen.emplace(*valueOf(job, *query.by), firstSeen.size());
        std::stable_sort(jobs.begin(), jobs.end(), [&](const HistoryJob& a, const HistoryJob& b) {
            return firstSeen[*valueOf(a, *query.by)] < firstSeen[*valueOf(b, *query.by)];
        });
    }
    std::map<Labels, HistorySeries> grouped;
    std::vector<Labels> order;
    for (HistoryJob& job : jobs) {
        Labels key;
        // The --by field is left out of the key, so runs that differ only in it share a series.
        for (const std::string& field : seriesKeyFields()) {
            if (query.by != field) key[field] = keyFieldOf(job, field);
        }
        auto [at, added] = grouped.try_emplace(key);
        if (added) {
            at->second.key = key;
            order.push_back(key);
        }
        at->second.points.push_back(std::move(job));
    }
    std::vector<HistorySeries> out;
    // Series come out in the order in which their key first appears among the sorted jobs.
    for (const Labels& key : order) {
        HistorySeries& series = grouped[key];
        analyse(series, query);
        out.push_back(std::move(series));
    }
    return out;
}
