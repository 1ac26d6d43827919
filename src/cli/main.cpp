// SPDX-License-Identifier: MIT
// sowilak-extract: the window's extractor, rendering and writers for
// scripts and packagers. No GUI library is linked.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "catalogue/extract_icon_at.h"
#include "catalogue/icon_size.h"
#include "export/memory_budget.h"
#include "export/rgba_png.h"
#include "export/safe_file.h"
#include "export/save_pipeline.h"
#include "platform/graphics/errors.h"
#include "platform/shell/icon_extractor.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

const char kUsage[] =
    "Usage:\n"
    "  sowilak-extract list FILE\n"
    "  sowilak-extract save FILE NUMBER SIZE OUTPUT [--type ico|bmp|jpg|png|png32]\n"
    "  sowilak-extract all FILE DIR [--type png32|png|ico|bmp|jpg] [--size SIZE]\n"
    "  sowilak-extract --help | --version\n"
    "\n"
    "Lists the icons held in ICO and cursor files, animated cursors, Windows\n"
    "executables and libraries and 16-bit icon libraries, and saves them as\n"
    "ICO, BMP, JPEG or PNG.\n"
    "\n"
    "  list   one line per icon: NUMBER, a tab, then its images as WxH/BPP\n"
    "         (with /png for PNG-compressed images)\n"
    "  save   extracts icon NUMBER at SIZE pixels and writes OUTPUT; the type\n"
    "         comes from --type or OUTPUT's extension (.ico .bmp .jpg .jpeg .png)\n"
    "  all    writes every icon into DIR (made when missing) as\n"
    "         BASE-NUMBER-EDGE.TYPE, at SIZE or at each image size the icon\n"
    "         holds (default type png32)\n"
    "\n"
    "png    the window's PNG: no alpha channel, black is the transparent colour\n"
    "png32  8-bit RGBA PNG with the icon's own straight alpha; soft edges kept\n"
    "\n"
    "SIZE is read like the window's size box: decimal or $, 0x, x hexadecimal;\n"
    "text that is not a number means 128; below 16 means 16.\n"
    "Exit status: 0 success, 1 failure, 2 usage error.\n";

struct UsageError {
    std::string message;
};

struct Failure {
    std::string message;
};

struct TypeInfo {
    pictures::FileType type;
    const char* extension;
    bool rgba = false;  // the RGBA PNG rather than the window's file of `type`
};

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

// Splits "--type x" and "--size x" options off the positional arguments.
struct Arguments {
    std::vector<std::string> positional;
    std::optional<std::string> type;
    std::optional<std::string> size;
};

