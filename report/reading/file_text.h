// Reading a whole file into memory: the one place the report reads a file's bytes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

// The file's bytes; absent when it is a folder or cannot be read, with the reason ("is a
// folder", "cannot be read (No such file or directory)") in *reason when one is given.
std::optional<std::string> fileText(const std::filesystem::path& path,
                                    std::string* reason = nullptr);
