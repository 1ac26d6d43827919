// SPDX-License-Identifier: MIT
#include "cli/batch.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "system/folder_walk.h"
#include "system/ordered_work.h"
#include "cli/json_listing.h"
#include "cli/original_files.h"
#include "cli/sha256.h"
#include "cli/stored_file.h"
#include "system/safe_file.h"
#include "system/errors.h"
#include "platform/shell/icon_extractor.h"

namespace cli {

namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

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
    // With 8 threads this asks for 128 files; the limit below can only lower it.
    size_t window = kWindowPerThread * threads;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return window;
    // A process may raise its soft limit up to the hard one without privileges. If that fails, the
    // sum below uses the limit still in force.
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    if (limit.rlim_cur == RLIM_INFINITY)
        return window;
    const rlim_t reserved = kReservedDescriptors + threads;
    // With 8 threads 72 descriptors are reserved: a limit of 1024 leaves 952, so the window stays
    // 128, while a limit of 100 leaves 28. At or below the reserve the unsigned subtraction would
    // wrap, so a quarter of the limit is taken instead.
    const rlim_t usable = limit.rlim_cur > reserved ? limit.rlim_cur - reserved : limit.rlim_cur / 4;
    // At least one file must be in flight, or nothing could be read at all.
    return std::min<size_t>(window, std::max<rlim_t>(usable, 1));
}

// The progress bar is redrawn at most this often.
constexpr auto kProgressInterval = std::chrono::milliseconds(100);

// Where a group was found: the file's path and the group's reference within it.
struct Place {
    std::string path;
    std::string ref;
};

// The digest comes from SHA-256, so its leading bytes are already evenly spread and serve as the
// hash. They are copied because the digest need not be aligned for a size_t.
struct DigestHash {
    size_t operator()(const GroupDigest& d) const
    {
        size_t h = 0;
        std::memcpy(&h, d.data(), sizeof h);
        return h;
    }
};

// The first place each icon was seen. Used only from the in-order stage,
// so "first" is the walk's order, not the threads'.
class SeenIcons {
public:
    // Gives nothing to the first caller with a digest and records its place; later callers get
    // that first place back and change nothing. There is no lock, so calls must not overlap.
    std::optional<Place> Claim(const GroupDigest& digest, const std::string& path, const std::string& ref)
    {
        const auto [it, fresh] = first_.try_emplace(digest, Place{path, ref});
        if (fresh)
            return std::nullopt;
        return it->second;
    }

private:
    std::unordered_map<GroupDigest, Place, DigestHash> first_;
};

// Changed only in Run's report stage. Duplicates are also counted in `icons`, and unreadable or
// iconless files also in `files`.
struct Tally {
    size_t files = 0;
    size_t withIcons = 0;
    size_t icons = 0;
    size_t duplicates = 0;
    size_t noIcons = 0;
    size_t unreadable = 0;
    size_t links = 0;
    size_t special = 0;
    size_t loops = 0;
    size_t tooDeep = 0;
    size_t errors = 0;

    // Errors are left out: they decide the exit code and are not skips.
    size_t Skipped() const { return noIcons + unreadable + links + special + loops + tooDeep; }
};

