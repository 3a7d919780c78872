// The context of a comparison in which both sides ran one program binary: then only their
// environment can make the difference, and the variables that differ are named.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "figures/run_comparison.h"

using Environment = std::map<std::string, std::string>;

// "same binary (SHA-256 0123456789ab) on both sides, which differ only in environment: A, B"
// when every run of both sides recorded the same program_sha256; absent otherwise. The
// environments are the series' (base_env, new_env), when known.
std::optional<std::string> sameBinaryContext(const std::vector<ComparedJob>& base,
                                             const std::vector<ComparedJob>& next,
                                             const std::optional<Environment>& baseEnvironment,
                                             const std::optional<Environment>& newEnvironment);

// The environment a series record (benchjob --ab's DIR/job.json, beside the side's folder
// side) gives that side; absent when there is none.
std::optional<Environment> sideEnvironment(const std::filesystem::path& side);
