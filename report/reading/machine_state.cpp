// Reading the ranks' machine states from job.json, the warnings they call for, and what differs
// between two sets of runs.
#include "reading/machine_state.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "reading/job_json.h"
#include "reading/job_provenance.h"

namespace {

// How far a quiet machine's readings wander between runs; beyond it a difference is context.
constexpr double loadWander = 1;
// In degrees Celsius, compared as an absolute difference between the two sides' coldest and
// hottest end temperatures.
constexpr double temperatureWander = 10;
// A share, not MHz: GPU end clocks differ when their lows or highs are further apart than a tenth
// of the larger high. So 1500 and 1700 MHz differ, since 200 > 170.
constexpr double clockWander = 0.1;

// Absent when the key is missing, is not a number, or holds a value that is not finite.
std::optional<double> numberAt(const nlohmann::json& object, const char* key) {
    const auto value = object.find(key);
    if (value == object.end() || !value->is_number()) return std::nullopt;
    const double out = value->get<double>();
    return std::isfinite(out) ? std::optional(out) : std::nullopt;
}

// A non-object reading, or a missing or mistyped field in one, leaves that field absent instead of
// failing the whole state.
MachineReading readingOf(const nlohmann::json& state) {
    MachineReading out;
    if (!state.is_object()) return out;
    out.load1min = numberAt(state, "load_1min");
    // cpus is kept only as an integer from 1 to 2^24 - 1; outside that range it stays absent.
    if (const auto cpus = state.find("cpus");
        cpus != state.end() && cpus->is_number_integer() && *cpus > 0 && *cpus < 1 << 24)
        out.cpus = cpus->get<int>();
    if (const auto governor = state.find("cpu_governor");
        governor != state.end() && governor->is_string())
        out.cpuGovernor = governor->get<std::string>();
    out.cpuMhz = numberAt(state, "cpu_mhz");
    out.cpuMaxMhz = numberAt(state, "cpu_max_mhz");
    out.temperatureC = numberAt(state, "temperature_c");
    // The GPU reading is set whenever gpu is an object, even one with no readable fields; source
    // stays empty when absent.
    if (const auto gpu = state.find("gpu"); gpu != state.end() && gpu->is_object()) {
        GpuReading reading;
        if (const auto source = gpu->find("source"); source != gpu->end() && source->is_string())
            reading.source = source->get<std::string>();
        reading.clockMhz = numberAt(*gpu, "clock_mhz");
        reading.clockMaxMhz = numberAt(*gpu, "clock_max_mhz");
        reading.temperatureC = numberAt(*gpu, "temperature_c");
        reading.powerW = numberAt(*gpu, "power_w");
        out.gpu = reading;
    }
    return out;
}

// Prints four significant digits, so 2.456789 prints as 2.457 and 3400 prints as 3400.
std::string numberText(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.4g", value);
    return buffer;
}

// For {3} this gives "rank 3", and for {1, 2, 3} it gives "ranks 1-3".
std::string ranksText(const std::vector<int>& ranks) {
    return (ranks.size() == 1 ? "rank " : "ranks ") + rankRanges(ranks);
}

// The window ranks of each host with their displays, in host order.
std::map<std::string, std::vector<const DisplayInfo*>> displaysByHost(
    const std::vector<JobMetadata>& metadata) {
    // Keyed by host text, so hosts come out sorted and displays without a host share the empty
    // name. The pointers are into metadata and are valid only as long as it lives.
    std::map<std::string, std::vector<const DisplayInfo*>> out;
    for (const JobMetadata& job : metadata) {
        for (const DisplayInfo& display : job.displays) out[display.host].push_back(&display);
    }
    return out;
}

// What one side's runs read on one host.
struct HostReadings {
    // Values that must match between sides are held as printed text in sets, so they compare as
    // the report shows them. A CPU maximum of 3400.2 and one of 3400.4 both print as 3400 and
    // count as one value.
    std::set<std::string> cpus, governors, cpuMaxMhz, gpuSources, gpuMaxMhz;
    // Readings that may drift are kept as every value seen, so their ranges can be compared.
    std::vector<double> loadsAtStart, temperaturesAtEnd, gpuClocksAtEnd;
};

// Pools every run of one side per host. Setup values and the start load come from the before
// reading; temperature and GPU values come from after. A host whose displays carry no machine
// state still gets an empty entry.
std::map<std::string, HostReadings> readingsOf(const std::vector<std::vector<JobMetadata>>& runs) {
    std::map<std::string, HostReadings> out;
    for (const std::vector<JobMetadata>& run : runs) {
        for (const auto& [host, displays] : displaysByHost(run)) {
            HostReadings& r = out[host];
            for (const DisplayInfo* display : displays) {
                if (!display->machineState) continue;
                const MachineReading& before = display->machineState->before;
                const MachineReading& after = display->machineState->after;
                if (before.cpus) r.cpus.insert(std::to_string(*before.cpus));
                if (before.cpuGovernor) r.governors.insert(*before.cpuGovernor);
                if (before.cpuMaxMhz) r.cpuMaxMhz.insert(numberText(*before.cpuMaxMhz));
                if (before.load1min) r.loadsAtStart.push_back(*before.load1min);
                if (after.temperatureC) r.temperaturesAtEnd.push_back(*after.temperatureC);
                if (after.gpu) {
                    r.gpuSources.insert(after.gpu->source);
                    if (after.gpu->clockMaxMhz) r.gpuMaxMhz.insert(numberText(*after.gpu->clockMaxMhz));
                    if (after.gpu->clockMhz) r.gpuClocksAtEnd.push_back(*after.gpu->clockMhz);
                }
            }
        }
    }
    return out;
}

// Values come in set order, joined by commas. An empty set reads "(not read)", so a side without
// readings shows as such in a difference.
std::string setText(const std::set<std::string>& values) {
    std::string out;
    for (const std::string& value : values) out += (out.empty() ? "" : ", ") + value;
    return out.empty() ? "(not read)" : out;
}

// Expects a non-empty list, which apart ensures before this is called. {2.1, 3.5} gives "2.1 to
// 3.5"; equal ends give one number.
std::string rangeText(const std::vector<double>& values) {
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    return *low == *high ? numberText(*low) : numberText(*low) + " to " + numberText(*high);
}

}  // namespace

