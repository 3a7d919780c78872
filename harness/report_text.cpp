// Report texts and sequences: every line either program writes, and where it goes.
#include "report_text.h"

#include <array>
#include <sstream>

namespace {

constexpr const char* CopyrightLine = "Copyright (C) 2023 Velmora. All rights reserved.";
constexpr const char* SupportLine = "For Support: support@velmora.example.com";
constexpr const char* TooManyProcessesLine =
    "The number of threads has reached the limits, the program terminates.";
constexpr const char* InitializingLine = "Initializing . . .";

// These helpers tag a text with the sink it is written to; the order of a ReportLines list is the
// order in which the lines are written.
ReportLine console(std::string text) { return {ReportSink::Console, std::move(text)}; }
ReportLine file(std::string text) { return {ReportSink::ResultsFile, std::move(text)}; }

// Adds the texts in order, all bound for the same sink.
void append(ReportLines& lines, ReportSink sink, const std::vector<std::string>& texts) {
    for (const std::string& text : texts) lines.push_back({sink, text});
}

}  // namespace

// The stream's default format keeps six significant digits. For example, 0.5 gives "0.5" and
// 1234567.0 gives "1.23457e+06".
std::string formatNumber(double value) {
    std::ostringstream out;
    // The programs never change the global locale; a reader that links this might.
    out.imbue(std::locale::classic());
    out << value;
    return out.str();
}

// Integers are written in full, with no rounding or exponent.
std::string formatNumber(std::int64_t value) { return std::to_string(value); }

std::string filledLine(LineText text, const std::string& value) {
    std::string line(text.prefix);
    line += value;
    line += text.suffix;
    return line;
}

// strftime writes into a zeroed 1024-byte buffer, and the result is the text up to the first NUL.
std::string dateStampFor(const std::tm& localTime) {
    std::array<char, 1024> text{};
    std::strftime(text.data(), text.size(), resultsNameDateFormat, &localTime);
    return text.data();
}

// Only the resultsName constants separate the parts. For example, the rank 2 is written as "2"
// right after resultsNameRank.
std::string resultsFileNameFor(const std::string& prefix, std::int32_t rank,
                               const std::string& host, const std::string& dateStamp) {
    return prefix + std::string(resultsNameRank) + std::to_string(rank) +
           std::string(resultsNameHost) + host + std::string(resultsNameDate) + dateStamp;
}

// For example, window name "Cube" and rank 3 give "Cube Thread: 3".
std::string windowTitleFor(const std::string& windowName, std::int32_t rank) {
    return windowName + " Thread: " + std::to_string(rank);
}

// A directory that already ends in the separator gets none added. For example, "out/" and "out"
// both joined with "r.txt" give "out/r.txt" on non-Windows builds.
std::string joinPath(const std::string& directory, const std::string& fileName) {
#ifdef _WIN32
    constexpr char separator = '\\';
#else
    constexpr char separator = '/';
#endif
    if (!directory.empty() && directory.back() == separator) return directory + fileName;
    return directory + separator + fileName;
}

std::string initializationLine(std::int32_t rank, const std::string& host, double initTime) {
    return std::string(initializationStart) + std::to_string(rank) +
           std::string(initializationHost) + host + std::string(initializationSpent) +
           formatNumber(initTime) + std::string(initializationEnd);
}

std::string windowLine(std::int32_t rank, const std::string& host) {
    return std::string(windowLineStart) + std::to_string(rank) + std::string(windowLineHost) + host;
}

std::string anglesLine(double anglesPerSec) {
    return filledLine(anglesText, formatNumber(anglesPerSec));
}

// The rank follows the total time's suffix directly, with nothing added between them.
std::string totalTimeLine(double totalTime, std::int32_t rank) {
    return filledLine(totalTimeText, formatNumber(totalTime)) + std::to_string(rank);
}

// The average is the frame count over the total time; for example, 100 frames in 2.5 s gives "40".
std::string averageAnglesLine(std::int64_t framesCounted, double totalTime) {
    return filledLine(averageAnglesText,
                      formatNumber(static_cast<double>(framesCounted) / totalTime));
}

// A non-empty failure selects the failure wording and names both the path and the reason.
std::string resultsLocationLine(const std::string& path, const std::string& failure) {
    if (!failure.empty()) return "Results could not be saved in a file: " + path + " (" + failure + ")";
    return "Results have been saved in a file and you can find it at: " + path;
}

