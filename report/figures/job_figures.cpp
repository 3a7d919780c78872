// Assembling the report from the parsed files: rank figures, the host and job figures over the
// ranks, and the notes (missing ranks, differing workloads, programs that disagree).
#include "figures/job_figures.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "reading/rank_record.h"

namespace {

// Joins the numbers with ", ", so {3, 7, 12} gives "3, 7, 12"; an empty list gives "".
std::string listOf(const std::vector<int>& values) {
    std::string out;
    for (int value : values) out += (out.empty() ? "" : ", ") + std::to_string(value);
    return out;
}

std::vector<HostFigures> hostFiguresOf(const std::vector<RankReport>& ranks) {
    // rates runs parallel to hosts: the same index holds one host's rank rates.
    std::vector<HostFigures> hosts;
    std::vector<std::vector<double>> rates;
    for (const RankReport& rank : ranks) {
        // Hosts keep the order in which they first appear, which is by lowest rank because
        // assembleReport sorts the ranks first.
        auto at = std::find_if(hosts.begin(), hosts.end(),
                               [&](const HostFigures& h) { return h.host == rank.run.host; });
        if (at == hosts.end()) {
            hosts.push_back({rank.run.host, 0, std::nullopt});
            rates.emplace_back();
            // at is set again because push_back may invalidate the iterator found before it.
            at = hosts.end() - 1;
        }
        ++at->ranks;
        rates[at - hosts.begin()].push_back(rank.figures.averageRate);
    }
    for (std::size_t i = 0; i < hosts.size(); ++i) hosts[i].rates = rateFiguresOf(rates[i]);
    return hosts;
}

std::optional<std::size_t> slowestHostOf(const std::vector<HostFigures>& hosts) {
    std::optional<std::size_t> slowest;
    const auto meanRate = [&](std::size_t i) {
        return hosts[i].rates->sum / hosts[i].rates->count;
    };
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        // Hosts without rate figures are skipped. The strict < keeps the earlier host on a tie.
        if (hosts[i].rates && (!slowest || meanRate(i) < meanRate(*slowest))) slowest = i;
    }
    return slowest;
}

JobFigures jobFiguresOf(const std::vector<RankReport>& ranks) {
    JobFigures job;
    // The rank count is set even when there are no ranks or the programs are mixed.
    job.ranks = ranks.size();
    if (ranks.empty()) return job;
    const Program first = ranks.front().run.program;
    const bool onlyOne = std::all_of(ranks.begin(), ranks.end(),
                                     [&](const RankReport& r) { return r.run.program == first; });
    // With mixed programs only the rank count is filled: program, rates and hosts stay empty.
    if (!onlyOne) return job;
    job.program = first;
    std::vector<double> rates;
    for (const RankReport& rank : ranks) rates.push_back(rank.figures.averageRate);
    job.rates = rateFiguresOf(rates);
    if (job.rates) {
        // slowest indexes the rates vector, which holds one entry per rank in order, so it also
        // indexes ranks.
        job.slowestRank = ranks[job.rates->slowest].run.rank;
        job.slowestHost = ranks[job.rates->slowest].run.host;
    }
    job.hosts = hostFiguresOf(ranks);
    job.slowestOfHosts = slowestHostOf(job.hosts);
    return job;
}

// A job's ranks are comparable only if they drew the same bytes.
void noteWorkloads(Report& report) {
    std::map<std::string, std::vector<int>> ranksOfDigest;
    std::map<std::string, std::string> pathOfDigest;
    for (const RankReport& rank : report.ranks) {
        if (!rank.workload) continue;
        ranksOfDigest[rank.workload->digest].push_back(rank.run.rank);
        // emplace keeps the fill path of the first rank seen with each digest.
        pathOfDigest.emplace(rank.workload->digest, rank.workload->fillPath);
    }
    // Ranks without a workload are ignored, so one digest among the rest is recorded as the job's.
    if (ranksOfDigest.size() == 1) {
        report.job.workloadDigest = ranksOfDigest.begin()->first;
        return;
    }
    if (ranksOfDigest.empty()) return;
    std::string groups;
    for (const auto& [digest, ranks] : ranksOfDigest) {
        // Each group shows the first 12 characters of its digest, its fill path and its ranks,
        // with groups separated by "; ".
        groups += (groups.empty() ? "" : "; ") + digest.substr(0, 12) + " (" +
                  pathOfDigest[digest] + ") on rank " + listOf(ranks);
    }
    report.jobNotes.push_back("warning: the ranks drew different workloads, so their rates do "
                              "not compare: " + groups);
}

// A rank that read its number buffer from the cache initialises faster than one that filled it:
// where the ranks differ, their initialisation times say so.
void noteBufferSources(Report& report) {
    std::map<std::string, std::vector<const RankReport*>> ranksOfSource;
    for (const RankReport& rank : report.ranks) {
        // Ranks whose source is unknown are left out, and fewer than two known sources gives no
        // note.
        if (rank.workload && !rank.workload->bufferSource.empty())
            ranksOfSource[rank.workload->bufferSource].push_back(&rank);
    }
    if (ranksOfSource.size() < 2) return;
    std::string groups;
    for (const auto& [source, ranks] : ranksOfSource) {
        std::vector<int> numbers;
        std::vector<double> times;
        for (const RankReport* rank : ranks) {
            numbers.push_back(rank->run.rank);
            if (rank->run.initTime) times.push_back(*rank->run.initTime);
        }
        groups += std::string(groups.empty() ? "" : "; ") +
                  (source == "cache" ? "read from the cache" : source == "fill" ? "filled" : source) +
                  " on rank " + listOf(numbers);
        if (!times.empty()) {
            const auto [low, high] = std::minmax_element(times.begin(), times.end());
            char range[64];
            // One distinct time prints " (1.2 s)"; otherwise the range prints, for example "
            // (0.812 to 1.53 s)".
            std::snprintf(range, sizeof range, *low == *high ? " (%.3g s)" : " (%.3g to %.3g s)",
                          *low, *high);
            groups += range;
        }
    }
    report.jobNotes.push_back("initialisation: the ranks' number buffers came from different "
                              "places: " + groups);
}

}  // namespace

