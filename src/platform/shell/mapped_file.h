// SPDX-License-Identifier: MIT
#pragma once
// A regular file mapped read-only into memory, so a reader touches only the
// pages it looks at. Move-only; unmaps and closes on destruction.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/shell/byte_view.h"

namespace shell {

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

class MappedFile {
public:
    MappedFile() = default;
    ~MappedFile();
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // Nothing mapped when the path is not a readable regular file. An empty
    // file opens with an empty view.
    static MappedFile Open(const std::string& path);

    bool IsOpen() const { return open_; }
    const FileIdentity& Identity() const { return identity_; }
    ByteView View() const { return ByteView(static_cast<const uint8_t*>(address_), size_); }

private:
    void Release() noexcept;

    void* address_ = nullptr;
    uint64_t size_ = 0;
    bool open_ = false;
    FileIdentity identity_;
};

}  // namespace shell
