#include "launchercore/installation/ResumableDownloader.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>

#include "engine/Debug.h"
#include "launchercore/foundation/TransferPolicy.h"
#include "platform/FileIo.h"
#include "platform/ThreadPool.h"
#include "platform/Url.h"

namespace launchercore {
namespace {

// libcurl's limits for its receive buffer.
constexpr long minCurlBuffer = 1024;
constexpr long maxCurlBuffer = CURL_MAX_READ_SIZE;
constexpr long minReceiveBuffer = 64 * 1024;

// `prefix` is lower case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(),
                      [](char lower, char c) { return std::tolower(static_cast<unsigned char>(c)) == lower; });
}

bool IsFtp(const std::string& url) {
    const std::string scheme = TransferPolicy::Scheme(url);
    return scheme == "ftp" || scheme == "ftps";
}

// The decoded last path segment of an address when it is a plain file name.
std::optional<std::string> PlainFileName(const std::string& url) {
    auto parsed = platform::Url::Parse(url);
    if (!parsed) return std::nullopt;
    const std::string path = parsed->Path();  // ftp's ";type=i" is not part of the name
    const std::string last = path.substr(path.rfind('/') + 1);
    auto name = platform::Url::Decode(last);
    if (!name || name->empty() || *name == "." || *name == ".." || name->find_first_of("/\\") != std::string::npos)
        return std::nullopt;
    return name;
}

// A folder given as a file address ("file:///data/x", "file:/data/x") means the plain path.
std::filesystem::path CleanFolder(std::string folder) {
    for (std::string_view prefix : {"file://", "file:"}) {
        if (StartsWithNoCase(folder, prefix)) folder.erase(0, prefix.size());
    }
    return folder;
}

}  // namespace

// One request of a download and what its answer showed so far. Where the body goes is decided
// from the answer itself: its status, its final address and its own length.
struct ResumableDownloader::Transfer {
    ResumableDownloader* Self = nullptr;
    std::string Url;
    std::filesystem::path Folder;
    std::filesystem::path Path;  // before the answer: the local file a range continues
    int Fd = -1;
    int64_t ContentLength = -1;
    int64_t RangeStart = 0;  // bytes asked to skip; 0: the whole body
    int64_t Received = 0;
    std::size_t ChunkSize = 8192;

    long Status = 0;
    int64_t ContentRangeStart = -1;
    int64_t ContentRangeTotal = -1;
    bool Checked = false;
    bool Fresh = false;            // the local file was started anew by this request
    bool Restart = false;          // the answer cannot continue the local file: ask for the whole
    bool AlreadyComplete = false;  // the local file already holds the whole remote file
    bool HttpError = false;
    bool Cancelled = false;
    bool FtpGreeted = false;     // a new FTP control connection: a login follows
    bool FtpTlsStarted = false;  // the server accepted AUTH TLS
    int WriteErrno = 0;
    std::exception_ptr Failure;  // of a handler or of the answer's address

    ~Transfer() {
        if (Fd >= 0) ::close(Fd);
    }

    // The local file named by the final address after redirects (or by the requested one).
    std::filesystem::path FinalPath() const {
        char* effective = nullptr;
        curl_easy_getinfo(Self->curl_, CURLINFO_EFFECTIVE_URL, &effective);
        auto name = effective ? PlainFileName(effective) : std::nullopt;
        if (!name) name = PlainFileName(Url);
        if (!name) throw ArgumentError("the download address names no file: " + TransferPolicy::Redact(Url));
        return Folder / *name;
    }

    bool Open(bool fresh) {
        Fresh = fresh;
        Self->SetLocalPath(Path);
        if (fresh && ::unlink(Path.c_str()) != 0 && errno != ENOENT) {
            WriteErrno = errno;
            return false;
        }
        Fd = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (Fd < 0) WriteErrno = errno;
        return Fd >= 0;
    }

