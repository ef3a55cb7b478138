/*
 * Runs HTTP requests side by side on one shared curl multi handle, without blocking the frame.
 * SendWebRequest builds a Transfer with its own easy handle and enters the request in the multi's
 * map. PumpAll drives curl, whose callbacks fill the body or the download file, and passes each
 * finished request to Complete, which settles the outcome through Finish and drops the Transfer.
 * Curl holds raw pointers to the request, so the map's shared pointer must keep it alive until its
 * handle has left the multi handle.
 */
#include "engine/WebRequest.h"

#include <curl/curl.h>

#include <algorithm>
#include <map>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "engine/Scene.h"
#include "platform/AtomicFile.h"
#include "platform/FileIo.h"
#include "platform/TransferPolicy.h"

namespace engine {

struct WebRequest::Transfer {
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    std::optional<platform::AtomicFile> file;  // the download file, in place once committed
    bool writeFailed = false;
    bool tooLarge = false;
    // Curl writes here while the transfer runs, so the buffer has to live as long as the easy
    // handle.
    char errorText[CURL_ERROR_SIZE] = {};

    // The easy handle must have left the multi handle by now; PumpAll and Dispose take it out
    // before the transfer is reset.
    ~Transfer() {
        if (headers) curl_slist_free_all(headers);
        if (easy) curl_easy_cleanup(easy);
    }
};

namespace {

// Transfers in flight, owned here until they complete or are disposed.
struct Multi {
    CURLM* handle = nullptr;
    std::map<CURL*, std::shared_ptr<WebRequest>> active;

    Multi() {
        platform::TransferPolicy::GlobalInit();
        handle = curl_multi_init();
    }
    ~Multi() {
        // Handles leave first: clearing the map may destroy requests, and with them the easy
        // handles that the multi handle would still refer to.
        for (const auto& entry : active) curl_multi_remove_handle(handle, entry.first);
        active.clear();
        curl_multi_cleanup(handle);
    }
};

Multi& TheMulti() {
    static Multi multi;
    return multi;
}

bool HasLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

}  // namespace

bool WebRequestAsyncOperation::IsDone() const { return request_->IsDone(); }

WebRequest::WebRequest(std::string url, std::string method) : url_(std::move(url)), method_(std::move(method)) {}

// Defined here because the unique_ptr member needs the complete Transfer type to delete it.
WebRequest::~WebRequest() = default;

std::shared_ptr<WebRequest> WebRequest::Get(std::string url) {
    return std::shared_ptr<WebRequest>(new WebRequest(std::move(url), "GET"));
}

std::string WebRequest::EscapeURL(const std::string& text) {
    char* escaped = curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size()));
    if (!escaped) throw std::bad_alloc();
    std::string result(escaped);
    curl_free(escaped);
    return result;
}

std::shared_ptr<WebRequest> WebRequest::Post(std::string url, const Form& form) {
    std::shared_ptr<WebRequest> request(new WebRequest(std::move(url), "POST"));
    for (const auto& [name, value] : form) {
        if (!request->postBody_.empty()) request->postBody_ += '&';
        // Names and values are escaped separately, so a separator inside them stays data: {"a",
        // "1&2"} and {"b", "x y"} give a=1%262&b=x%20y.
        request->postBody_ += EscapeURL(name) + '=' + EscapeURL(value);
    }
    request->headers_.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    return request;
}

void WebRequest::SetRequestHeader(const std::string& name, const std::string& value) {
    if (sent_) throw std::logic_error("request headers must be set before the request is sent");
    // A line break would end the header early and start another one, and a colon would move the
    // border between name and value.
    if (name.empty() || HasLineBreak(name) || HasLineBreak(value) || name.find(':') != std::string::npos)
        throw std::invalid_argument("a request header name or value is not valid");
    // Header names compare without regard to case, so setting "content-type" on a Post replaces
    // the entry made there instead of adding a second.
    auto same = [&](const auto& header) { return curl_strequal(header.first.c_str(), name.c_str()); };
    headers_.erase(std::remove_if(headers_.begin(), headers_.end(), same), headers_.end());
    headers_.emplace_back(name, value);
}

