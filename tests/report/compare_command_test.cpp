// benchreport compare on the comparison fixtures: outputs, refusals, bad input and --plot.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "program_run.h"

namespace {

// The trailing slash lets each test join a fixture folder's name straight onto this path, as in
// compareFixtures + "lanternis-base".
const std::string compareFixtures = std::string(COMPARE_FIXTURES) + "/";

// The arguments are taken by value, so putting the "compare" subcommand at the front leaves the
// caller's vector untouched; the environment string goes through to benchreport as given.
ProgramRun compare(std::vector<std::string> args, const std::string& environment = "") {
    args.insert(args.begin(), "compare");
    return benchreport(args, environment);
}

// The CSV's fields by name, per row (the first field of each row names it).
std::map<std::string, std::map<std::string, std::string>> csvRows(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    // The first line is the header, and its comma-separated names become the keys of every row's
    // map, in column order.
    std::getline(in, line);
    std::vector<std::string> names;
    std::istringstream header(line);
    for (std::string name; std::getline(header, name, ',');) names.push_back(name);
    std::map<std::string, std::map<std::string, std::string>> out;
    while (std::getline(in, line)) {
        // Fields are split on every comma, with no quoting. The appended comma gives the last
        // field a closing delimiter like the others, so each name in the header takes the next
        // field in turn.
        std::istringstream fields(line + ",");
        std::map<std::string, std::string> row;
        std::string field;
        for (const std::string& name : names) {
            std::getline(fields, field, ',');
            row[name] = field;
        }
        // Rows are keyed by their "rank" field, such as "job", "1" or "geomean", so a second row
        // with the same rank would replace the first.
        out[row["rank"]] = row;
    }
    return out;
}

}  // namespace

TEST(BenchreportCompare, TableGivesTheVerdictOverRuns) {
    const ProgramRun faster = compare({compareFixtures + "shardfall-runs-base",
                                       compareFixtures + "shardfall-runs-faster"});
    EXPECT_EQ(faster.status, 0) << faster.err;
    EXPECT_EQ(faster.err, "");
    // Each side is headed by its folder's name and its run count; the runs fixtures hold five runs
    // a side.
    EXPECT_TRUE(contains(faster.out, "shardfall-runs-base (5 runs)\n")) << faster.out;
    EXPECT_TRUE(contains(faster.out, "rank     host    base triangles/s      cv  new triangles/s"
                                     "      cv   change              95% CI        p  runs  "
                                     "verdict     mdc  frames\n"))
        << faster.out;
    // The summed job row: base 17497.2 against new 20583.8 is +16.08%, and the whole 95% interval
    // lies above zero. The p of 0.00794 is 2/252, the two-sided exact figure when all five runs of
    // one side beat all five of the other (C(10,5) = 252). This gives the "faster" verdict, an mdc
    // of ±3.4% and 13 frames compared.
    EXPECT_TRUE(contains(faster.out, "\njob      (sum)            17497.2  ±1.4%          "
                                     "20583.8  ±1.5%  +16.08%  [+13.47%, +18.68%]  0.00794   "
                                     "5+5  faster   ±3.4%      13\n"))
        << faster.out;
    // Four runs a side are enough to find the default 5% target change, which --target-change
    // sets, 80% of the time.
    EXPECT_TRUE(contains(faster.out, "\nruns needed: 4 a side find a change of 5 % "
                                     "(--target-change) 80 % of the time.\n"))
        << faster.out;

    // A set against itself: no significant change; one run against one: no verdict.
    const ProgramRun same = compare({compareFixtures + "shardfall-runs-base",
                                     compareFixtures + "shardfall-runs-base"});
    // The same folder on both sides gives a change of exactly zero, with an interval that opens
    // below zero.
    EXPECT_TRUE(contains(same.out, "+0.00%  [-")) << same.out;
    // A "~" in the verdict column marks five runs a side with no significant change.
    EXPECT_TRUE(contains(same.out, "5+5  ~ ")) << same.out;
    const ProgramRun single =
        compare({compareFixtures + "lanternis-base", compareFixtures + "lanternis-faster"});
    EXPECT_EQ(single.status, 0) << single.err;
    EXPECT_TRUE(contains(single.out, "render01 -> render02")) << single.out;
    // With one run a side the change is still printed, but the interval, p and verdict columns
    // show dashes.
    EXPECT_TRUE(contains(single.out, "+24.75%       -  -   1+1  -  ")) << single.out;
    EXPECT_TRUE(contains(single.out, "\ngeomean ")) << single.out;
    // The notes give the reason for the missing verdict, naming both sides' run counts.
    EXPECT_TRUE(contains(single.out, "\nNotes:\n  no verdict: a verdict needs at least 4 runs a "
                                     "side (base has 1, new 1)\n"))
        << single.out;
}

