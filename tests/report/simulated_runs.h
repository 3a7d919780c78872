// Runs made in memory for the comparison's tests: shardfall ranks whose frame times follow a
// model of run-to-run and frame-to-frame noise.
#pragma once

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "figures/run_comparison.h"

// A run's frames share its conditions: a run-level factor (lognormal, runSpread) for the whole
// job, a smaller one per rank, and frame noise correlated from frame to frame (AR(1), lag
// correlation frameCorrelation, lognormal frameSpread). speed divides every frame time.
struct RunModel {
    int ranks = 2;
    int frames = 20;
    double runSpread = 0.03;
    double rankSpread = 0.01;
    double frameSpread = 0.05;
    double frameCorrelation = 0.7;
};

// Frame f (from 1) draws 1000 * f triangles in base time 0.001 + 1e-6 * triangles.
inline ComparedJob simulatedRun(const RunModel& model, double speed, std::mt19937_64& random,
                                const std::string& label) {
    std::normal_distribution<double> normal;
    ComparedJob job;
    job.label = label;
    job.report.job.program = Program::Shardfall;
    const double runFactor = std::exp(model.runSpread * normal(random));
    const double innovation = std::sqrt(1 - model.frameCorrelation * model.frameCorrelation);
    for (int rank = 1; rank <= model.ranks; ++rank) {
        RankReport r;
        r.run.program = Program::Shardfall;
        r.run.rank = rank;
        r.run.host = "sim";
        const double rankFactor = runFactor * std::exp(model.rankSpread * normal(random));
        double noise = normal(random);
        for (int f = 1; f <= model.frames; ++f) {
            noise = model.frameCorrelation * noise + innovation * normal(random);
            FrameBlock frame;
            frame.triangles = 1000 * f;
            frame.frameTime = (0.001 + 1e-6 * static_cast<double>(frame.triangles)) * rankFactor *
                              std::exp(model.frameSpread * noise) / speed;
            r.run.frames.push_back(frame);
        }
        job.report.ranks.push_back(std::move(r));
    }
    return job;
}

inline std::vector<ComparedJob> simulatedSet(const RunModel& model, double speed, int runs,
                                             std::mt19937_64& random, const std::string& side) {
    std::vector<ComparedJob> out;
    for (int i = 1; i <= runs; ++i)
        out.push_back(simulatedRun(model, speed, random, side + "/run-" + std::to_string(i)));
    return out;
}
