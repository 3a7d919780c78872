// The state of the machine each window rank ran in, read before and after its run (job.json's
// displays[].machine_state): warnings of a busy host, a CPU governor that lets a software
// renderer's clock wander and a GPU that ended below its clock, and the differences of two
// sets of runs' machine states as a comparison's context.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

struct JobMetadata;

struct GpuReading {
    std::string source;  // nvidia-smi, amdgpu or i915
    std::optional<double> clockMhz, clockMaxMhz, temperatureC, powerW;
};

// A value that the machine did not answer is absent.
struct MachineReading {
    std::optional<double> load1min;
    std::optional<int> cpus;
    std::optional<std::string> cpuGovernor;
    std::optional<double> cpuMhz, cpuMaxMhz, temperatureC;
    std::optional<GpuReading> gpu;
};

struct MachineState {
    MachineReading before, after;
};

// Absent when the entry has no machine_state object.
std::optional<MachineState> machineStateOf(const nlohmann::json& entry);

// A GPU ending below this share of its maximum clock was throttled or clocked down.
inline constexpr double gpuClockShare = 0.9;

// One line per host whose load at the start exceeded its CPUs less the job's ranks on it, per
// host and governor other than performance under a software renderer, and per host whose GPU
// ended below gpuClockShare of its maximum clock; each names the ranks.
std::vector<std::string> machineStateWarnings(const std::vector<JobMetadata>& metadata);

// Differences of the two sides' machine states, per host on both sides, over all runs of each:
// CPUs, governor, CPU and GPU maximum clocks and GPU source when they differ; the load at the
// start, the temperature and the GPU clock at the end when their ranges differ by more than
// what a quiet machine varies (1 in load, 10 degrees, 10 % of a clock).
std::vector<std::string> machineStateDifferences(
    const std::vector<std::vector<JobMetadata>>& baseRuns,
    const std::vector<std::vector<JobMetadata>>& newRuns);
