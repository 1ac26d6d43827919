// SPDX-License-Identifier: MIT
#pragma once
// A regular file mapped read-only into memory, so a reader touches only the
// pages it looks at. Move-only; unmaps and closes on destruction.
//
// Another program may shrink or rewrite the file while it is mapped. A page
// that is gone would raise SIGBUS; a process-wide handler puts a page of
// zeros in its place and marks the mapping as faulted, so the reader sees
// zeros (hostile input like any other) and the caller learns from Changed()
// that the result must not be trusted.

#include <cstdint>
#include <optional>
#include <string>

#include "system/byte_view.h"

namespace sys {

// What tells one version of a file from another without reading it.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t size = 0;
    int64_t modifiedSec = 0;
    int64_t modifiedNsec = 0;
    int64_t changedSec = 0;
    int64_t changedNsec = 0;

    bool operator==(const FileIdentity&) const = default;
};

// The identity of the regular file at `path`; nothing for anything else.
std::optional<FileIdentity> IdentifyFile(const std::string& path);

// Where the fault handler finds a live mapping.
struct LiveMapping;

class MappedFile {
public:
    MappedFile() = default;
    ~MappedFile();
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // Nothing mapped when the path is not a readable regular file. An
    // empty file opens with an empty view.
    static MappedFile Open(const std::string& path);

    bool IsOpen() const { return open_; }
    const FileIdentity& Identity() const { return identity_; }
    ByteView View() const { return ByteView(static_cast<const uint8_t*>(address_), size_); }

    // True once a read of the view hit a page the file no longer has.
    bool Faulted() const;
    // True when the view may not show the file as it was opened: a page
    // faulted, or the open file's size or times differ from Identity().
    bool Changed() const;

private:
    void Release() noexcept;

    void* address_ = nullptr;
    uint64_t size_ = 0;
    int fd_ = -1;
    LiveMapping* slot_ = nullptr;  // in the table the fault handler searches
    bool open_ = false;
    FileIdentity identity_;
};

}  // namespace sys
