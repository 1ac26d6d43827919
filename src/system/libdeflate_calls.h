// SPDX-License-Identifier: MIT
#pragma once
// libdeflate, opened at its first call like the program's other libraries
// (LazyLibrary): a command that neither checks a stored PNG nor writes one
// never loads it.

#include <libdeflate.h>

namespace sys {

struct LibdeflateCalls {
    decltype(&::libdeflate_crc32) crc32;
    decltype(&::libdeflate_alloc_compressor) allocCompressor;
    decltype(&::libdeflate_zlib_compress_bound) compressBound;
    decltype(&::libdeflate_zlib_compress) zlibCompress;
    decltype(&::libdeflate_free_compressor) freeCompressor;
    decltype(&::libdeflate_alloc_decompressor) allocDecompressor;
    decltype(&::libdeflate_zlib_decompress_ex) zlibDecompress;
    decltype(&::libdeflate_free_decompressor) freeDecompressor;
};

// Throws sys::EOutOfResources naming the library when it cannot be loaded.
const LibdeflateCalls& Libdeflate();

}  // namespace sys
