// Whole files read through one descriptor opened without blocking, checked before and after
// opening, so that a FIFO put in a file's place between the checks is never waited on.
#include "reading/file_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Why the file is out of bounds, from what stat says of it.
std::optional<std::string> outOfBounds(const struct stat& st, const FileBounds& bounds) {
    if (S_ISDIR(st.st_mode)) return "is a folder";
    if (S_ISFIFO(st.st_mode)) return "is a FIFO";
    if (S_ISSOCK(st.st_mode)) return "is a socket";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "is a device";
    if (!S_ISREG(st.st_mode)) return "is not a regular file";
    if (static_cast<std::uintmax_t>(st.st_size) > bounds.maxBytes)
        return "is " + std::to_string(st.st_size) + " bytes, more than " +
               std::string(bounds.sizeName) + " " + std::to_string(bounds.maxBytes);
    return std::nullopt;
}

std::string failedRead() { return std::string("cannot be read (") + std::strerror(errno) + ")"; }

std::optional<std::string> readText(const std::filesystem::path& path, const FileBounds& bounds,
                                    Unread& unread) {
    const auto refuse = [&](std::string why, bool outside) -> std::optional<std::string> {
        unread = {std::move(why), outside};
        return std::nullopt;
    };
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return refuse(failedRead(), false);
    if (const std::optional<std::string> why = outOfBounds(st, bounds)) return refuse(*why, true);
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return refuse(failedRead(), false);
    const struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (::fstat(fd, &st) != 0) return refuse(failedRead(), false);
    if (const std::optional<std::string> why = outOfBounds(st, bounds)) return refuse(*why, true);
    if (bounds.refuseHoles) {
        const off_t hole = ::lseek(fd, 0, SEEK_HOLE);
        if (hole >= 0 && hole < st.st_size) return refuse("has holes (a sparse file)", true);
        if (::lseek(fd, 0, SEEK_SET) != 0)  // the search for a hole moved the offset
            return refuse(failedRead(), false);
    }
    std::string text;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            return refuse(failedRead(), false);
        }
        text.append(buffer, static_cast<std::size_t>(got));
        if (text.size() > bounds.maxBytes)  // it grew while being read
            return refuse("grew past " + std::to_string(bounds.maxBytes) + " bytes", true);
    }
    return text;
}

}  // namespace

std::optional<std::string> fileText(const std::filesystem::path& path, Unread* unread,
                                    const FileBounds& bounds) {
    Unread ignored;
    return readText(path, bounds, unread != nullptr ? *unread : ignored);
}
