// Reading benchreport's and benchreport compare's arguments into options and inputs, and their
// usage texts.
#include "commands/command_line.h"

#include <algorithm>

#include <charconv>
#include <cstdio>

#include "outputs/job_charts.h"
#include "outputs/plot.h"

namespace {

// The value of an option given as "--name VALUE" or "--name=VALUE"; i moves past a separate
// value. Absent (with error set) when it is missing.
std::optional<std::string> optionValue(const std::vector<std::string>& args, std::size_t& i,
                                       const std::string& name, const std::string& needs,
                                       std::optional<std::string>& error) {
    // Callers reach here only after isOption has matched, so arg is either exactly name or name
    // followed by "=". The text after the "=" is the value: "--plot=a.svg" gives "a.svg", and
    // "--plot=" gives an empty value.
    const std::string& arg = args[i];
    if (arg != name) return arg.substr(name.size() + 1);
    // A bare option name given as the last argument has no value, and this sets the error.
    if (i + 1 == args.size()) {
        error = name + " needs " + needs;
        return std::nullopt;
    }
    // The next argument is taken as the value even if it begins with "-". For example, "--html
    // --csv" writes the page to a file named "--csv".
    return args[++i];
}

bool isOption(const std::string& arg, const std::string& name) {
    // Requiring the "=" means "--plotter" is not taken for "--plot".
    return arg == name || arg.starts_with(name + "=");
}

// A number option's value, checked by valid; absent (with error set) when it is missing, not a
// number or not valid.
template <typename Valid>
std::optional<double> numberOption(const std::vector<std::string>& args, std::size_t& i,
                                   const std::string& name, const std::string& needs,
                                   std::optional<std::string>& error, Valid valid) {
    const auto text = optionValue(args, i, name, needs, error);
    // optionValue has already set the error, so this returns without adding one.
    if (!text) return std::nullopt;
    double value = 0;
    // The number must use the whole text. "0.5x", " 0.5" and a leading "+" are all refused,
    // because from_chars stops early or fails on them. Out-of-range values fail too, through ec.
    const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
    // A parsed value that valid rejects gets the same message as text that does not parse. For
    // example, "--alpha 1" gives "--alpha needs a level between 0 and 1, not 1".
    if (ec != std::errc() || end != text->data() + text->size() || !valid(value)) {
        error = name + " needs " + needs + ", not " + *text;
        return std::nullopt;
    }
    return value;
}

std::optional<std::string> plotOption(const std::vector<std::string>& args, std::size_t& i,
                                      std::optional<std::string>& error) {
    // The value's format is judged by plotFormatOf. A value it does not recognise is refused with
    // the error set, so no plot file is kept.
    const auto file = optionValue(args, i, "--plot", "a file name ending in .svg or .png", error);
    if (file && !plotFormatOf(*file)) {
        error = "the plot file must end in .svg or .png: " + *file;
        return std::nullopt;
    }
    return file;
}

// The options benchreport and benchreport compare share: help, the output format, the plot and
// the page. False when arg is none of them; chosen keeps the format asked for so far.
template <typename SharedOptions>
bool sharedOption(const std::vector<std::string>& args, std::size_t& i, SharedOptions& options,
                  std::optional<OutputFormat>& chosen, std::optional<std::string>& error) {
    // i may advance past a separate value here, which is why the caller's loop continues from the
    // updated index.
    const std::string& arg = args[i];
    if (arg == "-h" || arg == "--help") {
        options.help = true;
    } else if (arg == "--csv" || arg == "--json") {
        const OutputFormat format = arg == "--csv" ? OutputFormat::Csv : OutputFormat::Json;
        // Repeating the same format is accepted. Mixing the two sets the error, and the caller's
        // loop stops after this argument.
        if (chosen && *chosen != format)
            error = "choose one of --csv and --json, not both (" + arg + ")";
        chosen = format;
        options.format = format;
    } else if (isOption(arg, "--plot")) {
        // An absent value, or one refused by plotOption, leaves the plot unset, and the error
        // stops the parse.
        options.plot = plotOption(args, i, error);
    } else if (isOption(arg, "--html")) {
        options.html = optionValue(args, i, "--html", "a file name", error);
    } else {
        return false;
    }
    return true;
}

// %g gives the shortest usual form of a default. For example, 5 gives "5" and 0.05 gives "0.05".
std::string defaultText(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", value);
    return buffer;
}

}  // namespace

