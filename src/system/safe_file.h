// SPDX-License-Identifier: MIT
#pragma once
// Writing a finished file so that a failure never destroys data: the bytes
// go to a new temporary file beside the target, are flushed, and only then
// renamed over the target.

#include <cstddef>
#include <cstdint>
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
// whatever happens to the others. A batch holds at most
// kMaxHeldTemporaries temporaries: adding one more commits those waiting.
inline constexpr size_t kMaxHeldTemporaries = 256;

class SafeBatch {
public:
    SafeBatch();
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
    void CommitWaiting();  // with mutex_ held

    std::mutex mutex_;
    std::vector<std::unique_ptr<Prepared>> files_;  // null once committed
    std::vector<std::optional<std::string>> errors_;  // of the files committed
    size_t committed_ = 0;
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