// Absent when the entry has no machine_state object. A missing before or after leaves that reading
// with every field absent.
std::optional<MachineState> machineStateOf(const nlohmann::json& entry) {
    const auto state = entry.find("machine_state");
    if (state == entry.end() || !state->is_object()) return std::nullopt;
    MachineState out;
    if (const auto before = state->find("before"); before != state->end()) out.before = readingOf(*before);
    if (const auto after = state->find("after"); after != state->end()) out.after = readingOf(*after);
    return out;
}

// Builds warnings per host from every window rank on it. Ranks without a machine state still count
// towards the job's own share of the load.
std::vector<std::string> machineStateWarnings(const std::vector<JobMetadata>& metadata) {
    std::vector<std::string> out;
    for (const auto& [host, displays] : displaysByHost(metadata)) {
        std::optional<double> load;
        std::optional<int> cpus;
        std::map<std::string, std::vector<int>> softwareByGovernor;
        std::vector<int> ranks, throttled;
        std::optional<double> lowestClock, itsMaximum;
        for (const DisplayInfo* display : displays) {
            ranks.push_back(display->rank);
            if (!display->machineState) continue;
            const MachineReading& before = display->machineState->before;
            const MachineReading& after = display->machineState->after;
            // The start load kept is the highest that any of the host's ranks read.
            if (before.load1min) load = std::max(load.value_or(*before.load1min), *before.load1min);
            // The CPU count is taken from the first rank that reports one.
            if (!cpus) cpus = before.cpus;
            if (display->software.value_or(false)) {
                // Only software-rendering ranks are checked, and the before reading is checked
                // first. A rank is listed once, under the first governor it shows that is not
                // performance.
                for (const MachineReading* reading : {&before, &after}) {
                    if (reading->cpuGovernor && *reading->cpuGovernor != "performance") {
                        softwareByGovernor[*reading->cpuGovernor].push_back(display->rank);
                        break;
                    }
                }
            }
            // A rank counts as throttled when its end clock is below gpuClockShare of its maximum.
            // The lowest such clock and its own maximum are kept for the message.
            if (after.gpu && after.gpu->clockMhz && after.gpu->clockMaxMhz &&
                *after.gpu->clockMhz < gpuClockShare * *after.gpu->clockMaxMhz) {
                throttled.push_back(display->rank);
                if (!lowestClock || *after.gpu->clockMhz < *lowestClock) {
                    lowestClock = after.gpu->clockMhz;
                    itsMaximum = after.gpu->clockMaxMhz;
                }
            }
        }
        const std::string where = "warning: host " + host + ": ";
        const int own = static_cast<int>(ranks.size());
        // The host counts as busy when the start load exceeds the CPUs left after one per rank.
        // With 8 CPUs and 2 ranks, a load of 6.5 is above 6 and warns, while 6.0 does not.
        if (load && cpus && *load > *cpus - own) {
            out.push_back(where + "busy when the job started: load " + numberText(*load) +
                          " on " + std::to_string(*cpus) + " CPUs, above " +
                          std::to_string(*cpus) + " less the job's " + std::to_string(own) +
                          " (" + ranksText(ranks) +
                          "): other work took CPU time from the ranks");
        }
        for (const auto& [governor, software] : softwareByGovernor) {
            out.push_back(where + "CPU governor " + governor + ", not performance, while " +
                          ranksText(software) + (software.size() == 1 ? " renders" : " render") +
                          " in software: the clock may change under the job");
        }
        if (!throttled.empty()) {
            out.push_back(where + "the GPU ended at " + numberText(*lowestClock) +
                          " MHz, below " + numberText(gpuClockShare * 100) + " % of its " +
                          numberText(*itsMaximum) + " MHz maximum (" + ranksText(throttled) +
                          "): it was throttled or clocked down");
        }
    }
    return out;
}

