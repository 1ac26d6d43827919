#include "platform/shell/icon_extractor.h"

#include <memory>
#include <mutex>

#include "platform/shell/icon_reader.h"
#include "platform/shell/mapped_file.h"

namespace shell {

namespace {

// The most recently mapped file stays mapped while it is unchanged: opening
// or listing a file's icons asks for every icon in turn, and setting up and tearing
// down a mapping per call would cost more than the reading. Any change to
// the file (another inode, size, modification or status-change time) maps
// it afresh.
class RecentFile {
public:
    std::shared_ptr<const MappedFile> Open(const std::string& path)
    {
        const auto identity = IdentifyFile(path);
        if (!identity)
            return nullptr;
        std::lock_guard lock(mutex_);
        if (file_ && path_ == path && file_->Identity() == *identity)
            return file_;
        file_.reset();
        auto fresh = std::make_shared<MappedFile>(MappedFile::Open(path));
        if (!fresh->IsOpen() || !(fresh->Identity() == *identity))
            return nullptr;
        path_ = path;
        file_ = std::move(fresh);
        return file_;
    }

private:
    std::mutex mutex_;
    std::string path_;
    std::shared_ptr<const MappedFile> file_;
};

RecentFile& Recent()
{
    static RecentFile recent;
    return recent;
}

}  // namespace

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
        const auto file = Recent().Open(path);
        if (!file)
            return E_FAIL;
        gfx::IconHandle largeIcon, smallIcon;
        if (large) {
            auto icon = ExtractFromBytes(file->View(), index, static_cast<int>(iconSizes & 0xFFFFu));
            if (!icon)
                return S_FALSE;
            largeIcon = gfx::IconHandle(std::move(*icon));
        }
        if (small) {
            auto icon = ExtractFromBytes(file->View(), index, static_cast<int>(iconSizes >> 16));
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
        const auto file = Recent().Open(path);
        if (!file)
            return {};
        const auto images = DescribeFromBytes(file->View(), index);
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

std::optional<AniInfo> DescribeAnimation(const std::string& path)
{
    try {
        const auto file = Recent().Open(path);
        if (!file)
            return std::nullopt;
        return ReadAniInfo(file->View());
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace shell
