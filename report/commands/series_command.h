// benchreport on a folder of runs (benchjob --runs): the series' table or JSON, with the plot
// and the page when asked for.
#pragma once

#include "commands/command_line.h"

// options.inputs holds the one folder. Returns the exit status.
int seriesCommand(const Options& options);
