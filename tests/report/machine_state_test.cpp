// Machine-state warnings of one job and the differences of two sides, from job.json texts.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "reading/job_json.h"
#include "reading/machine_state.h"

namespace {

using Json = nlohmann::json;

// One host's reading as job.json holds it, with 4 CPUs, fixed clocks and no temperature, so that a
// case varies only the load, the governor and the GPU; a null gpu is a host without one.
Json reading(double load, const Json& governor, const Json& gpu = nullptr) {
    return {{"load_1min", load}, {"cpus", 4},          {"cpu_governor", governor},
            {"cpu_mhz", 2000.0}, {"cpu_max_mhz", 3000.0}, {"temperature_c", nullptr},
            {"gpu", gpu}};
}

// The maximum is fixed at 2000 MHz, so the clock given is a share of it: 1600 is 80 % and 1900 is
// 95 %, on either side of the 90 % that the warning names.
Json gpuAt(double clock) {
    return {{"source", "amdgpu"}, {"clock_mhz", clock}, {"clock_max_mhz", 2000.0},
            {"temperature_c", 60.0}, {"power_w", nullptr}};
}

// Two window ranks on host h1 with the states given (after defaults to before).
JobMetadata jobOf(const Json& before, const Json& after, bool software = true) {
    Json job{{"schema_version", 1}, {"program", "shardfall"}, {"displays", Json::array()}};
    // Two ranks on one host, so a warning names them together as "ranks 1, 2" and the busy limit
    // takes both off the CPUs: 4 less 2 leaves room for a load of 2.
    for (int rank : {1, 2}) {
        job["displays"].push_back({{"rank", rank},
                                   {"host", "h1"},
                                   {"software", software},
                                   {"gl_renderer", "llvmpipe"},
                                   {"machine_state", {{"before", before}, {"after", after}}}});
    }
    // The job goes through parseJobJson as text, so the machine_state fields are read as a real
    // job.json's would be; only the metadata of the outcome is kept.
    return parseJobJson(job.dump()).metadata;
}

}  // namespace

// Only the load at the start is held against the limit, since the "busy" case ends at 0, and only
// the GPU clock at the end counts: "GPU at 95 %" starts at 1000 MHz, half the maximum, and warns
// of nothing. A powersave governor warns only while the ranks render in software, and a null
// governor warns of nothing.
TEST(MachineState, WarnsOfABusyHostAWanderingGovernorAndAClockedDownGpu) {
    const struct {
        const char* name;
        JobMetadata job;
        std::vector<std::string> warnings;
    } cases[] = {
        {"quiet", jobOf(reading(0.5, "performance"), reading(2, "performance")), {}},
        // 4 CPUs less the job's 2 ranks: a load of 2 at the start is still room, 2.5 is not.
        {"at the limit", jobOf(reading(2, "performance"), reading(2, "performance")), {}},
        {"busy", jobOf(reading(2.5, "performance"), reading(0, "performance")),
         {"warning: host h1: busy when the job started: load 2.5 on 4 CPUs, above 4 less the "
          "job's 2 (ranks 1, 2): other work took CPU time from the ranks"}},
        {"powersave, software", jobOf(reading(0, "powersave"), reading(0, "powersave")),
         {"warning: host h1: CPU governor powersave, not performance, while ranks 1, 2 render "
          "in software: the clock may change under the job"}},
        {"powersave, a GPU", jobOf(reading(0, "powersave"), reading(0, "powersave"), false), {}},
        {"no cpufreq", jobOf(reading(0, nullptr), reading(0, nullptr)), {}},
        {"GPU at 80 %", jobOf(reading(0, nullptr, gpuAt(2000)), reading(0, nullptr, gpuAt(1600)), false),
         {"warning: host h1: the GPU ended at 1600 MHz, below 90 % of its 2000 MHz maximum "
          "(ranks 1, 2): it was throttled or clocked down"}},
        {"GPU at 95 %", jobOf(reading(0, nullptr, gpuAt(1000)), reading(0, nullptr, gpuAt(1900)), false), {}},
        // Nothing read: nothing to warn of, and no error.
        {"not available", jobOf(Json::object(), nullptr), {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(machineStateWarnings({c.job}), c.warnings) << c.name;
}

TEST(MachineState, DifferencesOfTheSidesAreThoseBeyondAQuietMachinesWander) {
    // The base each case is held against: "alike" moves the start load from 0.2 to 0.9 and the end
    // load from 0.4 to 1 without any difference listed, while a start load of 3.5 is listed, named
    // by the start figures alone.
    const JobMetadata quiet = jobOf(reading(0.2, "performance"), reading(0.4, "performance"));
    const struct {
        const char* name;
        JobMetadata next;
        std::vector<std::string> differences;
    } cases[] = {
        {"alike", jobOf(reading(0.9, "performance"), reading(1, "performance")), {}},
        {"governor", jobOf(reading(0.2, "powersave"), reading(0.4, "powersave")),
         {"host h1: CPU governor performance -> powersave"}},
        {"load", jobOf(reading(3.5, "performance"), reading(3, "performance")),
         {"host h1: load at the start 0.2 -> 3.5"}},
    };
    // Each side is given as a list holding its one job, and the expected differences are compared
    // in full, so an empty list asserts that nothing is listed.
    for (const auto& c : cases)
        EXPECT_EQ(machineStateDifferences({{quiet}}, {{c.next}}), c.differences) << c.name;
}