TEST(BenchreportCompare, JsonAndCsvCarryTheSameFiguresInTheirPlaces) {
    const std::vector<std::string> sets{compareFixtures + "shardfall-runs-base",
                                        compareFixtures + "shardfall-runs-faster"};
    // An alpha of 0.01 raises the runs a verdict needs. Four against four can reach at best p =
    // 2/70 ≈ 0.029, which is above 0.01, so five are needed (2/252 ≈ 0.0079).
    std::vector<std::string> args{"--json", "--alpha", "0.01"};
    args.insert(args.end(), sets.begin(), sets.end());
    const ProgramRun run = compare(args);
    EXPECT_EQ(run.status, 0) << run.err;
    const auto doc = nlohmann::json::parse(run.out);
    EXPECT_EQ(doc["schema_version"], 1);
    EXPECT_EQ(doc["program"], "shardfall");
    EXPECT_EQ(doc["metric"], "triangles/s");
    EXPECT_EQ(doc["alpha"], 0.01);
    EXPECT_EQ(doc["runs_for_verdict"], 5);
    EXPECT_EQ(doc["base_runs"].size(), 5u);
    const auto& job = doc["job"];
    EXPECT_EQ(job["runs_base"], 5);
    EXPECT_EQ(job["runs_new"], 5);
    EXPECT_EQ(job["significant"], true);
    // Every base run is slower than every new run, so the exact two-sided p is 2/252.
    EXPECT_NEAR(job["p_value"].get<double>(), 2.0 / 252, 1e-9);
    // The interval's low end is above zero, which agrees with the significant result. Its high end
    // must lie above the point change.
    EXPECT_GT(job["ci_percent"][0].get<double>(), 0);
    EXPECT_GT(job["ci_percent"][1].get<double>(), job["change_percent"].get<double>());
    // The 13 positions compared match the "frames" column of the table's job row.
    EXPECT_EQ(job["positions_compared"], 13);
    ASSERT_EQ(doc["ranks"].size(), 2u);
    EXPECT_EQ(doc["ranks"][0]["frames_compared"], 13);
    EXPECT_EQ(doc["ranks"][1]["host"], "node-a");
    EXPECT_EQ(doc["ranks"][1]["runs_new"], 5);

    // Base is the slower set: its figures must land in the base columns, read by name.
    const ProgramRun csv = compare({"--csv", sets[0], sets[1]});
    EXPECT_EQ(csv.status, 0) << csv.err;
    const auto rows = csvRows(csv.out);
    // The JSON is produced again at the default alpha, as the CSV run is, so that both report the
    // same figures.
    const auto table = nlohmann::json::parse(compare({"--json", sets[0], sets[1]}).out);
    for (const auto& [name, entry] :
         {std::pair<std::string, nlohmann::json>{"job", table["job"]}, {"1", table["ranks"][0]}}) {
        const auto& row = rows.at(name);
        // The base fixture is the slower one, so base below new shows that the figures were not
        // swapped between the columns.
        EXPECT_LT(std::stod(row.at("base")), std::stod(row.at("new"))) << name;
        EXPECT_NEAR(std::stod(row.at("base")), entry["base"].get<double>(), 1e-6) << name;
        EXPECT_NEAR(std::stod(row.at("new")), entry["new"].get<double>(), 1e-6) << name;
        EXPECT_NEAR(std::stod(row.at("base_cv_percent")), entry["base_cv_percent"].get<double>(), 1e-6);
        EXPECT_NEAR(std::stod(row.at("ci_low_percent")), entry["ci_percent"][0].get<double>(), 1e-6);
        EXPECT_NEAR(std::stod(row.at("ci_high_percent")), entry["ci_percent"][1].get<double>(), 1e-6);
        // Only the first five characters are compared, because the CSV and std::to_string write
        // different numbers of digits.
        EXPECT_EQ(row.at("base_rates").substr(0, 5),
                  std::to_string(entry["base_rates"][0].get<double>()).substr(0, 5));
        EXPECT_GT(std::stod(row.at("change_percent")), 10) << name;
        EXPECT_EQ(row.at("significant"), "true") << name;
        EXPECT_EQ(row.at("runs_base"), "5");
    }
    EXPECT_EQ(rows.at("1").at("base_host"), "node-a");
    // The CSV names the test: a Mann-Whitney U over whole runs, not over frames.
    EXPECT_EQ(rows.at("1").at("test"), "Mann-Whitney U over runs");
    EXPECT_TRUE(rows.contains("geomean"));
}

