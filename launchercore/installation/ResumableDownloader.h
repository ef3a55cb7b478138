#pragma once
// Fetches one remote file (http, https, ftp, ftps) into a local folder, with one request where
// the server allows. Over HTTP(S) a partial local file is continued with a byte-range request,
// used only when the server answers it as a partial response starting exactly where the local
// file ends. The remote length is the one of that answer. Progress is reported once per chunk,
// completion at the end; Cancel works from any thread.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "launchercore/foundation/Errors.h"
#include "launchercore/foundation/InstallConfig.h"
#include "launchercore/installation/DownloadProgressArgs.h"

typedef void CURL;

namespace launchercore {

// The values of the installation's configuration that a download reads (from InstallConfig),
// taken afresh at the start of every download.
struct DownloadSettings {
    int32_t DownloadBufferSize = 8192;  // bytes per chunk: one write and one progress report each
    bool UseCredentials = false;        // send ServerUser and ServerPassword to FTP servers
    std::string ServerUser;
    std::string ServerPassword;
};

// A transfer failure: network, TLS, HTTP error status or FTP refusal.
class DownloadError : public IoError {
public:
    DownloadError(const std::string& what, int curlCode, long status)
        : IoError(what), curlCode_(curlCode), status_(status) {}
    int CurlCode() const noexcept { return curlCode_; }
    // The last HTTP status or FTP reply code seen, 0 when none.
    long Status() const noexcept { return status_; }

private:
    int curlCode_;
    long status_;
};

class ResumableDownloader {
public:
    using DownloadProgressHandler = std::function<void(ResumableDownloader& sender, const DownloadProgressArgs& args)>;
    using CompletedHandler = std::function<void(ResumableDownloader& sender)>;
    using SubscriptionId = uint64_t;

    // Reads DownloadBufferSize, UseCredentials, ServerUser and ServerPassword of `config` at the
    // start of every download; `config` must outlive the downloader.
    explicit ResumableDownloader(const InstallConfig& config);
    explicit ResumableDownloader(DownloadSettings settings);
    // Reads its settings from `source` at the start of every download.
    explicit ResumableDownloader(std::function<DownloadSettings()> source);
    // Cancels a running download and waits for the queued ones of this downloader to end.
    ~ResumableDownloader();
    ResumableDownloader(const ResumableDownloader&) = delete;
    ResumableDownloader& operator=(const ResumableDownloader&) = delete;

    // Blocking download of `url` into `folder` (empty: the current folder). The file is named
    // after the last segment of the final address after redirects, or of `url` when that is no
    // plain file name. Returns when the file is complete or the download was cancelled;
    // Completed is raised only for a complete file. Throws ArgumentError for a missing or
    // malformed address, DownloadError for a transfer failure, IoError when the local file
    // cannot be written.
    void Download(const std::string& url, const std::string& folder = "");
    // Tries the addresses in order; the first that downloads without failure wins. When all
    // fail, the last failure is thrown.
    void DownloadAll(const std::vector<std::string>& urls, const std::string& folder = "");

    // The same on the shared thread pool; answers whether the work was queued. Events are
    // raised on the pool thread; a failure is written to the player log.
    bool DownloadAsync(const std::string& url, const std::string& folder = "");
    bool DownloadAllAsync(const std::vector<std::string>& urls, const std::string& folder = "");

    // Stops the running download; a request made before a download starts is forgotten.
    void Cancel() { cancelRequested_ = true; }
    bool CancelRequested() const { return cancelRequested_; }

    // The local file of the current or latest download.
    std::filesystem::path LocalPath() const;

    // Proxy address for every request ("" or none: the environment's proxy settings).
    std::optional<std::string> Proxy() const;
    void SetProxy(std::optional<std::string> proxy);

    // Event subscription, safe from any thread.
    SubscriptionId AddProgressChanged(DownloadProgressHandler handler);
    void RemoveProgressChanged(SubscriptionId id);
    SubscriptionId AddCompleted(CompletedHandler handler);
    void RemoveCompleted(SubscriptionId id);

    // Raises Completed when it has subscribers.
    void RaiseCompleted();

private:
    struct Transfer;
    template <typename Handler>
    using HandlerList = std::vector<std::pair<SubscriptionId, Handler>>;

    template <typename Handler>
    SubscriptionId Subscribe(std::shared_ptr<const HandlerList<Handler>>& list, Handler handler);
    template <typename Handler>
    void Unsubscribe(std::shared_ptr<const HandlerList<Handler>>& list, SubscriptionId id);
    void SetLocalPath(const std::filesystem::path& path);
    void Fetch(Transfer& transfer, const DownloadSettings& settings);
    void Prepare(const std::string& url, const DownloadSettings& settings, bool useProxy);
    void WarnOnClearLogin(const Transfer& transfer, const DownloadSettings& settings);
    [[noreturn]] void ThrowFailure(const std::string& url, int code, const char* detail);
    void ReportProgress(int64_t received, int64_t total);
    bool StopRequested() const { return cancelRequested_ || disposing_; }
    bool Queue(std::function<void()> work);

    std::function<DownloadSettings()> settings_;
    std::atomic<bool> cancelRequested_{false};
    std::atomic<bool> disposing_{false};

    mutable std::mutex stateLock_;  // local path, proxy, handler lists, queued count
    std::filesystem::path localPath_;
    std::optional<std::string> proxy_;
    SubscriptionId nextId_ = 1;
    std::shared_ptr<const HandlerList<DownloadProgressHandler>> progressHandlers_;
    std::shared_ptr<const HandlerList<CompletedHandler>> completedHandlers_;
    int queued_ = 0;
    std::condition_variable queuedDone_;

    std::mutex downloadLock_;  // one download at a time on the one handle
    CURL* curl_ = nullptr;
    char errorBuffer_[256] = {};
};

}  // namespace launchercore
