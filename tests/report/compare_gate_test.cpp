// benchreport compare's exit statuses and its picture check, end to end on the fixture jobs:
// the gate (--fail-on, --threshold) over a table of cases, pictures_match, the warning and the
// page's pictures.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

#include "program_run.h"

namespace {

// The trailing slash lets fixture names be joined directly onto this path.
const std::string fixtures = std::string(COMPARE_FIXTURES) + "/";

// Unlike the helper in the command test, this one passes no environment to benchreport.
ProgramRun compare(std::vector<std::string> args) {
    args.insert(args.begin(), "compare");
    return benchreport(args);
}

}  // namespace

TEST(CompareGate, ExitStatusFollowsTheVerdictThePicturesAndTheThreshold) {
    // base, new, options, exit status, a piece of the line on stderr (empty: no line).
    const struct {
        const char* base;
        const char* next;
        std::vector<std::string> options;
        // Status 0 means the gate was not met, 3 means it was met, and 2 means a usage error.
        int status;
        // An empty string means stderr must be empty. Otherwise this piece must appear in stderr.
        const char* why;
    } cases[] = {
        // A/A: nothing is met.
        {"shardfall-runs-base", "shardfall-runs-base", {"--fail-on", "change"}, 0, ""},
        {"shardfall-runs-base", "shardfall-runs-base", {"--fail-on", "slower", "--fail-on", "faster"}, 0, ""},
        // New is about 14 % slower than base, significantly.
        {"shardfall-runs-faster", "shardfall-runs-base", {}, 0, ""},
        {"shardfall-runs-faster", "shardfall-runs-base", {"--fail-on", "slower"}, 3,
         "--fail-on slower: the job is slower, -13."},
        {"shardfall-runs-faster", "shardfall-runs-base", {"--fail-on", "change"}, 3,
         "--fail-on change: the job is slower"},
        {"shardfall-runs-faster", "shardfall-runs-base", {"--fail-on", "faster"}, 0, ""},
        {"shardfall-runs-base", "shardfall-runs-faster", {"--fail-on=faster"}, 3,
         "--fail-on faster: the job is faster, +16."},
        // The whole interval beyond the threshold, or not.
        {"shardfall-runs-faster", "shardfall-runs-base", {"--fail-on", "slower", "--threshold", "5"},
         3, "the whole interval beyond the threshold of 5%"},
        {"shardfall-runs-faster", "shardfall-runs-base", {"--fail-on", "slower", "--threshold", "13"},
         0, ""},
        // Pictures: identical, another rasteriser within the tolerance, the draw skipped, none.
        {"pictures-drawn", "pictures-drawn-again", {"--fail-on", "picture"}, 0, ""},
        {"pictures-drawn", "pictures-softpipe", {"--fail-on", "picture"}, 0, ""},
        {"pictures-drawn", "pictures-blank", {"--fail-on", "picture"}, 3,
         "--fail-on picture: the two sides drew different pictures (ranks 1, 2: "},
        {"pictures-drawn", "pictures-blank", {"--fail-on", "slower"}, 0, ""},
        {"pictures-drawn", "pictures-softpipe", {"--fail-on", "picture", "--min-psnr", "80"}, 3,
         "PSNR 72.7 dB"},
        {"shardfall-base", "pictures-blank", {"--fail-on", "picture"}, 0, ""},
        // Usage errors.
        {"shardfall-base", "shardfall-base", {"--fail-on", "worse"}, 2,
         "--fail-on needs one of slower, faster, change or picture, not worse"},
        {"shardfall-base", "shardfall-base", {"--threshold", "5"}, 2,
         "--threshold needs --fail-on slower, faster or change"},
        {"shardfall-base", "shardfall-base", {"--fail-on", "slower", "--threshold", "-1"}, 2,
         "--threshold needs a change in percent, 0 or more, not -1"},
        {"shardfall-base", "shardfall-base", {"--target-change", "0"}, 2,
         "--target-change needs a change in percent above 0, not 0"},
    };
    for (const auto& c : cases) {
        // The options come first and the two fixture paths last, the order the program's usage
        // takes.
        std::vector<std::string> args = c.options;
        args.push_back(fixtures + c.base);
        args.push_back(fixtures + c.next);
        const ProgramRun run = compare(args);
        // The label joins the fixture names and options so that a failing case can be found in the
        // output.
        std::string label = std::string(c.base) + " vs " + c.next;
        for (const std::string& option : c.options) label += " " + option;
        EXPECT_EQ(run.status, c.status) << label << "\n" << run.err;
        if (*c.why) {
            EXPECT_TRUE(contains(run.err, c.why)) << label << "\n" << run.err;
            if (c.status == 3) {
                // A met gate writes exactly one line to stderr.
                EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << label << run.err;
            }
        } else {
            EXPECT_EQ(run.err, "") << label;
        }
    }
}