TEST(BenchreportCompare, SingleRunsGiveNullAndFalse) {
    const ProgramRun run = compare({"--json", compareFixtures + "shardfall-base",
                                    compareFixtures + "shardfall-faster"});
    EXPECT_EQ(run.status, 0) << run.err;
    const auto doc = nlohmann::json::parse(run.out);
    for (const auto& entry : {doc["job"], doc["ranks"][0]}) {
        // With one run a side there is no p or interval, so both are null and significance is
        // false, while the change figure is still given.
        EXPECT_TRUE(entry["p_value"].is_null());
        EXPECT_TRUE(entry["ci_percent"].is_null());
        EXPECT_EQ(entry["significant"], false);
        EXPECT_EQ(entry["runs_base"], 1);
        EXPECT_NEAR(entry["change_percent"].get<double>(), 11.1, 2);
    }
    EXPECT_EQ(doc["verdict"], false);
}

TEST(BenchreportCompare, ARunFolderWithoutResultsIsNamedAndTheRestCompared) {
    const fs::path set = scratch() / "runs";
    fs::remove_all(set);
    fs::copy(compareFixtures + "shardfall-runs-base", set, fs::copy_options::recursive);
    // An empty run folder inside the base set has no results, so only it is dropped and the other
    // five runs are compared.
    fs::create_directories(set / "run-06");
    const ProgramRun run =
        compare({"--json", set.string(), compareFixtures + "shardfall-runs-faster"});
    // Exit status 1 means that input was left out but the comparison was still written to standard
    // output.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "benchreport: " + (set / "run-06").string() +
                           ": no results_*.txt files; run left out\n");
    const auto doc = nlohmann::json::parse(run.out);
    EXPECT_EQ(doc["job"]["runs_base"], 5);
    EXPECT_EQ(doc["job"]["significant"], true);
    // The note repeats the stderr message in the JSON, prefixed with the side it came from.
    EXPECT_EQ(doc["notes"][0],
              "base: " + (set / "run-06").string() + ": no results_*.txt files; run left out");

    // Several job folders split by vs are several runs.
    std::vector<std::string> args{"--json"};
    for (const char* name : {"run-01", "run-02", "run-03", "run-04"})
        args.push_back((set / name).string());
    // "vs" divides the list of job folders into the base and new sides. Four runs a side can still
    // reach p = 2/70 ≈ 0.029, which is below 0.05.
    args.push_back("vs");
    for (const char* name : {"run-01", "run-02", "run-03", "run-04"})
        args.push_back(compareFixtures + "shardfall-runs-faster/" + name);
    const auto four = nlohmann::json::parse(compare(args).out);
    EXPECT_EQ(four["job"]["runs_base"], 4);
    EXPECT_EQ(four["job"]["significant"], true);
}

