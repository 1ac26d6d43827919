// SPDX-License-Identifier: MIT
// The crafted worst cases: lists and loads each one as the tool and the
// window do, each in its own process, and prints the time and the peak
// memory of each. Run by hand:
//   build/bin/bench_hostile [SECONDS [CASE]]  (a run longer than SECONDS, default 120, is
//                                             stopped; CASE: only the cases whose name holds it)
//   build/bin/bench_hostile --write CASE FILE  (writes the case's file, for a profiler)
//   SOWILAK_BASELINE=OTHER/sowilak-extract build/bin/bench_hostile 120 commands
//                                             (the commands run by another build too)
// Goals: under 0.5 s to list, under 2 s to load, under 200 MiB peak.
//
// Then the batches: the tool lists and saves (all) a tree with 64 jobs,
// its first file in name order a large one that holds the order while the
// threads read the small files behind it ahead. Then the commands that
// make cursors and animations, on inputs of a few KiB, and the tool on
// files whose groups share large images (CASE "commands").
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/shell/extract_icon_at.h"
#include "platform/shell/icon_extractor.h"
#include "support/hostile.h"

namespace fs = std::filesystem;

namespace {

struct Case {
    const char* name;
    std::function<hostile::Bytes()> make;
};

std::vector<Case> Cases()
{
    return {
        {"pe-unsorted-8000-groups", [] { return hostile::UnsortedIconLibrary(8000); }},
        // Its resource table must fit in 64 KiB: 24 bytes per one-image icon.
        {"ne-2500-groups", [] { return hostile::ManyGroupsNe(2500); }},
        {"res-unsorted-8000-groups", [] { return fixtures::ResFile(hostile::UnsortedIconLibraryResources(8000)); }},
        {"ani-30000-frames", [] { return hostile::ManyFrameAni(30000); }},
        {"pe-1000-groups-one-4096-png", [] { return hostile::SharedImageLibrary(1000, hostile::BigPng(4096)); }},
        {"pe-7-broken-4096-png-then-16px", [] { return hostile::BrokenLargeImagesLibrary(1, 7, hostile::BigPng(4096)); }},
        {"pe-20x7-broken-4096-png", [] { return hostile::BrokenLargeImagesLibrary(20, 7, hostile::BigPng(4096)); }},
        // Shared data: groups whose every ID names one stored range, and
        // groups sharing one large image that each must make at its size.
        {"pe-4000-groups-256-ids-one-1mb-bmp",
         [] { return hostile::SharedRangeLibrary(4000, fixtures::Dib32Image(fixtures::SolidPicture(512, 512, 0xFF336699))); }},
        {"pe-20-groups-one-2048-png", [] { return hostile::SharedImageLibrary(20, hostile::BigPng(2048)); }},
        // The budget: five distinct large images.
        {"pe-5-groups-distinct-4096-png", [] {
             std::vector<fixtures::IconGroup> groups;
             for (uint16_t id = 1; id <= 5; ++id)
                 groups.push_back({id, {}, {hostile::VariedPng(hostile::BigPng(4096), id, false)}});
             return fixtures::PeFile(fixtures::IconGroupResources(groups));
         }},
    };
}

// What `sowilak-extract list` does: describe icons until one has no image.
int List(const std::string& path)
{
    int icons = 0;
    while (!shell::DescribeIcon(path, icons).empty())
        ++icons;
    return icons;
}

// What the window's load does: probe at 48 until one fails.
int Load(const std::string& path)
{
    int icons = 0;
    while (shell::ExtractIconAt(path, icons, 48))
        ++icons;
    return icons;
}

struct Run {
    double seconds = 0;
    double cpuSeconds = 0;  // user and system: what a machine of its own would take
    long peakKiB = 0;
    bool stopped = false;
    int icons = -1;
};

// Waits for the child `pid` started at `start`: its time, processor time,
// peak and whether a signal stopped it; `status` is its wait status.
Run Reap(pid_t pid, std::chrono::steady_clock::time_point start, int& status)
{
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    Run run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.peakKiB = usage.ru_maxrss;
    run.stopped = WIFSIGNALED(status);
    return run;
}

Run Measure(const char* self, const char* op, const std::string& path, int limitSeconds)
{
    int pipeFd[2];
    if (::pipe(pipeFd) != 0)
        return {};
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFd[1], STDOUT_FILENO);
        ::alarm(static_cast<unsigned>(limitSeconds));
        ::execl(self, self, "--run", op, path.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipeFd[1]);
    char buffer[32] = {};
    const ssize_t n = ::read(pipeFd[0], buffer, sizeof buffer - 1);
    ::close(pipeFd[0]);
    int status = 0;
    Run run = Reap(pid, start, status);
    if (n > 0)
        run.icons = std::atoi(buffer);
    return run;
}

