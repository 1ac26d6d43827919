// SPDX-License-Identifier: MIT
#pragma once
// The batch form's last stage, in the walk's order: each file counted,
// listed (as text at once, or kept for the JSON document), its messages
// printed; then the summary and the exit status.

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

#include "cli/batch_files.h"
#include "cli/batch_tally.h"
#include "cli/progress_bar.h"

namespace cli {

class BatchReport {
public:
    // `total`: the files the walk will give, for the bar (0 when none is
    // drawn).
    BatchReport(const BatchOptions& options, bool bar, size_t total);

    void Report(FileJob& job);
    // The listing's end (the JSON document, or nothing more), the summary
    // line and the exit status.
    int Finish();

private:
    void Message(const std::string& text);
    void Skipped(const FileJob& job);
    void Listed(FileJob& job);
    void ListText(const FileJob& job);
    void ListJson(FileJob& job);

    const BatchOptions& o_;
    ProgressBar progress_;
    BatchTally tally_;
    size_t reportedFiles_ = 0;
    bool firstListed_ = true;
    nlohmann::ordered_json files_ = nlohmann::ordered_json::array();  // list --json
};

}  // namespace cli
