// SPDX-License-Identifier: MIT
#include "system/mapped_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>

namespace sys {

namespace {

// Closes a descriptor on every path out of Open unless it is kept.
struct FdGuard {
    int fd = -1;
    ~FdGuard()
    {
        if (fd >= 0)
            ::close(fd);
    }
    int Release() { return std::exchange(fd, -1); }
};

FileIdentity IdentityOf(const struct stat& st)
{
    return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), static_cast<uint64_t>(st.st_size),
            static_cast<int64_t>(st.st_mtim.tv_sec), static_cast<int64_t>(st.st_mtim.tv_nsec),
            static_cast<int64_t>(st.st_ctim.tv_sec), static_cast<int64_t>(st.st_ctim.tv_nsec)};
}

// ---- The fault handler ---------------------------------------------------
//
// Reading through a mapping keeps the readers zero-copy and lets a 1 GiB
// file be read by touching only the pages they look at; reading into
// owned buffers would mean copying or a paged reader under every byte
// access. What a mapping costs is SIGBUS when the file shrinks under it:
// the handler below turns that into a page of zeros and a flag.
//
// The table is lock-free because the handler may run on any thread at any
// moment; it reads only atomics. It grows by chunks that are never freed
// while the process runs (the handler may be walking one), so no number of
// live mappings turns a readable file away.

enum SlotState : int { kFree = 0, kClaimed = 1, kLive = 2 };

}  // namespace

struct LiveMapping {
    std::atomic<int> state{kFree};
    std::atomic<uintptr_t> begin{0};
    std::atomic<uintptr_t> end{0};
    std::atomic<bool> faulted{false};
    std::atomic<uintptr_t> faultAt{0};  // the first page that faulted
};

namespace {

constexpr size_t kSlotsPerChunk = 64;

struct Chunk {
    LiveMapping slots[kSlotsPerChunk];
    std::atomic<Chunk*> next{nullptr};
    std::unique_ptr<Chunk> owned;  // what `next` points at, freed at exit
};

Chunk g_first;
std::mutex g_growing;
struct sigaction g_previous {};
uintptr_t g_pageSize = 4096;
std::once_flag g_installed;

// Hands a fault that is not ours to whatever handled SIGBUS before.
void ChainFault(int sig, siginfo_t* info, void* context)
{
    if (g_previous.sa_flags & SA_SIGINFO) {
        if (g_previous.sa_sigaction)
            g_previous.sa_sigaction(sig, info, context);
        return;
    }
    if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN) {
        g_previous.sa_handler(sig);
        return;
    }
    // The default action: restore it and let the signal (blocked while
    // this runs) end the process as it would have.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    ::raise(sig);
}

void OnBusError(int sig, siginfo_t* info, void* context)
{
    const int savedErrno = errno;
    // Only faults the kernel raised carry an address worth looking at.
    if (info && info->si_code > 0) {
        const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
        for (Chunk* chunk = &g_first; chunk; chunk = chunk->next.load(std::memory_order_acquire)) {
            for (LiveMapping& slot : chunk->slots) {
                if (slot.state.load(std::memory_order_acquire) != kLive)
                    continue;
                if (address < slot.begin.load(std::memory_order_relaxed) ||
                    address >= slot.end.load(std::memory_order_relaxed))
                    continue;
                // The page is gone from the file: zeros in its place, and
                // the instruction is retried on them.
                void* page = reinterpret_cast<void*>(address & ~(g_pageSize - 1));
                const void* zeros = ::mmap(page, static_cast<size_t>(g_pageSize), PROT_READ,
                                           MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
                if (zeros != MAP_FAILED) {
                    uintptr_t none = 0;
                    slot.faultAt.compare_exchange_strong(none, reinterpret_cast<uintptr_t>(page),
                                                         std::memory_order_relaxed);
                    slot.faulted.store(true, std::memory_order_release);
                    errno = savedErrno;
                    return;
                }
                errno = savedErrno;
                ChainFault(sig, info, context);
                return;
            }
        }
    }
    errno = savedErrno;
    ChainFault(sig, info, context);
}

void InstallHandler()
{
    const long page = ::sysconf(_SC_PAGESIZE);
    if (page > 0)
        g_pageSize = static_cast<uintptr_t>(page);
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, &g_previous);
}

LiveMapping* ClaimSlot()
{
    for (;;) {
        Chunk* last = &g_first;
        for (Chunk* chunk = &g_first; chunk; chunk = chunk->next.load(std::memory_order_acquire)) {
            last = chunk;
            for (LiveMapping& slot : chunk->slots) {
                int expected = kFree;
                if (slot.state.compare_exchange_strong(expected, kClaimed, std::memory_order_acq_rel))
                    return &slot;
            }
        }
        // Every slot is live: one more chunk, published after it is whole.
        std::lock_guard hold(g_growing);
        if (last->next.load(std::memory_order_acquire) == nullptr) {
            last->owned = std::make_unique<Chunk>();
            last->next.store(last->owned.get(), std::memory_order_release);
        }
    }
}

LiveMapping* RegisterMapping(const void* address, uint64_t size)
{
    std::call_once(g_installed, InstallHandler);
    LiveMapping* slot = ClaimSlot();
    const auto begin = reinterpret_cast<uintptr_t>(address);
    slot->begin.store(begin, std::memory_order_relaxed);
    slot->end.store(begin + static_cast<uintptr_t>(size), std::memory_order_relaxed);
    slot->faulted.store(false, std::memory_order_relaxed);
    slot->faultAt.store(0, std::memory_order_relaxed);
    slot->state.store(kLive, std::memory_order_release);
    return slot;
}

