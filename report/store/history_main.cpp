// Reads the history's options, the stored jobs, and writes the history in the format asked;
// compare --db picks each side's runs from the history and compares them as folders.
#include "store/history_main.h"

#include <filesystem>
#include <iostream>

#include "outputs/whole_file.h"
#include "store/history_formats.h"
#include "store/history_html.h"
#include "store/job_loader.h"
#include "store/store_database.h"
#include "store/store_options.h"

namespace fs = std::filesystem;

namespace {

// Printed for --help and after every usage error.
const char* const historyUsage =
    "usage: benchreport history [--db DB] [--program P] [--where KEY=VALUE]... [--by LABEL]\n"
    "                           [--csv | --json] [--html FILE] [--fail-on regression]\n"
    "Groups the stored jobs into series of comparable work (program, work, ranks, workload,\n"
    "hosts, renderer), orders each by the label given or by time, and finds change points in\n"
    "the runs' rates and each rank's, and changes of picture. KEY is a label or one of those\n"
    "fields. --fail-on regression exits 3 when the newest run of a series comes after a\n"
    "slowdown or a change of picture.\n";

const char* const compareUsage =
    "usage: benchreport compare [--db DB] --base KEY=VALUE --new KEY=VALUE [--where KEY=VALUE]...\n"
    "                           [--program P] [compare's options]\n";

struct Parsed {
    StoreCommandLine line;
    HistoryQuery query;
};

// Adds --program, --where and --by to the caller's value options. For --program and --by the last
// value given wins. Every --where adds one condition, and a malformed one sets the error.
Parsed parseHistory(const std::vector<std::string>& args, std::vector<std::string> extraValues,
                    std::vector<std::string> flags) {
    extraValues.insert(extraValues.end(), {"--program", "--where", "--by"});
    Parsed out{parseStoreCommandLine(args, extraValues, flags), {}};
    if (out.line.error) return out;
    if (!out.line.values["--program"].empty()) out.query.program = out.line.values["--program"].back();
    if (!out.line.values["--by"].empty()) out.query.by = out.line.values["--by"].back();
    for (const std::string& text : out.line.values["--where"]) {
        const auto pair = keyValue(text);
        if (!pair) out.line.error = "--where needs KEY=VALUE, not " + text;
        else out.query.where.push_back(*pair);
    }
    return out;
}

}  // namespace

int historyMain(const std::vector<std::string>& args) {
    // history accepts --fail-on and --html with values, and --csv and --json as flags.
    Parsed parsed = parseHistory(args, {"--fail-on", "--html"}, {"--csv", "--json"});
    StoreCommandLine& line = parsed.line;
    if (line.help) {
        std::cout << historyUsage;
        return 0;
    }
    // Every --fail-on value must be "regression"; the check runs even when parsing already failed,
    // and then overwrites that error.
    for (const std::string& value : line.values["--fail-on"]) {
        if (value != "regression") line.error = "--fail-on takes regression, not " + value;
    }
    if (!line.error && !line.positional.empty()) line.error = "unexpected " + line.positional.front();
    // More than one flag means both formats, or one of them twice, were asked for.
    if (!line.error && line.flags.size() > 1) line.error = "choose one of --csv and --json";
    const std::optional<std::string> db = storeNameFrom(line.db);
    if (!line.error && !db) line.error = "name the store with --db DB or BENCH_DB";
    // Exit codes: 2 for usage errors, 1 when the store or the page fails, 3 for a regression under
    // --fail-on, otherwise 0.
    if (line.error) {
        std::cerr << "benchreport history: " << *line.error << "\n" << historyUsage;
        return 2;
    }
    std::vector<HistorySeries> series;
    std::string storeName;
    try {
        Store store = openStore(*db, StoreAccess::Read);
        storeName = store.name;
        series = historyOf(historyJobs(store, parsed.query.program), parsed.query);
    } catch (const std::exception& error) {
        std::cerr << "benchreport history: " << error.what() << "\n";
        return 1;
    }
    const std::string format = line.flags.empty() ? "" : line.flags.front();
    if (format == "--csv") std::cout << formatHistoryCsv(series, parsed.query);
    else if (format == "--json") std::cout << formatHistoryJson(series, parsed.query);
    else std::cout << formatHistoryText(series, parsed.query);
    // stdout is flushed before the page is written, so the report is out even when the page fails
    // and the command exits 1.
    std::cout.flush();
    // The page is written in addition to stdout's report; with several --html options, the last
    // one wins.
    if (!line.values["--html"].empty()) {
        if (const auto error = writeWholeFile(line.values["--html"].back(),
                                              formatHistoryHtml(series, parsed.query, storeName))) {
            std::cerr << "benchreport history: page: " << *error << "\n";
            return 1;
        }
    }
    // A regression decides the exit code only with --fail-on, and only after every output has been
    // written.
    if (!line.values["--fail-on"].empty()) {
        for (const HistorySeries& one : series) {
            if (one.regression) return 3;
        }
    }
    return 0;
}

