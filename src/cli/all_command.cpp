// SPDX-License-Identifier: MIT
// all: every icon of a file, at one size or at each size it holds, saved
// by a pool of workers.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <set>

#include "cli/batch.h"
#include "cli/commands.h"
#include "cli/cursor_theme.h"
#include "cli/common.h"
#include "cli/original_files.h"
#include "cli/progress_bar.h"
#include "cli/stored_file.h"
#include "catalogue/icon_containers.h"
#include "encoders/output_name.h"
#include "system/mapped_file.h"
#include "system/ordered_work.h"

namespace cli {

namespace {

bool MayHoldCursorGroups(const std::string& file)
{
    const sys::MappedFile mapped = sys::MappedFile::Open(file);
    const catalogue::ContainerKind kind = catalogue::DetectContainer(mapped.View());
    return kind == catalogue::ContainerKind::Pe || kind == catalogue::ContainerKind::Ne || kind == catalogue::ContainerKind::Res;
}

// An animated cursor as BASE-EDGE.png animations: at SIZE, or at every
// edge its frames hold.
int WriteAnimations(const std::string& file, const std::string& dir, const Arguments& args)
{
    if (args.language)
        throw UsageError{"all --type apng takes no --language"};
    RequireFile(file);
    std::set<int> edges;
    if (args.size) {
        edges.insert(CheckedSize(*args.size));
    } else {
        const StoredFile stored = OpenStored(file, std::nullopt);
        if (stored.icons.kind != catalogue::FileKind::Ani)
            throw Failure{file + ": --type apng takes animated cursors"};
        for (const auto& frame : stored.icons.icons)
            for (const auto& image : frame.images)
                edges.insert(image.info.Edge());
    }
    // Every animation is within the bound before the first is made.
    CheckAnimationsFit(file, {edges.begin(), edges.end()});
    MakeFolder(dir);
    const std::string base = OutputBase(file);
    for (const int edge : edges) {
        const std::string output =
            (std::filesystem::path(dir) / encoders::OutputName(base, {std::to_string(edge)}, "png")).string();
        try {
            sys::WriteFileReplacing(output, AnimationPng(file, edge));
        } catch (const sys::Exception& e) {
            throw Failure{e.what()};
        }
    }
    return kExitOk;
}

}  // namespace

int RunAll(int argc, char** argv)
{
    const Arguments args = ParseArguments(argc, argv, 2, true, true);
    if (!args.positional.empty() && IsBatch(args, args.positional.size() - 1))
        return RunAllBatch(args);
    if (args.positional.size() != 2 || args.json)
        throw UsageError{"all takes FILE DIR"};
    if (args.original && (args.type || args.size))
        throw UsageError{"all --original writes the icons as stored: no --type or --size"};
    const std::string& file = args.positional[0];
    const std::string& dir = args.positional[1];
    if (args.original) {
        RequireFile(file);
        MakeFolder(dir);
        const OriginalsResult result = WriteOriginals(file, dir, args.language);
        for (const auto& message : result.warnings)
            std::fprintf(stderr, "sowilak-extract: warning: %s\n", Printable(message).c_str());
        for (const auto& message : result.errors)
            std::fprintf(stderr, "sowilak-extract: %s\n", Printable(message).c_str());
        return result.errors.empty() ? kExitOk : kExitFailure;
    }
    if (args.type && IsAnimationType(*args.type))
        return WriteAnimations(file, dir, args);
    // Not the window's saves: the RGBA PNG keeps every icon's transparency.
    const TypeInfo type = args.type ? TypeOption(*args.type) : kRgbaPng;
    std::optional<int> size;
    if (args.size)
        size = CheckedSize(*args.size);
    RequireFile(file);
    MakeFolder(dir);

    // With a language the icons come from the stored groups; without, from
    // the window's own reader.
    std::optional<StoredFile> stored;
    std::vector<std::vector<catalogue::ImageInfo>> icons;
    if (args.language) {
        stored = OpenStored(file, args.language);
        for (const auto& group : stored->icons.icons) {
            icons.emplace_back();
            for (const auto& image : group.images)
                icons.back().push_back({image.info.width, image.info.height, image.info.bitCount, image.info.png});
        }
    } else {
        try {
            icons = IconsOf(file);
        } catch (const Failure&) {
            // A file of cursors alone still gives their pictures.
            NotStored why;
            stored = TryOpenStored(file, std::nullopt, why);
            if (!stored || stored->icons.cursors.empty())
                throw;
        }
    }
    // Cursor groups' pictures follow the icons', as BASE-cN-EDGE; only
    // executables and resource files hold them, so nothing else is read a
    // second time for them (a package would start its reader again).
    if (!stored && MayHoldCursorGroups(file)) {
        NotStored why;
        stored = TryOpenStored(file, std::nullopt, why);
    }
    if (icons.empty() && (!stored || stored->icons.cursors.empty()))
        throw Failure{file + ": the file holds no icons"};

    struct Job {
        GroupRef ref;
        int edge;
    };
    std::vector<Job> jobs;
    const auto addJobs = [&](const GroupRef& ref, const std::vector<catalogue::ImageInfo>& images) {
        std::set<int> edges;
        if (size)
            edges.insert(*size);
        else
            for (const auto& image : images)
                edges.insert(std::max(image.width, image.height));
        for (int edge : edges)
            jobs.push_back({ref, edge});
    };
    for (size_t number = 0; number < icons.size(); ++number)
        addJobs({false, static_cast<int>(number)}, icons[number]);
    if (stored)
        for (const auto& group : stored->icons.cursors) {
            std::vector<catalogue::ImageInfo> images;
            for (const auto& image : group.images)
                images.push_back({image.info.width, image.info.height, image.info.bitCount, image.info.png});
            if (!images.empty())
                addJobs({true, group.number}, images);
        }

    const std::string base = OutputBase(file);
    ProgressBar progress(jobs.size());
    std::atomic<size_t> done{0};
    std::mutex errorsMutex;
    std::vector<std::string> errors;
    // The files go to disk together, one flush for every batch of them.
    sys::SafeBatch batch;
    sys::ForEachIndex(jobs.size(), sys::CoreCount(), [&](size_t i) {
        const Job& job = jobs[i];
        const std::string ref = (job.ref.cursorGroup ? "c" : "") + std::to_string(job.ref.number);
        const std::string stem = (std::filesystem::path(dir) / encoders::OutputName(base, {ref})).string();
        const std::string output =
            (std::filesystem::path(dir) / encoders::OutputName(base, {ref, std::to_string(job.edge)}, type.extension))
                .string();
        // Icons as the window reads them, unless a language chose among
        // the stored groups; cursor groups from those.
        const StoredFile* from = args.language || job.ref.cursorGroup ? &*stored : nullptr;
        try {
            Pictures pics;
            // Without a size each image keeps its own shape.
            if (type.rgba && !size)
                SaveOwnSize(from, file, job.ref, job.edge, stem, batch);
            else if (from)
                SaveStored(pics, *from, job.ref, job.edge, type, output, &batch);
            else
                SaveOne(pics, file, job.ref.number, job.edge, type, output, &batch);
        } catch (const Failure& f) {
            std::lock_guard<std::mutex> lock(errorsMutex);
            errors.push_back(f.what());
        } catch (const std::exception& e) {
            std::lock_guard<std::mutex> lock(errorsMutex);
            errors.push_back(file + ": " + (job.ref.cursorGroup ? "cursor c" : "icon ") +
                             std::to_string(job.ref.number) + ": " + e.what());
        }
        progress.Show(++done);
    });
    progress.Finish(done);
    for (const std::optional<std::string>& error : batch.Commit())
        if (error)
            errors.push_back(file + ": " + *error);

    for (const auto& message : errors)
        std::fprintf(stderr, "sowilak-extract: %s\n", Printable(message).c_str());
    return errors.empty() ? kExitOk : kExitFailure;
}

}  // namespace cli
