// SPDX-License-Identifier: MIT
#pragma once
// One file's icons and cursors as stored, for list, extract, all and
// save with a language: one mapping of the file, read once, that every
// listing, copy and picture of it comes from. The mapping stays open while
// the views into it are used.

#include <memory>
#include <optional>
#include <string>

#include "catalogue/stored_icons.h"
#include "catalogue/icon_containers.h"
#include "pixels/image_cache.h"
#include "system/mapped_file.h"

namespace cli {

struct StoredFile {
    std::string path;
    std::unique_ptr<sys::MappedFile> mapping;
    catalogue::StoredIcons icons;
    std::optional<uint16_t> language;
    // The window's numbering of the same mapping, for pictures made
    // without a language.
    std::unique_ptr<const catalogue::IconTable> window;
    // What was decoded from the file: each stored image is decoded once
    // for every picture made of it, within the file's one budget.
    std::unique_ptr<pixels::ImageCache> images;

    // Throws Failure naming the file when it changed after it was read:
    // the views may then show another file's bytes (or zeros).
    void CheckUnchanged() const;
};

// Why a file gave no StoredFile.
struct NotStored {
    bool unreadable = false;  // it could not be opened at all
    std::string reason;       // the system's text, or why it holds no icon
};

// Reads `path`; nothing, with the reason in `why`, when it cannot be read
// or no icon or cursor of it has a whole image. Never throws for the file.
std::optional<StoredFile> TryOpenStored(const std::string& path, std::optional<uint16_t> language, NotStored& why);

// Reads `path`; throws Failure naming the file and saying why when no icon
// or cursor of it has a whole image.
StoredFile OpenStored(const std::string& path, std::optional<uint16_t> language);

// A language ID from "--language": decimal or 0x hexadecimal, 0 to 65535.
// Throws UsageError for anything else.
uint16_t ParseLanguage(const std::string& text);

// "N" (an icon) or "cN" (a cursor group); nothing for anything else.
struct GroupRef {
    bool cursorGroup = false;
    int number = 0;
};
std::optional<GroupRef> ParseGroupRef(const std::string& text);

// What a script passes to name the group: "3" or "c3".
std::string GroupRefText(const catalogue::StoredGroup& group, bool cursorGroup);

// The group `ref` names, or nothing.
const catalogue::StoredGroup* FindGroup(const catalogue::StoredIcons& icons, GroupRef ref);

// The depth listed for an image: its bits per pixel, 32 for a PNG (what
// every PNG decodes to, whatever its own header or the directory says).
int ListedDepth(const catalogue::StoredImage& image);

// A group's images as `list` prints them: "WxH/BITS[/png]" separated by spaces.
std::string DescribeImages(const std::vector<catalogue::StoredImage>& images);

}  // namespace cli
