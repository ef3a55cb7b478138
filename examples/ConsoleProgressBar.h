#pragma once
// A one-line progress display for a terminal, fed by the update engines' notifications: the
// overall bar, the current step's percentage and the latest status text. Without a terminal
// it prints each status on its own line instead of redrawing.
#include <cstdint>
#include <string>

namespace examples {

class ConsoleProgressBar {
public:
    ConsoleProgressBar();

    void OverallRange(int32_t total);
    void OverallAdvance();
    void StepRange(int32_t total);
    void StepAdvance();
    void StepPercent(int32_t percent);
    void Status(const std::string& title, const std::string& text);
    // Ends the redrawn line so that ordinary output can follow.
    void Finish();

private:
    void Draw();

    bool terminal_;
    int32_t overallTotal_ = 1;
    int32_t overallDone_ = 0;
    int32_t stepTotal_ = 1;
    int32_t stepDone_ = 0;
    std::string status_;
    bool drawn_ = false;
};

}  // namespace examples
