// SPDX-License-Identifier: MIT
#include "cli/original_files.h"

#include <algorithm>
#include <filesystem>
#include <optional>

#include "cli/common.h"
#include "encoders/output_name.h"
#include "system/ordered_work.h"
#include "system/safe_file.h"
#include "system/errors.h"
#include "system/limits.h"

namespace cli {

std::string GroupLabel(const catalogue::StoredGroup& group, bool cursorGroup)
{
    return (cursorGroup ? "cursor " : "icon ") + GroupRefText(group, cursorGroup);
}

std::vector<uint8_t> OriginalBytes(const StoredFile& file, const catalogue::StoredGroup& group, bool cursorGroup,
                                   std::vector<std::string>& warnings)
{
    const std::string label = file.path + ": " + GroupLabel(group, cursorGroup);
    std::string leftOut;
    for (const catalogue::LeftOut& why : group.leftOut)
        leftOut += (leftOut.empty() ? "" : "; ") + catalogue::Describe(why);
    if (group.images.empty())
        throw Failure{label + ": no image is whole" + (leftOut.empty() ? "" : " (" + leftOut + ")")};
    auto bytes = catalogue::BuildIconFile(group);
    if (!bytes)
        throw Failure{label + ": the images are too large together for one icon file"};
    // The copy read the images' pages only now: a file cut short since it
    // was listed gives zeros, never an icon.
    file.CheckUnchanged();
    if (!leftOut.empty())
        warnings.push_back(label + ": left out what is not whole: " + leftOut);
    return std::move(*bytes);
}

CopyBudget::CopyBudget(const StoredFile& file)
    : file_(file), bound_(sys::limits::MaxCopiedBytes(file.mapping ? file.mapping->View().size() : 0))
{
}

void CopyBudget::Take(const catalogue::StoredGroup& group, bool cursorGroup)
{
    const uint64_t bytes = catalogue::IconFileBytes(group);
    if (bytes > bound_ - taken_)
        throw Failure{file_.path + ": " + GroupLabel(group, cursorGroup) +
                      ": not copied: the copies of the file's icons would pass " + std::to_string(bound_) +
                      " bytes"};
    taken_ += bytes;
}

OriginalsResult WriteOriginals(const std::string& path, const std::string& dir, std::optional<uint16_t> language)
{
    const StoredFile file = OpenStored(path, language);
    const std::string base = OutputBase(path);
    const std::filesystem::path folder(dir);
    struct Job {
        const catalogue::StoredGroup* group;
        bool cursorGroup;
        std::string output;
    };
    std::vector<Job> jobs;
    for (const auto& group : file.icons.icons)
        jobs.push_back({&group, false,
                        (folder / encoders::OutputName(base, {GroupRefText(group, false)}, group.cursor ? "cur" : "ico"))
                            .string()});
    for (const auto& group : file.icons.cursors)
        jobs.push_back({&group, true, (folder / encoders::OutputName(base, {GroupRefText(group, true)}, "cur")).string()});

    // Results land in each job's own slot, so the report keeps the
    // listing's order whatever order the workers finish in.
    struct Outcome {
        bool written = false;
        std::vector<std::string> warnings;
        std::string error;
    };
    std::vector<Outcome> outcomes(jobs.size());
    std::vector<std::optional<size_t>> placed(jobs.size());
    // The copies are bounded before any is made, in the listing's order.
    CopyBudget budget(file);
    std::vector<bool> allowed(jobs.size(), true);
    for (size_t i = 0; i < jobs.size(); ++i) {
        if (jobs[i].group->images.empty())
            continue;
        try {
            budget.Take(*jobs[i].group, jobs[i].cursorGroup);
        } catch (const Failure& f) {
            outcomes[i].error = f.what();
            allowed[i] = false;
        }
    }
    // Every file reaches the disk in one flush before any is renamed, rather
    // than one flush per file.
    sys::SafeBatch batch;
    sys::ForEachIndex(jobs.size(), sys::CoreCount(), [&](size_t i) {
        const Job& job = jobs[i];
        Outcome& outcome = outcomes[i];
        if (!allowed[i])
            return;
        try {
            placed[i] = batch.Add(job.output, OriginalBytes(file, *job.group, job.cursorGroup, outcome.warnings));
        } catch (const Failure& f) {
            outcome.error = f.what();
        } catch (const std::exception& e) {
            outcome.error = path + ": " + GroupLabel(*job.group, job.cursorGroup) + ": " + e.what();
        }
    });
    const std::vector<std::optional<std::string>> committed = batch.Commit();
    for (size_t i = 0; i < jobs.size(); ++i) {
        if (!placed[i])
            continue;
        const std::optional<std::string>& error = committed[*placed[i]];
        if (!error)
            outcomes[i].written = true;
        else
            outcomes[i].error = path + ": " + GroupLabel(*jobs[i].group, jobs[i].cursorGroup) + ": " + *error;
    }

    OriginalsResult result;
    for (size_t i = 0; i < jobs.size(); ++i) {
        if (outcomes[i].written)
            result.written.push_back(jobs[i].output);
        result.warnings.insert(result.warnings.end(), outcomes[i].warnings.begin(), outcomes[i].warnings.end());
        if (!outcomes[i].error.empty())
            result.errors.push_back(outcomes[i].error);
    }
    return result;
}

}  // namespace cli
