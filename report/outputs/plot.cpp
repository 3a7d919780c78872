// The report's plot: a gnuplot script and its data written to a temporary folder, run through
// gnuplot (or $BENCHREPORT_GNUPLOT), SVG or PNG by the output's name.
#include "outputs/plot.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

#include "outputs/whole_file.h"

// Passed to posix_spawnp so gnuplot runs with this process's environment.
extern char** environ;

namespace {

// Joins the series into one gnuplot plot command, with a backslash-newline between entries.
// shardfallOnly keeps only shardfall series for the second panel; plotScript asks for that only
// when at least one exists. columns is the using spec: "1:2" plots frame against frame time, "3:4"
// plots triangles against rate.
std::string plotList(const std::vector<PlotSeries>& series, bool shardfallOnly,
                     const std::string& columns) {
    std::string out = "plot ";
    bool first = true;
    for (const PlotSeries& s : series) {
        if (shardfallOnly && !s.shardfall) continue;
        out += first ? "" : ", \\\n     ";
        out += quotedForGnuplot(s.dataFile) + " using " + columns + " with linespoints title " +
               quotedForGnuplot(s.title);
        first = false;
    }
    return out + "\n";
}

// Uses TMPDIR when it is set and non-empty, else /tmp. mkdtemp fills in the XXXXXX in place and
// creates the folder. On failure errno is left set for renderPlot's message.
std::optional<std::filesystem::path> makeTempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/benchreport-XXXXXX";
    if (!mkdtemp(pattern.data())) return std::nullopt;
    return std::filesystem::path(pattern);
}

// gnuplot does not tell a failed write: a whole plot ends as its format ends.
bool plotIsWhole(const std::string& bytes, std::optional<PlotFormat> format) {
    // For SVG, trailing newlines are skipped before the closing tag is looked for, so a file
    // ending in "</svg>\n" counts as whole.
    if (format == PlotFormat::Svg) {
        const std::size_t end = bytes.find_last_not_of("\n");
        return end != std::string::npos &&
               std::string_view(bytes).substr(0, end + 1).ends_with("</svg>");
    }
    // Any format other than SVG is checked as PNG, whose complete file ends with its IEND chunk.
    static const std::string pngEnd("IEND\xae\x42\x60\x82", 8);
    return bytes.ends_with(pngEnd);
}

// The exit status of the program, or the reason it could not run.
std::optional<std::string> runGnuplot(const std::string& program, const std::string& script) {
    // The child's standard output is made a copy of standard error before gnuplot starts.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Keep our standard output for the report itself.
    posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    // argv needs mutable char pointers; args keeps the strings alive until the spawn has happened.
    std::vector<std::string> args{program, script};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp searches PATH when program has no slash. It returns the error number instead of
    // setting errno, hence strerror(spawned).
    const int spawned =
        posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return "cannot run " + program + " (" + std::strerror(spawned) +
               "); install gnuplot or set BENCHREPORT_GNUPLOT to its path";
    }
    int status = 0;
    // waitpid is retried when a signal interrupts it; any other failure gives up with errno's
    // text.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return "lost track of " + program + " (" + std::strerror(errno) + ")";
    }
    // Only a normal exit with status 0 counts as success. Any other exit reports its status, and
    // anything else is reported as the signal that ended it.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return std::nullopt;
    if (WIFEXITED(status))
        return program + " failed with exit status " + std::to_string(WEXITSTATUS(status));
    return program + " ended by signal " + std::to_string(WTERMSIG(status));
}

}  // namespace

// Inside single quotes a quote is doubled: it's becomes 'it''s'. Newlines and carriage returns
// become spaces so the text stays on one script line.
std::string quotedForGnuplot(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') out += '\'';
        if (c == '\n' || c == '\r') c = ' ';
        out += c;
    }
    return out + "'";
}

std::optional<PlotFormat> plotFormatOf(const std::string& path) {
    // The extension is compared case-insensitively: "Plot.SVG" gives Svg, while "plot",
    // "plot.svgz" and "plot.jpg" give none.
    std::string extension = std::filesystem::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == ".svg") return PlotFormat::Svg;
    if (extension == ".png") return PlotFormat::Png;
    return std::nullopt;
}

std::string plotData(const ResultsRun& run) {
    std::ostringstream out;
    // The classic locale keeps '.' as the decimal point for gnuplot, and 17 significant digits let
    // doubles round-trip. Frame numbers in the first column start at 1.
    out.imbue(std::locale::classic());
    out.precision(17);
    for (std::size_t i = 0; i < run.frames.size(); ++i) {
        const FrameBlock& frame = run.frames[i];
        out << i + 1 << ' ' << frame.frameTime << ' ' << frame.triangles << ' ' << frame.rate
            << '\n';
    }
    return out.str();
}

std::string plotHead(const std::string& output, PlotFormat format, int height) {
    std::string out;
    if (format == PlotFormat::Svg) {
        out += "set terminal svg size 1000," + std::to_string(height) +
               " noenhanced font 'sans,11' background '#ffffff'\n";
    } else {
        out += "set terminal pngcairo size 1000," + std::to_string(height) +
               " noenhanced font 'sans,10' background '#ffffff'\n";
    }
    out += "set output " + quotedForGnuplot(output) + "\n";
    return out + "set grid\nset key outside right top\n";
}

