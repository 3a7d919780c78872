// Matching two jobs rank by rank and frame by frame, their rates and changes, the rank test of
// each change, and the differences of work that make two jobs incomparable.
#include "figures/run_comparison.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <utility>

#include "figures/detectable_change.h"
#include "figures/multiplicity.h"
#include "reading/rank_record.h"
#include "figures/significance_tests.h"
#include "report_text.h"
#include "figures/rank_statistics.h"

namespace {

// A compared position: (triangles of the frame, its occurrence among frames of that size) for
// shardfall, (measured frame number, 0) frame for frame.
using Position = std::pair<std::int64_t, int>;

struct Sample {
    double work = 0;
    double time = 0;
};

const RankReport* rankIn(const Report& report, int rank) {
    for (const RankReport& r : report.ranks) {
        if (r.run.rank == rank) return &r;
    }
    return nullptr;
}

const DisplayInfo* displayIn(const ComparedJob& job, int rank) {
    for (const JobMetadata& metadata : job.metadata) {
        if (const DisplayInfo* display = displayOf(metadata, rank)) return display;
    }
    return nullptr;
}

// The measured frames after the first (the warm-up) with a finite time above 0 and a finite
// work, by position.
std::map<Position, Sample> samplesOf(const RankReport& rank, bool byBatch) {
    std::map<Position, Sample> out;
    std::map<std::int64_t, int> seen;
    // NaN when no points per frame is known; such lanternis frames are then dropped at the
    // isfinite check.
    const double points = rank.figures.verticesPerFrame.value_or(NAN);
    for (std::size_t i = 1; i < rank.run.frames.size(); ++i) {
        const FrameBlock& frame = rank.run.frames[i];
        if (!(frame.frameTime > 0) || !std::isfinite(frame.frameTime)) continue;
        Sample s;
        s.time = frame.frameTime;
        s.work = rank.run.program == Program::Shardfall ? static_cast<double>(frame.triangles)
                                                        : points;
        if (!std::isfinite(s.work)) continue;
        // By batch, the triangle counts 100, 200, 100 give the positions (100,0), (200,0),
        // (100,1). Frame by frame, the position is the 1-based frame number, so the first measured
        // frame is 2.
        const Position position = byBatch ? Position{frame.triangles, seen[frame.triangles]++}
                                          : Position{static_cast<std::int64_t>(i + 1), 0};
        out.emplace(position, s);
    }
    return out;
}

std::string countText(double value) {
    // Below 1e15 the value is rounded to a whole number; larger values use the programs' number
    // format.
    return std::fabs(value) < 1e15 ? std::to_string(std::llround(value)) : formatNumber(value);
}

std::string percentText(double value, bool sign) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, sign ? "%+.1f %%" : "%.1f %%", value);
    return buffer;
}

std::string pText(double p) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.3g", p);
    return buffer;
}

std::string rankName(int rank) { return "rank " + std::to_string(rank); }

void noteContext(const ComparedJob& base, const ComparedJob& next, int rank,
                 const RankComparison& compared, std::vector<std::string>& context) {
    // Host and, when both sides have display info, GL strings and recorded fields that changed for
    // this rank become context lines.
    if (compared.baseHost != compared.newHost)
        context.push_back(rankName(rank) + ": host " + compared.baseHost + " -> " +
                          compared.newHost);
    const DisplayInfo* a = displayIn(base, rank);
    const DisplayInfo* b = displayIn(next, rank);
    // Without display info on either side, only the host change is noted.
    if (!a || !b) return;
    const std::pair<const char*, std::pair<std::string, std::string>> fields[] = {
        {"GL vendor", {a->glVendor, b->glVendor}},
        {"GL renderer", {a->glRenderer, b->glRenderer}},
        {"GL version", {a->glVersion, b->glVersion}}};
    for (const auto& [name, values] : fields) {
        if (values.first != values.second)
            context.push_back(rankName(rank) + ": " + name + " " + values.first + " -> " +
                              values.second);
    }
    recordDifferences(*a, *b, rankName(rank), context);
}

std::vector<double> logsOf(const std::vector<double>& rates) {
    std::vector<double> out;
    for (double rate : rates) {
        // Any rate that is not above 0 or not finite empties the whole result, since its logarithm
        // would not be finite.
        if (!(rate > 0) || !std::isfinite(rate)) return {};
        out.push_back(std::log(rate));
    }
    return out;
}