TEST(CompareGate, PicturesAreComparedRankByRank) {
    const struct {
        const char* next;
        nlohmann::json match;
        bool identical;
        nlohmann::json differing;
    } cases[] = {{"pictures-drawn-again", true, true, nullptr},
                 {"pictures-softpipe", true, false, 1},
                 {"pictures-blank", false, false, 180},
                 {"shardfall-base", nullptr, false, nullptr}};
    for (const auto& c : cases) {
        // pictures-drawn is always the base. No --fail-on is given, so status 0 is expected even
        // when the pictures differ.
        const ProgramRun run = compare({"--json", fixtures + "pictures-drawn", fixtures + c.next});
        ASSERT_EQ(run.status, 0) << c.next << run.err;
        const nlohmann::json doc = nlohmann::json::parse(run.out);
        EXPECT_EQ(doc["pictures_match"], c.match) << c.next;
        // Of the four cases, only the blank pictures should raise the warning. Softpipe differs by
        // one pixel but still counts as matching.
        const bool blank = std::string(c.next) == "pictures-blank";
        const bool warned = !doc["warnings"].empty() &&
                            doc["warnings"][0].get<std::string>().starts_with(
                                "the two sides drew different pictures: ranks 1, 2: ");
        EXPECT_EQ(warned, blank) << c.next << doc["warnings"];
        // When the new side drew no pictures, pictures_match is null and the list of pairs stays
        // empty.
        if (c.match.is_null()) {
            EXPECT_TRUE(doc["pictures"].empty()) << c.next;
            continue;
        }
        ASSERT_EQ(doc["pictures"].size(), 1u) << c.next;  // both ranks drew one pair of pictures
        const nlohmann::json& pair = doc["pictures"][0];
        EXPECT_EQ(pair["ranks"], nlohmann::json({1, 2})) << c.next;
        EXPECT_EQ(pair["identical"], c.identical) << c.next;
        // A matching pair has null differing pixels, softpipe differs in 1 pixel and the blank
        // draw in 180.
        EXPECT_EQ(pair["differing_pixels"], c.differing) << c.next;
        if (blank) {
            // The blank pair's largest difference of 224 gives a PSNR below 20 dB.
            EXPECT_EQ(pair["largest_difference"], 224);
            EXPECT_LT(pair["psnr_db"].get<double>(), 20);
        }
    }
}

