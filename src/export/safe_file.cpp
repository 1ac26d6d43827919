// SPDX-License-Identifier: MIT
#include "export/safe_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/graphics/errors.h"

namespace pictures {

namespace {

// If the path can't be made absolute, it is used as given, so an error message still has a name to
// show.
std::string FullPath(const std::string& path)
{
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(path, ec);
    return ec ? path : full.string();
}

// The error code arrives by value, read before unwinding runs close and unlink, which may change
// errno.
[[noreturn]] void Fail(const char* what, const std::string& path, int error)
{
    throw gfx::EFCreateError(std::string(what) + " \"" + path + "\". " + std::strerror(error));
}

// Closes the descriptor and removes the temporary file unless released.
class TempFile {
public:
    TempFile(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
        if (!name_.empty())
            ::unlink(name_.c_str());
    }
    int fd() const { return fd_; }
    const std::string& name() const { return name_; }
    int Close()
    {
        // The descriptor is forgotten even when close fails, so the destructor doesn't close it a
        // second time.
        const int result = ::close(fd_);
        fd_ = -1;
        return result;
    }
    // An empty name tells the destructor there is nothing to unlink.
    void Keep() { name_.clear(); }

private:
    int fd_;
    std::string name_;
};

mode_t NewFileMode()
{
    // The mask can only be read by setting it, so it is put back at once. A mask of 022 gives
    // 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

void WriteFileReplacing(const std::string& path, const std::vector<uint8_t>& bytes)
{
    const std::string full = FullPath(path);

    // A link is followed so that the file it names is replaced, not the link.
    std::string target = full;
    std::error_code ec;
    if (std::filesystem::is_symlink(full, ec)) {
        const auto resolved = std::filesystem::weakly_canonical(full, ec);
        if (!ec)
            target = resolved.string();
    }

    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode))
        Fail("Cannot create file", full, EISDIR);

    const std::filesystem::path targetPath(target);
    // The temporary file shares the target's folder because rename can't cross file systems.
    const std::string folder = targetPath.has_parent_path() ? targetPath.parent_path().string() : ".";
    // For /a/b.png this is /a/.b.png.XXXXXX; mkostemp overwrites the X's in place, so pattern then
    // holds the real name.
    std::string pattern = folder + "/." + targetPath.filename().string() + ".XXXXXX";
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        Fail("Cannot create file", full, errno);
    TempFile temp(fd, pattern);

    // The new file gets the permissions the replaced one had, or the usual
    // ones for a new file.
    if (::fchmod(fd, exists ? (existing.st_mode & 07777) : NewFileMode()) != 0)
        Fail("Cannot create file", full, errno);

    // A write may take fewer bytes than asked: if 6 of 10 go out, the next pass offers the
    // remaining 4. Empty input skips the loop and yields an empty file.
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            Fail("Cannot write file", full, errno);
        }
        // Without this, a write that makes no progress would loop forever.
        if (n == 0)
            Fail("Cannot write file", full, ENOSPC);
        done += static_cast<size_t>(n);
    }
    // Flushed before the rename, so the target's name isn't given to data still unwritten.
    if (::fdatasync(fd) != 0)
        Fail("Cannot write file", full, errno);
    // Closed explicitly because the destructor ignores close's result.
    if (temp.Close() != 0)
        Fail("Cannot write file", full, errno);
    if (::rename(temp.name().c_str(), target.c_str()) != 0)
        Fail("Cannot create file", full, errno);
    // Only after the rename succeeds; every earlier throw leaves the destructor to remove the
    // temporary file.
    temp.Keep();
}

}  // namespace pictures
