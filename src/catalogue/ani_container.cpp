// SPDX-License-Identifier: MIT
// Animated cursors: a RIFF ACON file whose "fram" list holds one icon
// chunk per frame, with an anih header, optional rate and seq chunks and an
// optional INFO list naming the title and author.
#include "catalogue/container_parts.h"

#include <algorithm>
#include <string_view>

#include "system/limits.h"
#include "catalogue/icon_containers.h"

namespace catalogue::containers {

namespace {

constexpr uint64_t kChunkHeader = 8;
// How far before a chunk's declared end the walk looks for the next chunk
// when the declared end holds none.
constexpr uint64_t kMaxResyncBytes = 8;
constexpr uint64_t kAnihBytes = 36;

constexpr std::string_view kKnownChunkIds[] = {
    "LIST", "anih", "rate", "seq ", "icon", "INAM", "IART", "ICOP", "ICMT", "ISFT", "IKEY", "ICRD",
};

// A chunk this reader knows starts at `at` and its header fits before `end`.
bool KnownChunkAt(sys::ByteView file, uint64_t at, uint64_t end)
{
    if (at > end || end - at < kChunkHeader)
        return false;
    for (std::string_view id : kKnownChunkIds)
        if (file.Equals(at, id.data(), id.size()))
            return true;
    return false;
}

// Where the chunk after the one whose data starts at `dataOffset` begins.
// Normally at the declared end plus the pad byte of an odd size; when no
// known chunk starts there, a few offsets before it are tried. Never before
// dataOffset, so each chunk still moves the walk on by at least a header.
uint64_t NextChunk(sys::ByteView file, uint64_t dataOffset, uint64_t size, uint64_t end)
{
    const uint64_t declared = dataOffset + size + (size & 1);
    // The end of the parent, or a chunk that starts where it should.
    if (declared > end || end - declared < kChunkHeader || KnownChunkAt(file, declared, end))
        return declared;
    // Writers that follow an odd-sized chunk (usually a text in an INFO
    // list) without its pad byte.
    if ((size & 1) && KnownChunkAt(file, declared - 1, end))
        return declared - 1;
    // Writers that count a list's size wrongly by a few bytes, so that the
    // next chunk starts inside the declared list: it still sits on an even
    // offset just before the declared end.
    const uint64_t lowest = declared - std::min(kMaxResyncBytes, declared - dataOffset);
    for (uint64_t at = (declared - 1) & ~uint64_t{1}; at >= lowest && at < declared; at -= 2)
        if (KnownChunkAt(file, at, end))
            return at;
    return declared;
}

// Walks the chunks in [begin, end) and calls visit(idOffset, data,
// dataOffset); stops early when visit returns false. A chunk that runs past
// its parent is cut at the parent's end and ends the walk. False when a
// chunk was cut so.
template <typename Visit>
bool WalkChunks(sys::ByteView file, uint64_t begin, uint64_t end, Visit visit)
{
    uint64_t at = begin;
    while (at <= end && end - at >= kChunkHeader) {
        const auto field = file.U32(at + 4);
        if (!field)
            return false;
        const uint64_t size = *field;
        const uint64_t dataOffset = at + kChunkHeader;
        const uint64_t available = end - dataOffset;
        const sys::ByteView data = file.Clip(dataOffset, std::min(size, available));
        if (!visit(at, data, dataOffset))
            return true;
        if (size > available)
            return false;
        at = NextChunk(file, dataOffset, size, end);
    }
    return true;
}

// A size field of 0 (written by some skin tools) means the whole file, as
// other readers take it.
uint64_t RiffEnd(sys::ByteView file)
{
    const uint32_t declared = file.U32(4).value_or(0);
    if (declared == 0)
        return file.size();
    return std::min<uint64_t>(kChunkHeader + uint64_t{declared}, file.size());
}

// Calls visit(data) for every chunk of a LIST of the given type in the
// top level of the file, until visit returns false. False when a chunk on
// the way was cut short.
template <typename Visit>
bool WalkList(sys::ByteView file, const char* type, Visit visit)
{
    bool more = true;
    bool whole = true;
    whole = WalkChunks(file, 12, RiffEnd(file), [&](uint64_t header, sys::ByteView data, uint64_t dataOffset) {
        if (!file.Equals(header, "LIST", 4) || !data.Equals(0, type, 4))
            return true;
        whole = WalkChunks(file, dataOffset + 4, dataOffset + data.size(),
                           [&](uint64_t inner, sys::ByteView innerData, uint64_t) {
                               more = visit(inner, innerData);
                               return more;
                           }) && whole;
        return more;
    }) && whole;
    return whole;
}

// An INFO text: up to its first NUL, as UTF-8. Text that is not UTF-8 is
// taken as Latin-1, the usual code page of the Windows tools that write it.
std::string InfoText(sys::ByteView data)
{
    std::string raw;
    for (uint64_t i = 0; i < data.size() && data.data()[i] != 0 && i < sys::limits::kMaxAniTextBytes; ++i)
        raw.push_back(static_cast<char>(data.data()[i]));
    size_t i = 0;
    bool utf8 = true;
    while (utf8 && i < raw.size()) {
        const auto c = static_cast<uint8_t>(raw[i]);
        const size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        utf8 = length != 0 && i + length <= raw.size();
        for (size_t k = 1; utf8 && k < length; ++k)
            utf8 = (static_cast<uint8_t>(raw[i + k]) >> 6) == 2;
        i += length;
    }
    if (utf8)
        return raw;
    std::string out;
    for (char ch : raw) {
        const auto c = static_cast<uint8_t>(ch);
        if (c < 0x80) {
            out.push_back(ch);
        } else {
            out.push_back(static_cast<char>(0xC0 | c >> 6));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

}  // namespace

std::vector<sys::ByteView> AniFrames(sys::ByteView file, bool* whole)
{
    std::vector<sys::ByteView> frames;
    // Frames past the limit are not numbered by any reader, so that every
    // reader agrees on how many there are.
    const bool walked = WalkList(file, "fram", [&](uint64_t header, sys::ByteView data) {
        if (file.Equals(header, "icon", 4))
            frames.push_back(data);
        return frames.size() < sys::limits::kMaxAniSteps;
    });
    if (whole)
        *whole = walked;
    return frames;
}

Images AniFrameImages(sys::ByteView frame)
{
    // A frame normally holds a whole ICO or cursor file; a bare image is
    // taken as a one-image icon.
    Images images = IcoImages(frame);
    if (images || images.error() != ReadError::NotIconContainer)
        return images;
    if (frame.empty())
        return ReadError::NoImages;
    return std::vector<sys::ByteView>{frame};
}

}  // namespace catalogue::containers

namespace catalogue {

std::optional<AniInfo> ReadAniInfo(sys::ByteView file)
{
    using namespace containers;
    if (DetectContainer(file) != ContainerKind::Ani)
        return std::nullopt;
    AniInfo info;
    std::optional<sys::ByteView> anih, rate, seq;
    WalkChunks(file, 12, RiffEnd(file), [&](uint64_t header, sys::ByteView data, uint64_t) {
        if (file.Equals(header, "anih", 4) && !anih)
            anih = data;
        else if (file.Equals(header, "rate", 4) && !rate)
            rate = data;
        else if (file.Equals(header, "seq ", 4) && !seq)
            seq = data;
        return true;
    });
    WalkList(file, "fram", [&](uint64_t header, sys::ByteView) {
        if (file.Equals(header, "icon", 4) && info.frames < sys::limits::kMaxAniSteps)
            ++info.frames;
        return true;
    });
    WalkList(file, "INFO", [&](uint64_t header, sys::ByteView data) {
        if (file.Equals(header, "INAM", 4) && info.title.empty())
            info.title = InfoText(data);
        else if (file.Equals(header, "IART", 4) && info.author.empty())
            info.author = InfoText(data);
        return true;
    });

    // Without a usable header the frames are shown once each, in order.
    uint32_t steps = info.frames;
    uint32_t defaultRate = 0;
    if (anih && anih->size() >= kAnihBytes) {
        steps = anih->U32(8).value_or(0);
        defaultRate = anih->U32(28).value_or(0);
    }
    // A seq chunk orders the steps even when the header's flag for it is
    // clear, as some cursor editors write it; without one the steps are the
    // frames in order.
    const uint64_t stepsHeld = seq ? seq->size() / 4 : info.frames;
    steps = static_cast<uint32_t>(std::min<uint64_t>({steps, stepsHeld, sys::limits::kMaxAniSteps}));
    info.steps.reserve(steps);
    info.rates.reserve(steps);
    for (uint32_t i = 0; i < steps; ++i) {
        info.steps.push_back(seq ? seq->U32(4ull * i).value_or(0) : i);
        const auto own = rate ? rate->U32(4ull * i) : std::nullopt;
        info.rates.push_back(own.value_or(defaultRate));
    }
    return info;
}

}  // namespace catalogue
