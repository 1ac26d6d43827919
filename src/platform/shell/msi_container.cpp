// SPDX-License-Identifier: MIT
// Installer packages read with libmsi in a forked child. libmsi and the
// structured-file library under it are not written for hostile input, so
// they never run in this process: the child gets the bytes through a
// memory file, answers through a pipe, and is bounded in time and memory.
#include "platform/shell/package_rows.h"
#include "platform/graphics/size_limits.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include <libmsi.h>

namespace shell {

namespace {

// The child's whole run, wall clock and processor time.
constexpr int kChildSeconds = 20;
constexpr rlim_t kChildCpuSeconds = 15;
// Address space the child may use beyond nothing: the package stays in a
// memory file, so this covers libmsi's own tables and one row at a time.
constexpr rlim_t kChildAddressSpace = rlim_t{2} << 30;

enum ChildExit { kChildOk = 0, kChildCannotOpen = 3, kChildIoFailed = 4 };

bool WriteAll(int fd, const void* data, size_t size)
{
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool WriteRecord(int fd, PackageTag tag, const void* data, size_t size)
{
    const uint8_t header[5] = {static_cast<uint8_t>(tag), static_cast<uint8_t>(size),
                               static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size >> 16),
                               static_cast<uint8_t>(size >> 24)};
    return WriteAll(fd, header, sizeof header) && (size == 0 || WriteAll(fd, data, size));
}

bool AddressSanitized()
{
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#endif
#endif
    return false;
}

void Limit(int resource, rlim_t value)
{
    const rlimit limit{value, value};
    setrlimit(resource, &limit);
}

// The first value of a one-column query, or empty.
std::string QueryText(LibmsiDatabase* db, const char* sql)
{
    std::string out;
    GError* error = nullptr;
    LibmsiQuery* query = libmsi_query_new(db, sql, &error);
    if (query && libmsi_query_execute(query, nullptr, &error)) {
        if (LibmsiRecord* record = libmsi_query_fetch(query, &error)) {
            if (gchar* value = libmsi_record_get_string(record, 1)) {
                out = value;
                g_free(value);
            }
            g_object_unref(record);
        }
    }
    g_clear_error(&error);
    if (query)
        g_object_unref(query);
    return out;
}

// Copies the row's stream, or stops at the limit.
bool ReadStream(GInputStream* input, std::vector<uint8_t>& out)
{
    uint8_t buffer[64 * 1024];
    for (;;) {
        GError* error = nullptr;
        const gssize n = g_input_stream_read(input, buffer, sizeof buffer, nullptr, &error);
        g_clear_error(&error);
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (out.size() + static_cast<size_t>(n) > limits::kMaxPackageRowBytes)
            return false;
        out.insert(out.end(), buffer, buffer + n);
    }
}

// The child: never returns.
[[noreturn]] void ReadInChild(ByteView file, int out)
{
    // Crashes end the child with their signal, for the parent to see.
    for (int sig : {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL, SIGPIPE})
        signal(sig, SIG_DFL);
    const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (devNull >= 0)
        dup2(devNull, STDERR_FILENO);

    const int memory = memfd_create("package", MFD_CLOEXEC);
    if (memory < 0 || !WriteAll(memory, file.data(), file.size()))
        _exit(kChildIoFailed);
    Limit(RLIMIT_CPU, kChildCpuSeconds);
    Limit(RLIMIT_FSIZE, 0);
    Limit(RLIMIT_CORE, 0);
    if (!AddressSanitized())
        Limit(RLIMIT_AS, kChildAddressSpace);

    const std::string path = "/proc/self/fd/" + std::to_string(memory);
    GError* error = nullptr;
    LibmsiDatabase* db = libmsi_database_new(path.c_str(), LIBMSI_DB_FLAGS_READONLY, nullptr, &error);
    g_clear_error(&error);
    if (!db)
        _exit(kChildCannotOpen);

    const std::string mainIcon =
        QueryText(db, "SELECT `Value` FROM `Property` WHERE `Property` = 'ARPPRODUCTICON'");
    if (!mainIcon.empty() && !WriteRecord(out, PackageTag::MainIcon, mainIcon.data(), mainIcon.size()))
        _exit(kChildIoFailed);

    // A package without an Icon table holds no icons: the query fails and
    // the stream ends with no rows.
    LibmsiQuery* query = libmsi_query_new(db, "SELECT `Name`, `Data` FROM `Icon`", &error);
    g_clear_error(&error);
    if (query && libmsi_query_execute(query, nullptr, &error)) {
        size_t rows = 0;
        while (LibmsiRecord* record = libmsi_query_fetch(query, &error)) {
            if (++rows > limits::kMaxPackageRows)
                break;
            std::vector<uint8_t> data;
            gchar* name = libmsi_record_get_string(record, 1);
            GInputStream* input = libmsi_record_get_stream(record, 2);
            // A row whose data cannot be read is left out.
            if (name && input && ReadStream(input, data)) {
                if (!WriteRecord(out, PackageTag::RowName, name, std::strlen(name)) ||
                    !WriteRecord(out, PackageTag::RowData, data.data(), data.size()))
                    _exit(kChildIoFailed);
            }
            if (input)
                g_object_unref(input);
            g_free(name);
            g_object_unref(record);
        }
    }
    g_clear_error(&error);
    if (!WriteRecord(out, PackageTag::End, nullptr, 0))
        _exit(kChildIoFailed);
    _exit(kChildOk);
}

// Waits for the child without leaving it behind.
int Reap(pid_t child)
{
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

}  // namespace

PackageResult ReadPackage(ByteView file)
{
    if (file.size() > limits::kMaxPackageBytes)
        return ReadError::PackageTooLarge;
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return ReadError::PackageUnreadable;
    const pid_t child = fork();
    if (child < 0) {
        close(pipeFds[0]);
        close(pipeFds[1]);
        return ReadError::PackageUnreadable;
    }
    if (child == 0) {
        close(pipeFds[0]);
        ReadInChild(file, pipeFds[1]);
    }
    close(pipeFds[1]);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kChildSeconds);
    std::vector<uint8_t> stream;
    std::optional<ReadError> error;
    uint8_t buffer[64 * 1024];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            error = ReadError::PackageReaderTimedOut;
            break;
        }
        pollfd wait{pipeFds[0], POLLIN, 0};
        const int ready = poll(&wait, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0) {
            error = ReadError::PackageUnreadable;
            break;
        }
        if (ready == 0)
            continue;  // the deadline decides
        const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = ReadError::PackageUnreadable;
            break;
        }
        if (n == 0)
            break;
        if (stream.size() + static_cast<size_t>(n) > limits::kMaxPackageStreamBytes) {
            error = ReadError::PackageTooLarge;
            break;
        }
        stream.insert(stream.end(), buffer, buffer + n);
    }
    close(pipeFds[0]);
    if (error)
        kill(child, SIGKILL);
    const int status = Reap(child);
    if (error)
        return *error;
    if (WIFSIGNALED(status))
        return WTERMSIG(status) == SIGXCPU || WTERMSIG(status) == SIGKILL ? ReadError::PackageReaderTimedOut
                                                                          : ReadError::PackageReaderCrashed;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != kChildOk)
        return ReadError::PackageUnreadable;
    return PackageFromStream(ByteView(stream.data(), stream.size()));
}

}  // namespace shell
