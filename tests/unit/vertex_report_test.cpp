// The colour-cube workload's frame figures and the lines built from them.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "vertex_report.h"

namespace {

// The slot as the harness leaves it when it hands a measured frame to the workload.
VertexFigures figuresAfter(std::int64_t framesCounted, double frameTime, double verticesPerFrame) {
    // The slot is value-initialized, so every field not set here is zero.
    RunSlot slot{};
    slot.framesCounted = framesCounted;
    slot.frameTime = frameTime;
    return vertexFiguresFor(slot, verticesPerFrame);
}

}  // namespace

// The total is framesCounted times verticesPerFrame, and the rate is verticesPerFrame divided by
// frameTime, for example 16,777,216 / 0.5 = 33,554,432. Every value is exactly representable, so
// exact double equality holds.
TEST(VertexReport, TotalIsTheCountedFramesTimesTheCubeAndTheRateIsPerFrame) {
    const struct {
        std::int64_t framesCounted;
        double frameTime;
        double verticesPerFrame;
        double verticesPerSec;
        double verticesTotal;
    } cases[] = {
        {1, 0.5, 16'777'216.0, 33'554'432.0, 16'777'216.0},
        {10, 2.0, 16'777'216.0, 8'388'608.0, 167'772'160.0},
        {3, 0.25, 65'536.0, 262'144.0, 196'608.0},
    };
    for (const auto& c : cases) {
        const VertexFigures figures =
            figuresAfter(c.framesCounted, c.frameTime, c.verticesPerFrame);
        EXPECT_EQ(figures.verticesPerSec, c.verticesPerSec) << c.framesCounted;
        EXPECT_EQ(figures.verticesTotal, c.verticesTotal) << c.framesCounted;
    }
}

TEST(VertexReport, FrameLinesCarryTheFrameTimeAndTheRateInStreamFormat) {
    const FrameLines lines = vertexFrameLines(0.0166666666, {1.00663e+09, 0.0});
    // Default stream precision is six significant digits, so 0.0166666666 prints as 0.0166667. The
    // head line ends with a space.
    EXPECT_EQ(lines.head, (std::vector<std::string>{"The system spent: 0.0166667 Secs. "}));
    EXPECT_EQ(lines.tail, (std::vector<std::string>{"It was: 1.00663e+09 Vertex/sec."}));

    const FrameLines slow = vertexFrameLines(8.0, figuresAfter(1, 8.0, 16'777'216.0));
    EXPECT_EQ(slow.head, (std::vector<std::string>{"The system spent: 8 Secs. "}));
    // 16,777,216 / 8.0 = 2,097,152, which prints as 2.09715e+06.
    EXPECT_EQ(slow.tail, (std::vector<std::string>{"It was: 2.09715e+06 Vertex/sec."}));
}

TEST(VertexReport, SummaryDividesTheTotalByTheRunningTime) {
    // 167,772,160 total over 20.0 seconds gives 8,388,608, which prints as 8.38861e+06.
    EXPECT_EQ(vertexSummaryLine(figuresAfter(10, 2.0, 16'777'216.0), 20.0),
              "Average Vertex/Sec: 8.38861e+06 Vertex/Sec.");
    // The braces give the rate first and then the total. The summary uses only the total, so
    // 196,608 / 0.75 = 262,144.
    EXPECT_EQ(vertexSummaryLine({0.0, 196'608.0}, 0.75), "Average Vertex/Sec: 262144 Vertex/Sec.");
    // Esc before any measured frame: 0 / 0.
    const std::string none = vertexSummaryLine({0.0, 0.0}, 0.0);
    // Only the fixed text around the value is checked, because the spelling of the NaN can vary.
    EXPECT_TRUE(none.starts_with("Average Vertex/Sec: ") && none.ends_with(" Vertex/Sec."));
    EXPECT_NE(none.find("nan"), std::string::npos) << none;
}
