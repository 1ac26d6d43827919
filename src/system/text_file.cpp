// SPDX-License-Identifier: MIT
#include "system/text_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sys {

namespace {

// Reads a small regular file to its end and splits text into lines. Both openers hand the result
// of their open straight to this function, so a failed open arrives as a negative number and ends
// as nothing. The result is set only once read() reports the end, so an error or too many bytes
// never gives a part of the file.
std::optional<std::string> ReadWhole(int fd, size_t maxBytes)
{
    if (fd < 0)
        return std::nullopt;
    std::optional<std::string> text;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        // The system's files report no size: read to the end, one byte
        // past the limit to tell a file too large.
        std::string read;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                break;
            if (n == 0) {
                text = std::move(read);
                break;
            }
            if (read.size() + static_cast<size_t>(n) > maxBytes)
                break;
            read.append(buffer, static_cast<size_t>(n));
        }
    }
    ::close(fd);
    return text;
}

}  // namespace

std::optional<std::string> ReadTextFile(const std::string& path, size_t maxBytes)
{
    // O_NONBLOCK lets the open of a FIFO without a writer return at once, so that fstat can refuse
    // it.
    return ReadWhole(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK), maxBytes);
}

std::optional<std::string> ReadTextFileAt(int folder, const std::string& name, size_t maxBytes)
{
    return ReadWhole(::openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW),
                     maxBytes);
}

std::vector<std::string_view> Lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        lines.push_back(text.substr(0, end));
        // "a\nb" gives "a", then "b"; "a\n" leaves nothing after the first round.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return lines;
}

}  // namespace sys
