// SPDX-License-Identifier: MIT
#include "cli/json_listing.h"

#include <algorithm>

#include "system/utf16_text.h"

namespace cli {

namespace {

// Turns an opened file's icon and cursor groups into one JSON document. ListingJson calls Group
// for each stored group, which lists its images and, through LeftOutTexts, describes what was left
// out. An animation's timing is added when there is one. The ordered JSON type keeps keys in the
// order they are written here, and DumpJson makes the final text.
std::vector<std::string> LeftOutTexts(const std::vector<catalogue::LeftOut>& leftOut)
{
    std::vector<std::string> texts;
    for (const catalogue::LeftOut& why : leftOut)
        texts.push_back(catalogue::Describe(why));
    return texts;
}

using json = nlohmann::ordered_json;

json Group(const catalogue::StoredGroup& group, bool cursorGroup, bool mainIcon)
{
    json images = json::array();
    for (const catalogue::StoredImage& image : group.images) {
        json entry = {
            {"width", image.info.width},
            {"height", image.info.height},
            {"bits", ListedDepth(image)},
            {"format", image.info.png ? "png" : "bmp"},
            {"bytes", image.bytes.size()},
        };
        // The key is missing, not null, for an image without a hotspot.
        if (image.hotspot)
            entry["hotspot"] = {{"x", image.hotspot->x}, {"y", image.hotspot->y}};
        images.push_back(std::move(entry));
    }
    // Values a group lacks are written as null, so each group has the same keys. A name is given
    // only for a resource that has no numeric id.
    json out = {
        {"number", group.number},
        {"ref", GroupRefText(group, cursorGroup)},
        {"type", group.cursor ? "cursor" : "icon"},
        {"id", group.id ? json(*group.id) : json(nullptr)},
        {"name", group.resource && !group.id ? json(sys::Utf8FromUtf16(group.name)) : json(nullptr)},
        {"row", group.row ? json(*group.row) : json(nullptr)},
        {"language", group.language ? json(*group.language) : json(nullptr)},
        {"languages", group.languages},
        {"main", mainIcon},
        {"images", std::move(images)},
        {"left_out", LeftOutTexts(group.leftOut)},
    };
    return out;
}

}  // namespace

json ListingJson(const StoredFile& file)
{
    const catalogue::StoredIcons& stored = file.icons;
    json icons = json::array();
    // The icon numbered 0 is marked as the main one; cursors never are.
    for (const auto& group : stored.icons)
        icons.push_back(Group(group, false, group.number == 0));
    json cursors = json::array();
    for (const auto& group : stored.cursors)
        cursors.push_back(Group(group, true, false));
    json out = {
        {"file", file.path},
        {"kind", catalogue::FileKindName(stored.kind)},
        {"icons", std::move(icons)},
        {"cursors", std::move(cursors)},
    };
    if (stored.ani) {
        const catalogue::AniInfo& ani = *stored.ani;
        // Once through every step; a rate of 0 shows for one sixtieth, as
        // players show it.
        uint64_t jiffies = 0;
        for (const uint32_t rate : ani.rates)
            jiffies += std::max<uint32_t>(rate, 1);
        // Jiffies are sixtieths of a second, and adding 30 rounds to the nearest millisecond: 10
        // jiffies give 10030 / 60 = 167.
        out["animation"] = {
            {"length_ms", (jiffies * 1000 + 30) / 60},
            {"frames", ani.frames},
            {"steps", ani.steps.size()},
            {"sequence", ani.steps},
            {"rates", ani.rates},
            {"title", ani.title.empty() ? json(nullptr) : json(ani.title)},
            {"author", ani.author.empty() ? json(nullptr) : json(ani.author)},
        };
    }
    return out;
}

json ListingJson(const std::string& path, std::optional<uint16_t> language)
{
    return ListingJson(OpenStored(path, language));
}

std::string DumpJson(const json& value)
{
    // With the default handler, dump throws on bytes that are not UTF-8, which a file path may
    // hold; here they are replaced by U+FFFD.
    return value.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace cli
