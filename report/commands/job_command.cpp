// benchreport on one job, from its options to its exit status.
#include "commands/job_command.h"

#include <iostream>

#include "commands/output_files.h"
#include "figures/job_figures.h"
#include "outputs/job_charts.h"
#include "outputs/job_formats.h"
#include "outputs/job_page.h"
#include "reading/job_folder.h"

int jobCommand(const Options& options) {
    // A refusal and an empty set of parsed files both exit 2 before anything is printed.
    JobFiles files = readJobFiles(options.inputs);
    if (files.refusal) {
        std::cerr << "benchreport: refused: " << *files.refusal << "\n";
        return 2;
    }
    if (files.parsed.empty()) {
        std::cerr << "benchreport: no results file to report\n";
        return 2;
    }
    // The parsed files are moved into the report. The metadata is passed by reference and stays in
    // files.
    const JobReport report = assembleReport(std::move(files.parsed), files.metadata);
    for (const FileFailure& failure : report.failures)
        std::cerr << "benchreport: " << failureText(failure) << "\n";

    switch (options.format) {
        case OutputFormat::Table: std::cout << formatTable(report); break;
        case OutputFormat::Csv: std::cout << formatCsv(report); break;
        case OutputFormat::Json: std::cout << formatJson(report); break;
    }
    std::cout.flush();

    // The charts and the page are built inside lambdas, so each is made only when its path was
    // given.
    const bool written = writeOutputFiles(
        "benchreport", options.plot, [&] { return jobCharts(report); }, options.html,
        [&] { return formatHtml(report, jobPageSources(options.inputs)); });
    // The report is printed even when files failed to read. Any read failure, report failure or
    // unwritten file then turns the exit status into 1.
    return files.failed || !report.failures.empty() || !written ? 1 : 0;
}
