// SPDX-License-Identifier: MIT
#pragma once
// Writing a finished file so that a failure never destroys data: the bytes
// go to a new temporary file beside the target, are flushed, and only then
// renamed over the target.

#include <cstddef>
#include <cstdint>
#include <condition_variable>
#include <csignal>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace sys {

// Whether the file must reach the disk before it replaces the target. A
// file whose reader takes it at once and keeps its own copy (a thumbnail)
// needs only the rename.
enum class Flush { ToDisk, Skip };

// Replaces (or creates) the file at `path` with `bytes`. Only what a direct
// write could replace is replaced: a new name, or a regular file its user
// may open for writing. A symbolic link is kept and the file it names is
// written (created when missing). The new file has the old one's mode
// without the set-user-ID and set-group-ID bits. On any failure throws
// sys::EFCreateError naming the full path and the reason; no temporary or
// partial file is left and an existing file is untouched.
void WriteFileReplacing(const std::string& path, const std::vector<uint8_t>& bytes,
                        Flush flush = Flush::ToDisk);

// Writes `bytes` into the file at `path` itself: created when missing,
// otherwise written over and cut to the new length, so that a reader
// holding it open sees the new bytes (a thumbnail service that made the
// file and reads it back through its own handle). Only a new name or a
// regular file the user may write is written; a symbolic link's target is.
// Throws sys::EFCreateError naming the full path and the reason; a file
// this call created is then removed, one it found is left empty.
void WriteFileInPlace(const std::string& path, const std::vector<uint8_t>& bytes);

// Many files written at once: each is written to a temporary beside its
// target as it is added; Commit flushes once each file system holding a
// file that replaces an existing one, then renames each over its target.
// New names are not flushed: a crash can lose only what was being made,
// never a file that was there. Each file keeps the other guarantees of
// WriteFileReplacing: a file that fails leaves its target untouched,
// whatever happens to the others. A bounded batch holds at most
// kMaxHeldTemporaries temporaries: adding one more commits those waiting.
// A whole batch holds every file hidden until Commit and makes the set
// appear together or not at all: until Commit returns, a stop signal
// removes the new files it already renamed as well as its temporaries,
// and a rename that fails takes the new files back out.
inline constexpr size_t kMaxHeldTemporaries = 256;

class SafeBatch {
public:
    enum class Held { Bounded, Whole };
    explicit SafeBatch(Held held = Held::Bounded);
    ~SafeBatch();  // removes the temporaries of files not committed
    SafeBatch(const SafeBatch&) = delete;
    SafeBatch& operator=(const SafeBatch&) = delete;

    // Writes the temporary for `path`; throws sys::EFCreateError as
    // WriteFileReplacing does. Returns the file's place in Commit's answer.
    // Safe to call from several threads.
    size_t Add(const std::string& path, const std::vector<uint8_t>& bytes);
    // Flushes what replaces and renames every file added; for each, in the
    // order added, nothing when it was written, or the error naming its
    // path and reason.
    std::vector<std::optional<std::string>> Commit();

    struct Prepared;

private:
    // Flushes and renames the files added since the last commit, with
    // `lock` (on mutex_) held on entry and exit but not while it works.
    void CommitWaiting(std::unique_lock<std::mutex>& lock);
    void CommitWhole();  // with mutex_ held, no other commit under way

    Held held_;
    std::mutex mutex_;
    std::condition_variable idle_;  // told when a commit ends
    std::mutex turn_;               // commits take turns, in the order they began
    std::vector<std::unique_ptr<Prepared>> files_;  // null once committed
    std::vector<std::optional<std::string>> errors_;  // of the files committed
    size_t committed_ = 0;
    size_t committing_ = 0;  // commits under way
};

// A folder the program fills, held by its descriptor so that every name
// in it is looked at and written relative to the folder itself: no link
// inside it is ever followed, so whatever someone planted there can only
// be replaced, never written through. Methods throw sys::EFCreateError
// naming the full path and the reason.
class FolderAt {
public:
    // The folder at `path` as the user named it (a link the user named is
    // followed), made with its parents when missing and `make` is set;
    // nothing when it is missing and not made.
    static std::optional<FolderAt> Open(const std::string& path, bool make);
    ~FolderAt();
    FolderAt(FolderAt&& other) noexcept;
    FolderAt& operator=(FolderAt&& other) noexcept;
    FolderAt(const FolderAt&) = delete;
    FolderAt& operator=(const FolderAt&) = delete;

    // The folder `name` inside this one, made when missing and `make` is
    // set; nothing when it is missing and not made. A link or anything but
    // a folder there is refused.
    std::optional<FolderAt> Child(const std::string& name, bool make) const;

    // What is at a name, the name itself looked at (a link is not followed).
    struct Entry {
        enum class Kind { Missing, File, Link, Folder, Other } kind = Kind::Missing;
        uint64_t size = 0;    // of a file
        std::string target;   // of a link
    };
    Entry Look(const std::string& name) const;
    // The names the folder holds, "." and ".." left out.
    std::vector<std::string> Names() const;
    // A small text file read whole, never through a link: nothing when it
    // is missing, a link, no regular file or larger than `maxBytes`.
    std::optional<std::string> ReadText(const std::string& name, size_t maxBytes) const;

    // `bytes` in a new file beside `name`, flushed, then renamed over it:
    // whatever was at the name (a file or a link) is replaced, never
    // written through. The new file is 0666 less the umask.
    void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) const;
    // A symbolic link to `target` made beside `name` and renamed over it.
    void Link(const std::string& name, const std::string& target) const;
    // Removes the file or link `name`; a missing one is no error.
    void Remove(const std::string& name) const;

    const std::string& Path() const { return path_; }

private:
    FolderAt(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    std::string Full(const std::string& name) const { return path_ + "/" + name; }
    int fd_ = -1;
    std::string path_;
};

// From now on every signal whose default action ends the process and
// that does not come from the program's own faults (SIGINT, SIGTERM,
// SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
// SIGXCPU, SIGXFSZ, SIGIO, SIGPWR, the real-time ones) removes the
// temporary files of writes in progress, then ends the process as the
// signal would have. Call it before any other thread starts: the signals
// are blocked in this thread and the ones it starts, and taken by one
// thread that waits for them (SIGPIPE and SIGXFSZ are forwarded there from
// the thread that wrote). A signal that was ignored when this is called stays
// ignored.
void RemoveTemporariesOnSignals();

// For a program of one thread that keeps no thread waiting for signals:
// the same signals are held off while this lives, so that a file being written is whole before one of them ends
// the process; one that came meanwhile acts when this goes.
class StopSignalsHeld {
public:
    StopSignalsHeld();
    ~StopSignalsHeld();
    StopSignalsHeld(const StopSignalsHeld&) = delete;
    StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;

private:
    sigset_t previous_;
};

// A folder of temporary files only its user may enter (mode 0700), named
// PREFIX followed by random characters inside `parent`. It goes with
// everything in it (links removed, not followed) when this goes, and also
// on SIGINT or SIGTERM once RemoveTemporariesOnSignals is in force: it is
// recorded as it is made, so no moment leaves it behind.
class TemporaryFolder {
public:
    // Nothing when the folder cannot be made.
    static std::unique_ptr<TemporaryFolder> Make(const std::string& parent, const std::string& prefix);
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::string& Path() const { return path_; }

private:
    explicit TemporaryFolder(std::string path) : path_(std::move(path)) {}
    std::string path_;
};

}  // namespace sys
