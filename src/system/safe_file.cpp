// SPDX-License-Identifier: MIT
#include "system/safe_file.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <signal.h>
#include <dirent.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "system/errors.h"
#include "system/file_name.h"
#include "system/text_file.h"
#include "system/write_all.h"

namespace sys {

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
    throw sys::EFCreateError(std::string(what) + " \"" + path + "\". " + reason);
}

[[noreturn]] void Fail(const char* what, const std::string& path, int error)
{
    Fail(what, path, std::strerror(error));
}

// ---- Temporary files a signal must not leave behind ----------------------
//
// SIGINT and SIGTERM are blocked in every thread but one that waits for
// them, so the cleanup runs as ordinary code: it takes the lock under
// which files are created and recorded, so that no file is half-way
// between the two while it sweeps.

std::mutex& PendingMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Guarded by PendingMutex().
std::set<std::string>& Pending()
{
    static std::set<std::string> names;
    return names;
}

// Folders removed whole; guarded by PendingMutex().
std::multiset<std::string>& PendingFolders()
{
    static std::multiset<std::string> folders;
    return folders;
}

bool g_stopping = false;  // guarded by PendingMutex()

// Passes over a folder: a file its owner makes while the first pass runs
// would keep the folder itself.
constexpr int kFolderRemovalPasses = 3;

pthread_t g_waiter{};

// Async-signal-safe: pthread_kill is.
void ForwardToWaiter(int sig) { ::pthread_kill(g_waiter, sig); }

// Signals the system raises in the thread whose write caused them (a
// closed pipe, a file past the size limit): blocked there they would stay
// pending for good, so that thread hands them on.
constexpr int kThreadSignals[] = {SIGPIPE, SIGXFSZ};

// Every signal whose default action ends the process and that comes from
// outside the program's own faults: a user, a terminal, a timer, a
// resource limit or a closed pipe. Faults (SIGSEGV, SIGBUS, SIGFPE,
// SIGILL, SIGTRAP, SIGSYS) and SIGABRT are the program's own and cannot
// be waited for.
sigset_t StopSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
                          SIGXCPU, SIGXFSZ, SIGIO, SIGPWR
#ifdef SIGSTKFLT
                          , SIGSTKFLT
#endif
         })
        sigaddset(&signals, sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
        sigaddset(&signals, sig);
    return signals;
}

[[noreturn]] void StopOn(const sigset_t& signals)
{
    int sig = 0;
    while (::sigwait(&signals, &sig) != 0) {
    }
    {
        std::lock_guard lock(PendingMutex());
        g_stopping = true;
        for (const std::string& name : Pending())
            ::unlink(name.c_str());
        for (const std::string& folder : PendingFolders()) {
            std::error_code ec;
            for (int pass = 0; pass < kFolderRemovalPasses && std::filesystem::exists(folder, ec); ++pass)
                std::filesystem::remove_all(folder, ec);
        }
    }
    // Ends the process as the signal would have.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    ::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    ::raise(sig);
    std::abort();
}

// The part of a temporary's name taken from its target: short enough that
// the dot, a second dot and the eight-digit suffix still fit in a name.
std::string Shortened(const std::string& base)
{
    return CutUtf8(base, kMaxNameBytes - 10);
}

// A new file beside the target, recorded before it exists so that a signal
// arriving at any point finds it. Closed and removed unless kept.
class TempFile {
public:
    TempFile(const std::string& folder, const std::string& base, mode_t mode)
    {
        // Seeded once per thread: a device read per name cost more than
        // writing a small file. O_EXCL, not the name, makes it safe.
        thread_local std::mt19937 random{std::random_device{}()};
        for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
            char suffix[16];
            std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random()));
            std::string name = folder + "/." + Shortened(base) + "." + suffix;
            std::lock_guard lock(PendingMutex());
            if (g_stopping) {
                error_ = EINTR;
                return;
            }
            fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
            if (fd_ >= 0) {
                Pending().insert(name);
                recorded_ = name;
                name_ = std::move(name);
                return;
            }
            error_ = errno;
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
        if (!recorded_.empty()) {
            std::lock_guard lock(PendingMutex());
            if (!name_.empty())
                ::unlink(name_.c_str());
            Pending().erase(recorded_);
        }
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
    int error_ = EEXIST;
    std::string name_;      // removed on destruction unless kept
    std::string recorded_;  // in Pending() until destruction
};

