#pragma once
// Helpers shared by the FTP client's tests: a trace recorder and whole-file transfers.
#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include "launchercore/publishing/ftp/FtpLog.h"
#include "launchercore/publishing/ftp/FtpSession.h"
#include "platform/TransferPolicy.h"
#include "tests/support/ScriptedFtpServer.h"
#include "tests/support/TestCa.h"

namespace launchercore::ftptest {

class TraceCapture : public FtpLogListener {
public:
    void Write(std::string_view text) override {
        std::lock_guard guard(lock_);
        text_ += text;
    }
    void Flush() override {}
    std::string Text() const {
        std::lock_guard guard(lock_);
        return text_;
    }

private:
    mutable std::mutex lock_;
    std::string text_;
};

// Records the FTP trace while it lives.
struct ScopedTrace {
    std::shared_ptr<TraceCapture> capture = std::make_shared<TraceCapture>();
    ScopedTrace() { FtpLog::AddListener(capture); }
    ~ScopedTrace() { FtpLog::RemoveListener(capture); }
    std::string Text() const { return capture->Text(); }
};

// Compares byte strings without printing them (they are large and binary).
inline ::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected) {
    if (actual == expected) return ::testing::AssertionSuccess();
    size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
    return ::testing::AssertionFailure() << actual.size() << " bytes, expected " << expected.size()
                                         << "; first difference at " << at;
}

// Puts the transfer policy's CA file (the one trust setting of every TLS connection) in force
// while it lives: the test CA by default.
class ScopedTrust {
public:
    explicit ScopedTrust(std::filesystem::path caFile = testsupport::TestCa::Instance().CaFile())
        : saved_(platform::TransferPolicy::Current()) {
        platform::TransferPolicy::Settings settings = saved_;
        settings.CaFile = std::move(caFile);
        platform::TransferPolicy::Configure(settings);
    }
    ~ScopedTrust() { platform::TransferPolicy::Configure(saved_); }
    ScopedTrust(const ScopedTrust&) = delete;
    ScopedTrust& operator=(const ScopedTrust&) = delete;

private:
    platform::TransferPolicy::Settings saved_;
};

// A session for the scripted server, with time-outs short enough for a test.
inline std::unique_ptr<FtpSession> SessionFor(const testsupport::ScriptedFtpServer& server) {
    auto session = std::make_unique<FtpSession>();
    session->SetHost("127.0.0.1");
    session->SetPort(server.Port());
    session->SetCredentials(FtpCredentials{"user", "pw-never-logged"});
    session->SetReadTimeout(5000);
    session->SetDataReadTimeout(5000);
    session->SetDataConnectTimeout(5000);
    return session;
}

// Sets up an anonymous explicit-TLS login to the vsftpd fixture on `port` (trusting the test CA
// takes a ScopedTrust).
inline void UseVsftpd(FtpSession& session, uint16_t port) {
    session.SetHost("127.0.0.1");
    session.SetPort(port);
    session.SetCredentials(FtpCredentials{"anonymous", "tester@example.invalid"});
    session.SetTlsMode(FtpTlsMode::Explicit);
}

inline std::string ReadAll(FtpTransferStream& stream) {
    std::string out;
    uint8_t buffer[16384];
    while (size_t n = stream.Read(buffer)) out.append(reinterpret_cast<char*>(buffer), n);
    return out;
}

// RETR in binary mode from `offset`; the final reply must be 226.
inline std::string Download(FtpSession& session, const std::string& path, int64_t offset = 0) {
    session.SetTransferType(FtpTransferType::Binary);
    auto stream = session.OpenTransfer("RETR " + path, offset);
    std::string bytes = ReadAll(*stream);
    EXPECT_EQ(stream->Position(), static_cast<int64_t>(bytes.size()));
    FtpResponse reply = stream->CloseWithReply();
    EXPECT_EQ(reply.Code, std::optional<std::string>("226"));
    return bytes;
}

// STOR to an ftp:// or ftps:// address on a session of its own; the final reply must be 226.
inline void UploadToAddress(const std::string& address, const std::string& bytes) {
    auto stream = FtpSession::OpenWriteUri(address);
    stream->Write({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
    EXPECT_EQ(stream->CloseWithReply().Code, std::optional<std::string>("226"));
}

inline void Upload(FtpSession& session, const std::string& path, const std::string& bytes) {
    session.SetTransferType(FtpTransferType::Binary);
    auto stream = session.OpenTransfer("STOR " + path, 0);
    for (size_t at = 0; at < bytes.size(); at += 65536) {
        size_t n = std::min<size_t>(65536, bytes.size() - at);
        stream->Write({reinterpret_cast<const uint8_t*>(bytes.data() + at), n});
    }
    EXPECT_EQ(stream->Position(), static_cast<int64_t>(bytes.size()));
    stream->CloseWithReply();
}

}  // namespace launchercore::ftptest
