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
        if (file_ && path_ == path && file_->Identity() == *identity && !file_->Faulted())
            return file_;
        file_.reset();
        auto fresh = std::make_shared<MappedFile>(MappedFile::Open(path));
        if (!fresh->IsOpen() || !(fresh->Identity() == *identity))
            return nullptr;
        path_ = path;
        file_ = std::move(fresh);
        return file_;
    }

    // Drops `file` when it is still the kept one, so the next call maps
    // the file afresh.
    void Forget(const std::shared_ptr<const MappedFile>& file)
    {
        std::lock_guard lock(mutex_);
        if (file_ == file)
            file_.reset();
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

// Reads tried when the file keeps changing under the reader; a copy being
// written over it settles within a few reads, a file rewritten without
// pause gets an error instead of an endless loop.
constexpr int kChangedFileAttempts = 3;

enum class ReadStatus { Ok, CannotOpen, Changed };

// Runs `read` on the file's bytes until one run sees the file unchanged
// from start to end, so that a result comes from one version of the file.
template <typename Read>
ReadStatus ReadSteadily(const std::string& path, Read read)
{
    for (int attempt = 0; attempt < kChangedFileAttempts; ++attempt) {
        const auto file = Recent().Open(path);
        if (!file)
            return ReadStatus::CannotOpen;
        read(file->View());
        if (!file->Changed())
            return ReadStatus::Ok;
        Recent().Forget(file);
    }
    return ReadStatus::Changed;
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
        std::optional<gfx::IconImage> largeImage, smallImage;
        const ReadStatus status = ReadSteadily(path, [&](ByteView bytes) {
            largeImage.reset();
            smallImage.reset();
            if (large)
                largeImage = ExtractFromBytes(bytes, index, static_cast<int>(iconSizes & 0xFFFFu));
            if (small && (!large || largeImage))
                smallImage = ExtractFromBytes(bytes, index, static_cast<int>(iconSizes >> 16));
        });
        if (status != ReadStatus::Ok)
            return E_FAIL;
        if ((large && !largeImage) || (small && !smallImage))
            return S_FALSE;
        gfx::IconHandle largeIcon, smallIcon;
        if (large)
            largeIcon = gfx::IconHandle(std::move(*largeImage));
        if (small)
            smallIcon = gfx::IconHandle(std::move(*smallImage));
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
        std::optional<std::vector<ImageInfo>> images;
        if (ReadSteadily(path, [&](ByteView bytes) { images = DescribeFromBytes(bytes, index); }) !=
                ReadStatus::Ok ||
            !images)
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