TEST(BenchreportCompare, RefusesDifferentWorkUnlessForced) {
    const std::string base = compareFixtures + "lanternis-base";
    // Different work is refused with status 2 and nothing on standard output.
    const ProgramRun refused = compare({base, compareFixtures + "lanternis-16bit"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err,
              "benchreport compare: refused: rank 1 draws 16777216 points per frame in base, "
              "65536 in new (another colour depth) (--force compares anyway)\n");
    const ProgramRun program = compare({base, compareFixtures + "shardfall-base"});
    EXPECT_EQ(program.status, 2);
    EXPECT_TRUE(contains(program.err, "different programs: base lanternis, new shardfall"));

    // Copies of one job whose job.json records different workload digests for rank 1.
    std::vector<std::string> copies;
    for (const char letter : {'a', 'b'}) {
        const std::string digest(64, letter);
        const fs::path copy = scratch() / std::string(1, letter);
        fs::remove_all(copy);
        fs::copy(compareFixtures + "shardfall-base", copy);
        auto job = nlohmann::json::parse(readAll(copy / "job.json"));
        // The first entry of "displays" is rank 1, the rank the refusal names.
        job["displays"][0]["workload_digest"] = digest;
        std::ofstream(copy / "job.json") << job.dump();
        copies.push_back(copy.string());
    }
    const ProgramRun digests = compare(copies);
    EXPECT_EQ(digests.status, 2);
    EXPECT_EQ(digests.err, "benchreport compare: refused: rank 1 ran another workload: digest " +
                               std::string(64, 'a') + " in base, " + std::string(64, 'b') +
                               " in new (--force compares anyway)\n");

    // Within a set of runs: the runs named.
    const fs::path set = scratch() / "runs";
    fs::remove_all(set);
    fs::copy(compareFixtures + "shardfall-runs-base", set, fs::copy_options::recursive);
    // Two runs of the base set disagree with each other, so the refusal names both runs instead of
    // the sides.
    for (const auto& [run, letter] : {std::pair{"run-01", 'a'}, {"run-03", 'b'}}) {
        auto job = nlohmann::json::parse(readAll(set / run / "job.json"));
        job["displays"][0]["workload_digest"] = std::string(64, letter);
        std::ofstream(set / run / "job.json") << job.dump();
    }
    const ProgramRun runs = compare({set.string(), compareFixtures + "shardfall-runs-faster"});
    EXPECT_EQ(runs.status, 2);
    EXPECT_EQ(runs.err, "benchreport compare: refused: rank 1 ran another workload: digest " +
                            std::string(64, 'a') + " in base run " + (set / "run-01").string() +
                            ", " + std::string(64, 'b') + " in base run " +
                            (set / "run-03").string() + " (--force compares anyway)\n");

    // --force compares anyway and keeps the refusal's reason as a note.
    const ProgramRun forced = compare({"--force", base, compareFixtures + "lanternis-16bit"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_TRUE(contains(forced.out, "\nNotes:\n  forced: rank 1 draws 16777216")) << forced.out;
}

TEST(BenchreportCompare, BadInput) {
    const fs::path empty = scratch() / "empty";
    fs::create_directories(empty);
    const std::string base = compareFixtures + "lanternis-base";
    // Each line is refused with usage text and status 2: one path, three paths, an alpha above 1,
    // --csv with --json, a plot file ending in .pdf, an empty folder, and "vs" with nothing after
    // it.
    const std::vector<std::vector<std::string>> usage{
        {base},
        {base, base, base},
        {"--alpha", "1.5", base, base},
        {"--csv", "--json", base, base},
        {"--plot", "x.pdf", base, base},
        {empty.string(), base},
        {base, "vs"}};
    for (const auto& args : usage) {
        const ProgramRun run = compare(args);
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_TRUE(contains(run.err, "Usage: benchreport compare ")) << run.err;
        EXPECT_EQ(run.out, "");
    }
    // A malformed file is named with its line; the rest is compared.
    const std::string job = std::string(RESULTS_FIXTURES) + "/shardfall-job";
    // A bad line in one results file is reported by file and line, with status 1, and the job is
    // compared without it.
    const ProgramRun malformed = compare({job, "vs", job});
    EXPECT_EQ(malformed.status, 1);
    EXPECT_TRUE(contains(malformed.err, "09.14.03.txt:16: expected \"It was: <number> Angles/sec.\""))
        << malformed.err;
    EXPECT_TRUE(contains(malformed.out, "\njob ")) << malformed.out;
    EXPECT_EQ(compare({"--help"}).status, 0);
}

TEST(BenchreportCompare, PlotsBothJobsOnOneFigure) {
    // Plotting needs gnuplot on the PATH, so without it the test is skipped instead of failed.
    if (std::system("command -v gnuplot >/dev/null 2>&1") != 0) GTEST_SKIP() << "no gnuplot";
    const struct {
        std::string base, next, title;
    } cases[] = {{"shardfall-base", "shardfall-faster", "Rate against batch size"},
                 {"lanternis-base", "lanternis-faster", "Frame-time distribution"}};
    for (const auto& c : cases) {
        const fs::path svg = scratch() / (c.base + ".svg");
        // An old SVG is removed first so that it cannot pass the checks if this run writes
        // nothing.
        fs::remove(svg);
        const ProgramRun run =
            compare({"--plot", svg.string(), compareFixtures + c.base, compareFixtures + c.next});
        EXPECT_EQ(run.status, 0) << run.err;
        const std::string plot = readAll(svg);
        EXPECT_TRUE(contains(plot, c.title)) << c.base;
        // The legend labels each series by side and rank.
        EXPECT_TRUE(contains(plot, "base rank 1 @ ")) << c.base;
        EXPECT_TRUE(contains(plot, "new rank 2 @ ")) << c.base;
    }
}
