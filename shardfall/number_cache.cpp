// The cache file's I/O: finding and preparing the folder, reading and checking a file, storing
// one under a temporary name and renaming it, and the lock that lets one process fill while
// the others wait.
#include "number_cache.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>
#include <xxhash.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "number_cache_format.h"

#ifndef SHARDFALL_BUILD_ID
#define SHARDFALL_BUILD_ID "unknown"
#endif

namespace {

// How long a process waits for another to store the buffer before it fills its own.
constexpr auto lockWait = std::chrono::seconds(120);
constexpr auto lockPoll = std::chrono::milliseconds(5);

std::string reason() { return std::strerror(errno); }

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    int get() const { return fd_; }
    // Closes now, for the error that close reports on some file systems; empty when it closed.
    std::string closeNow() {
        const int fd = fd_;
        fd_ = -1;
        return close(fd) == 0 ? std::string() : reason();
    }

private:
    int fd_;
};

// Empty when all `size` bytes were read from `offset`.
std::string readFully(int fd, void* data, std::uint64_t size, std::uint64_t offset) {
    auto* bytes = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t got = pread(fd, bytes, size, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return "read error: " + reason();
        }
        if (got == 0) {
            return "the file ended early";
        }
        bytes += got;
        size -= static_cast<std::uint64_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return {};
}

std::string writeFully(int fd, const void* data, std::uint64_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t put = write(fd, bytes, size);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put < 0) {
            return reason();
        }
        bytes += put;
        size -= static_cast<std::uint64_t>(put);
    }
    return {};
}

// Creates the folder and its missing parents (mode 0700) and accepts it only when it is the
// user's own and nobody else can write to it: a file someone else could replace is no cache.
std::string prepareFolder(const std::string& folder) {
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            return "cannot create the folder " + part + ": " + reason();
        }
        if (slash == std::string::npos) {
            break;
        }
    }
    struct stat status {};
    if (stat(folder.c_str(), &status) != 0) {
        return "cannot use the folder " + folder + ": " + reason();
    }
    if (!S_ISDIR(status.st_mode)) {
        return folder + " is not a folder";
    }
    if (status.st_uid != geteuid() || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return "the folder " + folder + " is not the user's own (others may write to it)";
    }
    return {};
}

// Reads the file into numbers and checks it; empty when the buffer holds the fill's bytes.
std::string readCache(const std::string& file, const CacheKey& key, double* numbers) {
    FileDescriptor fd(open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        return errno == ENOENT ? "no cache file yet" : "cannot open it: " + reason();
    }
    struct stat status {};
    if (fstat(fd.get(), &status) != 0) {
        return "cannot read it: " + reason();
    }
    if (!S_ISREG(status.st_mode)) {
        return "not a regular file";
    }
    if (std::string problem = sizeMismatch(static_cast<std::uint64_t>(status.st_size), key);
        !problem.empty()) {
        return "it is " + problem;
    }
    std::string headerBytes(HeaderBytes, '\0');
    if (std::string problem = readFully(fd.get(), headerBytes.data(), HeaderBytes, 0);
        !problem.empty()) {
        return problem;
    }
    const HeaderReading reading = decodeHeader(headerBytes);
    if (!reading.header) {
        return "it is " + reading.problem;
    }
    if (std::string problem = keyMismatch(*reading.header, key); !problem.empty()) {
        return "it was " + problem;
    }
    const std::uint64_t bytes = static_cast<std::uint64_t>(key.elementCount) * sizeof(double);
    mapInForWriting(numbers, key.elementCount);
    if (std::string problem = readFully(fd.get(), numbers, bytes, HeaderBytes); !problem.empty()) {
        return problem;
    }
    if (XXH3_64bits(numbers, bytes) != reading.header->checksum) {
        return "its checksum does not match its bytes (damaged)";
    }
    return {};
}

std::string writerText(FillPath path) {
    return std::string("shardfall build ") + SHARDFALL_BUILD_ID + ", " +
#if defined(__clang__)
           "Clang "
#else
           "GCC "
#endif
           + __VERSION__ + ", fill path " + std::string(fillPathName(path));
}

// Stores the buffer as the cache file: written under a temporary name, then renamed, so that
// a reader sees the whole file or none. Empty when stored.
std::string writeCache(const std::string& folder, const CacheKey& key, const double* numbers,
                       FillPath path) {
    const std::string file = folder + "/" + cacheFileName(key);
    const std::string temporary =
        folder + "/." + cacheFileName(key) + "." + std::to_string(getpid()) + ".tmp";
    FileDescriptor fd(
        open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_EXCL | O_CLOEXEC, 0600));
    if (fd.get() < 0) {
        return "cannot create " + temporary + ": " + reason();
    }
    const std::uint64_t bytes = static_cast<std::uint64_t>(key.elementCount) * sizeof(double);
    const std::string header =
        encodeHeader({.key = key, .checksum = XXH3_64bits(numbers, bytes), .writer = writerText(path)});
    std::string problem;
    // Room for the whole file first, so that a full disk is found before 512 MiB are written.
    if (fallocate(fd.get(), 0, 0, static_cast<off_t>(cacheFileBytes(key))) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS) {
        problem = reason();
    }
    if (problem.empty()) {
        problem = writeFully(fd.get(), header.data(), header.size());
    }
    if (problem.empty()) {
        problem = writeFully(fd.get(), numbers, bytes);
    }
    if (const std::string closing = fd.closeNow(); problem.empty()) {
        problem = closing;
    }
    if (problem.empty() && rename(temporary.c_str(), file.c_str()) != 0) {
        problem = "cannot rename " + temporary + ": " + reason();
    }
    if (!problem.empty()) {
        unlink(temporary.c_str());
    }
    return problem;
}