void WebRequest::SetDownloadFile(std::filesystem::path file) {
    if (sent_) throw std::logic_error("the download file must be set before the request is sent");
    downloadFile_ = std::move(file);
}

std::shared_ptr<WebRequestAsyncOperation> WebRequest::SendWebRequest() {
    Scene::CheckMainThread("WebRequest::SendWebRequest");
    if (sent_ || disposed_) throw std::logic_error("a web request can be sent only once");
    // Set before anything can fail, so a request whose start failed cannot be sent again either.
    sent_ = true;
    auto self = shared_from_this();
    auto operation = std::make_shared<WebRequestAsyncOperation>(self);

    transfer_ = std::make_unique<Transfer>();
    Transfer& t = *transfer_;
    if (!downloadFile_.empty()) {
        try {
            t.file.emplace(downloadFile_);
        } catch (const std::system_error& e) {
            // Reported as a result, not thrown: the operation returned is already done, and the
            // caller finds the error on the request.
            Finish(Result::DataProcessingError, "cannot create the download file " + downloadFile_.string() + ": " + e.code().message());
            transfer_.reset();
            return operation;
        }
    }

    CURL* easy = t.easy = curl_easy_init();
    if (!easy) throw std::bad_alloc();
    curl_easy_setopt(easy, CURLOPT_URL, url_.c_str());
    platform::TransferPolicy::Apply(easy, url_, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT, timeoutSeconds_);
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t.errorText);
    curl_easy_setopt(easy, CURLOPT_PRIVATE, this);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    // The plus sign turns the lambda into the plain function pointer that curl's variadic call
    // needs. Returning anything but the given size makes curl abort the transfer; the flags set
    // before each return of 0 tell Complete the reason.
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, +[](char* data, size_t, size_t size, void* user) -> size_t {
        auto* request = static_cast<WebRequest*>(user);
        Transfer& t = *request->transfer_;
        if (request->expectedBytes_ == 0) {
            curl_off_t length = -1;
            if (curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length > 0)
                request->expectedBytes_ = static_cast<uint64_t>(length);
        }
        // The limit holds for the decoded bytes, whatever size the answer announced.
        if (request->bodyLimit_ > 0 && size > request->bodyLimit_ - request->downloadedBytes_) {
            t.tooLarge = true;
            return 0;
        }
        if (t.file) {
            if (!platform::WriteAll(t.file->Fd(), data, size)) {
                t.writeFailed = true;
                return 0;
            }
        } else {
            request->body_.append(data, size);
        }
        request->downloadedBytes_ += size;
        return size;
    });
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, +[](char* data, size_t, size_t size, void* user) -> size_t {
        std::string line(data, size);
        // Each answer in a chain of redirects brings its own status line, and the latest one
        // replaces the others: after a 301 and then a 404, the 404 line remains for the error
        // text.
        if (line.rfind("HTTP/", 0) == 0) {
            while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ')) line.pop_back();
            static_cast<WebRequest*>(user)->statusLine_ = line;
        }
        return size;
    });
    // Curl takes its own copy of the body here, unlike the header list below, which it only refers
    // to and the Transfer must keep.
    if (method_ == "POST") curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, postBody_.c_str());
    for (const auto& [name, value] : headers_)
        t.headers = curl_slist_append(t.headers, (value.empty() ? name + ";" : name + ": " + value).c_str());
    if (t.headers) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t.headers);

    Multi& multi = TheMulti();
    if (curl_multi_add_handle(multi.handle, easy) != CURLM_OK) {
        Finish(Result::ConnectionError, "the transfer could not be started");
        transfer_.reset();
        return operation;
    }
    // From here the request lives on even if the caller lets go of it, until PumpAll or Dispose
    // removes the entry.
    multi.active[easy] = self;
    return operation;
}

