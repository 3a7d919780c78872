// Writes the job's page from the assembled report, its provenance and its charts.
#include "outputs/job_page.h"

#include <algorithm>
#include <filesystem>
#include <variant>

#include "outputs/html_page.h"
#include "outputs/job_charts.h"
#include "outputs/picture_html.h"
#include "outputs/rank_columns.h"
#include "report_text.h"

namespace fs = std::filesystem;

namespace {

// Rank notes beyond this many are counted, not listed: a page of thousands of ranks stays short.
constexpr std::size_t notesListed = 40;

// The hosts by name, or their count when there are many.
std::string hostsText(const std::vector<std::string>& hosts) {
    // Four hosts or fewer are named, comma-separated. Five or more are only counted, as in "5
    // hosts".
    if (hosts.size() > 4) return std::to_string(hosts.size()) + " hosts";
    std::string out;
    for (const std::string& host : hosts) out += (out.empty() ? "" : ", ") + host;
    return out;
}

// On the page, a flag, a list of notes or a missing value shows "-". Unlike in the text table,
// flags and notes are not spelled out.
std::string cellText(const RankCell& cell) {
    if (const auto* value = std::get_if<double>(&cell)) return formatNumber(*value);
    if (const auto* value = std::get_if<std::int64_t>(&cell)) return std::to_string(*value);
    if (const auto* value = std::get_if<std::string>(&cell)) return *value;
    return "-";
}

std::vector<Fact> jobFacts(const JobReport& report) {
    const JobFigures& job = report.job;
    std::vector<Fact> facts;
    // Mixed jobs show "both programs" instead of a program name.
    facts.emplace_back("program", job.program ? std::string(programName(*job.program))
                                              : std::string("both programs"));
    facts.emplace_back("ranks reported", std::to_string(job.ranks));
    if (job.rates) {
        // rateUnit takes job.program as it stands. This branch is reached only when rates exist.
        const std::string unit(rateUnit(job.program));
        const RateFigures& r = *job.rates;
        facts.emplace_back("aggregate " + unit,
                           formatNumber(r.sum) + " (sum of the ranks' average rates)");
        facts.emplace_back("rank " + unit, "min " + formatNumber(r.min) + ", median " +
                                               formatNumber(r.median) + ", max " + formatNumber(r.max));
        facts.emplace_back("imbalance", (r.imbalance ? formatNumber(*r.imbalance) : "-") +
                                            " (fastest rank's rate / slowest rank's)");
        facts.emplace_back("slowest rank", std::to_string(job.slowestRank) + " @ " + job.slowestHost);
    }
    if (job.slowestOfHosts)
        facts.emplace_back("slowest host", job.hosts[*job.slowestOfHosts].host);
    if (job.workloadDigest)
        facts.emplace_back("workload", *job.workloadDigest + " (SHA-256 of the bytes drawn)");
    return facts;
}

std::string rankTable(const JobReport& report) {
    std::vector<const RankColumn*> shown;
    // The column selection is the same as formatTable's, so the page and the text table show the
    // same columns.
    for (const RankColumn& column : rankColumns()) {
        if (shownInTable(column, report.job)) shown.push_back(&column);
    }
    std::string out = "<div class=\"scroll\"><table class=\"sortable\" id=\"ranks\">\n<thead><tr>";
    for (const RankColumn* column : shown) {
        out += std::string("<th") + (column->text ? " class=\"text\"" : "") + ">" +
               htmlEscaped(headingOf(*column, report.job)) + "</th>";
    }
    out += "</tr></thead>\n<tbody>\n";
    // Closing tags of rows and cells are implied: thousands of rows stay small.
    for (const RankReport& rank : report.ranks) {
        // Ranks that ended incomplete get a row class for the inline style. Their cells are filled
        // like any other.
        out += rank.run.end == RunEnd::Incomplete ? "<tr class=\"incomplete\">" : "<tr>";
        for (const RankColumn* column : shown) {
            out += column->text ? "<td class=\"text\">" : "<td>";
            // Every cell is escaped, because text columns carry host names and other bytes from
            // the inputs.
            out += htmlEscaped(cellText(column->value(rank, report.job)));
        }
        out += "\n";
    }
    return out + "</tbody></table></div>\n";
}

std::string hostsTable(const JobFigures& job) {
    const std::string unit(rateUnit(job.program));
    std::string out = "<div class=\"scroll\"><table class=\"sortable\" id=\"hosts\">\n<thead><tr>"
                      "<th class=\"text\">host</th><th>ranks</th><th>aggregate " +
                      unit + "</th><th>min " + unit + "</th><th>max " + unit +
                      "</th></tr></thead>\n<tbody>\n";
    for (const HostFigures& host : job.hosts) {
        const std::optional<RateFigures>& r = host.rates;
        out += "<tr><td class=\"text\">" + htmlEscaped(host.host) + "<td>" +
               std::to_string(host.ranks) + "<td>" + (r ? formatNumber(r->sum) : "-") + "<td>" +
               (r ? formatNumber(r->min) : "-") + "<td>" + (r ? formatNumber(r->max) : "-") + "\n";
    }
    return out + "</tbody></table></div>\n";
}

std::string displaysTable(const std::vector<DisplayGroup>& groups) {
    std::vector<std::string> names;
    // The column names are the union of all groups' fact names, in first-seen order, so groups
    // with different facts share one table.
    for (const DisplayGroup& group : groups) {
        for (const auto& [name, value] : group.facts) {
            if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
        }
    }
    std::string out = "<div class=\"scroll\"><table id=\"displays\">\n<thead><tr>"
                      "<th class=\"text\">ranks</th><th class=\"text\">hosts</th>";
    for (const std::string& name : names) out += "<th class=\"text\">" + htmlEscaped(name) + "</th>";
    out += "</tr></thead>\n<tbody>\n";
    for (const DisplayGroup& group : groups) {
        out += "<tr><td class=\"text\">" + htmlEscaped(rankRanges(group.ranks)) +
               "<td class=\"text\">" + htmlEscaped(hostsText(group.hosts));
        for (const std::string& name : names) {
            // The first fact with the name is shown. A group lacking the fact gets "-".
            const auto fact = std::find_if(group.facts.begin(), group.facts.end(),
                                           [&](const Fact& f) { return f.first == name; });
            out += "<td class=\"text\">" +
                   htmlEscaped(fact == group.facts.end() ? "-" : fact->second);
        }
        out += "\n";
    }
    return out + "</tbody></table></div>\n";
}

std::string screenshotsSection(const JobPageSources& sources) {
    if (sources.screenshots.empty()) return "";
    std::string out = "<h2>Screenshots</h2>\n<div class=\"shots\" id=\"screenshots\">\n";
    for (const Screenshot& shot : sources.screenshots) {
        // The PNGs are embedded as base64 data URLs, so the page needs no files beside it.
        out += "<figure><img alt=\"window of rank " + std::to_string(shot.rank) +
               "\" src=\"data:image/png;base64," + base64Of(shot.png) + "\"><figcaption>rank " +
               std::to_string(shot.rank) + " (" + htmlEscaped(shot.name) +
               ")</figcaption></figure>\n";
    }
    out += "</div>\n";
    // screenshotsLeftOut is set by readScreenshots when there are more than screenshotsShown.
    if (sources.screenshotsLeftOut > 0) {
        out += "<p class=\"muted\">" + std::to_string(sources.screenshotsLeftOut) +
               " more screenshots are in the job folder.</p>\n";
    }
    return out;
}

}  // namespace

