// SPDX-License-Identifier: MIT
#pragma once
// What every sowilak-extract command shares: exit codes, the two kinds of
// failure, option parsing, the output types and one save as the window
// makes it.

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "encoders/bitmap.h"
#include "encoders/jpeg_image.h"
#include "encoders/output_name.h"
#include "encoders/png_image.h"
#include "system/safe_file.h"
#include "encoders/save_pipeline.h"
#include "platform/graphics/ticon.h"
#include "platform/shell/icon_extractor.h"

namespace cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// Thrown for a command line that cannot be run: exit 2 with the usage text.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Thrown when the work fails: exit 1; the message names the file.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct TypeInfo {
    encoders::FileType type;
    const char* extension;
    bool rgba = false;  // the RGBA PNG rather than the window's file of `type`
};

// The RGBA PNG: what all writes without --type.
inline constexpr TypeInfo kRgbaPng{encoders::FileType::Png, "png", true};

// "ico", "bmp", "jpg"/"jpeg", "png", "png32" in any case; nothing for
// anything else.
std::optional<TypeInfo> TypeFromName(const std::string& name);

// The type "--type NAME" gives; an unknown name is a usage error.
TypeInfo TypeOption(const std::string& name);

// The positional arguments, the "--type x", "--size x" and "--language x"
// options and the "--json" and "--original" switches.
struct Arguments {
    std::vector<std::string> positional;
    std::optional<std::string> type;
    std::optional<std::string> size;
    std::optional<uint16_t> language;
    bool json = false;
    bool original = false;
    // Many files at once: "-r"/"--recursive", "--follow", "--unique",
    // "-v"/"--verbose" and "--jobs N".
    bool recursive = false;
    bool follow = false;
    bool unique = false;
    bool verbose = false;
    std::optional<unsigned> jobs;

    bool AnyBatchOption() const { return recursive || follow || unique || verbose || jobs; }
};

// Threads asked for with --jobs at most.
inline constexpr unsigned kMaxJobs = 64;

// Parses argv[first..argc); "--size" is an option only when allowSize, the
// options for many files only when allowBatch. Each command refuses the
// switches it does not take.
Arguments ParseArguments(int argc, char** argv, int first, bool allowSize, bool allowBatch = false);

// Fails with the system's text when `file` does not exist.
// `text` (a file name, or a message naming one) safe to print on a
// terminal: control characters as \xNN, and a backslash doubled so that
// no name can pass for another.
std::string Printable(const std::string& text);

// ASCII letters in lower case, for names given in any case.
std::string Lowered(std::string text);

// "--type apng": an animated cursor as one animated PNG.
inline bool IsAnimationType(const std::string& type) { return Lowered(type) == "apng"; }

void RequireFile(const std::string& file);

// The BASE of the names of files made from `file` (see
// encoders/output_name.h): its stem, or its whole name for the batch form.
std::string OutputBase(const std::string& file, encoders::BaseFrom from = encoders::BaseFrom::Stem);

// The arguments of a command that writes a theme or icon set: its
// positionals, the options in `valued` each with its value, and
// "--install"; any other "--" option is a usage error.
struct InstallArguments {
    std::vector<std::string> positional;
    std::map<std::string, std::string> values;
    std::set<std::string> flags;  // the switches given, of those the command takes
    bool install = false;

    std::optional<std::string> Value(const std::string& option) const
    {
        const auto found = values.find(option);
        return found == values.end() ? std::nullopt : std::optional<std::string>(found->second);
    }
};
InstallArguments ParseInstallArguments(int argc, char** argv, const std::vector<std::string>& valued,
                                       const std::vector<std::string>& switches = {});

// An absolute path from the environment, or nothing: the base directory
// rules ignore relative ones.
std::optional<std::filesystem::path> AbsoluteFromEnvironment(const char* variable);

// Where the user's own icon and cursor themes live: $XDG_DATA_HOME/icons,
// else ~/.local/share/icons. Throws Failure when neither names a folder.
std::filesystem::path UserIconFolder();
// Where libXcursor looks for the user's cursor themes: ~/.icons; nothing
// when HOME names no folder.
std::optional<std::filesystem::path> UserXcursorFolder();

// DIR and its parents, made when missing; anything else in the way fails.
void MakeFolder(const std::string& dir);

// A size read like the size box's, refused when a save cannot be made at it.
int CheckedSize(const std::string& text);

// "FILE: reason" for icon `number` of `file`.
std::string WhyNot(const std::string& file, int number, const catalogue::Reason& reason);

// The icons of a file, numbered from 0 until the first that has no image;
// fails with the reason when the file has none.
std::vector<std::vector<catalogue::ImageInfo>> IconsOf(const std::string& file);

// The pictures a save renders into, kept from one save to the next as the
// window keeps its own.
struct Pictures {
    gfx::TIcon icon;
    encoders::TBitmap bitmap;
    encoders::TJPEGImage jpeg;
    encoders::TPngImage png;
};

// One save: exactly as the window makes it, or the RGBA PNG (an image
// that is not square fitted in and centred, never stretched). Written at
// once, or added to `batch` for its commit.
void SaveOne(Pictures& pics, const std::string& file, int number, int size, const TypeInfo& type,
             const std::string& output, sys::SafeBatch* batch = nullptr);

struct StoredFile;
struct GroupRef;

// One save of icon `number` of a file already read: with a language, the
// group's whole images as the language choice gave them; without, the
// window's icon of the same mapping. Chosen from and rendered as the
// window does, decoded through the file's one cache.
void SaveStored(Pictures& pics, const StoredFile& file, int number, int size, const TypeInfo& type,
                const std::string& output, sys::SafeBatch* batch = nullptr);
// The same for an icon or a cursor group (cN), a cursor as a picture.
void SaveStored(Pictures& pics, const StoredFile& file, const GroupRef& ref, int size, const TypeInfo& type,
                const std::string& output, sys::SafeBatch* batch = nullptr);

// The RGBA PNG of the image icon (or cursor group) `ref` takes for `edge`,
// at its own width and height, added to `batch` as STEM-EDGE.png for a
// square image and STEM-WIDTHxHEIGHT.png otherwise. From `stored` when
// given (its group with a language or for a cursor group, else the
// window's icon of its mapping), else from `file` as the window reads it.
void SaveOwnSize(const StoredFile* stored, const std::string& file, const GroupRef& ref, int edge,
                 const std::string& stem, sys::SafeBatch& batch);

// The picture icon or cursor group `ref` of a file already read gives for
// `edge`, scaled to it or at its own size. Throws Failure naming the file.
gfx::IconHandle StoredPicture(const StoredFile& file, const GroupRef& ref, int edge, bool ownSize);

}  // namespace cli
