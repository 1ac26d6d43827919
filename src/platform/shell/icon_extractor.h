// SPDX-License-Identifier: MIT
#pragma once
// The default icon extractor: icons by number from ICO and cursor files,
// animated cursors, 32- and 64-bit Windows executables and libraries,
// 16-bit executables and icon libraries, compiled resource files and
// installer packages. Reads the file by content.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/icon_handle.h"
#include "catalogue/icon_containers.h"
#include "catalogue/image_header.h"
#include "catalogue/read_error.h"

namespace shell {

using HRESULT = int32_t;
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);

// Extracts icon number `index` of the file at `path` (native bytes, any
// encoding). The large icon's edge is the low 16 bits of `iconSizes`
// (0: the largest image at its own size); the small icon (high 16 bits) is
// made only when `small` is given. S_OK with *large set when the icon
// exists; anything else leaves both empty. Never throws.
HRESULT SHDefExtractIcon(const std::string& path, int index, unsigned flags,
                         gfx::IconHandle* large, gfx::IconHandle* small,
                         uint32_t iconSizes);


// The images of icon number `index`, in their stored order; empty when the
// icon does not exist or has none. Never throws.
std::vector<catalogue::ImageInfo> DescribeIcon(const std::string& path, int index);

// The same two with the reason when there is nothing, for callers that tell
// people why. `edge` in pixels, 0 for the chosen image's own size. Never throw.
catalogue::Result<gfx::IconHandle> ExtractIconOrReason(const std::string& path, int index, int edge);
catalogue::Result<std::vector<catalogue::ImageInfo>> DescribeIconOrReason(const std::string& path, int index);
// With `ownSize`, the image chosen for `edge` at its own width and height.
catalogue::Result<gfx::IconHandle> ExtractImageOrReason(const std::string& path, int index, int edge, bool ownSize);

// The PNG image ExtractImageOrReason(path, index, edge, true) would decode,
// as stored, when it may be written as it is (see CheckPlainPng): its
// bytes from the signature to the end of IEND, copied from one version of
// the file. Nothing otherwise, and the caller decodes. Never throws.
struct StoredPng {
    std::vector<uint8_t> bytes;
    int width = 0;
    int height = 0;
};
std::optional<StoredPng> PlainStoredPng(const std::string& path, int index, int edge);

// The cursor groups of an executable or resource file, in stored order,
// with the images of each; empty for other files and on any failure.
// Group `number` is its place in this list, as the tool's `all` counts
// them. Never throws.
struct CursorGroupInfo {
    int number = 0;
    std::vector<catalogue::ImageInfo> images;
};
std::vector<CursorGroupInfo> DescribeCursorGroups(const std::string& path);
// Cursor group `number` at `edge` x `edge`, as icons are extracted; and its
// stored PNG for that edge when it may be written as it is. Never throw.
catalogue::Result<gfx::IconHandle> ExtractCursorOrReason(const std::string& path, int number, int edge);
std::optional<StoredPng> PlainStoredCursorPng(const std::string& path, int number, int edge);

// While one lives, this thread's reads of `path` use a mapping of their
// own, made at the first read and released when the keeper goes; other
// threads and other files go on sharing the most recent file's mapping.
// For workers reading many files at once.
class FileKeeper {
public:
    explicit FileKeeper(const std::string& path);
    ~FileKeeper();
    FileKeeper(const FileKeeper&) = delete;
    FileKeeper& operator=(const FileKeeper&) = delete;

private:
    bool owner_ = false;
};

// The version of a file the last reads of it listed: its mapping and
// catalogue, kept while this lives, so that what is done with the listing
// later comes from the same bytes, or is refused when the file on disk is
// no longer that version.
class ListedFile {
public:
    ListedFile();
    ~ListedFile();
    ListedFile(const ListedFile&);
    ListedFile& operator=(const ListedFile&);
    // The version the reads of `path` use now; empty when none was read.
    static ListedFile Of(const std::string& path);

    // Icon group `number` as stored, every image byte for byte, as an ICO
    // (or CUR) file: from this version. Changed when the file on disk is
    // another version now, CannotRead when it is gone, NoImages when the
    // group has no whole image, TooManyImages when they do not fit one file.
    struct StoredIcon {
        std::vector<uint8_t> bytes;
        bool cursor = false;
    };
    catalogue::Result<StoredIcon> StoredIconFile(int number) const;
    // Nothing while the file on disk is still this version; CannotRead
    // when it is gone (or none was listed), Changed when it is another.
    std::optional<catalogue::ReadError> Check() const;

private:
    std::string path_;
    std::shared_ptr<void> state_;
};

// The work the kept reading of the file at `path` has done so far (zeros
// when it is not the file kept), for benchmarks and tests.
struct ReadWork {
    uint64_t decodes = 0;         // images decoded or tried
    uint64_t decodedPixels = 0;   // their pixels
    uint64_t refused = 0;         // large images refused over the per-file budget
    uint64_t cacheHits = 0;       // icons given from the per-file cache
    uint64_t plainChecks = 0;     // stored PNGs checked for writing as they are
};
ReadWork WorkDone(const std::string& path);

// Called after each read of a file and before the check that it did not
// change meanwhile, so that a test can change the file at exactly that
// moment; null for none. Not for use while reads run on other threads.
using AfterReadHook = void (*)(const std::string& path);
void SetAfterReadHookForTests(AfterReadHook hook);
// Every reader of a file calls this between reading it and checking that
// it did not change.
void RunAfterReadHook(const std::string& path);

// Reads tried when the file keeps changing under the reader; a copy being
// written over it settles within a few reads, a file rewritten without
// pause gets an error instead of an endless loop.
inline constexpr int kChangedFileAttempts = 3;

// How the animated cursor at `path` plays; nothing when the file is not one.
// Never throws.
std::optional<catalogue::AniInfo> DescribeAnimation(const std::string& path);

// The name the file gives icon number `index`: for an installer package,
// the Icon table row holding it. Empty for other files and for icons that
// do not exist. Never throws.
std::string IconName(const std::string& path, int index);

}  // namespace shell
