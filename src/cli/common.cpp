// SPDX-License-Identifier: MIT
#include "cli/common.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>

#include "catalogue/dead_end.h"
#include "system/icon_size.h"
#include "cli/stored_file.h"
#include "encoders/fitted_icon.h"
#include "encoders/memory_budget.h"
#include "encoders/rgba_png.h"
#include "system/safe_file.h"
#include "system/errors.h"
#include "system/limits.h"
#include "system/number_text.h"
#include "pixels/icon_reader.h"
#include "catalogue/package_rows.h"

namespace cli {

// Turns command-line words into checked options and turns icons or cursor groups into written
// image files. A save builds a label for its messages, checks memory for the requested size, tries
// to reuse a stored PNG as it stands when the RGBA type is wanted, and otherwise decodes, encodes
// and writes. The picture comes either from a path read afresh or from a StoredFile already open,
// whose image cache the decoding shares. Bytes go out at once, or into a SafeBatch when one is
// given. Encoding and writing errors are rethrown as Failure with the label in front, while a bad
// command line throws UsageError.
std::optional<TypeInfo> TypeFromName(const std::string& given)
{
    const std::string name = Lowered(given);
    if (name == "ico") return TypeInfo{encoders::FileType::Ico, "ico"};
    if (name == "bmp") return TypeInfo{encoders::FileType::Bmp, "bmp"};
    if (name == "jpg" || name == "jpeg") return TypeInfo{encoders::FileType::Jpeg, "jpg"};
    if (name == "png") return TypeInfo{encoders::FileType::Png, "png"};
    if (name == "png32") return kRgbaPng;
    return std::nullopt;
}

// Throws UsageError rather than Failure, so an unknown name counts as a command line that cannot
// be run. The message quotes the name as typed, before TypeFromName lowers it.
TypeInfo TypeOption(const std::string& name)
{
    const auto type = TypeFromName(name);
    if (!type)
        throw UsageError{"unknown type " + name};
    return *type;
}

// Walks the words once from `first`. A repeated option overwrites its earlier value, so the last
// one wins. The type and size are kept as text for the caller to interpret, while the language and
// the number of jobs are parsed here, so a bad number of jobs fails before any work starts.
Arguments ParseArguments(int argc, char** argv, int first, bool allowSize, bool allowBatch)
{
    Arguments args;
    bool options = true;
    for (int i = first; i < argc; ++i) {
        const std::string arg = argv[i];
        // After "--" each word is positional, even one that looks like an option. This lets a file
        // named "--json" be given, and it has to be tested before the option names are.
        if (!options) {
            args.positional.push_back(arg);
        } else if (arg == "--") {
            // The "--" itself is dropped; a second one lands in the positionals, because `options`
            // is already false by then.
            options = false;
        } else if (arg == "--type" || (allowSize && arg == "--size")) {
            // The next word is taken as the value whatever it looks like: "--type --json" gives
            // the type "--json" and leaves the json switch off. Only the end of the arguments
            // counts as a missing value.
            if (i + 1 >= argc)
                throw UsageError{arg + " needs a value"};
            (arg == "--type" ? args.type : args.size) = argv[++i];
        } else if (arg == "--language") {
            if (i + 1 >= argc)
                throw UsageError{arg + " needs a value"};
            args.language = ParseLanguage(argv[++i]);
        } else if (arg == "--json") {
            args.json = true;
        } else if (arg == "--original") {
            args.original = true;
        } else if (allowBatch && (arg == "-r" || arg == "--recursive")) {
            args.recursive = true;
        } else if (allowBatch && arg == "--follow") {
            args.follow = true;
        } else if (allowBatch && arg == "--unique") {
            args.unique = true;
        } else if (allowBatch && (arg == "-v" || arg == "--verbose")) {
            args.verbose = true;
        } else if (allowBatch && arg == "--jobs") {
            if (i + 1 >= argc)
                throw UsageError{arg + " needs a value"};
            const std::string value = argv[++i];
            // Text that does not parse and a number below 1 are refused with the same message, so
            // the cast to unsigned below never sees zero or an empty result.
            const auto jobs = sys::ParseDigits(value, 10, kMaxJobs);
            if (!jobs || *jobs < 1)
                throw UsageError{"--jobs takes a number from 1 to " + std::to_string(kMaxJobs) + ": " + value};
            // An option the command did not allow ends up here too: "--size" without allowSize
            // matches none of the tests above and is reported as unknown.
            args.jobs = static_cast<unsigned>(*jobs);
        } else if (arg.size() > 2 && arg.rfind("--", 0) == 0) {
            throw UsageError{"unknown option " + arg};
        } else {
            // Words with a single dash that matched nothing are positional, so "-r" without
            // allowBatch is handed on as if it were a file name.
            args.positional.push_back(arg);
        }
    }
    return args;
}

// Bytes outside A to Z pass through, so the UTF-8 bytes of a name are not altered. 'P' is 80, and
// 80 - 65 + 97 gives 112, which is 'p'.
std::string Lowered(std::string text)
{
    // ASCII alone, whatever the locale: names, extensions and options.
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Works byte by byte. Bytes from 0x80 up are copied as they are, which keeps UTF-8 names readable.
// The reserved length is only a starting size, as one control byte grows to four characters.
std::string Printable(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative,
        // compare as less than 0x20 and be escaped.
        const auto byte = static_cast<unsigned char>(c);
        // A name that holds the four characters \x1b prints as \\x1b, while a real escape byte
        // prints as \x1b, so the two stay distinct.
        if (byte == '\\') {
            out += "\\\\";
        } else if (byte < 0x20 || byte == 0x7F) {
            constexpr char kHex[] = "0123456789abcdef";
            out += "\\x";
            // The high four bits give the first digit and the low four the second: 0x1B gives 1
            // and then 11, written "1b".
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        } else {
            out += c;
        }
    }
    return out;
}

// Tests existence alone, so a folder passes as well. The error_code form keeps the library from
// throwing its own exception in place of Failure.
void RequireFile(const std::string& file)
{
    std::error_code ec;
    if (!std::filesystem::exists(file, ec))
        throw Failure{file + ": " + std::strerror(ENOENT)};
}

std::string OutputBase(const std::string& file, encoders::BaseFrom from)
{
    return encoders::OutputBase(file, from, "icon");
}

// Follows the rules of ParseArguments for "--", missing values and unknown options, but takes the
// option names from the caller. Reading starts at 2 because argv[1] is the command's name.
InstallArguments ParseInstallArguments(int argc, char** argv, const std::vector<std::string>& valued,
                                       const std::vector<std::string>& switches)
{
    InstallArguments args;
    bool options = true;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (!options) {
            args.positional.push_back(arg);
        } else if (arg == "--") {
            // From here on each word is positional, whether or not it names an option in `valued`
            // or `switches`.
            options = false;
        } else if (std::find(valued.begin(), valued.end(), arg) != valued.end()) {
            if (i + 1 >= argc)
                throw UsageError{arg + " needs a value"};
            // Stored under the option as typed, dashes included, so Value() must be asked for the
            // same spelling. A repeated option replaces its earlier value.
            args.values[arg] = argv[++i];
        } else if (arg == "--install") {
            args.install = true;
        } else if (std::find(switches.begin(), switches.end(), arg) != switches.end()) {
            args.flags.insert(arg);
        } else if (arg.size() > 2 && arg.rfind("--", 0) == 0) {
            throw UsageError{"unknown option " + arg};
        } else {
            args.positional.push_back(arg);
        }
    }
    return args;
}

