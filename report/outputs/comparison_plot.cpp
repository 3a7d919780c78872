// The gnuplot script and data of a comparison: both jobs' rates against the batch size
// (shardfall) or both jobs' frame-time distributions (lanternis).
#include "outputs/comparison_plot.h"

#include <algorithm>
#include <filesystem>
#include <sstream>

namespace {

// The classic locale always prints '.' as the decimal point, whatever the user's locale, and 17
// significant digits carry a double to gnuplot without loss.
std::ostringstream numberStream() {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out.precision(17);
    return out;
}

}  // namespace

std::string comparisonData(const ResultsRun& run, bool byBatch) {
    std::ostringstream out = numberStream();
    // Both branches start at frame 1 and skip frame 0. Each batch line is "triangles rate". For
    // example, 1000 triangles in 0.002 s gives "1000 500000". A frame whose time is zero or less
    // is dropped, which keeps the division defined and every value positive for the log-scale
    // axes.
    if (byBatch) {
        for (std::size_t i = 1; i < run.frames.size(); ++i) {
            const FrameBlock& frame = run.frames[i];
            if (frame.frameTime > 0)
                out << frame.triangles << ' ' << static_cast<double>(frame.triangles) / frame.frameTime
                    << '\n';
        }
        return out.str();
    }
    // This gives the empirical CDF: the sorted times, where the i-th (from 0) gets (i+1)/n. Times
    // 0.03, 0.01 and 0.02 give (0.01, 1/3), (0.02, 2/3) and (0.03, 1). With only frame 0 the
    // output is empty.
    std::vector<double> times;
    for (std::size_t i = 1; i < run.frames.size(); ++i) times.push_back(run.frames[i].frameTime);
    std::sort(times.begin(), times.end());
    for (std::size_t i = 0; i < times.size(); ++i)
        out << times[i] << ' ' << static_cast<double>(i + 1) / static_cast<double>(times.size())
            << '\n';
    return out.str();
}

std::string comparisonScript(const std::vector<ComparisonSeries>& series, bool byBatch,
                             const std::string& unit, const std::string& output,
                             PlotFormat format) {
    std::string out = plotHead(output, format, 700);
    if (byBatch) {
        // Both axes are logarithmic, so comparisonData must write only positive values here.
        out +=
            "set logscale xy\nset title 'Rate against batch size: base and new'\n"
            "set xlabel 'triangles per frame'\nset ylabel " +
            quotedForGnuplot(unit) + "\n";
    } else {
        // The y range is pinned to [0:1] because every y is a fraction of frames.
        out +=
            "set title 'Frame-time distribution: base and new'\n"
            "set xlabel 'frame time (s)'\nset ylabel 'fraction of frames'\nset yrange [0:1]\n";
    }
    out += "plot ";
    // Series are joined by a comma and a backslash line continuation, so all the curves form one
    // gnuplot plot command. Steps draw the CDF as a staircase.
    for (std::size_t i = 0; i < series.size(); ++i) {
        const ComparisonSeries& s = series[i];
        out += i == 0 ? "" : ", \\\n     ";
        // Base dashed, new solid; a rank keeps its colour in both.
        out += quotedForGnuplot(s.dataFile) + " using 1:2 with " +
               (byBatch ? "linespoints" : "steps") + " dashtype " + (s.base ? "2" : "1") +
               " linecolor " + std::to_string(s.colour) + " title " + quotedForGnuplot(s.title);
    }
    // A bare "set output" closes the image file, so it is complete once gnuplot exits.
    return out + "\nset output\n";
}

std::optional<std::string> writeComparisonPlot(const std::vector<ComparedJob>& base,
                                               const std::vector<ComparedJob>& next,
                                               const Comparison& comparison,
                                               const std::string& output) {
    // The format comes from the output's extension, and a bad one is rejected before any data is
    // built.
    const std::optional<PlotFormat> format = plotFormatOf(output);
    if (!format) return "the plot file must end in .svg or .png: " + output;
    // Only Shardfall is plotted against batch size; every other program gets the frame-time CDF.
    const bool byBatch = comparison.program == Program::Shardfall;
    // When either side has more than one run, titles add the file name of the run's label so the
    // runs can be told apart.
    const bool several = base.size() > 1 || next.size() > 1;
    std::vector<ComparisonSeries> series;
    std::vector<PlotDataFile> data;
    // The colour advances once per compared rank, starting at 1, so a rank's base and new series
    // share a colour.
    int colour = 0;
    for (const RankComparison& rank : comparison.ranks) {
        ++colour;
        for (const std::vector<ComparedJob>* side : {&base, &next}) {
            const bool isBase = side == &base;
            const std::string sideName = isBase ? "base" : "new";
            // For each run only the first report of the rank is used. A run that lacks the rank
            // adds no series.
            for (std::size_t i = 0; i < side->size(); ++i) {
                const ComparedJob& run = (*side)[i];
                for (const RankReport& r : run.report.ranks) {
                    if (r.run.rank != rank.rank) continue;
                    ComparisonSeries s;
                    s.base = isBase;
                    s.colour = colour;
                    const std::string runName =
                        several ? " " + std::filesystem::path(run.label).filename().string() : "";
                    s.title = sideName + runName + " rank " + std::to_string(rank.rank) + " @ " +
                              r.run.host;
                    // The name is side, run number and rank, for example "new-2-3.dat" for rank 3
                    // of the second new run, so it is unique per series.
                    s.dataFile = sideName + "-" + std::to_string(i + 1) + "-" +
                                 std::to_string(rank.rank) + ".dat";
                    data.push_back({s.dataFile, comparisonData(r.run, byBatch)});
                    series.push_back(std::move(s));
                    break;
                }
            }
        }
    }
    // This happens when no run reports any compared rank, including when comparison.ranks is
    // empty.
    if (series.empty()) return "no rank is in both sides: nothing to plot";
    const std::string unit(rateUnit(comparison.program));
    // The builder copies the series and prefixes the folder it is given onto each data file,
    // leaving the stored names relative.
    return renderPlot(
        data,
        [&](const std::string& dir, const std::string& plot) {
            std::vector<ComparisonSeries> placed = series;
            for (ComparisonSeries& s : placed) s.dataFile = dir + "/" + s.dataFile;
            return comparisonScript(placed, byBatch, unit, plot, *format);
        },
        output);
}
