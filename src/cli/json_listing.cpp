// SPDX-License-Identifier: MIT
#include "cli/json_listing.h"

#include <algorithm>

namespace cli {

namespace {

std::vector<std::string> LeftOutTexts(const std::vector<catalogue::LeftOut>& leftOut)
{
    std::vector<std::string> texts;
    for (const catalogue::LeftOut& why : leftOut)
        texts.push_back(catalogue::Describe(why));
    return texts;
}

using json = nlohmann::ordered_json;

void AppendUtf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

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
        if (image.hotspot)
            entry["hotspot"] = {{"x", image.hotspot->x}, {"y", image.hotspot->y}};
        images.push_back(std::move(entry));
    }
    json out = {
        {"number", group.number},
        {"ref", GroupRefText(group, cursorGroup)},
        {"type", group.cursor ? "cursor" : "icon"},
        {"id", group.id ? json(*group.id) : json(nullptr)},
        {"name", group.resource && !group.id ? json(Utf8FromUtf16(group.name)) : json(nullptr)},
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

std::string Utf8FromUtf16(const std::u16string& units)
{
    std::string out;
    for (size_t i = 0; i < units.size(); ++i) {
        uint32_t cp = units[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00u);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        AppendUtf8(out, cp);
    }
    return out;
}

json ListingJson(const StoredFile& file)
{
    const catalogue::StoredIcons& stored = file.icons;
    json icons = json::array();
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
    return value.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace cli