std::string resultsOpenFailureLine(const std::string& path, const std::string& reason) {
    return "Results file could not be opened: " + path + " (" + reason + ")";
}

ReportLines announcerLines(const ProgramDescription& program) {
    ReportLines lines{console(""), console(program.bannerLine), console(CopyrightLine),
                      console(SupportLine), console(""), console(""), console(""), console("")};
    for (const std::string& help : program.keyHelp) lines.push_back(console(help));
    lines.push_back(console(""));
    lines.push_back(console(""));
    lines.push_back(console(InitializingLine));
    if (program.blankAfterInitializing) lines.push_back(console(""));
    return lines;
}

// Opens with the same head as announcerLines, then gives the limit message between blank lines.
// Everything goes to the console.
ReportLines tooManyProcessesLines(const ProgramDescription& program) {
    return {console(""), console(program.bannerLine), console(CopyrightLine), console(SupportLine),
            console(""), console(TooManyProcessesLine), console("")};
}

// The banner and a blank go to the results file. spacedStartup adds one more blank to the file and
// one to the console.
ReportLines bannerLines(const ProgramDescription& program) {
    ReportLines lines{file(program.bannerLine), file("")};
    if (program.spacedStartup) {
        lines.push_back(file(""));
        lines.push_back(console(""));
    }
    return lines;
}

// The console gets the line and two blanks first, then the results file gets the same three.
ReportLines initializationLines(std::int32_t rank, const std::string& host, double initTime) {
    const std::string line = initializationLine(rank, host, initTime);
    return {console(line), console(""), console(""), file(line), file(""), file("")};
}

// The block is the window line, the workload's head lines, the angles line and then its tail
// lines. The whole block goes to the console, then again to the file, and each sink ends with one
// blank.
ReportLines frameReportLines(std::int32_t rank, const std::string& host, double anglesPerSec,
                             const FrameLines& workloadLines) {
    std::vector<std::string> block{windowLine(rank, host)};
    block.insert(block.end(), workloadLines.head.begin(), workloadLines.head.end());
    block.push_back(anglesLine(anglesPerSec));
    block.insert(block.end(), workloadLines.tail.begin(), workloadLines.tail.end());

    ReportLines lines;
    append(lines, ReportSink::Console, block);
    append(lines, ReportSink::ResultsFile, block);
    lines.push_back(console(""));
    lines.push_back(file(""));
    return lines;
}

// The summary is the total time line, the average angles line, the workload's summary lines and a
// blank, written to the console and then to the file. At the limit, each sink's copy is preceded
// by a blank. Otherwise spacedResultsLine adds a trailing console blank.
ReportLines finishRunLines(const ProgramDescription& program, const RunFigures& figures,
                           const std::vector<std::string>& workloadSummary, bool atLimit) {
    std::vector<std::string> summary{totalTimeLine(figures.totalTime, figures.rank),
                                     averageAnglesLine(figures.framesCounted, figures.totalTime)};
    summary.insert(summary.end(), workloadSummary.begin(), workloadSummary.end());
    summary.push_back("");

    ReportLines lines;
    if (atLimit) {
        lines.push_back(console(""));
        append(lines, ReportSink::Console, summary);
        lines.push_back(file(""));
        append(lines, ReportSink::ResultsFile, summary);
        return lines;
    }
    append(lines, ReportSink::Console, summary);
    append(lines, ReportSink::ResultsFile, summary);
    if (program.spacedResultsLine) lines.push_back(console(""));
    return lines;
}

// The extra blank after the location line appears only when spacedResultsLine is set and the run
// did not end at the limit.
ReportLines finishRunLocationLines(const ProgramDescription& program,
                                   const std::string& locationLine, bool atLimit) {
    ReportLines lines{console(locationLine), console("")};
    if (program.spacedResultsLine && !atLimit) lines.push_back(console(""));
    return lines;
}

ReportLines closeRunLines() { return {console(""), file("")}; }

// Without resultsLineOnClose, closing a window prints no results location at all.
ReportLines closeRunLocationLines(const ProgramDescription& program, const std::string& locationLine) {
    if (!program.resultsLineOnClose) return {};
    return {console(locationLine), console("")};
}
