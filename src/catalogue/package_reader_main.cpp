// SPDX-License-Identifier: MIT
// Reads an installer package with libmsi and answers with the records of
// package_rows.h. It runs as its own short-lived process, started by the
// readers with the package in a memory file on standard input and the
// answer going to standard output: libmsi and the structured-file library
// under it are not written for hostile input, and keeping them (and GLib)
// out of the programs keeps those small and quick to start.
#include "catalogue/package_rows.h"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "system/limits.h"

#include <libmsi.h>

namespace {

using catalogue::PackageTag;

// Processor time, and address space beyond nothing: the package stays in
// a memory file, so this covers libmsi's own tables and one row at a time.
constexpr rlim_t kCpuSeconds = 15;
constexpr rlim_t kAddressSpace = rlim_t{2} << 30;

enum Exit { kOk = 0, kCannotOpen = 3, kIoFailed = 4 };

bool WriteRecord(PackageTag tag, const void* data, size_t size)
{
    const uint8_t header[5] = {static_cast<uint8_t>(tag), static_cast<uint8_t>(size),
                               static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size >> 16),
                               static_cast<uint8_t>(size >> 24)};
    return catalogue::WriteAll(STDOUT_FILENO, header, sizeof header) &&
           (size == 0 || catalogue::WriteAll(STDOUT_FILENO, data, size));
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
        if (out.size() + static_cast<size_t>(n) > sys::limits::kMaxPackageRowBytes)
            return false;
        out.insert(out.end(), buffer, buffer + n);
    }
}

}  // namespace

int main()
{
    // A crash ends the reader with its signal for the caller to see, even
    // where a sanitizer's runtime has put in handlers of its own.
    for (int sig : {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL})
        signal(sig, SIG_DFL);
    Limit(RLIMIT_CPU, kCpuSeconds);
    Limit(RLIMIT_FSIZE, 0);
    Limit(RLIMIT_CORE, 0);
    if (!AddressSanitized())
        Limit(RLIMIT_AS, kAddressSpace);

    GError* error = nullptr;
    LibmsiDatabase* db = libmsi_database_new("/proc/self/fd/0", LIBMSI_DB_FLAGS_READONLY, nullptr, &error);
    g_clear_error(&error);
    if (!db)
        return kCannotOpen;

    const std::string mainIcon =
        QueryText(db, "SELECT `Value` FROM `Property` WHERE `Property` = 'ARPPRODUCTICON'");
    if (!mainIcon.empty() && !WriteRecord(PackageTag::MainIcon, mainIcon.data(), mainIcon.size()))
        return kIoFailed;

    // A package without an Icon table holds no icons: the query fails and
    // the stream ends with no rows.
    LibmsiQuery* query = libmsi_query_new(db, "SELECT `Name`, `Data` FROM `Icon`", &error);
    g_clear_error(&error);
    if (query && libmsi_query_execute(query, nullptr, &error)) {
        size_t rows = 0;
        while (LibmsiRecord* record = libmsi_query_fetch(query, &error)) {
            if (++rows > sys::limits::kMaxPackageRows)
                break;
            std::vector<uint8_t> data;
            gchar* name = libmsi_record_get_string(record, 1);
            GInputStream* input = libmsi_record_get_stream(record, 2);
            // A row whose data cannot be read is left out.
            if (name && input && ReadStream(input, data)) {
                if (!WriteRecord(PackageTag::RowName, name, std::strlen(name)) ||
                    !WriteRecord(PackageTag::RowData, data.data(), data.size()))
                    return kIoFailed;
            }
            if (input)
                g_object_unref(input);
            g_free(name);
            g_object_unref(record);
        }
    }
    g_clear_error(&error);
    if (!WriteRecord(PackageTag::End, nullptr, 0))
        return kIoFailed;
    return kOk;
}