std::string Plural(size_t n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Files, icons and skips in one line, for standard error.
std::string SummaryLine(const Tally& t, bool unique)
{
    // For example "3 files read, 2 with icons, 5 icons, 1 duplicate; skipped 1 without icons".
    // Skip counts of zero are not mentioned.
    std::string line = Plural(t.files, "file", "files") + " read, " + std::to_string(t.withIcons) + " with icons, " +
                       Plural(t.icons, "icon", "icons");
    if (unique)
        line += ", " + Plural(t.duplicates, "duplicate", "duplicates");
    std::vector<std::string> parts;
    if (t.noIcons) parts.push_back(std::to_string(t.noIcons) + " without icons");
    if (t.unreadable) parts.push_back(std::to_string(t.unreadable) + " unreadable");
    if (t.links) parts.push_back(Plural(t.links, "symbolic link", "symbolic links"));
    if (t.special) parts.push_back(Plural(t.special, "special file", "special files"));
    if (t.loops) parts.push_back(Plural(t.loops, "loop", "loops"));
    if (t.tooDeep) parts.push_back(std::to_string(t.tooDeep) + " too deep");
    if (!parts.empty()) {
        line += "; skipped ";
        for (size_t i = 0; i < parts.size(); ++i)
            line += (i ? ", " : "") + parts[i];
    }
    return line;
}

// Unlike the text line, this writes zero counts too, so readers find the same keys on every run;
// only `duplicates` depends on --unique. The ordered JSON type keeps the keys in the order given
// here.
json SummaryJson(const Tally& t, bool unique)
{
    json out = {
        {"files", t.files},
        {"with_icons", t.withIcons},
        {"icons", t.icons},
    };
    if (unique)
        out["duplicates"] = t.duplicates;
    out["skipped"] = {
        {"no_icons", t.noIcons}, {"unreadable", t.unreadable}, {"links", t.links},
        {"special", t.special},  {"loops", t.loops},           {"too_deep", t.tooDeep},
    };
    out["errors"] = t.errors;
    return out;
}

// A bar of files done on standard error when it is a terminal, with the
// icons found so far.
class BatchProgress {
public:
    BatchProgress(bool enabled, size_t total) : enabled_(enabled), total_(total) {}

    void Update(size_t done, size_t icons, bool last = false)
    {
        if (!enabled_)
            return;
        const auto now = std::chrono::steady_clock::now();
        // After Clear, `drawn_` is false, so the bar comes back at the next update without waiting
        // for the interval.
        if (!last && drawn_ && now - lastDraw_ < kProgressInterval)
            return;
        lastDraw_ = now;
        drawn_ = true;
        const size_t width = 30;
        // 50 files of 200 fill 50 * 30 / 200 = 7 cells. The total comes from an earlier walk, so
        // folders that have grown since could push this past the width without the cap; a total of
        // 0 draws a full bar.
        const size_t filled = total_ ? std::min(width, done * width / total_) : width;
        std::fprintf(stderr, "\r[%s%s] %zu/%zu files, %zu icons", std::string(filled, '#').c_str(),
                     std::string(width - filled, '.').c_str(), done, total_, icons);
        std::fflush(stderr);
    }

    // Takes the bar off its line before a message is printed.
    void Clear()
    {
        if (enabled_ && drawn_) {
            // Returns to the start of the line and erases to its end, so that a shorter message
            // leaves no rest of the bar behind it.
            std::fputs("\r\033[K", stderr);
            drawn_ = false;
        }
    }

    void Finish(size_t done, size_t icons)
    {
        if (!enabled_)
            return;
        // Drawn regardless of the interval, so the bar ends on the final counts before the line is
        // closed.
        Update(done, icons, true);
        std::fputc('\n', stderr);
    }

private:
    bool enabled_;
    size_t total_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point lastDraw_{};
};

void Message(BatchProgress& progress, const std::string& text)
{
    progress.Clear();
    std::fprintf(stderr, "sowilak-extract: %s\n", Printable(text).c_str());
}

enum class Mode { List, All };

// Filled before Run and constant from then on, so every stage can read it without a lock.
struct Options {
    Mode mode = Mode::List;
    std::vector<std::string> inputs;
    std::string dir;                       // all
    std::vector<std::string> mirrorRoots;  // all: per input, the folder under DIR
    sys::WalkOptions walk;
    bool unique = false;
    bool verbose = false;
    bool json = false;
    bool original = false;
    std::optional<uint16_t> language;
    TypeInfo type{encoders::FileType::Png, "png", true};
    std::optional<int> size;
    unsigned threads = 1;
};

struct GroupEntry {
    // Counts groups without images too, although they get no entry, so that it stays a valid
    // position in the stored vector.
    size_t index = 0;           // in the stored icons or cursors
    bool cursorGroup = false;
    std::string ref;
    std::string images;         // list: "WxH/BPP ..."
    GroupDigest digest{};
    std::optional<Place> same;  // --unique: where it was first seen
};

// One walk item on its way through the stages: ReadOne fills it, the commit stage marks
// duplicates, WriteOne adds errors and warnings, and the report stage prints it.
struct FileJob {
    enum class Kind { Listed, NoIcons, Unreadable, Skipped, Error };
    sys::WalkItem item;
    Kind kind = Kind::Listed;
    std::string reason;
    std::optional<StoredFile> stored;  // all: held until written
    std::vector<GroupEntry> groups;
    json listing;                      // list --json
    std::vector<std::string> errors;   // from writing
    std::vector<std::string> warnings;
};

std::string SkipReason(sys::WalkEvent event)
{
    switch (event) {
    case sys::WalkEvent::Link: return "a symbolic link (followed only with --follow)";
    case sys::WalkEvent::Special: return "not a regular file";
    case sys::WalkEvent::Loop: return "a folder already walked (links lead back to it)";
    default: return "";
    }
}

// Turns a walk item into a job using nothing but the item and the constant options. Failures go
// into `kind` and `reason` instead of being printed, so that messages come out in the walk's
// order.
FileJob ReadOne(sys::WalkItem& item, const Options& o)
{
    FileJob job;
    job.item = std::move(item);
    switch (job.item.event) {
    case sys::WalkEvent::File:
        break;
    case sys::WalkEvent::Error:
        job.kind = FileJob::Kind::Error;
        job.reason = job.item.message;
        return job;
    case sys::WalkEvent::Unreadable:
        job.kind = FileJob::Kind::Unreadable;
        job.reason = job.item.message;
        return job;
    // The remaining events are skips. The walk's own message is preferred, and SkipReason fills in
    // when there is none.
    default:
        job.kind = FileJob::Kind::Skipped;
        job.reason = job.item.message.empty() ? SkipReason(job.item.event) : job.item.message;
        return job;
    }

    NotStored why;
    auto stored = TryOpenStored(job.item.path, o.language, why);
    if (!stored) {
        // A file that could not be read and one that holds nothing to show are told apart here,
        // because the summary counts them separately.
        job.kind = why.unreadable ? FileJob::Kind::Unreadable : FileJob::Kind::NoIcons;
        job.reason = why.reason;
        return job;
    }
    // all writes cursor groups after the icons, as pictures or as stored.
    const bool withCursors = true;
    // Made anew for each file because its keys are addresses of image bytes, which mean something
    // only while this file is held. Within the file, an image shared by several groups is hashed
    // once.
    ImageDigests digests;
    auto add = [&](const std::vector<catalogue::StoredGroup>& groups, bool cursorGroup) {
        for (size_t i = 0; i < groups.size(); ++i) {
            const catalogue::StoredGroup& group = groups[i];
            if (group.images.empty())
                continue;
            GroupEntry entry;
            entry.index = i;
            entry.cursorGroup = cursorGroup;
            entry.ref = GroupRefText(group, cursorGroup);
            if (o.mode == Mode::List && !o.json)
                entry.images = DescribeImages(group.images);
            if (o.unique)
                entry.digest = DigestOf(group, digests);
            job.groups.push_back(std::move(entry));
        }
    };
    add(stored->icons.icons, false);
    if (withCursors)
        add(stored->icons.cursors, true);
    // Groups may exist and still have no image left, so a file that opened can end up without
    // icons.
    if (job.groups.empty()) {
        job.kind = FileJob::Kind::NoIcons;
        job.reason = "no icon to write";
        return job;
    }
    // The listing and the descriptions are made now because in list mode `stored` ends with this
    // function; only `all` carries it on to WriteOne.
    if (o.mode == Mode::List && o.json)
        job.listing = ListingJson(*stored);
    if (o.mode == Mode::All)
        job.stored = std::move(stored);
    return job;
}

// Writes one file's groups under DIR. Failures are collected in the job, not thrown, so that one
// bad file does not stop the run and the report stage prints them in order.
void WriteOne(FileJob& job, const Options& o)
{
    if (job.kind != FileJob::Kind::Listed || !job.stored)
        return;
    const StoredFile& file = *job.stored;
    // Built from up to three parts: DIR "out", the input folder's name "apps" and the relative
    // part "tools" give out/apps/tools. A file named directly has an empty root.
    fs::path folder = fs::path(o.dir);
    if (!o.mirrorRoots[job.item.input].empty())
        folder /= o.mirrorRoots[job.item.input];
    if (!job.item.relative.empty())
        folder /= job.item.relative;
    try {
        MakeFolder(folder.string());
    } catch (const Failure& f) {
        job.errors.push_back(f.what());
        // Nothing can be written, so the file is let go now instead of waiting for its turn in the
        // report.
        job.stored.reset();
        return;
    }
    // The whole name, so that game.exe and game.dll never write the same
    // files.
    const std::string base = fs::path(job.item.path).filename().string();
    Pictures pics;
    // Each input's files are committed together when it is done, so that
    // nothing is held from one input to the next.
    sys::SafeBatch batch;
    for (const GroupEntry& entry : job.groups) {
        // Set by the commit stage, which therefore has to come before this one; the first place
        // seen has the picture.
        if (entry.same)
            continue;
        const auto& groups = entry.cursorGroup ? file.icons.cursors : file.icons.icons;
        const catalogue::StoredGroup& group = groups[entry.index];
        // Caught per group, so the groups after a failing one are still written.
        try {
            if (o.original) {
                // Group 1 of game.exe becomes game.exe-1.ico.
                const std::string name = base + "-" + entry.ref + (group.cursor || entry.cursorGroup ? ".cur" : ".ico");
                const auto bytes = OriginalBytes(file, group, entry.cursorGroup, job.warnings);
                try {
                    batch.Add((folder / name).string(), bytes);
                } catch (const sys::Exception& e) {
                    // Rethrown as a Failure so that the handler below reports the message as it
                    // is, without the icon prefix it puts before other exceptions.
                    throw Failure{e.what()};
                }
                continue;
            }
            // A set, because a group often holds one size at several colour depths: 32x32 at 8 and
            // at 32 bits gives a single edge of 32 and so one output.
            std::set<int> edges;
            if (o.size)
                edges.insert(*o.size);
            else
                for (const auto& image : group.images)
                    edges.insert(std::max(image.info.width, image.info.height));
            for (const int edge : edges) {
                // SaveOwnSize is given this name without edge or extension; SaveStored gets the
                // complete `output`.
                const std::string stem = (folder / (base + "-" + entry.ref)).string();
                const std::string output = stem + "-" + std::to_string(edge) + "." + o.type.extension;
                // Refers to the group by its stored number, not by `entry.index`, which is only a
                // position in the vector.
                const GroupRef ref{entry.cursorGroup, group.number};
                if (o.type.rgba && !o.size)
                    SaveOwnSize(&file, file.path, ref, edge, stem, batch);
                else
                    SaveStored(pics, file, ref, edge, o.type, output, &batch);
            }
        } catch (const Failure& f) {
            job.errors.push_back(f.what());
        } catch (const std::exception& e) {
            job.errors.push_back(file.path + ": icon " + entry.ref + ": " + e.what());
        }
    }
    // Errors met while committing are known only now, so this has to run before the job is
    // reported.
    for (const std::optional<std::string>& error : batch.Commit())
        if (error)
            job.errors.push_back(*error);
    // The mapping goes as soon as the file is done.
    job.stored.reset();
}

// The prefix goes before the first line and after each line break, which sets a JSON dump one or
// more levels deeper inside the surrounding document.
std::string Indented(const std::string& text, const std::string& prefix)
{
    std::string out = prefix;
    for (const char c : text) {
        out += c;
        if (c == '\n')
            out += prefix;
    }
    return out;
}

// Write errors are not checked here; Run looks at the stream's error state once, at the end.
void Print(const std::string& text)
{
    if (!text.empty())
        std::fwrite(text.data(), 1, text.size(), stdout);
}

// How many files the walk gives, for the progress bar's total.
size_t CountFiles(const Options& o)
{
    // Walks everything once with a walk of its own, so the one in Run still starts at the
    // beginning. Only File events count, matching `reportedFiles`.
    sys::FolderWalk walk(o.inputs, o.walk);
    size_t count = 0;
    while (const auto item = walk.Next())
        count += item->event == sys::WalkEvent::File ? 1 : 0;
    return count;
}

// Sends each walk item through read, commit, finish and report. Reading may go ahead on several
// threads, while commit and report rely on the walk's order. The stages hold references to the
// locals here, which outlive RunOrdered.
int Run(const Options& o)
{
    sys::FolderWalk walk(o.inputs, o.walk);
    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    // The extra counting walk is made only when there is a terminal to show the bar on.
    BatchProgress progress(terminal, terminal ? CountFiles(o) : 0);
    SeenIcons seen;
    Tally tally;
    size_t reportedFiles = 0;
    // Decides the separators between listed files and whether the JSON array closes as an empty
    // one.
    bool firstListed = true;

    // The document is printed piece by piece as files are reported, so the listings need not all
    // be held until the end.
    if (o.mode == Mode::List && o.json)
        Print("{\n  \"files\": [");

    sys::OrderedStages<sys::WalkItem, FileJob> stages;
    stages.next = [&] { return walk.Next(); };
    stages.read = [&](sys::WalkItem& item) { return ReadOne(item, o); };
    // Without --unique no digests were made, and claiming the zeroed ones would mark every group
    // after the first as a duplicate.
    if (o.unique)
        stages.commit = [&](FileJob& job) {
            for (GroupEntry& entry : job.groups)
                entry.same = seen.Claim(entry.digest, job.item.path, entry.ref);
        };
    if (o.mode == Mode::All)
        stages.finish = [&](FileJob& job) { WriteOne(job, o); };
    stages.report = [&](FileJob& job) {
        const std::string& path = job.item.path;
        if (job.item.event == sys::WalkEvent::File)
            ++reportedFiles;
        switch (job.kind) {
        case FileJob::Kind::Error:
            ++tally.errors;
            Message(progress, path + ": " + job.reason);
            break;
        case FileJob::Kind::NoIcons:
            ++tally.files;
            ++tally.noIcons;
            if (o.verbose)
                Message(progress, "skipped " + path + ": " + job.reason);
            break;
        case FileJob::Kind::Unreadable:
            // The walk can report an item as unreadable without it being a File event; that counts
            // as a skip but not as a file read.
            if (job.item.event == sys::WalkEvent::File)
                ++tally.files;
            ++tally.unreadable;
            if (o.verbose)
                Message(progress, "skipped " + path + ": " + job.reason);
            break;
        case FileJob::Kind::Skipped:
            switch (job.item.event) {
            case sys::WalkEvent::Link: ++tally.links; break;
            case sys::WalkEvent::Special: ++tally.special; break;
            case sys::WalkEvent::Loop: ++tally.loops; break;
            default: ++tally.tooDeep; break;
            }
            if (o.verbose)
                Message(progress, "skipped " + path + ": " + job.reason);
            break;
        case FileJob::Kind::Listed: {
            ++tally.files;
            ++tally.withIcons;
            std::string out;
            json duplicates = json::array();
            for (const GroupEntry& entry : job.groups) {
                ++tally.icons;
                if (entry.same) {
                    ++tally.duplicates;
                    if (o.mode == Mode::All && o.verbose)
                        Message(progress, path + ": " + (entry.cursorGroup ? "cursor " : "icon ") + entry.ref +
                                              " not written: the same as " + entry.same->ref + " of " +
                                              entry.same->path);
                }
                if (o.mode == Mode::List && !o.json) {
                    // A line reads "1", a tab and the images; a duplicate adds a tab, "= ", then
                    // the reference and the path of the first one.
                    out += entry.ref + "\t" + entry.images;
                    if (entry.same)
                        out += "\t= " + entry.same->ref + " " + Printable(entry.same->path);
                    out += "\n";
                } else if (entry.same) {
                    duplicates.push_back({{"ref", entry.ref},
                                          {"same_as", {{"file", entry.same->path}, {"ref", entry.same->ref}}}});
                }
            }
            if (o.mode == Mode::List) {
                if (o.json) {
                    // Present even when empty, so with --unique every listing has the key.
                    if (o.unique)
                        job.listing["duplicates"] = std::move(duplicates);
                    // A path need not be valid UTF-8, and a plain dump throws on such text; the
                    // replace handler writes a replacement character instead.
                    Print((firstListed ? "\n" : ",\n") +
                          Indented(job.listing.dump(2, ' ', false, json::error_handler_t::replace), "    "));
                } else {
                    Print((firstListed ? "" : "\n") + Printable(path) + ":\n" + out);
                }
            }
            firstListed = false;
            for (const auto& warning : job.warnings)
                Message(progress, "warning: " + warning);
            for (const auto& error : job.errors)
                Message(progress, error);
            // Counts failures, not files, so one file can add several. Warnings are not counted
            // and leave the exit code alone.
            tally.errors += job.errors.size();
            break;
        }
        }
        progress.Update(reportedFiles, tally.icons);
    };

    // No more threads than files that may be in flight.
    const size_t window = ReadAheadWindow(o.threads);
    // The window can be smaller than the thread count when few descriptors are available; the
    // threads beyond it would have nothing to do.
    sys::RunOrdered(stages, static_cast<unsigned>(std::min<size_t>(o.threads, window)), window);
    progress.Finish(reportedFiles, tally.icons);

    // With no file listed this closes "[" directly into "[]". The summary follows its key on the
    // same line, so substr(2) takes the indent off its first line only.
    if (o.mode == Mode::List && o.json)
        Print(std::string(firstListed ? "]" : "\n  ]") + ",\n  \"summary\": " +
              Indented(SummaryJson(tally, o.unique).dump(2), "  ").substr(2) + "\n}\n");
    // Output is buffered, so a full disk may show only at this flush; ferror also catches writes
    // that failed earlier.
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        throw Failure{std::string("standard output: ") + std::strerror(errno)};

    // Skips are summed up even without --verbose, since otherwise nothing would tell of them.
    if (o.verbose || tally.Skipped() > 0)
        Message(progress, SummaryLine(tally, o.unique));
    // Finding no icon at all is a failure for scripts, even when no error occurred.
    if (tally.withIcons == 0) {
        Message(progress, "no icons found");
        return kExitFailure;
    }
    return tally.errors == 0 ? kExitOk : kExitFailure;
}

// Fills what both commands share; RunAllBatch adds the folder, the mirror roots, the type and the
// size.
Options CommonOptions(const Arguments& args, Mode mode, std::vector<std::string> inputs)
{
    Options o;
    o.mode = mode;
    o.inputs = std::move(inputs);
    o.walk.recursive = args.recursive;
    o.walk.follow = args.follow;
    o.unique = args.unique;
    o.verbose = args.verbose;
    o.json = args.json;
    o.original = args.original;
    o.language = args.language;
    // hardware_concurrency may return 0 when the number is unknown, and at least one thread is
    // needed.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    o.threads = args.jobs ? *args.jobs
                          : std::min(kMaxJobs, cores);
    return o;
}

}  // namespace

