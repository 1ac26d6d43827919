// SPDX-License-Identifier: MIT
#include "cli/cursor_theme.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string_view>

#include "cli/common.h"
#include "cli/stored_file.h"
#include "encoders/apng_file.h"
#include "encoders/memory_budget.h"
#include "platform/graphics/colour.h"
#include "system/errors.h"
#include "system/limits.h"
#include "system/text_file.h"
#include "pixels/icon_reader.h"
#include "pixels/icon_scaler.h"

namespace cli {

const std::array<CursorRole, kCursorRoles>& CursorRoles()
{
    // Every name GTK, Qt, the CSS cursor list and the X cursor font ask
    // for, with the hash names older toolkits use, given to the nearest
    // role (the README's table); main name first. A name the theme does
    // not give falls back to its Inherits= theme, which looks foreign.
    static const std::array<CursorRole, kCursorRoles> roles{{
        {"Arrow", {"left_ptr", "default", "arrow", "top_left_arrow", "left_arrow", "right_ptr", "copy", "dnd-copy",
                   "alias", "link", "dnd-link", "zoom-in", "zoom-out", "1081e37283d90000800003c07f3ef6bf",
                   "6407b0e94181790501fd1e167b474872", "b66166c04f8c3109214a4fbd64a50fc8",
                   "3085a0e285430894940527032f8b26df", "640fb0e74195791501fd1ed57b41487f",
                   "a2a266d0498c3104214a47bd64ab0fc8"}},
        {"Help", {"help", "question_arrow", "whats_this", "left_ptr_help", "context-menu", "dnd-ask",
                  "5c6cd98b3f3ebcb1f9c7f1c204630408", "d9ce0ab605698f320427677b458ad60b"}},
        {"AppStarting", {"left_ptr_watch", "progress", "half-busy", "3ecb610c1bf2410f44200f48c40d3599",
                         "08e8e1c95fe2fc01f976f1e063a24ccd", "00000000000000020006000e7e9ffc3f"}},
        {"Wait", {"watch", "wait", "clock"}},
        {"Crosshair", {"crosshair", "cross", "tcross", "cell", "plus", "color-picker", "cross_reverse",
                       "diamond_cross", "target", "dotbox"}},
        {"IBeam", {"xterm", "text", "ibeam", "vertical-text"}},
        {"NWPen", {"pencil", "draft"}},
        {"No", {"not-allowed", "crossed_circle", "no-drop", "forbidden", "circle", "dnd-no-drop", "X_cursor",
                "pirate", "03b6e0fcb3499374a867c041f52298f0"}},
        {"SizeNS", {"sb_v_double_arrow", "ns-resize", "size_ver", "v_double_arrow", "row-resize", "n-resize",
                    "s-resize", "top_side", "bottom_side", "split_v", "double_arrow",
                    "00008160000006810000408080010102", "2870a09082c103050810ffdffffe0204"}},
        {"SizeWE", {"sb_h_double_arrow", "ew-resize", "size_hor", "h_double_arrow", "col-resize", "e-resize",
                    "w-resize", "left_side", "right_side", "split_h", "028006030e0e7ebffc7f7070c0600140",
                    "14fef782d02440884392942c11205230"}},
        {"SizeNWSE", {"size_fdiag", "nwse-resize", "nw-resize", "se-resize", "top_left_corner",
                      "bottom_right_corner", "bd_double_arrow", "ul_angle", "lr_angle",
                      "c7088f0f3e6c8088236ef8e1e3e70000"}},
        {"SizeNESW", {"size_bdiag", "nesw-resize", "ne-resize", "sw-resize", "top_right_corner",
                      "bottom_left_corner", "fd_double_arrow", "ur_angle", "ll_angle",
                      "fcf1c3c7cd4491d801f1e1c78f100000"}},
        {"SizeAll", {"fleur", "move", "size_all", "all-scroll", "grabbing", "dnd-move", "grab", "openhand",
                     "closedhand", "pointer-move", "dnd-none", "4498f0e0c1937ffe01fd06f973665830",
                     "9081237383d90e509aa00f00170e968f", "fcf21c00b30f7e3f83fe0dfd12e71cff",
                     "5aca4d189052212118709018842178c0", "9141b49c8149039304290b508d208c40",
                     "208530c400c041818281048008011002", "05e88622050804100c20044008402080"}},
        {"UpArrow", {"center_ptr", "up-arrow", "up_arrow", "sb_up_arrow"}},
        {"Hand", {"hand2", "pointer", "pointing_hand", "hand1", "hand", "9d800788f1b08800ae810202380a0822",
                  "e29285e634086352946a0e7090d73106"}},
        {"Pin", {"pin"}},
        {"Person", {"person"}},
    }};
    return roles;
}

std::optional<RoleMatch> MatchRoleByFileName(const std::string& fileName)
{
    const std::string stem = Lowered(std::filesystem::path(fileName).stem().string());
    // Words of letters and digits, and their letter and digit runs too:
    // "diagonal_resize1" holds "resize1", "resize" and "1".
    std::set<std::string> words;
    std::string word, run;
    for (const char c : stem + " ") {
        const bool digit = std::isdigit(static_cast<unsigned char>(c)) != 0;
        const bool alnum = std::isalnum(static_cast<unsigned char>(c)) != 0;
        if (!run.empty() && (!alnum || digit != (std::isdigit(static_cast<unsigned char>(run.back())) != 0))) {
            words.insert(run);
            run.clear();
        }
        if (alnum) {
            word += c;
            run += c;
        } else if (!word.empty()) {
            words.insert(word);
            word.clear();
        }
    }
    // Checked in this order: names of the specific roles first, since
    // "Help Select" and "Link Select" are selections too. Short keys must
    // be whole words ("no" is not in "normal"). The sizeN names are
    // Windows' own files (size1_r.cur ...); misspellings are those real
    // themes ship.
    struct Keys {
        size_t role;
        std::vector<const char*> keys;
    };
    static const std::vector<Keys> table = {
        {11, {"size1"}},
        {10, {"size2"}},
        {9, {"size3"}},
        {8, {"size4"}},
        {2, {"appstarting", "working", "background", "progress", "starting"}},
        {3, {"busy", "wait", "hourglass"}},
        {1, {"help", "question"}},
        {4, {"precision", "precise", "crosshair", "cross"}},
        {5, {"textselect", "ibeam", "beam", "text"}},
        {6, {"handwriting", "nwpen", "pen"}},
        {7, {"unavailable", "unavail", "no", "forbidden"}},
        {10, {"sizenwse", "nwse", "dgn1", "diagonal1", "diag1"}},
        {11, {"sizenesw", "nesw", "dgn2", "diagonal2", "diag2"}},
        {8, {"sizens", "vertical", "verticle", "vert", "ns"}},
        {9, {"sizewe", "horizontal", "horizantal", "horisontal", "horz", "horiz", "ew"}},
        {12, {"sizeall", "move", "all"}},
        {13, {"uparrow", "alternate", "up"}},
        {14, {"link", "hand"}},
        {15, {"pin", "location"}},
        {16, {"person"}},
        {0, {"arrow", "normal", "select", "pointer", "default"}},
    };
    const auto has = [&](const std::string& key) {
        return words.count(key) > 0 || (key.size() >= 5 && stem.find(key) != std::string::npos);
    };
    // "Diagonal Resize 1", "Resize D2", "Resize V": a resize says which by
    // a number or a letter.
    if (words.count("diagonal") || words.count("diag") || words.count("resize")) {
        if (words.count("1") || words.count("d1"))
            return RoleMatch{10, 0};
        if (words.count("2") || words.count("d2"))
            return RoleMatch{11, 0};
        if (words.count("resize") && words.count("v"))
            return RoleMatch{8, 0};
        if (words.count("resize") && words.count("h"))
            return RoleMatch{9, 0};
    }
    for (const Keys& entry : table)
        for (size_t rank = 0; rank < entry.keys.size(); ++rank)
            if (has(entry.keys[rank]))
                return RoleMatch{entry.role, rank};
    return std::nullopt;
}

std::optional<size_t> RoleByFileName(const std::string& fileName)
{
    const auto match = MatchRoleByFileName(fileName);
    return match ? std::optional<size_t>(match->role) : std::nullopt;
}

std::string ThemeName(const std::string& text)
{
    std::string name;
    for (const char c : Lowered(text)) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            name += c;
        else if (c == '-' || c == '_' || c == '.')
            name += c;
        else if (!name.empty() && name.back() != '-')
            name += '-';
    }
    while (!name.empty() && (name.back() == '-' || name.back() == '.'))
        name.pop_back();
    while (!name.empty() && name.front() == '.')
        name.erase(name.begin());
    return name;
}