// A batch of the tool over a tree: its time, processor time and peak, and
// whether every file was read.
struct Batch {
    const char* name;
    std::vector<std::string> args;  // before the tree (and the output for all)
    bool output;
};

Run MeasureTool(std::vector<std::string> args, int limitSeconds, std::string& err, const char* tool = SOWILAK_EXTRACT)
{
    const fs::path errFile = fs::temp_directory_path() / ("bench-hostile-err-" + std::to_string(::getpid()));
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int devNull = ::open("/dev/null", O_WRONLY);
        const int errFd = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(devNull, STDOUT_FILENO);
        ::dup2(errFd, STDERR_FILENO);
        ::alarm(static_cast<unsigned>(limitSeconds));
        std::vector<char*> argv;
        args.insert(args.begin(), tool);
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    Run run = Reap(pid, start, status);
    run.icons = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(errFile);
    err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    fs::remove(errFile);
    return run;
}

// One large file first (256 distinct 256-pixel bitmaps, 64 MiB) and
// `smallFiles` one-image icon files behind it.
void MakeBatchTree(const fs::path& tree, int smallFiles)
{
    fs::create_directories(tree / "sub");
    std::vector<fixtures::Bytes> images;
    for (uint32_t i = 0; i < 256; ++i)
        images.push_back(fixtures::DibImage(fixtures::SolidPicture(256, 256, 0xFF000000u | i * 0x010203u), 32));
    fixtures::WriteFile(tree / "0-large.ico", fixtures::IcoFile(images));
    for (int i = 0; i < smallFiles; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "%sf%04d.ico", i % 4 ? "" : "sub/", i);
        fixtures::WriteFile(tree / name, fixtures::IcoFile({fixtures::DibImage(
                                             fixtures::SolidPicture(16, 16, 0xFF000000u | static_cast<uint32_t>(i)), 32)}));
    }
}

void RunBatches(const fs::path& dir, int limit)
{
    constexpr int kSmallFiles = 600;
    const fs::path tree = dir / "tree";
    MakeBatchTree(tree, kSmallFiles);
    std::printf("\n%-32s %7s %10s %10s %10s %8s\n", "batch, 64 jobs", "files", "s", "cpu", "MiB", "status");
    const Batch batches[] = {
        {"list-behind-64mib-ico", {"list", "-r", "--jobs", "64", "--verbose"}, false},
        {"all-behind-64mib-ico", {"all", "-r", "--jobs", "64", "--verbose"}, true},
    };
    for (const Batch& b : batches) {
        std::vector<std::string> args = b.args;
        args.push_back(tree.string());
        if (b.output)
            args.push_back((dir / "out").string());
        std::string err;
        const Run run = MeasureTool(args, limit, err);
        // The summary line says how many files were read; any skipped file
        // is a fault, not a figure.
        const bool whole = err.find(std::to_string(kSmallFiles + 1) + " files read, " +
                                    std::to_string(kSmallFiles + 1) + " with icons") != std::string::npos &&
                           err.find("skipped") == std::string::npos;
        std::printf("%-32s %7d %10.3f %10.3f %10.1f %8s\n", b.name, kSmallFiles + 1, run.seconds, run.cpuSeconds,
                    static_cast<double>(run.peakKiB) / 1024.0,
                    run.stopped ? "stopped" : !whole ? "SKIPPED" : run.icons == 0 ? "ok" : "failed");
        std::fflush(stdout);
        fs::remove_all(dir / "out");
    }
}

