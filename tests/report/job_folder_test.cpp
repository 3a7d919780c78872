// benchreport and benchreport compare on what cannot be one job: a folder with two results
// files for a rank, one file named twice, and things named like results files that are not
// (a FIFO, a folder, a device, a large sparse file). Each case gives its exit status and its
// line, and leaves the folder as it was.
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <map>

#include "program_run.h"

namespace {

const fs::path lanternisJob = fs::path(RESULTS_FIXTURES) / "lanternis-job";
const std::string rank1Name =
    "results_lanternis_windows_mac_mx @ 1 of render01 @ local date 2026.12.11 time 10.02.45.txt";
const std::string rank1Later =
    "results_lanternis_windows_mac_mx @ 1 of render01 @ local date 2026.12.11 time 11.30.00.txt";

// The name of a results file of rank on render02, beside the fixture's.
std::string render02Name(int rank) {
    return "results_lanternis_windows_mac_mx @ " + std::to_string(rank) +
           " of render02 @ local date 2026.12.11 time 10.02.47.txt";
}

// A copy of the lanternis fixture job in the test's own scratch folder.
fs::path copyOfJob(const std::string& name) {
    const fs::path dir = scratch() / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy(lanternisJob, dir, fs::copy_options::recursive);
    return dir;
}

// What a folder holds: each name with its type and size, to see that nothing was touched.
std::map<std::string, std::pair<int, std::uintmax_t>> listing(const fs::path& dir) {
    std::map<std::string, std::pair<int, std::uintmax_t>> out;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        const fs::file_status status = entry.symlink_status();
        std::error_code ec;
        const std::uintmax_t size = fs::is_regular_file(status) ? entry.file_size(ec) : 0;
        out[entry.path().lexically_relative(dir).string()] = {static_cast<int>(status.type()),
                                                              size};
    }
    return out;
}

int lineCount(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

}  // namespace

TEST(JobFolder, AFolderWithTwoFilesForOneRankIsRefusedByReportCompareAndSeries) {
    // The files of an older job left in the folder: rank 1 twice.
    const fs::path job = copyOfJob("job");
    fs::copy_file(job / rank1Name, job / rank1Later);
    // The same folder as the one run of a series.
    const fs::path series = scratch() / "series";
    fs::remove_all(series);
    fs::create_directories(series / "run-01");
    fs::copy(job, series / "run-01", fs::copy_options::recursive);
    const auto before = listing(job), seriesBefore = listing(series);

    struct Case {
        std::string name;
        std::vector<std::string> args;
        std::string prefix;
    };
    const std::vector<Case> cases{
        {"report", {job.string()}, "benchreport: refused: "},
        {"report, files one by one", {(job / rank1Name).string(), (job / rank1Later).string()},
         "benchreport: refused: "},
        {"compare, new side", {"compare", lanternisJob.string(), job.string()},
         "benchreport compare: refused: "},
        {"compare, base side", {"compare", job.string(), lanternisJob.string()},
         "benchreport compare: refused: "},
        {"series", {series.string()}, "benchreport: refused: "},
    };
    for (const Case& c : cases) {
        const ProgramRun run = benchreport(c.args);
        EXPECT_EQ(run.status, 2) << c.name << "\n" << run.err;
        EXPECT_EQ(run.out, "") << c.name;
        EXPECT_EQ(lineCount(run.err), 1) << c.name << "\n" << run.err;
        EXPECT_TRUE(run.err.starts_with(c.prefix)) << c.name << "\n" << run.err;
        for (const std::string& piece :
             {std::string("results files for rank 1:"), "\"" + rank1Name + "\"",
              "\"" + rank1Later + "\""})
            EXPECT_TRUE(contains(run.err, piece)) << c.name << "\n" << run.err;
    }
    EXPECT_EQ(listing(job), before);
    EXPECT_EQ(listing(series), seriesBefore);
}

