// SPDX-License-Identifier: MIT
#include "system/libdeflate_calls.h"

#include <stdexcept>

#include "system/errors.h"
#include "system/lazy_library.h"

namespace sys {

// Resolves the libdeflate functions together on the first call and hands every later caller the
// same table, so one missing function fails the whole call.
const LibdeflateCalls& Libdeflate()
{
    static LazyLibrary library(SOWILAK_DEFLATE_SONAME);
    // Filled by position, so the order must match the fields of LibdeflateCalls.
    static const LibdeflateCalls calls = [] {
        try {
            return LibdeflateCalls{
                library.Get<decltype(::libdeflate_crc32)>("libdeflate_crc32"),
                library.Get<decltype(::libdeflate_alloc_compressor)>("libdeflate_alloc_compressor"),
                library.Get<decltype(::libdeflate_zlib_compress_bound)>("libdeflate_zlib_compress_bound"),
                library.Get<decltype(::libdeflate_zlib_compress)>("libdeflate_zlib_compress"),
                library.Get<decltype(::libdeflate_free_compressor)>("libdeflate_free_compressor"),
                library.Get<decltype(::libdeflate_alloc_decompressor)>("libdeflate_alloc_decompressor"),
                library.Get<decltype(::libdeflate_zlib_decompress_ex)>("libdeflate_zlib_decompress_ex"),
                library.Get<decltype(::libdeflate_free_decompressor)>("libdeflate_free_decompressor"),
            };
        } catch (const std::runtime_error& e) {
            // A throw leaves the table uninitialized, so the next call runs this again; a library
            // that failed to open is not reopened, since LazyLibrary tries once and repeats its
            // stored error.
            throw EOutOfResources(e.what());
        }
    }();
    return calls;
}

}  // namespace sys