// An unset variable and an empty one both give nothing: null is tested first, and an empty string
// has its terminator where the slash should be.
std::optional<std::filesystem::path> AbsoluteFromEnvironment(const char* variable)
{
    const char* value = std::getenv(variable);
    if (!value || value[0] != '/')
        return std::nullopt;
    return std::filesystem::path(value);
}

// A relative XDG_DATA_HOME does not fail but falls through to HOME. The path is only composed
// here; nothing is created or looked up.
std::filesystem::path UserIconFolder()
{
    if (auto data = AbsoluteFromEnvironment("XDG_DATA_HOME"))
        return *data / "icons";
    if (auto home = AbsoluteFromEnvironment("HOME"))
        return *home / ".local" / "share" / "icons";
    throw Failure{"--install: neither XDG_DATA_HOME nor HOME names a folder; give DIR"};
}

// A folder that already exists is no error, yet create_directories returns false for it. The
// outcome is therefore judged by the error code and by is_directory, not by the return value.
void MakeFolder(const std::string& dir)
{
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec || !std::filesystem::is_directory(dir, ec))
        throw Failure{dir + ": " + (ec ? ec.message() : std::string("not a folder"))};
}

// Text can read as a size and still be more than an export can be made at, hence the second test.
// The message shows the number as parsed, not the text as typed.
int CheckedSize(const std::string& text)
{
    const int size = sys::IconSizeFromText(text, false);
    if (!encoders::ExportSizeFits(size))
        throw Failure{"size " + std::to_string(size) + " is too large (at most " +
                      std::to_string(sys::limits::kMaxImageEdge) + ")"};
    return size;
}

