// One rank's figures from its frames and summary: the frame-time distribution (nearest-rank
// percentiles), the average rates and their check against the summary; rate figures over ranks.
#include "figures/rank_statistics.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "report_text.h"

double nearestRank(const std::vector<double>& sorted, int percent) {
    const std::size_t n = sorted.size();
    // Integer ceiling of percent * n / 100: with n = 10 and 95, (950 + 99) / 100 = 10, and with n
    // = 20, (1900 + 99) / 100 = 19.
    std::size_t position = (static_cast<std::size_t>(percent) * n + 99) / 100;
    // Clamping maps percent 0 to the first value; sorted needs at least one value.
    position = std::clamp<std::size_t>(position, 1, n);
    return sorted[position - 1];
}

double medianOf(const std::vector<double>& sorted) {
    const std::size_t n = sorted.size();
    // Needs at least one sorted value: with n = 4 the result is the mean of sorted[1] and
    // sorted[2].
    if (n % 2 == 1) return sorted[n / 2];
    return (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
}

// Takes the values by copy so that it can sort them.
std::optional<Spread> spreadOf(std::vector<double> values) {
    if (values.empty()) return std::nullopt;
    std::sort(values.begin(), values.end());
    Spread s;
    s.count = values.size();
    s.min = values.front();
    s.max = values.back();
    s.median = medianOf(values);
    s.p95 = nearestRank(values, 95);
    s.p99 = nearestRank(values, 99);
    double sum = 0;
    for (double v : values) sum += v;
    s.mean = sum / static_cast<double>(s.count);
    // With a single value, stddev and cv stay absent. cv also needs a positive mean.
    if (s.count >= 2) {
        double squares = 0;
        for (double v : values) squares += (v - s.mean) * (v - s.mean);
        s.stddev = std::sqrt(squares / static_cast<double>(s.count - 1));
        if (s.mean > 0) s.cv = *s.stddev / s.mean;
    }
    return s;
}

bool agreesInPrint(double a, double b) {
    // NaN agrees only with NaN, and an infinity only with the same infinity.
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    if (std::isinf(a) || std::isinf(b)) return a == b;
    // Each side is off by at most half a unit in its sixth digit.
    return std::fabs(a - b) <= 1e-5 * std::max(std::fabs(a), std::fabs(b)) + 1e-300;
}

namespace {

// Each printed rate times its printed time gives the points of one frame, up to rounding;
// the true count is a power of two.
std::optional<double> verticesPerFrameOf(const std::vector<FrameBlock>& frames) {
    for (const FrameBlock& frame : frames) {
        // The first frame with an estimate between 1 and 1e300 decides; later frames are not
        // looked at.
        const double estimate = frame.rate * frame.frameTime;
        if (!std::isfinite(estimate) || estimate < 1 || estimate > 1e300) continue;
        // Rounds in log scale to the nearest power of two. An estimate of 65535.9 gives 65536,
        // which lies within 1e-4 of itself and is taken; an estimate further off is only rounded.
        const double power = std::exp2(std::round(std::log2(estimate)));
        return std::fabs(estimate - power) <= 1e-4 * power ? power : std::round(estimate);
    }
    return std::nullopt;
}

std::string formatCount(double value) {
    // Above 1e15 the count goes through formatNumber instead of llround.
    if (std::fabs(value) > 1e15) return formatNumber(value);
    return std::to_string(static_cast<long long>(std::llround(value)));
}

}  // namespace

RankFigures rankFiguresOf(const ResultsRun& run) {
    RankFigures f;
    f.frames = run.frames.size();
    std::vector<double> rest;
    for (std::size_t i = 0; i < run.frames.size(); ++i) {
        const FrameBlock& frame = run.frames[i];
        f.totalTime += frame.frameTime;
        f.trianglesTotal += static_cast<double>(frame.triangles);
        // The spread skips frame 0 as warm-up, but totalTime and trianglesTotal include it.
        if (i > 0) rest.push_back(frame.frameTime);
    }
    if (!run.frames.empty()) f.firstFrameTime = run.frames.front().frameTime;
    f.spread = spreadOf(std::move(rest));
    if (run.program == Program::Lanternis) f.verticesPerFrame = verticesPerFrameOf(run.frames);

    const double frames = static_cast<double>(f.frames);
    if (run.summary) {
        f.ratesFromSummary = true;
        f.averageAngles = run.summary->averageAngles;
        f.averageRate = run.summary->averageRate;
        const double summaryTotal = run.summary->totalTime;
        // Compares the sum of frame times with the summary's total at printed precision.
        if (!agreesInPrint(f.totalTime, summaryTotal)) {
            f.disagreements.push_back("the frame times add up to " + formatNumber(f.totalTime) +
                                      " s, the summary says " + formatNumber(summaryTotal) + " s");
        }
        // Average angles/sec is frames / total time, so it tells how many frames were counted.
        const double counted = run.summary->averageAngles * summaryTotal;
        // The tolerance is 1e-5 of the frames plus half a frame: with 100 frames, an implied 100.4
        // passes and 101 is reported.
        if (std::isfinite(counted) && std::fabs(counted - frames) > 1e-5 * frames + 0.5) {
            f.disagreements.push_back("the summary implies " + formatCount(counted) +
                                      " frames, the file holds " + std::to_string(f.frames));
        }
    } else {
        // Without a summary, the rates are worked out from the frames alone.
        f.averageAngles = frames / f.totalTime;
        if (run.program == Program::Shardfall) {
            f.averageRate = f.trianglesTotal / f.totalTime;
        } else {
            // A lanternis run whose points per frame could not be found gets a NaN rate.
            const double perFrame =
                f.verticesPerFrame.value_or(std::numeric_limits<double>::quiet_NaN());
            f.averageRate = perFrame * frames / f.totalTime;
        }
    }
    return f;
}

std::optional<RateFigures> rateFiguresOf(const std::vector<double>& rates) {
    std::vector<double> finite;
    RateFigures r;
    bool any = false;
    for (std::size_t i = 0; i < rates.size(); ++i) {
        if (!std::isfinite(rates[i])) continue;
        finite.push_back(rates[i]);
        // slowest indexes the original rates, non-finite entries included, but only finite ones
        // are candidates.
        if (!any || rates[i] < rates[r.slowest]) r.slowest = i;
        any = true;
        r.sum += rates[i];
    }
    if (!any) return std::nullopt;
    std::sort(finite.begin(), finite.end());
    r.count = finite.size();
    r.min = finite.front();
    r.max = finite.back();
    r.median = medianOf(finite);
    // Imbalance is left absent when the smallest rate is 0 or below.
    if (r.min > 0) r.imbalance = r.max / r.min;
    return r;
}