    // Decides, once the answer's headers are known, whether and where its body is written.
    bool CheckAnswer() {
        Checked = true;
        curl_off_t bodyLength = -1;
        curl_easy_getinfo(Self->curl_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &bodyLength);
        std::filesystem::path path;
        try {
            path = FinalPath();
        } catch (...) {
            Failure = std::current_exception();
            return false;
        }
        if (Status >= 400) {
            // Nothing after the local file's end: complete when the remote file is just as long.
            if (Status == 416 && RangeStart > 0) {
                AlreadyComplete = ContentRangeTotal == RangeStart && path == Path;
                Restart = !AlreadyComplete;
            } else {
                HttpError = true;
            }
            return false;
        }
        if (RangeStart > 0) {
            if (path != Path) {  // redirected to another file than the one continued
                Restart = true;
                return false;
            }
            if (Status == 206 && ContentRangeStart == RangeStart) {
                ContentLength = ContentRangeTotal >= 0 ? ContentRangeTotal : bodyLength >= 0 ? RangeStart + bodyLength : -1;
                return Open(false);
            }
            if (Status == 206) {  // never splice bytes at another offset
                Restart = true;
                return false;
            }
            // The range was ignored: the body is the whole file.
            RangeStart = 0;
            Received = 0;
        }
        Path = path;
        ContentLength = bodyLength;
        return Open(true);
    }

    static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
        auto& self = *static_cast<Transfer*>(user);
        std::string_view line(data, size * count);
        if (line.rfind("220", 0) == 0) {
            self.FtpGreeted = true;
        } else if (line.rfind("234", 0) == 0) {
            self.FtpTlsStarted = true;
        } else if (line.rfind("HTTP/", 0) == 0) {
            // A new answer (after a redirect or an interim answer) starts over.
            auto space = line.find(' ');
            self.Status = space == std::string_view::npos ? 0 : std::strtol(std::string(line.substr(space + 1, 3)).c_str(), nullptr, 10);
            self.ContentRangeStart = -1;
            self.ContentRangeTotal = -1;
        } else if (StartsWithNoCase(line, "content-range:")) {
            // "bytes first-last/total", or "bytes */total" refusing a range
            std::string value(line.substr(14));
            auto bytes = value.find("bytes");
            if (bytes != std::string::npos) {
                const char* start = value.c_str() + bytes + 5;
                while (*start == ' ') ++start;
                char* end = nullptr;
                errno = 0;
                long long first = std::strtoll(start, &end, 10);
                if (end != start && *end == '-' && errno == 0 && first >= 0) self.ContentRangeStart = first;
                auto slash = value.find('/', bytes);
                if (slash != std::string::npos) {
                    start = value.c_str() + slash + 1;
                    errno = 0;
                    long long total = std::strtoll(start, &end, 10);
                    if (end != start && errno == 0 && total >= 0) self.ContentRangeTotal = total;
                }
            }
        }
        return size * count;
    }

    static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
        auto& self = *static_cast<Transfer*>(user);
        std::size_t total = size * count;
        if (!self.Checked && !self.CheckAnswer()) return 0;
        try {
            for (std::size_t done = 0; done < total;) {
                if (self.Self->StopRequested()) {
                    self.Cancelled = true;  // the bytes just read are not written
                    return 0;
                }
                std::size_t n = std::min(self.ChunkSize, total - done);
                if (!platform::WriteAll(self.Fd, data + done, n)) {
                    self.WriteErrno = errno ? errno : EIO;
                    return 0;
                }
                done += n;
                self.Received += static_cast<int64_t>(n);
                if (self.ContentLength >= 0) self.Self->ReportProgress(self.Received, self.ContentLength);
                if (self.Self->StopRequested()) {
                    self.Cancelled = true;
                    return 0;
                }
            }
        } catch (...) {
            // A handler's failure must not unwind through libcurl; it is thrown after the transfer.
            self.Failure = std::current_exception();
            return 0;
        }
        return total;
    }
};

namespace {

// Lets a cancel stop a transfer that is waiting for data.
int OnTransferInfo(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::atomic<bool>*>(user)->load() ? 1 : 0;
}

}  // namespace

ResumableDownloader::ResumableDownloader(const InstallConfig& config)
    : ResumableDownloader([&config] {
          return DownloadSettings{.DownloadBufferSize = config.DownloadBufferSize,
                                  .UseCredentials = config.UseCredentials,
                                  .ServerUser = config.ServerUser,
                                  .ServerPassword = config.ServerPassword};
      }) {}