std::string plotScript(const std::vector<PlotSeries>& series, const std::string& output,
                       PlotFormat format) {
    const bool anyShardfall =
        std::any_of(series.begin(), series.end(), [](const PlotSeries& s) { return s.shardfall; });
    // Two stacked panels need the taller image.
    const int height = anyShardfall ? 1100 : 600;
    std::string out = plotHead(output, format, height);
    std::size_t mostFrames = 0;
    for (const PlotSeries& s : series) mostFrames = std::max(mostFrames, s.frames);
    // Whole frame numbers only when there are few of them.
    if (mostFrames <= 20) out += "set xtics 1\n";
    if (anyShardfall) out += "set multiplot layout 2,1\n";
    out +=
        "set title 'Frame time per measured frame'\n"
        "set xlabel 'measured frame'\nset ylabel 'frame time (s)'\n";
    // shardfall's frames grow by a factor each step; only a log axis shows them all.
    if (anyShardfall) out += "set logscale y\n";
    out += plotList(series, false, "1:2");
    if (anyShardfall) {
        out +=
            "unset logscale\nset xtics autofreq\nset logscale xy\n"
            "set title 'Triangles/sec against triangles per frame (shardfall)'\n"
            "set xlabel 'triangles per frame'\nset ylabel 'triangles/sec'\n";
        out += plotList(series, true, "3:4");
        out += "unset multiplot\n";
    }
    // "set output" with no file closes the plot file, so gnuplot finishes writing it.
    out += "set output\n";
    return out;
}

std::optional<std::string> renderPlot(const std::vector<PlotDataFile>& data,
                                      const PlotScriptMaker& script,
                                      const std::string& output) {
    const std::optional<std::filesystem::path> dir = makeTempDir();
    if (!dir) return std::string("cannot make a temporary folder (") + std::strerror(errno) + ")";
    std::optional<std::string> error;
    // Writing stops at the first data file that fails, and that error is kept.
    for (std::size_t i = 0; i < data.size() && !error; ++i) {
        const std::string path = (*dir / data[i].name).string();
        std::ofstream file(path);
        file << data[i].text;
        if (!file.flush()) error = "cannot write " + path;
    }
    const std::string extension = std::filesystem::path(output).extension().string();
    // The plot inside the folder keeps the output's extension, since the script's terminal and the
    // check below go by it.
    const std::string plotPath = (*dir / ("plot" + extension)).string();
    if (!error) {
        const std::string scriptPath = (*dir / "plot.gp").string();
        std::ofstream file(scriptPath);
        // The script is made only now, because it needs the folder's path for its data files and
        // its output.
        file << script(dir->string(), plotPath);
        if (!file.flush()) error = "cannot write " + scriptPath;
        // Closed before gnuplot is started, so gnuplot reads the script from a closed file.
        file.close();
        if (!error) {
            const char* program = std::getenv("BENCHREPORT_GNUPLOT");
            error = runGnuplot(program && *program ? program : "gnuplot", scriptPath);
        }
    }
    if (!error) {
        std::ifstream plot(plotPath, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(plot),
                                std::istreambuf_iterator<char>()};
        // No bytes means gnuplot left the file empty or did not create it; an unopened ifstream
        // reads nothing.
        if (bytes.empty()) {
            error = "gnuplot wrote no plot to " + output;
        } else if (!plotIsWhole(bytes, plotFormatOf(output))) {
            error = "gnuplot wrote a cut plot (is the disk full?); " + output + " not written";
        } else {
            // Only a complete plot reaches output. writeWholeFile's error text, or none, becomes
            // the result.
            error = writeWholeFile(output, bytes);
        }
    }
    std::error_code ec;
    // The error_code overload keeps a failed cleanup from throwing or replacing the result.
    std::filesystem::remove_all(*dir, ec);
    return error;
}

std::optional<std::string> writePlot(const Report& report, const std::string& output) {
    const std::optional<PlotFormat> format = plotFormatOf(output);
    // The extension is checked first, so a wrong name fails before any folder or gnuplot run.
    if (!format) return "the plot file must end in .svg or .png: " + output;
    std::vector<PlotSeries> series;
    std::vector<PlotDataFile> data;
    for (std::size_t i = 0; i < report.ranks.size(); ++i) {
        const RankReport& rank = report.ranks[i];
        // Ranks without measured frames get no series. Data files are named by position in
        // report.ranks, not by rank number, so two entries with the same rank cannot share a file.
        if (rank.run.frames.empty()) continue;
        PlotSeries s;
        s.title = "rank " + std::to_string(rank.run.rank) + " @ " + rank.run.host;
        s.dataFile = "rank-" + std::to_string(i) + ".dat";
        s.shardfall = rank.run.program == Program::Shardfall;
        s.frames = rank.run.frames.size();
        data.push_back({s.dataFile, plotData(rank.run)});
        series.push_back(std::move(s));
    }
    if (series.empty()) return "no rank has a measured frame: nothing to plot";
    return renderPlot(
        data,
        [&](const std::string& dir, const std::string& plot) {
            // The series are copied and their data files prefixed with the folder, which is known
            // only when renderPlot calls this.
            std::vector<PlotSeries> placed = series;
            for (PlotSeries& s : placed) s.dataFile = dir + "/" + s.dataFile;
            return plotScript(placed, plot, *format);
        },
        output);
}
