// SPDX-License-Identifier: MIT
#include "pixels/image_cache.h"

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

bool ImageCache::Admit(Stored& entry, uint64_t wanted)
{
    // Over the budget only images too small to cost more than their bytes
    // are decoded. Each stored image is counted once: one decoded before
    // (and too large to be held) is decoded again, never refused.
    const bool large = wanted > sys::limits::kAlwaysDecodedPixels;
    if (!entry.counted && large && largeDecodes_ > 0 && work_.decodedPixels + wanted > sys::limits::kDecodeBudgetPixels)
        return false;
    if (!entry.counted) {
        work_.decodedPixels += wanted;
        largeDecodes_ += large ? 1 : 0;
        entry.counted = true;
    }
    return true;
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
    if (!Admit(*entry, width * height))
        return PlainPng::Refused("over the decoding budget");
    // The inflated rows are held while they are checked.
    auto asked = sys::ClaimMemory(height * (1 + width * 4));
    if (std::holds_alternative<sys::MemoryShortfall>(asked))
        return PlainPng::Refused("not enough memory to check it");
    const sys::MemoryClaim claim = std::move(std::get<sys::MemoryClaim>(asked));
    entry->decoding = true;
    lock.unlock();
    PlainPng checked = CheckPlainPng(image);
    lock.lock();
    entry->decoding = false;
    decoded_.notify_all();
    ++work_.plainChecks;
    entry->plain = checked;
    return checked;
}

catalogue::Result<SharedIcon> ImageCache::Icon(sys::ByteView image, int edge)
{
    std::unique_lock lock(mutex_);
    Stored* const entry = &EntryOf(image);

    // Another thread decoding the same bytes is waited for, never raced.
    decoded_.wait(lock, [entry] { return !entry->decoding; });
    if (entry->failed)
        return *entry->failed;
    if (const auto icon = entry->icons.find(edge); icon != entry->icons.end()) {
        ++work_.hits;
        return icon->second;
    }

    std::shared_ptr<const RgbaImage> pixels = entry->pixels;
    std::optional<RgbaImage> decoded;
    // The memory the icon takes while it is made is asked for first, so
    // that an image the process cannot hold is refused with the figures,
    // never killed by the system halfway: the decoded pixels (or the copy
    // of the held ones that is scaled) and the icon's bitmaps.
    sys::MemoryClaim claim;
    const auto info = catalogue::ProbeImage(image);
    const uint64_t width = info ? static_cast<uint32_t>(info->width) : 0;
    const uint64_t height = info ? static_cast<uint32_t>(info->height) : 0;
    {
        const uint64_t side = edge > 0 ? static_cast<uint32_t>(edge) : 0;
        const uint64_t needed =
            width * height * 4 + (side ? IconBytes(side, side) : IconBytes(width, height));
        auto asked = sys::ClaimMemory(needed);
        if (const auto* shortfall = std::get_if<sys::MemoryShortfall>(&asked))
            return catalogue::Reason(catalogue::ReadError::OutOfMemory, shortfall->needed, shortfall->available);
        claim = std::move(std::get<sys::MemoryClaim>(asked));
    }
    if (!pixels) {
        // An image refused over the budget stays refused.
        if (!Admit(*entry, width * height)) {
            ++work_.refused;
            entry->failed = catalogue::ReadError::OverDecodeBudget;
            return catalogue::ReadError::OverDecodeBudget;
        }
        ++work_.decodes;
        entry->decoding = true;
        lock.unlock();
        auto result = DecodeImage(image);
        lock.lock();
        entry->decoding = false;
        decoded_.notify_all();
        if (!result) {
            // A broken image is remembered like a decoded one.
            entry->failed = result.error();
            return result.error();
        }
        decoded = std::move(*result);
        // Held for the other edges and icons while all held pixels stay
        // within the bound; a larger one is decoded again when asked, within
        // the budget.
        const uint64_t own = PixelsOf(*decoded);
        if (heldPixels_ + own <= sys::limits::kMaxHeldDecodedPixels) {
            heldPixels_ += own;
            entry->pixels = std::make_shared<const RgbaImage>(std::move(*decoded));
            pixels = entry->pixels;
            decoded.reset();
        }
    }
    lock.unlock();

    // Scaled outside the lock: from the held pixels (a copy, scaled in
    // place) or from the pixels just decoded and not held.
    auto icon = decoded ? MakeIcon(std::move(*decoded), edge) : MakeIcon(*pixels, edge);
    if (!icon)
        return icon.error();
    const SharedIcon made = std::make_shared<const gfx::IconImage>(std::move(*icon));
    // Made and written: the system's own figures count it from here.
    claim.Release();
    const uint64_t bytes = BitmapBytes(*made);
    lock.lock();
    if (bytes <= sys::limits::kMaxCachedIconBytes && cachedBytes_ + bytes <= sys::limits::kMaxCachedBytes &&
        entry->icons.emplace(edge, made).second)
        cachedBytes_ += bytes;
    return made;
}

ImageWork ImageCache::Work() const
{
    std::lock_guard lock(mutex_);
    return work_;
}

}  // namespace pixels
