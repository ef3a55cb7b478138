#pragma once
#include <any>
#include <cstdint>

namespace launchercore {

// One progress report of a download. ReceivedBytes counts the bytes that were already present
// before a resume.
struct DownloadProgressArgs {
    // Percent is received / total * 100, truncated toward zero; 0 when total is 0 or less.
    DownloadProgressArgs(int64_t total, int64_t received);
    explicit DownloadProgressArgs(std::any userState);
    DownloadProgressArgs(int32_t percent, std::any userState);

    int32_t Percent = 0;
    std::any UserState;  // an opaque caller object
    int64_t TotalBytes = 0;
    int64_t ReceivedBytes = 0;
};

}  // namespace launchercore