std::vector<PageWarning> pageWarnings(const JobReport& report, const JobPageSources& sources) {
    std::vector<PageWarning> warnings;
    // Unreadable files come first and are the only warnings flagged as errors.
    for (const FileFailure& failure : report.failures)
        warnings.push_back({true, "not reported: " + failureText(failure)});
    if (sources.provenance) {
        const Provenance& p = *sources.provenance;
        // An absent exit status gives no warning, and neither does status 0.
        if (p.exitStatus && *p.exitStatus != 0) {
            warnings.push_back({true, "the job did not end in order: the launcher ended with "
                                      "status " +
                                          std::to_string(*p.exitStatus)});
        }
        for (const DisplayGroup& group : p.displays) {
            if (!group.software) continue;
            const auto renderer = std::find_if(group.facts.begin(), group.facts.end(),
                                               [](const Fact& f) { return f.first == "gl_renderer"; });
            const std::string hosts = hostsText(group.hosts);
            warnings.push_back(
                {false, std::string(group.ranks.size() == 1 ? "rank " : "ranks ") +
                            rankRanges(group.ranks) + " on " + hosts +
                            (group.ranks.size() == 1 ? " renders" : " render") + " in software (" +
                            (renderer == group.facts.end() ? "?" : renderer->second) +
                            "): " + (group.ranks.size() == 1 ? "its" : "their") +
                            " rates are not those of a GPU"});
        }
    }
    for (const std::string& note : report.jobNotes) warnings.push_back({false, "job: " + note});
    std::vector<int> incomplete;
    // Incomplete ranks are gathered into one warning with their ranks as ranges, rather than one
    // warning per rank.
    for (const RankReport& rank : report.ranks) {
        if (rank.run.end == RunEnd::Incomplete) incomplete.push_back(rank.run.rank);
    }
    if (!incomplete.empty()) {
        warnings.push_back({false, std::string(incomplete.size() == 1 ? "rank " : "ranks ") +
                                       rankRanges(incomplete) +
                                       " incomplete: no summary (killed, lost or window closed)"});
    }
    std::size_t notes = 0;
    for (const RankReport& rank : report.ranks) {
        for (const std::string& note : rank.notes) {
            // Every note is counted, but only the first notesListed (40) are listed. Example: 45
            // notes give 40 lines and "5 more notes of ranks".
            if (notes++ < notesListed) {
                warnings.push_back({false, "rank " + std::to_string(rank.run.rank) + " @ " +
                                               rank.run.host + ": " + note});
            }
        }
    }
    if (notes > notesListed) {
        warnings.push_back(
            {false, std::to_string(notes - notesListed) + " more notes of ranks (see --csv)"});
    }
    return warnings;
}

