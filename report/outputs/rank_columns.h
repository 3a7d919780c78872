// The columns of a job report's per-rank rows, declared once: the table, CSV, JSON and HTML
// writers walk this one list, each showing the columns it has a name for, in this order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "figures/job_figures.h"

// A rank's value in one column: none, a count, a number, a text, a yes/no or a list of texts.
// A number is always finite (a NaN or infinity is none).
using RankCell = std::variant<std::monostate, std::int64_t, double, std::string, bool,
                              std::vector<std::string>>;

struct RankColumn {
    std::string_view heading;    // the table's and the page's; empty: not shown there
    std::string_view csvName;    // empty: not in CSV
    std::string_view jsonName;   // empty: not in JSON
    std::string_view jsonGroup;  // the JSON object it sits in (null when all of its are none)
    std::optional<Program> jsonOnlyFor;  // JSON gives it to the ranks of that program only
    bool text = false;                   // the table reads it from the left
    bool onlyWhenMixed = false;          // the table shows it only for ranks of both programs
    RankCell (*value)(const RankReport& rank, const JobFigures& job);
};

const std::vector<RankColumn>& rankColumns();

// The table's heading, with the rate unit of the job's program in place of "<rate>".
std::string headingOf(const RankColumn& column, const JobFigures& job);

// Whether the table and the page show the column for this job.
bool shownInTable(const RankColumn& column, const JobFigures& job);