// Builds the message from the reason already known, and opens the file again only when icon 0
// failed for one of the listed reasons, where the failure speaks for the file as a whole. When
// that second look adds nothing, the original reason is described.
std::string WhyNot(const std::string& file, int number, const catalogue::Reason& full)
{
    const catalogue::ReadError reason = full.error;
    if (reason == catalogue::ReadError::NoSuchIcon)
        return file + ": has no icon number " + std::to_string(number);
    // The file as a whole gives no icon: the catalogue says why in words a
    // user can act on (what the file is, that it holds only cursors). Read
    // again only on this way out.
    using catalogue::ReadError;
    if (number == 0 && (reason == ReadError::NoIcons || reason == ReadError::NoResources ||
                        reason == ReadError::NotIconContainer || reason == ReadError::Truncated ||
                        reason == ReadError::NoImages || reason == ReadError::UnsupportedCompression ||
                        reason == ReadError::UnsupportedDepth || reason == ReadError::PackageUnreadable)) {
        NotStored why;
        // A file that opens but holds cursor groups and no icons gets its own wording. One that
        // opens with neither falls through to the general description at the end.
        if (const auto stored = TryOpenStored(file, std::nullopt, why)) {
            if (stored->icons.icons.empty() && !stored->icons.cursors.empty())
                return file + ": " + catalogue::CursorsOnly();
        } else if (!why.unreadable && !why.reason.empty()) {
            return file + ": " + why.reason;
        }
    }
    return file + ": " + catalogue::Describe(full);
}

// The position in the result is the icon's number, and a returned list holds at least one icon
// because a failure at 0 throws. Any failure at a later number ends the list, so icons beyond a
// gap are not looked for.
std::vector<std::vector<catalogue::ImageInfo>> IconsOf(const std::string& file)
{
    std::vector<std::vector<catalogue::ImageInfo>> icons;
    for (int number = 0;; ++number) {
        auto images = shell::DescribeIconOrReason(file, number);
        if (!images) {
            // The first icon's reason is the file's; later ones end the list.
            if (number == 0)
                throw Failure{WhyNot(file, number, images.reason())};
            break;
        }
        icons.push_back(std::move(*images));
    }
    return icons;
}

