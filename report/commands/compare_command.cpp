// benchreport compare from its arguments to its exit status: reads both sides as jobs, refuses
// different work unless forced, and prints the comparison and its plot.
#include "commands/compare_command.h"

#include <iostream>

#include "commands/command_line.h"
#include "figures/binary_context.h"
#include "figures/compare_gate.h"
#include "outputs/comparison_formats.h"
#include "outputs/comparison_page.h"
#include "outputs/comparison_plot.h"
#include "figures/run_comparison.h"
#include "outputs/html_page.h"
#include "reading/job_folder.h"
#include "reading/machine_state.h"
#include "figures/run_sets.h"

namespace {

// The first difference of work between any two runs, named by side and run.
std::vector<std::string> setDifferences(const RunSet& base, const RunSet& next) {
    // Every run is checked against the first base run: each new run first, then each other base
    // run. A mismatch inside the base side is therefore caught too. It assumes base.runs is not
    // empty; compareMain calls it only after both sides have passed their refusal and usage
    // checks.
    std::vector<std::string> out;
    const ComparedJob& first = base.runs.front();
    auto add = [&](const ComparedJob& other, const std::string& name, const std::string& otherName) {
        for (std::string& line : workDifferences(first, other, name, otherName))
            out.push_back(std::move(line));
    };
    // Runs are named by label only when either side holds more than one run. With one run a side,
    // a difference reads "base" against "new"; with two base runs it reads "base run A" against
    // "new run B".
    const bool several = base.runs.size() > 1 || next.runs.size() > 1;
    const std::string firstName = several ? "base run " + first.label : "base";
    // New runs are never compared with one another directly, only each with the first base run.
    for (const ComparedJob& run : next.runs)
        add(run, firstName, several ? "new run " + run.label : "new");
    for (std::size_t i = 1; i < base.runs.size(); ++i)
        add(base.runs[i], firstName, "base run " + base.runs[i].label);
    return out;
}

}  // namespace

// Exit status 2 means a usage error, a refusal, or different work without --force. 3 means the
// gate failed. 1 means a file could not be read or an output file could not be written. 0 means
// none of these.
int compareMain(const std::vector<std::string>& args) {
    const CompareArgumentsOutcome arguments = parseCompareArguments(args);
    if (arguments.error) {
        std::cerr << "benchreport compare: " << *arguments.error << "\n"
                  << compareUsageLine() << "Try 'benchreport compare --help'.\n";
        return 2;
    }
    const CompareOptions& options = arguments.options;
    if (options.help) {
        std::cout << compareUsageText();
        return 0;
    }
    const RunSet base = readRunSet(options.base, "BASE");
    const RunSet next = readRunSet(options.next, "NEW");
    // Refusals are checked on both sides before any usage error, so a refusal on NEW is reported
    // ahead of a usage error on BASE.
    for (const RunSet* side : {&base, &next}) {
        if (side->refusal) {
            std::cerr << "benchreport compare: refused: " << *side->refusal << "\n";
            return 2;
        }
    }
    for (const RunSet* side : {&base, &next}) {
        if (side->usageError) {
            std::cerr << "benchreport compare: " << *side->usageError << "\n"
                      << compareUsageLine();
            return 2;
        }
    }

    // The differences are worked out even under --force, so that they still reach the notes below
    // as "forced:" lines.
    const std::vector<std::string> differences = setDifferences(base, next);
    if (!differences.empty() && !options.force) {
        std::cerr << "benchreport compare: refused: " << differences.front()
                  << " (--force compares anyway)\n";
        return 2;
    }
    Comparison comparison =
        compareRunSets(base.runs, next.runs, options.alpha, options.targetChangePercent);
    const auto metadataOf = [](const RunSet& side) {
        std::vector<std::vector<JobMetadata>> out;
        for (const ComparedJob& run : side.runs) out.push_back(run.metadata);
        return out;
    };
    // The picture check is fed each run's metadata from both sides. A mismatch is put first among
    // the warnings, ahead of those compareRunSets made.
    comparison.pictures = comparePictures(metadataOf(base), metadataOf(next), options.minPsnr);
    if (comparison.pictures.picturesMatch == false)
        comparison.warnings.insert(comparison.warnings.begin(),
                                   "the two sides drew different pictures: " +
                                       comparison.pictures.summary);
    // Machine state differences and the shared binary context both go to the context lines, not
    // the notes.
    for (std::string& line : machineStateDifferences(metadataOf(base), metadataOf(next)))
        comparison.context.push_back(std::move(line));
    // A side's environment is looked up only when it was given as a single argument; a list of
    // results files yields nullopt.
    const auto environmentOf = [](const std::vector<std::string>& side) {
        return side.size() == 1 ? sideEnvironment(side.front()) : std::nullopt;
    };
    if (std::optional<std::string> context = sameBinaryContext(
            base.runs, next.runs, environmentOf(options.base), environmentOf(options.next)))
        comparison.context.push_back(std::move(*context));
    comparison.notes.insert(comparison.notes.end(), comparison.pictures.notes.begin(),
                            comparison.pictures.notes.end());
    // This sets the order of the notes: forced differences, then the base side's left-out lines,
    // then the new side's. All of them go before the notes compareRunSets and the picture check
    // added.
    std::vector<std::string> front;
    for (const std::string& difference : differences) front.push_back("forced: " + difference);
    for (const std::string& line : base.leftOut) front.push_back("base: " + line);
    for (const std::string& line : next.leftOut) front.push_back("new: " + line);
    comparison.notes.insert(comparison.notes.begin(), front.begin(), front.end());

    const std::string baseLabel = setLabel(options.base), newLabel = setLabel(options.next);
    switch (options.format) {
        case OutputFormat::Table:
            std::cout << formatComparisonTable(comparison, baseLabel, newLabel);
            break;
        case OutputFormat::Csv: std::cout << formatComparisonCsv(comparison); break;
        case OutputFormat::Json: std::cout << formatComparisonJson(comparison); break;
    }
    // Stdout is flushed before the plot and the page are written, so the report is out before any
    // error those writes print on stderr.
    std::cout.flush();

    // Read failures do not stop the comparison; they only turn a 0 exit into 1.
    bool failed = base.failed || next.failed;
    if (options.plot) {
        if (const auto error = writeComparisonPlot(base.runs, next.runs, comparison, *options.plot)) {
            std::cerr << "benchreport compare: plot: " << *error << "\n";
            failed = true;
        }
    }
    if (options.html) {
        if (const auto error = writePage(formatComparisonHtml(comparison, baseLabel, newLabel),
                                         *options.html)) {
            std::cerr << "benchreport compare: page: " << *error << "\n";
            failed = true;
        }
    }
    // The gate is checked last, after the printed output and both files. Its status 3 takes
    // precedence over the 1 that read or write failures would give.
    if (const auto why = gateFailure(comparison, options.failOn, options.thresholdPercent)) {
        std::cerr << "benchreport compare: " << *why << "\n";
        return 3;
    }
    return failed ? 1 : 0;
}
