// Prints, as JSON, the programs' facts that the tools around them read: their lines built by
// their own functions from fixed example figures, their windows' titles and places. The test
// test_program_facts.py holds benchtools/program_facts.py to this.
#include <ctime>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "harness.h"
#include "lanternis_program.h"
#include "number_cache.h"
#include "number_cache_format.h"
#include "report_text.h"
#include "shardfall_program.h"
#include "triangle_report.h"
#include "vertex_report.h"
#include "window_geometry.h"

namespace {

std::vector<std::string> textsTo(ReportSink sink, const ReportLines& lines) {
    std::vector<std::string> texts;
    for (const ReportLine& line : lines) {
        // Only lines for the given sink are kept, in their original order.
        if (line.sink == sink) texts.push_back(line.text);
    }
    return texts;
}

// Rank 3 on node7, its file opened at 14:05:09 on 6 March 2023; a frame of 0.05 s at 20
// angles/s; six frames in 7.5 s.
nlohmann::json factsOf(const ProgramDescription& program, const FrameLines& frameLines,
                       const std::string& summaryLine) {
    // Fields not set stay zero through {}; tm_year counts from 1900 and tm_mon from zero.
    std::tm opened{};
    opened.tm_year = 2023 - 1900;
    opened.tm_mon = 2;
    opened.tm_mday = 6;
    opened.tm_hour = 14;
    opened.tm_min = 5;
    opened.tm_sec = 9;
    // Every entry is built by the programs' own functions, so a change to any of their lines shows
    // up in this output.
    return {
        {"announcer", textsTo(ReportSink::Console, announcerLines(program))},
        {"too_many_processes", textsTo(ReportSink::Console, tooManyProcessesLines(program))},
        {"results_file_start", textsTo(ReportSink::ResultsFile, bannerLines(program))},
        {"window_title", windowTitleFor(program.windowName, 7)},
        {"overlay", program.overlayText},
        {"results_file_name",
         resultsFileNameFor(program.resultsFilePrefix, 3, "node7", dateStampFor(opened))},
        {"initialization", initializationLine(3, "node7", 2.71)},
        {"frame_block",
         textsTo(ReportSink::ResultsFile, frameReportLines(3, "node7", 20.0, frameLines))},
        {"summary", textsTo(ReportSink::ResultsFile,
                            finishRunLines(program, {3, 7.5, 6}, {summaryLine}, false))},
    };
}

}  // namespace

int main() {
    // RunSlot starts zeroed, so only frameTime and framesCounted feed vertexFiguresFor.
    RunSlot slot{};
    slot.frameTime = 0.05;
    slot.framesCounted = 6;
    const VertexFigures vertices = vertexFiguresFor(slot, 16'777'216.0);
    const nlohmann::json facts{
        {"window_size", windowSize},
        {"window_stride", windowStride},
        {"max_ranks", MaxRanks},
        {"limit_line", LimitLine},
        {"results_at", resultsLocationLine("", "")},
        {"cache_path_variable", CachePathVariable},
        {"buffer_source_variable", BufferSourcePathVariable},
        {"buffer_sources",
         {bufferSourceName(BufferSource::Cache), bufferSourceName(BufferSource::Fill)}},
        {"shardfall", factsOf(shardfallDescription, triangleFrameLines(76, 0.05, 1520.0),
                              triangleSummaryLine(456, 7.5))},
        {"lanternis", factsOf(lanternisDescription, vertexFrameLines(0.05, vertices),
                              vertexSummaryLine(vertices, 7.5))},
    };
    // dump(2) indents with two spaces, and a newline ends the output.
    std::cout << facts.dump(2) << "\n";
}
