#include "launchercore/installation/DownloadProgressArgs.h"

#include <algorithm>
#include <utility>

namespace launchercore {

DownloadProgressArgs::DownloadProgressArgs(int64_t total, int64_t received) : TotalBytes(total), ReceivedBytes(received) {
    if (total <= 0) return;
    double percent = static_cast<double>(received) / static_cast<double>(total) * 100.0;
    // Kept inside int32 so a server that sends more than it announced cannot overflow it.
    Percent = static_cast<int32_t>(std::clamp(percent, -2147483648.0, 2147483647.0));
}

DownloadProgressArgs::DownloadProgressArgs(std::any userState) : UserState(std::move(userState)) {}

DownloadProgressArgs::DownloadProgressArgs(int32_t percent, std::any userState)
    : Percent(percent), UserState(std::move(userState)) {}

}  // namespace launchercore
