// Draws line charts as inline SVG: axes and ticks, lines, bands, legend and the hover data.
#include "outputs/svg_chart.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "outputs/html_page.h"

namespace {

// The canvas is 960 by 400 viewBox units, and the margins leave a plot of 604 by 314. The 280-unit
// right margin holds the legend.
constexpr double width = 960, height = 400;
constexpr double left = 76, right = 280, top = 34, bottom = 52;
constexpr double plotWidth = width - left - right, plotHeight = height - top - bottom;

// Distinct on white and for the common colour blindnesses (Okabe-Ito, then darker tones).
const char* const palette[] = {"#0072b2", "#d55e00", "#009e73", "#cc79a7", "#e69f00",
                               "#56b4e9", "#000000", "#8c564b", "#7f7f7f", "#9467bd",
                               "#bcbd22", "#17becf"};

std::string coordinate(double value) {
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, std::round(value * 10) / 10,
                                   std::chars_format::fixed, 1)
                         .ptr;
    std::string out(buffer, end);
    if (out.ends_with(".0")) out.resize(out.size() - 2);
    return out;
}

// 6 significant digits, as the programs print numbers.
std::string label(double value) {
    // Six significant digits in general form: 1234567 prints as "1.23457e+06" and 0.25 prints as
    // "0.25".
    char buffer[32];
    const auto end =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6).ptr;
    return std::string(buffer, end);
}

// Round-trips through label so that tick values and JSON numbers equal their printed text, e.g.
// 0.30000000000000004 becomes 0.3. If parsing fails, the input value is returned unchanged.
double roundTo6(double value) {
    double out = value;
    const std::string text = label(value);
    std::from_chars(text.data(), text.data() + text.size(), out);
    return out;
}

// Maps a data value to a pixel. It takes the fraction t of the way from lo to hi (in log10 when
// log is set) and lays it along length from offset. upward flips the result because SVG's y grows
// downward. For example, with offset 34, length 314 and a range of 0 to 100, the value 25 gives t
// = 0.25 and lands at 34 + 314 - 78.5 = 269.5.
struct Axis {
    double lo = 0, hi = 1;
    bool log = false;
    double offset = 0, length = 1;  // pixels
    bool upward = false;
    double place(double v) const {
        const double a = log ? std::log10(lo) : lo, b = log ? std::log10(hi) : hi;
        const double t = ((log ? std::log10(v) : v) - a) / (b - a);
        return upward ? offset + length - t * length : offset + t * length;
    }
};

// Widens the data range into the drawn range. A single value gets room around it: 5 becomes
// 2.5..7.5, 0 becomes -1..1, and 5 on a log axis becomes 2.5..10. Log ranges extend to whole
// decades, so 3..450 becomes 1..1000. Linear ranges extend to their outer ticks.
Axis axisOver(double lo, double hi, bool log, double offset, double length, bool upward) {
    Axis axis{lo, hi, log, offset, length, upward};
    if (!(lo < hi)) {
        // One value only: a range around it.
        axis.lo = log ? lo / 2 : lo - (lo == 0 ? 1 : std::abs(lo) / 2);
        axis.hi = log ? hi * 2 : hi + (hi == 0 ? 1 : std::abs(hi) / 2);
    } else if (log) {
        axis.lo = std::pow(10, std::floor(std::log10(lo)));
        axis.hi = std::pow(10, std::ceil(std::log10(hi)));
    } else {
        const std::vector<double> ticks = axisTicks(lo, hi, false);
        axis.lo = std::min(lo, ticks.front());
        axis.hi = std::max(hi, ticks.back());
        // A non-negative range starts at 0 when zero is closer than the span itself. For 40..100,
        // 40 is less than 60, so the axis starts at 0. For 950..1000, 950 is not less than 50, so
        // the axis stays at 950.
        if (lo >= 0 && axis.lo > 0 && axis.lo < (hi - lo)) axis.lo = 0;
    }
    return axis;
}

// Builds an SVG path of "M" then "L" commands, one per point in the given order. No points gives
// an empty string.
std::string pathOf(const std::vector<ChartPoint>& points, const Axis& x, const Axis& y) {
    std::string d;
    for (const ChartPoint& p : points)
        d += (d.empty() ? "M" : "L") + coordinate(x.place(p.x)) + " " + coordinate(y.place(p.y));
    return d;
}

}  // namespace

bool plottable(const Chart& chart, ChartPoint point) {
    return std::isfinite(point.x) && std::isfinite(point.y) && (!chart.logX || point.x > 0) &&
           (!chart.logY || point.y > 0);
}

