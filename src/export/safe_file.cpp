#include "export/safe_file.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/graphics/errors.h"

namespace pictures {

namespace {

// Links followed from the named path to the file written, as the system
// itself allows.
constexpr int kMaxLinkHops = 40;
// Temporary names tried before giving up on a crowded folder.
constexpr int kMaxNameAttempts = 100;

std::string FullPath(const std::string& path)
{
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(path, ec);
    return ec ? path : full.string();
}

[[noreturn]] void Fail(const char* what, const std::string& path, const char* reason)
{
    throw gfx::EFCreateError(std::string(what) + " \"" + path + "\". " + reason);
}

[[noreturn]] void Fail(const char* what, const std::string& path, int error)
{
    Fail(what, path, std::strerror(error));
}

// ---- Temporary files a signal must not leave behind ----------------------
//
// A fixed table of names, read by the signal handler, which may run on any
// thread at any moment and so only looks at atomics and unlinks.

constexpr size_t kMaxPendingTemps = 256;

enum PendingState : int { kFree = 0, kClaimed = 1, kLive = 2 };

struct PendingTemp {
    std::atomic<int> state{kFree};
    char name[PATH_MAX];
};

PendingTemp g_pending[kMaxPendingTemps];

// Where `name` was recorded, or -1 when the table is full or the name too
// long; such a file is still written, only not swept up by a signal.
int RecordPending(const std::string& name)
{
    if (name.size() >= PATH_MAX)
        return -1;
    for (size_t i = 0; i < kMaxPendingTemps; ++i) {
        int expected = kFree;
        if (!g_pending[i].state.compare_exchange_strong(expected, kClaimed))
            continue;
        std::memcpy(g_pending[i].name, name.c_str(), name.size() + 1);
        g_pending[i].state.store(kLive);
        return static_cast<int>(i);
    }
    return -1;
}

void ForgetPending(int slot)
{
    if (slot >= 0)
        g_pending[slot].state.store(kFree);
}

void OnStopSignal(int sig)
{
    for (PendingTemp& temp : g_pending)
        if (temp.state.load() == kLive)
            ::unlink(temp.name);
    // The signal is blocked while this runs: restored to its default, it
    // ends the process as soon as the handler returns.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    ::raise(sig);
}

// A new file beside the target, recorded before it exists so that a signal
// arriving at any point finds it. Closed and removed unless kept.
class TempFile {
public:
    TempFile(const std::string& folder, const std::string& base, mode_t mode)
    {
        std::random_device random;
        for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
            char suffix[16];
            std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random()));
            std::string name = folder + "/." + base + "." + suffix;
            slot_ = RecordPending(name);
            fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
            if (fd_ >= 0) {
                name_ = std::move(name);
                return;
            }
            error_ = errno;
            ForgetPending(slot_);
            slot_ = -1;
            if (error_ != EEXIST)
                return;
        }
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
        if (!name_.empty())
            ::unlink(name_.c_str());
        ForgetPending(slot_);
    }
    bool IsOpen() const { return fd_ >= 0; }
    int Error() const { return error_; }
    int fd() const { return fd_; }
    const std::string& name() const { return name_; }
    int Close()
    {
        const int result = ::close(fd_);
        fd_ = -1;
        return result;
    }
    void Keep() { name_.clear(); }

private:
    int fd_ = -1;
    int slot_ = -1;
    int error_ = EEXIST;
    std::string name_;
};

mode_t NewFileMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

std::string FolderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The path a direct write to `full` would land on: symbolic links followed
// to the last one, whose target may not exist yet.
std::string FollowLinks(const std::string& full)
{
    std::string current = full;
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return current;
        std::string target(PATH_MAX, '\0');
        const ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
        if (n <= 0 || static_cast<size_t>(n) >= target.size())
            Fail("Cannot create file", full, n < 0 ? errno : ENAMETOOLONG);
        target.resize(static_cast<size_t>(n));
        current = target.front() == '/' ? target : FolderOf(current) + "/" + target;
    }
    Fail("Cannot create file", full, ELOOP);
}

}  // namespace

void WriteFileReplacing(const std::string& path, const std::vector<uint8_t>& bytes)
{
    const std::string full = FullPath(path);
    const std::string target = FollowLinks(full);

    // What is there decides what may be replaced: nothing, or a regular
    // file that a direct write could open. Opening it is harmless since it
    // is regular; anything else is never opened.
    mode_t mode = NewFileMode();
    struct stat existing {};
    if (::lstat(target.c_str(), &existing) == 0) {
        if (S_ISDIR(existing.st_mode))
            Fail("Cannot create file", full, EISDIR);
        if (!S_ISREG(existing.st_mode))
            Fail("Cannot create file", full, "Not a regular file");
        const int probe = ::open(target.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (probe < 0)
            Fail("Cannot create file", full, errno);
        const bool regular = ::fstat(probe, &existing) == 0 && S_ISREG(existing.st_mode);
        ::close(probe);
        if (!regular)
            Fail("Cannot create file", full, "Not a regular file");
        // The set-id bits would hand the new bytes the owner's rights.
        mode = existing.st_mode & 01777;
    } else if (errno != ENOENT) {
        Fail("Cannot create file", full, errno);
    }

    const std::string base = std::filesystem::path(target).filename().string();
    TempFile temp(FolderOf(target), base, 0600);
    if (!temp.IsOpen())
        Fail("Cannot create file", full, temp.Error());
    if (::fchmod(temp.fd(), mode) != 0)
        Fail("Cannot create file", full, errno);

    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(temp.fd(), bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            Fail("Cannot write file", full, errno);
        }
        if (n == 0)
            Fail("Cannot write file", full, ENOSPC);
        done += static_cast<size_t>(n);
    }
    if (::fdatasync(temp.fd()) != 0)
        Fail("Cannot write file", full, errno);
    if (temp.Close() != 0)
        Fail("Cannot write file", full, errno);
    if (::rename(temp.name().c_str(), target.c_str()) != 0)
        Fail("Cannot create file", full, errno);
    temp.Keep();
}

void RemoveTemporariesOnSignals()
{
    for (const int sig : {SIGINT, SIGTERM}) {
        struct sigaction current {};
        if (::sigaction(sig, nullptr, &current) != 0 || current.sa_handler == SIG_IGN)
            continue;
        struct sigaction action {};
        action.sa_handler = OnStopSignal;
        sigemptyset(&action.sa_mask);
        // Both stop signals wait while one sweeps.
        sigaddset(&action.sa_mask, SIGINT);
        sigaddset(&action.sa_mask, SIGTERM);
        ::sigaction(sig, &action, nullptr);
    }
}

}  // namespace pictures
