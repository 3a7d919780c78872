// The cache file's header, key and place: pure computations over bytes and texts.
#include "number_cache_format.h"

#include <algorithm>
#include <cstring>

namespace {

// encodeHeader copies the magic without a terminating zero. decodeHeader compares only its length
// of leading bytes.
constexpr std::string_view magic = "SFNUMBUF";
// Written by memcpy in this machine's byte order. A file written on a machine of the other order
// reads back as a different value, which decodeHeader reports before trusting any count.
constexpr std::uint32_t byteOrderMark = 0x01020304;

// These offsets into the HeaderBytes-long header must match the table in number_cache_format.h.
// Bytes 20 to 23 stay zero, so the int64 count starts at a multiple of 8.
constexpr std::size_t byteOrderAt = 8;
constexpr std::size_t layoutAt = 12;
constexpr std::size_t fillVersionAt = 16;
constexpr std::size_t countAt = 24;
constexpr std::size_t checksumAt = 32;
constexpr std::size_t writerAt = 40;

// Copies the value's bytes in native order. memcpy avoids unaligned stores, and the caller must
// leave sizeof value bytes at `at`.
template <typename T>
void put(std::string& bytes, std::size_t at, T value) {
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

// Reads the same way; decodeHeader calls it only after checking that at least HeaderBytes bytes
// are present.
template <typename T>
T get(std::string_view bytes, std::size_t at) {
    T value;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

// Fill version 1 and 100 elements give "v1-100", so cacheFileName gives "numbers-v1-100.bin" and
// lockFileName gives "numbers-v1-100.lock".
std::string keyText(const CacheKey& key) {
    return "v" + std::to_string(key.fillVersion) + "-" + std::to_string(key.elementCount);
}

}  // namespace

std::string encodeHeader(const CacheHeader& header) {
    // Starting from HeaderBytes zeros leaves the unused word, the padding and the writer field's
    // tail zero.
    std::string bytes(HeaderBytes, '\0');
    std::memcpy(bytes.data(), magic.data(), magic.size());
    put(bytes, byteOrderAt, byteOrderMark);
    put(bytes, layoutAt, CacheLayoutVersion);
    put(bytes, fillVersionAt, header.key.fillVersion);
    put(bytes, countAt, header.key.elementCount);
    put(bytes, checksumAt, header.checksum);
    // Copying at most WriterBytes - 1 bytes keeps a final zero, which decodeHeader's find('\0')
    // needs to end the text.
    std::memcpy(bytes.data() + writerAt, header.writer.data(),
                std::min(header.writer.size(), WriterBytes - 1));
    return bytes;
}

HeaderReading decodeHeader(std::string_view bytes) {
    // A short or foreign file is turned away here, before any field is read.
    if (bytes.size() < HeaderBytes || bytes.substr(0, magic.size()) != magic) {
        return {std::nullopt, "not a number cache file"};
    }
    if (get<std::uint32_t>(bytes, byteOrderAt) != byteOrderMark) {
        return {std::nullopt, "written in another byte order"};
    }
    // The layout is checked before the key fields are read, so a file of another layout never has
    // its fields taken at this layout's offsets.
    const auto layout = get<std::uint32_t>(bytes, layoutAt);
    if (layout != CacheLayoutVersion) {
        return {std::nullopt, "written in file layout " + std::to_string(layout) + ", this build's is " +
                                  std::to_string(CacheLayoutVersion)};
    }
    // If the field holds no zero byte, find returns npos and all WriterBytes bytes become the
    // text.
    const std::string_view writerField = bytes.substr(writerAt, WriterBytes);
    CacheHeader header{
        .key = {get<std::uint32_t>(bytes, fillVersionAt), get<std::int64_t>(bytes, countAt)},
        .checksum = get<std::uint64_t>(bytes, checksumAt),
        .writer = std::string(writerField.substr(0, writerField.find('\0'))),
    };
    return {std::move(header), {}};
}

std::string keyMismatch(const CacheHeader& header, const CacheKey& wanted) {
    // The fill version is compared first, so a file that differs in both version and count reports
    // only the version.
    if (header.key.fillVersion != wanted.fillVersion) {
        return "made by fill version " + std::to_string(header.key.fillVersion) +
               ", this build's is " + std::to_string(wanted.fillVersion);
    }
    if (header.key.elementCount != wanted.elementCount) {
        return "it holds " + std::to_string(header.key.elementCount) + " elements, this build needs " +
               std::to_string(wanted.elementCount);
    }
    return {};
}

std::uint64_t cacheFileBytes(const CacheKey& key) {
    // For example, 67108864 elements give 4096 + 67108864 * 8 = 536875008 bytes.
    return HeaderBytes + static_cast<std::uint64_t>(key.elementCount) * sizeof(double);
}

std::string sizeMismatch(std::uint64_t fileBytes, const CacheKey& wanted) {
    const std::uint64_t expected = cacheFileBytes(wanted);
    if (fileBytes == expected) {
        return {};
    }
    return std::to_string(fileBytes) + " bytes long, " + std::to_string(expected) + " expected";
}

std::string cacheFileName(const CacheKey& key) { return "numbers-" + keyText(key) + ".bin"; }

std::string lockFileName(const CacheKey& key) { return "numbers-" + keyText(key) + ".lock"; }

std::optional<std::string> userCacheBase(const char* xdgCacheHome, const char* home) {
    // Only absolute paths count; an empty or relative value falls through to HOME, then to none.
    if (xdgCacheHome != nullptr && xdgCacheHome[0] == '/') {
        return std::string(xdgCacheHome);
    }
    if (home != nullptr && home[0] == '/') {
        return std::string(home) + "/.cache";
    }
    return std::nullopt;
}

std::optional<std::string> cacheFolder(const char* setting, const std::optional<std::string>& base,
                                       bool baseOnNetwork, unsigned userId) {
    if (setting != nullptr && setting[0] != '\0') {
        // This compares the text with "off" through string_view, not the pointer.
        if (setting == CacheOffValue) {
            return std::nullopt;
        }
        return std::string(setting);
    }
    // For example, a base of /home/u/.cache off the network gives /home/u/.cache/shardfall.
    // Without a base, or on a network, user id 1000 gives /var/tmp/shardfall-1000.
    if (base && !baseOnNetwork) {
        return *base + "/shardfall";
    }
    return "/var/tmp/shardfall-" + std::to_string(userId);
}

bool isNetworkFileSystem(std::int64_t statfsType) {
    // The kernel's magic numbers (linux/magic.h and the file systems' own headers), compared in
    // their 32 bits: a 32-bit statfs gives the larger ones as negative numbers.
    static constexpr std::uint32_t networkTypes[] = {
        0x6969,      // NFS
        0x517B,      // SMB
        0xFF534D42,  // CIFS
        0xFE534D42,  // SMB2
        0x564C,      // NCP
        0x73757245,  // Coda
        0x5346414F,  // AFS (OpenAFS)
        0x6B414653,  // AFS (kernel)
        0x00C36400,  // Ceph
        0x0BD00BD0,  // Lustre
        0x47504653,  // GPFS
        0x01161970,  // GFS2
        0x7461636F,  // OCFS2
        0x01021997,  // 9P
        0x20030528,  // OrangeFS
        0x65735546,  // FUSE (sshfs and other remote mounts among them)
        0x19830326,  // FhGFS / BeeGFS
    };
    // This is a linear search of the table; any type not listed counts as local.
    return std::find(std::begin(networkTypes), std::end(networkTypes),
                     static_cast<std::uint32_t>(statfsType)) !=
           std::end(networkTypes);
}
