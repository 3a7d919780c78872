// benchreport on one job: its results files (or folders) reported as a table, CSV or JSON, with
// the plot and the page when asked for.
#pragma once

#include "commands/command_line.h"

// Returns the exit status.
int jobCommand(const Options& options);
