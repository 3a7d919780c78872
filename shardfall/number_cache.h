// The number buffer from a verified cache file on node-local storage, or filled and stored there.
// The first process that needs the buffer fills it and stores it; those that start at the same
// moment wait for it (a lock on a file beside the cache file) and then read what it stored.
// Every process reads into its own buffer and checks the checksum of the whole buffer before
// using it. Any doubt about the cache means a fill, said in one line; the cache never fails
// the run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "number_fill.h"

enum class BufferSource { Cache, Fill };

// "cache", "fill": the words job.json records.
std::string_view bufferSourceName(BufferSource source);

struct NumberSupply {
    BufferSource source;
    std::string note;  // empty, or one line: why the buffer was filled and whether it was stored
};

// Puts the fill's bytes into numbers[0, count): read from the cache file in `folder` when that
// holds them intact, otherwise filled through `path` and stored there for the next start.
NumberSupply supplyNumbers(double* numbers, std::int64_t count, FillPath path,
                           const std::string& folder);

// The cache folder that the environment gives (see cacheFolder), or none when it is switched off.
std::optional<std::string> cacheFolderFromEnvironment();

// The program's way to the buffer: the folder from the environment (switched off: a plain fill),
// the note on stderr, and the source written to the file that BufferSourcePathVariable names,
// when it names one.
BufferSource prepareNumbers(double* numbers, std::int64_t count, FillPath path);

// Set by the launcher: the file where the program writes how its buffer was made ("cache" or
// "fill"), so that the launcher learns it without reading the program's output.
inline constexpr const char* BufferSourcePathVariable = "SHARDFALL_BUFFER_SOURCE_PATH";
