// SPDX-License-Identifier: MIT
#include "platform/shell/icon_extractor.h"

#include <memory>
#include <mutex>

#include "platform/shell/icon_containers.h"
#include "platform/shell/icon_reader.h"
#include "platform/shell/mapped_file.h"
#include "platform/shell/package_rows.h"

namespace shell {

namespace {

// One version of a file: its mapping and what was made from its images.
// An installer package's rows are read out once per version.
struct FileState {
    explicit FileState(MappedFile mapped) : file(std::move(mapped)) {}
    MappedFile file;
    ImageCache images;
    std::optional<Package> package;

    // Every icon of the file is found in one walk, on first use, so that
    // asking for each icon in turn is a lookup.
    const IconTable& Table()
    {
        std::call_once(tableMade_, [this] { table_ = std::make_unique<IconTable>(file.View()); });
        return *table_;
    }
    std::optional<std::vector<ByteView>> Find(int64_t index, std::string* name = nullptr)
    {
        if (package)
            return FindPackageIcon(*package, index, name);
        return Table().Find(index);
    }

private:
    std::once_flag tableMade_;
    std::unique_ptr<IconTable> table_;
};

// A fresh state of the file at `path`, if it is still `identity`.
std::shared_ptr<FileState> MapState(const std::string& path, const FileIdentity& identity)
{
    auto fresh = std::make_shared<FileState>(MappedFile::Open(path));
    if (!fresh->file.IsOpen() || !(fresh->file.Identity() == identity))
        return nullptr;
    if (DetectContainer(fresh->file.View()) == ContainerKind::Package) {
        PackageResult read = ReadPackage(fresh->file.View());
        // A package that cannot be read holds no icons; its bytes are
        // not read any other way.
        fresh->package = read.package ? std::move(*read.package) : Package{};
    }
    return fresh;
}

// The most recently mapped file stays mapped while it is unchanged: opening
// or listing a file's icons asks for every icon in turn, and setting up and
// tearing down a mapping per call would cost more than the reading; its
// images are decoded once for all those calls. Any change to the file
// (another inode, size, modification or status-change time, or a page gone
// under the mapping) maps it afresh.
class RecentFile {
public:
    std::shared_ptr<FileState> Open(const std::string& path)
    {
        const auto identity = IdentifyFile(path);
        if (!identity)
            return nullptr;
        std::lock_guard lock(mutex_);
        if (state_ && path_ == path && state_->file.Identity() == *identity && !state_->file.Faulted())
            return state_;
        state_.reset();
        auto fresh = MapState(path, *identity);
        if (!fresh)
            return nullptr;
        path_ = path;
        state_ = std::move(fresh);
        return state_;
    }

    // The kept state of `path`, if it is the file kept.
    std::shared_ptr<FileState> Kept(const std::string& path)
    {
        std::lock_guard lock(mutex_);
        return state_ && path_ == path ? state_ : nullptr;
    }

    // Drops `state` when it is still the kept one, so the next call maps
    // the file afresh.
    void Forget(const std::shared_ptr<FileState>& state)
    {
        std::lock_guard lock(mutex_);
        if (state_ == state)
            state_.reset();
    }

private:
    std::mutex mutex_;
    std::string path_;
    std::shared_ptr<FileState> state_;
};

RecentFile& Recent()
{
    static RecentFile recent;
    return recent;
}

// The file this thread holds through a FileKeeper, if any. Threads reading
// different files keep their own mapping here and leave the shared one
// alone, so they do not map each other's files out on every call.
struct Kept {
    std::string path;
    std::shared_ptr<FileState> state;
    bool active = false;
};
thread_local Kept t_kept;

// The state a read of `path` uses: this thread's kept file when it is that
// file (mapped afresh when it changed), else the shared recent file.
std::shared_ptr<FileState> OpenForRead(const std::string& path)
{
    if (!t_kept.active || t_kept.path != path)
        return Recent().Open(path);
    const auto identity = IdentifyFile(path);
    if (!identity)
        return nullptr;
    if (t_kept.state && t_kept.state->file.Identity() == *identity && !t_kept.state->file.Faulted())
        return t_kept.state;
    t_kept.state.reset();
    auto fresh = MapState(path, *identity);
    if (!fresh)
        return nullptr;
    t_kept.state = fresh;
    return fresh;
}

void ForgetRead(const std::shared_ptr<FileState>& state)
{
    if (t_kept.active && t_kept.state == state)
        t_kept.state.reset();
    else
        Recent().Forget(state);
}

// Reads tried when the file keeps changing under the reader; a copy being
// written over it settles within a few reads, a file rewritten without
// pause gets an error instead of an endless loop.
constexpr int kChangedFileAttempts = 3;

enum class ReadStatus { Ok, CannotOpen, Changed };

// Runs `read` on the file until one run sees the file unchanged from start
// to end, so that a result comes from one version of the file.
template <typename Read>
ReadStatus ReadSteadily(const std::string& path, Read read)
{
    for (int attempt = 0; attempt < kChangedFileAttempts; ++attempt) {
        const auto state = OpenForRead(path);
        if (!state)
            return ReadStatus::CannotOpen;
        read(*state);
        if (!state->file.Changed())
            return ReadStatus::Ok;
        ForgetRead(state);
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
        const ReadStatus status = ReadSteadily(path, [&](FileState& state) {
            largeImage.reset();
            smallImage.reset();
            const auto stored = state.Find(index);
            if (!stored)
                return;
            if (large)
                largeImage = ExtractFromImages(*stored, static_cast<int>(iconSizes & 0xFFFFu), state.images);
            if (small && (!large || largeImage))
                smallImage = ExtractFromImages(*stored, static_cast<int>(iconSizes >> 16), state.images);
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
        const auto describe = [&](FileState& state) {
            images.reset();
            if (const auto stored = state.Find(index))
                images = DescribeImages(*stored);
        };
        if (ReadSteadily(path, describe) != ReadStatus::Ok || !images)
            return {};
        std::vector<ImageDescription> out;
        for (const ImageInfo& info : *images)
            out.push_back({info.width, info.height, info.bitCount, info.png});
        return out;
    } catch (...) {
        return {};
    }
}

FileKeeper::FileKeeper(const std::string& path)
{
    // One file at a time per thread: an outer keeper stays in charge.
    if (t_kept.active)
        return;
    t_kept.active = true;
    t_kept.path = path;
    owner_ = true;
}

FileKeeper::~FileKeeper()
{
    if (owner_)
        t_kept = Kept{};
}

ReadWork WorkDone(const std::string& path)
{
    const auto state =
        t_kept.active && t_kept.path == path && t_kept.state ? t_kept.state : Recent().Kept(path);
    if (!state)
        return {};
    const ImageWork work = state->images.Work();
    return {work.decodes, work.decodedPixels, work.refused, work.hits};
}

std::optional<AniInfo> DescribeAnimation(const std::string& path)
{
    try {
        std::optional<AniInfo> info;
        if (ReadSteadily(path, [&](FileState& state) { info = ReadAniInfo(state.file.View()); }) != ReadStatus::Ok)
            return std::nullopt;
        return info;
    } catch (...) {
        return std::nullopt;
    }
}

std::string IconName(const std::string& path, int index)
{
    try {
        std::string name;
        const auto find = [&](FileState& state) {
            name.clear();
            if (state.package)
                state.Find(index, &name);
        };
        if (ReadSteadily(path, find) != ReadStatus::Ok)
            return {};
        return name;
    } catch (...) {
        return {};
    }
}

}  // namespace shell
