// SPDX-License-Identifier: MIT
#pragma once
// Windows cursor themes as X cursor themes: which file plays which role
// (from a scheme's install.inf, or by the usual file names), the X names
// toolkits ask for each role, and each role's frames at each size.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "encoders/xcursor_file.h"

#include "cli/install_inf.h"

namespace cli {

// Each role of a Windows cursor scheme, in the order its registry value
// lists them.
struct CursorRole {
    const char* windowsName;            // "Arrow"
    std::vector<const char*> xNames;    // the first is the file, the rest link to it
};
const std::array<CursorRole, kCursorRoles>& CursorRoles();
// The busy roles, best played by an animated cursor.
inline constexpr size_t kAppStartingRole = 2;
inline constexpr size_t kWaitRole = 3;

// The role a cursor's file name suggests ("Busy.ani", "aero_ns.cur"), or
// nothing; `rank` 0 for the strongest of a role's names ("ibeam" before
// "beam"), so that of two files for one role the better named plays it.
struct RoleMatch {
    size_t role = 0;
    size_t rank = 0;
};
std::optional<RoleMatch> MatchRoleByFileName(const std::string& fileName);
std::optional<size_t> RoleByFileName(const std::string& fileName);

// The steps a cursor file plays (1 for a still cursor), 0 when it holds
// no cursor that can be played.
size_t CursorSteps(const std::string& path);

// Edges made by default besides the stored ones, where a source is at
// least that large: the sizes desktops offer.
inline constexpr std::array<int, 5> kStandardCursorSizes{24, 32, 48, 64, 96};
// Steps of one animated cursor converted at most; a longer one is refused.
inline constexpr size_t kMaxCursorSteps = 1024;

// One cursor as played: each step's picture at each size asked, with its
// hotspot scaled and its delay.
struct CursorSource {
    std::string path;
    std::optional<int> cursorGroup;  // an executable's cursor group cN
};
// One step of a cursor as played at one size: straight 0xAARRGGBB
// pixels, top row first, its hotspot and how long it shows (in 1/60 s; 0
// for a cursor that does not move).
struct PlayedFrame {
    int edge = 0;
    int width = 0;
    int height = 0;
    std::vector<uint32_t> argb;
    int xhot = 0;
    int yhot = 0;
    uint32_t jiffies = 0;
};

// The steps of `source` at `sizes`, in size order and then step order.
// Without sizes: the stored edges, and of the standard sizes those that
// are whole multiples of a stored edge for a crisp cursor (every alpha 0
// or 255), those the source is at least as large as for a smooth one. A
// crisp picture is enlarged by whole multiples by repeating its pixels
// (the hotspot multiplied); any other size is scaled smoothly. The longer
// side is the size; the shape is kept. Pixels that invert the screen
// (AND mask 1, colour not black) are drawn opaque black outlined in their
// colour, and counted in `invertedPixels`. Throws Failure naming the file
// when it holds no cursor, a step cannot be made or all would make more
// than the file may make (checked before any is made); `notes` gets what
// was mended (a hotspot outside its image).
std::vector<PlayedFrame> PlayCursor(const CursorSource& source, const std::vector<int>& sizes,
                                    std::vector<std::string>& notes, size_t* invertedPixels = nullptr);

// The same as Xcursor frames: premultiplied, delays in milliseconds.
std::vector<encoders::CursorFrame> CursorFrames(const CursorSource& source, const std::vector<int>& sizes,
                                                std::vector<std::string>& notes, size_t* invertedPixels = nullptr);

// The cursor of `file` (an animated cursor: every step in order, each for
// its rate; a still cursor: one frame) as an animated PNG at `edge`.
// Throws Failure naming the file.
std::vector<uint8_t> AnimationPng(const std::string& file, int edge);

// Throws Failure naming the file when its cursor at every edge of `edges`
// would make more bytes of pictures than sys::limits::MaxMadeBytes allows
// it: checked before a writer of many sizes starts.
void CheckAnimationsFit(const std::string& file, const std::vector<int>& edges);

// A theme name within the icon naming convention: lower-case letters,
// digits, '-', '_' and '.'; anything else becomes '-'.
std::string ThemeName(const std::string& text);

// What a theme conversion made, a line each, then the roles it found no
// cursor for on one line ("no cursor for: Help Pen").
void PrintConverted(const std::vector<std::string>& done, const std::vector<std::string>& notes,
                    const std::vector<std::string>& missingRoles);

}  // namespace cli