// On a log axis, places one tick at each power of ten from the decade below lo to the decade above
// hi; a non-positive lo gives no ticks at all.
std::vector<double> axisTicks(double lo, double hi, bool log, double minStep) {
    std::vector<double> ticks;
    if (log) {
        if (!(lo > 0) || !(hi >= lo)) return ticks;
        for (double e = std::floor(std::log10(lo)); e <= std::ceil(std::log10(hi)); ++e)
            ticks.push_back(roundTo6(std::pow(10, e)));
        return ticks;
    }
    if (!(hi > lo)) return {lo};
    // Aims for about six intervals. The step is the smallest of 1, 2 or 5 times the power of ten
    // below raw that reaches raw, falling back to 10 times that power. For 0..37, raw is about
    // 6.17 and the power is 1, so 1, 2 and 5 all fall short and the step is 10.
    const double raw = (hi - lo) / 6;
    const double power = std::pow(10, std::floor(std::log10(raw)));
    double step = power * 10;
    for (double factor : {1.0, 2.0, 5.0}) {
        if (power * factor >= raw) {
            step = power * factor;
            break;
        }
    }
    // minStep keeps count axes on whole numbers. For 1..3 the step would be 0.5, but raising it to
    // 1 gives ticks 1, 2, 3.
    step = std::max(step, minStep);
    // Starts at the step multiple at or below lo and may end one step past hi, so 0..37 gives 0
    // through 40. Sums that should be zero but drift slightly off it print as 0.
    for (double t = std::floor(lo / step) * step; t <= hi + step * 0.999; t += step)
        ticks.push_back(roundTo6(std::abs(t) < step * 1e-9 ? 0 : t));
    return ticks;
}

