// The figures the colour-cube workload keeps for a measured frame, and the lines it adds to a
// frame report and to the run summary. Pure functions of the run slot and the cube's size.
#pragma once

#include <string>

#include "harness.h"

struct VertexFigures {
    double verticesPerSec;  // of the last measured frame
    double verticesTotal;   // points drawn by all measured frames so far
};

// A measured frame's figures, read from the run slot once the harness has counted the frame.
// The total is the frame count times the cube's size, not a running sum.
VertexFigures vertexFiguresFor(const RunSlot& slot, double verticesPerFrame);

FrameLines vertexFrameLines(double frameTime, const VertexFigures& figures);
std::string vertexSummaryLine(const VertexFigures& figures, double totalTime);
