// Whole files through std::ifstream, with errno's text when opening fails.
#include "reading/file_text.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

std::optional<std::string> fileText(const std::filesystem::path& path, std::string* reason) {
    const auto fail = [&](std::string why) -> std::optional<std::string> {
        if (reason != nullptr) *reason = std::move(why);
        return std::nullopt;
    };
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) return fail("is a folder");
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail(std::string("cannot be read (") + std::strerror(errno) + ")");
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return fail("cannot be read");
    return text;
}