// Options and inputs may be interleaved. The loop stops at the first error, so at most one error
// is reported and later arguments are not read.
ArgumentsOutcome parseArguments(const std::vector<std::string>& args) {
    ArgumentsOutcome out;
    Options& options = out.options;
    std::optional<OutputFormat> chosen;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size() && !out.error; ++i) {
        const std::string& arg = args[i];
        // An empty argument, "-" itself, and every argument after "--" count as inputs. So "--
        // --csv" names an input called "--csv".
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            options.inputs.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (!sharedOption(args, i, options, chosen, out.error)) {
            out.error = "unknown option " + arg;
        }
    }
    // Asking for help skips the missing-input check, so "--help" alone is not an error.
    if (!out.error && !options.help && options.inputs.empty())
        out.error = "no job folder or results file given";
    return out;
}

// The usage text is raw strings joined around linesUpTo, so its spacing is printed exactly as
// written.
std::string usageText() {
    return R"(Usage: benchreport [--csv | --json] [--plot FILE.svg|FILE.png] [--html FILE]
                   DIR-or-results-files...
       benchreport [--json] [--html FILE] SERIES-DIR
       benchreport compare [options] BASE NEW    (see benchreport compare --help)

Merges the results files of a shardfall or lanternis job into one report. A DIR argument
stands for every results_*.txt file in it. A job.json beside the files (written by the
launcher) adds the GL renderer of each rank; a malformed one is only a warning.

  (default)    an aligned table per rank, then the job's figures and notes
  --csv        one row per rank after a header row
  --json       {"schema_version": 1, "ranks": [...], "job": {...}, "failures": [...]}
  --plot FILE  also write a plot through gnuplot (SVG or PNG by the extension): frame time per
               frame for every rank and, for shardfall, triangles/sec against triangles per
               frame on log axes; set BENCHREPORT_GNUPLOT to use another gnuplot
  --html FILE  also write the job's page: one HTML file that works offline, with the warnings,
               where and on what the job ran (job.json), a sortable row per rank, the plots
               (above )" + std::to_string(linesUpTo) +
           R"( ranks the spread over the ranks with the slowest and fastest named)
               and the screenshots the job took
  -h, --help   this text

A folder of run folders (benchjob --runs) is reported as a series: a row per run with its exit
status and aggregate rate, their median and run-to-run spread (cv), and warnings for runs left
out or failed, drift with run order (Mann-Kendall) and outlying runs; --json gives the same,
--html the series' page linking each run's own page.

Per rank: frames, total time (the sum of the frame times, checked against the summary),
the first frame's time, and the distribution of the frame times after it (the first frame
is the warm-up and is left out): min, median, P95, P99, max, and the coefficient of
variation. Percentiles use the nearest-rank method: Pn is the value at position
ceil(n/100 * count) of the times sorted ascending. The median is the middle value (the mean of
the two middle values for an even count). CV is the sample standard deviation (divisor
count - 1) over the mean. Average rates are the summary's printed values; a run without a
summary gets them from its frames as the programs compute them (frames / total time;
triangles / total time; points per frame * frames / total time).

Job: the sum of the ranks' average rates (aggregate triangles/s or vertices/s), their min,
median and max, the imbalance (the fastest rank's rate divided by the slowest rank's, 1 when
all ran alike) and the slowest rank.

End of a run: quit (Esc), limit (shardfall's size limit), incomplete (no summary: killed or
closed; a partial last frame block is left out).

Exit status: 0 all files reported; 1 a file was malformed or unreadable, or the plot or the
page could not be written (the other files are still reported); 2 usage error or no results
file.
)";
}