std::string svgChart(const Chart& chart) {
    // Bounds start as empty infinities. Only plottable points, from lines and from both edges of
    // bands, narrow them.
    double xlo = std::numeric_limits<double>::infinity(), xhi = -xlo, ylo = xlo, yhi = -xlo;
    const auto take = [&](double x, double y) {
        if (!plottable(chart, {x, y})) return;
        xlo = std::min(xlo, x);
        xhi = std::max(xhi, x);
        ylo = std::min(ylo, y);
        yhi = std::max(yhi, y);
    };
    for (const ChartLine& line : chart.lines)
        for (const ChartPoint& p : line.points) take(p.x, p.y);
    for (const ChartBand& band : chart.bands) {
        for (std::size_t i = 0; i < band.x.size(); ++i) {
            take(band.x[i], band.lo[i]);
            take(band.x[i], band.hi[i]);
        }
    }
    std::string out = "<figure class=\"chart\">\n";
    // This is true only when no point was taken, because the bounds then stay at +inf and -inf.
    if (!(xlo <= xhi)) {
        return out + "<figcaption>" + htmlEscaped(chart.title) +
               "</figcaption><p>No values to plot.</p></figure>\n";
    }
    const Axis x = axisOver(xlo, xhi, chart.logX, left, plotWidth, false);
    const Axis y = axisOver(ylo, yhi, chart.logY, top, plotHeight, true);

    out += "<svg viewBox=\"0 0 " + coordinate(width) + " " + coordinate(height) +
           "\" role=\"img\" aria-label=\"" + htmlEscaped(chart.title) + "\">\n";
    out += "<text class=\"title\" x=\"" + coordinate(left) + "\" y=\"20\">" +
           htmlEscaped(chart.title) + "</text>\n";
    // Grid and tick labels.
    out += "<g class=\"grid\">";
    // Ticks outside the drawn range are skipped. The single-value widening, for instance, can
    // leave outer ticks past lo or hi.
    for (double t : axisTicks(x.lo, x.hi, x.log, chart.wholeX ? 1 : 0)) {
        if (t < x.lo || t > x.hi) continue;
        const std::string px = coordinate(x.place(t));
        out += "<line x1=\"" + px + "\" x2=\"" + px + "\" y1=\"" + coordinate(top) + "\" y2=\"" +
               coordinate(top + plotHeight) + "\"/><text x=\"" + px + "\" y=\"" +
               coordinate(top + plotHeight + 16) + "\" text-anchor=\"middle\">" + label(t) +
               "</text>";
    }
    for (double t : axisTicks(y.lo, y.hi, y.log)) {
        if (t < y.lo || t > y.hi) continue;
        const std::string py = coordinate(y.place(t));
        out += "<line x1=\"" + coordinate(left) + "\" x2=\"" + coordinate(left + plotWidth) +
               "\" y1=\"" + py + "\" y2=\"" + py + "\"/><text x=\"" + coordinate(left - 6) +
               "\" y=\"" + py + "\" dy=\"4\" text-anchor=\"end\">" + label(t) + "</text>";
    }
    out += "</g>\n<rect class=\"frame\" x=\"" + coordinate(left) + "\" y=\"" + coordinate(top) +
           "\" width=\"" + coordinate(plotWidth) + "\" height=\"" + coordinate(plotHeight) +
           "\"/>\n";
    out += "<text class=\"axis\" x=\"" + coordinate(left + plotWidth / 2) + "\" y=\"" +
           coordinate(height - 10) + "\" text-anchor=\"middle\">" + htmlEscaped(chart.xLabel) +
           (chart.logX ? " (log)" : "") + "</text>\n";
    out += "<text class=\"axis\" transform=\"translate(16 " +
           coordinate(top + plotHeight / 2) + ") rotate(-90)\" text-anchor=\"middle\">" +
           htmlEscaped(chart.yLabel) + (chart.logY ? " (log)" : "") + "</text>\n";

    // The page's data holds the plot box, each axis as [lo, hi, log], and one entry per band and
    // then per line, in the order they are drawn.
    nlohmann::json data{{"box", {left, top, plotWidth, plotHeight}},
                        {"x", {x.lo, x.hi, x.log}},
                        {"y", {y.lo, y.hi, y.log}},
                        {"series", nlohmann::json::array()}};
    // Legend entries stack 18 units apart in the right margin, starting just below the plot's top.
    double legendY = top + 6;
    const auto legend = [&](const std::string& swatch, const std::string& name) {
        out += "<g class=\"legend\" transform=\"translate(" + coordinate(left + plotWidth + 14) +
               " " + coordinate(legendY) + ")\">" + swatch + "<text x=\"26\" y=\"4\">" +
               htmlEscaped(name) + "</text></g>\n";
        legendY += 18;
    };
    // Only lines without their own colour take the next palette index. Bands always use the first
    // palette colour at their opacity.
    std::size_t colour = 0;
    for (const ChartBand& band : chart.bands) {
        std::vector<ChartPoint> upper, lower;
        nlohmann::json values = nlohmann::json::array();
        for (std::size_t i = 0; i < band.x.size(); ++i) {
            // A band position is kept only when both its lo and its hi can be placed.
            if (!plottable(chart, {band.x[i], band.lo[i]}) ||
                !plottable(chart, {band.x[i], band.hi[i]}))
                continue;
            upper.push_back({band.x[i], band.hi[i]});
            lower.push_back({band.x[i], band.lo[i]});
            values.push_back({band.x[i], roundTo6(band.lo[i]), roundTo6(band.hi[i])});
        }
        // The outline runs left to right along hi, then back right to left along lo, and closes.
        // Dropping lower's leading "M" makes it continue the same shape with "L".
        std::reverse(lower.begin(), lower.end());
        std::string d = pathOf(upper, x, y);
        if (!lower.empty()) d += "L" + pathOf(lower, x, y).substr(1) + "Z";
        const std::string fill = "fill=\"#0072b2\" fill-opacity=\"" + label(band.opacity) + "\"";
        out += "<path class=\"band\" d=\"" + d + "\" " + fill + "/>\n";
        legend("<rect x=\"0\" y=\"-5\" width=\"20\" height=\"10\" " + fill + "/>", band.name);
        data["series"].push_back({{"name", band.name}, {"band", values}});
    }
    for (const ChartLine& line : chart.lines) {
        std::vector<ChartPoint> points;
        nlohmann::json values = nlohmann::json::array();
        for (const ChartPoint& p : line.points) {
            if (!plottable(chart, p)) continue;
            points.push_back(p);
            values.push_back({p.x, roundTo6(p.y)});
        }
        const std::string stroke = std::string("stroke=\"") +
                                   palette[line.colour.value_or(colour++) % std::size(palette)] + "\" stroke-width=\"" +
                                   (line.bold ? "2.5" : "1.5") + "\"" +
                                   (line.dashed ? " stroke-dasharray=\"6 4\"" : "");
        out += "<path class=\"line\" d=\"" + pathOf(points, x, y) + "\" " + stroke + "/>\n";
        // Point markers are drawn only for lines of at most 60 plottable points; longer lines are
        // drawn as the path alone.
        if (points.size() <= 60) {
            for (const ChartPoint& p : points)
                out += "<circle cx=\"" + coordinate(x.place(p.x)) + "\" cy=\"" +
                       coordinate(y.place(p.y)) + "\" r=\"2.5\" " + stroke + " fill=\"#fff\"/>";
            out += "\n";
        }
        legend("<line x1=\"0\" x2=\"20\" y1=\"0\" y2=\"0\" " + stroke + "/>", line.name);
        data["series"].push_back({{"name", line.name}, {"points", values}});
    }
    // The hover group is left empty in the SVG.
    out += "<g class=\"hover\"></g>\n</svg>\n";
    // The JSON is compact and not forced to ASCII. Invalid UTF-8 in names is replaced rather than
    // thrown on.
    std::string json = data.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // No "<" at all inside the script element: a "</script" in a name would end it early.
    for (std::size_t at = json.find('<'); at != std::string::npos; at = json.find('<', at))
        json.replace(at, 1, "\\u003c");
    out += "<script type=\"application/json\" class=\"chart-data\">" + json + "</script>\n";
    return out + "</figure>\n";
}
