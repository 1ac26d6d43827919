// SPDX-License-Identifier: MIT
#include "cli/original_files.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#include "cli/common.h"
#include "system/safe_file.h"
#include "system/errors.h"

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

OriginalsResult WriteOriginals(const std::string& path, const std::string& dir, std::optional<uint16_t> language)
{
    const StoredFile file = OpenStored(path, language);
    const std::string base = std::filesystem::path(path).stem().string();
    struct Job {
        const catalogue::StoredGroup* group;
        bool cursorGroup;
        std::string output;
    };
    std::vector<Job> jobs;
    for (const auto& group : file.icons.icons)
        jobs.push_back({&group, false,
                        (std::filesystem::path(dir) /
                         (base + "-" + std::to_string(group.number) + (group.cursor ? ".cur" : ".ico")))
                            .string()});
    for (const auto& group : file.icons.cursors)
        jobs.push_back({&group, true,
                        (std::filesystem::path(dir) / (base + "-c" + std::to_string(group.number) + ".cur"))
                            .string()});

    // Results land in each job's own slot, so the report keeps the
    // listing's order whatever order the workers finish in.
    struct Outcome {
        bool written = false;
        std::vector<std::string> warnings;
        std::string error;
    };
    std::vector<Outcome> outcomes(jobs.size());
    std::vector<std::optional<size_t>> placed(jobs.size());
    // Every file reaches the disk in one flush before any is renamed, rather
    // than one flush per file.
    sys::SafeBatch batch;
    std::atomic<size_t> next{0};
    auto worker = [&] {
        for (size_t i = next++; i < jobs.size(); i = next++) {
            const Job& job = jobs[i];
            Outcome& outcome = outcomes[i];
            try {
                placed[i] = batch.Add(job.output, OriginalBytes(file, *job.group, job.cursorGroup, outcome.warnings));
            } catch (const Failure& f) {
                outcome.error = f.what();
            } catch (const std::exception& e) {
                outcome.error = path + ": " + GroupLabel(*job.group, job.cursorGroup) + ": " + e.what();
            }
        }
    };
    const unsigned threads =
        std::max(1u, std::min(std::max(1u, std::thread::hardware_concurrency()), static_cast<unsigned>(jobs.size())));
    {
        std::vector<std::jthread> pool;
        for (unsigned t = 1; t < threads; ++t)
            pool.emplace_back(worker);
        worker();
    }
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
