// Text for the terminal, CSV for spreadsheets, JSON for other programs.
#include "store/history_formats.h"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "figures/multiplicity.h"

using Json = nlohmann::json;

namespace {

// The default %.6g keeps six significant digits, so 1234567.0 prints as 1.23457e+06.
std::string number(double value, const char* format = "%.6g") {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Joins the pairs as name=value with single spaces, in the order in which Labels iterates them.
std::string sideText(const Labels& side) {
    std::string out;
    for (const auto& [name, value] : side) out += (out.empty() ? "" : " ") + name + "=" + value;
    return out;
}

std::string changeText(const Change& change) {
    std::string out = number(change.changePercent, "%+.1f") + " %";
    if (change.ciLowPercent && change.ciHighPercent)
        out += " [" + number(*change.ciLowPercent, "%+.1f") + ", " +
               number(*change.ciHighPercent, "%+.1f") + "]";
    out += " p=" + number(change.pValue, "%.3g") + ", " + (change.slower ? "slower" : "faster") +
           "; runs " + std::to_string(change.runsBefore) + " before, " +
           std::to_string(change.runsAfter) + " after";
    return out;
}

// ci_percent is always a two-element array, holding nulls when either bound is missing, so readers
// see one shape. change.index is the first run after the change, so index - 1 is the last run
// before it, and index must be at least 1.
Json changeJson(const HistorySeries& series, const Change& change, const HistoryQuery& query) {
    Json ci = Json::array();
    if (change.ciLowPercent && change.ciHighPercent)
        ci = Json::array({*change.ciLowPercent, *change.ciHighPercent});
    else
        ci = Json::array({nullptr, nullptr});
    return {{"before", sideOf(series.points[change.index - 1], query)},
            {"after", sideOf(series.points[change.index], query)},
            {"change_percent", change.changePercent},
            {"ci_percent", ci},
            {"p_value", change.pValue},
            {"direction", change.slower ? "slower" : "faster"},
            {"runs_before", change.runsBefore},
            {"runs_after", change.runsAfter}};
}

}  // namespace

// One sentence of settings, shared by the text output, the JSON "method" field and the HTML page's
// note.
std::string methodText(const HistoryQuery& query) {
    const ChangePointSettings& s = query.settings;
    return "change points: E-divisive means on the log rates, permutation test with " +
           std::to_string(s.permutations) + " shuffles (seed " + std::to_string(s.seed) +
           "), alpha " + number(s.alpha) + ", at least " + std::to_string(s.minSegment) +
           " runs a side; per rank: the best split, " + std::string(familyCorrectionName()) +
           " over the ranks; the change is the "
           "Hodges-Lehmann estimate with its " + number(query.confidence * 100) + " % interval";
}

std::string formatHistoryText(const std::vector<HistorySeries>& all, const HistoryQuery& query) {
    std::string out;
    // An empty history returns only this notice, without the method line.
    if (all.empty()) return "No stored jobs match.\n";
    for (const HistorySeries& series : all) {
        out += "Series: " + sideText(series.key) + "\n";
        out += "  runs: " + std::to_string(series.points.size());
        if (!series.points.empty())
            out += ", from " + sideText(sideOf(series.points.front(), query)) + " to " +
                   sideText(sideOf(series.points.back(), query));
        out += "\n";
        for (const Change& change : series.changes)
            out += "  change point between " + sideText(sideOf(series.points[change.index - 1], query)) +
                   " and " + sideText(sideOf(series.points[change.index], query)) + ": " +
                   changeText(change) + "\n";
        if (series.changes.empty()) out += "  no change point\n";
        // A rank change names only the first run after its change, while a series change names the
        // runs on both sides.
        for (const RankChange& rank : series.rankChanges)
            out += "  rank " + std::to_string(rank.rank) + ": change at " +
                   sideText(sideOf(series.points[rank.change.index], query)) + ": " +
                   changeText(rank.change) + " (adjusted p=" + number(rank.pAdjusted, "%.3g") + ")\n";
        for (const PictureChange& picture : series.pictureChanges) {
            out += "  picture changed at " + sideText(sideOf(series.points[picture.index], query)) +
                   " on rank";
            for (int rank : picture.ranks) out += " " + std::to_string(rank);
            out += "\n";
        }
        if (series.regression) out += "  regression: the newest run comes after it\n";
        out += "\n";
    }
    return out + methodText(query) + "\n";
}

std::string formatHistoryCsv(const std::vector<HistorySeries>& all, const HistoryQuery& query) {
    // Doubles each embedded quote inside the surrounding quotes, so a"b becomes "a""b". Only the
    // label texts and the picture's rank list are quoted.
    const auto quoted = [](const std::string& text) {
        std::string out = "\"";
        for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
        return out + "\"";
    };
    std::string out =
        "series,kind,rank,before,after,change_percent,ci_low_percent,ci_high_percent,p_value,"
        "direction,runs_before,runs_after\n";
    // The series column is the series' 1-based position in all, so every row of one series carries
    // the same number.
    for (std::size_t s = 0; s < all.size(); ++s) {
        const HistorySeries& series = all[s];
        // A change whose interval bound is missing leaves that field empty and keeps the column
        // count.
        const auto row = [&](const std::string& kind, const std::string& rank, const Change& c) {
            out += std::to_string(s + 1) + "," + kind + "," + rank + "," +
                   quoted(sideText(sideOf(series.points[c.index - 1], query))) + "," +
                   quoted(sideText(sideOf(series.points[c.index], query))) + "," +
                   number(c.changePercent) + "," +
                   (c.ciLowPercent ? number(*c.ciLowPercent) : "") + "," +
                   (c.ciHighPercent ? number(*c.ciHighPercent) : "") + "," + number(c.pValue) +
                   "," + (c.slower ? "slower" : "faster") + "," + std::to_string(c.runsBefore) +
                   "," + std::to_string(c.runsAfter) + "\n";
        };
        for (const Change& change : series.changes) row("run", "", change);
        for (const RankChange& rank : series.rankChanges)
            row("rank", std::to_string(rank.rank), rank.change);
        // A picture row puts its space-separated ranks in the rank column and leaves seven fields
        // empty. Five filled and seven empty fields make the header's twelve columns.
        for (const PictureChange& picture : series.pictureChanges) {
            std::string ranks;
            for (int rank : picture.ranks) ranks += (ranks.empty() ? "" : " ") + std::to_string(rank);
            out += std::to_string(s + 1) + ",picture," + quoted(ranks) + "," +
                   quoted(sideText(sideOf(series.points[picture.index - 1], query))) + "," +
                   quoted(sideText(sideOf(series.points[picture.index], query))) + ",,,,,,,\n";
        }
    }
    return out;
}

std::string formatHistoryJson(const std::vector<HistorySeries>& all, const HistoryQuery& query) {
    Json out{{"series", Json::array()}, {"method", methodText(query)}};
    for (const HistorySeries& series : all) {
        Json points = Json::array(), changes = Json::array(), ranks = Json::array(),
             pictures = Json::array();
        // Every run of the series is listed, and a run without a rate gets a null rate, not an
        // omitted field.
        for (const HistoryJob& point : series.points)
            points.push_back({{"labels", point.labels},
                              {"job", point.id},
                              {"time", point.started},
                              {"rate", point.rate ? Json(*point.rate) : Json(nullptr)}});
        for (const Change& change : series.changes) changes.push_back(changeJson(series, change, query));
        for (const RankChange& rank : series.rankChanges) {
            Json entry = changeJson(series, rank.change, query);
            entry["rank"] = rank.rank;
            entry["p_adjusted"] = rank.pAdjusted;
            ranks.push_back(entry);
        }
        for (const PictureChange& picture : series.pictureChanges)
            pictures.push_back({{"before", sideOf(series.points[picture.index - 1], query)},
                                {"after", sideOf(series.points[picture.index], query)},
                                {"ranks", picture.ranks}});
        out["series"].push_back({{"key", series.key},
                                 {"points", points},
                                 {"change_points", changes},
                                 {"rank_change_points", ranks},
                                 {"picture_changes", pictures},
                                 {"regression", series.regression}});
    }
    // Indent 2, with non-ASCII kept as is; the replace handler turns invalid UTF-8 in labels into
    // replacement characters instead of letting dump throw.
    return out.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}
