#include "platform/shell/icon_extractor.h"

#include "platform/shell/icon_reader.h"
#include "platform/shell/mapped_file.h"

namespace shell {

HRESULT SHDefExtractIcon(const std::string& path, int index, unsigned /*flags*/,
                         gfx::IconHandle* large, gfx::IconHandle* small, uint32_t iconSizes)
{
    try {
        if (large)
            large->reset();
        if (small)
            small->reset();
        if (!large && !small)
            return E_FAIL;
        const MappedFile file = MappedFile::Open(path);
        if (!file.IsOpen())
            return E_FAIL;
        gfx::IconHandle largeIcon, smallIcon;
        if (large) {
            auto icon = ExtractFromBytes(file.View(), index, static_cast<int>(iconSizes & 0xFFFFu));
            if (!icon)
                return S_FALSE;
            largeIcon = gfx::IconHandle(std::move(*icon));
        }
        if (small) {
            auto icon = ExtractFromBytes(file.View(), index, static_cast<int>(iconSizes >> 16));
            if (!icon)
                return S_FALSE;
            smallIcon = gfx::IconHandle(std::move(*icon));
        }
        if (large)
            *large = std::move(largeIcon);
        if (small)
            *small = std::move(smallIcon);
        return S_OK;
    } catch (...) {
        if (large)
            large->reset();
        if (small)
            small->reset();
        return E_FAIL;
    }
}

std::vector<ImageDescription> DescribeIcon(const std::string& path, int index)
{
    try {
        const MappedFile file = MappedFile::Open(path);
        if (!file.IsOpen())
            return {};
        const auto images = DescribeFromBytes(file.View(), index);
        if (!images)
            return {};
        std::vector<ImageDescription> out;
        for (const ImageInfo& info : *images)
            out.push_back({info.width, info.height, info.bitCount, info.png});
        return out;
    } catch (...) {
        return {};
    }
}

}  // namespace shell
