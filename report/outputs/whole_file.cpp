// Output files written to a temporary name in their own folder, synced, then renamed.
#include "outputs/whole_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

std::string withReason(const std::string& what, int error) {
    return what + " (" + std::strerror(error) + ")";
}

// A name of our own beside path, hidden, created without replacing anything.
int openTemporary(const fs::path& path, std::string& name) {
    // The counter is shared by every call and every thread. Together with the process id, it gives
    // each attempt a fresh hidden name in the target's folder, e.g. ".x.html.part-<pid>-0".
    static std::atomic<unsigned> counter{0};
    for (;;) {
        name = (path.parent_path() / ("." + path.filename().string() + ".part-" +
                                      std::to_string(::getpid()) + "-" +
                                      std::to_string(counter++)))
                   .string();
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // O_EXCL makes an existing name fail with EEXIST, which retries with the next counter. Any
        // other failure returns -1 with errno set.
        if (fd >= 0 || errno != EEXIST) return fd;
    }
}

}  // namespace

std::optional<std::string> writeWholeFile(const std::string& path, std::string_view bytes) {
    std::string temporary;
    const int fd = openTemporary(fs::path(path), temporary);
    if (fd < 0) return withReason("cannot write " + path, errno);
    int error = 0;
    // The loop repeats short writes and writes interrupted by a signal until every byte is written
    // or a real error occurs.
    for (std::size_t done = 0; done < bytes.size() && !error;) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote >= 0) {
            done += static_cast<std::size_t>(wrote);
        } else if (errno != EINTR) {
            error = errno;
        }
    }
    // The data is synced before the rename, so the final name only points to bytes that reached
    // the disk. A close error is reported too.
    if (!error && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && !error) error = errno;
    if (!error && ::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
    // On any failure, the temporary file is removed. The rename never happened, so the file at
    // path is left as it was.
    if (error) {
        ::unlink(temporary.c_str());
        return withReason("cannot write " + path, error);
    }
    return std::nullopt;
}