TEST(JobFolder, OneFileNamedTwiceCountsOnce) {
    const fs::path job = copyOfJob("job");
    fs::remove(scratch() / "link.txt");
    fs::create_symlink(job / rank1Name, scratch() / "link.txt");
    const ProgramRun once = benchreport({"--json", (job / rank1Name).string()});
    ASSERT_EQ(once.status, 0) << once.err;
    const std::vector<std::vector<std::string>> cases{
        {(job / rank1Name).string(), (job / rank1Name).string()},
        {(job / rank1Name).string(), (job / "." / rank1Name).string()},
        {(job / rank1Name).string(), (scratch() / "link.txt").string()},
    };
    for (std::vector<std::string> args : cases) {
        args.insert(args.begin(), "--json");
        const ProgramRun run = benchreport(args);
        EXPECT_EQ(run.status, 0) << args.back() << "\n" << run.err;
        EXPECT_EQ(run.err, "") << args.back();
        EXPECT_EQ(run.out, once.out) << args.back();
    }
    // A folder and a file in it: the file is one of the folder's.
    const ProgramRun folder = benchreport({"--json", job.string()});
    const ProgramRun both = benchreport({"--json", job.string(), (job / rank1Name).string()});
    EXPECT_EQ(both.status, 0) << both.err;
    EXPECT_EQ(both.out, folder.out);
}

// Under a memory limit far below the sparse file's size: reading it would fail.
TEST(JobFolder, WhatIsNotAResultsFileIsNamedAndSkippedUnread) {
    const std::string fifoName = render02Name(4);
    const std::string sparseName = render02Name(5);
    const std::string largeName = render02Name(6);
    const std::string folderName = render02Name(7);
    const std::string deviceName = render02Name(8);

    const fs::path job = copyOfJob("job");
    const fs::path reference = copyOfJob("reference");
    ASSERT_EQ(::mkfifo((job / fifoName).c_str(), 0644), 0);
    fs::create_directory(job / folderName);
    fs::create_symlink("/dev/zero", job / deviceName);
    std::ofstream(job / sparseName).close();
    fs::resize_file(job / sparseName, std::uintmax_t{64} << 20);
    std::ofstream(job / largeName).close();
    fs::resize_file(job / largeName, std::uintmax_t{1} << 30);
    const auto before = listing(job);

    struct Case {
        std::string name;
        std::string what;
    };
    const std::vector<Case> cases{
        {fifoName, "is a FIFO, not a results file; skipped"},
        {folderName, "is a folder, not a results file; skipped"},
        {deviceName, "is a device, not a results file; skipped"},
        {sparseName, "has holes (a sparse file), not a results file; skipped"},
        {largeName, "is 1073741824 bytes, more than a results file's 268435456, not a results "
                    "file; skipped"},
    };
    const std::string limits = "ulimit -v 400000; timeout 60";
    const ProgramRun clean = benchreport({reference.string()});
    const ProgramRun folder = benchreport({job.string()}, limits);
    EXPECT_EQ(folder.status, 1) << folder.err;
    EXPECT_EQ(lineCount(folder.err), static_cast<int>(cases.size())) << folder.err;
    for (const Case& c : cases) {
        EXPECT_TRUE(contains(folder.err, "benchreport: " + (job / c.name).string() + ": " + c.what))
            << c.name << "\n" << folder.err;
        if (c.name == folderName) continue;  // named alone, it is a folder to read
        // Named alone, beside a real one.
        const ProgramRun alone =
            benchreport({(job / c.name).string(), (job / rank1Name).string()}, limits);
        EXPECT_EQ(alone.status, 1) << c.name << "\n" << alone.err;
        EXPECT_EQ(alone.err, "benchreport: " + (job / c.name).string() + ": " + c.what + "\n");
        EXPECT_TRUE(contains(alone.out, "Job: lanternis, 1 rank")) << alone.out;
    }
    // The real ranks are reported as if the others were not there, the others named after them.
    EXPECT_TRUE(folder.out.starts_with(clean.out + "\nNot reported:\n")) << folder.out;
    EXPECT_EQ(listing(job), before);
    fs::remove(job / largeName);
    fs::remove(job / sparseName);
}