// p < alpha and the interval excludes no change.
bool calledAt(std::optional<double> p, const RateComparison& rates, double alpha) {
    // ciHighPercent is set together with ciLowPercent, so checking the low end guards both.
    return p && *p < alpha && rates.ciLowPercent &&
           (*rates.ciLowPercent > 0 || *rates.ciHighPercent < 0);
}

RateComparison rateComparison(const std::vector<double>& base, const std::vector<double>& next,
                              double alpha, bool verdict) {
    RateComparison out;
    out.baseRates = base;
    out.newRates = next;
    if (const auto spread = spreadOf(base)) {
        out.baseMedian = spread->median;
        if (spread->cv) out.baseCvPercent = *spread->cv * 100;
    }
    if (const auto spread = spreadOf(next)) {
        out.newMedian = spread->median;
        if (spread->cv) out.newCvPercent = *spread->cv * 100;
    }
    // On the log rates the shift is the log of the ratio new/base.
    const std::vector<double> a = logsOf(base), b = logsOf(next);
    // On log rates the shift is log(new/base) with a 1 - alpha interval.
    const std::optional<ShiftEstimate> shift = hodgesLehmann(a, b, 1 - alpha);
    if (!shift) return out;
    // expm1 turns the log shift back into a percentage: a shift of log(1.05) gives 5 %.
    out.changePercent = std::expm1(shift->estimate) * 100;
    // Without enough runs for a verdict, only the change is given, with no interval, p,
    // significance or detectable change.
    if (!verdict) return out;
    if (shift->low) {
        out.ciLowPercent = std::expm1(*shift->low) * 100;
        out.ciHighPercent = std::expm1(*shift->high) * 100;
    }
    if (const auto test = mannWhitneyU(a, b)) out.pValue = test->pValue;
    // Provisional: compareRunSets recomputes it from the adjusted p of the rank family.
    out.significant = calledAt(out.pValue, out, alpha);
    out.mdcPercent = detectableChangePercent(base, next, alpha);
    return out;
}

// Drift with run order, outlying runs and (with spread) a side whose spread is larger than
// the change: one line each.
void warnAbout(const RateComparison& rates, const std::string& name, double alpha,
               const std::vector<std::string>& baseRuns, const std::vector<std::string>& newRuns,
               bool spread, std::vector<std::string>& warnings) {
    // References into rates and the run labels, so both sides go through one loop; they live only
    // for this call.
    const struct {
        const char* side;
        const std::vector<double>& values;
        const std::optional<double>& cv;
        const std::vector<std::string>& labels;
    } sides[] = {{"base", rates.baseRates, rates.baseCvPercent, baseRuns},
                 {"new", rates.newRates, rates.newCvPercent, newRuns}};
    for (const auto& side : sides) {
        const std::string who = name + ": " + side.side;
        if (const auto trend = trendTest(side.values); trend && trend->pValue < alpha) {
            warnings.push_back(who + " rates " +
                               (trend->statistic > 0 ? "rise" : "fall") +
                               " with run order (Mann-Kendall p = " + pText(trend->pValue) +
                               "): the machine drifted; interleave the sides (benchjob --ab)");
        }
        // Only when spread is set, which compareRunSets does for the job row alone.
        if (spread && side.cv && rates.changePercent && *side.cv > std::fabs(*rates.changePercent)) {
            warnings.push_back(who + " runs spread " + percentText(*side.cv, false) +
                               " (CV), more than the change of " +
                               percentText(*rates.changePercent, true) +
                               ": a change this small needs more runs");
        }
        // A sorted copy for the median; side.values keeps run order, which the trend test and
        // labels rely on.
        std::vector<double> sorted = side.values;
        std::sort(sorted.begin(), sorted.end());
        // The indices point into values in run order. The labels line up with them because each
        // run contributes one rate in the same order.
        for (std::size_t i : outlyingValues(side.values, outlierRunLevel)) {
            warnings.push_back(who + " run " + side.labels[i] + " is an outlier (" +
                               formatNumber(side.values[i]) + " against a median of " +
                               formatNumber(medianOf(sorted)) + "); kept");
        }
    }
}

}  // namespace

