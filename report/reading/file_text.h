// Reading a whole file into memory: the one place the report reads a file's bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

// What a file must be to be read: a regular file (a FIFO or device is never opened to wait on)
// of at most maxBytes, and, when holes are refused, without holes.
struct FileBounds {
    std::uintmax_t maxBytes = std::numeric_limits<std::uintmax_t>::max();
    std::string_view sizeName = "the";  // "more than <sizeName> <maxBytes>"
    bool refuseHoles = false;
};

// Why a file was not read.
struct Unread {
    std::string reason;  // "is a FIFO", "cannot be read (No such file or directory)"
    bool outOfBounds = false;  // not a file of the kind bounds asks, rather than a failed read
};

// The file's bytes; absent when it is not within bounds or cannot be read, with the reason in
// *unread when one is given.
std::optional<std::string> fileText(const std::filesystem::path& path, Unread* unread = nullptr,
                                    const FileBounds& bounds = {});
