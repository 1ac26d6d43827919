// SPDX-License-Identifier: MIT
#include "platform/shell/icon_extractor.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <new>

#include "pixels/icon_reader.h"
#include "system/mapped_file.h"
#include "catalogue/package_rows.h"
#include "catalogue/stored_icons.h"

namespace shell {

namespace {

// One version of a file: its mapping, its catalogue and what was made from
// its images. An installer package's rows are read out once per version.
struct FileState {
    explicit FileState(sys::MappedFile mapped) : file(std::move(mapped)) {}
    sys::MappedFile file;
    pixels::ImageCache images;

    // Every icon of the file is found in one walk, on first use, so that
    // asking for each icon in turn is a lookup.
    const catalogue::IconTable& Table()
    {
        std::call_once(tableMade_, [this] {
            table_ = std::make_unique<catalogue::IconTable>(std::make_shared<const catalogue::Catalogue>(file.View()));
        });
        return *table_;
    }
    // The package's rows, when the file is an installer package.
    const catalogue::PackageResult* Package() { return Table().Source().Rows().get(); }

    catalogue::Result<std::vector<sys::ByteView>> Find(int64_t index, std::string* name = nullptr)
    {
        const catalogue::PackageResult* package = Package();
        if (!package)
            return Table().Find(index);
        // A package that cannot be read holds no icons; its bytes are not
        // read any other way.
        if (!*package)
            return package->reason();
        return catalogue::FindPackageIcon(**package, index, name);
    }