// Inputs are collected first and split into BASE and NEW only after every option has been read.
// This lets options sit before, between or after the runs.
CompareArgumentsOutcome parseCompareArguments(const std::vector<std::string>& args) {
    CompareArgumentsOutcome out;
    CompareOptions& options = out.options;
    std::vector<std::string> inputs;
    bool optionsEnded = false;
    std::optional<OutputFormat> chosen;
    for (std::size_t i = 0; i < args.size() && !out.error; ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            inputs.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--force") {
            options.force = true;
        } else if (isOption(arg, "--alpha")) {
            const auto alpha = numberOption(args, i, "--alpha", "a level between 0 and 1",
                                            out.error, [](double v) { return v > 0 && v < 1; });
            // A refused value leaves the default alpha in place, but the error set by numberOption
            // ends the parse.
            if (alpha) options.alpha = *alpha;
        } else if (isOption(arg, "--target-change")) {
            const auto change = numberOption(args, i, "--target-change",
                                             "a change in percent above 0", out.error,
                                             [](double v) { return v > 0; });
            if (change) options.targetChangePercent = *change;
        } else if (isOption(arg, "--threshold")) {
            // thresholdPercent is optional, so storing the result directly leaves it unset when
            // the value is refused.
            options.thresholdPercent =
                numberOption(args, i, "--threshold", "a change in percent, 0 or more", out.error,
                             [](double v) { return v >= 0; });
        } else if (isOption(arg, "--min-psnr")) {
            const auto psnr = numberOption(args, i, "--min-psnr", "a PSNR in dB above 0",
                                           out.error, [](double v) { return v > 0; });
            if (psnr) options.minPsnr = *psnr;
        } else if (isOption(arg, "--fail-on")) {
            // The list of accepted names comes from failConditionNames, so the message follows
            // whatever conditions exist.
            const std::string needs = "one of " + std::string(failConditionNames());
            const auto name = optionValue(args, i, "--fail-on", needs, out.error);
            // The error is already set, and breaking just leaves the loop one step early.
            if (!name) break;
            const std::optional<FailCondition> condition = failConditionNamed(*name);
            if (!condition) {
                out.error = "--fail-on needs " + needs + ", not " + *name;
                break;
            }
            // Repeated --fail-on options append in order; a duplicate is kept rather than merged.
            options.failOn.push_back(*condition);
        } else if (!sharedOption(args, i, options, chosen, out.error)) {
            out.error = "unknown option " + arg;
        }
    }
    // Help returns before any input checks, so "compare --help" needs no BASE or NEW.
    if (out.error || options.help) return out;
    // all_of is true on an empty list, so --threshold is refused both without any --fail-on and
    // with only "--fail-on picture". For example, "--threshold 5 --fail-on picture" gives the
    // error below.
    if (options.thresholdPercent &&
        std::all_of(options.failOn.begin(), options.failOn.end(),
                    [](FailCondition c) { return c == FailCondition::Picture; })) {
        out.error = "--threshold needs --fail-on slower, faster or change";
        return out;
    }
    // Only the first "vs" splits the inputs, and any later "vs" stays in NEW's list. For example,
    // "a b vs c" gives BASE {a, b} and NEW {c}. A "vs" after "--" still splits, because it was
    // collected as an input.
    const auto split = std::find(inputs.begin(), inputs.end(), "vs");
    if (split != inputs.end()) {
        options.base.assign(inputs.begin(), split);
        options.next.assign(split + 1, inputs.end());
    } else if (inputs.size() == 2) {
        options.base = {inputs[0]};
        options.next = {inputs[1]};
    }
    // A "vs" at either end leaves one side empty. For example, "a vs" is refused.
    if (options.base.empty() || options.next.empty())
        out.error = "give BASE and NEW: two job folders or files, or two lists split by vs";
    return out;
}

// This is the first line of compareUsageText as well, so the short and full usage stay the same.
std::string compareUsageLine() {
    return "Usage: benchreport compare [--json | --csv] [--alpha P] [--force] "
           "[--plot FILE.svg|FILE.png]\n"
           "                           [--html FILE] [--target-change PCT] [--min-psnr DB]\n"
           "                           [--fail-on COND]... [--threshold PCT] BASE NEW\n";
}

