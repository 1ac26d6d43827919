// SPDX-License-Identifier: MIT
#pragma once
// Cuts a compressed stream into IDAT chunks as it is produced: a buffer of
// at most MaxIdatSize bytes is written out as one chunk each time it fills,
// and what is left at the end becomes the last chunk. No chunk is empty.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <zlib.h>

namespace encoders::detail {

// A chunk's length field holds at most 2^31 - 1.
inline constexpr uint64_t kMaxChunkLength = 0x7FFFFFFFu;

// Throws sys::EInvalidGraphic when a chunk of `length` bytes cannot be
// written.
void CheckChunkLength(uint64_t length);

// Appends one chunk to `out`: length, type, data, CRC-32 over type and data.
// BeginChunk writes the length and type and returns where the chunk starts;
// FinishChunk fills the length in and adds the CRC; a chunk too long for
// its length field throws sys::EInvalidGraphic.
size_t BeginChunk(std::vector<uint8_t>& out, const char (&type)[5]);
void FinishChunk(std::vector<uint8_t>& out, size_t start);

class IdatWriter {
public:
    // `maxChunk` from 1 to kMaxChunkLength.
    IdatWriter(std::vector<uint8_t>& out, size_t maxChunk);

    // Free room in the buffer; never empty.
    std::span<uint8_t> Space() { return {buffer_.data() + filled_, buffer_.size() - filled_}; }
    // `n` bytes were written at the start of Space(). A full buffer is
    // written out at once, so the next Space() is a fresh one.
    void Commit(size_t n);
    // Writes out what the buffer still holds, if anything.
    void Finish();

private:
    void Flush();

    std::vector<uint8_t>& out_;
    std::vector<uint8_t> buffer_;
    size_t filled_ = 0;
};

// A zlib deflate stream at `level`. zlib is opened when the first stream
// is made: most commands never deflate with it. Throws
// sys::EOutOfResources when zlib cannot be loaded, std::bad_alloc when
// the stream cannot be made.
class Deflater {
public:
    explicit Deflater(int level);
    ~Deflater();
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    z_stream stream{};
};

// zlib's compress2 of `data` at `level`, zlib opened as above; nothing
// when it fails.
std::optional<std::vector<uint8_t>> ZlibCompress(const std::vector<uint8_t>& data, int level);

// Feeds `size` bytes (none with Z_FINISH) to deflate and hands every output
// byte to `idat`; with Z_FINISH runs until the stream has ended. A deflate
// error, or a stream that stops making progress, throws sys::EInvalidGraphic
// like the writer's other errors.
void Deflate(z_stream& stream, const uint8_t* data, size_t size, int flush, IdatWriter& idat);

}  // namespace encoders::detail