namespace {

// Refused before the icon is made at that size, not killed after.
void CheckMemory(int size, const TypeInfo& type, const std::string& label)
{
    try {
        encoders::CheckSaveMemory(size, type.type, type.rgba);
    } catch (const encoders::ENotEnoughMemory& e) {
        throw Failure{label + ": " + encoders::Describe(e.Shortage(), encoders::Language::English)};
    }
}

// Written at once, or added to `batch` for its commit.
void WriteBytes(const std::vector<uint8_t>& bytes, const std::string& output, const std::string& label,
                sys::SafeBatch* batch)
{
    try {
        if (batch)
            batch->Add(output, bytes);
        else
            sys::WriteFileReplacing(output, bytes);
    } catch (const sys::Exception& e) {
        throw Failure{label + ": " + e.what()};
    }
}

// Renders the extracted icon in the chosen type and writes it safely. The
// RGBA PNG comes from the image at its own size, fitted into the square.
void EncodeAndWrite(Pictures& pics, gfx::IconHandle handle, int size, const TypeInfo& type,
                    const std::string& output, const std::string& label, sys::SafeBatch* batch)
{
    try {
        std::vector<uint8_t> bytes;
        if (type.rgba) {
            const gfx::Dib& own = handle.get()->color;
            // A 48x48 image saved at 48 is handed on untouched, while a 48x32 one goes through
            // FitInSquare first. The dimensions are compared before the handle is moved from.
            gfx::IconHandle square = own.width == size && own.height == size
                                         ? std::move(handle)
                                         : encoders::FitInSquare(handle, size);
            bytes = encoders::EncodeRgbaExport(pics.icon, pics.bitmap, std::move(square), size);
        } else {
            bytes = encoders::EncodeExport({pics.icon, pics.bitmap, pics.jpeg, pics.png}, std::move(handle), size,
                                           type.type);
        }
        WriteBytes(bytes, output, label, batch);
    } catch (const sys::Exception& e) {
        throw Failure{label + ": " + e.what()};
    } catch (const std::bad_alloc&) {
        throw Failure{label + ": not enough memory for " + std::to_string(size) + " pixels"};
    }
}

// The picture of icon or cursor group `ref` of a file already read, for
// `edge` (scaled to it, or at its own size): with a language or for a
// cursor group, from the group's whole stored images; otherwise the
// window's icon of the same mapping. Decoded through the file's one cache;
// refused (by throwing) when the file changed since it was read, as the
// decoding read the images' pages only now.
catalogue::Result<pixels::SharedIcon> PictureOf(const StoredFile& file, const GroupRef& ref, int edge, bool ownSize)
{
    // This reason stands when the group is missing or has no images, since neither case assigns
    // another.
    catalogue::Result<pixels::SharedIcon> icon = catalogue::ReadError::NoImages;
    try {
        if (file.language || ref.cursorGroup) {
            const catalogue::StoredGroup* group = FindGroup(file.icons, ref);
            std::vector<sys::ByteView> views;
            if (group)
                for (const auto& image : group->images)
                    views.push_back(image.bytes);
            if (!views.empty())
                icon = pixels::ExtractFromImages(views, edge, *file.images, ownSize);
        } else {
            const auto stored = file.icons.package ? catalogue::FindPackageIcon(*file.icons.package, ref.number)
                                                   : file.window->Find(ref.number);
            icon = stored ? pixels::ExtractFromImages(*stored, edge, *file.images, ownSize)
                          : catalogue::Result<pixels::SharedIcon>(stored.reason());
        }
    } catch (const std::bad_alloc&) {
        // Running out of memory becomes an ordinary reason, so callers report it through the same
        // path as a picture that cannot be decoded.
        icon = catalogue::ReadError::OutOfMemory;
    }
    // Comes after the decoding and also runs when that failed, so a file altered meanwhile is
    // reported as changed rather than by a misleading decoding error.
    file.CheckUnchanged();
    return icon;
}

// The stored PNG the RGBA save of `ref` for `edge` would decode, as
// stored, when it may be written as it is (pixels::CheckPlainPng): from
// `stored` when given, read as PictureOf reads it, else from `file` as the
// window reads it. Nothing otherwise, and the picture is decoded.
std::optional<shell::StoredPng> PlainPngOf(const StoredFile* stored, const std::string& file, const GroupRef& ref,
                                           int edge)
{
    // Without a file already read, the only route is by icon number, which cannot name a cursor
    // group.
    if (!stored)
        return ref.cursorGroup ? std::nullopt : shell::PlainStoredPng(file, ref.number, edge);
    std::vector<sys::ByteView> views;
    if (stored->language || ref.cursorGroup) {
        if (const catalogue::StoredGroup* group = FindGroup(stored->icons, ref))
            for (const auto& image : group->images)
                views.push_back(image.bytes);
    } else {
        auto found = stored->icons.package ? catalogue::FindPackageIcon(*stored->icons.package, ref.number)
                                           : stored->window->Find(ref.number);
        if (found)
            views = std::move(*found);
    }
    if (views.empty())
        return std::nullopt;
    // What the image's directory entry states, where it has one.
    const auto declared = [&](sys::ByteView image) -> std::optional<std::pair<uint8_t, uint8_t>> {
        if (stored->language || ref.cursorGroup) {
            if (const catalogue::StoredGroup* group = FindGroup(stored->icons, ref))
                for (const auto& candidate : group->images)
                    if (candidate.bytes.data() == image.data() && candidate.directory)
                        return std::pair{candidate.directory->width, candidate.directory->height};
            return std::nullopt;
        }
        if (stored->icons.package)
            return std::nullopt;
        return stored->window->DeclaredSize(ref.number, image);
    };
    const pixels::PlainPng plain = pixels::PlainPngFor(views, edge, *stored->images, declared);
    if (!plain.png)
        return std::nullopt;
    shell::StoredPng png{plain.Bytes(), plain.width, plain.height};
    // Checked only after the bytes have been taken, so a change during the reading is caught
    // before the PNG is returned.
    stored->CheckUnchanged();
    return png;
}

// The same, only when it is `edge` pixels square.
std::optional<shell::StoredPng> PlainSquarePng(const StoredFile* stored, const std::string& file,
                                               const GroupRef& ref, int edge)
{
    // Bytes written as stored cannot be scaled or fitted. A 32x32 or 48x32 PNG found for an edge
    // of 48 is dropped here, and the caller decodes the picture instead.
    auto png = PlainPngOf(stored, file, ref, edge);
    if (png && (png->width != edge || png->height != edge))
        png.reset();
    return png;
}

}  // namespace

