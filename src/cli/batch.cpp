// SPDX-License-Identifier: MIT
// The batch form of list and all: the command lines, the walk, and the
// stages each file goes through (batch_files.h reads and writes it,
// unique_icons.h decides which icons are new, batch_report.h prints it).
#include "cli/batch.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "cli/batch_files.h"
#include "cli/batch_report.h"
#include "cli/unique_icons.h"
#include "system/folder_walk.h"
#include "system/ordered_work.h"

namespace cli {

namespace {

namespace fs = std::filesystem;

// Files between the walk and the output at once, per thread: enough to
// keep every thread busy while a large file holds the order. A file done
// and waiting for its turn keeps only its results, not its mapping.
constexpr size_t kWindowPerThread = 16;
// Descriptors kept for everything but the files read ahead: the standard
// streams, the folders being walked, the libraries; and one output being
// written per thread on top.
constexpr rlim_t kReservedDescriptors = 64;

// How many files may be between the walk and the output: each keeps its
// mapping, and so a descriptor, until it is written. The process's limit
// of open files (raised to the most it may have) bounds it, so that files
// read ahead never turn later ones away as unopenable.
size_t ReadAheadWindow(unsigned threads)
{
    size_t window = kWindowPerThread * threads;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return window;
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    if (limit.rlim_cur == RLIM_INFINITY)
        return window;
    const rlim_t reserved = kReservedDescriptors + threads;
    const rlim_t usable = limit.rlim_cur > reserved ? limit.rlim_cur - reserved : limit.rlim_cur / 4;
    return std::min<size_t>(window, std::max<rlim_t>(usable, 1));
}

// How many files the walk gives, for the progress bar's total.
size_t CountFiles(const BatchOptions& o)
{
    sys::FolderWalk walk(o.inputs, o.walk);
    size_t count = 0;
    while (const auto item = walk.Next())
        count += item->event == sys::WalkEvent::File ? 1 : 0;
    return count;
}

int Run(const BatchOptions& o)
{
    sys::FolderWalk walk(o.inputs, o.walk);
    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    BatchReport report(o, terminal, terminal ? CountFiles(o) : 0);
    SeenIcons seen;

    sys::OrderedStages<sys::WalkItem, FileJob> stages;
    stages.next = [&] { return walk.Next(); };
    stages.read = [&](sys::WalkItem& item) { return ReadBatchFile(item, o); };
    if (o.unique)
        stages.commit = [&](FileJob& job) {
            for (GroupEntry& entry : job.groups)
                entry.same = seen.Claim(entry.digest, job.item.path, entry.ref);
        };
    if (o.mode == BatchMode::All)
        stages.finish = [&](FileJob& job) { WriteBatchFile(job, o); };
    stages.report = [&](FileJob& job) { report.Report(job); };
    // No more threads than files that may be in flight.
    const size_t window = ReadAheadWindow(o.threads);
    sys::RunOrdered(stages, static_cast<unsigned>(std::min<size_t>(o.threads, window)), window);
    return report.Finish();
}

BatchOptions CommonOptions(const Arguments& args, BatchMode mode, std::vector<std::string> inputs)
{
    BatchOptions o;
    o.mode = mode;
    o.inputs = std::move(inputs);
    o.walk.recursive = args.recursive;
    o.walk.follow = args.follow;
    o.unique = args.unique;
    o.verbose = args.verbose;
    o.json = args.json;
    o.original = args.original;
    o.language = args.language;
    o.threads = args.jobs ? *args.jobs : std::min(kMaxJobs, sys::CoreCount());
    return o;
}

}  // namespace

bool IsBatch(const Arguments& args, size_t inputs)
{
    if (inputs != 1 || args.AnyBatchOption())
        return true;
    struct stat st {};
    return ::stat(args.positional[0].c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int RunListBatch(const Arguments& args)
{
    if (args.positional.empty() || args.type || args.size || args.original)
        throw UsageError{"list takes FILEs and folders, -r, --follow, --unique, --verbose, --jobs N, --json and "
                         "--language ID"};
    return Run(CommonOptions(args, BatchMode::List, args.positional));
}

int RunAllBatch(const Arguments& args)
{
    if (args.positional.size() < 2 || args.json)
        throw UsageError{"all takes FILEs and folders, then DIR"};
    if (args.original && (args.type || args.size))
        throw UsageError{"all --original writes the icons as stored: no --type or --size"};
    std::vector<std::string> inputs(args.positional.begin(), args.positional.end() - 1);
    BatchOptions o = CommonOptions(args, BatchMode::All, inputs);
    o.dir = args.positional.back();
    if (args.type)
        o.type = TypeOption(*args.type);
    if (args.size)
        o.size = CheckedSize(*args.size);

    // Each input has its own place under DIR: a folder its own name, a
    // file DIR itself, so two inputs of one name would mix their files.
    std::map<std::string, std::string> places;
    for (const std::string& input : inputs) {
        struct stat st {};
        const bool folder = ::stat(input.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        std::string root;
        std::string key;
        if (folder) {
            fs::path p = fs::absolute(fs::path(input)).lexically_normal();
            if (!p.has_filename())
                p = p.parent_path();
            root = p.filename().string();
            key = "folder " + root;
        } else {
            key = "file " + fs::path(input).filename().string();
        }
        const auto [it, fresh] = places.try_emplace(key, input);
        if (!fresh && it->second != input)
            throw UsageError{it->second + " and " + input + " would be written into the same place in " + o.dir};
        o.mirrorRoots.push_back(root);
    }
    MakeFolder(o.dir);
    struct stat st {};
    if (::stat(o.dir.c_str(), &st) == 0)
        o.walk.leaveOut.insert({static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)});
    return Run(o);
}

}  // namespace cli