std::vector<std::string> machineStateDifferences(
    const std::vector<std::vector<JobMetadata>>& baseRuns,
    const std::vector<std::vector<JobMetadata>>& newRuns) {
    std::vector<std::string> out;
    // Each side's runs are pooled per host first, so a difference compares all of one side's
    // readings with all of the other's.
    const auto base = readingsOf(baseRuns), next = readingsOf(newRuns);
    for (const auto& [host, a] : base) {
        const auto found = next.find(host);
        // Hosts that appear on only one side are not compared.
        if (found == next.end()) continue;
        const HostReadings& b = found->second;
        const std::string where = "host " + host + ": ";
        const std::pair<const char*, std::pair<const std::set<std::string>*,
                                                const std::set<std::string>*>> sets[] = {
            {"CPUs", {&a.cpus, &b.cpus}},
            {"CPU governor", {&a.governors, &b.governors}},
            {"CPU maximum MHz", {&a.cpuMaxMhz, &b.cpuMaxMhz}},
            {"GPU read from", {&a.gpuSources, &b.gpuSources}},
            {"GPU maximum MHz", {&a.gpuMaxMhz, &b.gpuMaxMhz}}};
        for (const auto& [name, values] : sets) {
            // Sets are compared whole: any value present on one side only is a difference, for
            // example governors performance -> performance, powersave.
            if (*values.first != *values.second)
                out.push_back(where + name + " " + setText(*values.first) + " -> " +
                              setText(*values.second));
        }
        // Compares the two lows and the two highs. Two ranges are apart when either end moved by
        // more than margin, scaled by the larger high when relative. An empty side is never apart.
        // Loads of 0.2 to 0.5 against 0.3 to 1.8 differ, since the highs are 1.3 apart and the
        // margin is 1.
        const auto apart = [](const std::vector<double>& x, const std::vector<double>& y,
                              double margin, bool relative) {
            if (x.empty() || y.empty()) return false;
            const auto [xl, xh] = std::minmax_element(x.begin(), x.end());
            const auto [yl, yh] = std::minmax_element(y.begin(), y.end());
            const double scale = relative ? std::max(*xh, *yh) : 1;
            return std::fabs(*xl - *yl) > margin * scale || std::fabs(*xh - *yh) > margin * scale;
        };
        const struct {
            const char* name;
            const std::vector<double>& x;
            const std::vector<double>& y;
            double margin;
            bool relative;
        } ranges[] = {{"load at the start", a.loadsAtStart, b.loadsAtStart, loadWander, false},
                      {"temperature at the end (C)", a.temperaturesAtEnd, b.temperaturesAtEnd,
                       temperatureWander, false},
                      {"GPU MHz at the end", a.gpuClocksAtEnd, b.gpuClocksAtEnd, clockWander,
                       true}};
        for (const auto& range : ranges) {
            if (apart(range.x, range.y, range.margin, range.relative))
                out.push_back(where + range.name + " " + rangeText(range.x) + " -> " +
                              rangeText(range.y));
        }
    }
    return out;
}
