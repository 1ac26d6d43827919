// SPDX-License-Identifier: MIT
#pragma once
// The files named by a command line: files as given, folders read in name
// order (their subfolders too when recursive). Files come one at a time, so
// the memory held grows with the depth and width of the tree, never with
// the number of files.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace sys {

// Folders inside folders followed at most; deeper ones are skipped.
inline constexpr size_t kMaxFolderDepth = 128;
// Entries of one folder read at most; the rest are skipped and counted.
inline constexpr size_t kMaxFolderEntries = size_t{1} << 20;

enum class WalkEvent {
    File,        // a regular file to read
    Link,        // a symbolic link, not followed
    Special,     // a device, FIFO or socket
    Unreadable,  // a subfolder that cannot be read, or a broken link
    Loop,        // a folder reached again through a link
    TooDeep,     // a folder past kMaxFolderDepth, or entries past kMaxFolderEntries
    Error,       // an input that is missing or a folder that cannot be read
};

struct WalkItem {
    WalkEvent event = WalkEvent::File;
    std::string path;       // as reached: the input, then "/" and names
    size_t input = 0;       // which input it came from
    std::string relative;   // the folders between the input and it, "" or "a/b"
    std::string message;    // Error, Unreadable: the system's reason
};

struct WalkOptions {
    bool recursive = false;  // subfolders of folders too
    bool follow = false;     // symbolic links inside folders are followed
    // Folders (device, inode) never entered, e.g. the one written into.
    std::set<std::pair<uint64_t, uint64_t>> leaveOut;
};

class FolderWalk {
public:
    // Inputs named on the command line are followed when they are links.
    // A folder input without `recursive` gives the files directly in it.
    FolderWalk(std::vector<std::string> inputs, WalkOptions options);
    ~FolderWalk();
    FolderWalk(const FolderWalk&) = delete;
    FolderWalk& operator=(const FolderWalk&) = delete;

    // The next file or skipped entry, in a fixed order: inputs as given,
    // a folder's entries by name (bytewise). Nothing when done.
    std::optional<WalkItem> Next();

    // Whether input `i` is a folder (known once it was reached).
    bool InputIsFolder(size_t i) const;

private:
    struct Folder;
    using DirKey = std::pair<uint64_t, uint64_t>;  // device, inode

    void Enter(const std::string& path, size_t input, std::string relative, DirKey key);

    std::vector<std::string> inputs_;
    std::vector<bool> inputIsFolder_;
    WalkOptions options_;
    size_t nextInput_ = 0;
    std::vector<std::unique_ptr<Folder>> stack_;
    std::set<DirKey> visited_;  // with links followed: each folder walked once
};

}  // namespace sys
