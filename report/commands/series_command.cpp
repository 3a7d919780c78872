// benchreport on a series of runs, from its options to its exit status.
#include "commands/series_command.h"

#include <iostream>

#include "commands/output_files.h"
#include "figures/series_figures.h"
#include "outputs/series_formats.h"
#include "outputs/series_page.h"

int seriesCommand(const Options& options) {
    // CSV is rejected before the folder is read, so a bad format costs no reading.
    if (options.format == OutputFormat::Csv) {
        std::cerr << "benchreport: a folder of runs gives its table, --json or --html, not --csv"
                     "\nTry 'benchreport --help'.\n";
        return 2;
    }
    const Series series = readSeries(options.inputs.front());
    if (series.refusal) {
        std::cerr << "benchreport: refused: " << *series.refusal << "\n";
        return 2;
    }
    // The significance level is CompareOptions' default alpha (0.05), because the series command
    // takes no --alpha of its own.
    const SeriesFigures figures = seriesFiguresOf(series, CompareOptions().alpha);
    // Csv has already returned at this point, so every format except Json gets the table.
    std::cout << (options.format == OutputFormat::Json ? formatSeriesJson(series, figures)
                                                       : formatSeriesTable(series, figures));
    std::cout.flush();
    const bool written = writeOutputFiles(
        "benchreport", options.plot, [&] { return seriesCharts(series, figures); },
        options.html, [&] { return formatSeriesHtml(series, figures); });
    // The series is printed even when some of its runs failed; a failed run or an unwritten file
    // makes the status 1.
    return series.failed || !written ? 1 : 0;
}