std::string FolderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The path a direct write to `full` would land on: symbolic links followed
// to the last one, whose target may not exist yet. `st` and `error` are
// what lstat said of that path.
std::string FollowLinks(const std::string& full, struct stat& st, int& error)
{
    std::string current = full;
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        error = ::lstat(current.c_str(), &st) == 0 ? 0 : errno;
        if (error != 0 || !S_ISLNK(st.st_mode))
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

// A file written to its temporary beside the target, not yet on disk and
// not yet renamed.
struct SafeBatch::Prepared {
    std::string full;
    std::string target;
    std::unique_ptr<TempFile> temp;
    bool replaces = false;  // an existing file is renamed over
    dev_t device = 0;       // of the temporary
};

namespace {

std::unique_ptr<SafeBatch::Prepared> Prepare(const std::string& path, const std::vector<uint8_t>& bytes)
{
    auto prepared = std::make_unique<SafeBatch::Prepared>();
    const std::string full = FullPath(path);
    struct stat existing {};
    int lookup = 0;
    const std::string target = FollowLinks(full, existing, lookup);

    // What is there decides what may be replaced: nothing, or a regular
    // file that a direct write could open. Opening it is harmless since it
    // is regular; anything else is never opened.
    // A new file is created as a direct write would create it: 0666 less
    // the umask (and whatever default ACL the folder has), applied by the
    // system; reading the umask would mean changing it, which races with
    // other threads.
    std::optional<mode_t> kept;
    if (lookup == 0) {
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
        kept = existing.st_mode & 01777;
    } else if (lookup != ENOENT) {
        Fail("Cannot create file", full, lookup);
    }

    const std::string base = std::filesystem::path(target).filename().string();
    auto temp = std::make_unique<TempFile>(FolderOf(target), base, kept ? 0600 : 0666);
    if (!temp->IsOpen())
        Fail("Cannot create file", full, temp->Error());
    if (kept && ::fchmod(temp->fd(), *kept) != 0)
        Fail("Cannot create file", full, errno);

    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(temp->fd(), bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            Fail("Cannot write file", full, errno);
        }
        if (n == 0)
            Fail("Cannot write file", full, ENOSPC);
        done += static_cast<size_t>(n);
    }
    struct stat written {};
    if (::fstat(temp->fd(), &written) != 0)
        Fail("Cannot write file", full, errno);
    prepared->full = full;
    prepared->target = target;
    prepared->temp = std::move(temp);
    prepared->replaces = kept.has_value();
    prepared->device = written.st_dev;
    return prepared;
}

void Rename(SafeBatch::Prepared& prepared)
{
    if (prepared.temp->fd() >= 0 && prepared.temp->Close() != 0)
        Fail("Cannot write file", prepared.full, errno);
    if (::rename(prepared.temp->name().c_str(), prepared.target.c_str()) != 0)
        Fail("Cannot create file", prepared.full, errno);
    prepared.temp->Keep();
}

}  // namespace

void WriteFileReplacing(const std::string& path, const std::vector<uint8_t>& bytes, Flush flush)
{
    const auto prepared = Prepare(path, bytes);
    if (flush == Flush::ToDisk && ::fdatasync(prepared->temp->fd()) != 0)
        Fail("Cannot write file", prepared->full, errno);
    Rename(*prepared);
}

