// SPDX-License-Identifier: MIT
#include "encoders/jpeg_image.h"

#include <csetjmp>
#include <cstdio>
#include <new>
#include <string>

// jpeglib.h needs size_t and FILE declared before it.
#include <jerror.h>
#include <jpeglib.h>

#include "system/lazy_library.h"
#include "encoders/rgb_rows.h"  // CheckTrueColour

namespace encoders {

EJPEG::EJPEG(int code) : sys::Exception("JPEG error #" + std::to_string(code)), code_(code) {}

namespace {

// The library reports a fatal error by calling error_exit, which must not
// return; we jump back to the one frame that called into the library and
// turn the message code into an exception there. No C++ object with a
// destructor lives in the frames the jump skips.
struct ErrorManager {
    jpeg_error_mgr pub;  // first member: the library sees only this part
    std::jmp_buf jump;
};

[[noreturn]] void OnError(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

// Warnings and trace messages are dropped: they never stop the save.
void OnEmitMessage(j_common_ptr, int) {}
void OnOutputMessage(j_common_ptr) {}

// Collects the whole file at the end of the caller's vector, growing it as
// needed; `start` is where the file begins.
struct MemoryDestination {
    jpeg_destination_mgr pub;  // first member, as above
    std::vector<uint8_t>* buffer;
    size_t start;
    size_t initialSize;
};

MemoryDestination* DestinationOf(j_compress_ptr cinfo)
{
    return reinterpret_cast<MemoryDestination*>(cinfo->dest);
}

// Grows the buffer; false when the memory cannot be had. Kept apart from
// the callbacks so that no exception is ever alive when they jump out.
bool Grow(MemoryDestination& dest, size_t size)
{
    try {
        dest.buffer->resize(size);
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}

void InitDestination(j_compress_ptr cinfo)
{
    MemoryDestination& dest = *DestinationOf(cinfo);
    if (!Grow(dest, dest.start + dest.initialSize))
        ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
    dest.pub.next_output_byte = dest.buffer->data() + dest.start;
    dest.pub.free_in_buffer = dest.initialSize;
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo)
{
    // Called when the whole buffer is full.
    MemoryDestination& dest = *DestinationOf(cinfo);
    const size_t used = dest.buffer->size();
    if (!Grow(dest, used + (used - dest.start)))
        ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
    dest.pub.next_output_byte = dest.buffer->data() + used;
    dest.pub.free_in_buffer = dest.buffer->size() - used;
    return TRUE;
}

void TermDestination(j_compress_ptr cinfo)
{
    MemoryDestination& dest = *DestinationOf(cinfo);
    dest.buffer->resize(dest.buffer->size() - dest.pub.free_in_buffer);
}

// Everything one compression needs, owned by the caller's frame so that
// nothing with a destructor sits between setjmp and the library.
// The library's functions, loaded when the first JPEG is written.
struct JpegCalls {
    decltype(&jpeg_std_error) stdError;
    decltype(&jpeg_CreateCompress) createCompress;
    decltype(&jpeg_set_defaults) setDefaults;
    decltype(&jpeg_set_quality) setQuality;
    decltype(&jpeg_start_compress) startCompress;
    decltype(&jpeg_write_scanlines) writeScanlines;
    decltype(&jpeg_finish_compress) finishCompress;
    decltype(&jpeg_destroy_compress) destroyCompress;
};

const JpegCalls& Jpeg()
{
    static sys::LazyLibrary library(SOWILAK_JPEG_SONAME);
    static const JpegCalls calls{
        library.Get<decltype(jpeg_std_error)>("jpeg_std_error"),
        library.Get<decltype(jpeg_CreateCompress)>("jpeg_CreateCompress"),
        library.Get<decltype(jpeg_set_defaults)>("jpeg_set_defaults"),
        library.Get<decltype(jpeg_set_quality)>("jpeg_set_quality"),
        library.Get<decltype(jpeg_start_compress)>("jpeg_start_compress"),
        library.Get<decltype(jpeg_write_scanlines)>("jpeg_write_scanlines"),
        library.Get<decltype(jpeg_finish_compress)>("jpeg_finish_compress"),
        library.Get<decltype(jpeg_destroy_compress)>("jpeg_destroy_compress"),
    };
    return calls;
}

struct Session {
    const JpegCalls* jpeg = nullptr;
    ErrorManager error{};
    MemoryDestination destination{};
    jpeg_compress_struct cinfo{};
    const gfx::Dib* pixels = nullptr;
    bool created = false;

    ~Session()
    {
        if (created)
            jpeg->destroyCompress(&cinfo);
    }
};

// The only frame that calls the library. Returns false after a library
// error; the message code is then in session.error.pub.msg_code.
bool RunCompressor(Session& s)
{
    if (setjmp(s.error.jump) != 0)
        return false;

    s.cinfo.err = &s.error.pub;
    // Destroying a zeroed structure is harmless, so a failure inside the
    // creation itself is cleaned up too.
    s.created = true;
    // The version-62 interface: the library checks both numbers.
    s.jpeg->createCompress(&s.cinfo, JPEG_LIB_VERSION, sizeof(jpeg_compress_struct));
    s.cinfo.dest = &s.destination.pub;

    s.cinfo.image_width = static_cast<JDIMENSION>(s.pixels->width);
    s.cinfo.image_height = static_cast<JDIMENSION>(s.pixels->height);
    // The library reads the bitmap's own rows: blue, green, red (and an
    // unused alpha byte), taking red from the third byte and blue from the
    // first. Colour conversion is the same as for R, G, B input.
    const bool hasAlpha = s.pixels->bitCount == 32;
    s.cinfo.input_components = hasAlpha ? 4 : 3;
    s.cinfo.in_color_space = hasAlpha ? JCS_EXT_BGRX : JCS_EXT_BGR;
    s.jpeg->setDefaults(&s.cinfo);
    s.jpeg->setQuality(&s.cinfo, TJPEGImage::CompressionQuality, TRUE);
    // The defaults pick an integer DCT; the float one is part of the format
    // this program promises.
    s.cinfo.dct_method = JDCT_FLOAT;

    s.jpeg->startCompress(&s.cinfo, TRUE);
    // Top row first; the bitmap stores it last. The library never writes
    // through the row pointer.
    while (s.cinfo.next_scanline < s.cinfo.image_height) {
        const auto y = s.pixels->height - 1 - static_cast<int32_t>(s.cinfo.next_scanline);
        JSAMPROW row = const_cast<uint8_t*>(s.pixels->Row(y));
        s.jpeg->writeScanlines(&s.cinfo, &row, 1);
    }
    s.jpeg->finishCompress(&s.cinfo);
    return true;
}

}  // namespace

void TJPEGImage::Assign(const TBitmap& bitmap)
{
    detail::CheckTrueColour(bitmap.Pixels());
    pixels_ = bitmap.Pixels();
}

void TJPEGImage::SaveToStream(std::vector<uint8_t>& out)
{
    Session s;
    s.jpeg = &Jpeg();
    s.pixels = &pixels_;

    s.destination.buffer = &out;
    s.destination.start = out.size();
    // About two bits per pixel at this quality; the buffer doubles if not.
    s.destination.initialSize = 16384 + pixels_.bits.size() / 16;
    s.destination.pub.init_destination = InitDestination;
    s.destination.pub.empty_output_buffer = EmptyOutputBuffer;
    s.destination.pub.term_destination = TermDestination;

    s.jpeg->stdError(&s.error.pub);
    s.error.pub.error_exit = OnError;
    s.error.pub.emit_message = OnEmitMessage;
    s.error.pub.output_message = OnOutputMessage;

    if (!RunCompressor(s)) {
        out.resize(s.destination.start);
        throw EJPEG(s.error.pub.msg_code);
    }
}

}  // namespace encoders
