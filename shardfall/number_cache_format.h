// The number buffer's cache file, its pure parts: the key that decides the bytes, the header
// that starts the file, what a header or a file size says about the file, and where the cache
// lives. The file I/O around them is number_cache.cpp.
//
// A cache file is a header of HeaderBytes bytes followed by the buffer's bytes as they lie in
// memory. The header holds, in this machine's byte order:
//   offset  0  magic            8 bytes, "SFNUMBUF"
//   offset  8  byte-order mark  uint32 0x01020304
//   offset 12  layout version   uint32, CacheLayoutVersion
//   offset 16  fill version     uint32, NumberFillVersion of the build that wrote it
//   offset 20  (zero)           uint32
//   offset 24  element count    int64
//   offset 32  checksum         uint64, XXH3 (64 bits, seed 0) of the buffer's bytes
//   offset 40  writer           text of WriterBytes bytes, zero-padded: the build that wrote it
//   the rest up to HeaderBytes  zero
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Everything that decides the buffer's bytes.
struct CacheKey {
    std::uint32_t fillVersion;
    std::int64_t elementCount;
};

struct CacheHeader {
    CacheKey key;
    std::uint64_t checksum;
    std::string writer;
};

inline constexpr std::size_t HeaderBytes = 4096;
inline constexpr std::size_t WriterBytes = 256;
inline constexpr std::uint32_t CacheLayoutVersion = 1;

// The header's bytes (HeaderBytes of them); a longer writer text is cut to WriterBytes - 1.
std::string encodeHeader(const CacheHeader& header);

// The header that `bytes` hold, or what is wrong with them ("not a number cache file", "written
// in another byte order", "written in another layout").
struct HeaderReading {
    std::optional<CacheHeader> header;
    std::string problem;
};
HeaderReading decodeHeader(std::string_view bytes);

// Empty when a file of `fileBytes` bytes whose header reads as `header` holds the buffer for
// `wanted`; otherwise why it does not ("made by fill version 3, this build's is 1", "it holds
// 100 elements, this build needs 67108864", "512 bytes long, 536875008 expected").
std::string keyMismatch(const CacheHeader& header, const CacheKey& wanted);
std::string sizeMismatch(std::uint64_t fileBytes, const CacheKey& wanted);
std::uint64_t cacheFileBytes(const CacheKey& key);

// File names in the cache folder: one per key, so that builds of different fills keep apart.
std::string cacheFileName(const CacheKey& key);
std::string lockFileName(const CacheKey& key);

// The variable that sets the cache folder; the value CacheOffValue switches the cache off.
inline constexpr const char* CachePathVariable = "SHARDFALL_CACHE_PATH";
inline constexpr std::string_view CacheOffValue = "off";

// The folder of the user's caches: XDG_CACHE_HOME when it is an absolute path, else HOME/.cache
// when HOME is one; none without either.
std::optional<std::string> userCacheBase(const char* xdgCacheHome, const char* home);

// Where the cache lives, or nothing when it is switched off. `setting` is the variable's value:
// "off" switches it off, any other non-empty value is the folder. Unset or empty: the
// user's cache base's "shardfall" folder, unless there is no base or it is on a network file
// system (`baseOnNetwork`); then a folder of the user's own in /var/tmp.
std::optional<std::string> cacheFolder(const char* setting, const std::optional<std::string>& base,
                                       bool baseOnNetwork, unsigned userId);

// True for the statfs type of a file system that lives on another machine (NFS, SMB/CIFS, AFS,
// Ceph, Lustre, GPFS, 9P, FUSE and the like): a cache there would not be node-local.
bool isNetworkFileSystem(std::int64_t statfsType);
