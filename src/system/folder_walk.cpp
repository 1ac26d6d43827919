// SPDX-License-Identifier: MIT
#include "system/folder_walk.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace sys {

// Walks the input paths depth first and hands out one finding per call of Next, keeping its place
// in a stack of open folders instead of recursing. An empty stack means the next input is due;
// otherwise the top folder supplies the next name. A folder's names are read in full when it is
// entered, so no directory handle stays open between calls. Failures come back as items and the
// walk goes on with the next call.
struct FolderWalk::Folder {
    std::string path;
    size_t input = 0;
    std::string relative;
    DirKey key;
    std::vector<std::string> names;
    size_t next = 0;
    bool truncated = false;
};

namespace {

std::string Join(const std::string& folder, const std::string& name)
{
    // Keeps "/" and "etc" from becoming "//etc".
    if (!folder.empty() && folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

// The names in a folder, sorted, or the reason it cannot be read.
bool ReadNames(const std::string& path, std::vector<std::string>& names, bool& truncated, std::string& error)
{
    DIR* dir = ::opendir(path.c_str());
    if (!dir) {
        error = std::strerror(errno);
        return false;
    }
    // readdir returns null both at the end and on failure, and only errno tells them apart, so it
    // must be zero beforehand.
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        // Tested before storing, so a folder with exactly kMaxFolderEntries names is not marked
        // truncated.
        if (names.size() >= kMaxFolderEntries) {
            truncated = true;
            break;
        }
        names.push_back(name);
        errno = 0;
    }
    // Saved at once, because closedir may change errno.
    const int readError = errno;
    ::closedir(dir);
    if (readError != 0) {
        error = std::strerror(readError);
        names.clear();
        return false;
    }
    std::sort(names.begin(), names.end());
    return true;
}

}  // namespace

// The flags are sized from inputs_, not from the moved-from parameter, so inputs_ must be declared
// before inputIsFolder_.
FolderWalk::FolderWalk(std::vector<std::string> inputs, WalkOptions options)
    : inputs_(std::move(inputs)), inputIsFolder_(inputs_.size(), false), options_(options)
{
}

// Defined here because destroying the stacked folders needs the complete Folder type.
FolderWalk::~FolderWalk() = default;

bool FolderWalk::InputIsFolder(size_t i) const
{
    // False also for an index out of range and for an input that Next has not reached yet.
    return i < inputIsFolder_.size() && inputIsFolder_[i];
}

std::optional<WalkItem> FolderWalk::Next()
{
    for (;;) {
        if (stack_.empty()) {
            if (nextInput_ >= inputs_.size())
                return std::nullopt;
            const size_t i = nextInput_++;
            const std::string& path = inputs_[i];
            struct stat st {};
            // stat follows links, so an input that is a link is followed even when options_.follow
            // is off.
            if (::stat(path.c_str(), &st) != 0)
                return WalkItem{WalkEvent::Error, path, i, "", std::strerror(errno)};
            if (S_ISREG(st.st_mode))
                return WalkItem{WalkEvent::File, path, i, "", ""};
            if (!S_ISDIR(st.st_mode))
                return WalkItem{WalkEvent::Special, path, i, "", ""};
            // Set before the names are read, so an unreadable folder still counts as one.
            inputIsFolder_[i] = true;
            auto folder = std::make_unique<Folder>();
            std::string error;
            if (!ReadNames(path, folder->names, folder->truncated, error))
                return WalkItem{WalkEvent::Error, path, i, "", error};
            folder->path = path;
            folder->input = i;
            folder->key = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
            visited_.insert(folder->key);
            stack_.push_back(std::move(folder));
            continue;
        }

        Folder& top = *stack_.back();
        if (top.next >= top.names.size()) {
            // Built before the pop, which destroys the folder that `top` refers to.
            std::optional<WalkItem> over;
            if (top.truncated)
                over = WalkItem{WalkEvent::TooDeep, top.path, top.input, top.relative,
                                "more than " + std::to_string(kMaxFolderEntries) + " entries"};
            stack_.pop_back();
            if (over)
                return over;
            continue;
        }
        // Moves on before anything can return, so an entry that fails is not tried again by the
        // next call.
        const std::string& name = top.names[top.next++];
        const std::string path = Join(top.path, name);
        const std::string childRelative = top.relative.empty() ? name : top.relative + "/" + name;

        struct stat st {};
        // lstat sees the link itself; when links are followed, the stat below overwrites `st`, so
        // the later tests and the key describe the target.
        if (::lstat(path.c_str(), &st) != 0)
            return WalkItem{WalkEvent::Unreadable, path, top.input, top.relative, std::strerror(errno)};
        if (S_ISLNK(st.st_mode)) {
            if (!options_.follow)
                return WalkItem{WalkEvent::Link, path, top.input, top.relative, ""};
            if (::stat(path.c_str(), &st) != 0)
                return WalkItem{WalkEvent::Unreadable, path, top.input, top.relative, std::strerror(errno)};
        }
        if (S_ISREG(st.st_mode))
            return WalkItem{WalkEvent::File, path, top.input, top.relative, ""};
        if (!S_ISDIR(st.st_mode))
            return WalkItem{WalkEvent::Special, path, top.input, top.relative, ""};
        // The input folder's own files are still reported; its subfolders are passed over without
        // an item.
        if (!options_.recursive)
            continue;

        const DirKey key{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
        if (options_.leaveOut.count(key) != 0)
            continue;
        // A folder that is its own ancestor (a link, a bind mount) would
        // never end; with links followed, one reached twice is walked once.
        const bool ancestor = std::any_of(stack_.begin(), stack_.end(),
                                          [&](const std::unique_ptr<Folder>& f) { return f->key == key; });
        if (ancestor || (options_.follow && visited_.count(key) != 0))
            return WalkItem{WalkEvent::Loop, path, top.input, top.relative, ""};
        // The input folder counts too: with a limit of 3, the input, a and a/b may be open, and
        // a/b/c is reported instead of entered.
        if (stack_.size() >= kMaxFolderDepth)
            return WalkItem{WalkEvent::TooDeep, path, top.input, top.relative,
                            "more than " + std::to_string(kMaxFolderDepth) + " folders deep"};
        auto folder = std::make_unique<Folder>();
        std::string error;
        if (!ReadNames(path, folder->names, folder->truncated, error))
            return WalkItem{WalkEvent::Unreadable, path, top.input, top.relative, error};
        folder->path = path;
        folder->input = top.input;
        // Items carry the path of their containing folder below the input: inside a/b they get
        // "a/b", directly in the input an empty string.
        folder->relative = childRelative;
        folder->key = key;
        if (options_.follow)
            visited_.insert(key);
        stack_.push_back(std::move(folder));
    }
}

}  // namespace sys
