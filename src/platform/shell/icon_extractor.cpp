#include "platform/shell/icon_extractor.h"

#include <memory>
#include <mutex>

#include "platform/shell/icon_containers.h"
#include "platform/shell/icon_reader.h"
#include "platform/shell/mapped_file.h"
#include "platform/shell/package_rows.h"

namespace shell {

namespace {

// The most recently mapped file stays mapped while it is unchanged: opening
// or listing a file's icons asks for every icon in turn, and setting up and tearing
// down a mapping per call would cost more than the reading. Any change to
// the file (another inode, size, modification or status-change time) maps
// it afresh. An installer package's rows are read out once per version.
struct OpenFile {
    MappedFile mapped;
    std::optional<Package> package;

    std::optional<std::vector<ByteView>> Find(int64_t index, std::string* name = nullptr) const
    {
        if (package)
            return FindPackageIcon(*package, index, name);
        return FindIcon(mapped.View(), index);
    }
};

class RecentFile {
public:
    std::shared_ptr<const OpenFile> Open(const std::string& path)
    {
        const auto identity = IdentifyFile(path);
        if (!identity)
            return nullptr;
        std::lock_guard lock(mutex_);
        if (file_ && path_ == path && file_->mapped.Identity() == *identity)
            return file_;
        file_.reset();
        auto fresh = std::make_shared<OpenFile>();
        fresh->mapped = MappedFile::Open(path);
        if (!fresh->mapped.IsOpen() || !(fresh->mapped.Identity() == *identity))
            return nullptr;
        if (DetectContainer(fresh->mapped.View()) == ContainerKind::Package) {
            PackageResult read = ReadPackage(fresh->mapped.View());
            // A package that cannot be read holds no icons; its bytes are
            // not read any other way.
            fresh->package = read.package ? std::move(*read.package) : Package{};
        }
        path_ = path;
        file_ = std::move(fresh);
        return file_;
    }

private:
    std::mutex mutex_;
    std::string path_;
    std::shared_ptr<const OpenFile> file_;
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
        const auto stored = file->Find(index);
        if (!stored)
            return S_FALSE;
        gfx::IconHandle largeIcon, smallIcon;
        if (large) {
            auto icon = ExtractFromImages(*stored, static_cast<int>(iconSizes & 0xFFFFu));
            if (!icon)
                return S_FALSE;
            largeIcon = gfx::IconHandle(std::move(*icon));
        }
        if (small) {
            auto icon = ExtractFromImages(*stored, static_cast<int>(iconSizes >> 16));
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
        const auto stored = file->Find(index);
        if (!stored)
            return {};
        std::vector<ImageDescription> out;
        for (const ImageInfo& info : DescribeImages(*stored))
            out.push_back({info.width, info.height, info.bitCount, info.png});
        return out;
    } catch (...) {
        return {};
    }
}

std::string IconName(const std::string& path, int index)
{
    try {
        const auto file = Recent().Open(path);
        std::string name;
        if (file && file->package)
            file->Find(index, &name);
        return name;
    } catch (...) {
        return {};
    }
}

}  // namespace shell