void SaveOne(Pictures& pics, const std::string& file, int number, int size, const TypeInfo& type,
             const std::string& output, sys::SafeBatch* batch)
{
    const std::string label = file + ": icon " + std::to_string(number);
    // Comes first so that a size too big for memory is refused before anything is read or decoded.
    CheckMemory(size, type, label);
    if (type.rgba)
        if (const auto png = PlainSquarePng(nullptr, file, GroupRef{false, number}, size)) {
            WriteBytes(png->bytes, output, label, batch);
            return;
        }
    // The RGBA type asks for the image at its own size, because EncodeAndWrite fits it into the
    // square; the other types ask for it at `size`.
    auto handle = shell::ExtractImageOrReason(file, number, size, type.rgba);
    if (!handle)
        throw Failure{WhyNot(file, number, handle.reason())};
    EncodeAndWrite(pics, std::move(*handle), size, type, output, label, batch);
}

void SaveStored(Pictures& pics, const StoredFile& file, int number, int size, const TypeInfo& type,
                const std::string& output, sys::SafeBatch* batch)
{
    SaveStored(pics, file, GroupRef{false, number}, size, type, output, batch);
}

void SaveStored(Pictures& pics, const StoredFile& file, const GroupRef& ref, int size, const TypeInfo& type,
                const std::string& output, sys::SafeBatch* batch)
{
    const std::string what = ref.cursorGroup ? "cursor c" : "icon ";
    const std::string label = file.path + ": " + what + std::to_string(ref.number);
    // Only these two cases draw on the stored groups, so only they are looked up beforehand. A
    // plain icon number goes through the window's mapping, and PictureOf reports it when missing.
    if (file.language || ref.cursorGroup) {
        if (!FindGroup(file.icons, ref))
            throw Failure{file.path + ": no " + (ref.cursorGroup ? "cursor group c" : "icon number ") +
                          std::to_string(ref.number)};
    }
    CheckMemory(size, type, label);
    if (type.rgba)
        if (const auto png = PlainSquarePng(&file, file.path, ref, size)) {
            WriteBytes(png->bytes, output, label, batch);
            return;
        }
    auto icon = PictureOf(file, ref, size, type.rgba);
    // WhyNot reads the file again without a language and speaks of icon numbers, so its words
    // would not fit a language choice or a cursor group. Those describe the reason directly.
    if (!icon)
        throw Failure{file.language || ref.cursorGroup ? label + ": " + catalogue::Describe(icon.reason())
                                                       : WhyNot(file.path, ref.number, icon.reason())};
    EncodeAndWrite(pics, gfx::IconHandle(std::move(*icon)), size, type, output, label, batch);
}

