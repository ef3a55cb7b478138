/*
 * Shows overall and step progress on one console line that is redrawn in place. Each setter
 * updates its counters and calls Draw, which does nothing unless standard output is a terminal;
 * elsewhere only Status prints, one line per message.
 */
#include "examples/ConsoleProgressBar.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace examples {
namespace {

constexpr int BarWidth = 30;
constexpr size_t StatusWidth = 60;

}  // namespace

ConsoleProgressBar::ConsoleProgressBar() : terminal_(::isatty(STDOUT_FILENO) != 0) {}

void ConsoleProgressBar::OverallRange(int32_t total) {
    // At least 1, because Draw divides by the total.
    overallTotal_ = std::max(total, 1);
    overallDone_ = 0;
    Draw();
}

void ConsoleProgressBar::OverallAdvance() {
    overallDone_ = std::min(overallDone_ + 1, overallTotal_);
    Draw();
}

void ConsoleProgressBar::StepRange(int32_t total) {
    stepTotal_ = std::max(total, 1);
    stepDone_ = 0;
    Draw();
}

void ConsoleProgressBar::StepAdvance() {
    stepDone_ = std::min(stepDone_ + 1, stepTotal_);
    Draw();
}

void ConsoleProgressBar::StepPercent(int32_t percent) {
    // Percentages become steps out of 100, so Draw needs no second formula.
    stepTotal_ = 100;
    stepDone_ = std::clamp(percent, 0, 100);
    Draw();
}

void ConsoleProgressBar::Status(const std::string& title, const std::string& text) {
    status_ = text.empty() ? title : title.empty() ? text : title + ": " + text;
    if (!terminal_) std::printf("  %s\n", status_.c_str());
    Draw();
}

void ConsoleProgressBar::Finish() {
    // Leaves the bar's line, so later output starts on a fresh one.
    if (terminal_ && drawn_) std::printf("\n");
    drawn_ = false;
    std::fflush(stdout);
}

void ConsoleProgressBar::Draw() {
    if (!terminal_) return;
    // Multiplies first: 1 of 4 gives 30 / 4 = 7 marks and 23 dots.
    const int filled = overallDone_ * BarWidth / overallTotal_;
    const int stepPercent = stepDone_ * 100 / stepTotal_;
    std::string status = status_.size() > StatusWidth ? status_.substr(0, StatusWidth - 3) + "..." : status_;
    // Returns to the line's start and erases it, so a shorter status leaves no remnants.
    std::printf("\r\033[K[%s%s] %3d%% | step %3d%% | %s", std::string(filled, '#').c_str(),
                std::string(BarWidth - filled, '.').c_str(), overallDone_ * 100 / overallTotal_, stepPercent,
                status.c_str());
    std::fflush(stdout);
    drawn_ = true;
}

}  // namespace examples
