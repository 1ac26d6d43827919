// SPDX-License-Identifier: MIT
#pragma once
// Finding one icon's stored images inside the files that hold icons: ICO
// and cursor files, animated cursors (RIFF ACON), PE32/PE32+ executables,
// 16-bit NE executables, compiled resource files and installer packages.
// The kind is told by content, never by name.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "system/byte_view.h"
#include "catalogue/read_error.h"

namespace catalogue {

enum class ContainerKind { None, Ico, Ani, Pe, Ne, Res, Package };

ContainerKind DetectContainer(sys::ByteView file);

// How many images a group directory (or, with `ico`, an ICO or CUR
// directory) names, as far as they are considered: what counts against
// sys::limits::kMaxImagesPerFile.
uint64_t ImagesNamed(sys::ByteView directory, bool ico);

// The stored images of icon number `index` (0-based), or for a negative
// number -n the icon group whose resource ID is n (executables only). Each
// view starts at an image's first byte and may run on past its end: the
// image's own header says how long it is, since directory byte counts are
// often wrong. At least one view, or the reason there is none: the file is
// no container, the icon does not exist, or none of its images can be
// located. Installer packages are not read here: their rows are read out
// first (see package_rows.h).
Result<std::vector<sys::ByteView>> FindIcon(sys::ByteView file, int64_t index);

// How an animated cursor plays: the frame shown at each step and for how
// long, in jiffies (1/60 s). Steps may name frames the file does not hold;
// they are reported as stored.
struct AniInfo {
    uint32_t frames = 0;           // icon chunks in the frame list
    std::vector<uint32_t> steps;   // frame number of each step
    std::vector<uint32_t> rates;   // one per step
    std::string title;             // UTF-8; empty when not given
    std::string author;
};

// Nothing when `file` is not an animated cursor.
std::optional<AniInfo> ReadAniInfo(sys::ByteView file);

struct Package;
namespace containers {
struct ExecutableIcons;
}

// Everything one walk of a file finds: its kind, an animated cursor's
// frames, an executable's or resource file's icon and cursor resources with
// all their languages, an installer package's rows. The window's numbering
// (IconTable) and the lossless listing (ReadStoredIcons) are views of it,
// so a file is walked once however it is looked at. Points into `file`,
// which must outlive it. Safe to share between threads.
class Catalogue {
public:
    // Whether an installer package is read out (in a child process); a
    // package's rows are read with Skip, since packages do not nest.
    enum class Packages { Read, Skip };
    explicit Catalogue(sys::ByteView file, Packages packages = Packages::Read);
    ~Catalogue();
    Catalogue(const Catalogue&) = delete;
    Catalogue& operator=(const Catalogue&) = delete;

    ContainerKind Kind() const { return kind_; }
    sys::ByteView File() const { return file_; }
    // Animated cursors: the frames, and whether the frame list was whole
    // (no frame because the file was cut short, not because it has none).
    const std::vector<sys::ByteView>& Frames() const { return frames_; }
    bool FramesWhole() const { return framesWhole_; }
    // Executables and resource files: what their walk found, or why it
    // failed; nullptr for other kinds.
    const Result<containers::ExecutableIcons>* Executable() const { return executable_.get(); }
    // Installer packages read out: the rows, or why there are none;
    // nullptr for other kinds and when packages were skipped.
    const std::shared_ptr<const Result<Package>>& Rows() const { return rows_; }
    // Directory and table entries read to build it.
    uint64_t EntriesRead() const { return entriesRead_; }
    // The same for every catalogue built in this process, so that a walk
    // per icon shows as a count.
    static uint64_t EntriesReadInAll();

private:
    ContainerKind kind_ = ContainerKind::None;
    sys::ByteView file_;
    std::vector<sys::ByteView> frames_;
    bool framesWhole_ = true;
    std::unique_ptr<const Result<containers::ExecutableIcons>> executable_;
    std::shared_ptr<const Result<Package>> rows_;
    uint64_t entriesRead_ = 0;
    static std::atomic<uint64_t> entriesReadInAll_;
};

// The window's numbering of a file's icons: the groups in stored order,
// each at its first language, with the images that can be located; asking
// for each icon in turn costs a lookup and never another walk. Installer
// packages are numbered by their rows (see package_rows.h), not here.
// Safe to share between threads.
class IconTable {
public:
    explicit IconTable(std::shared_ptr<const Catalogue> catalogue);
    // A table over a catalogue of its own, packages skipped.
    explicit IconTable(sys::ByteView file);
    ~IconTable();
    IconTable(const IconTable&) = delete;
    IconTable& operator=(const IconTable&) = delete;

    // As FindIcon, however often asked. The icons past the first that
    // bring the images the file names to more than
    // sys::limits::kMaxImagesPerFile have none (TooManyImagesInFile).
    Result<std::vector<sys::ByteView>> Find(int64_t index) const;
    // How many icons the file holds: Find(0) to Find(Count() - 1) exist.
    uint64_t Count() const;
    // The width and height (0 for 256 and more) the directory of icon
    // `index` states for `image`, a view Find(index) gave; nothing when no
    // entry names it or the icon has no directory (a package's, a bare
    // frame). A hint only: for telling a stored image that disagrees with
    // its own entry.
    std::optional<std::pair<uint8_t, uint8_t>> DeclaredSize(int64_t index, sys::ByteView image) const;
    // Directory and table entries read to build its catalogue.
    uint64_t EntriesRead() const { return catalogue_->EntriesRead(); }
    const Catalogue& Source() const { return *catalogue_; }

private:
    const containers::ExecutableIcons* Executable() const;

    std::shared_ptr<const Catalogue> catalogue_;
    // Why the file's icons cannot be read at all, when they cannot.
    std::optional<ReadError> failure_;
    // Icons 0 to withinBound_ - 1 name no more than the per-file bound of
    // images together.
    uint64_t withinBound_ = 0;
};

}  // namespace catalogue