namespace {

// One picture of a cursor: its stored images, and how long it shows.
struct Step {
    const catalogue::StoredGroup* group;
    uint32_t jiffies;  // 0: a cursor that does not move
};

uint32_t JiffiesToMs(uint32_t jiffies)
{
    const uint64_t ms = (uint64_t{jiffies} * 1000 + 30) / 60;
    return static_cast<uint32_t>(std::min<uint64_t>(ms, UINT32_MAX));
}

std::vector<Step> Steps(const StoredFile& file, const CursorSource& source)
{
    const std::string& path = source.path;
    const catalogue::StoredIcons& icons = file.icons;
    if (source.cursorGroup) {
        const auto* group = FindGroup(icons, GroupRef{true, *source.cursorGroup});
        if (!group)
            throw Failure{path + ": has no cursor group c" + std::to_string(*source.cursorGroup)};
        return {{group, 0}};
    }
    if (icons.kind == catalogue::FileKind::Cur)
        return {{&icons.icons.at(0), 0}};
    if (icons.kind == catalogue::FileKind::Ani && icons.ani) {
        const catalogue::AniInfo& ani = *icons.ani;
        if (ani.steps.size() > kMaxCursorSteps)
            throw Failure{path + ": " + std::to_string(ani.steps.size()) + " steps are more than a cursor can play (at most " +
                          std::to_string(kMaxCursorSteps) + ")"};
        std::vector<Step> steps;
        for (size_t i = 0; i < ani.steps.size(); ++i) {
            const auto* frame = FindGroup(icons, GroupRef{false, static_cast<int>(ani.steps[i])});
            if (!frame)
                throw Failure{path + ": step " + std::to_string(i) + " shows frame " + std::to_string(ani.steps[i]) +
                              ", which the file does not hold whole"};
            // A rate of 0 would spin; one jiffy is the shortest a step shows.
            steps.push_back({frame, std::max<uint32_t>(i < ani.rates.size() ? ani.rates[i] : 1, 1)});
        }
        if (steps.empty())
            throw Failure{path + ": the animated cursor has no step"};
        return steps;
    }
    if (icons.kind == catalogue::FileKind::Ico)
        throw Failure{path + ": is an icon, not a cursor"};
    throw Failure{path + ": holds no cursor; name a cursor group as FILE cN (see list)"};
}

// Bytes each picture adds besides its pixels: an Xcursor image's header
// and table entry; an animated PNG's frame control and data chunks come
// to about as much.
constexpr uint64_t kPictureOverheadBytes = 48;

// A writer makes every step at every edge: refused before any is made
// when that is more than the file may make.
void CheckMadeBytes(const StoredFile& file, size_t steps, const std::vector<int>& edges)
{
    uint64_t made = 0;
    for (const int edge : edges)
        made += uint64_t{steps} * (static_cast<uint64_t>(edge) * static_cast<uint64_t>(edge) * 4 + kPictureOverheadBytes);
    const uint64_t fileBytes = file.mapping->View().size();
    const uint64_t bound = sys::limits::MaxMadeBytes(fileBytes);
    if (made <= bound)
        return;
    std::string sizes;
    for (size_t i = 0; i < edges.size(); ++i)
        sizes += (i == 0 ? "" : i + 1 == edges.size() ? " and " : ", ") + std::to_string(edges[i]);
    throw Failure{file.path + ": its " + std::to_string(steps) + (steps == 1 ? " step" : " steps") + " at " + sizes +
                  " pixels would make " + std::to_string(made) + " bytes of pictures, more than the " +
                  std::to_string(bound) + " bytes a file of " + std::to_string(fileBytes) + " bytes may make"};
}

}  // namespace