// Makes no memory check of its own; SaveOwnSize does that before calling. Besides the Failure for
// a missing group or picture, the check for a changed file inside PictureOf can throw.
gfx::IconHandle StoredPicture(const StoredFile& file, const GroupRef& ref, int edge, bool ownSize)
{
    const std::string label = file.path + ": " + (ref.cursorGroup ? "cursor c" : "icon ") + std::to_string(ref.number);
    if ((file.language || ref.cursorGroup) && !FindGroup(file.icons, ref))
        throw Failure{file.path + ": no " + (ref.cursorGroup ? "cursor group c" : "icon number ") +
                      std::to_string(ref.number)};
    auto icon = PictureOf(file, ref, edge, ownSize);
    if (!icon)
        throw Failure{file.language || ref.cursorGroup ? label + ": " + catalogue::Describe(icon.reason())
                                                       : WhyNot(file.path, ref.number, icon.reason())};
    return gfx::IconHandle(std::move(*icon));
}

// Here `edge` chooses the image and bounds the memory check, but does not set the output's
// dimensions. The file name is completed from the real ones, once they are known.
void SaveOwnSize(const StoredFile* stored, const std::string& file, const GroupRef& ref, int edge,
                 const std::string& stem, sys::SafeBatch& batch)
{
    const int number = ref.number;
    const std::string label = file + ": " + (ref.cursorGroup ? "cursor c" : "icon ") + std::to_string(number);
    CheckMemory(edge, kRgbaPng, label);
    const auto shapeOf = [](int width, int height) {
        // A 32x32 image gives "32", and a 48x32 one gives "48x32", even when both were chosen for
        // an edge of 48.
        return width == height ? std::to_string(width) : std::to_string(width) + "x" + std::to_string(height);
    };
    // Any shape will do here, so this calls PlainPngOf directly instead of the form that insists
    // on a square.
    if (const auto png = PlainPngOf(stored, file, ref, edge)) {
        WriteBytes(png->bytes, stem + "-" + shapeOf(png->width, png->height) + ".png", label, &batch);
        return;
    }
    gfx::IconHandle handle;
    if (stored) {
        handle = StoredPicture(*stored, ref, edge, true);
    } else {
        auto icon = shell::ExtractImageOrReason(file, number, edge, true);
        if (!icon)
            throw Failure{WhyNot(file, number, icon.reason())};
        handle = std::move(*icon);
    }
    // Refers into the picture `handle` owns, so the handle has to stay in place while the shape is
    // read.
    const gfx::Dib& own = handle.get()->color;
    const std::string shape = shapeOf(own.width, own.height);
    try {
        batch.Add(stem + "-" + shape + ".png", encoders::EncodeRgbaOwnSize(handle));
    } catch (const sys::Exception& e) {
        throw Failure{label + ": " + e.what()};
    } catch (const std::bad_alloc&) {
        throw Failure{label + ": not enough memory for " + shape + " pixels"};
    }
}

}  // namespace cli
