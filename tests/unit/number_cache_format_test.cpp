// The cache file's pure parts: a header read back as written, headers that must be refused, the
// key and size checks, where the cache lives and which file systems count as remote.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "number_cache_format.h"

namespace {

// Fill version 7 and 65536 elements; 65536 also shows up in the expected file name and in the size
// sums below.
const CacheKey key{7, 65536};
const CacheHeader header{.key = key, .checksum = 0x0123456789ABCDEFull, .writer = "build abc"};

}  // namespace

TEST(CacheHeader, ReadsBackWhatWasWritten) {
    const std::string bytes = encodeHeader(header);
    ASSERT_EQ(bytes.size(), HeaderBytes);
    // decodeHeader reports either a header or a problem text, and the problem is printed when the
    // header is missing.
    const HeaderReading reading = decodeHeader(bytes);
    ASSERT_TRUE(reading.header) << reading.problem;
    EXPECT_EQ(reading.header->key.fillVersion, 7u);
    EXPECT_EQ(reading.header->key.elementCount, 65536);
    EXPECT_EQ(reading.header->checksum, header.checksum);
    EXPECT_EQ(reading.header->writer, "build abc");
    // An empty string from keyMismatch means the key matches.
    EXPECT_EQ(keyMismatch(*reading.header, key), "");
}

TEST(CacheHeader, LongWriterIsCutAndStillEndsInsideItsField) {
    CacheHeader longWriter = header;
    longWriter.writer = std::string(2 * WriterBytes, 'w');
    // The writer is twice its field's width, so encodeHeader has to cut it.
    const HeaderReading reading = decodeHeader(encodeHeader(longWriter));
    ASSERT_TRUE(reading.header);
    // One byte of the field stays free, so the cut name keeps WriterBytes - 1 characters; the
    // intact checksum shows the cut did not spill into the next field.
    EXPECT_EQ(reading.header->writer, std::string(WriterBytes - 1, 'w'));
    EXPECT_EQ(reading.header->checksum, header.checksum);
}

TEST(CacheHeader, ForeignOrDamagedHeadersAreRefused) {
    struct Case {
        const char* what;
        std::size_t at;     // byte to change
        char value;
        const char* problem;
    };
    const Case cases[] = {
        {"magic", 0, 'X', "not a number cache file"},
        {"byte order", 8, 0x01, "written in another byte order"},
        {"layout", 12, 0x09, "written in file layout 9, this build's is 1"},
    };
    for (const Case& c : cases) {
        std::string bytes = encodeHeader(header);
        // Each case damages one byte at the offset shown: 0 for the magic, 8 for the byte order
        // and 12 for the layout.
        bytes[c.at] = c.value;
        const HeaderReading reading = decodeHeader(bytes);
        EXPECT_FALSE(reading.header) << c.what;
        EXPECT_EQ(reading.problem, c.problem) << c.what;
    }
    // A header cut to 100 bytes, short of HeaderBytes, is refused with the same text as a wrong
    // magic.
    EXPECT_EQ(decodeHeader(encodeHeader(header).substr(0, 100)).problem, "not a number cache file");
}

TEST(CacheHeader, KeyAndSizeMismatchesSayWhatDiffers) {
    EXPECT_EQ(keyMismatch(header, {8, 65536}), "made by fill version 7, this build's is 8");
    EXPECT_EQ(keyMismatch(header, {7, 100}), "it holds 65536 elements, this build needs 100");
    // Eight bytes per double after the header; 65536 * 8 = 524288, so the 528384 expected below
    // puts HeaderBytes at 4096.
    EXPECT_EQ(cacheFileBytes(key), HeaderBytes + 65536 * 8);
    EXPECT_EQ(sizeMismatch(cacheFileBytes(key), key), "");
    EXPECT_EQ(sizeMismatch(512, key), "512 bytes long, 528384 expected");
}

TEST(CacheHeader, EachKeyHasItsOwnFiles) {
    EXPECT_EQ(cacheFileName(key), "numbers-v7-65536.bin");
    EXPECT_EQ(lockFileName(key), "numbers-v7-65536.lock");
    EXPECT_NE(cacheFileName({8, 65536}), cacheFileName(key));
    EXPECT_NE(cacheFileName({7, 65537}), cacheFileName(key));
}

// Reading the cases: "off" disables the cache, and an explicit folder is kept even on a network
// file system. Empty strings count as unset. A relative XDG value is ignored in favour of
// HOME/.cache. A network base, or no usable base, gives /var/tmp with the uid 1000 appended.
TEST(CacheFolder, FromTheVariableTheUsersCacheOrVarTmp) {
    struct Case {
        const char* setting;
        const char* xdg;
        const char* home;
        bool network;
        std::optional<std::string> folder;
    };
    const Case cases[] = {
        {"off", "/x", "/h", false, std::nullopt},
        {"/scratch/c", "/x", "/h", true, "/scratch/c"},
        {"", "/x", "/h", false, "/x/shardfall"},
        {nullptr, "/x", "/h", false, "/x/shardfall"},
        {nullptr, "relative", "/h", false, "/h/.cache/shardfall"},
        {nullptr, nullptr, "/h", false, "/h/.cache/shardfall"},
        {nullptr, "", "/h", true, "/var/tmp/shardfall-1000"},
        {nullptr, nullptr, nullptr, false, "/var/tmp/shardfall-1000"},
        {nullptr, nullptr, "", false, "/var/tmp/shardfall-1000"},
    };
    for (const Case& c : cases) {
        const auto base = userCacheBase(c.xdg, c.home);
        EXPECT_EQ(cacheFolder(c.setting, base, c.network, 1000), c.folder)
            << (c.setting ? c.setting : "(unset)") << " " << (c.xdg ? c.xdg : "(unset)") << " "
            << (c.home ? c.home : "(unset)") << " network " << c.network;
    }
}

TEST(CacheFolder, NetworkFileSystemsAreKnownByTheirType) {
    EXPECT_TRUE(isNetworkFileSystem(0x6969));                                  // NFS
    EXPECT_TRUE(isNetworkFileSystem(0xFF534D42));                              // CIFS
    // A 32-bit statfs reports the CIFS magic as a negative int32; after sign extension it must
    // still be recognized.
    EXPECT_TRUE(isNetworkFileSystem(static_cast<std::int32_t>(0xFF534D42)));   // 32-bit statfs
    EXPECT_TRUE(isNetworkFileSystem(0xFE534D42));                              // SMB2
    EXPECT_FALSE(isNetworkFileSystem(0xEF53));                                 // ext4
    EXPECT_FALSE(isNetworkFileSystem(0x01021994));                             // tmpfs
    EXPECT_FALSE(isNetworkFileSystem(0x9123683E));                             // Btrfs
}
