// The command lines of the store's commands: --db and the options that take a value, each
// "--name VALUE" or "--name=VALUE" and repeatable, the flags, and the rest in order.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct StoreCommandLine {
    std::optional<std::string> db;
    std::map<std::string, std::vector<std::string>> values;  // option -> its values in order
    std::vector<std::string> flags;                           // the flags given
    std::vector<std::string> positional;
    bool help = false;
    std::optional<std::string> error;
};

StoreCommandLine parseStoreCommandLine(const std::vector<std::string>& args,
                                       const std::vector<std::string>& valueOptions,
                                       const std::vector<std::string>& flagOptions = {});

// "KEY=VALUE" split at its first "="; absent without one or with an empty key.
std::optional<std::pair<std::string, std::string>> keyValue(const std::string& text);