// Hashes a summary: one byte for icon or cursor, then 12 bytes and the digest of each image in
// order. Number, name, language and directory values stay out, so the same images under another ID
// count as the same icon. `images` must not be used beyond the life of the bytes it points to.
GroupDigest DigestOf(const catalogue::StoredGroup& group, ImageDigests& images)
{
    const auto hash = [](const uint8_t* data, size_t size) -> GroupDigest { return Sha256(data, size); };
    std::vector<uint8_t> summary;
    summary.push_back(group.cursor ? 2 : 1);
    for (const catalogue::StoredImage& image : group.images) {
        // The first 8 bytes hold the size, low byte first: 4392 is 0x1128 and starts 28 11. The
        // last 4 hold the hotspot and stay zero without one.
        uint8_t header[12] = {};
        const uint64_t size = image.bytes.size();
        for (int i = 0; i < 8; ++i)
            header[i] = static_cast<uint8_t>(size >> (8 * i));
        if (image.hotspot) {
            header[8] = static_cast<uint8_t>(image.hotspot->x);
            header[9] = static_cast<uint8_t>(image.hotspot->x >> 8);
            header[10] = static_cast<uint8_t>(image.hotspot->y);
            header[11] = static_cast<uint8_t>(image.hotspot->y >> 8);
        }
        summary.insert(summary.end(), header, header + sizeof header);
        // Keyed by address and size, not by content: a stored range named by two groups is found
        // again and not hashed twice.
        auto [found, fresh] = images.try_emplace({image.bytes.data(), size});
        if (fresh)
            found->second = hash(image.bytes.data(), static_cast<size_t>(size));
        summary.insert(summary.end(), found->second.begin(), found->second.end());
    }
    return hash(summary.data(), summary.size());
}

