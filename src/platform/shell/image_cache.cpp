// SPDX-License-Identifier: MIT
#include "platform/shell/image_cache.h"

#include <cstring>
#include <functional>
#include <string_view>

#include "platform/shell/icon_image.h"
#include "platform/shell/icon_scaler.h"

namespace shell {

namespace {

uint64_t BitmapBytes(const gfx::IconImage& icon) { return icon.color.bits.size() + icon.mask.bits.size(); }

}  // namespace

std::optional<gfx::IconImage> ImageCache::Icon(ByteView image, int edge)
{
    const ByteView stored = image.Clip(0, StoredLength(image));
    const uint64_t hash =
        std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(stored.data()), stored.size()));
    const auto same = [&](const uint8_t* bytes) {
        return stored.empty() || std::memcmp(bytes, stored.data(), stored.size()) == 0;
    };
    const auto iconKey = std::make_tuple(hash, stored.size(), edge);
    const auto bytesKey = std::make_pair(hash, stored.size());
    {
        std::lock_guard lock(mutex_);
        if (const auto made = icons_.find(iconKey); made != icons_.end() && same(made->second.bytes)) {
            ++work_.hits;
            return made->second.icon;
        }
        if (const auto failed = failed_.find(bytesKey); failed != failed_.end() && same(failed->second))
            return std::nullopt;
    }

    // Over the budget only images too small to cost more than their bytes
    // are decoded.
    const auto info = ProbeImage(image);
    const uint64_t pixels = info ? uint64_t{static_cast<uint32_t>(info->width)} * static_cast<uint32_t>(info->height) : 0;
    bool refused = false;
    {
        std::lock_guard lock(mutex_);
        if (pixels > kAlwaysDecodedPixels && work_.decodedPixels + pixels > kDecodeBudgetPixels) {
            refused = true;
            ++work_.refused;
        } else {
            ++work_.decodes;
            work_.decodedPixels += pixels;
        }
    }
    std::optional<gfx::IconImage> icon;
    if (!refused) {
        if (auto decoded = DecodeImage(image))
            icon = MakeIcon(*decoded, edge);
        else
            refused = true;  // a broken image: remembered like a decoded one
    }

    std::lock_guard lock(mutex_);
    if (refused) {
        failed_.emplace(bytesKey, stored.data());
        return std::nullopt;
    }
    if (icon && BitmapBytes(*icon) <= kMaxCachedIconBytes && cachedBytes_ + BitmapBytes(*icon) <= kMaxCachedBytes &&
        icons_.emplace(iconKey, Made{stored.data(), *icon}).second)
        cachedBytes_ += BitmapBytes(*icon);
    return icon;
}

ImageWork ImageCache::Work() const
{
    std::lock_guard lock(mutex_);
    return work_;
}

}  // namespace shell