std::string formatHtml(const JobReport& report, const JobPageSources& sources) {
    const JobFigures& job = report.job;
    // A mixed job is titled "benchmark job". Example: one rank of shardfall gives "shardfall job:
    // 1 rank".
    const std::string program =
        job.program ? std::string(programName(*job.program)) : std::string("benchmark");
    const std::string title = program + " job: " + std::to_string(job.ranks) +
                              (job.ranks == 1 ? " rank" : " ranks");
    std::string out = pageStart(title + " - " + sources.label);
    out += "<h1>" + htmlEscaped(title) + "</h1>\n<p class=\"muted\">" + htmlEscaped(sources.label) +
           "</p>\n";
    // The warnings sit above everything else on the page, so an unreadable file or a software
    // renderer is seen before the figures.
    const std::vector<PageWarning> warnings = pageWarnings(report, sources);
    if (!warnings.empty()) {
        out += "<ul class=\"warnings\" id=\"warnings\">\n";
        for (const PageWarning& warning : warnings) {
            out += std::string("<li") + (warning.error ? " class=\"error\"" : "") + ">" +
                   htmlEscaped(warning.text) + "</li>\n";
        }
        out += "</ul>\n";
    }
    out += "<h2>Job</h2>\n" + factsList(jobFacts(report));
    if (sources.provenance) {
        out += "<h2>Where and on what it ran</h2>\n";
        // The report's summary of the ranks' records first, then every fact job.json holds.
        if (!report.provenance.empty()) {
            out += "<ul id=\"provenance\">\n";
            for (const std::string& line : report.provenance)
                out += "<li>" + htmlEscaped(line) + "</li>\n";
            out += "</ul>\n";
        }
        out += factsList(sources.provenance->facts);
        if (!sources.provenance->displays.empty())
            out += displaysTable(sources.provenance->displays);
    }
    out += "<h2>Ranks</h2>\n<p class=\"muted\">Times in seconds; the first frame (warm-up) is "
           "left out of min to cv. Click a heading to sort.</p>\n" +
           rankTable(report);
    // The host table is left out when there are no hosts, for instance when no rank could be read.
    if (!job.hosts.empty()) out += "<h2>Hosts</h2>\n" + hostsTable(job);
    out += "<h2>Plots</h2>\n";
    for (const Chart& chart : jobCharts(report)) out += svgChart(chart);
    out += imageGroupsHtml(sources.images);
    out += screenshotsSection(sources);
    return out + pageEnd();
}

JobPageSources jobPageSources(const std::vector<std::string>& inputs) {
    JobPageSources sources;
    std::optional<fs::path> dir;
    for (const std::string& input : inputs) {
        std::error_code ec;
        // An error from is_directory counts as "not a directory".
        if (fs::is_directory(input, ec)) {
            dir = input;
            break;
        }
    }
    if (!dir && !inputs.empty()) {
        const fs::path first(inputs.front());
        // When no input is a directory, the folder is the first input's parent, or "." for a bare
        // file name. Example: "runs/job7/rank0.txt" gives "runs/job7".
        dir = first.has_parent_path() ? first.parent_path() : fs::path(".");
    }
    for (const std::string& input : inputs) sources.label += (sources.label.empty() ? "" : " ") + input;
    // With no inputs, the label is empty and nothing is read.
    if (!dir) return sources;
    std::error_code ec;
    const fs::path absolute = fs::absolute(*dir, ec);
    // Only with a single input does the label become the folder's absolute, normalized path. This
    // happens even when that input is a file, so the label then names its folder. With several
    // inputs the label stays the joined inputs.
    if (inputs.size() == 1 && !ec) sources.label = absolute.lexically_normal().string();
    sources.provenance = readProvenance(*dir);
    sources.screenshots = readScreenshots(*dir, screenshotsShown, sources.screenshotsLeftOut);
    // The pictures are gathered only when job.json can be read.
    if (const std::optional<JobMetadataOutcome> job = readJobJson(*dir)) {
        sources.images = imageGroupsOf({job->metadata});
        readImageFiles(sources.images, imageGroupsShown);
    }
    return sources;
}