int storedCompareMain(const std::vector<std::string>& args, const CommandMain& compare) {
    // compare's own options pass through; --base and --new name labels here.
    Parsed parsed = parseHistory(args, {"--base", "--new", "--alpha", "--html", "--plot"},
                                 {"--csv", "--json", "--force"});
    StoreCommandLine& line = parsed.line;
    if (line.help) {
        std::cout << compareUsage;
        return 0;
    }
    std::optional<std::pair<std::string, std::string>> base, next;
    // --base and --new must each be given exactly once and parse as KEY=VALUE; otherwise the error
    // below names both.
    if (!line.error && line.values["--base"].size() == 1) base = keyValue(line.values["--base"].front());
    if (!line.error && line.values["--new"].size() == 1) next = keyValue(line.values["--new"].front());
    if (!line.error && (!base || !next)) line.error = "give --base KEY=VALUE and --new KEY=VALUE once each";
    if (!line.error && !line.positional.empty()) line.error = "unexpected " + line.positional.front();
    const std::optional<std::string> db = storeNameFrom(line.db);
    if (!line.error && !db) line.error = "name the store with --db DB or BENCH_DB";
    if (line.error) {
        std::cerr << "benchreport compare: " << *line.error << "\n" << compareUsage;
        return 2;
    }
    std::vector<std::string> forward;
    for (const std::string& flag : line.flags) forward.push_back(flag);
    // Flags and value options go on to compare unchanged, except that --html and --plot paths
    // become absolute, because compare later runs with the working folder switched to the scratch
    // folder.
    for (const std::string option : {"--alpha", "--html", "--plot"}) {
        for (const std::string& value : line.values[option]) {
            forward.push_back(option);
            forward.push_back(option == "--alpha" ? value : fs::absolute(value).string());
        }
    }
    try {
        Store store = openStore(*db, StoreAccess::Read);
        const std::vector<HistoryJob> jobs = historyJobs(store, parsed.query.program);
        ScratchFolder scratch;
        std::vector<std::string> sides[2];
        const std::pair<std::string, std::string>* wanted[2] = {&*base, &*next};
        // Each side's query is the shared filters plus its own KEY=VALUE. The runs of every
        // matching series are pooled into folders named KEY=VALUE/run-N, with N counting from 1
        // across the series.
        for (int side = 0; side < 2; ++side) {
            HistoryQuery query = parsed.query;
            query.where.push_back(*wanted[side]);
            std::size_t count = 0;
            for (const HistorySeries& series : historyOf(jobs, query)) {
                for (const HistoryJob& point : series.points) {
                    const std::string name = wanted[side]->first + "=" + wanted[side]->second +
                                             "/run-" + std::to_string(++count);
                    fs::create_directories(scratch.path() / name);
                    const fs::path holder = scratch.path() / name;
                    // The returned folder name lies inside holder, so the path given to compare is
                    // relative to the scratch folder.
                    const std::string folder = extractJob(store, point.id, holder);
                    sides[side].push_back(name + "/" + folder);
                }
            }
            // A side that matches no stored run stops before compare is called, with exit code 2.
            if (sides[side].empty()) {
                std::cerr << "benchreport compare: no stored runs with " << wanted[side]->first
                          << "=" << wanted[side]->second << "\n";
                return 2;
            }
        }
        // compare receives the forwarded options, the base side's folders, "vs", and then the new
        // side's folders.
        std::vector<std::string> compareArgs = forward;
        compareArgs.insert(compareArgs.end(), sides[0].begin(), sides[0].end());
        compareArgs.push_back("vs");
        compareArgs.insert(compareArgs.end(), sides[1].begin(), sides[1].end());
        const fs::path here = fs::current_path();
        // The relative run folders resolve only from the scratch folder; the previous working
        // folder is restored once compare returns.
        fs::current_path(scratch.path());
        const int status = compare(compareArgs);
        fs::current_path(here);
        return status;
    } catch (const std::exception& error) {
        std::cerr << "benchreport compare: " << error.what() << "\n";
        return 1;
    }
}