Arguments ParseArguments(int argc, char** argv, int first, bool allowSize)
{
    Arguments args;
    for (int i = first; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--type" || (allowSize && arg == "--size")) {
            if (i + 1 >= argc)
                throw UsageError{arg + " needs a value"};
            (arg == "--type" ? args.type : args.size) = argv[++i];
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

std::string DescribeImages(const std::vector<shell::ImageDescription>& images)
{
    std::string line;
    for (const auto& image : images) {
        if (!line.empty())
            line += ' ';
        line += std::to_string(image.width) + "x" + std::to_string(image.height) + "/" +
                std::to_string(image.bitCount);
        if (image.png)
            line += "/png";
    }
    return line;
}

// The icons of a file, numbered from 0 until the first that has no image.
std::vector<std::vector<shell::ImageDescription>> IconsOf(const std::string& file)
{
    std::vector<std::vector<shell::ImageDescription>> icons;
    for (int number = 0;; ++number) {
        auto images = shell::DescribeIcon(file, number);
        if (images.empty())
            break;
        icons.push_back(std::move(images));
    }
    return icons;
}

// DIR and its parents, made when missing; anything else in the way fails.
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
    if ((size & 0xFFFF) != size)
        throw Failure{"size " + std::to_string(size) + " is too large (at most 65535)"};
    return size;
}

// The pictures a save renders into, kept from one save to the next as the
// window keeps its own.
struct Pictures {
    gfx::TIcon icon;
    pictures::TBitmap bitmap;
    pictures::TJPEGImage jpeg;
    pictures::TPngImage png;
};

// One save: exactly as the window makes it, or the RGBA PNG.
void SaveOne(Pictures& pics, const std::string& file, int number, int size, const TypeInfo& type,
             const std::string& output)
{
    const std::string what = file + ": icon " + std::to_string(number) + ": ";
    try {
        // Refused before the icon is made at that size, not killed after.
        pictures::CheckSaveMemory(size, type.type);
    } catch (const gfx::Exception& e) {
        throw Failure{what + e.what()};
    }
    gfx::IconHandle handle = catalogue::ExtractIconAt(file, number, size);
    if (!handle)
        throw Failure{file + ": no icon number " + std::to_string(number) + " at " +
                      std::to_string(size) + " pixels"};
    try {
        const auto bytes =
            type.rgba ? pictures::EncodeRgbaExport(pics.icon, pics.bitmap, std::move(handle), size)
                      : pictures::EncodeExport({pics.icon, pics.bitmap, pics.jpeg, pics.png},
                                               std::move(handle), size, static_cast<int>(type.type));
        pictures::WriteFileReplacing(output, bytes);
    } catch (const gfx::Exception& e) {
        throw Failure{what + e.what()};
    } catch (const std::bad_alloc&) {
        throw Failure{what + "not enough memory for " + std::to_string(size) + " pixels"};
    }
}

int List(int argc, char** argv)
{
    const Arguments args = ParseArguments(argc, argv, 2, false);
    if (args.positional.size() != 1 || args.type)
        throw UsageError{"list takes one FILE"};
    const std::string& file = args.positional[0];
    RequireFile(file);
    const auto icons = IconsOf(file);
    if (icons.empty())
        throw Failure{file + ": the file holds no icons"};
    std::string out;
    for (size_t number = 0; number < icons.size(); ++number)
        out += std::to_string(number) + "\t" + DescribeImages(icons[number]) + "\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    return kExitOk;
}

int Save(int argc, char** argv)
{
    const Arguments args = ParseArguments(argc, argv, 2, false);
    if (args.positional.size() != 4)
        throw UsageError{"save takes FILE NUMBER SIZE OUTPUT"};
    const std::string& file = args.positional[0];
    const auto number = catalogue::StrToInt(args.positional[1]);
    if (!number)
        throw UsageError{"NUMBER must be an integer: " + args.positional[1]};
    const std::string& output = args.positional[3];
    std::optional<TypeInfo> type;
    if (args.type) {
        type = TypeFromName(*args.type);
        if (!type)
            throw UsageError{"unknown type " + *args.type};
    } else {
        const std::string ext = std::filesystem::path(output).extension().string();
        type = TypeFromName(ext.empty() ? ext : ext.substr(1));
        if (!type)
            throw UsageError{"cannot tell the type from " + output + "; give --type"};
    }
    const int size = CheckedSize(args.positional[2]);
    RequireFile(file);
    Pictures pics;
    SaveOne(pics, file, *number, size, *type, output);
    return kExitOk;
}

class Progress {
public:
    explicit Progress(size_t total) : total_(total), enabled_(::isatty(STDERR_FILENO) == 1) {}
    void Step()
    {
        const size_t done = ++done_;
        if (!enabled_)
            return;
        std::lock_guard<std::mutex> lock(mutex_);
        const size_t width = 40;
        const size_t filled = total_ ? done * width / total_ : width;
        std::fprintf(stderr, "\r[%s%s] %zu/%zu", std::string(filled, '#').c_str(),
                     std::string(width - filled, '.').c_str(), done, total_);
        if (done == total_)
            std::fputc('\n', stderr);
        std::fflush(stderr);
    }

private:
    size_t total_;
    bool enabled_;
    std::atomic<size_t> done_{0};
    std::mutex mutex_;
};

int All(int argc, char** argv)
{
    const Arguments args = ParseArguments(argc, argv, 2, true);
    if (args.positional.size() != 2)
        throw UsageError{"all takes FILE DIR"};
    const std::string& file = args.positional[0];
    const std::string& dir = args.positional[1];
    // Not the window's saves: the RGBA PNG keeps every icon's transparency.
    TypeInfo type{pictures::FileType::Png, "png", true};
    if (args.type) {
        auto chosen = TypeFromName(*args.type);
        if (!chosen)
            throw UsageError{"unknown type " + *args.type};
        type = *chosen;
    }
    std::optional<int> size;
    if (args.size)
        size = CheckedSize(*args.size);
    RequireFile(file);
    MakeFolder(dir);

    const auto icons = IconsOf(file);
    if (icons.empty())
        throw Failure{file + ": the file holds no icons"};

    struct Job {
        int number;
        int edge;
    };
    std::vector<Job> jobs;
    for (size_t number = 0; number < icons.size(); ++number) {
        std::set<int> edges;
        if (size)
            edges.insert(*size);
        else
            for (const auto& image : icons[number])
                edges.insert(std::max(image.width, image.height));
        for (int edge : edges)
            jobs.push_back({static_cast<int>(number), edge});
    }

    const std::string base = std::filesystem::path(file).stem().string();
    Progress progress(jobs.size());
    std::atomic<size_t> next{0};
    std::mutex errorsMutex;
    std::vector<std::string> errors;
    auto worker = [&] {
        Pictures pics;
        for (size_t i = next++; i < jobs.size(); i = next++) {
            const Job& job = jobs[i];
            const std::string output = (std::filesystem::path(dir) /
                (base + "-" + std::to_string(job.number) + "-" + std::to_string(job.edge) + "." +
                 type.extension)).string();
            try {
                SaveOne(pics, file, job.number, job.edge, type, output);
            } catch (const Failure& f) {
                std::lock_guard<std::mutex> lock(errorsMutex);
                errors.push_back(f.message);
            } catch (const std::exception& e) {
                std::lock_guard<std::mutex> lock(errorsMutex);
                errors.push_back(file + ": icon " + std::to_string(job.number) + ": " + e.what());
            }
            progress.Step();
        }
    };
    // Each save waits for its file to reach the disk; more workers than
    // cores keep every core encoding while others wait.
    const unsigned threads = std::max(1u, std::min(4 * std::max(1u, std::thread::hardware_concurrency()),
                                                   static_cast<unsigned>(jobs.size())));
    std::vector<std::jthread> pool;
    for (unsigned t = 1; t < threads; ++t)
        pool.emplace_back(worker);
    worker();
    pool.clear();

    for (const auto& message : errors)
        std::fprintf(stderr, "sowilak-extract: %s\n", message.c_str());
    return errors.empty() ? kExitOk : kExitFailure;
}

}  // namespace

int main(int argc, char** argv)
{
    // A file-size limit must become a reported write error, not a kill.
    std::signal(SIGXFSZ, SIG_IGN);
    // Ctrl+C or a stop request must not leave half-written files behind.
    pictures::RemoveTemporariesOnSignals();
    try {
        if (argc < 2)
            throw UsageError{"no command given"};
        const std::string command = argv[1];
        if (command == "--help" || command == "-h") {
            std::fputs(kUsage, stdout);
            return kExitOk;
        }
        if (command == "--version") {
            std::printf("sowilak-extract %s\n", SOWILAK_VERSION);
            return kExitOk;
        }
        if (command == "list")
            return List(argc, argv);
        if (command == "save")
            return Save(argc, argv);
        if (command == "all")
            return All(argc, argv);
        throw UsageError{"unknown command " + command};
    } catch (const UsageError& e) {
        std::fprintf(stderr, "sowilak-extract: %s\n\n%s", e.message.c_str(), kUsage);
        return kExitUsage;
    } catch (const Failure& e) {
        std::fprintf(stderr, "sowilak-extract: %s\n", e.message.c_str());
        return kExitFailure;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sowilak-extract: %s\n", e.what());
        return kExitFailure;
    }
}