size_t CursorSteps(const std::string& path)
{
    try {
        const StoredFile file = OpenStored(path, std::nullopt);
        return Steps(file, {path, std::nullopt}).size();
    } catch (const Failure&) {
        return 0;
    } catch (const sys::Exception&) {
        return 0;
    }
}

void CheckAnimationsFit(const std::string& path, const std::vector<int>& edges)
{
    const StoredFile file = OpenStored(path, std::nullopt);
    CheckMadeBytes(file, Steps(file, {path, std::nullopt}).size(), edges);
}

namespace {

// One stored image as the cursor shows it at its own size.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> argb;  // straight, top row first
    bool crisp = false;          // every alpha 0 or 255
    size_t inverted = 0;         // pixels that invert the screen, drawn
};

std::vector<uint32_t> StraightPixels(const gfx::Dib& color)
{
    std::vector<uint32_t> argb;
    argb.reserve(static_cast<size_t>(color.width) * static_cast<size_t>(color.height));
    for (int32_t y = color.height - 1; y >= 0; --y) {
        const uint8_t* row = color.Row(y);
        for (int32_t x = 0; x < color.width; ++x) {
            const uint8_t* p = row + 4 * x;
            argb.push_back((uint32_t{p[3]} << 24) | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0]);
        }
    }
    return argb;
}