ResumableDownloader::ResumableDownloader(DownloadSettings settings)
    : ResumableDownloader([settings] { return settings; }) {}

ResumableDownloader::ResumableDownloader(std::function<DownloadSettings()> source)
    : settings_(std::move(source)),
      progressHandlers_(std::make_shared<const HandlerList<DownloadProgressHandler>>()),
      completedHandlers_(std::make_shared<const HandlerList<CompletedHandler>>()) {}

ResumableDownloader::~ResumableDownloader() {
    disposing_ = true;
    cancelRequested_ = true;
    {
        std::unique_lock guard(stateLock_);
        queuedDone_.wait(guard, [this] { return queued_ == 0; });
    }
    std::lock_guard busy(downloadLock_);
    if (curl_) curl_easy_cleanup(curl_);
}

std::filesystem::path ResumableDownloader::LocalPath() const {
    std::lock_guard guard(stateLock_);
    return localPath_;
}

std::optional<std::string> ResumableDownloader::Proxy() const {
    std::lock_guard guard(stateLock_);
    return proxy_;
}

void ResumableDownloader::SetProxy(std::optional<std::string> proxy) {
    std::lock_guard guard(stateLock_);
    proxy_ = std::move(proxy);
}

// Handler lists are replaced, never changed in place, so raising can use a snapshot.
template <typename Handler>
ResumableDownloader::SubscriptionId ResumableDownloader::Subscribe(std::shared_ptr<const HandlerList<Handler>>& list,
                                                                   Handler handler) {
    std::lock_guard guard(stateLock_);
    auto copy = std::make_shared<HandlerList<Handler>>(*list);
    copy->emplace_back(nextId_, std::move(handler));
    list = std::move(copy);
    return nextId_++;
}

template <typename Handler>
void ResumableDownloader::Unsubscribe(std::shared_ptr<const HandlerList<Handler>>& list, SubscriptionId id) {
    std::lock_guard guard(stateLock_);
    auto copy = std::make_shared<HandlerList<Handler>>(*list);
    std::erase_if(*copy, [id](const auto& entry) { return entry.first == id; });
    list = std::move(copy);
}

ResumableDownloader::SubscriptionId ResumableDownloader::AddProgressChanged(DownloadProgressHandler handler) {
    return Subscribe(progressHandlers_, std::move(handler));
}
void ResumableDownloader::RemoveProgressChanged(SubscriptionId id) { Unsubscribe(progressHandlers_, id); }
ResumableDownloader::SubscriptionId ResumableDownloader::AddCompleted(CompletedHandler handler) {
    return Subscribe(completedHandlers_, std::move(handler));
}
void ResumableDownloader::RemoveCompleted(SubscriptionId id) { Unsubscribe(completedHandlers_, id); }

void ResumableDownloader::RaiseCompleted() {
    std::shared_ptr<const HandlerList<CompletedHandler>> handlers;
    {
        std::lock_guard guard(stateLock_);
        handlers = completedHandlers_;
    }
    for (const auto& entry : *handlers) entry.second(*this);
}

void ResumableDownloader::ReportProgress(int64_t received, int64_t total) {
    std::shared_ptr<const HandlerList<DownloadProgressHandler>> handlers;
    {
        std::lock_guard guard(stateLock_);
        handlers = progressHandlers_;
    }
    if (handlers->empty()) return;
    DownloadProgressArgs args(total, received);
    for (const auto& entry : *handlers) entry.second(*this, args);
}