// An exclusive lock on the key's lock file, waited for up to lockWait.
class CacheLock {
public:
    explicit CacheLock(const std::string& path)
        : fd_(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        if (fd_.get() < 0) {
            problem_ = "cannot open the lock file " + path + ": " + reason();
            return;
        }
        const auto deadline = std::chrono::steady_clock::now() + lockWait;
        while (flock(fd_.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR) {
                problem_ = "cannot lock " + path + ": " + reason();
                return;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                problem_ = "another process has held " + path + " for over " +
                           std::to_string(lockWait.count()) + " s";
                return;
            }
            std::this_thread::sleep_for(lockPoll);
        }
        held_ = true;
    }
    bool held() const { return held_; }
    const std::string& problem() const { return problem_; }

private:
    FileDescriptor fd_;  // closing it releases the lock
    bool held_ = false;
    std::string problem_;
};

bool onNetworkFileSystem(std::string path) {
    // The folder may not exist yet: its nearest existing parent tells where it would be.
    struct statfs status {};
    while (statfs(path.c_str(), &status) != 0) {
        const std::size_t slash = path.find_last_of('/');
        if (slash == std::string::npos || path == "/") {
            return false;
        }
        path = slash == 0 ? "/" : path.substr(0, slash);
    }
    return isNetworkFileSystem(static_cast<std::int64_t>(status.f_type));
}

}  // namespace

std::string_view bufferSourceName(BufferSource source) {
    return source == BufferSource::Cache ? "cache" : "fill";
}

NumberSupply supplyNumbers(double* numbers, std::int64_t count, FillPath path,
                           const std::string& folder) {
    const CacheKey key{NumberFillVersion, count};
    const std::string file = folder + "/" + cacheFileName(key);
    const std::string folderProblem = prepareFolder(folder);
    if (!folderProblem.empty()) {
        fillNumbers(numbers, count, path);
        return {BufferSource::Fill, "number buffer filled, no cache: " + folderProblem};
    }
    if (readCache(file, key, numbers).empty()) {
        return {BufferSource::Cache, {}};
    }
    const CacheLock lock(folder + "/" + lockFileName(key));
    // Another process may have stored the buffer while this one waited for the lock.
    const std::string readProblem = readCache(file, key, numbers);
    if (readProblem.empty()) {
        return {BufferSource::Cache, {}};
    }
    fillNumbers(numbers, count, path);
    const std::string stored =
        lock.held() ? writeCache(folder, key, numbers, path) : lock.problem();
    return {BufferSource::Fill, "number buffer filled, not read from the cache " + file + " (" +
                                    readProblem + "); " +
                                    (stored.empty() ? "stored there for the next start"
                                                    : "not stored: " + stored)};
}

std::optional<std::string> cacheFolderFromEnvironment() {
    const char* setting = std::getenv(CachePathVariable);
    if (setting != nullptr && setting[0] != '\0') {
        return cacheFolder(setting, std::nullopt, false, geteuid());
    }
    const std::optional<std::string> base =
        userCacheBase(std::getenv("XDG_CACHE_HOME"), std::getenv("HOME"));
    return cacheFolder(nullptr, base, base && onNetworkFileSystem(*base), geteuid());
}

BufferSource prepareNumbers(double* numbers, std::int64_t count, FillPath path) {
    const std::optional<std::string> folder = cacheFolderFromEnvironment();
    NumberSupply supply{BufferSource::Fill, {}};
    if (folder) {
        supply = supplyNumbers(numbers, count, path, *folder);
    } else {
        fillNumbers(numbers, count, path);
    }
    if (!supply.note.empty()) {
        std::fprintf(stderr, "shardfall: %s\n", supply.note.c_str());
    }
    if (const char* record = std::getenv(BufferSourcePathVariable);
        record != nullptr && record[0] != '\0') {
        std::FILE* out = std::fopen(record, "w");
        bool written = out != nullptr;
        if (written) {
            written = std::fputs((std::string(bufferSourceName(supply.source)) + "\n").c_str(),
                                 out) >= 0;
            written = std::fclose(out) == 0 && written;
        }
        if (!written) {
            std::fprintf(stderr, "shardfall: cannot write %s=%s: %s\n", BufferSourcePathVariable,
                         record, std::strerror(errno));
        }
    }
    return supply.source;
}
