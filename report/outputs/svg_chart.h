// Line charts as inline SVG for the report pages: lines of (x, y) points and shaded bands,
// on linear or log axes, with a legend and the data the page's script reads to show a point's
// values under the pointer. Written by the program itself, so a page needs no plotting tool.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

struct ChartPoint {
    double x = 0, y = 0;
};

struct ChartLine {
    std::string name;
    std::vector<ChartPoint> points;  // in x order
    bool dashed = false;
    bool bold = false;
    std::optional<std::size_t> colour = std::nullopt;  // palette index; else the next one
};

// A shaded range between lo and hi at each x, e.g. the 25th to 75th percentile over ranks.
struct ChartBand {
    std::string name;
    std::vector<double> x, lo, hi;
    double opacity = 0.25;
};

struct Chart {
    std::string title;
    std::string xLabel, yLabel;
    bool logX = false, logY = false;
    bool wholeX = false;  // x counts things (frames): no ticks between whole numbers
    std::vector<ChartBand> bands;
    std::vector<ChartLine> lines;
};

// Values a chart would place: finite, and above 0 on a log axis.
bool plottable(const Chart& chart, ChartPoint point);

// Ticks at 1, 2 and 5 times a power of ten (linear, at least minStep apart) or at powers of
// ten (log), covering [lo, hi].
std::vector<double> axisTicks(double lo, double hi, bool log, double minStep = 0);

// One <figure> with the chart's <svg> and, for the page's script, its lines' points as JSON.
std::string svgChart(const Chart& chart);
