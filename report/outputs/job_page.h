// The job's page: one self-contained HTML file (style, script, charts and screenshots inline;
// it fetches nothing) with the job's warnings first, its figures, where and on what it ran,
// a sortable row per rank (the columns the table shows), the hosts, the charts and the
// screenshots.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "reading/job_provenance.h"
#include "figures/job_figures.h"

struct JobPageSources {
    std::string label;                     // the folder or files the job was read from
    std::optional<Provenance> provenance;  // from job.json
    std::vector<Screenshot> screenshots;
    std::size_t screenshotsLeftOut = 0;
    std::vector<ImageGroup> images;  // the ranks by picture, the first ones' PNGs read
};

// At most this many screenshots are embedded, to keep the page small.
inline constexpr std::size_t screenshotsShown = 16;

// Warnings, worst first: files not reported, a launcher that failed, software rendering,
// the job's own warnings and notes (different workloads, missing ranks), incomplete ranks and
// the ranks' notes. Each is one line of text.
struct PageWarning {
    bool error = false;
    std::string text;
};
std::vector<PageWarning> pageWarnings(const Report& report, const JobPageSources& sources);

std::string formatHtml(const Report& report, const JobPageSources& sources);

// Reads job.json and the screenshots of the folder the job was read from (the first argument
// that is a folder, else the first file's folder).
JobPageSources jobPageSources(const std::vector<std::string>& inputs);