void ResumableDownloader::Prepare(const std::string& url, const DownloadSettings& settings, bool useProxy) {
    curl_easy_reset(curl_);
    errorBuffer_[0] = '\0';
    curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
    TransferPolicy::Apply(curl_, url);
    curl_easy_setopt(curl_, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl_, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, errorBuffer_);
    curl_easy_setopt(curl_, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl_, CURLOPT_XFERINFOFUNCTION, OnTransferInfo);
    curl_easy_setopt(curl_, CURLOPT_XFERINFODATA, &cancelRequested_);
    auto proxy = Proxy();
    if (!useProxy)
        curl_easy_setopt(curl_, CURLOPT_PROXY, "");
    else if (proxy && !proxy->empty())
        curl_easy_setopt(curl_, CURLOPT_PROXY, proxy->c_str());
    if (IsFtp(url) && settings.UseCredentials) {
        curl_easy_setopt(curl_, CURLOPT_USERNAME, settings.ServerUser.c_str());
        curl_easy_setopt(curl_, CURLOPT_PASSWORD, settings.ServerPassword.c_str());
        // Log in over TLS whenever the server offers it (ftps:// requires it anyway).
        curl_easy_setopt(curl_, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
    }
}

void ResumableDownloader::ThrowFailure(const std::string& url, int code, const char* detail) {
    long status = 0;
    curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
    std::string where = TransferPolicy::Redact(url);
    std::string reason = detail && *detail ? detail : curl_easy_strerror(static_cast<CURLcode>(code));
    if (auto refused = TransferPolicy::RefusedRedirect(curl_, url, code))
        throw DownloadError("download failed: " + *refused, code, status);
    if (code == CURLE_URL_MALFORMAT || code == CURLE_UNSUPPORTED_PROTOCOL)
        throw ArgumentError("not a valid download address: " + where + " (" + reason + ")");
    if (IsFtp(url) && status == 426) throw ArgumentError("the FTP server aborted the transfer of " + where);
    throw DownloadError("download of " + where + " failed: " + reason, code, status);
}

void ResumableDownloader::WarnOnClearLogin(const Transfer& transfer, const DownloadSettings& settings) {
    // ftps:// is TLS from the start; ftp:// logs in over TLS only when AUTH TLS was accepted.
    if (settings.UseCredentials && transfer.FtpGreeted && !transfer.FtpTlsStarted &&
        TransferPolicy::Scheme(transfer.Url) == "ftp")
        engine::Debug::LogWarning("the FTP server of " + TransferPolicy::Redact(transfer.Url) +
                                  " offers no TLS: the server credentials were sent in clear");
}

void ResumableDownloader::SetLocalPath(const std::filesystem::path& path) {
    std::lock_guard guard(stateLock_);
    localPath_ = path;
}

void ResumableDownloader::Fetch(Transfer& transfer, const DownloadSettings& settings) {
    Prepare(transfer.Url, settings, true);
    curl_easy_setopt(curl_, CURLOPT_HTTPGET, 1L);
    // The answer's status is checked by the transfer itself, so an unsatisfiable range still
    // tells the remote length.
    curl_easy_setopt(curl_, CURLOPT_FAILONERROR, 0L);
    // libcurl receives in larger blocks (fewer system calls); OnBody still writes and reports
    // in chunks of the configured buffer size.
    long buffer = std::clamp(std::max(static_cast<long>(settings.DownloadBufferSize), minReceiveBuffer), minCurlBuffer,
                             maxCurlBuffer);
    curl_easy_setopt(curl_, CURLOPT_BUFFERSIZE, buffer);
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &Transfer::OnBody);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
    curl_easy_setopt(curl_, CURLOPT_HEADERDATA, &transfer);
    std::string range = std::to_string(transfer.RangeStart) + "-";
    if (transfer.RangeStart > 0) curl_easy_setopt(curl_, CURLOPT_RANGE, range.c_str());

    CURLcode code = curl_easy_perform(curl_);
    WarnOnClearLogin(transfer, settings);
    if (code == CURLE_OK && !transfer.Checked) transfer.CheckAnswer();  // an answer without body bytes
    if (transfer.Failure) std::rethrow_exception(transfer.Failure);
    if (transfer.WriteErrno != 0) ThrowIoError("cannot write the downloaded file", transfer.Path.string(), transfer.WriteErrno);
    if (transfer.HttpError)
        throw DownloadError("download of " + TransferPolicy::Redact(transfer.Url) + " failed: the server answered " +
                                std::to_string(transfer.Status),
                            CURLE_HTTP_RETURNED_ERROR, transfer.Status);
    if (transfer.Cancelled || transfer.Restart || transfer.AlreadyComplete) return;
    if (code == CURLE_ABORTED_BY_CALLBACK && StopRequested()) {
        transfer.Cancelled = true;
        return;
    }
    if (code != CURLE_OK) ThrowFailure(transfer.Url, code, errorBuffer_);
}

