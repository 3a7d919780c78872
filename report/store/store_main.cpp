// Dispatch of the store's commands, and benchreport store itself: each folder's jobs captured
// and stored, one transaction a job; benchreport --db DB job ID: the job written out to a
// temporary folder and reported from there as the folder was.
#include "store/store_main.h"

#include <filesystem>
#include <iostream>

#include "store/history_main.h"
#include "store/job_capture.h"
#include "store/job_loader.h"
#include "store/job_writer.h"
#include "store/store_database.h"
#include "store/store_options.h"

namespace fs = std::filesystem;

namespace {

// Goes to standard output on --help, and to standard error after a usage error.
const char* const storeUsage =
    "usage: benchreport store [--db DB] [--label KEY=VALUE]... DIR...\n"
    "Stores jobs into the results store: a job folder, a folder of runs (benchjob --runs) or an\n"
    "A/B folder (benchjob --ab), each run one job. DB is an SQLite file or a postgresql:// URI;\n"
    "without --db, the BENCH_DB environment variable. A job already stored is kept once.\n"
    "  --label KEY=VALUE  name the jobs for the history (a build, a commit...); repeatable\n";

int storeMain(const std::vector<std::string>& args) {
    // --label is the only option here that takes a value, besides --db, which the parser always
    // accepts.
    StoreCommandLine line = parseStoreCommandLine(args, {"--label"});
    if (line.help) {
        std::cout << storeUsage;
        return 0;
    }
    // A parse error from the reader takes precedence over the missing folder; a bad label then
    // sets its own message and stops the label loop.
    if (!line.error && line.positional.empty()) line.error = "name a job folder to store";
    Labels labels;
    // A later label with the same key replaces the earlier one: --label a=1 --label a=2 stores
    // a=2.
    for (const std::string& text : line.values["--label"]) {
        const auto pair = keyValue(text);
        if (!pair) {
            line.error = "--label needs KEY=VALUE, not " + text;
            break;
        }
        labels[pair->first] = pair->second;
    }
    const std::optional<std::string> db = storeNameFrom(line.db);
    if (!line.error && !db) line.error = "name the store with --db DB or BENCH_DB";
    // Usage errors exit with 2 and show the usage text; a store that cannot be opened or a job
    // that fails gives 1.
    if (line.error) {
        std::cerr << "benchreport store: " << *line.error << "\n" << storeUsage;
        return 2;
    }
    bool failed = false;
    std::optional<Store> store;
    try {
        // Opened once for writing, which also creates or migrates the schema before any job is
        // stored.
        store = openStore(*db, StoreAccess::Write);
    } catch (const StoreError& error) {
        std::cerr << "benchreport store: " << error.what() << "\n";
        return 1;
    }
    // A folder or job that fails is reported and skipped while the rest are still stored, and the
    // exit status becomes 1.
    for (const std::string& dir : line.positional) {
        const JobFolders folders = jobFoldersIn(dir);
        if (folders.error) {
            std::cerr << "benchreport store: " << *folders.error << "\n";
            failed = true;
            continue;
        }
        for (const JobFolder& folder : folders.folders) {
            const CapturedJob captured = captureJob(folder, labels);
            if (captured.error) {
                std::cerr << "benchreport store: " << *captured.error << "\n";
                failed = true;
                continue;
            }
            try {
                // Each job is written in its own transaction, so a failing job does not undo those
                // stored before it.
                const StoreOutcome outcome = storeJob(*store, *captured.job);
                std::cout << (outcome == StoreOutcome::Stored ? "stored " : "already stored ")
                          << captured.job->id << " " << folder.path << "\n";
            } catch (const StoreError& error) {
                std::cerr << "benchreport store: " << error.what() << "\n";
                failed = true;
            }
        }
    }
    return failed ? 1 : 0;
}

// benchreport --db DB job ID [report options]
int storedJobMain(const std::vector<std::string>& args, const CommandMain& report) {
    std::optional<std::string> dbOption, id;
    std::vector<std::string> rest;
    std::optional<std::string> error;
    // Parsed here rather than with parseStoreCommandLine, since every argument it does not know
    // goes on to the report command: "--db s.db job 7 --json" gives db s.db, id 7 and rest
    // {--json}. Only the first "job" takes an id; a later one is passed on.
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--db" || args[i].starts_with("--db=")) {
            if (args[i] == "--db" && i + 1 == args.size()) error = "--db needs a store";
            else dbOption = args[i] == "--db" ? args[++i] : args[i].substr(5);
        } else if (args[i] == "job" && !id) {
            if (i + 1 == args.size()) error = "job needs a job id";
            else id = args[++i];
        } else {
            rest.push_back(args[i]);
        }
    }
    const std::optional<std::string> db = storeNameFrom(dbOption);
    if (!error && !db) error = "name the store with --db DB or BENCH_DB";
    if (!error && !id) error = "usage: benchreport --db DB job ID [--csv | --json] [--html FILE]";
    if (error) {
        std::cerr << "benchreport: " << *error << "\n";
        return 2;
    }
    // Page and plot paths are the user's, taken before the working folder changes.
    for (std::size_t i = 0; i < rest.size(); ++i) {
        // Both forms are rewritten: "--html out.html" has its next argument made absolute, and
        // "--html=out.html" is rebuilt around the absolute path.
        for (const std::string option : {"--html", "--plot"}) {
            if (rest[i] == option && i + 1 < rest.size()) {
                rest[i + 1] = fs::absolute(rest[i + 1]).string();
            } else if (rest[i].starts_with(option + "=")) {
                rest[i] = option + "=" + fs::absolute(rest[i].substr(option.size() + 1)).string();
            }
        }
    }
    try {
        Store store = openStore(*db, StoreAccess::Read);
        ScratchFolder scratch;
        // The job is written under the scratch folder, and the path returned is appended as the
        // last argument, so report reads it as a job folder named on the command line.
        const std::string folder = extractJob(store, *id, scratch.path());
        const fs::path here = fs::current_path();
        // The report runs from inside the scratch folder, and the previous working folder is
        // restored once it returns.
        fs::current_path(scratch.path());
        rest.push_back(folder);
        const int status = report(rest);
        fs::current_path(here);
        return status;
    } catch (const StoreError& failure) {
        std::cerr << "benchreport: " << failure.what() << "\n";
        return 1;
    }
}

// A --db or --db=... anywhere in the arguments is enough to count as naming a store.
bool namesStore(const std::vector<std::string>& args) {
    for (const std::string& arg : args) {
        if (arg == "--db" || arg.starts_with("--db=")) return true;
    }
    return false;
}

}  // namespace

std::optional<int> storeCommandsMain(const std::vector<std::string>& args, const CommandMain& report,
                                     const CommandMain& compare) {
    // Store and history are known by their first word; compare comes here only when a --db follows
    // it; otherwise any --db means a stored job's report. Absent lets the caller run its folder
    // commands, as for "compare a b".
    if (args.empty()) return std::nullopt;
    const std::vector<std::string> after(args.begin() + 1, args.end());
    if (args.front() == "store") return storeMain(after);
    if (args.front() == "history") return historyMain(after);
    if (args.front() == "compare" && namesStore(after)) return storedCompareMain(after, compare);
    if (namesStore(args)) return storedJobMain(args, report);
    return std::nullopt;
}
