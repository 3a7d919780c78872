// The number buffer through its cache, on real files in a scratch folder: a cold start fills
// and stores, a warm one reads the fill's bytes, every kind of doubt falls back to a fill with
// one line, and two processes starting together fill once. A small buffer stands in for the
// program's 512 MiB; the key holds the element count, so it gets a file of its own.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "number_cache.h"
#include "number_cache_format.h"

namespace {

// 65536 doubles at 8 bytes each; the count is part of the key, so this buffer never shares a file
// with a full-size one.
constexpr std::int64_t count = 1 << 16;  // 512 KiB
const CacheKey key{NumberFillVersion, count};

// The reference bytes: a fill with no cache involved, compared against every supplied buffer.
std::vector<double> filled() {
    std::vector<double> numbers(count);
    fillNumbers(numbers.data(), count, bestFillPath());
    return numbers;
}

bool sameBytes(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            // Skips only "." and ".." (and any other dot name of one or two characters), so hidden
            // temporary files still get listed.
            if (entry->d_name[0] != '.' || std::strlen(entry->d_name) > 2) {
                names.emplace_back(entry->d_name);
            }
        }
        closedir(dir);
    }
    return names;
}

// Runs `body` in a child process and gives its exit status: for what must not touch this
// process (another user's rights) or must run at the same time as another.
int inChild(const std::function<int()>& body) {
    const pid_t child = fork();
    if (child == 0) {
        // _exit skips atexit handlers and stdio flushing, so the child does not run the parent's
        // test teardown or flush its buffered output a second time.
        _exit(body());
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child killed by a signal reports 128 plus the signal number, which can never be mistaken
    // for the 0 that means success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class NumberCache : public testing::Test {
public:
    void SetUp() override {
        char pattern[] = "/tmp/number-cache-test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        scratch = pattern;
        folder = scratch + "/cache";
        // The folder is only named here; cases that need it to exist beforehand create it
        // themselves.
        file = folder + "/" + cacheFileName(key);
    }

    void TearDown() override {
        for (const std::string& mount : mounts) {
            // Mounts are detached first so that remove_all below does not descend into a tmpfs
            // that is still mounted.
            umount2(mount.c_str(), MNT_DETACH);
        }
        std::error_code ignored;
        // Cases set the folder to 0500 or 0777; restoring the owner's rights lets remove_all
        // delete what is inside.
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(scratch, ignored);
    }

    // A small tmpfs as the cache folder; false where this process may not mount one.
    bool mountFolder(const std::string& options, unsigned long flags = 0) {
        // Any failure is ignored; a missing folder makes the mount fail and return false.
        mkdir(folder.c_str(), 0700);
        if (mount("tmpfs", folder.c_str(), "tmpfs", flags, options.c_str()) != 0) {
            return false;
        }
        mounts.push_back(folder);
        return true;
    }

    NumberSupply supply(std::vector<double>& numbers) {
        // Zeroing first keeps a leftover buffer from passing sameBytes when supplyNumbers wrote
        // nothing.
        numbers.assign(count, 0.0);
        return supplyNumbers(numbers.data(), count, bestFillPath(), folder);
    }

    void store() {
        std::vector<double> numbers;
        ASSERT_EQ(supply(numbers).source, BufferSource::Fill);
        ASSERT_EQ(access(file.c_str(), F_OK), 0);
    }

    void changeByte(std::uint64_t at, char value) {
        // Opening with in|out leaves the file's length alone, so exactly one byte changes.
        std::fstream stream(file, std::ios::in | std::ios::out | std::ios::binary);
        stream.seekp(static_cast<std::streamoff>(at));
        stream.put(value);
    }

    std::string scratch;
    std::string folder;
    std::string file;
    std::vector<std::string> mounts;
};

}  // namespace

