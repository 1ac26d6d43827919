// SPDX-License-Identifier: MIT
// libFuzzer target for a file cut short while it is read: the input is
// written to a file and mapped, the file is truncated at a point the input
// chooses, then the readers walk the mapping. Pages past the cut fault;
// the reader must see zeros and the mapping must say it changed.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "pixels/icon_reader.h"
#include "system/mapped_file.h"

namespace {

const std::string& ScratchFile()
{
    static const std::string path = [] {
        char name[] = "/tmp/sowilak-fuzz-XXXXXX";
        const int fd = ::mkstemp(name);
        if (fd >= 0)
            ::close(fd);
        return std::string(name);
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    // The first two bytes choose the cut, in 1/65536 of the rest.
    const size_t cutAt = (size - 2) * (static_cast<size_t>(data[0]) << 8 | data[1]) / 65536;
    const std::string& path = ScratchFile();
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
    if (fd < 0 || ::write(fd, data + 2, size - 2) != static_cast<ssize_t>(size - 2))
        std::abort();
    ::close(fd);

    const sys::MappedFile file = sys::MappedFile::Open(path);
    if (!file.IsOpen() || ::truncate(path.c_str(), static_cast<off_t>(cutAt)) != 0)
        std::abort();
    (void)pixels::ExtractFromBytes(file.View(), 0, 48);
    (void)pixels::ExtractFromBytes(file.View(), 1, 0);
    (void)pixels::DescribeFromBytes(file.View(), 2);
    // A page past the cut was read only if the cut left one out.
    if (file.Faulted() && !file.Changed())
        std::abort();
    return 0;
}