void describeFromJob(ParsedFile& file, const JobMetadata& metadata) {
    // Both lookups go by the file's own rank. The workload is set only when job.json gives a
    // non-empty digest for it; otherwise it stays as it was.
    file.glRenderer = rendererOf(metadata, file.outcome.run.rank);
    const DisplayInfo* display = displayOf(metadata, file.outcome.run.rank);
    if (display != nullptr && !display->workloadDigest.empty())
        file.workload =
            WorkloadIdentity{display->fillPath, display->workloadDigest, display->bufferSource};
}

Report assembleReport(std::vector<ParsedFile> files, const std::vector<JobMetadata>& metadata) {
    Report report;
    for (ParsedFile& file : files) {
        if (file.readError) {
            report.failures.push_back({file.file, 0, *file.readError});
            continue;
        }
        if (const std::optional<ParseError>& error = file.outcome.error) {
            report.failures.push_back({file.file, error->line,
                                       "expected " + error->expected + ", found " + error->found});
            continue;
        }
        RankReport rank;
        // files is taken by value, so its strings can be moved out rather than copied.
        rank.file = std::move(file.file);
        rank.run = std::move(file.outcome.run);
        rank.figures = rankFiguresOf(rank.run);
        rank.glRenderer = std::move(file.glRenderer);
        rank.workload = std::move(file.workload);
        // A rank's notes are the parser's notes followed by the disagreements its figures found.
        rank.notes = rank.run.notes;
        rank.notes.insert(rank.notes.end(), rank.figures.disagreements.begin(),
                          rank.figures.disagreements.end());
        report.ranks.push_back(std::move(rank));
    }
    // Sorting by rank, then file name, must come before jobFiguresOf, so that the host order
    // follows each host's lowest rank.
    std::stable_sort(
        report.ranks.begin(), report.ranks.end(), [](const RankReport& a, const RankReport& b) {
            return a.run.rank != b.run.rank ? a.run.rank < b.run.rank : a.file < b.file;
        });
    report.job = jobFiguresOf(report.ranks);

    // The count of files per rank serves both the duplicate notes and the search for missing ranks
    // below.
    std::map<int, int> filesOfRank;
    for (const RankReport& rank : report.ranks) ++filesOfRank[rank.run.rank];
    for (const auto& [rank, count] : filesOfRank) {
        if (count > 1) {
            report.jobNotes.push_back("rank " + std::to_string(rank) + " has " +
                                      std::to_string(count) + " results files");
        }
    }
    // No note is added when there are no readable ranks at all.
    if (!report.ranks.empty() && !report.job.program)
        report.jobNotes.push_back("the files are of both programs: no job figures");
    noteWorkloads(report);
    noteBufferSources(report);
    report.provenance = provenanceLines(metadata);
    for (std::string& warning : visibilityWarnings(metadata))
        report.jobNotes.push_back(std::move(warning));
    for (std::string& warning : rendererWarnings(metadata))
        report.jobNotes.push_back(std::move(warning));
    report.images = imageGroupsOf(metadata);
    for (std::vector<std::string> warnings :
         {imageWarnings(report.images), machineStateWarnings(metadata)}) {
        for (std::string& warning : warnings) report.jobNotes.push_back(std::move(warning));
    }

    for (const JobMetadata& job : metadata) {
        // Only compared when both the record and the results name a program.
        if (job.program && report.job.program && *job.program != programName(*report.job.program)) {
            report.jobNotes.push_back("job.json names program " + *job.program +
                                      ", the results files are of " +
                                      std::string(programName(*report.job.program)));
        }
        if (!job.ranks) continue;
        std::vector<int> missing;
        // At most 1000 missing ranks are collected, which bounds the note for a large process
        // count.
        for (int rank = 1; rank < *job.ranks && missing.size() < 1000; ++rank) {
            if (!filesOfRank.contains(rank)) missing.push_back(rank);
        }
        // Failed files count as present: they are reported on their own.
        for (const FileFailure& failure : report.failures) {
            // A failed file whose name yields a rank removes that rank from the missing list.
            if (const std::optional<NameFields> fields = fieldsFromName(failure.file))
                std::erase(missing, fields->rank);
        }
        if (!missing.empty()) {
            report.jobNotes.push_back("job.json counts " + std::to_string(*job.ranks) +
                                      " processes; no results for rank " + listOf(missing));
        }
    }
    return report;
}

std::string failureText(const FileFailure& failure) {
    if (failure.line == 0) return failure.file + ": " + failure.message;
    return failure.file + ":" + std::to_string(failure.line) + ": " + failure.message;
}

std::string_view rateUnit(std::optional<Program> program) {
    // Without one program the unit stays generic; shardfall counts triangles and the other program
    // counts vertices.
    if (!program) return "rate/s";
    return *program == Program::Shardfall ? "triangles/s" : "vertices/s";
}
