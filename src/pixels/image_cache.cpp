// SPDX-License-Identifier: MIT
#include "pixels/image_cache.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string_view>
#include <utility>

#include "system/limits.h"
#include "pixels/icon_scaler.h"
#include "system/memory_room.h"

namespace pixels {

namespace {

uint64_t BitmapBytes(const gfx::IconImage& icon) { return icon.color.bits.size() + icon.mask.bits.size(); }

uint64_t PixelsOf(const RgbaImage& image)
{
    return uint64_t{static_cast<uint32_t>(image.width)} * static_cast<uint32_t>(image.height);
}

// What the icon's bitmaps take at `width` x `height`: the colour bitmap and
// the mask, whose rows are padded to four bytes.
uint64_t IconBytes(uint64_t width, uint64_t height) { return height * (width * 4 + (width + 31) / 32 * 4); }

}  // namespace

ImageCache::Stored& ImageCache::Find(sys::ByteView stored, bool& made)
{
    const uint64_t hash =
        std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(stored.data()), stored.size()));
    auto& same = byBytes_[{hash, stored.size()}];
    for (const auto& entry : same)
        if (stored.empty() || std::memcmp(entry->bytes, stored.data(), stored.size()) == 0) {
            made = false;
            return *entry;
        }
    same.push_back(std::make_unique<Stored>());
    same.back()->bytes = stored.data();
    same.back()->size = stored.size();
    made = true;
    return *same.back();
}

ImageCache::Stored& ImageCache::EntryOf(sys::ByteView image)
{
    // Views of one image that differ only past its end (groups giving it
    // different sizes) are one place: its length is found and its bytes
    // hashed once, never per view or per ask.
    Place& place = byPlace_[image.data()];
    const bool known = place.entry && (place.viewSize == image.size() ||
                                       (place.length < place.viewSize && place.length <= image.size()));
    if (!known) {
        // The same bytes may have been elsewhere.
        place.viewSize = image.size();
        place.length = catalogue::StoredLength(image);
        bool made = false;
        place.entry = &Find(image.Clip(0, place.length), made);
    }
    return *place.entry;
}

std::optional<catalogue::Reason> ImageCache::Admit(std::unique_lock<std::mutex>& lock, Stored& entry,
                                                   uint64_t wanted)
{
    if (wanted <= sys::limits::kAlwaysDecodedPixels)
        return std::nullopt;
    // More pixels than deflate can make of the stored bytes at a byte a
    // pixel: refused before anything is inflated.
    if (wanted / sys::limits::kMaxPixelsPerStoredByte >= entry.size) {
        ++work_.refused;
        return catalogue::Reason(catalogue::ReadError::DecompressionBomb, wanted, entry.size);
    }
    // Large images take turns: one alone is decoded whatever its size.
    decoded_.wait(lock, [&] { return largeNow_ == 0 || largeNow_ + wanted <= sys::limits::kDecodeBudgetPixels; });
    largeNow_ += wanted;
    return std::nullopt;
}

void ImageCache::Release(uint64_t wanted)
{
    if (wanted > sys::limits::kAlwaysDecodedPixels)
        largeNow_ -= wanted;
}

PlainPng ImageCache::Plain(sys::ByteView image)
{
    std::unique_lock lock(mutex_);
    Stored* const entry = &EntryOf(image);
    decoded_.wait(lock, [entry] { return !entry->decoding; });
    if (entry->plain)
        return *entry->plain;
    if (entry->failed)
        return PlainPng::Refused("it does not decode");
    const auto info = catalogue::ProbeImage(image);
    if (!info || !info->png)
        return PlainPng::Refused("not a PNG");
    // Refused here, the decoding that follows gives the reason.
    const uint64_t width = static_cast<uint32_t>(info->width);
    const uint64_t height = static_cast<uint32_t>(info->height);
    entry->decoding = true;
    const auto refused = Admit(lock, *entry, width * height);
    if (refused) {
        entry->decoding = false;
        decoded_.notify_all();
        return PlainPng::Refused("a decompression bomb");
    }
    const auto done = [&] {
        Release(width * height);
        entry->decoding = false;
        decoded_.notify_all();
    };
    // The inflated rows are held while they are checked.
    auto asked = sys::ClaimMemory(height * (1 + width * 4));
    if (std::holds_alternative<sys::MemoryShortfall>(asked)) {
        done();
        return PlainPng::Refused("not enough memory to check it");
    }
    const sys::MemoryClaim claim = std::move(std::get<sys::MemoryClaim>(asked));
    lock.unlock();
    PlainPng checked = CheckPlainPng(image);
    lock.lock();
    done();
    ++work_.plainChecks;
    entry->plain = checked;
    return checked;
}

