// SPDX-License-Identifier: MIT
#pragma once
// The tool's one progress bar: work done out of the whole on standard
// error, drawn only when that is a terminal, so that nothing of it reaches
// a log or a pipe. Any thread may move it.

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>

namespace cli {

class ProgressBar {
public:
    // Drawn when standard error is a terminal.
    explicit ProgressBar(size_t total);
    ProgressBar(bool enabled, size_t total);

    // "[###...] DONE/TOTAL" and `tail`, redrawn at most every tenth of a
    // second.
    void Show(size_t done, const std::string& tail = "");
    // Takes the bar off its line before a message is printed.
    void Clear();
    // The last state, then the line is ended.
    void Finish(size_t done, const std::string& tail = "");

private:
    void Draw(size_t done, const std::string& tail, bool now);

    bool enabled_;
    size_t total_;
    std::mutex mutex_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point lastDraw_{};
};

}  // namespace cli