TEST_F(NumberCache, ColdStartFillsAndStoresWarmStartReadsTheSameBytes) {
    std::vector<double> numbers;
    const NumberSupply cold = supply(numbers);
    EXPECT_EQ(cold.source, BufferSource::Fill);
    EXPECT_NE(cold.note.find("no cache file yet"), std::string::npos) << cold.note;
    EXPECT_NE(cold.note.find("stored there for the next start"), std::string::npos) << cold.note;
    // The note must be a single line, even though it names two things: the missing file and the
    // store.
    EXPECT_EQ(cold.note.find('\n'), std::string::npos);
    EXPECT_TRUE(sameBytes(numbers, filled()));

    // A file under its own name and the lock beside it; no temporary file left behind.
    std::vector<std::string> names = filesIn(folder);
    std::sort(names.begin(), names.end());
    // Sorting makes the comparison independent of readdir order; exactly these two names also
    // rules out leftover temporaries.
    EXPECT_EQ(names, (std::vector<std::string>{cacheFileName(key), lockFileName(key)}));
    struct stat status {};
    ASSERT_EQ(stat(file.c_str(), &status), 0);
    EXPECT_EQ(static_cast<std::uint64_t>(status.st_size), cacheFileBytes(key));

    std::vector<double> again;
    const NumberSupply warm = supply(again);
    EXPECT_EQ(warm.source, BufferSource::Cache);
    // A clean warm start says nothing.
    EXPECT_EQ(warm.note, "");
    EXPECT_TRUE(sameBytes(again, filled()));
}

