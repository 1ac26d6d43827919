// SPDX-License-Identifier: MIT
#pragma once
// What a file holds, as stored: every icon and cursor with its resource ID
// or name, its languages and its whole images byte for byte, plus what a
// damaged group had to leave out. Numbers are the window's: icon N is the
// Nth icon group of an executable (the Nth frame of an animated cursor, the
// file itself for ICO and CUR); cursor groups of executables are numbered
// on their own.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "system/byte_view.h"
#include "catalogue/icon_containers.h"
#include "catalogue/image_header.h"
#include "catalogue/package_rows.h"

namespace catalogue {

enum class FileKind { Ico, Cur, Ani, Pe32, Pe32Plus, Ne, Res, Msi };

// "ico", "cur", "ani", "pe32", "pe32+", "ne", "res", "msi".
const char* FileKindName(FileKind kind);

struct Hotspot {
    uint16_t x = 0;
    uint16_t y = 0;
};

// An icon's directory entry as the file stores it, read but not trusted:
// other readers rank a group's images by these values.
struct DirectoryValues {
    uint8_t width = 0;    // 0 for 256 or more
    uint8_t height = 0;
    uint8_t colors = 0;
    uint8_t reserved = 0;
    uint16_t planes = 0;
    uint16_t bitCount = 0;
};

struct StoredImage {
    sys::ByteView bytes;   // exactly the image, as long as its own header says
    catalogue::ImageInfo info;
    std::optional<Hotspot> hotspot;  // cursor images
    std::optional<DirectoryValues> directory;  // icon images listed in a directory
};

struct StoredGroup {
    int number = 0;
    bool cursor = false;
    bool resource = false;  // a group of an executable or resource file
    // Installer packages: the Icon table row holding it.
    std::optional<std::string> row;
    // Resources: the numeric ID, or the name (UTF-16 units as stored; NE
    // and 16-bit resource file names are bytes, widened one to one).
    std::optional<uint16_t> id;
    std::u16string name;
    std::optional<uint16_t> language;   // PE and .res: the language taken
    std::vector<uint16_t> languages;    // PE: every language it exists in, stored order (.res: ascending)
    std::vector<StoredImage> images;    // the whole images, stored order
    std::vector<LeftOut> leftOut;       // each image left out, and why
};

struct StoredIcons {
    FileKind kind = FileKind::Ico;
    std::vector<StoredGroup> icons;
    std::vector<StoredGroup> cursors;
    std::optional<catalogue::AniInfo> ani;  // how an animated cursor plays
    // Executables, for telling why there is no icon.
    bool hasResources = false;
    bool hasVersion = false;
    std::optional<std::string> packer;  // a packer's section names were found
    // Installer packages: why the package could not be read, and the rows
    // the images are views into.
    std::optional<catalogue::Reason> packageError;
    std::shared_ptr<const catalogue::Package> package;
    // Stored ranges whose header and length were checked: each once, however
    // many groups name it (for tests and benchmarks).
    uint64_t rangesChecked = 0;
};

// Everything the file holds. `language` picks that language where a group
// exists in it (its images then prefer it too); otherwise the first stored
// language is taken, as the window does. Nothing when the file is none of
// the kinds above.
std::optional<StoredIcons> ReadStoredIcons(const Catalogue& catalogue, std::optional<uint16_t> language = {});
// The same over a catalogue made for the call.
std::optional<StoredIcons> ReadStoredIcons(sys::ByteView file, std::optional<uint16_t> language = {});

// An ICO file (or CUR with hotspots, for cursors) holding the group's
// images unchanged, in order, its directory rebuilt from each image's own
// header and length; a PNG image's entry keeps the values its directory
// stored, which say more than the PNG's own header does. Nothing when the group has no image or the result
// would not fit the format's 32-bit offsets.
std::optional<std::vector<uint8_t>> BuildIconFile(const StoredGroup& group);
// The size of that file, known before it is built.
uint64_t IconFileBytes(const StoredGroup& group);

}  // namespace catalogue