// The defaults for --target-change and --min-psnr are printed from the constants through
// defaultText, so the text follows any change to them.
std::string compareUsageText() {
    return compareUsageLine() + R"(       benchreport compare [options] BASE-RUNS... vs NEW-RUNS...

Compares two sets of runs of the same work: is NEW faster than BASE? Each side is a job folder
(one run), a folder of run folders (benchjob --runs N: DIR/run-NN; benchjob --ab: DIR/base and
DIR/new), several job folders split by vs (one run each), or results files (one run per
folder they lie in). A run folder without results is named and left out.

The run is the unit of sampling: frames of one run share its conditions (load, clocks,
caches), so they are not independent samples of what changes from run to run. Each run's
rate is taken over the work every run of both sides drew: the steps (shardfall: frames
matched by batch size) or frames (lanternis) all runs drew, the first measured frame of every
rank (the warm-up) left out; per rank the work over the time of those frames, for the job the
sum of its ranks' rates. Then, per rank and for the job:

  base, new  the median of the runs' rates, and cv, their run-to-run spread
  change     Hodges-Lehmann estimate of new/base (the median of the ratios of every base run
             to every new run), with its distribution-free (1 - alpha) interval
  p          Mann-Whitney U test over the runs, two-sided, exact for small samples
  verdict    faster or slower when p < alpha and the interval excludes no change; ~ otherwise
  mdc        the minimum detectable change: the change the verdict finds 80 % of the time at
             the runs' spread and counts; the job's row also says how many runs a side find
             the target change (--target-change) 80 % of the time

The ranks form one family: a rank's p is adjusted over the ranks (Benjamini-Hochberg) and its
verdict follows the adjusted p; the job's row is the primary test and is not adjusted.

With images of the ranks in job.json (benchjob --exact-frames), each rank's picture of base is
compared with new's: identical, or the pixels that differ, the largest channel difference and
the PSNR. A PSNR below --min-psnr is a warning that the two sides drew different pictures.

Fewer than 4 runs a side (more for a lower alpha) give no verdict: no p-value, no interval, a
note saying how many runs a verdict needs; the change is still shown. Warnings name a side
whose rates trend with run order (Mann-Kendall test), a side whose spread is larger than the
change, and runs that lie far from the others (kept, not dropped).

  (default)    a table per rank, then the job, warnings, context and notes
  --csv        one row per rank, then a job row (and a geomean row)
  --json       {"schema_version": 1, "program", "metric", "alpha", "test", "runs_for_verdict",
               "rank_correction", "power", "target_change_percent", "verdict", "base_runs",
               "new_runs", "job", "ranks", "pictures_match", "pictures", "context",
               "warnings", "notes"}, null where a value does not exist
  --alpha P    significance level (default 0.05); the interval's confidence is 1 - P
  --force      compare even different work
  --target-change PCT
               the change the runs needed are given for (default )" +
           defaultText(defaultTargetChangePercent) + R"()
  --min-psnr DB
               the picture check's tolerance: pictures with a lower PSNR differ (default )" +
           defaultText(defaultMinPsnr) + R"()
  --fail-on COND
               exit status 3, with one line on stderr saying why, when COND is met: slower,
               faster or change (either) by the job's verdict, or picture (the sides drew
               different pictures); may be given more than once
  --threshold PCT
               with --fail-on slower, faster or change: met only when the job's whole interval
               lies beyond PCT percent
  --plot FILE  also write a plot through gnuplot (SVG or PNG) of every run: rate against batch
               size for shardfall, the frame-time distributions for lanternis
  -h, --help   this text

Refused (exit status 2, one line naming the difference and the runs) unless --force: another
program, another number of points per frame (lanternis at another colour depth), another
workload digest in job.json. Differences of host, GL renderer, vendor or version between the
first runs of the sides are shown as context.

Exit status: 0 compared; 1 a file was malformed or unreadable, a run was left out, or the plot
or the page could not be written; 2 usage error, no results files, or a refusal; 3 a --fail-on
condition was met (before 1: the gate's answer comes first).
)";
}
