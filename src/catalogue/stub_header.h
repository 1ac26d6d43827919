// SPDX-License-Identifier: MIT
#pragma once
// PE and NE files start with a DOS stub whose field at 0x3C points to the
// header that follows it.

#include <cstddef>
#include <cstdint>

#include "system/byte_view.h"
#include "catalogue/read_error.h"

namespace catalogue {

// Where the header after the stub starts: Truncated when the pointer is cut
// off, NotIconContainer when the header does not open with `signature`.
inline Result<uint64_t> HeaderAfterStub(sys::ByteView file, const char* signature, size_t length)
{
    const auto offset = file.U32(0x3C);
    if (!offset)
        return ReadError::Truncated;
    if (!file.Equals(*offset, signature, length))
        return ReadError::NotIconContainer;
    return uint64_t{*offset};
}

}  // namespace catalogue