std::vector<std::string> workDifferences(const ComparedJob& a, const ComparedJob& b,
                                         const std::string& aName, const std::string& bName) {
    std::vector<std::string> out;
    const std::optional<Program> p = a.report.job.program, q = b.report.job.program;
    // Different programs make every other check meaningless, so the function returns at once.
    if (p && q && *p != *q) {
        out.push_back("the jobs ran different programs: " + aName + " " +
                      std::string(programName(*p)) + ", " + bName + " " +
                      std::string(programName(*q)));
        return out;
    }
    for (const RankReport& rank : a.report.ranks) {
        const RankReport* other = rankIn(b.report, rank.run.rank);
        // Ranks that exist only in a are skipped.
        if (!other) continue;
        const std::optional<double> x = rank.figures.verticesPerFrame;
        const std::optional<double> y = other->figures.verticesPerFrame;
        if (rank.run.program == Program::Lanternis && x && y && *x != *y) {
            out.push_back(rankName(rank.run.rank) + " draws " + countText(*x) +
                          " points per frame in " + aName + ", " + countText(*y) + " in " +
                          bName + " (another colour depth)");
        }
        const DisplayInfo* da = displayIn(a, rank.run.rank);
        const DisplayInfo* db = displayIn(b, rank.run.rank);
        // An empty digest counts as unknown, and is never reported as a different workload.
        if (da && db && !da->workloadDigest.empty() && !db->workloadDigest.empty() &&
            da->workloadDigest != db->workloadDigest) {
            out.push_back(rankName(rank.run.rank) + " ran another workload: digest " +
                          da->workloadDigest + " in " + aName + ", " + db->workloadDigest +
                          " in " + bName);
        }
    }
    return out;
}

std::size_t runsNeededForVerdict(double alpha) {
    std::size_t n = 4;
    while (n < 100 && !(smallestMannWhitneyP(n, n) < alpha)) ++n;
    return n;
}