void WebRequest::PumpAll() {
    Multi& multi = TheMulti();
    if (multi.active.empty()) return;
    int running = 0;
    // Does what can be done now and returns without waiting; the write and header callbacks run
    // inside this call.
    curl_multi_perform(multi.handle, &running);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi.handle, &queued)) {
        if (message->msg != CURLMSG_DONE) continue;
        // Both values are copied out first, because removing the handle makes the message invalid.
        CURL* easy = message->easy_handle;
        CURLcode code = message->data.result;
        auto it = multi.active.find(easy);
        curl_multi_remove_handle(multi.handle, easy);
        if (it == multi.active.end()) continue;
        // Takes over the map's reference, which may be the last one, so that the request outlives
        // Complete.
        auto request = std::move(it->second);
        multi.active.erase(it);
        request->Complete(code);
    }
}

// The order of the tests decides which error is reported. The request's own flags come first,
// since an abort from the write callback also arrives as a curl error and would otherwise pass for
// a connection error.
void WebRequest::Complete(int curlCode) {
    Transfer& t = *transfer_;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &responseCode_);
    std::string commitError;
    auto commit = [&] {
        try {
            t.file->Commit(true);
            return true;
        } catch (const std::system_error& e) {
            commitError = e.code().message();
            return false;
        }
    };

    if (t.tooLarge) {
        Finish(Result::DataProcessingError,
               "the answer is larger than " + std::to_string(bodyLimit_) + " bytes");
    } else if (t.writeFailed) {
        Finish(Result::DataProcessingError, "cannot write the download file " + downloadFile_.string());
    } else if (curlCode == CURLE_BAD_CONTENT_ENCODING) {
        Finish(Result::DataProcessingError, t.errorText[0] ? t.errorText : curl_easy_strerror(CURLE_BAD_CONTENT_ENCODING));
    } else if (auto refused = platform::TransferPolicy::RefusedRedirect(t.easy, url_, curlCode)) {
        Finish(Result::ConnectionError, *refused);
    } else if (curlCode != CURLE_OK) {
        Finish(Result::ConnectionError, t.errorText[0] ? t.errorText : curl_easy_strerror(static_cast<CURLcode>(curlCode)));
    } else if (responseCode_ >= 400) {
        // Tested before the commit, so an error page never takes the place of the download file.
        Finish(Result::ProtocolError, statusLine_.empty() ? "HTTP " + std::to_string(responseCode_) : statusLine_);
    } else if (t.file && !commit()) {
        Finish(Result::DataProcessingError, "cannot write the download file " + downloadFile_.string() + ": " + commitError);
    } else {
        Finish(Result::Success, "");
    }
    // Finish has copied the error text into error_ by now, so the buffer may go with the transfer.
    transfer_.reset();
}

void WebRequest::Finish(Result result, std::string error) {
    result_ = result;
    error_ = std::move(error);
}

float WebRequest::DownloadProgress() const {
    if (result_ == Result::Success) return 1.0f;
    if (expectedBytes_ == 0) return 0.0f;
    // The size announced is that of the encoded body while the count is of decoded bytes, so a
    // compressed answer can pass it, hence the cap. 50 of 200 bytes give 0.25.
    return std::min(1.0f, static_cast<float>(static_cast<double>(downloadedBytes_) / static_cast<double>(expectedBytes_)));
}

void WebRequest::Dispose() {
    Scene::CheckMainThread("WebRequest::Dispose");
    if (disposed_) return;
    disposed_ = true;
    auto self = shared_from_this();  // the transfer list may hold the last other reference
    // No transfer is left once a request has completed, and none exists before sending; there is
    // nothing to take off the list then.
    if (transfer_ && transfer_->easy) {
        Multi& multi = TheMulti();
        if (auto it = multi.active.find(transfer_->easy); it != multi.active.end()) {
            curl_multi_remove_handle(multi.handle, transfer_->easy);
            multi.active.erase(it);
        }
    }
    transfer_.reset();
    // A finished request keeps its result, and one that was never sent stays InProgress.
    if (result_ == Result::InProgress && sent_) Finish(Result::ConnectionError, "Request aborted");
    // Swapping with an empty string gives the body's memory back, which clear() need not do;
    // Text() is empty from here on.
    std::string().swap(body_);
}

}  // namespace engine