TEST(CompareGate, ThePageShowsBaseNewAndTheirDifference) {
    const fs::path page = scratch() / "compare.html";
    const ProgramRun run = compare({"--html", page.string(), fixtures + "pictures-drawn",
                                    fixtures + "pictures-blank"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string html = readAll(page);
    // The captions are searched only after the pictures block, so a match earlier in the page does
    // not count.
    const std::size_t at = html.find("<div id=\"pictures\">");
    ASSERT_NE(at, std::string::npos);
    for (const char* caption : {"alt=\"base\"", "alt=\"new\"", "alt=\"difference"})
        EXPECT_NE(html.find(caption, at), std::string::npos) << caption;
    EXPECT_TRUE(contains(html, "the two sides drew different pictures"));
    // The machine states differ in the governor: context, as the provenance is.
    EXPECT_TRUE(contains(html, "host node-a: CPU governor performance -&gt; powersave"));
}

TEST(CompareGate, TheJobReportGroupsRanksByPicture) {
    const fs::path page = scratch() / "job.html";
    // Without the "compare" subcommand, benchreport writes the report for a single job.
    const ProgramRun run = benchreport({"--json", "--html", page.string(), fixtures + "pictures-split"});
    ASSERT_EQ(run.status, 0) << run.err;
    const nlohmann::json doc = nlohmann::json::parse(run.out);
    const nlohmann::json& images = doc["job"]["images"];
    ASSERT_EQ(images.size(), 2u) << images;
    EXPECT_EQ(images[0]["ranks"], nlohmann::json({1}));
    EXPECT_EQ(images[1]["ranks"], nlohmann::json({2}));
    // The note names each image by the first 12 characters of its SHA-256, taken from the JSON
    // itself.
    const std::string expected = "warning: the ranks on llvmpipe (LLVM 15.0.6, 256 bits) drew 2 "
                                 "different pictures of the same work: image " +
                                 images[0]["sha256"].get<std::string>().substr(0, 12) +
                                 " on rank 1; image " +
                                 images[1]["sha256"].get<std::string>().substr(0, 12) + " on rank 2";
    EXPECT_NE(std::find(doc["job"]["notes"].begin(), doc["job"]["notes"].end(), expected),
              doc["job"]["notes"].end())
        << doc["job"]["notes"];
    const std::string html = readAll(page);
    EXPECT_EQ(std::count(html.begin(), html.end(), '\n') > 0, true);
    std::size_t shown = 0;
    // Starting each search one past the last match counts every embedded PNG once.
    for (std::size_t at = html.find("data:image/png"); at != std::string::npos;
         at = html.find("data:image/png", at + 1))
        ++shown;
    // The two ranks drew different pictures, so two images are embedded, one for each group.
    EXPECT_EQ(shown, 2u);  // each distinct picture once

    // Ranks that drew one picture are one group, shown once.
    const ProgramRun same = benchreport({"--json", fixtures + "pictures-drawn"});
    const nlohmann::json one = nlohmann::json::parse(same.out)["job"]["images"];
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0]["ranks"], nlohmann::json({1, 2}));
}

TEST(CompareGate, JsonCarriesTheAdjustedPAndWhatTheRunsCouldDetect) {
    std::map<double, nlohmann::json> docs;
    for (const double target : {2.0, 5.0}) {
        // std::to_string writes the target as "2.000000" or "5.000000", and the program reads
        // these as the percentages.
        const ProgramRun run = compare({"--json", "--target-change", std::to_string(target),
                                        fixtures + "shardfall-runs-base",
                                        fixtures + "shardfall-runs-faster"});
        ASSERT_EQ(run.status, 0) << run.err;
        docs[target] = nlohmann::json::parse(run.out);
    }
    const nlohmann::json& doc = docs[5.0];
    EXPECT_EQ(doc["rank_correction"], "Benjamini-Hochberg");
    EXPECT_EQ(doc["target_change_percent"], 5.0);
    for (const nlohmann::json& rank : doc["ranks"]) {
        // Benjamini-Hochberg adjustment never lowers a rank's p value.
        EXPECT_GE(rank["p_adjusted"].get<double>(), rank["p_value"].get<double>());
        EXPECT_GT(rank["mdc_percent"].get<double>(), 0);
    }
    const nlohmann::json& job = doc["job"];
    // The job is one test on its own, so its p is not adjusted.
    EXPECT_FALSE(job.contains("p_adjusted"));
    // The job's spread of about 1.5 % finds 5 % with 4 runs a side; 2 % needs more.
    EXPECT_NEAR(job["mdc_percent"].get<double>(), 3.4, 0.05);
    // The four runs match the table's "runs needed: 4 a side" for the 5% target. A 2% target needs
    // more than the five runs the fixture has.
    EXPECT_EQ(job["runs_needed"], 4);
    EXPECT_GT(docs[2.0]["job"]["runs_needed"].get<int>(), 5);
}