void ResumableDownloader::Download(const std::string& url, const std::string& folder) {
    if (url.empty()) throw ArgumentNullError("no download address was given (url)");
    std::lock_guard busy(downloadLock_);
    cancelRequested_ = false;
    DownloadSettings settings = settings_();
    if (settings.DownloadBufferSize <= 0)
        throw ArgumentOutOfRangeError("the download buffer size must be positive (DownloadBufferSize)");
    if (!curl_) {
        TransferPolicy::GlobalInit();
        curl_ = curl_easy_init();
        if (!curl_) throw Error("cannot create a transfer handle");
    }

    // One request per download: a local file of the requested name is offered for continuing
    // (HTTP(S) only), and the answer decides. A second request is made only when the answer
    // cannot continue it.
    const std::filesystem::path folderPath = CleanFolder(folder);
    std::filesystem::path continued;
    int64_t present = 0;
    if (auto name = PlainFileName(url); name && !IsFtp(url)) {
        struct stat info {};
        if (::stat((folderPath / *name).c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            continued = folderPath / *name;
            present = info.st_size;
        }
    }
    // Answers whether the download ended complete; false when cancelled or to be restarted.
    auto attempt = [&](int64_t rangeStart, bool& restart) {
        Transfer transfer{.Self = this, .Url = url, .Folder = folderPath, .Path = continued, .RangeStart = rangeStart,
                          .Received = rangeStart, .ChunkSize = static_cast<std::size_t>(settings.DownloadBufferSize)};
        try {
            Fetch(transfer, settings);
            restart = transfer.Restart;
            if (transfer.AlreadyComplete) {
                SetLocalPath(transfer.Path);
                return true;
            }
            if (restart || transfer.Cancelled) return false;
            if (transfer.ContentLength >= 0 && transfer.Received != transfer.ContentLength)
                throw DownloadError("download of " + TransferPolicy::Redact(url) + " ended after " +
                                        std::to_string(transfer.Received) + " of " +
                                        std::to_string(transfer.ContentLength) + " bytes",
                                    CURLE_PARTIAL_FILE, transfer.Status);
            return true;
        } catch (...) {
            // A failure before any byte arrived leaves no empty file behind.
            struct stat info {};
            if (transfer.Fresh && ::fstat(transfer.Fd, &info) == 0 && info.st_size == 0) ::unlink(transfer.Path.c_str());
            throw;
        }
    };
    bool restart = false;
    bool complete = attempt(present, restart);
    if (restart && !StopRequested()) complete = attempt(0, restart);
    if (complete) RaiseCompleted();
}

void ResumableDownloader::DownloadAll(const std::vector<std::string>& urls, const std::string& folder) {
    if (urls.empty()) throw ArgumentError("the list of download addresses is empty");
    std::exception_ptr last;
    for (const auto& url : urls) {
        try {
            Download(url, folder);
            return;
        } catch (...) {
            last = std::current_exception();
        }
    }
    std::rethrow_exception(last);
}

bool ResumableDownloader::Queue(std::function<void()> work) {
    {
        std::lock_guard guard(stateLock_);
        if (disposing_) return false;
        ++queued_;
    }
    bool queued = platform::ThreadPool::Shared().QueueWorkItem([this, work = std::move(work)] {
        if (!disposing_) {
            try {
                work();
            } catch (const std::exception& error) {
                engine::Debug::LogError(std::string("a background download failed: ") + error.what());
            } catch (...) {
                engine::Debug::LogError("a background download failed");
            }
        }
        // Notified under the lock: the destructor may run as soon as the count reaches zero.
        std::lock_guard guard(stateLock_);
        --queued_;
        queuedDone_.notify_all();
    });
    if (!queued) {
        std::lock_guard guard(stateLock_);
        --queued_;
        queuedDone_.notify_all();
    }
    return queued;
}

bool ResumableDownloader::DownloadAsync(const std::string& url, const std::string& folder) {
    return Queue([this, url, folder] { Download(url, folder); });
}

bool ResumableDownloader::DownloadAllAsync(const std::vector<std::string>& urls, const std::string& folder) {
    return Queue([this, urls, folder] { DownloadAll(urls, folder); });
}

}  // namespace launchercore