// A pixel whose AND mask is 1 and whose colour is not black inverts (XORs)
// the screen on Windows: X has no such pixel, and left clear it vanishes
// (a skin's whole fill can be drawn so). Drawn opaque black, with an
// outline in its colour on the clear pixels around it, so that it shows on
// light and dark backgrounds alike. Only images below 32 bits have their
// alpha from the mask; decoding keeps a clear pixel's colour.
size_t DrawInvertingPixels(Picture& picture)
{
    const int w = picture.width, h = picture.height;
    std::vector<uint32_t>& px = picture.argb;
    const auto at = [w](int x, int y) { return static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x); };
    std::vector<uint8_t> inverting(px.size(), 0);
    size_t count = 0;
    for (size_t i = 0; i < px.size(); ++i)
        if ((px[i] >> 24) == 0 && (px[i] & 0xFFFFFFu) != 0) {
            inverting[i] = 1;
            ++count;
        }
    if (count == 0)
        return 0;
    std::vector<uint32_t> out = px;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t i = at(x, y);
            if (inverting[i]) {
                out[i] = 0xFF000000u;
                continue;
            }
            if ((px[i] >> 24) != 0)
                continue;
            // A clear pixel beside an inverting one takes its colour.
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx >= 0 && ny >= 0 && nx < w && ny < h && inverting[at(nx, ny)] && (out[i] >> 24) == 0)
                        out[i] = 0xFF000000u | (px[at(nx, ny)] & 0xFFFFFFu);
                }
        }
    px = std::move(out);
    return count;
}

// Each stored image decoded once (through the file's cache) however many
// steps and sizes show it.
class CursorPictures {
public:
    explicit CursorPictures(const StoredFile& file) : file_(file) {}

    // The picture of a stored image, or why it cannot be had.
    catalogue::Result<const Picture*> Of(const catalogue::StoredImage& image)
    {
        const auto known = made_.find(image.bytes.data());
        if (known != made_.end())
            return &known->second;
        const auto icon = file_.images->Icon(image.bytes, 0);
        if (!icon)
            return icon.reason();
        const gfx::Dib& color = (*icon)->color;
        if (color.bitCount != 32 || color.Empty())
            return catalogue::ReadError::BadImageHeader;
        Picture picture;
        picture.width = color.width;
        picture.height = color.height;
        picture.argb = StraightPixels(color);
        if (!image.info.png && image.info.bitCount < 32)
            picture.inverted = DrawInvertingPixels(picture);
        picture.crisp = std::all_of(picture.argb.begin(), picture.argb.end(), [](uint32_t pixel) {
            return (pixel >> 24) == 0 || (pixel >> 24) == 0xFF;
        });
        return &made_.emplace(image.bytes.data(), std::move(picture)).first->second;
    }

    size_t Inverted() const
    {
        size_t count = 0;
        for (const auto& [where, picture] : made_)
            count += picture.inverted;
        return count;
    }

private:
    const StoredFile& file_;
    std::map<const uint8_t*, Picture> made_;
};

// Each pixel repeated `times` times across and down.
std::vector<uint32_t> Repeated(const Picture& picture, int times)
{
    const auto w = static_cast<size_t>(picture.width), h = static_cast<size_t>(picture.height);
    const auto k = static_cast<size_t>(times);
    std::vector<uint32_t> out;
    out.reserve(w * h * k * k);
    for (size_t y = 0; y < h; ++y) {
        const size_t start = out.size();
        for (size_t x = 0; x < w; ++x)
            out.insert(out.end(), k, picture.argb[y * w + x]);
        for (size_t again = 1; again < k; ++again)
            out.insert(out.end(), out.begin() + static_cast<ptrdiff_t>(start),
                       out.begin() + static_cast<ptrdiff_t>(start + w * k));
    }
    return out;
}

}  // namespace

