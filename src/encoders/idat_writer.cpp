// SPDX-License-Identifier: MIT
#include "encoders/idat_writer.h"

#include <exception>
#include <new>
#include <stdexcept>
#include <string>

#include <zlib.h>

#include "system/byte_order.h"
#include "system/errors.h"
#include "system/lazy_library.h"
#include "system/libdeflate_calls.h"

namespace encoders::detail {

namespace {

// Compresses PNG image data with zlib, whose functions are looked up at run time, and frames the
// result as chunks. Deflate lets zlib write straight into the free part of an IdatWriter's buffer,
// then commits those bytes. A full buffer becomes one IDAT chunk appended to the caller's vector,
// and Finish does the same for a remainder, so it must come after the last Deflate call.
struct ZlibCalls {
    decltype(&::deflateInit_) init;
    decltype(&::deflate) run;
    decltype(&::deflateEnd) end;
    decltype(&::compressBound) bound;
    decltype(&::compress2) compress;
};

const ZlibCalls& Zlib()
{
    // Both statics are set up once, on first use; if that throws, the next call tries again.
    static sys::LazyLibrary library(SOWILAK_ZLIB_SONAME);
    static const ZlibCalls calls{
        library.Get<decltype(::deflateInit_)>("deflateInit_"),
        library.Get<decltype(::deflate)>("deflate"),
        library.Get<decltype(::deflateEnd)>("deflateEnd"),
        library.Get<decltype(::compressBound)>("compressBound"),
        library.Get<decltype(::compress2)>("compress2"),
    };
    return calls;
}

}  // namespace

Deflater::Deflater(int level)
{
    const ZlibCalls* zlib = nullptr;
    try {
        zlib = &Zlib();
    } catch (const std::exception& e) {
        throw sys::EOutOfResources(e.what());
    }
    // deflateInit is a macro over deflateInit_, so the version and structure size it would supply
    // are passed by hand.
    if (zlib->init(&stream, level, ZLIB_VERSION, static_cast<int>(sizeof(z_stream))) != Z_OK)
        throw std::bad_alloc();
}

Deflater::~Deflater()
{
    // A destructor runs only after its constructor succeeded, so the table is already loaded here.
    Zlib().end(&stream);
}

std::optional<std::vector<uint8_t>> ZlibCompress(const std::vector<uint8_t>& data, int level)
{
    const ZlibCalls& zlib = Zlib();
    uLongf size = zlib.bound(static_cast<uLong>(data.size()));
    std::vector<uint8_t> out(size);
    if (zlib.compress(out.data(), &size, data.data(), static_cast<uLong>(data.size()), level) != Z_OK)
        return std::nullopt;
    // compress2 has replaced the bound in size with the real length.
    out.resize(size);
    return out;
}

void CheckChunkLength(uint64_t length)
{
    if (length > kMaxChunkLength)
        throw sys::EInvalidGraphic("PNG chunk of " + std::to_string(length) + " bytes is too long");
}

size_t BeginChunk(std::vector<uint8_t>& out, const char (&type)[5])
{
    const size_t start = out.size();
    // Four placeholder bytes for the length, which FinishChunk overwrites once the data is in.
    out.insert(out.end(), 4, 0);
    out.insert(out.end(), type, type + 4);
    return start;
}

void FinishChunk(std::vector<uint8_t>& out, size_t start)
{
    // The 8 bytes are length and type. With 10 data bytes the chunk so far is 18 long, length is
    // 10, and the CRC covers 14 bytes from the type on.
    const size_t length = out.size() - start - 8;
    CheckChunkLength(length);
    sys::Set32BE(out.data() + start, static_cast<uint32_t>(length));
    sys::Put32BE(out, sys::Libdeflate().crc32(0, out.data() + start + 4, length + 4));
}

IdatWriter::IdatWriter(std::vector<uint8_t>& out, size_t maxChunk)
    : out_(out), buffer_(maxChunk)
{
    if (maxChunk == 0)
        throw std::invalid_argument("IDAT chunks need room for a byte");
    CheckChunkLength(maxChunk);
}

void IdatWriter::Commit(size_t n)
{
    if (n > buffer_.size() - filled_)
        throw std::logic_error("more IDAT bytes committed than there was room for");
    filled_ += n;
    // Flushing here keeps Space() from ever being empty, which Deflate relies on to tell a stalled
    // stream from a full buffer.
    if (filled_ == buffer_.size())
        Flush();
}

void IdatWriter::Finish()
{
    if (filled_ > 0)
        Flush();
}

void Deflate(z_stream& stream, const uint8_t* data, size_t size, int flush, IdatWriter& idat)
{
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = static_cast<uInt>(size);
    for (;;) {
        std::span<uint8_t> space = idat.Space();
        stream.next_out = space.data();
        stream.avail_out = static_cast<uInt>(space.size());
        const int result = Zlib().run(&stream, flush);
        const size_t produced = space.size() - stream.avail_out;
        if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR)
            throw sys::EInvalidGraphic("PNG image data cannot be compressed (zlib error " + std::to_string(result) +
                                       ")");
        idat.Commit(produced);
        if (result == Z_STREAM_END)
            return;
        // zlib may still hold output of its own; later calls bring it out, the one with Z_FINISH
        // at the latest.
        if (flush == Z_NO_FLUSH && stream.avail_in == 0)
            return;
        // With room for output, no progress means deflate never ends.
        if (result == Z_BUF_ERROR && produced == 0)
            throw sys::EInvalidGraphic("PNG image data cannot be compressed (zlib makes no progress)");
    }
}

void IdatWriter::Flush()
{
    const size_t start = BeginChunk(out_, "IDAT");
    out_.insert(out_.end(), buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(filled_));
    FinishChunk(out_, start);
    filled_ = 0;
}

}  // namespace encoders::detail