void WriteFileInPlace(const std::string& path, const std::vector<uint8_t>& bytes)
{
    const std::string full = FullPath(path);
    // A name made here is recorded, so that a signal removes it half-written;
    // O_EXCL tells a new file from one that was there.
    bool created = false;
    int fd = -1;
    {
        std::lock_guard lock(PendingMutex());
        if (g_stopping)
            Fail("Cannot create file", full, EINTR);
        fd = ::open(full.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
        if (fd >= 0) {
            created = true;
            Pending().insert(full);
        }
    }
    if (fd < 0 && errno != EEXIST)
        Fail("Cannot create file", full, errno);
    if (fd < 0) {
        struct stat named {};
        if (::stat(full.c_str(), &named) == 0 && !S_ISREG(named.st_mode))
            Fail("Cannot create file", full, S_ISDIR(named.st_mode) ? std::strerror(EISDIR) : "Not a regular file");
        // Non-blocking, so that a FIFO put there meanwhile is refused, not
        // waited on.
        fd = ::open(full.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            Fail("Cannot create file", full, errno);
        struct stat st {};
        const int error = ::fstat(fd, &st) != 0 ? errno : 0;
        if (error != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            if (error != 0)
                Fail("Cannot create file", full, error);
            Fail("Cannot create file", full, "Not a regular file");
        }
    }
    auto failWith = [&](int error) {
        if (created) {
            std::lock_guard lock(PendingMutex());
            ::unlink(full.c_str());
            Pending().erase(full);
        } else {
            // Already failing: the first reason is the one told.
            [[maybe_unused]] const int ignored = ::ftruncate(fd, 0);
        }
        ::close(fd);
        Fail("Cannot write file", full, error);
    };
    // A file found is written over and then cut to the new length, not
    // emptied first: rewriting a thumbnail of the same size frees and
    // allocates no blocks.
    if (const int error = WriteAll(fd, bytes.data(), bytes.size()))
        failWith(error);
    if (!created && ::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0)
        failWith(errno);
    // The reader takes the bytes at once through its handle; waiting for
    // the disk would only slow it.
    ::close(fd);
    if (created) {
        std::lock_guard lock(PendingMutex());
        Pending().erase(full);
    }
}

SafeBatch::SafeBatch(Held held) : held_(held) {}
SafeBatch::~SafeBatch() = default;

size_t SafeBatch::Add(const std::string& path, const std::vector<uint8_t>& bytes)
{
    auto prepared = Prepare(path, bytes);
    // Closed now so that a large batch holds no descriptors; the folder
    // is what the flush needs.
    if (prepared->temp->Close() != 0)
        Fail("Cannot write file", prepared->full, errno);
    std::unique_lock lock(mutex_);
    files_.push_back(std::move(prepared));
    const size_t index = files_.size() - 1;
    // A long run does not keep its whole output as temporaries until the
    // end: past this many, what is waiting is committed now.
    if (held_ == Held::Bounded && files_.size() - committed_ >= kMaxHeldTemporaries)
        CommitWaiting(lock);
    return index;
}

std::vector<std::optional<std::string>> SafeBatch::Commit()
{
    std::unique_lock lock(mutex_);
    const size_t count = files_.size();
    if (held_ == Held::Whole)
        CommitWhole();
    else
        CommitWaiting(lock);
    // Files taken by other threads' commits are answered before the batch is.
    idle_.wait(lock, [this] { return committing_ == 0; });
    std::vector<std::optional<std::string>> errors = std::move(errors_);
    errors.resize(count);
    files_.clear();
    errors_.clear();
    committed_ = 0;
    return errors;
}

void SafeBatch::CommitWaiting(std::unique_lock<std::mutex>& lock)
{
    const size_t from = committed_;
    if (from == files_.size())
        return;
    std::vector<std::unique_ptr<Prepared>> waiting;
    for (size_t i = from; i < files_.size(); ++i)
        waiting.push_back(std::move(files_[i]));
    committed_ = files_.size();
    ++committing_;
    // Flushed and renamed with the batch open to other threads' files; the
    // commits themselves take turns, so that the files are renamed in the
    // order they were added.
    std::unique_lock turn(turn_);
    lock.unlock();
    std::vector<std::optional<std::string>> errors(waiting.size());
    // A file renamed over another reaches the disk first, so that a crash
    // cannot leave an empty file where a whole one was: one flush per file
    // system holding such a temporary, and a file on one that cannot be
    // flushed is not renamed. A new name has nothing to lose and is
    // renamed at once, as a direct write would leave it.
    std::vector<std::pair<dev_t, int>> flushed;  // device, error
    for (size_t i = 0; i < waiting.size(); ++i) {
        const Prepared& file = *waiting[i];
        if (!file.replaces)
            continue;
        auto done = std::find_if(flushed.begin(), flushed.end(), [&](const auto& d) { return d.first == file.device; });
        if (done == flushed.end()) {
            const int fd = ::open(FolderOf(file.temp->name()).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            int error = fd < 0 ? errno : 0;
            if (fd >= 0 && ::syncfs(fd) != 0)
                error = errno;
            if (fd >= 0)
                ::close(fd);
            flushed.emplace_back(file.device, error);
            done = flushed.end() - 1;
        }
        if (done->second != 0)
            errors[i] = std::string("Cannot write file \"") + file.full + "\". " + std::strerror(done->second);
    }
    for (size_t i = 0; i < waiting.size(); ++i) {
        if (!errors[i]) {
            try {
                Rename(*waiting[i]);
            } catch (const sys::Exception& e) {
                errors[i] = e.what();
            }
        }
        // Its temporary is gone either way; only its answer is kept.
        waiting[i].reset();
    }
    turn.unlock();
    lock.lock();
    if (errors_.size() < from + errors.size())
        errors_.resize(from + errors.size());
    for (size_t i = 0; i < errors.size(); ++i)
        errors_[from + i] = std::move(errors[i]);
    --committing_;
    idle_.notify_all();
}

void SafeBatch::CommitWhole()
{
    errors_.assign(files_.size(), std::nullopt);
    // Everything that replaces a file reaches the disk before anything is
    // renamed; a flush that fails renames nothing.
    std::vector<dev_t> flushed;
    for (const auto& file : files_) {
        if (!file->replaces || std::find(flushed.begin(), flushed.end(), file->device) != flushed.end())
            continue;
        const int fd = ::open(FolderOf(file->temp->name()).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const int error = fd < 0 ? errno : ::syncfs(fd) != 0 ? errno : 0;
        if (fd >= 0)
            ::close(fd);
        if (error != 0) {
            for (size_t i = 0; i < files_.size(); ++i)
                errors_[i] = std::string("Cannot write file \"") + files_[i]->full + "\". " + std::strerror(error);
            files_.clear();
            return;
        }
        flushed.push_back(file->device);
    }
    // The new names are recorded before they exist, so that a signal
    // arriving between two renames takes the ones made back out.
    {
        std::lock_guard lock(PendingMutex());
        for (const auto& file : files_)
            if (!file->replaces)
                Pending().insert(file->target);
    }
    size_t renamed = 0;
    bool failed = false;
    for (; renamed < files_.size(); ++renamed) {
        try {
            Rename(*files_[renamed]);
        } catch (const sys::Exception& e) {
            errors_[renamed] = e.what();
            failed = true;
            break;
        }
    }
    {
        std::lock_guard lock(PendingMutex());
        for (size_t i = 0; i < files_.size(); ++i) {
            const Prepared& file = *files_[i];
            // Only a file that replaced another stays in, once renamed.
            if (failed && !errors_[i] && !(file.replaces && i < renamed))
                errors_[i] = std::string("Cannot create file \"") + file.full +
                             "\". Another file of the set could not be written";
            if (file.replaces)
                continue;
            // A file that replaced another cannot be taken back; a new one
            // this batch made can.
            if (failed && i < renamed)
                ::unlink(file.target.c_str());
            Pending().erase(file.target);
        }
    }
    // The temporaries left go with their files, under the same lock.
    files_.clear();
}

void RemoveTemporariesOnSignals()
{
    // The stop signals not ignored when the program starts.
    const sigset_t stop = StopSignals();
    sigset_t signals;
    sigemptyset(&signals);
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction current {};
        if (sigismember(&stop, sig) == 1 && ::sigaction(sig, nullptr, &current) == 0 &&
            current.sa_handler != SIG_IGN)
            sigaddset(&signals, sig);
    }
    if (sigisemptyset(&signals))
        return;
    // Threads started from now on inherit the mask; only the waiting
    // thread takes the signals.
    ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread waiter([signals] { StopOn(signals); });
    g_waiter = waiter.native_handle();
    waiter.detach();
    // A signal raised in the thread that wrote is handed to the waiting
    // one; that thread keeps it unblocked.
    sigset_t forwarded;
    sigemptyset(&forwarded);
    for (const int sig : kThreadSignals) {
        if (!sigismember(&signals, sig))
            continue;
        struct sigaction forward {};
        forward.sa_handler = ForwardToWaiter;
        sigemptyset(&forward.sa_mask);
        ::sigaction(sig, &forward, nullptr);
        sigaddset(&forwarded, sig);
    }
    ::pthread_sigmask(SIG_UNBLOCK, &forwarded, nullptr);
}

StopSignalsHeld::StopSignalsHeld()
{
    const sigset_t stop = StopSignals();
    ::pthread_sigmask(SIG_BLOCK, &stop, &previous_);
}

StopSignalsHeld::~StopSignalsHeld()
{
    ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

std::unique_ptr<TemporaryFolder> TemporaryFolder::Make(const std::string& parent, const std::string& prefix)
{
    std::string name = parent + "/" + prefix + "XXXXXX";
    std::lock_guard lock(PendingMutex());
    if (g_stopping || !::mkdtemp(name.data()))
        return nullptr;
    PendingFolders().insert(name);
    return std::unique_ptr<TemporaryFolder>(new TemporaryFolder(std::move(name)));
}

TemporaryFolder::~TemporaryFolder()
{
    std::lock_guard lock(PendingMutex());
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
    const auto it = PendingFolders().find(path_);
    if (it != PendingFolders().end())
        PendingFolders().erase(it);
}

// ---- A folder written by its descriptor ------------------------------------

namespace {

// A name beside `name` in the folder `fd`, made by `make` (which returns
// 0 or an errno, EEXIST for a name taken), recorded so that a signal
// removes it. Returns the name, or throws.
template <typename Make>
std::string MakeBeside(int fd, const std::string& folder, const std::string& name, const char* what, Make make)
{
    thread_local std::mt19937 random{std::random_device{}()};
    int error = EEXIST;
    for (int attempt = 0; attempt < kMaxNameAttempts && error == EEXIST; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random()));
        std::string temp = "." + Shortened(name) + "." + suffix;
        std::lock_guard lock(PendingMutex());
        if (g_stopping)
            Fail(what, folder + "/" + name, EINTR);
        error = make(fd, temp);
        if (error == 0) {
            Pending().insert(folder + "/" + temp);
            return temp;
        }
    }
    Fail(what, folder + "/" + name, error);
}

// Renames the recorded `temp` over `name`, or removes it; either way it
// leaves the record.
void Settle(int fd, const std::string& folder, const std::string& temp, const std::string& name, int error,
            const char* what)
{
    if (error == 0 && ::renameat(fd, temp.c_str(), fd, name.c_str()) != 0)
        error = errno;
    std::lock_guard lock(PendingMutex());
    if (error != 0)
        ::unlinkat(fd, temp.c_str(), 0);
    Pending().erase(folder + "/" + temp);
    if (error != 0)
        Fail(what, folder + "/" + name, error);
}

}  // namespace

std::optional<FolderAt> FolderAt::Open(const std::string& path, bool make)
{
    const std::string full = FullPath(path);
    std::error_code ec;
    if (make)
        std::filesystem::create_directories(full, ec);
    if (ec)
        Fail("Cannot create folder", full, ec.message().c_str());
    const int fd = ::open(full.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && !make)
        return std::nullopt;
    if (fd < 0)
        Fail("Cannot open folder", full, errno);
    return FolderAt(fd, full);
}

FolderAt::~FolderAt()
{
    if (fd_ >= 0)
        ::close(fd_);
}

FolderAt::FolderAt(FolderAt&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_))
{
    other.fd_ = -1;
}

FolderAt& FolderAt::operator=(FolderAt&& other) noexcept
{
    std::swap(fd_, other.fd_);
    std::swap(path_, other.path_);
    return *this;
}

std::optional<FolderAt> FolderAt::Child(const std::string& name, bool make) const
{
    if (make && ::mkdirat(fd_, name.c_str(), 0777) != 0 && errno != EEXIST)
        Fail("Cannot create folder", Full(name), errno);
    const int fd = ::openat(fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0)
        return FolderAt(fd, Full(name));
    const int error = errno;
    if (error == ENOENT && !make)
        return std::nullopt;
    const Entry there = Look(name);
    if (there.kind == Entry::Kind::Link)
        Fail("Cannot open folder", Full(name), "Is a symbolic link");
    Fail("Cannot open folder", Full(name), error);
}

FolderAt::Entry FolderAt::Look(const std::string& name) const
{
    Entry entry;
    struct stat st {};
    if (::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT)
            Fail("Cannot read", Full(name), errno);
        return entry;
    }
    if (S_ISREG(st.st_mode)) {
        entry.kind = Entry::Kind::File;
        entry.size = static_cast<uint64_t>(st.st_size);
    } else if (S_ISDIR(st.st_mode)) {
        entry.kind = Entry::Kind::Folder;
    } else if (S_ISLNK(st.st_mode)) {
        entry.kind = Entry::Kind::Link;
        std::string target(PATH_MAX, '\0');
        const ssize_t n = ::readlinkat(fd_, name.c_str(), target.data(), target.size());
        if (n < 0)
            Fail("Cannot read", Full(name), errno);
        target.resize(static_cast<size_t>(n));
        entry.target = std::move(target);
    } else {
        entry.kind = Entry::Kind::Other;
    }
    return entry;
}