void UnregisterMapping(LiveMapping* slot)
{
    if (!slot)
        return;
    slot->state.store(kClaimed, std::memory_order_release);
    slot->begin.store(0, std::memory_order_relaxed);
    slot->end.store(0, std::memory_order_relaxed);
    slot->state.store(kFree, std::memory_order_release);
}

// Whether the file's times are within the last few seconds (or ahead of
// the clock): a file being written now, or a file system that reports the
// clock. Its times will move while it is read whether or not it changes.
bool TimesAreRecent(const struct stat& st)
{
    constexpr time_t kRecentSeconds = 10;
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return st.st_mtim.tv_sec >= now.tv_sec - kRecentSeconds || st.st_ctim.tv_sec >= now.tv_sec - kRecentSeconds;
}

uint64_t Fingerprint(ByteView bytes)
{
    return std::hash<std::string_view>{}(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), static_cast<size_t>(bytes.size())));
}

}  // namespace

std::optional<FileIdentity> IdentifyFile(const std::string& path)
{
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0)
        return std::nullopt;
    return IdentityOf(st);
}

MappedFile::~MappedFile() { Release(); }

MappedFile::MappedFile(MappedFile&& other) noexcept
    : address_(std::exchange(other.address_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      fd_(std::exchange(other.fd_, -1)),
      slot_(std::exchange(other.slot_, nullptr)),
      open_(std::exchange(other.open_, false)),
      identity_(other.identity_),
      fingerprint_(std::exchange(other.fingerprint_, std::nullopt)),
      seen_(other.Seen())
{
}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept
{
    if (this != &other) {
        Release();
        address_ = std::exchange(other.address_, nullptr);
        size_ = std::exchange(other.size_, 0);
        fd_ = std::exchange(other.fd_, -1);
        slot_ = std::exchange(other.slot_, nullptr);
        open_ = std::exchange(other.open_, false);
        identity_ = other.identity_;
        fingerprint_ = std::exchange(other.fingerprint_, std::nullopt);
        const FileIdentity seen = other.Seen();
        std::lock_guard lock(seenMutex_);
        seen_ = seen;
    }
    return *this;
}

void MappedFile::Release() noexcept
{
    // Out of the handler's table before the pages go, so that a later
    // mapping at the same address is not mistaken for this one.
    UnregisterMapping(slot_);
    slot_ = nullptr;
    if (address_)
        ::munmap(address_, static_cast<size_t>(size_));
    if (fd_ >= 0)
        ::close(fd_);
    address_ = nullptr;
    size_ = 0;
    fd_ = -1;
    open_ = false;
}

bool MappedFile::Faulted() const
{
    return slot_ && slot_->faulted.load(std::memory_order_acquire);
}

FileIdentity MappedFile::Seen() const
{
    std::lock_guard lock(seenMutex_);
    return seen_;
}

bool MappedFile::Shows(const FileIdentity& now) const
{
    if (!open_ || !now.SameFileAndSize(identity_))
        return false;
    if (now.SameTimes(Seen()))
        return true;
    // The times moved: a write, a mere touch, or a file system that
    // reports the clock. The bytes tell, where they can be hashed.
    if (!fingerprint_ || Fingerprint(View()) != *fingerprint_ || Faulted())
        return false;
    std::lock_guard lock(seenMutex_);
    seen_ = now;
    return true;
}

bool MappedFile::PageUnreadable() const
{
    if (!slot_)
        return false;
    const uintptr_t page = slot_->faultAt.load(std::memory_order_relaxed);
    const auto begin = reinterpret_cast<uintptr_t>(address_);
    if (page < begin || page - begin >= size_)
        return false;
    // The file still has the page: reading it through the descriptor says
    // why the mapping could not give it.
    uint8_t byte = 0;
    ssize_t n = -1;
    do
        n = ::pread(fd_, &byte, 1, static_cast<off_t>(page - begin));
    while (n < 0 && errno == EINTR);
    return n < 0;
}

std::optional<MappedFile::Trouble> MappedFile::Check() const
{
    if (!open_)
        return std::nullopt;
    struct stat st {};
    if (::fstat(fd_, &st) != 0)
        return Trouble::Changed;
    const FileIdentity now = IdentityOf(st);
    if (Faulted()) {
        // A page gone with the file's end is a change; one the file still
        // has at its size is a failure to read it, which reading again
        // does not mend.
        if (now.SameFileAndSize(identity_) && PageUnreadable())
            return Trouble::ReadFailed;
        return Trouble::Changed;
    }
    if (!Shows(now))
        return Trouble::Changed;
    return std::nullopt;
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
    if (::fstat(guard.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0)
        return file;
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    if (size > SIZE_MAX)
        return file;
    if (size > 0) {
        void* address = ::mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_PRIVATE, guard.fd, 0);
        if (address == MAP_FAILED)
            return file;
        file.address_ = address;
        file.size_ = size;
        // The file may already be shorter than fstat said: registered
        // before anything reads it.
        file.slot_ = RegisterMapping(address, size);
    }
    file.fd_ = guard.Release();
    file.open_ = true;
    file.identity_ = IdentityOf(st);
    file.seen_ = file.identity_;
    if (size <= kFingerprintedFileBytes && TimesAreRecent(st))
        file.fingerprint_ = Fingerprint(file.View());
    return file;
}

}  // namespace sys
