// SPDX-License-Identifier: MIT
#include "cli/batch_files.h"

#include <filesystem>
#include <set>

#include "cli/json_listing.h"
#include "cli/original_files.h"
#include "encoders/output_name.h"
#include "system/errors.h"
#include "system/safe_file.h"

namespace cli {

namespace {

namespace fs = std::filesystem;

// Turns one walk item into a finished job in two steps, so that reading can run ahead while
// writing waits its turn. The reading step settles the job's kind and reason, or lists its icon
// and cursor groups with whatever the chosen mode needs: image text, digests, JSON or the opened
// file itself. Between the steps an entry may be marked as a repeat through its `same` field. The
// writing step then saves the unmarked entries and keeps failures in the job as text, for the
// report to print later.
std::string SkipReason(sys::WalkEvent event)
{
    switch (event) {
    case sys::WalkEvent::Link: return "a symbolic link (followed only with --follow)";
    case sys::WalkEvent::Special: return "not a regular file";
    case sys::WalkEvent::Loop: return "a folder already walked (links lead back to it)";
    default: return "";
    }
}

}  // namespace

// Takes the item over by move, so the caller's copy must not be read afterwards; the path is read
// from `job.item` from here on. Each early return sets a kind and a reason, while a job that
// reaches the end keeps the default kind, Listed, and has at least one group.
FileJob ReadBatchFile(sys::WalkItem& item, const BatchOptions& o)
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
    default:
        job.kind = FileJob::Kind::Skipped;
        job.reason = job.item.message.empty() ? SkipReason(job.item.event) : job.item.message;
        return job;
    }

    // Filled in when nothing could be opened; its flag separates a file that can't be read from
    // one that just holds no icons, and the two are counted apart.
    NotStored why;
    auto stored = TryOpenStored(job.item.path, o.language, why);
    if (!stored) {
        job.kind = why.unreadable ? FileJob::Kind::Unreadable : FileJob::Kind::NoIcons;
        job.reason = why.reason;
        return job;
    }
    ImageDigests digests;
    const auto add = [&](const std::vector<catalogue::StoredGroup>& groups, bool cursorGroup) {
        for (size_t i = 0; i < groups.size(); ++i) {
            const catalogue::StoredGroup& group = groups[i];
            // Groups without images get no entry, yet `i` still counts them: if group 0 is empty
            // and group 1 is not, the only entry has index 1. The writing step relies on this to
            // find the group again in the stored lists.
            if (group.images.empty())
                continue;
            GroupEntry entry;
            entry.index = i;
            entry.cursorGroup = cursorGroup;
            entry.ref = GroupRefText(group, cursorGroup);
            if (o.mode == BatchMode::List && !o.json)
                entry.images = DescribeImages(group.images);
            if (o.unique)
                entry.digest = DigestOf(group, digests);
            job.groups.push_back(std::move(entry));
        }
    };
    // Cursor groups come after the icons, listed and written as they are.
    add(stored->icons.icons, false);
    add(stored->icons.cursors, true);
    if (job.groups.empty()) {
        job.kind = FileJob::Kind::NoIcons;
        job.reason = "no icon to write";
        return job;
    }
    // The JSON is made here, on the reading side, so the ordered stage only has to collect it.
    if (o.mode == BatchMode::List && o.json)
        job.listing = ListingJson(*stored);
    // Only `all` keeps the opened file; for `list` it is released on return, so jobs waiting their
    // turn don't hold it. Entries refer to groups by index, which stays right after this move.
    if (o.mode == BatchMode::All)
        job.stored = std::move(stored);
    return job;
}

void WriteBatchFile(FileJob& job, const BatchOptions& o)
{
    if (job.kind != FileJob::Kind::Listed || !job.stored)
        return;
    const StoredFile& file = *job.stored;
    fs::path folder = fs::path(o.dir);
    // With DIR `out`, root `themes` and relative folder `a/b`, the files go to `out/themes/a/b`.
    // Either part may be empty and is then left out. `mirrorRoots` must have an element for each
    // input number the walk gives.
    if (!o.mirrorRoots[job.item.input].empty())
        folder /= o.mirrorRoots[job.item.input];
    if (!job.item.relative.empty())
        folder /= job.item.relative;
    try {
        MakeFolder(folder.string());
    } catch (const Failure& f) {
        // Without its folder none of the job's icons can be written, so one error stands for them
        // all and the stored file is let go early.
        job.errors.push_back(f.what());
        job.stored.reset();
        return;
    }
    const std::string base = OutputBase(job.item.path, encoders::BaseFrom::WholeName);
    Pictures pics;
    // Each input's files are committed together when it is done, so that
    // nothing is held from one input to the next.
    sys::SafeBatch batch;
    CopyBudget copies(file);
    for (const GroupEntry& entry : job.groups) {
        if (entry.same)
            continue;
        const auto& groups = entry.cursorGroup ? file.icons.cursors : file.icons.icons;
        const catalogue::StoredGroup& group = groups[entry.index];
        // Caught per group, so one icon that fails leaves the others to be written and committed.
        try {
            if (o.original) {
                const std::string name =
                    encoders::OutputName(base, {entry.ref}, group.cursor || entry.cursorGroup ? "cur" : "ico");
                copies.Take(group, entry.cursorGroup);
                const auto bytes = OriginalBytes(file, group, entry.cursorGroup, job.warnings);
                try {
                    batch.Add((folder / name).string(), bytes);
                } catch (const sys::Exception& e) {
                    // Rethrown as a Failure to reach the first handler below, which keeps the text
                    // as it is; the last handler would put the path and icon in front.
                    throw Failure{e.what()};
                }
                continue;
            }
            // A set, so images that differ only in depth give one output, in rising order: 16x16
            // at 8 bits, 16x16 at 32 bits and 48x32 give the edges 16 and 48. A fixed size gives
            // exactly one.
            std::set<int> edges;
            if (o.size)
                edges.insert(*o.size);
            else
                for (const auto& image : group.images)
                    edges.insert(std::max(image.info.width, image.info.height));
            for (const int edge : edges) {
                const std::string stem = (folder / encoders::OutputName(base, {entry.ref})).string();
                const std::string output =
                    (folder / encoders::OutputName(base, {entry.ref, std::to_string(edge)}, o.type.extension)).string();
                const GroupRef ref{entry.cursorGroup, group.number};
                // An RGBA type without a fixed size takes the own-size path, which gets the name
                // without edge or extension; the other cases get the full output name.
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
    // Runs even when some groups failed above, so the rest still reach the disk; its errors follow
    // the earlier ones in the job.
    for (const std::optional<std::string>& error : batch.Commit())
        if (error)
            job.errors.push_back(*error);
    // The mapping goes as soon as the file is done.
    job.stored.reset();
}

}  // namespace cli