std::vector<std::string> FolderAt::Names() const
{
    const int fd = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
    if (!dir) {
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        Fail("Cannot read folder", path_, error);
    }
    const std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, ::closedir);
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
        errno = 0;
    }
    if (errno != 0)
        Fail("Cannot read folder", path_, errno);
    return names;
}

std::optional<std::string> FolderAt::ReadText(const std::string& name, size_t maxBytes) const
{
    return ReadTextFileAt(fd_, name, maxBytes);
}

void FolderAt::WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) const
{
    int file = -1;
    const std::string temp = MakeBeside(fd_, path_, name, "Cannot create file", [&](int folder, const std::string& t) {
        file = ::openat(folder, t.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        return file < 0 ? errno : 0;
    });
    int error = WriteAll(file, bytes.data(), bytes.size());
    if (error == 0 && ::fdatasync(file) != 0)
        error = errno;
    if (::close(file) != 0 && error == 0)
        error = errno;
    Settle(fd_, path_, temp, name, error, "Cannot write file");
}

void FolderAt::Link(const std::string& name, const std::string& target) const
{
    const std::string temp = MakeBeside(fd_, path_, name, "Cannot create link", [&](int folder, const std::string& t) {
        return ::symlinkat(target.c_str(), folder, t.c_str()) != 0 ? errno : 0;
    });
    Settle(fd_, path_, temp, name, 0, "Cannot create link");
}

void FolderAt::Remove(const std::string& name) const
{
    if (::unlinkat(fd_, name.c_str(), 0) != 0 && errno != ENOENT)
        Fail("Cannot remove", Full(name), errno);
}

}  // namespace sys
