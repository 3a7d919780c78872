// benchreport's output files (page, plot) are written whole or not at all: under a file size
// limit, which fails writes as a full disk does, the old file stays as it was and no cut or
// temporary file is left beside it.
#include "program_run.h"

namespace {

const std::string lanternisJob = std::string(RESULTS_FIXTURES) + "/lanternis-job";
const std::string compareFixtures = std::string(COMPARE_FIXTURES) + "/";

}  // namespace

TEST(WholeFile, AWriteThatFailsLeavesTheOldFileAndNothingElse) {
    struct Case {
        std::string name;
        std::vector<std::string> args;  // the output's path follows them
        std::string option;
        std::string error;
    };
    const std::vector<Case> cases{
        {"page.html", {lanternisJob}, "--html", "benchreport: page: cannot write "},
        {"compare.html",
         {"compare", compareFixtures + "lanternis-base", compareFixtures + "lanternis-faster"},
         "--html", "benchreport compare: page: cannot write "},
        {"plot.svg", {lanternisJob}, "--plot", "benchreport: plot: "},
    };
    // 8 blocks of 512 bytes: less than any page; the signal ignored so that writes fail instead.
    const std::string full = "trap '' XFSZ; ulimit -f 8;";
    for (const Case& c : cases) {
        if (c.option == "--plot" && std::system("command -v gnuplot >/dev/null 2>&1") != 0)
            continue;
        const fs::path dir = scratch() / "outputs";
        fs::remove_all(dir);
        fs::create_directories(dir);
        const fs::path output = dir / c.name;
        const std::string old = "the file of an earlier report\n";
        std::ofstream(output) << old;

        std::vector<std::string> args = c.args;
        const std::size_t inputs = c.args.front() == "compare" ? 2 : 1;
        args.insert(args.end() - static_cast<long>(inputs), {c.option, output.string()});
        const ProgramRun run = benchreport(args, full);
        EXPECT_EQ(run.status, 1) << c.name << "\n" << run.err;
        EXPECT_TRUE(contains(run.err, c.error)) << c.name << "\n" << run.err;
        EXPECT_EQ(readAll(output), old) << c.name;
        std::size_t entries = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir)) ++entries;
        EXPECT_EQ(entries, 1u) << c.name;

        // Without the limit the same command replaces the file whole.
        const ProgramRun free = benchreport(args);
        EXPECT_EQ(free.status, 0) << c.name << "\n" << free.err;
        EXPECT_NE(readAll(output), old) << c.name;
    }
}
