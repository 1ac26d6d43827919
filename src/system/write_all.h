// SPDX-License-Identifier: MIT
#pragma once
// Writing every byte to a descriptor, going on after interrupted writes.
// Header-only, so that the package reader (a program of its own) uses it
// too.

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace sys {

// 0 once every byte is written, else the errno of the failed write (ENOSPC
// when a write took nothing).
inline int WriteAll(int fd, const void* data, size_t size)
{
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return ENOSPC;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return 0;
}

}  // namespace sys
