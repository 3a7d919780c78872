// Reading the checked-in results fixtures in the report's tests.
#pragma once

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "reading/results_file.h"

inline std::filesystem::path fixturePath(const std::string& job, int rank) {
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(RESULTS_FIXTURES) + "/" + job)) {
        const std::optional<NameFields> fields = fieldsFromName(entry.path().filename().string());
        if (fields && fields->rank == rank) return entry.path();
    }
    return {};
}

// The lines of a text, each without its newline; empty lines kept.
inline std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

inline std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string fixtureText(const std::string& job, int rank) {
    return fileText(fixturePath(job, rank));
}

inline ResultsRun fixtureRun(const std::string& job, int rank) {
    return parseResults(fixtureText(job, rank)).run;
}

// Relative closeness for figures computed from the fixtures.
inline bool near(double actual, double expected, double relative = 1e-9) {
    return std::fabs(actual - expected) <= relative * std::fabs(expected);
}

#include <algorithm>

#include "figures/job_figures.h"

// What benchreport builds from a fixture job folder, without the program.
// metadataText, when given, stands in for the job.json of the folder.
inline Report fixtureReport(const std::string& job, const std::string& metadataText = "") {
    const std::filesystem::path dir = std::string(RESULTS_FIXTURES) + "/" + job;
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (fieldsFromName(entry.path().filename().string())) paths.push_back(entry.path());
    }
    std::sort(paths.begin(), paths.end());
    const JobMetadata metadata =
        metadataText.empty() ? readJobJson(dir)->metadata : parseJobJson(metadataText).metadata;
    std::vector<ParsedFile> files;
    for (const auto& path : paths) {
        ParsedFile file;
        file.file = path.string();
        file.outcome = parseResults(fileText(path), path.filename().string());
        describeFromJob(file, metadata);
        files.push_back(std::move(file));
    }
    return assembleReport(std::move(files), {metadata});
}
