// The ranks' records from job.json: the report's provenance lines, its visibility warnings and
// the comparison's list of differences.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reading/job_json.h"
#include "reading/rank_record.h"

namespace {

// Wraps a displays array into a whole job.json text and fails the test on any parse warning, so
// every record built here must read without complaint.
JobMetadata parsed(const std::string& displays) {
    const JobMetadataOutcome outcome =
        parseJobJson(R"({"schema_version": 1, "program": "shardfall", "ranks": 4, "displays": )" +
                     displays + "}");
    EXPECT_TRUE(outcome.warnings.empty());
    return outcome.metadata;
}

// One rank's record: the local rank equals the rank, and the glx answer "no" to Accelerated comes
// out as "accelerated no" in the provenance line; environment and visibility are raw JSON texts
// put in as they are.
std::string entry(int rank, const std::string& host, const std::string& display,
                  const std::string& environment, const std::string& visibility) {
    return R"({"rank": )" + std::to_string(rank) + R"(, "host": ")" + host +
           R"(", "display": ")" + display + R"(", "gl_renderer": "llvmpipe", "local_rank": )" +
           std::to_string(rank) + R"(, "glx": {"name of display": ")" + display +
           R"(", "Extended renderer info (GLX_MESA_query_renderer) Accelerated": "no"},
           "driver_version": "Mesa 22.3.6", "cpu_model": "EPYC", "kernel": "Linux 6.1",
           "mpi": "Open MPI v4.1.4", "vsync": "off", "gl_environment": )" + environment +
           R"(, "visibility": )" + visibility + "}";
}

// Both variables at 0, which the provenance line writes as name=value pairs after "GL
// environment:".
const std::string vsyncOff = R"({"__GL_SYNC_TO_VBLANK": "0", "vblank_mode": "0"})";
const std::string inView = R"({"fully_visible": true, "reasons": [], "moved": true})";

}  // namespace

TEST(RankRecord, ProvenanceGroupsRanksOfAHostWithTheSameRecord) {
    // Ranks 1 and 2 differ only in their display and share one line, so the display is left out of
    // the grouping; rank 3 differs in its environment alone and gets a line of its own, and rank
    // 4, alike in all but its host, stays apart from them too.
    const JobMetadata job = parsed("[" + entry(1, "vm", ":1", vsyncOff, inView) + "," +
                                   entry(2, "vm", ":2", vsyncOff, inView) + "," +
                                   entry(3, "vm", ":3", R"({"vblank_mode": "3"})", inView) + "," +
                                   entry(4, "node2", ":1", vsyncOff, inView) + "]");
    const std::string common = "llvmpipe, accelerated no, driver Mesa 22.3.6, CPU EPYC, kernel "
                               "Linux 6.1, MPI Open MPI v4.1.4, vsync off, GL environment:";
    EXPECT_EQ(provenanceLines({job}),
              (std::vector<std::string>{
                  "rank 1, 2 @ vm: " + common + " __GL_SYNC_TO_VBLANK=0 vblank_mode=0",
                  "rank 3 @ vm: " + common + " vblank_mode=3",
                  "rank 4 @ node2: " + common + " __GL_SYNC_TO_VBLANK=0 vblank_mode=0"}));
    // All four windows are in view with no reasons, so no visibility warning is given.
    EXPECT_TRUE(visibilityWarnings({job}).empty());
}

TEST(RankRecord, WarnsForEveryRankNotWhollyInViewWithItsReasons) {
    // Rank 2's two reasons are joined by "; " inside the parentheses of its warning; rank 3, whose
    // visibility is null rather than false, gives no warning, and neither does rank 1, which is in
    // view.
    const JobMetadata job = parsed(
        "[" + entry(1, "vm", ":1", vsyncOff, inView) + "," +
        entry(2, "vm", ":1", vsyncOff,
              R"({"fully_visible": false, "reasons": ["partly off the screen: 20x20 of its )"
              R"(1440x1440 pixels on it, at 100,100 on a 120x120 screen", "covered by window )"
              R"(0x400003 \"top\" over 20x20 of its pixels"]})") +
        "," + entry(3, "vm", ":1", vsyncOff, R"({"fully_visible": null, "reasons": []})") + "]");
    EXPECT_EQ(visibilityWarnings({job}),
              (std::vector<std::string>{
                  "warning: rank 2 @ vm: its window was not wholly in view when measuring "
                  "started (partly off the screen: 20x20 of its 1440x1440 pixels on it, at "
                  "100,100 on a 120x120 screen; covered by window 0x400003 \"top\" over 20x20 of "
                  "its pixels), so it was drawn with less work and its rates are inflated"}));
}

TEST(RankRecord, WarnsForEveryRankWhoseRecordHoldsNoRenderer) {
    std::string unknown = entry(2, "vm", ":2", vsyncOff, inView);
    // Writes null over the 10 characters of "llvmpipe" with its quotes, so the record stays whole
    // but names no renderer.
    unknown.replace(unknown.find(R"("llvmpipe")"), 10, "null");
    // A job.json without records (an older one) warns of nothing.
    const JobMetadata job = parsed("[" + entry(1, "vm", ":1", vsyncOff, inView) + "," + unknown +
                                   R"(, {"rank": 3, "host": "vm", "display": ":3"}])");
    EXPECT_EQ(rendererWarnings({job}),
              (std::vector<std::string>{
                  "warning: rank 2 @ vm: renderer unknown (glxinfo gave no GL facts there), so "
                  "whether it rendered in software cannot be told"}));
}

TEST(RankRecord, DifferencesListEveryChangedFieldButTheDisplayNames) {
    const JobMetadata base = parsed("[" + entry(1, "vm", ":1", vsyncOff, inView) + "]");
    // Against the base, the display changes from ":1" to ":7", which is not listed,
    // __GL_SYNC_TO_VBLANK disappears and vblank_mode changes from 0 to 1; each difference is
    // written under the label passed in, and a missing variable shows as "(unset)".
    const JobMetadata next =
        parsed("[" + entry(1, "vm", ":7", R"({"vblank_mode": "1"})", inView) + "]");
    std::vector<std::string> context;
    recordDifferences(base.displays[0], next.displays[0], "rank 1", context);
    EXPECT_EQ(context, (std::vector<std::string>{"rank 1: env __GL_SYNC_TO_VBLANK 0 -> (unset)",
                                                 "rank 1: env vblank_mode 0 -> 1"}));
    // Cleared so that the comparison of a record with itself is checked on its own: equal records
    // add nothing.
    context.clear();
    recordDifferences(base.displays[0], base.displays[0], "rank 1", context);
    EXPECT_TRUE(context.empty());
}
