// SPDX-License-Identifier: MIT
#pragma once
// The resources of an executable that icons are made of: icons, cursors,
// their groups, and whether version information is present. Every name and
// language in stored order, each resource's data located but not read.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/stored_icons.h"
#include "platform/shell/byte_view.h"
#include "platform/shell/resource_types.h"

namespace catalogue {

using shell::kRtCursor;
using shell::kRtGroupCursor;
using shell::kRtGroupIcon;
using shell::kRtIcon;
using shell::kRtVersion;

struct ResourceLanguage {
    uint16_t language = 0;
    std::optional<shell::ByteView> data;  // nothing when it lies outside the file
};

struct ResourceItem {
    std::optional<uint16_t> id;
    std::u16string name;
    std::vector<ResourceLanguage> languages;  // NE: one, language 0
};

struct ResourceTable {
    FileKind kind = FileKind::Pe32;
    bool hasResources = false;
    bool hasVersion = false;
    bool hasLanguages = true;  // NE and 16-bit resource files have none
    std::optional<std::string> packer;
    std::vector<ResourceItem> icons, cursors, iconGroups, cursorGroups;
};

// Nothing when the file is not a PE32/PE32+ (or NE) executable, or not a
// compiled resource file.
std::optional<ResourceTable> ReadPeResources(shell::ByteView file);
std::optional<ResourceTable> ReadNeResources(shell::ByteView file);
std::optional<ResourceTable> ReadResResources(shell::ByteView file);

}  // namespace catalogue
