// benchreport: merges the results files of a shardfall or lanternis job into one report, reports
// a folder of runs as a series, or compares two sets of runs (benchreport compare); with the
// results store built, also stores jobs and reads their history.
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "commands/command_line.h"
#include "commands/compare_command.h"
#include "commands/job_command.h"
#include "commands/series_command.h"
#include "reading/run_folders.h"
#ifdef BENCHREPORT_STORE
#include "store/store_main.h"
#endif

namespace {

// A job's report, or a folder of runs' series.
int reportCommand(const std::vector<std::string>& args) {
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
        return seriesCommand(options);
    return jobCommand(options);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
#ifdef BENCHREPORT_STORE
    if (const std::optional<int> status = storeCommandsMain(args, reportCommand, compareCommand))
        return *status;
#endif
    if (!args.empty() && args.front() == "compare")
        return compareCommand(std::vector<std::string>(args.begin() + 1, args.end()));
    return reportCommand(args);
}
