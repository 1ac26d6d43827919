// SPDX-License-Identifier: MIT
#include "cli/progress_bar.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace cli {

namespace {

constexpr auto kInterval = std::chrono::milliseconds(100);
constexpr size_t kWidth = 30;

}  // namespace

ProgressBar::ProgressBar(size_t total) : ProgressBar(::isatty(STDERR_FILENO) == 1, total) {}

ProgressBar::ProgressBar(bool enabled, size_t total) : enabled_(enabled), total_(total) {}

void ProgressBar::Show(size_t done, const std::string& tail)
{
    Draw(done, tail, false);
}

void ProgressBar::Finish(size_t done, const std::string& tail)
{
    if (!enabled_)
        return;
    Draw(done, tail, true);
    std::fputc('\n', stderr);
}

void ProgressBar::Clear()
{
    if (!enabled_)
        return;
    std::lock_guard lock(mutex_);
    if (drawn_) {
        std::fputs("\r\033[K", stderr);
        drawn_ = false;
    }
}

void ProgressBar::Draw(size_t done, const std::string& tail, bool now)
{
    if (!enabled_)
        return;
    std::lock_guard lock(mutex_);
    const auto time = std::chrono::steady_clock::now();
    if (!now && drawn_ && time - lastDraw_ < kInterval)
        return;
    lastDraw_ = time;
    drawn_ = true;
    const size_t filled = total_ ? std::min(kWidth, done * kWidth / total_) : kWidth;
    std::fprintf(stderr, "\r[%s%s] %zu/%zu%s", std::string(filled, '#').c_str(),
                 std::string(kWidth - filled, '.').c_str(), done, total_, tail.c_str());
    std::fflush(stderr);
}

}  // namespace cli