// An animated cursor of `steps` steps all showing one `edge`-pixel
// picture, stored as a PNG of a few hundred bytes.
fixtures::Bytes LongAnimation(int edge, size_t steps)
{
    const fixtures::Bytes frame =
        fixtures::IcoFile({fixtures::PngImage(fixtures::SolidPicture(edge, edge, 0xFF2040C0))}, 2);
    return fixtures::AniFile({frame}, std::vector<uint32_t>(steps, 0));
}

// The commands that make files from a cursor scheme or an animated
// cursor, on inputs of a few KiB that ask for gigabytes: each must be
// refused (or done) at once.
void RunCommands(const fs::path& dir, int limit)
{
    const fs::path scheme = dir / "scheme";
    fs::create_directories(scheme);
    // A string that names itself 60 times, named by the scheme.
    std::string selfNamed, inf = "[Scheme.Reg]\r\nHKCU,\"Control Panel\\Cursors\\Schemes\",\"%a%\",,\"%a%\"\r\n";
    for (int i = 0; i < 60; ++i)
        selfNamed += "%a%";
    inf += "[Strings]\r\na = \"" + selfNamed + "\"\r\n";
    fixtures::WriteFile(scheme / "install.inf", fixtures::Bytes(inf.begin(), inf.end()));
    fixtures::WriteFile(scheme / "Arrow.ani", LongAnimation(32, 4));
    const fs::path ani = dir / "long.ani";
    fixtures::WriteFile(ani, LongAnimation(256, 1024));
    const fs::path ani512 = dir / "long512.ani";
    fixtures::WriteFile(ani512, LongAnimation(512, 1024));

    // Shared and large images: each stored image decoded once per file,
    // every view listing what the others do, a budget taking turns.
    const fs::path oneBomb = dir / "one-16384-png.dll";
    fixtures::WriteFile(oneBomb, hostile::SharedImageLibrary(1, hostile::BigPng(16384)));
    const fs::path sharedBomb = dir / "200-groups-one-16384-png.dll";
    fixtures::WriteFile(sharedBomb, hostile::SharedImageLibrary(200, hostile::BigPng(16384)));
    const fs::path sharedIds = dir / "40-groups-256-ids-one-4096-png.dll";
    fixtures::WriteFile(sharedIds, hostile::SharedRangeLibrary(40, hostile::BigPng(4096)));
    const fs::path sharedBmp = dir / "4000-groups-256-ids-one-1mb-bmp.dll";
    fixtures::WriteFile(sharedBmp, hostile::SharedRangeLibrary(
                                       4000, fixtures::Dib32Image(fixtures::SolidPicture(512, 512, 0xFF336699))));
    const fs::path distinct = dir / "5-distinct-4096-png.dll";
    {
        std::vector<fixtures::IconGroup> groups;
        for (uint16_t id = 1; id <= 5; ++id)
            groups.push_back({id, {}, {hostile::VariedPng(hostile::BigPng(4096), id, false)}});
        fixtures::WriteFile(distinct, fixtures::PeFile(fixtures::IconGroupResources(groups)));
    }

    struct Command {
        const char* name;
        fs::path input;
        std::vector<std::string> args;
    };
    const Command commands[] = {
        {"xcursor-inf-self-named-60", scheme / "install.inf", {"xcursor", scheme.string(), (dir / "theme1").string()}},
        {"xcursor-1024-steps-256", ani, {"xcursor", ani.string(), (dir / "theme2").string()}},
        {"save-apng-1024-steps-512", ani512,
         {"save", ani512.string(), "0", "512", (dir / "a.png").string(), "--type", "apng"}},
        {"all-apng-1024-steps-256", ani, {"all", ani.string(), (dir / "all").string(), "--type", "apng"}},
        {"all-size32-one-16384-png", oneBomb, {"all", oneBomb.string(), (dir / "all1").string(), "--size", "32"}},
        {"all-size32-200-groups-16384-png", sharedBomb,
         {"all", sharedBomb.string(), (dir / "all2").string(), "--size", "32"}},
        {"list-json-40x256-ids-4096-png", sharedIds, {"list", sharedIds.string(), "--json"}},
        {"list-unique-4000x256-ids-1mb-bmp", sharedBmp, {"list", "-r", "--unique", sharedBmp.string()}},
        {"all-5-distinct-4096-png", distinct, {"all", distinct.string(), (dir / "all3").string()}},
    };
    // Another build of the tool (SOWILAK_BASELINE), run on the same inputs
    // in the same run, for ratios side by side.
    const char* baseline = std::getenv("SOWILAK_BASELINE");
    std::printf("\n%-32s %9s %10s %10s %10s %6s %10s", "command", "KiB", "s", "cpu", "MiB", "exit", "err bytes");
    if (baseline)
        std::printf(" %10s %10s %10s %6s", "base s", "base cpu", "base MiB", "exit");
    std::printf("\n");
    for (const Command& c : commands) {
        std::string err;
        const Run run = MeasureTool(c.args, limit, err);
        std::printf("%-32s %9ju %10.3f %10.3f %10.1f %6d %10zu", c.name,
                    static_cast<uintmax_t>(fs::file_size(c.input) / 1024), run.seconds, run.cpuSeconds,
                    static_cast<double>(run.peakKiB) / 1024.0, run.stopped ? -1 : run.icons, err.size());
        if (baseline) {
            for (const char* out : {"theme1", "theme2", "a.png", "all", "all1", "all2", "all3"})
                fs::remove_all(dir / out);
            std::string baseErr;
            const Run base = MeasureTool(c.args, limit, baseErr, baseline);
            std::printf(" %10.3f %10.3f %10.1f %6d", base.seconds, base.cpuSeconds,
                        static_cast<double>(base.peakKiB) / 1024.0, base.stopped ? -1 : base.icons);
        }
        std::printf("\n");
        std::fflush(stdout);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--write") == 0) {
        for (const Case& c : Cases())
            if (std::strcmp(c.name, argv[2]) == 0) {
                fixtures::WriteFile(argv[3], c.make());
                return 0;
            }
        return 1;
    }
    if (argc == 4 && std::strcmp(argv[1], "--run") == 0) {
        const int icons = std::strcmp(argv[2], "list") == 0 ? List(argv[3]) : Load(argv[3]);
        std::printf("%d\n", icons);
        return 0;
    }
    const int limit = argc > 1 ? std::atoi(argv[1]) : 120;
    const char* only = argc > 2 ? argv[2] : nullptr;
    const fs::path dir = fixtures::TempDir("hostile");
    std::printf("%-32s %9s %7s %10s %10s %10s %10s %10s %10s\n", "case", "KiB", "icons", "list s", "list cpu",
                "list MiB", "load s", "load cpu", "load MiB");
    for (const Case& c : Cases()) {
        if (only && !std::strstr(c.name, only))
            continue;
        const fs::path file = dir / c.name;
        fixtures::WriteFile(file, c.make());
        const Run list = Measure(argv[0], "list", file.string(), limit);
        const Run load = Measure(argv[0], "load", file.string(), limit);
        auto seconds = [&](const Run& r) {
            char text[32];
            if (r.stopped)
                std::snprintf(text, sizeof text, ">%d", limit);
            else
                std::snprintf(text, sizeof text, "%.3f", r.seconds);
            return std::string(text);
        };
        std::printf("%-32s %9ju %7d %10s %10.3f %10.1f %10s %10.3f %10.1f\n", c.name,
                    static_cast<uintmax_t>(fs::file_size(file) / 1024), list.stopped ? load.icons : list.icons,
                    seconds(list).c_str(), list.cpuSeconds, static_cast<double>(list.peakKiB) / 1024.0,
                    seconds(load).c_str(), load.cpuSeconds, static_cast<double>(load.peakKiB) / 1024.0);
        std::fflush(stdout);
        fs::remove(file);
    }
    if (!only || std::strstr("batch", only))
        RunBatches(dir, limit);
    if (!only || std::strstr("commands", only))
        RunCommands(dir, limit);
    fs::remove_all(dir);
    return 0;
}
