// Vertex figures and report texts.
#include "vertex_report.h"

#include "report_text.h"
#include "vertex_texts.h"

// For example, 4096 points per frame in a 0.01 s frame gives 409600 per second, and after 10
// counted frames the total is 40960.
VertexFigures vertexFiguresFor(const RunSlot& slot, double verticesPerFrame) {
    return {verticesPerFrame / slot.frameTime,
            verticesPerFrame * static_cast<double>(slot.framesCounted)};
}

FrameLines vertexFrameLines(double frameTime, const VertexFigures& figures) {
    return {{filledLine(vertexFrameTimeText, formatNumber(frameTime))},
            {filledLine(verticesRateText, formatNumber(figures.verticesPerSec))}};
}

std::string vertexSummaryLine(const VertexFigures& figures, double totalTime) {
    // The average divides that product by the summed frame times, so it matches the count over the
    // same counted frames.
    return filledLine(averageVerticesText, formatNumber(figures.verticesTotal / totalTime));
}
