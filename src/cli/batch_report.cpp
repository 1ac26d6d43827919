// SPDX-License-Identifier: MIT
#include "cli/batch_report.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/json_listing.h"

namespace cli {

namespace {

using json = nlohmann::ordered_json;

// Takes finished jobs one at a time, counts each in the tally and sends its output on: listings to
// standard output, messages to standard error, with the progress bar redrawn after every job. Text
// listings are printed at once, while JSON listings gather until the end and come out as one
// document. The jobs must arrive in the order wanted in the output, since nothing here sorts them.
// The closing step comes once, after the last job, because it gives away the gathered JSON and
// works out the exit status from the tally.
void Print(const std::string& text)
{
    if (!text.empty())
        std::fwrite(text.data(), 1, text.size(), stdout);
}

// The bar's words: the files are what it counts.
std::string FilesAndIcons(const BatchTally& t)
{
    return " files, " + std::to_string(t.icons) + " icons";
}

}  // namespace

// The options are kept by reference and must outlive the report.
BatchReport::BatchReport(const BatchOptions& options, bool bar, size_t total)
    : o_(options), progress_(bar, total)
{
}

void BatchReport::Message(const std::string& text)
{
    // The bar is cleared first so that the message doesn't run into it; Report draws it again once
    // the job is done.
    progress_.Clear();
    std::fprintf(stderr, "sowilak-extract: %s\n", Printable(text).c_str());
}

void BatchReport::Report(FileJob& job)
{
    // Counts what the walk gave as files, whatever became of them, so the bar moves for an
    // unreadable file but not for a link or a folder.
    if (job.item.event == sys::WalkEvent::File)
        ++reportedFiles_;
    switch (job.kind) {
    case FileJob::Kind::Error:
        ++tally_.errors;
        Message(job.item.path + ": " + job.reason);
        break;
    case FileJob::Kind::NoIcons:
        ++tally_.files;
        ++tally_.noIcons;
        if (o_.verbose)
            Message("skipped " + job.item.path + ": " + job.reason);
        break;
    case FileJob::Kind::Unreadable:
        // A file that could not be opened counts as read and as unreadable; something the walk
        // itself could not read counts only as unreadable.
        if (job.item.event == sys::WalkEvent::File)
            ++tally_.files;
        ++tally_.unreadable;
        if (o_.verbose)
            Message("skipped " + job.item.path + ": " + job.reason);
        break;
    case FileJob::Kind::Skipped:
        Skipped(job);
        break;
    case FileJob::Kind::Listed:
        Listed(job);
        break;
    }
    progress_.Show(reportedFiles_, FilesAndIcons(tally_));
}

void BatchReport::Skipped(const FileJob& job)
{
    switch (job.item.event) {
    case sys::WalkEvent::Link: ++tally_.links; break;
    case sys::WalkEvent::Special: ++tally_.special; break;
    case sys::WalkEvent::Loop: ++tally_.loops; break;
    // Whatever is not a link, a special file or a loop is counted as too deep, so a new kind of
    // skip event needs its own case here.
    default: ++tally_.tooDeep; break;
    }
    if (o_.verbose)
        Message("skipped " + job.item.path + ": " + job.reason);
}

void BatchReport::Listed(FileJob& job)
{
    ++tally_.files;
    ++tally_.withIcons;
    for (const GroupEntry& entry : job.groups) {
        // Repeats count as icons too: five icons of which two are repeats give icons 5 and
        // duplicates 2.
        ++tally_.icons;
        if (!entry.same)
            continue;
        ++tally_.duplicates;
        if (o_.mode == BatchMode::All && o_.verbose)
            Message(job.item.path + ": " + (entry.cursorGroup ? "cursor " : "icon ") + entry.ref +
                    " not written: the same as " + entry.same->ref + " of " + entry.same->path);
    }
    if (o_.mode == BatchMode::List) {
        if (o_.json)
            ListJson(job);
        else
            ListText(job);
    }
    // From the second listed file on, the text listing starts with a blank line; files without
    // icons don't change this.
    firstListed_ = false;
    for (const auto& warning : job.warnings)
        Message("warning: " + warning);
    for (const auto& error : job.errors)
        Message(error);
    // Every failed write counts by itself, and a single one is enough to make the exit status a
    // failure.
    tally_.errors += job.errors.size();
}

void BatchReport::ListText(const FileJob& job)
{
    std::string out = (firstListed_ ? "" : "\n") + Printable(job.item.path) + ":\n";
    for (const GroupEntry& entry : job.groups) {
        out += entry.ref + "\t" + entry.images;
        if (entry.same)
            out += "\t= " + entry.same->ref + " " + Printable(entry.same->path);
        out += "\n";
    }
    Print(out);
}

void BatchReport::ListJson(FileJob& job)
{
    // With --unique the array is there even when it is empty, so a reader of the JSON can count on
    // the key.
    if (o_.unique) {
        json duplicates = json::array();
        for (const GroupEntry& entry : job.groups)
            if (entry.same)
                duplicates.push_back(
                    {{"ref", entry.ref}, {"same_as", {{"file", entry.same->path}, {"ref", entry.same->ref}}}});
        job.listing["duplicates"] = std::move(duplicates);
    }
    files_.push_back(std::move(job.listing));
}

int BatchReport::Finish()
{
    progress_.Finish(reportedFiles_, FilesAndIcons(tally_));
    if (o_.mode == BatchMode::List && o_.json) {
        json document = {{"files", std::move(files_)}, {"summary", SummaryJson(tally_, o_.unique)}};
        Print(DumpJson(document));
    }
    // Standard output is buffered, so a full disk or a closed pipe may show only at the flush;
    // ferror also catches a write that failed earlier.
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        throw Failure{std::string("standard output: ") + std::strerror(errno)};

    if (o_.verbose || tally_.Skipped() > 0)
        Message(SummaryLine(tally_, o_.unique));
    // Finding no icons at all is a failure even when no error was counted.
    if (tally_.withIcons == 0) {
        Message("no icons found");
        return kExitFailure;
    }
    return tally_.errors == 0 ? kExitOk : kExitFailure;
}

}  // namespace cli
