// SPDX-License-Identifier: MIT
#include "export/idat_writer.h"

#include <cassert>
#include <zlib.h>

namespace pictures::detail {

namespace {

// Builds PNG chunks at the end of a byte vector and cuts a data stream into IDAT chunks.
// BeginChunk leaves room for the length; FinishChunk fills it in once the data is appended, then
// adds the CRC. IdatWriter writes a chunk whenever its buffer is full, and Finish must come last
// to write the rest.
void PutBigEndian32(uint8_t* at, uint32_t value)
{
    at[0] = static_cast<uint8_t>(value >> 24);
    at[1] = static_cast<uint8_t>(value >> 16);
    at[2] = static_cast<uint8_t>(value >> 8);
    at[3] = static_cast<uint8_t>(value);
}

}  // namespace

// The result is an offset, not a pointer, since appending can move the vector's storage.
size_t BeginChunk(std::vector<uint8_t>& out, const char (&type)[5])
{
    const size_t start = out.size();
    out.insert(out.end(), 4, 0);
    out.insert(out.end(), type, type + 4);
    return start;
}

void FinishChunk(std::vector<uint8_t>& out, size_t start)
{
    const size_t length = out.size() - start - 8;
    // Chunks are never near the 2^31 limit here: IDAT data is cut at
    // MaxIdatSize and the others are a few bytes.
    assert(length <= 0x7FFFFFFFu);
    PutBigEndian32(out.data() + start, static_cast<uint32_t>(length));
    // The CRC covers the type and data but not the length: 10 data bytes give 14, from start + 4.
    const uLong crc = crc32_z(crc32_z(0, nullptr, 0), out.data() + start + 4, length + 4);
    out.insert(out.end(), 4, 0);
    PutBigEndian32(out.data() + out.size() - 4, static_cast<uint32_t>(crc));
}

IdatWriter::IdatWriter(std::vector<uint8_t>& out, size_t maxChunk)
    : out_(out), buffer_(maxChunk)
{
    assert(maxChunk > 0);
}

void IdatWriter::Commit(size_t n)
{
    assert(n <= buffer_.size() - filled_);
    filled_ += n;
    if (filled_ == buffer_.size())
        Flush();
}

// Data that exactly filled the last chunk leaves nothing here, so no empty IDAT follows.
void IdatWriter::Finish()
{
    if (filled_ > 0)
        Flush();
}

void IdatWriter::Flush()
{
    const size_t start = BeginChunk(out_, "IDAT");
    out_.insert(out_.end(), buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(filled_));
    FinishChunk(out_, start);
    filled_ = 0;
}

}  // namespace pictures::detail
