// SPDX-License-Identifier: MIT
#include "platform/shell/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace shell {

namespace {

// Closes a descriptor on every path out of Open; the mapping outlives it.
struct FdGuard {
    // Negative means nothing to close, which also covers a failed open.
    int fd = -1;
    ~FdGuard()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// The values follow the order of FileIdentity's fields and must change with it. The change time is
// included because a program can set the modification time back after writing.
FileIdentity IdentityOf(const struct stat& st)
{
    return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), static_cast<uint64_t>(st.st_size),
            static_cast<int64_t>(st.st_mtim.tv_sec), static_cast<int64_t>(st.st_mtim.tv_nsec),
            static_cast<int64_t>(st.st_ctim.tv_sec), static_cast<int64_t>(st.st_ctim.tv_nsec)};
}

}  // namespace

std::optional<FileIdentity> IdentifyFile(const std::string& path)
{
    struct stat st {};
    // Follows links, so a link to a regular file gives the target's identity.
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0)
        return std::nullopt;
    return IdentityOf(st);
}

MappedFile::~MappedFile() { Release(); }

// The source is left closed with a null address, so its destructor unmaps nothing.
MappedFile::MappedFile(MappedFile&& other) noexcept
    : address_(std::exchange(other.address_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      open_(std::exchange(other.open_, false)),
      identity_(other.identity_)
{
}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept
{
    // Without this check, moving an object to itself would unmap the very pages it goes on to use.
    if (this != &other) {
        Release();
        address_ = std::exchange(other.address_, nullptr);
        size_ = std::exchange(other.size_, 0);
        open_ = std::exchange(other.open_, false);
        identity_ = other.identity_;
    }
    return *this;
}

void MappedFile::Release() noexcept
{
    // An empty file is open with a null address, so there is nothing to unmap. The size must still
    // be the mapped one here, hence cleared afterwards.
    if (address_)
        ::munmap(address_, static_cast<size_t>(size_));
    address_ = nullptr;
    size_ = 0;
    open_ = false;
}

MappedFile MappedFile::Open(const std::string& path)
{
    MappedFile file;
    if (path.empty())
        return file;
    // Non-blocking so that a path swapped for a FIFO after the caller
    // checked it cannot hang the call; fstat then refuses it.
    FdGuard guard{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (guard.fd < 0)
        return file;
    struct stat st {};
    // Asks the descriptor, not the path, so that type, size and identity belong to the file that
    // gets mapped.
    if (::fstat(guard.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0)
        return file;
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    // Matters where size_t has 32 bits: a 5 GiB file would otherwise be cut to 1 GiB by the cast
    // below.
    if (size > SIZE_MAX)
        return file;
    // mmap rejects a length of 0, so an empty file skips it and still counts as open.
    if (size > 0) {
        void* address = ::mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_PRIVATE, guard.fd, 0);
        if (address == MAP_FAILED)
            return file;
        file.address_ = address;
    }
    file.size_ = size;
    // Set only once nothing can fail any more; each earlier return hands back a closed object.
    file.open_ = true;
    file.identity_ = IdentityOf(st);
    return file;
}

}  // namespace shell
