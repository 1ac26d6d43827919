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
#include <mutex>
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
    // The same file at the same size: what a file system can be trusted to
    // report. Some report the current time as every file's times, so times
    // alone never say a file changed.
    bool SameFileAndSize(const FileIdentity& other) const
    {
        return device == other.device && inode == other.inode && size == other.size;
    }
    bool SameTimes(const FileIdentity& other) const
    {
        return modifiedSec == other.modifiedSec && modifiedNsec == other.modifiedNsec &&
               changedSec == other.changedSec && changedNsec == other.changedNsec;
    }
};

// Files up to this size whose times are recent when mapped (being written,
// or on a file system that reports the clock as every file's times) are
// fingerprinted, so that times moving later are told from a change of
// content by the bytes themselves. Other files are judged by their times:
// hashing them would cost more than the reading. A file whose times keep
// moving is read again and, being recent then, fingerprinted.
inline constexpr uint64_t kFingerprintedFileBytes = uint64_t{32} << 20;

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

    // True once a read of the view hit a page it could not have.
    bool Faulted() const;
    // Nothing while the view shows the file as it was opened. Changed when
    // a page went missing or the file is another or of another size, or
    // its times moved and its content (or, past kFingerprintedFileBytes,
    // nothing else) says it changed; ReadFailed when a page within the
    // file could not be read (an input/output error), which reading again
    // would not mend.
    enum class Trouble { Changed, ReadFailed };
    std::optional<Trouble> Check() const;
    bool Changed() const { return Check().has_value(); }
    // Whether `now`, what the path holds now, is still the version mapped.
    bool Shows(const FileIdentity& now) const;

private:
    void Release() noexcept;
    FileIdentity Seen() const;
    // Whether the page that faulted can still not be read from the file.
    bool PageUnreadable() const;

    void* address_ = nullptr;
    uint64_t size_ = 0;
    int fd_ = -1;
    LiveMapping* slot_ = nullptr;  // in the table the fault handler searches
    bool open_ = false;
    FileIdentity identity_;
    // The content's hash when mapped (files up to kFingerprintedFileBytes).
    std::optional<uint64_t> fingerprint_;
    // Times seen since with the same content: checks after a mere touch
    // (or on a file system that reports the clock) stay cheap while they
    // do not move again.
    mutable std::mutex seenMutex_;
    mutable FileIdentity seen_;
};

}  // namespace sys
