// benchreport: merges the results files of a shardfall or lanternis job into one report, or
// compares two jobs (benchreport compare).
#include <iostream>

#include "commands/command_line.h"
#include "commands/compare_command.h"
#include "reading/job_folder.h"
#include "figures/job_figures.h"
#include "outputs/plot.h"
#include "outputs/job_formats.h"
#include "outputs/job_page.h"
#include "outputs/html_page.h"
#include "figures/series_figures.h"
#ifdef BENCHREPORT_STORE
#include "store/store_main.h"
#endif

namespace {

int reportMain(const std::vector<std::string>& args) {
    const ArgumentsOutcome arguments = parseArguments(args);
    if (arguments.error) {
        std::cerr << "benchreport: " << *arguments.error << "\nTry 'benchreport --help'.\n";
        return 2;
    }
    const Options& options = arguments.options;
    if (options.help) {
        std::cout << usageText();
        return 0;
    }
    if (options.inputs.size() == 1 && isSeriesFolder(options.inputs.front()))
        return seriesMain(options);

    JobFiles files = readJobFiles(options.inputs);
    if (files.refusal) {
        std::cerr << "benchreport: refused: " << *files.refusal << "\n";
        return 2;
    }
    if (files.parsed.empty()) {
        std::cerr << "benchreport: no results file to report\n";
        return 2;
    }
    const Report report = assembleReport(std::move(files.parsed), files.metadata);
    for (const FileFailure& failure : report.failures)
        std::cerr << "benchreport: " << failureText(failure) << "\n";

    switch (options.format) {
        case OutputFormat::Table: std::cout << formatTable(report); break;
        case OutputFormat::Csv: std::cout << formatCsv(report); break;
        case OutputFormat::Json: std::cout << formatJson(report); break;
    }
    std::cout.flush();

    bool failed = files.failed || !report.failures.empty();
    if (options.plot) {
        if (const std::optional<std::string> error = writePlot(report, *options.plot)) {
            std::cerr << "benchreport: plot: " << *error << "\n";
            failed = true;
        }
    }
    if (options.html) {
        const std::string page = formatHtml(report, jobPageSources(options.inputs));
        if (const std::optional<std::string> error = writePage(page, *options.html)) {
            std::cerr << "benchreport: page: " << *error << "\n";
            failed = true;
        }
    }
    return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
#ifdef BENCHREPORT_STORE
    if (const std::optional<int> status = storeCommandsMain(args, reportMain, compareMain))
        return *status;
#endif
    if (!args.empty() && args.front() == "compare")
        return compareMain(std::vector<std::string>(args.begin() + 1, args.end()));
    return reportMain(args);
}
