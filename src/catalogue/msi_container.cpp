// SPDX-License-Identifier: MIT
// Installer packages are read by a separate program, sowilak-package-reader,
// started for each package: libmsi and the structured-file library under it
// are not written for hostile input, so they never run in this process. The
// reader gets the bytes through a memory file, answers through a pipe, and
// is bounded in time and memory; what it says is checked like any input.
#include "catalogue/package_rows.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <string>

#include "system/limits.h"
#include "system/memory_room.h"

namespace catalogue {

namespace {

// The reader's whole run, wall clock (it limits its own processor time).
constexpr int kReaderSeconds = 20;
constexpr int kReaderOk = 0;
constexpr const char* kReaderName = "sowilak-package-reader";

// Beside the running program in a build, or in the installed libexec
// folder beside its bin.
std::string ReaderPath()
{
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return {};
    std::string dir(self, static_cast<size_t>(n));
    dir.erase(dir.rfind('/') + 1);
    for (const std::string& candidate : {dir + kReaderName, dir + "../libexec/sowilak/" + kReaderName})
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    return {};
}

// Closes a descriptor when it goes out of scope.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { Close(); }
    void Close()
    {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
};

// Starts the reader with `input` as its standard input and `output` as its
// standard output; its errors go nowhere. Signals blocked or ignored here
// (the tool waits for SIGINT and SIGTERM on a thread of its own) are given
// back their defaults in the reader.
pid_t StartReader(const std::string& path, int input, int output)
{
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return -1;
    if (posix_spawnattr_init(&attr) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return -1;
    }
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    pid_t pid = -1;
    char* const argv[] = {const_cast<char*>(kReaderName), nullptr};
    char* const envp[] = {nullptr};
    if (posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO) == 0 &&
        posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO) == 0 &&
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0) == 0 &&
        posix_spawnattr_setsigmask(&attr, &none) == 0 && posix_spawnattr_setsigdefault(&attr, &all) == 0 &&
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0) {
        if (posix_spawn(&pid, path.c_str(), &actions, &attr, argv, envp) != 0)
            pid = -1;
    }
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The memory a copy is about to take, or the package's refusal with the
// figures.
std::optional<Reason> Claim(uint64_t bytes, sys::MemoryClaim& claim)
{
    auto asked = sys::ClaimMemory(bytes);
    if (const auto* shortfall = std::get_if<sys::MemoryShortfall>(&asked))
        return Reason(ReadError::PackageOutOfMemory, shortfall->needed, shortfall->available);
    claim = std::move(std::get<sys::MemoryClaim>(asked));
    return std::nullopt;
}

// Waits for the reader without leaving it behind.
int Reap(pid_t child)
{
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

}  // namespace

PackageResult ReadPackage(sys::ByteView file)
{
    if (file.size() > sys::limits::kMaxPackageBytes)
        return ReadError::PackageTooLarge;
    const std::string reader = ReaderPath();
    if (reader.empty())
        return ReadError::PackageUnreadable;
    // The reader sees exactly the bytes this process read, even if the file
    // changes meanwhile. The copy is memory of this process's own, asked
    // for first; once written, the system counts it.
    Fd memory(memfd_create("package", MFD_CLOEXEC));
    if (memory.fd < 0)
        return ReadError::PackageUnreadable;
    {
        sys::MemoryClaim claim;
        if (const auto refused = Claim(file.size(), claim))
            return *refused;
        if (!WriteAll(memory.fd, file.data(), file.size()) || lseek(memory.fd, 0, SEEK_SET) != 0)
            return ReadError::PackageUnreadable;
    }
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return ReadError::PackageUnreadable;
    Fd in(pipeFds[0]), out(pipeFds[1]);
    const pid_t child = StartReader(reader, memory.fd, out.fd);
    if (child < 0)
        return ReadError::PackageUnreadable;
    out.Close();
    memory.Close();

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kReaderSeconds);
    std::vector<uint8_t> stream;
    std::optional<Reason> error;
    uint8_t buffer[64 * 1024];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            error = ReadError::PackageReaderTimedOut;
            break;
        }
        pollfd wait{in.fd, POLLIN, 0};
        const int ready = poll(&wait, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0) {
            error = ReadError::PackageUnreadable;
            break;
        }
        if (ready == 0)
            continue;  // the deadline decides
        const ssize_t n = read(in.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = ReadError::PackageUnreadable;
            break;
        }
        if (n == 0)
            break;
        if (stream.size() + static_cast<size_t>(n) > sys::limits::kMaxPackageStreamBytes) {
            error = ReadError::PackageTooLarge;
            break;
        }
        if (stream.size() + static_cast<size_t>(n) > stream.capacity()) {
            // Grown by doubling, each step asked for: the old buffer and
            // the new one live at once.
            const size_t grown = std::max(stream.capacity() * 2, stream.size() + static_cast<size_t>(n));
            sys::MemoryClaim claim;
            if (const auto refused = Claim(stream.capacity() + grown, claim)) {
                error = *refused;
                break;
            }
            stream.reserve(grown);
        }
        stream.insert(stream.end(), buffer, buffer + n);
    }
    in.Close();
    if (error)
        kill(child, SIGKILL);
    const int status = Reap(child);
    if (error)
        return *error;
    if (WIFSIGNALED(status))
        return WTERMSIG(status) == SIGXCPU || WTERMSIG(status) == SIGKILL ? ReadError::PackageReaderTimedOut
                                                                          : ReadError::PackageReaderCrashed;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != kReaderOk)
        return ReadError::PackageUnreadable;
    // The rows are copied out of the stream, at most its size.
    sys::MemoryClaim claim;
    if (const auto refused = Claim(stream.size(), claim))
        return *refused;
    return PackageFromStream(sys::ByteView(stream.data(), stream.size()));
}

}  // namespace catalogue