    // The file's groups as stored, cursor groups among them, read once.
    const std::optional<catalogue::StoredIcons>& Stored()
    {
        std::call_once(storedMade_, [this] { stored_ = catalogue::ReadStoredIcons(Table().Source()); });
        return stored_;
    }
    // The images of cursor group `number` (its place among the groups).
    std::vector<sys::ByteView> CursorImages(int number)
    {
        std::vector<sys::ByteView> views;
        const auto& stored = Stored();
        if (stored && number >= 0 && static_cast<size_t>(number) < stored->cursors.size())
            for (const auto& image : stored->cursors[static_cast<size_t>(number)].images)
                views.push_back(image.bytes);
        return views;
    }

private:
    std::once_flag tableMade_;
    std::unique_ptr<catalogue::IconTable> table_;
    std::once_flag storedMade_;
    std::optional<catalogue::StoredIcons> stored_;
};

// A fresh state of the file at `path`, if it is still `identity`.
std::shared_ptr<FileState> MapState(const std::string& path, const sys::FileIdentity& identity)
{
    auto fresh = std::make_shared<FileState>(sys::MappedFile::Open(path));
    if (!fresh->file.IsOpen() || !fresh->file.Identity().SameFileAndSize(identity))
        return nullptr;
    return fresh;
}

// The most recently mapped file stays mapped while it is unchanged: opening
// or listing a file's icons asks for every icon in turn, and setting up and
// tearing down a mapping per call would cost more than the reading; its
// images are decoded once for all those calls. Any change to the file
// (another inode or size, times moved with the content, or a page gone
// under the mapping) maps it afresh.
class RecentFile {
public:
    catalogue::Result<std::shared_ptr<FileState>> Open(const std::string& path)
    {
        const auto identity = sys::IdentifyFile(path);
        if (!identity)
            return catalogue::ReadError::NotRegularFile;
        std::lock_guard lock(mutex_);
        if (state_ && path_ == path && state_->file.Shows(*identity) && !state_->file.Faulted())
            return state_;
        state_.reset();
        auto fresh = MapState(path, *identity);
        if (!fresh)
            return catalogue::ReadError::CannotRead;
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
catalogue::Result<std::shared_ptr<FileState>> OpenForRead(const std::string& path)
{
    if (!t_kept.active || t_kept.path != path)
        return Recent().Open(path);
    const auto identity = sys::IdentifyFile(path);
    if (!identity)
        return catalogue::ReadError::NotRegularFile;
    if (t_kept.state && t_kept.state->file.Shows(*identity) && !t_kept.state->file.Faulted())
        return t_kept.state;
    t_kept.state.reset();
    auto fresh = MapState(path, *identity);
    if (!fresh)
        return catalogue::ReadError::CannotRead;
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

std::atomic<AfterReadHook> g_afterRead{nullptr};

// Runs `read` on the file until one run sees the file unchanged from start
// to end, so that a result comes from one version of the file. Nothing when
// it did; otherwise why the file could not be read (ReadError::Changed when
// it kept changing).
template <typename Read>
std::optional<catalogue::ReadError> ReadSteadily(const std::string& path, Read read)
{
    for (int attempt = 0; attempt < kChangedFileAttempts; ++attempt) {
        const auto state = OpenForRead(path);
        if (!state)
            return state.error();
        read(**state);
        RunAfterReadHook(path);
        const auto check = (*state)->file.Check();
        if (!check)
            return std::nullopt;
        ForgetRead(*state);
        // A page the file has but cannot give is not read again.
        if (*check == sys::MappedFile::Trouble::ReadFailed)
            return catalogue::ReadError::ReadFailed;
    }
    return catalogue::ReadError::Changed;
}

catalogue::Result<pixels::SharedIcon> Extract(const std::string& path, int index, int edge, bool ownSize = false)
{
    std::optional<catalogue::Result<pixels::SharedIcon>> icon;
    const auto failed = ReadSteadily(path, [&](FileState& state) {
        const auto stored = state.Find(index);
        if (!stored)
            icon = stored.reason();
        else
            icon = pixels::ExtractFromImages(*stored, edge, state.images, ownSize);
    });
    if (failed)
        return *failed;
    return std::move(*icon);
}

catalogue::Result<std::vector<catalogue::ImageInfo>> Describe(const std::string& path, int index)
{
    std::optional<catalogue::Result<std::vector<catalogue::ImageInfo>>> images;
    const auto failed = ReadSteadily(path, [&](FileState& state) {
        const auto stored = state.Find(index);
        if (!stored)
            images = stored.error();
        else
            images = pixels::DescribeImages(*stored);
    });
    if (failed)
        return *failed;
    if (!*images)
        return images->error();
    std::vector<catalogue::ImageInfo> out;
    for (const catalogue::ImageInfo& info : **images)
        out.push_back({info.width, info.height, info.bitCount, info.png});
    return out;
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
        std::optional<catalogue::Result<pixels::SharedIcon>> largeImage, smallImage;
        const auto failed = ReadSteadily(path, [&](FileState& state) {
            largeImage.reset();
            smallImage.reset();
            const auto stored = state.Find(index);
            if (!stored) {
                largeImage = stored.error();
                return;
            }
            if (large)
                largeImage = pixels::ExtractFromImages(*stored, static_cast<int>(iconSizes & 0xFFFFu), state.images);
            if (small && (!large || *largeImage))
                smallImage = pixels::ExtractFromImages(*stored, static_cast<int>(iconSizes >> 16), state.images);
        });
        if (failed)
            return E_FAIL;
        const auto missing = [](const std::optional<catalogue::Result<pixels::SharedIcon>>& image) { return !image || !*image; };
        if ((large && missing(largeImage)) || (small && missing(smallImage)))
            return S_FALSE;
        gfx::IconHandle largeIcon, smallIcon;
        if (large)
            largeIcon = gfx::IconHandle(std::move(**largeImage));
        if (small)
            smallIcon = gfx::IconHandle(std::move(**smallImage));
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

catalogue::Result<gfx::IconHandle> ExtractIconOrReason(const std::string& path, int index, int edge)
{
    return ExtractImageOrReason(path, index, edge, false);
}

catalogue::Result<gfx::IconHandle> ExtractImageOrReason(const std::string& path, int index, int edge, bool ownSize)
{
    try {
        auto icon = Extract(path, index, edge, ownSize);
        if (!icon)
            return icon.reason();
        return gfx::IconHandle(std::move(*icon));
    } catch (const std::bad_alloc&) {
        return catalogue::ReadError::OutOfMemory;
    } catch (...) {
        return catalogue::ReadError::CannotRead;
    }
}

std::optional<StoredPng> PlainStoredPng(const std::string& path, int index, int edge)
{
    try {
        std::optional<StoredPng> png;
        const auto failed = ReadSteadily(path, [&](FileState& state) {
            png.reset();
            const auto stored = state.Find(index);
            if (!stored)
                return;
            // A package's images have no directory here: nothing to compare.
            const pixels::PlainPng plain = pixels::PlainPngFor(
                *stored, edge, state.images,
                [&](sys::ByteView image) { return state.Table().DeclaredSize(index, image); });
            if (plain.png)
                png = StoredPng{plain.Bytes(), plain.width, plain.height};
        });
        if (failed)
            return std::nullopt;
        return png;
    } catch (...) {
        return std::nullopt;
    }
}

std::vector<CursorGroupInfo> DescribeCursorGroups(const std::string& path)
{
    try {
        std::vector<CursorGroupInfo> groups;
        const auto failed = ReadSteadily(path, [&](FileState& state) {
            groups.clear();
            const auto& stored = state.Stored();
            if (!stored)
                return;
            for (const catalogue::StoredGroup& group : stored->cursors) {
                CursorGroupInfo info{group.number, {}};
                for (const auto& image : group.images)
                    info.images.push_back(image.info);
                groups.push_back(std::move(info));
            }
        });
        if (failed)
            return {};
        return groups;
    } catch (...) {
        return {};
    }
}

catalogue::Result<gfx::IconHandle> ExtractCursorOrReason(const std::string& path, int number, int edge)
{
    try {
        std::optional<catalogue::Result<pixels::SharedIcon>> icon;
        const auto failed = ReadSteadily(path, [&](FileState& state) {
            const std::vector<sys::ByteView> views = state.CursorImages(number);
            if (views.empty())
                icon = catalogue::ReadError::NoImages;
            else
                icon = pixels::ExtractFromImages(views, edge, state.images);
        });
        if (failed)
            return *failed;
        if (!*icon)
            return icon->reason();
        return gfx::IconHandle(std::move(**icon));
    } catch (const std::bad_alloc&) {
        return catalogue::ReadError::OutOfMemory;
    } catch (...) {
        return catalogue::ReadError::CannotRead;
    }
}

std::optional<StoredPng> PlainStoredCursorPng(const std::string& path, int number, int edge)
{
    try {
        std::optional<StoredPng> png;
        const auto failed = ReadSteadily(path, [&](FileState& state) {
            png.reset();
            const std::vector<sys::ByteView> views = state.CursorImages(number);
            if (views.empty())
                return;
            // What the image's directory entry states, where it has one.
            const auto& images = state.Stored()->cursors[static_cast<size_t>(number)].images;
            const pixels::PlainPng plain = pixels::PlainPngFor(
                views, edge, state.images, [&](sys::ByteView image) -> std::optional<std::pair<uint8_t, uint8_t>> {
                    for (const auto& stored : images)
                        if (stored.bytes.data() == image.data() && stored.directory)
                            return std::pair{stored.directory->width, stored.directory->height};
                    return std::nullopt;
                });
            if (plain.png)
                png = StoredPng{plain.Bytes(), plain.width, plain.height};
        });
        if (failed)
            return std::nullopt;
        return png;
    } catch (...) {
        return std::nullopt;
    }
}

std::vector<catalogue::ImageInfo> DescribeIcon(const std::string& path, int index)
{
    auto images = DescribeIconOrReason(path, index);
    if (!images)
        return {};
    return std::move(*images);
}

catalogue::Result<std::vector<catalogue::ImageInfo>> DescribeIconOrReason(const std::string& path, int index)
{
    try {
        return Describe(path, index);
    } catch (const std::bad_alloc&) {
        return catalogue::ReadError::OutOfMemory;
    } catch (...) {
        return catalogue::ReadError::CannotRead;
    }
}

std::optional<catalogue::AniInfo> DescribeAnimation(const std::string& path)
{
    try {
        std::optional<catalogue::AniInfo> info;
        if (ReadSteadily(path, [&](FileState& state) { info = catalogue::ReadAniInfo(state.file.View()); }))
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
            if (state.Package())
                (void)state.Find(index, &name);
        };
        if (ReadSteadily(path, find))
            return {};
        return name;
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

ListedFile::ListedFile() = default;
ListedFile::~ListedFile() = default;
ListedFile::ListedFile(const ListedFile&) = default;
ListedFile& ListedFile::operator=(const ListedFile&) = default;

ListedFile ListedFile::Of(const std::string& path)
{
    ListedFile listed;
    listed.path_ = path;
    listed.state_ = t_kept.active && t_kept.path == path && t_kept.state ? t_kept.state : Recent().Kept(path);
    return listed;
}

catalogue::Result<ListedFile::StoredIcon> ListedFile::StoredIconFile(int number) const
{
    auto* state = static_cast<FileState*>(state_.get());
    if (!state)
        return catalogue::ReadError::CannotRead;
    // The file on disk must still be the version listed, and the mapping
    // must still show it, before and after its bytes are copied.
    if (const auto why = Check())
        return *why;
    const auto& stored = state->Stored();
    const catalogue::StoredGroup* group = nullptr;
    if (stored)
        for (const catalogue::StoredGroup& candidate : stored->icons)
            if (candidate.number == number)
                group = &candidate;
    if (!group || group->images.empty())
        return catalogue::ReadError::NoImages;
    auto built = catalogue::BuildIconFile(*group);
    if (!built)
        return catalogue::ReadError::TooManyImages;
    if (const auto why = Check())
        return *why;
    return StoredIcon{std::move(*built), group->cursor};
}

std::optional<catalogue::ReadError> ListedFile::Check() const
{
    auto* state = static_cast<FileState*>(state_.get());
    if (!state)
        return catalogue::ReadError::CannotRead;
    const auto identity = sys::IdentifyFile(path_);
    if (!identity)
        return catalogue::ReadError::CannotRead;
    if (!state->file.Shows(*identity) || state->file.Faulted())
        return catalogue::ReadError::Changed;
    if (const auto check = state->file.Check())
        return *check == sys::MappedFile::Trouble::ReadFailed ? catalogue::ReadError::ReadFailed
                                                              : catalogue::ReadError::Changed;
    return std::nullopt;
}

ReadWork WorkDone(const std::string& path)
{
    const auto state =
        t_kept.active && t_kept.path == path && t_kept.state ? t_kept.state : Recent().Kept(path);
    if (!state)
        return {};
    const pixels::ImageWork work = state->images.Work();
    return {work.decodes, work.decodedPixels, work.refused, work.hits, work.plainChecks};
}

void SetAfterReadHookForTests(AfterReadHook hook)
{
    g_afterRead.store(hook, std::memory_order_relaxed);
}

void RunAfterReadHook(const std::string& path)
{
    if (const AfterReadHook hook = g_afterRead.load(std::memory_order_relaxed))
        hook(path);
}

}  // namespace shell
