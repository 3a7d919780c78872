// benchreport compare tells, as context, when both sides ran one program binary (job.json's
// program_sha256) and names the environment variables that differ between the sides (the A/B
// series' record beside them).
#include <nlohmann/json.hpp>

#include "program_run.h"

namespace {

const fs::path compareFixtures = fs::path(COMPARE_FIXTURES);
const std::string first = std::string(64, 'a');
const std::string second = std::string(64, 'b');

// A copy of the fixture job as DIR/SIDE, its job.json saying which binary ran.
void sideOf(const fs::path& dir, const std::string& side, const std::string& fixture,
            const std::string& sha) {
    fs::remove_all(dir / side);
    fs::create_directories(dir / side);
    fs::copy(compareFixtures / fixture, dir / side, fs::copy_options::recursive);
    std::ifstream in(dir / side / "job.json");
    nlohmann::json record = nlohmann::json::parse(in);
    in.close();
    if (!sha.empty()) record["program_sha256"] = sha;
    std::ofstream(dir / side / "job.json") << record.dump(2);
}

}  // namespace

TEST(BinaryContext, CompareSaysWhenOnlyTheEnvironmentDiffers) {
    struct Case {
        std::string name;
        std::string baseSha, newSha;
        std::string series;  // the series' job.json beside the sides; empty for none
        std::string context;  // the note, empty for none
    };
    const std::string series = R"({"series": "ab", "base_env": {"LP_NUM_THREADS": "4",
        "KEEP": "1"}, "new_env": {"LP_NUM_THREADS": "1", "KEEP": "1", "GALLIUM_DRIVER": "x"}})";
    const std::vector<Case> cases{
        {"one binary, a series", first, first, series,
         "Context:\n  same binary (SHA-256 aaaaaaaaaaaa) on both sides, which differ only in "
         "environment: GALLIUM_DRIVER, LP_NUM_THREADS\n"},
        {"one binary, no series", first, first, "",
         "Context:\n  same binary (SHA-256 aaaaaaaaaaaa) on both sides\n"},
        {"two binaries", first, second, series, ""},
        {"a side without its binary", first, "", series, ""},
    };
    for (const Case& c : cases) {
        const fs::path dir = scratch() / "series";
        fs::remove_all(dir);
        sideOf(dir, "base", "lanternis-base", c.baseSha);
        sideOf(dir, "new", "lanternis-same", c.newSha);
        if (!c.series.empty()) std::ofstream(dir / "job.json") << c.series;
        const ProgramRun run = benchreport({"compare", (dir / "base").string(),
                                            (dir / "new").string()});
        EXPECT_EQ(run.status, 0) << c.name << "\n" << run.err;
        if (c.context.empty()) {
            EXPECT_FALSE(contains(run.out, "same binary")) << c.name << "\n" << run.out;
        } else {
            EXPECT_TRUE(contains(run.out, c.context)) << c.name << "\n" << run.out;
        }
    }
}