catalogue::Result<SharedIcon> ImageCache::Icon(sys::ByteView image, int edge, bool ownShape)
{
    std::unique_lock lock(mutex_);
    Stored* const entry = &EntryOf(image);

    // Another thread decoding the same bytes or making an icon of them is
    // waited for, never raced: what it makes is then found here.
    decoded_.wait(lock, [entry] { return !entry->decoding; });
    if (entry->failed)
        return *entry->failed;
    const auto info = catalogue::ProbeImage(image);
    const uint64_t width = info ? static_cast<uint32_t>(info->width) : 0;
    const uint64_t height = info ? static_cast<uint32_t>(info->height) : 0;
    // An own shape larger than the edge is fitted into it; one that is not
    // is the image at its own size.
    std::optional<FittedSize> fitted;
    if (ownShape && edge > 0 && info && std::max(info->width, info->height) > edge)
        fitted = FitInto(info->width, info->height, edge);
    const int key = fitted ? -edge : ownShape ? 0 : edge;
    if (const auto icon = entry->icons.find(key); icon != entry->icons.end()) {
        ++work_.hits;
        return icon->second;
    }

    // From here until the icon is kept, others asking for this image wait,
    // so that it is decoded once for all of them.
    entry->decoding = true;
    const uint64_t own = width * height;
    const bool decode = !entry->pixels;
    if (decode)
        if (const auto refused = Admit(lock, *entry, own)) {
            entry->failed = *refused;
            entry->decoding = false;
            decoded_.notify_all();
            return *refused;
        }
    const auto done = [&] {
        if (decode)
            Release(own);
        entry->decoding = false;
        decoded_.notify_all();
    };

    std::shared_ptr<const RgbaImage> pixels = entry->pixels;
    std::optional<RgbaImage> decoded;
    // The memory the icon takes while it is made is asked for first, so
    // that an image the process cannot hold is refused with the figures,
    // never killed by the system halfway: the decoded pixels (or the copy
    // of the held ones that is scaled) and the icon's bitmaps.
    sys::MemoryClaim claim;
    {
        const uint64_t side = key == 0 ? 0 : static_cast<uint32_t>(edge);
        const uint64_t needed = own * 4 + (side ? IconBytes(side, side) : IconBytes(width, height));
        auto asked = sys::ClaimMemory(needed);
        if (const auto* shortfall = std::get_if<sys::MemoryShortfall>(&asked)) {
            done();
            return catalogue::Reason(catalogue::ReadError::OutOfMemory, shortfall->needed, shortfall->available);
        }
        claim = std::move(std::get<sys::MemoryClaim>(asked));
    }
    if (decode) {
        ++work_.decodes;
        work_.decodedPixels += own;
        lock.unlock();
        auto result = DecodeImage(image);
        lock.lock();
        if (!result) {
            // A broken image is remembered like a decoded one.
            entry->failed = result.error();
            done();
            return result.error();
        }
        decoded = std::move(*result);
        // Held for the other edges and icons while all held pixels stay
        // within the bound; a larger one leaves its icons kept instead.
        const uint64_t got = PixelsOf(*decoded);
        if (heldPixels_ + got <= sys::limits::kMaxHeldDecodedPixels) {
            heldPixels_ += got;
            entry->pixels = std::make_shared<const RgbaImage>(std::move(*decoded));
            pixels = entry->pixels;
            decoded.reset();
        }
    }
    lock.unlock();

    // Scaled outside the lock: from the held pixels (a copy, scaled in
    // place) or from the pixels just decoded and not held.
    catalogue::Result<gfx::IconImage> icon = catalogue::ReadError::NoImages;
    try {
        if (fitted)
            icon = decoded ? MakeIcon(std::move(*decoded), fitted->width, fitted->height)
                           : MakeIcon(*pixels, fitted->width, fitted->height);
        else
            icon = decoded ? MakeIcon(std::move(*decoded), key) : MakeIcon(*pixels, key);
    } catch (...) {
        lock.lock();
        done();
        throw;
    }
    decoded.reset();
    lock.lock();
    if (!icon) {
        done();
        return icon.error();
    }
    const SharedIcon made = std::make_shared<const gfx::IconImage>(std::move(*icon));
    // Made and written: the system's own figures count it from here.
    claim.Release();
    const uint64_t bytes = BitmapBytes(*made);
    // The icons of an image not held are kept past the total (each within
    // the bound of one), so that it is not decoded again for them.
    const bool keep = bytes <= sys::limits::kMaxCachedIconBytes &&
                      (!entry->pixels || cachedBytes_ + bytes <= sys::limits::kMaxCachedBytes);
    if (keep && entry->icons.emplace(key, made).second)
        cachedBytes_ += bytes;
    done();
    return made;
}

ImageWork ImageCache::Work() const
{
    std::lock_guard lock(mutex_);
    return work_;
}

}  // namespace pixels
