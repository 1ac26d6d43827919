// SPDX-License-Identifier: MIT
#include "cli/common.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <new>

#include "catalogue/icon_size.h"
#include "cli/stored_file.h"
#include "export/memory_budget.h"
#include "export/rgba_png.h"
#include "export/safe_file.h"
#include "platform/graphics/errors.h"
#include "platform/graphics/size_limits.h"
#include "platform/shell/icon_reader.h"
#include "platform/shell/package_rows.h"

namespace cli {

std::optional<TypeInfo> TypeFromName(std::string name)
{
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (name == "ico") return TypeInfo{pictures::FileType::Ico, "ico"};
    if (name == "bmp") return TypeInfo{pictures::FileType::Bmp, "bmp"};
    if (name == "jpg" || name == "jpeg") return TypeInfo{pictures::FileType::Jpeg, "jpg"};
    if (name == "png") return TypeInfo{pictures::FileType::Png, "png"};
    if (name == "png32") return TypeInfo{pictures::FileType::Png, "png", true};
    return std::nullopt;
}

Arguments ParseArguments(int argc, char** argv, int first, bool allowSize, bool allowBatch)
{
    Arguments args;
    for (int i = first; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--type" || (allowSize && arg == "--size")) {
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
            unsigned jobs = 0;
            for (char c : value) {
                if (c < '0' || c > '9' || jobs > kMaxJobs) {
                    jobs = 0;
                    break;
                }
                jobs = jobs * 10 + static_cast<unsigned>(c - '0');
            }
            if (jobs < 1 || jobs > kMaxJobs)
                throw UsageError{"--jobs takes a number from 1 to " + std::to_string(kMaxJobs) + ": " + value};
            args.jobs = jobs;
        } else if (arg.size() > 2 && arg.rfind("--", 0) == 0) {
            throw UsageError{"unknown option " + arg};
        } else {
            args.positional.push_back(arg);
        }
    }
    return args;
}

void RequireFile(const std::string& file)
{
    std::error_code ec;
    if (!std::filesystem::exists(file, ec))
        throw Failure{file + ": " + std::strerror(ENOENT)};
}

void MakeFolder(const std::string& dir)
{
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec || !std::filesystem::is_directory(dir, ec))
        throw Failure{dir + ": " + (ec ? ec.message() : std::string("not a folder"))};
}

int CheckedSize(const std::string& text)
{
    const int size = catalogue::IconSizeFromText(text, false);
    if (!pictures::ExportSizeFits(size))
        throw Failure{"size " + std::to_string(size) + " is too large (at most " +
                      std::to_string(limits::kMaxImageEdge) + ")"};
    return size;
}

std::string WhyNot(const std::string& file, int number, shell::ReadError reason)
{
    if (reason == shell::ReadError::NoSuchIcon)
        return file + ": has no icon number " + std::to_string(number);
    return file + ": " + shell::Describe(reason);
}

std::vector<std::vector<shell::ImageDescription>> IconsOf(const std::string& file)
{
    std::vector<std::vector<shell::ImageDescription>> icons;
    for (int number = 0;; ++number) {
        auto images = shell::DescribeIconOrReason(file, number);
        if (!images) {
            // The first icon's reason is the file's; later ones end the list.
            if (number == 0)
                throw Failure{WhyNot(file, number, images.error())};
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
        pictures::CheckSaveMemory(size, type.type);
    } catch (const gfx::Exception& e) {
        throw Failure{label + ": " + e.what()};
    }
}

// Renders the extracted icon in the chosen type and writes it safely.
void EncodeAndWrite(Pictures& pics, gfx::IconHandle handle, int size, const TypeInfo& type,
                    const std::string& output, const std::string& label, pictures::SafeBatch* batch)
{
    try {
        const auto bytes =
            type.rgba ? pictures::EncodeRgbaExport(pics.icon, pics.bitmap, std::move(handle), size)
                      : pictures::EncodeExport({pics.icon, pics.bitmap, pics.jpeg, pics.png},
                                               std::move(handle), size, type.type);
        if (batch)
            batch->Add(output, bytes);
        else
            pictures::WriteFileReplacing(output, bytes);
    } catch (const gfx::Exception& e) {
        throw Failure{label + ": " + e.what()};
    } catch (const std::bad_alloc&) {
        throw Failure{label + ": not enough memory for " + std::to_string(size) + " pixels"};
    }
}

}  // namespace

void SaveOne(Pictures& pics, const std::string& file, int number, int size, const TypeInfo& type,
             const std::string& output, pictures::SafeBatch* batch)
{
    const std::string label = file + ": icon " + std::to_string(number);
    CheckMemory(size, type, label);
    auto handle = shell::ExtractIconOrReason(file, number, size);
    if (!handle)
        throw Failure{WhyNot(file, number, handle.error())};
    EncodeAndWrite(pics, std::move(*handle), size, type, output, label, batch);
}

void SaveStored(Pictures& pics, const StoredFile& file, int number, int size, const TypeInfo& type,
                const std::string& output, pictures::SafeBatch* batch)
{
    const std::string label = file.path + ": icon " + std::to_string(number);
    std::optional<shell::Result<shell::SharedIcon>> icon;
    if (file.language) {
        const catalogue::StoredGroup* group = FindGroup(file.icons, GroupRef{false, number});
        if (!group)
            throw Failure{file.path + ": no icon number " + std::to_string(number)};
        CheckMemory(size, type, label);
        if (group->images.empty())
            throw Failure{label + ": no image is whole"};
        std::vector<shell::ByteView> views;
        for (const catalogue::StoredImage& image : group->images)
            views.push_back(image.bytes);
        icon = shell::ExtractFromImages(views, size, *file.images);
        if (!*icon)
            throw Failure{label + ": " + shell::Describe(icon->error())};
    } else {
        CheckMemory(size, type, label);
        try {
            const auto stored = file.icons.package ? shell::FindPackageIcon(*file.icons.package, number)
                                                   : file.window->Find(number);
            icon = stored ? shell::ExtractFromImages(*stored, size, *file.images)
                          : shell::Result<shell::SharedIcon>(stored.error());
        } catch (const std::bad_alloc&) {
            icon = shell::Result<shell::SharedIcon>(shell::ReadError::OutOfMemory);
        }
        if (!*icon)
            throw Failure{WhyNot(file.path, number, icon->error())};
    }
    // Decoding read the image's pages only now.
    file.CheckUnchanged();
    EncodeAndWrite(pics, gfx::IconHandle(std::move(**icon)), size, type, output, label, batch);
}

}  // namespace cli
