// One reader for the store commands' options.
#include "store/store_options.h"

#include <algorithm>

StoreCommandLine parseStoreCommandLine(const std::vector<std::string>& args,
                                       const std::vector<std::string>& valueOptions,
                                       const std::vector<std::string>& flagOptions) {
    StoreCommandLine out;
    // --db is accepted by every store command and kept apart from the other values: a repeated
    // --db keeps the last, while the other options keep each value in order.
    std::vector<std::string> withValue = valueOptions;
    withValue.push_back("--db");
    for (std::size_t i = 0; i < args.size() && !out.error; ++i) {
        const std::string& arg = args[i];
        // Help is recorded but parsing goes on, so an unknown option after it still sets an error.
        if (arg == "-h" || arg == "--help") {
            out.help = true;
            continue;
        }
        if (std::find(flagOptions.begin(), flagOptions.end(), arg) != flagOptions.end()) {
            out.flags.push_back(arg);
            continue;
        }
        bool taken = false;
        for (const std::string& name : withValue) {
            std::optional<std::string> value;
            // The space form takes the next argument whatever it is, so "--label --db" stores
            // "--db" as a label value.
            if (arg == name) {
                if (i + 1 == args.size()) {
                    out.error = name + " needs a value";
                    break;
                }
                value = args[++i];
            } else if (arg.starts_with(name + "=")) {
                value = arg.substr(name.size() + 1);
            } else {
                continue;
            }
            if (name == "--db") out.db = *value;
            else out.values[name].push_back(*value);
            taken = true;
            break;
        }
        if (taken || out.error) continue;
        // A lone "-" counts as positional; the loop stops at the first error.
        if (arg.size() > 1 && arg[0] == '-') out.error = "unknown option " + arg;
        else out.positional.push_back(arg);
    }
    return out;
}

std::optional<std::pair<std::string, std::string>> keyValue(const std::string& text) {
    const std::size_t at = text.find('=');
    // "a=b=c" splits into a and b=c, and "a=" gives an empty value; "=b" and "ab" give none.
    if (at == std::string::npos || at == 0) return std::nullopt;
    return std::pair(text.substr(0, at), text.substr(at + 1));
}