// Needs a first positional argument when `inputs` is 1. With no input this is true as well, which
// leaves the usage error to the batch command.
bool IsBatch(const Arguments& args, size_t inputs)
{
    if (inputs != 1 || args.AnyBatchOption())
        return true;
    struct stat st {};
    // stat follows links, so a link to a folder counts as one. A path that does not exist gives
    // false and is left to the single-file command.
    return ::stat(args.positional[0].c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int RunListBatch(const Arguments& args)
{
    if (args.positional.empty() || args.type || args.size || args.original)
        throw UsageError{"list takes FILEs and folders, -r, --follow, --unique, --verbose, --jobs N, --json and "
                         "--language ID"};
    return Run(CommonOptions(args, Mode::List, args.positional));
}

int RunAllBatch(const Arguments& args)
{
    if (args.positional.size() < 2 || args.json)
        throw UsageError{"all takes FILEs and folders, then DIR"};
    if (args.original && (args.type || args.size))
        throw UsageError{"all --original writes the icons as stored: no --type or --size"};
    std::vector<std::string> inputs(args.positional.begin(), args.positional.end() - 1);
    Options o = CommonOptions(args, Mode::All, inputs);
    o.dir = args.positional.back();
    if (args.type) {
        auto chosen = TypeFromName(*args.type);
        if (!chosen)
            throw UsageError{"unknown type " + *args.type};
        o.type = *chosen;
    }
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
            // Made absolute and normalised so that "." has a name too. A trailing slash leaves no
            // file name: /srv/apps/ steps up to /srv/apps, which gives "apps".
            fs::path p = fs::absolute(fs::path(input)).lexically_normal();
            if (!p.has_filename())
                p = p.parent_path();
            root = p.filename().string();
            // The prefixes keep a folder and a file of the same name apart, as they do not share a
            // place under DIR.
            key = "folder " + root;
        } else {
            key = "file " + fs::path(input).filename().string();
        }
        // The same input given twice in the same spelling is let through; two different spellings
        // that lead to one place are refused before anything is written.
        const auto [it, fresh] = places.try_emplace(key, input);
        if (!fresh && it->second != input)
            throw UsageError{it->second + " and " + input + " would be written into the same place in " + o.dir};
        // Added for files too, as an empty string, because WriteOne looks the root up by the
        // input's position.
        o.mirrorRoots.push_back(root);
    }
    // DIR has to exist before stat can give its device and inode. With those the walk leaves it
    // out when it lies inside an input, so files being written are not read back as input.
    MakeFolder(o.dir);
    struct stat st {};
    if (::stat(o.dir.c_str(), &st) == 0)
        o.walk.leaveOut.insert({static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)});
    return Run(o);
}

}  // namespace cli