TEST_F(NumberCache, AnyDoubtFallsBackToAFillWithOneLine) {
    struct Case {
        const char* what;
        std::function<std::string(NumberCache&)> prepare;  // a reason to skip, or empty
        const char* said;                                  // part of the line
        bool storedAgain;                                  // the next start reads the cache
    };
    const Case cases[] = {
        {"truncated file",
         [](NumberCache& t) {
             t.store();
             // Half the expected length, so the size check rejects the file before its header is
             // trusted.
             EXPECT_EQ(truncate(t.file.c_str(), static_cast<off_t>(cacheFileBytes(key) / 2)), 0);
             return std::string();
         },
         "bytes long", true},
        {"a flipped byte in the numbers",
         [](NumberCache& t) {
             t.store();
             t.changeByte(HeaderBytes + 12345, '\x5a');
             return std::string();
         },
         "its checksum does not match its bytes", true},
        {"a header of another fill version",
         [](NumberCache& t) {
             t.store();
             // Offset 16 holds the key's fill version; this writes a version one above the build's
             // own.
             t.changeByte(16, static_cast<char>(NumberFillVersion + 1));
             return std::string();
         },
         "made by fill version", true},
        {"a foreign file of the right size",
         [](NumberCache& t) {
             std::filesystem::create_directory(t.folder);
             // A file of the exact expected size, so the refusal must come from the header and not
             // from the size check.
             std::ofstream(t.file) << std::string(cacheFileBytes(key), 'x');
             return std::string();
         },
         "not a number cache file", true},
        {"a folder that others may write to",
         [](NumberCache& t) {
             std::filesystem::create_directory(t.folder);
             chmod(t.folder.c_str(), 0777);
             return std::string();
         },
         "is not the user's own", false},
        {"a read-only folder",
         [](NumberCache& t) {
             // Root ignores mode bits, so for root a read-only tmpfs mount stands in for the 0500
             // folder.
             if (geteuid() != 0) {
                 std::filesystem::create_directory(t.folder);
                 chmod(t.folder.c_str(), 0500);
                 return std::string();
             }
             return t.mountFolder("size=1m,mode=0700", MS_RDONLY) ? std::string()
                                                                  : "cannot mount a tmpfs";
         },
         "not stored", false},
        {"a full disk",
         [](NumberCache& t) {
             // A 256 KiB tmpfs cannot hold the 512 KiB of numbers plus the header, so the store
             // runs out of space.
             return t.mountFolder("size=256k,mode=0700") ? std::string()
                                                         : "cannot mount a small tmpfs (not root)";
         },
         "No space left on device", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh scratch folder. TearDown also undoes the previous case's
        // mounts and chmods, and clearing the list keeps them from being unmounted twice.
        TearDown();
        mounts.clear();
        SetUp();
        if (const std::string skip = c.prepare(*this); !skip.empty()) {
            std::printf("[ skipped  ] %s: %s\n", c.what, skip.c_str());
            continue;
        }
        std::vector<double> numbers;
        const NumberSupply fallback = supply(numbers);
        EXPECT_EQ(fallback.source, BufferSource::Fill);
        EXPECT_NE(fallback.note.find(c.said), std::string::npos) << fallback.note;
        EXPECT_EQ(fallback.note.find('\n'), std::string::npos) << fallback.note;
        EXPECT_TRUE(sameBytes(numbers, filled()));
        for (const std::string& name : filesIn(folder)) {
            EXPECT_EQ(name.find(".tmp"), std::string::npos) << "left behind: " << name;
        }
        // Damaged files get replaced, so the next start reads the cache; an unowned, read-only or
        // full folder keeps falling back to a fill.
        EXPECT_EQ(supply(numbers).source,
                  c.storedAgain ? BufferSource::Cache : BufferSource::Fill);
        EXPECT_TRUE(sameBytes(numbers, filled()));
    }
}

TEST_F(NumberCache, AnUnreadableFileIsFilledOver) {
    store();
    ASSERT_EQ(chmod(file.c_str(), 0), 0);
    // Root reads any file: the start runs as another user, who owns the folder.
    const bool asOther = geteuid() == 0;
    if (asOther) {
        // 0711 lets the other user pass through scratch to the folder without listing it.
        ASSERT_EQ(chmod(scratch.c_str(), 0711), 0);
        ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
        for (const std::string& name : filesIn(folder)) {
            ASSERT_EQ(chown((folder + "/" + name).c_str(), 65534, 65534), 0) << name;
        }
    }
    const int status = inChild([&] {
        // setgid has to come first: once setuid drops root, changing the group is no longer
        // allowed.
        if (asOther && (setgid(65534) != 0 || setuid(65534) != 0)) {
            // Distinct exit codes (2 for dropping rights, 1 for the fallback, 3 for the re-read)
            // show which step failed.
            return 2;
        }
        std::vector<double> numbers;
        const NumberSupply fallback = supply(numbers);
        if (fallback.source != BufferSource::Fill || !sameBytes(numbers, filled()) ||
            fallback.note.find("cannot open it: Permission denied") == std::string::npos) {
            return 1;
        }
        // Stored again under a new file: the next start reads it.
        return supply(numbers).source == BufferSource::Cache && sameBytes(numbers, filled()) ? 0 : 3;
    });
    EXPECT_EQ(status, 0);
}

TEST_F(NumberCache, TwoProcessesStartingTogetherFillOnce) {
    int gate[2];
    int results[2];
    ASSERT_EQ(pipe(gate), 0);
    ASSERT_EQ(pipe(results), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < 2; ++i) {
        const pid_t child = fork();
        if (child == 0) {
            // The child closes its copy of the write end; otherwise its own read below would never
            // see end of file.
            close(gate[1]);
            char byte;
            // Both wait here until the gate closes, then go at once.
            while (read(gate[0], &byte, 1) > 0) {
            }
            std::vector<double> numbers;
            const NumberSupply got = supply(numbers);
            const char word = !sameBytes(numbers, filled())           ? 'x'
                              : got.source == BufferSource::Cache ? 'c'
                                                                  : 'f';
            // One result byte per child; _exit keeps the child out of the test framework's
            // shutdown.
            _exit(write(results[1], &word, 1) == 1 ? 0 : 1);
        }
        children.push_back(child);
    }
    close(gate[0]);
    close(gate[1]);
    // With the parent's write end closed, the read loop ends as soon as both children have exited.
    close(results[1]);
    std::string words;
    char word;
    while (read(results[0], &word, 1) == 1) {
        words += word;
    }
    close(results[0]);
    for (pid_t child : children) {
        waitpid(child, nullptr, 0);
    }
    // Sorting removes the finishing order; "cf" means one child filled and stored, and the other
    // read that file.
    std::sort(words.begin(), words.end());
    EXPECT_EQ(words, "cf") << "c: read the cache, f: filled, x: wrong bytes";
}
