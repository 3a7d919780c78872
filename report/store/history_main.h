// benchreport history, and benchreport compare --db: the store's runs as a history or as the
// two sides of a comparison.
#pragma once

#include <string>
#include <vector>

#include "store/store_main.h"

int historyMain(const std::vector<std::string>& args);

// compare is benchreport compare on folders; each side's runs are written out for it.
int storedCompareMain(const std::vector<std::string>& args, const CommandMain& compare);