Comparison compareRunSets(const std::vector<ComparedJob>& base,
                          const std::vector<ComparedJob>& next, double alpha,
                          double targetChangePercent) {
    Comparison out;
    out.alpha = alpha;
    out.targetChangePercent = targetChangePercent;
    // base must be non-empty, and its first job must have a known program.
    out.program = *base.front().report.job.program;
    out.runsForVerdict = runsNeededForVerdict(alpha);
    // A verdict needs at least runsForVerdict runs on both sides; otherwise the comparisons give
    // only changes.
    out.verdict = base.size() >= out.runsForVerdict && next.size() >= out.runsForVerdict;
    for (const ComparedJob& run : base) out.baseRuns.push_back(run.label);
    for (const ComparedJob& run : next) out.newRuns.push_back(run.label);
    const bool byBatch = out.program == Program::Shardfall;
    const std::string what = byBatch ? "steps" : "frames";

    // Base runs first, then new, so index i < base.size() in each rates vector is a base run.
    std::vector<const ComparedJob*> runs;
    for (const ComparedJob& run : base) runs.push_back(&run);
    for (const ComparedJob& run : next) runs.push_back(&run);
    std::set<int> anyRanks;
    for (const ComparedJob* run : runs) {
        for (const RankReport& r : run->report.ranks) anyRanks.insert(r.run.rank);
    }

    // Per compared rank and run: its rate over the positions every run drew.
    std::vector<std::vector<double>> rankRates;  // [rank][run]
    std::vector<double> ratios;
    std::size_t fewestPositions = 0;
    // The set keeps ranks ascending, so out.ranks, pValues and rankRates are all in rank order.
    for (int rank : anyRanks) {
        std::vector<std::string> missing;
        for (const ComparedJob* run : runs) {
            if (!rankIn(run->report, rank)) missing.push_back(run->label);
        }
        // A rank missing from any run on either side is left out with a note.
        if (!missing.empty()) {
            std::string list;
            for (const std::string& label : missing) list += (list.empty() ? "" : ", ") + label;
            out.notes.push_back(rankName(rank) + ": not in " + list + "; left out");
            continue;
        }
        std::vector<std::map<Position, Sample>> samples;
        // These counts include the warm-up frame, while common counts only the positions compared.
        std::size_t fewestFrames = SIZE_MAX, mostFrames = 0;
        for (const ComparedJob* run : runs) {
            const RankReport& r = *rankIn(run->report, rank);
            samples.push_back(samplesOf(r, byBatch));
            fewestFrames = std::min(fewestFrames, r.run.frames.size());
            mostFrames = std::max(mostFrames, r.run.frames.size());
        }
        std::vector<Position> common;
        // Positions of the first run found in every run; the map order keeps common sorted.
        for (const auto& [position, sample] : samples.front()) {
            if (std::all_of(samples.begin(), samples.end(),
                            [&](const auto& s) { return s.contains(position); }))
                common.push_back(position);
        }
        if (fewestFrames != mostFrames) {
            out.notes.push_back(rankName(rank) + ": the runs drew " +
                                std::to_string(fewestFrames) + " to " +
                                std::to_string(mostFrames) + " measured frames; the " +
                                std::to_string(common.size()) + " " + what +
                                " that all drew compared");
        }
        if (common.empty()) {
            // Dropping the final letter gives "step" or "frame".
            out.notes.push_back(rankName(rank) + ": no " + what.substr(0, what.size() - 1) +
                                " after the first that every run drew; left out");
            continue;
        }
        std::vector<double> rates;
        for (const auto& s : samples) {
            double work = 0, time = 0;
            for (const Position& position : common) {
                work += s.at(position).work;
                time += s.at(position).time;
            }
            // Total work over total time on the common positions. Work of 100 and 100 over times
            // of 1 and 3 gives 200 / 4 = 50, not the mean 66.7 of the per-frame rates.
            rates.push_back(work / time);
        }
        RankComparison compared;
        compared.rank = rank;
        // Hosts and the display context come from the first run of each side only.
        compared.baseHost = rankIn(base.front().report, rank)->run.host;
        compared.newHost = rankIn(next.front().report, rank)->run.host;
        compared.framesCompared = common.size();
        noteContext(base.front(), next.front(), rank, compared, out.context);
        // Splits the rates at base.size(), following the base-then-new order of runs.
        const std::vector<double> baseRates(rates.begin(),
                                            rates.begin() + static_cast<long>(base.size()));
        const std::vector<double> newRates(rates.begin() + static_cast<long>(base.size()),
                                           rates.end());
        compared.rates = rateComparison(baseRates, newRates, alpha, out.verdict);
        // Kept as a ratio, so a change of 5 % becomes 1.05, for the geometric mean below.
        if (compared.rates.changePercent) ratios.push_back(1 + *compared.rates.changePercent / 100);
        // The fewest common positions over all compared ranks.
        fewestPositions = rankRates.empty() ? common.size() : std::min(fewestPositions, common.size());
        rankRates.push_back(std::move(rates));
        out.ranks.push_back(std::move(compared));
    }

    // The ranks are one family: their verdicts follow the adjusted p.
    std::vector<std::optional<double>> pValues;
    for (const RankComparison& rank : out.ranks) pValues.push_back(rank.rates.pValue);
    const std::vector<std::optional<double>> adjusted = adjustedPValues(pValues);
    for (std::size_t i = 0; i < out.ranks.size(); ++i) {
        RateComparison& rates = out.ranks[i].rates;
        rates.pAdjusted = adjusted[i];
        // Replaces the provisional call: the adjusted p must be below alpha and the interval must
        // exclude no change.
        rates.significant = calledAt(rates.pAdjusted, rates, alpha);
    }

    JobComparison& job = out.job;
    if (!rankRates.empty()) {
        // A run's job rate is the sum of its rank rates: ranks at 10 and 20 make 30.
        std::vector<double> baseSums(base.size(), 0), newSums(next.size(), 0);
        for (const std::vector<double>& rates : rankRates) {
            for (std::size_t i = 0; i < rates.size(); ++i)
                (i < base.size() ? baseSums[i] : newSums[i - base.size()]) += rates[i];
        }
        job.rates = rateComparison(baseSums, newSums, alpha, out.verdict);
        job.positions = fewestPositions;
        job.runsNeeded = runsNeededFor(targetChangePercent, job.rates.baseRates,
                                       job.rates.newRates, alpha);
    }
    // With a single rank, no geometric mean is given.
    if (ratios.size() > 1) {
        if (const auto mean = geometricMean(ratios)) job.geomeanChangePercent = (*mean - 1) * 100;
    }

    if (!out.verdict) {
        // Put first, so the reason for the missing verdict leads the notes.
        out.notes.insert(out.notes.begin(),
                         "no verdict: a verdict needs at least " +
                             std::to_string(out.runsForVerdict) + " runs a side (base has " +
                             std::to_string(base.size()) + ", new " +
                             std::to_string(next.size()) + ")");
    }
    // Only the job row checks spread against the change; rank rows check drift and outliers alone.
    warnAbout(job.rates, "job", alpha, out.baseRuns, out.newRuns, true, out.warnings);
    for (const RankComparison& rank : out.ranks)
        warnAbout(rank.rates, rankName(rank.rank), alpha, out.baseRuns, out.newRuns, false,
                  out.warnings);
    return out;
}

std::string_view testName() { return "Mann-Whitney U over runs"; }
