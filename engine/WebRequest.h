#pragma once
// HTTP(S) requests that advance with the frame loop (the player pumps every transfer once per
// frame, before Start and Update), so every result is seen on the main thread:
//
//     auto request = engine::WebRequest::Get(url);
//     co_yield request->SendWebRequest();          // resumes in the frame after completion
//     if (request->GetResult() == engine::WebRequest::Result::Success) use(request->Text());
//     request->Dispose();
//
// Answers go to memory (Text) or, with SetDownloadFile, to a file that appears only when the
// transfer succeeded (it is written under a temporary name in the same folder first). Any HTTP
// status of 400 or above is a protocol error. A caller that cannot trust a server to end its
// answer sets a time-out and a body limit: a request that runs out of either fails. Transfers
// follow the process's transfer policy (platform/TransferPolicy.h: certificates always verified,
// its CA-file setting, time-outs); redirects are followed, never from https to http; only http
// and https are spoken.
// Main-thread only.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/Coroutine.h"

namespace engine {

class WebRequest;

// What SendWebRequest answers; a routine yields it to wait for the request.
class WebRequestAsyncOperation : public AsyncOperation {
public:
    explicit WebRequestAsyncOperation(std::shared_ptr<WebRequest> request) : request_(std::move(request)) {}
    bool IsDone() const override;
    const std::shared_ptr<WebRequest>& Request() const { return request_; }

private:
    std::shared_ptr<WebRequest> request_;
};

class WebRequest : public std::enable_shared_from_this<WebRequest> {
public:
    enum class Result { InProgress, Success, ConnectionError, ProtocolError, DataProcessingError };
    using Form = std::vector<std::pair<std::string, std::string>>;

    static std::shared_ptr<WebRequest> Get(std::string url);
    // POST of the fields as application/x-www-form-urlencoded (UTF-8, in the given order).
    static std::shared_ptr<WebRequest> Post(std::string url, const Form& form);
    // Percent-encodes every byte of the UTF-8 text except the unreserved ones (A-Z a-z 0-9 - . _ ~),
    // for a value placed in an address or a form.
    static std::string EscapeURL(const std::string& text);

    ~WebRequest();
    WebRequest(const WebRequest&) = delete;
    WebRequest& operator=(const WebRequest&) = delete;

    const std::string& Url() const { return url_; }
    const std::string& Method() const { return method_; }

    // Before sending. A name or value holding a line break is refused (std::invalid_argument).
    void SetRequestHeader(const std::string& name, const std::string& value);
    // Write the answer body to this file instead of memory.
    void SetDownloadFile(std::filesystem::path file);
    // Whole-transfer time-out in seconds; 0 (the default) waits as long as data keeps coming.
    // Running out of it is a connection error.
    void SetTimeout(long seconds) { timeoutSeconds_ = seconds; }
    // The most body bytes (after decoding) the answer may have; 0 (the default) takes any size.
    // A larger answer is a data-processing error.
    void SetBodyLimit(uint64_t bytes) { bodyLimit_ = bytes; }

    // Starts the transfer; it advances once per frame. Throws std::logic_error when sent twice
    // or after Dispose.
    std::shared_ptr<WebRequestAsyncOperation> SendWebRequest();

    bool IsDone() const { return result_ != Result::InProgress; }
    Result GetResult() const { return result_; }
    // The HTTP status, 0 when no answer arrived.
    long ResponseCode() const { return responseCode_; }
    // Empty on success; the status line of a protocol error; the failure otherwise.
    const std::string& Error() const { return error_; }
    // 0 to 1; 1 once the request succeeded. 0 while the size is unknown.
    float DownloadProgress() const;
    uint64_t DownloadedBytes() const { return downloadedBytes_; }
    // The body of a memory download (also of a protocol error).
    const std::string& Text() const { return body_; }

    // Releases the transfer. A request still in flight is aborted and ends as a connection
    // error; its partial download file is removed.
    void Dispose();

private:
    friend class Player;
    struct Transfer;

    WebRequest(std::string url, std::string method);
    void Complete(int curlCode);
    void Finish(Result result, std::string error);
    // Advances every transfer; completes the finished ones. Called by the frame loop.
    static void PumpAll();

    std::string url_;
    std::string method_;
    std::string postBody_;
    std::vector<std::pair<std::string, std::string>> headers_;
    std::filesystem::path downloadFile_;
    long timeoutSeconds_ = 0;
    uint64_t bodyLimit_ = 0;

    Result result_ = Result::InProgress;
    bool sent_ = false;
    bool disposed_ = false;
    long responseCode_ = 0;
    std::string error_;
    std::string body_;
    std::string statusLine_;
    uint64_t downloadedBytes_ = 0;
    uint64_t expectedBytes_ = 0;
    std::unique_ptr<Transfer> transfer_;
};

}  // namespace engine