std::vector<PlayedFrame> PlayCursor(const CursorSource& source, const std::vector<int>& sizes,
                                    std::vector<std::string>& notes, size_t* invertedPixels)
{
    const StoredFile file = OpenStored(source.path, std::nullopt);
    const std::vector<Step> steps = Steps(file, source);
    CursorPictures pictures(file);

    // A cursor whose every picture is crisp (alpha only 0 or 255) is made
    // larger by repeating pixels, so only at whole multiples of its stored
    // edges unless other sizes are asked; a smooth one is scaled.
    bool crisp = true;
    std::set<int> stored;
    int largest = 0;
    for (const Step& step : steps)
        for (const auto& image : step.group->images) {
            stored.insert(image.info.Edge());
            largest = std::max(largest, image.info.Edge());
            const auto picture = pictures.Of(image);
            crisp = crisp && picture && (*picture)->crisp;
        }
    std::vector<int> edges = sizes;
    if (edges.empty()) {
        std::set<int> made = stored;
        for (const int standard : kStandardCursorSizes) {
            const bool multiple = std::any_of(stored.begin(), stored.end(),
                                              [&](int edge) { return edge > 0 && standard % edge == 0; });
            if (crisp ? multiple : standard <= largest)
                made.insert(standard);
        }
        edges.assign(made.begin(), made.end());
    }

    CheckMadeBytes(file, steps.size(), edges);

    // Every step at every size is held at once: refused beforehand when
    // that cannot fit, rather than ended by the system.
    uint64_t needed = 0;
    for (const int edge : edges)
        needed += uint64_t{steps.size()} * static_cast<uint64_t>(edge) * static_cast<uint64_t>(edge) * 4 * 2;
    const auto room = encoders::CurrentMemoryRoom().Least();
    if (room && needed > *room)
        throw Failure{source.path + ": its " + std::to_string(steps.size()) + " steps at these sizes need " +
                      std::to_string(needed >> 20) + " MiB and " + std::to_string(*room >> 20) + " MiB is available"};

    std::vector<PlayedFrame> frames;
    bool hotspotMended = false;
    for (const int edge : edges) {
        for (const Step& step : steps) {
            const catalogue::StoredGroup& group = *step.group;
            const auto sizeText = [&] { return source.path + ": cursor at " + std::to_string(edge) + " pixels: "; };
            PlayedFrame frame;
            frame.edge = edge;
            frame.jiffies = step.jiffies;
            const catalogue::StoredImage* from = nullptr;
            // A crisp picture whose edge divides this one: the largest.
            int times = 0;
            for (const auto& image : group.images) {
                const int own = image.info.Edge();
                if (own <= 0 || edge % own != 0 || (from && own <= from->info.Edge()))
                    continue;
                const auto picture = pictures.Of(image);
                if (picture && (*picture)->crisp) {
                    from = &image;
                    times = edge / own;
                }
            }
            if (from) {
                const Picture& picture = **pictures.Of(*from);
                frame.width = picture.width * times;
                frame.height = picture.height * times;
                frame.argb = Repeated(picture, times);
            } else {
                // The image the size is made from, the next choice when
                // one cannot be decoded.
                std::vector<std::optional<catalogue::ImageInfo>> infos;
                for (const auto& image : group.images)
                    infos.emplace_back(image.info);
                std::vector<bool> unusable(infos.size(), false);
                catalogue::Reason why = catalogue::ReadError::NoImages;
                const Picture* picture = nullptr;
                while (const auto chosen = pixels::ChooseImage(infos, unusable, edge)) {
                    const auto made = pictures.Of(group.images[*chosen]);
                    if (made) {
                        from = &group.images[*chosen];
                        picture = *made;
                        break;
                    }
                    why = made.reason();
                    unusable[*chosen] = true;
                }
                if (!picture)
                    throw Failure{sizeText() + catalogue::Describe(why)};
                // The longer side at the edge asked; the shape kept.
                const int own = std::max(picture->width, picture->height);
                const auto side = [&](int length) {
                    return std::max(1, static_cast<int>((int64_t{length} * edge + own / 2) / own));
                };
                frame.width = side(picture->width);
                frame.height = side(picture->height);
                if (frame.width == picture->width && frame.height == picture->height) {
                    frame.argb = picture->argb;
                } else {
                    pixels::RgbaImage image{picture->width, picture->height,
                                            pixels::PixelVector(picture->argb.begin(), picture->argb.end())};
                    const auto scaled = pixels::MakeIcon(std::move(image), frame.width, frame.height);
                    if (!scaled)
                        throw Failure{sizeText() + catalogue::Describe(scaled.reason())};
                    frame.argb = StraightPixels(scaled->color);
                }
            }
            // The hotspot of the image the picture was made from, scaled
            // as the picture was: exactly, for a whole multiple.
            if (from->hotspot) {
                const auto scale = [](int at, int fromLength, int to) {
                    return fromLength > 0 ? static_cast<int>(int64_t{at} * to / fromLength) : 0;
                };
                int x = scale(from->hotspot->x, from->info.width, frame.width);
                int y = scale(from->hotspot->y, from->info.height, frame.height);
                if (x >= frame.width || y >= frame.height) {
                    hotspotMended = true;
                    x = std::min(x, frame.width - 1);
                    y = std::min(y, frame.height - 1);
                }
                frame.xhot = x;
                frame.yhot = y;
            }
            frames.push_back(std::move(frame));
        }
    }
    // Decoding read the images' pages only now.
    file.CheckUnchanged();
    if (hotspotMended)
        notes.push_back(source.path + ": its hotspot lies outside the picture; moved to the nearest pixel");
    if (invertedPixels)
        *invertedPixels = pictures.Inverted();
    return frames;
}

std::vector<encoders::CursorFrame> CursorFrames(const CursorSource& source, const std::vector<int>& sizes,
                                                std::vector<std::string>& notes, size_t* invertedPixels)
{
    std::vector<encoders::CursorFrame> frames;
    for (PlayedFrame& played : PlayCursor(source, sizes, notes, invertedPixels)) {
        encoders::CursorFrame frame;
        frame.nominal = static_cast<uint32_t>(played.edge);
        frame.width = played.width;
        frame.height = played.height;
        frame.xhot = played.xhot;
        frame.yhot = played.yhot;
        frame.delayMs = JiffiesToMs(played.jiffies);
        frame.argb = std::move(played.argb);
        for (uint32_t& pixel : frame.argb)
            pixel = gfx::Premultiplied(pixel);
        frames.push_back(std::move(frame));
    }
    return frames;
}

std::vector<uint8_t> AnimationPng(const std::string& file, int edge)
{
    std::vector<std::string> notes;
    const std::vector<PlayedFrame> played = PlayCursor({file, std::nullopt}, {edge}, notes);
    // Frames of other shapes are centred on the largest.
    int width = 0, height = 0;
    for (const PlayedFrame& frame : played) {
        width = std::max(width, frame.width);
        height = std::max(height, frame.height);
    }
    std::vector<encoders::AnimationFrame> frames;
    for (const PlayedFrame& frame : played) {
        encoders::AnimationFrame out;
        out.argb.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
        const int left = (width - frame.width) / 2, top = (height - frame.height) / 2;
        for (int y = 0; y < frame.height; ++y)
            std::copy_n(frame.argb.begin() + static_cast<ptrdiff_t>(y) * frame.width, frame.width,
                        out.argb.begin() + static_cast<ptrdiff_t>(y + top) * width + left);
        // In sixtieths of a second, as the cursor's rates are; a cursor
        // that does not move shows its one frame for good.
        out.delayNumerator = static_cast<uint16_t>(std::min<uint32_t>(frame.jiffies, 0xFFFF));
        out.delayDenominator = 60;
        frames.push_back(std::move(out));
    }
    try {
        return encoders::EncodeApng(static_cast<uint32_t>(width), static_cast<uint32_t>(height), frames);
    } catch (const sys::Exception& e) {
        throw Failure{file + ": " + e.what()};
    }
}

void PrintConverted(const std::vector<std::string>& done, const std::vector<std::string>& notes,
                    const std::vector<std::string>& missingRoles)
{
    for (const auto* lines : {&done, &notes})
        for (const std::string& line : *lines)
            std::printf("%s\n", Printable(line).c_str());
    if (missingRoles.empty())
        return;
    std::string line = "no cursor for:";
    for (const std::string& role : missingRoles)
        line += " " + role;
    std::printf("%s\n", line.c_str());
}

}  // namespace cli
