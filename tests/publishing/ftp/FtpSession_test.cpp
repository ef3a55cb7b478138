// ctest-labels: server
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "launchercore/foundation/Errors.h"
#include "launchercore/publishing/ftp/FtpDirectoryEntry.h"
#include "launchercore/publishing/ftp/FtpError.h"
#include "launchercore/publishing/ftp/FtpSession.h"
#include "launchercore/publishing/ftp/FtpSocket.h"
#include "platform/TransferPolicy.h"
#include "tests/publishing/ftp/FtpTestSupport.h"
#include "tests/support/FtpServer.h"
#include "tests/support/HostsFile.h"
#include "tests/support/RandomBytes.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCa.h"

namespace launchercore {
namespace {

using testsupport::FtpOptions;
using testsupport::FtpServer;
using testsupport::TempDir;
using testsupport::TestCa;

// Runs FtpSession against test FTP servers and checks login, TLS, data channels, reconnection and
// addresses. A fixture test usually starts a server on a temporary folder, gets a configured
// session from SessionFor, moves a file and compares the bytes with content_ or with the file on
// disk. Where equal bytes would not prove which path was taken, the test also searches a captured
// trace of the session. The trust settings are shared by the whole process, so scoped objects put
// them back.
const std::string Password = "secret-word";

// A new fixture is built for each test, so files that one test uploads or adds to root_ are not
// there for the next.
class FtpSessionTest : public ::testing::Test {
protected:
    // The body runs after all members are initialised, so content_ is already filled although it
    // is declared last.
    FtpSessionTest() {
        testsupport::WriteFile(root_.Path() / "data.bin", content_);
        std::filesystem::create_directories(root_.Path() / "sub");
    }

    // Only configures the session; nothing connects yet. Tests can still change settings before
    // they call Connect, or before the first operation, which connects by itself.
    std::unique_ptr<FtpSession> SessionFor(const FtpServer& server, FtpTlsMode mode = FtpTlsMode::None,
                                           const std::string& host = "127.0.0.1") {
        auto session = std::make_unique<FtpSession>();
        session->SetHost(host);
        session->SetPort(server.Port());
        session->SetCredentials(FtpCredentials{"tester", Password});
        session->SetTlsMode(mode);
        // With both reads bounded, a server that stops answering fails the test instead of hanging
        // it.
        session->SetReadTimeout(10000);
        session->SetDataReadTimeout(10000);
        return session;
    }

    // Declared first and so destroyed last: it puts the policy back after everything else in the
    // fixture is gone, also when a test has configured a stricter one.
    ftptest::ScopedTrust trust_;
    TempDir root_;
    // The length is 307217 bytes. The odd 17 keeps it from being a multiple of 1024, so a transfer
    // in such blocks ends with a partial one.
    const std::string content_ = testsupport::RandomBytes(300 * 1024 + 17, 7);
};

TEST_F(FtpSessionTest, LogsInPlainAndOverBothTlsModesWithoutShowingThePassword) {
    struct Case {
        const char* name;
        FtpOptions options;
        FtpTlsMode mode;
    };
    const Case cases[] = {
        {"plain", {.Root = root_.Path()}, FtpTlsMode::None},
        {"explicit", {.Root = root_.Path(), .Tls = true, .RequireTls = true}, FtpTlsMode::Explicit},
        {"implicit", {.Root = root_.Path(), .Tls = true, .RequireTls = true, .ImplicitTls = true}, FtpTlsMode::Implicit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FtpServer server(c.options);
        // The trace starts before the session exists, so it holds the whole login.
        ftptest::ScopedTrace trace;
        auto session = SessionFor(server, c.mode);
        session->Connect();
        EXPECT_TRUE(session->IsConnected());
        EXPECT_EQ(session->ControlConnection()->IsEncrypted(), c.mode != FtpTlsMode::None);
        // Asks for all three features in one mask, while the next check wants the hash kinds to
        // match exactly.
        EXPECT_TRUE(session->HasFeature(FtpFeatures::Hash | FtpFeatures::Size | FtpFeatures::Utf8));
        EXPECT_EQ(session->HashKinds(), FtpHashKind::Sha256 | FtpHashKind::Sha1 | FtpHashKind::Md5);
        EXPECT_EQ(session->Encoding(), FtpEncoding::Utf8);
        EXPECT_TRUE(ftptest::SameBytes(ftptest::Download(*session, "/data.bin"), content_));
        // Disposing first means that whatever the session writes while closing is in the text
        // searched below.
        session->Dispose();
        std::string text = trace.Text();
        // A missing password proves little if the login was not traced at all; the two checks that
        // follow show that it was, with the password masked.
        EXPECT_EQ(text.find(Password), std::string::npos);
        EXPECT_NE(text.find("PASS ***"), std::string::npos);
        EXPECT_NE(text.find("USER tester"), std::string::npos);
        // TLS 1.3 session tickets after AUTH TLS are no stale data: no reconnection.
        EXPECT_EQ(text.find("stale data"), std::string::npos);
    }
}

TEST_F(FtpSessionTest, AWrongPasswordIsRefusedWith530) {
    FtpServer server({.Root = root_.Path()});
    auto session = SessionFor(server);
    // Replaces the credentials that SessionFor has set; this works because no connection has been
    // made yet.
    session->SetCredentials(FtpCredentials{"tester", "wrong"});
    try {
        session->Connect();
        // FAIL records the failure and returns; it throws nothing, so the handler below cannot
        // swallow it.
        FAIL() << "login succeeded";
    } catch (const FtpReplyError& e) {
        EXPECT_EQ(e.Code(), std::optional<std::string>("530"));
        EXPECT_EQ(e.Class(), FtpReplyClass::PermanentNegative);
    }
}

TEST_F(FtpSessionTest, ACertificateForAnotherHostIsRefusedUnlessAHandlerAccepts) {
    const TestCa& ca = TestCa::Instance();
    FtpServer server({.Root = root_.Path(), .Tls = true, .RequireTls = true, .CertFile = ca.WrongHostCertFile(),
                      .KeyFile = ca.WrongHostKeyFile()});
    auto refused = SessionFor(server, FtpTlsMode::Explicit);
    // Starts at a value the test does not expect, so a handler that is never called shows up as -1
    // in the check after Connect.
    int seen = -1;
    refused->AddCertificateCheck([&](FtpSession&, FtpCertificateCheckArgs& args) {
        seen = args.PolicyErrors;
        EXPECT_NE(args.Certificate, nullptr);
        // Accept is false on entry, so a handler that only looks, as this one does, leaves the
        // certificate refused.
        EXPECT_FALSE(args.Accept);
    });
    EXPECT_THROW(refused->Connect(), AuthenticationError);
    EXPECT_EQ(seen, FtpCertificateNameMismatch);
    EXPECT_FALSE(refused->IsConnected());

    auto accepted = SessionFor(server, FtpTlsMode::Explicit);
    accepted->AddCertificateCheck([](FtpSession&, FtpCertificateCheckArgs& args) {
        // Compares the whole value instead of testing one bit: a certificate that has chain errors
        // as well would still be refused.
        if (args.PolicyErrors == FtpCertificateNameMismatch) args.Accept = true;
    });
    accepted->Connect();
    // Data connections, and forks, are judged by the same handlers.
    EXPECT_TRUE(ftptest::SameBytes(ftptest::Download(*accepted, "/data.bin"), content_));
    auto fork = accepted->ForkSession();
    fork->Connect();
    EXPECT_TRUE(fork->IsFork());
    // Even when connected, a fork has no hash kinds on record, so an empty value here does not
    // mean that the server offers none.
    EXPECT_EQ(fork->KnownHashKinds(), FtpHashKind::None);
    EXPECT_TRUE(ftptest::SameBytes(ftptest::Download(*fork, "/data.bin"), content_));
    EXPECT_TRUE(fork->IsDisposed());  // a fork ends with its transfer

    // Until the end of the test the test authority is no longer trusted. The same certificate now
    // fails on two counts, and the handler gets both flags joined in one value.
    ftptest::ScopedTrust systemAuthoritiesOnly{std::filesystem::path()};
    auto untrusted = SessionFor(server, FtpTlsMode::Explicit);
    int untrustedErrors = 0;
    untrusted->AddCertificateCheck([&](FtpSession&, FtpCertificateCheckArgs& args) { untrustedErrors = args.PolicyErrors; });
    EXPECT_THROW(untrusted->Connect(), AuthenticationError);
    EXPECT_EQ(untrustedErrors, FtpCertificateNameMismatch | FtpCertificateChainErrors);
}

TEST_F(FtpSessionTest, EveryDataChannelModeDownloadsTheSameBytesOnIPv4AndIPv6) {
    // The loop variable is a std::string, not a character pointer, so that it can be joined with
    // the text for the trace label below.
    for (std::string address : {"127.0.0.1", "::1"}) {
        FtpServer server({.Root = root_.Path(), .Address = address, .PassivePortRange = true});
        // Walks the enumeration by number, so a mode added with a value above 6 is not tried until
        // this bound is raised.
        for (int mode = 0; mode <= 6; ++mode) {
            SCOPED_TRACE(address + " mode " + std::to_string(mode));
            auto session = SessionFor(server, FtpTlsMode::None, address);
            session->SetDataChannelMode(static_cast<FtpDataChannelMode>(mode));
            EXPECT_TRUE(ftptest::SameBytes(ftptest::Download(*session, "/data.bin"), content_));
            // Starting at offset 1000 must give the remaining 306217 bytes, which shows that the
            // restart position holds in each mode.
            EXPECT_TRUE(ftptest::SameBytes(ftptest::Download(*session, "/data.bin", 1000), content_.substr(1000)));
        }
    }
}

TEST_F(FtpSessionTest, DataConnectionsOverTlsInEveryMode) {
    FtpServer server({.Root = root_.Path(), .Tls = true, .RequireTls = true});
    // Covers both directions: in passive modes the client opens the data connection, in the active
    // one the server does, and TLS has to work on either.
    for (auto mode : {FtpDataChannelMode::AutoPassive, FtpDataChannelMode::Passive, FtpDataChannelMode::AutoActive}) {
        SCOPED_TRACE(static_cast<int>(mode));
        auto session = SessionFor(server, FtpTlsMode::Explicit);
        session->SetDataChannelMode(mode);
        EXPECT_TRUE(ftptest::SameBytes(ftptest::Download(*session, "/data.bin", 5), content_.substr(5)));
        // Each pass overwrites the same file, so the seed changes with the mode; a file left by
        // the pass before would not compare equal.
        const std::string upload = testsupport::RandomBytes(200000, static_cast<unsigned>(mode) + 1);
        ftptest::Upload(*session, "/sub/up.bin", upload);
        // Reads the server's folder directly, without another transfer, so the upload has to be
        // fully stored by the time Upload returns.
        EXPECT_TRUE(ftptest::SameBytes(testsupport::ReadFile(root_.Path() / "sub" / "up.bin"), upload));
    }
}

// The addresses a host name resolves to, in the name service's order.
std::vector<std::string> AddressesOf(const std::string& name) {
    std::vector<std::string> addresses;
    // The port only completes the end point and is dropped again, as just the address text is
    // kept.
    for (const auto& address : FtpSocket::Resolve(name, 21)) addresses.push_back(FtpSocket::EndPointOf(address).Address);
    return addresses;
}

TEST_F(FtpSessionTest, TheDataConnectionToTheConfiguredHostNameKeepsToTheAllowedFamily) {
    // In this mode the data connection goes to the host name again, not to the control
    // connection's address: of a name with both families it must take only the allowed one. The
    // server listens on IPv4 alone, and the name's IPv6 address comes first, so a data connection
    // that tried any family would be refused there.
    testsupport::RunWithHostsFile("::1 both-loopbacks\n127.0.0.1 both-loopbacks\n", [&] {
        // Checks the precondition: with IPv4 first, the transfer would succeed even if the family
        // setting were ignored. ASSERT_EQ leaves only this lambda, which is enough to skip the
        // rest.
        ASSERT_EQ(AddressesOf("both-loopbacks"), (std::vector<std::string>{"::1", "127.0.0.1"}));
        FtpServer server({.Root = root_.Path(), .Address = "127.0.0.1"});
        auto session = SessionFor(server, FtpTlsMode::None, "both-loopbacks");
        // Must be set before the download, which opens the control connection as well as the data
        // connection.
        session->SetAddressFamilies(FtpAddressFamilies::IPv4);
        session->SetDataChannelMode(FtpDataChannelMode::PassiveControlHost);
        ftptest::ScopedTrace trace;
        EXPECT_TRUE(ftptest::SameBytes(ftptest::Download(*session, "/data.bin"), content_));
        EXPECT_NE(trace.Text().find("> PASV"), std::string::npos) << "the mode under test sends PASV";
    });
}

TEST_F(FtpSessionTest, AForeignPassiveAddressIsNotFollowed) {
    // The server names 127.0.0.2 in its PASV replies; the data must still come from 127.0.0.1.
    FtpServer server({.Root = root_.Path(), .MasqueradeAddress = "127.0.0.2"});
    ftptest::ScopedTrace trace;
    auto session = SessionFor(server);
    session->SetDataChannelMode(FtpDataChannelMode::Passive);
    EXPECT_TRUE(ftptest::SameBytes(ftptest::Download(*session, "/data.bin"), content_));
    // Shows that the server really sent the other address; otherwise the download would pass
    // without testing anything.
    EXPECT_NE(trace.Text().find("names 127.0.0.2"), std::string::npos);
}

TEST_F(FtpSessionTest, AKilledServerIsReconnectedInTheSameFolder) {
    FtpServer server({.Root = root_.Path()});
    auto session = SessionFor(server);
    // The interval is shorter than the sleep below, so the session looks at the idle socket before
    // its next command and reconnects quietly. With the default interval the caller would get a
    // lost connection error first, as the next test shows.
    session->SetSocketPollInterval(1);
    session->SetWorkingDirectory("sub");
    EXPECT_EQ(session->GetWorkingDirectory(), "/sub");
    // The server comes back on the same port; the session still uses the one it was given at the
    // start.
    server.Restart();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // A new login does not start in the old folder by itself, so the session has to go back to it
    // after reconnecting.
    EXPECT_EQ(session->GetWorkingDirectory(), "/sub");
    EXPECT_TRUE(ftptest::SameBytes(ftptest::Download(*session, "../data.bin"), content_));
}

TEST_F(FtpSessionTest, AnIdleConnectionTheServerDroppedIsOneLostConnectionAndTheNextOperationReconnects) {
    // However the server ends the idle connection, the client cannot tell before it sends (the
    // default poll interval is far longer than the wait here).
    struct Case {
        const char* name;
        FtpTlsMode mode;
        testsupport::FtpIdleEnd end;
        bool lost;  // false: the server said so first, and the operation just reconnects
    };
    const Case cases[] = {
        {"plain, closed without a word", FtpTlsMode::None, testsupport::FtpIdleEnd::Close, true},
        {"TLS, closed with a close_notify", FtpTlsMode::Explicit, testsupport::FtpIdleEnd::Close, true},
        {"TLS, ended without a close_notify", FtpTlsMode::Explicit, testsupport::FtpIdleEnd::Cut, true},
        {"plain, 421 first", FtpTlsMode::None, testsupport::FtpIdleEnd::Reply, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool tls = c.mode != FtpTlsMode::None;
        FtpServer server({.Root = root_.Path(), .Tls = tls, .RequireTls = tls, .IdleEnd = c.end});
        auto session = SessionFor(server, c.mode);
        session->SetWorkingDirectory("sub");
        server.DropSessions();
        // Waits until the server has closed the session, so the next command cannot slip through
        // while the connection is still up.
        server.WaitForClosedSessions(1);
        if (c.lost) {
            try {
                // This call fails and is not repeated by the session; the same call after the
                // block is the one that reconnects.
                session->GetWorkingDirectory();
                ADD_FAILURE() << "no error";
            } catch (const FtpConnectionLostError& e) {
                const std::string message = e.what();
                // The message has to say which server was lost by address and port, but must not
                // carry the user name or password.
                EXPECT_NE(message.find("127.0.0.1:" + std::to_string(server.Port())), std::string::npos) << message;
                EXPECT_EQ(message.find(Password), std::string::npos) << message;
                EXPECT_EQ(message.find("tester"), std::string::npos) << message;
            } catch (const std::exception& e) {
                ADD_FAILURE() << typeid(e).name() << ": " << e.what();
            }
            // The session has noticed the loss and dropped the connection, which is what lets the
            // next operation open a new one.
            EXPECT_FALSE(session->IsConnected());
        }
        EXPECT_EQ(session->GetWorkingDirectory(), "/sub");
        EXPECT_TRUE(ftptest::SameBytes(ftptest::Download(*session, "../data.bin"), content_));
    }
}

TEST_F(FtpSessionTest, AServerThatDiesMidTransferFailsTheTransferWithAnIoError) {
    // Larger than the socket buffers can hold, so the transfer is really cut.
    testsupport::WriteFile(root_.Path() / "large.bin", std::string(24 * 1024 * 1024, 'L'));
    const std::string chunk(1024 * 1024, 'u');
    struct Case {
        const char* name;
        FtpTlsMode mode;
        bool upload;
    };
    const Case cases[] = {
        {"plain download", FtpTlsMode::None, false},
        {"TLS download", FtpTlsMode::Explicit, false},
        {"plain upload", FtpTlsMode::None, true},
        {"TLS upload", FtpTlsMode::Explicit, true},
    };
    FtpServer server({.Root = root_.Path(), .Tls = true});  // TLS offered, not required
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto session = SessionFor(server, c.mode);
        // Declared outside the try block so that the handlers can still read how far the transfer
        // got.
        size_t moved = 0;
        try {
            if (c.upload) {
                auto stream = session->OpenWrite("/sub/up.bin");
                // The control connection idles through the transfer, longer than this interval.
                stream->Session()->SetSocketPollInterval(20);
                stream->Write({reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size()});
                server.Restart();
                // Buffers can take in some chunks after the server is gone, so the error may come
                // from a later Write or only from CloseWithReply. The limit of 64 MiB ends the
                // loop if no error comes.
                for (moved = chunk.size(); moved < 64 * chunk.size(); moved += chunk.size())
                    stream->Write({reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size()});
                stream->CloseWithReply();
            } else {
                auto stream = session->OpenRead("/large.bin");
                stream->Session()->SetSocketPollInterval(20);
                uint8_t buffer[65536];
                // One read before the restart makes sure that the transfer is under way when it is
                // cut.
                moved = stream->Read(buffer);
                server.Restart();
                while (size_t n = stream->Read(buffer)) moved += n;
                stream->CloseWithReply();
            }
            ADD_FAILURE() << "the cut transfer counted as complete after " << moved << " bytes";
        } catch (const IoError& e) {
            // For a download this means that the file did not arrive whole. For an upload it is
            // stricter than the loop limit: the failure must come before 24 of the 1 MiB chunks
            // are counted, and the chunk that throws is not counted.
            EXPECT_LT(moved, 24u * 1024 * 1024) << e.what();
        } catch (const std::exception& e) {
            ADD_FAILURE() << typeid(e).name() << ": " << e.what();
        }
    }
}

TEST_F(FtpSessionTest, ATlsDataConnectionEndingWithoutCloseNotifyMayBeCutShort) {
    FtpServer server({.Root = root_.Path(), .Tls = true, .RequireTls = true, .BareDataEnd = true});
    auto session = SessionFor(server, FtpTlsMode::Explicit);
    // Without the close_notify the client cannot tell a complete file from one cut short, so it
    // must report an error and not return the bytes as a whole file.
    EXPECT_THROW(ftptest::Download(*session, "/data.bin"), IoError);
    // Listings travel over a data connection too and follow the same rule; a short listing would
    // look like missing files.
    EXPECT_THROW(session->ListDirectory("/"), IoError);
    EXPECT_EQ(session->GetWorkingDirectory(), "/");  // the transfers' final replies were taken in turn
}

TEST_F(FtpSessionTest, TheTransferPolicySetsTheTrustedAuthorityAndTheLowestTlsVersion) {
    FtpServer server({.Root = root_.Path(), .Tls = true, .RequireTls = true});
    auto tls12 = SessionFor(server, FtpTlsMode::Explicit);
    // Restricts this session to TLS 1.2, which the policy still allows at this point.
    tls12->SetTlsProtocols(FtpTlsProtocols::Tls12);
    {
        ftptest::ScopedTrace trace;
        tls12->Connect();  // trusted through the policy's CA file
        EXPECT_NE(trace.Text().find("(TLSv1.2)"), std::string::npos) << trace.Text();
    }
    tls12->Dispose();

    // Starts from a copy of the current settings, so the CA file stays in force and only the
    // lowest version changes.
    platform::TransferPolicy::Settings strict = platform::TransferPolicy::Current();
    strict.MinimumTls = platform::TransferPolicy::TlsVersion::Tls13;
    platform::TransferPolicy::Configure(strict);  // trust_ restores the policy
    auto refused = SessionFor(server, FtpTlsMode::Explicit);
    refused->SetTlsProtocols(FtpTlsProtocols::Tls12);
    // The session allows only 1.2 and the policy asks for at least 1.3, so no version is left.
    // That counts as a wrong setting, hence ArgumentError and not a failed handshake.
    EXPECT_THROW(refused->Connect(), ArgumentError);
    // Started only now, so the lines of the earlier TLS 1.2 session cannot upset the last check,
    // which covers the control and data connections of this download.
    ftptest::ScopedTrace trace;
    auto session = SessionFor(server, FtpTlsMode::Explicit);
    EXPECT_TRUE(ftptest::SameBytes(ftptest::Download(*session, "/data.bin"), content_));
    EXPECT_NE(trace.Text().find("(TLSv1.3)"), std::string::npos);
    EXPECT_EQ(trace.Text().find("(TLSv1.2)"), std::string::npos);
}

TEST_F(FtpSessionTest, ConnectUriLogsInAndEntersTheFolder) {
    FtpServer server({.Root = root_.Path()});
    // The returned session is already logged in, and the path of the address becomes its working
    // directory.
    auto session = FtpSession::ConnectUri("ftp://tester:" + Password + "@127.0.0.1:" + std::to_string(server.Port()) +
                                          "/sub/");
    EXPECT_EQ(session->GetWorkingDirectory(), "/sub");
    auto anonymous = FtpSession::ConnectUri(server.BaseUrl());
    EXPECT_EQ(anonymous->Credentials()->UserName, "anonymous");
    // Decoded, %0d%0a is a line end, and FTP commands end at a line end: the rest would be sent as
    // a DELE command of its own. Such an address is refused as malformed.
    EXPECT_THROW(FtpSession::ConnectUri(server.BaseUrl() + "%0d%0aDELE%20data.bin"), FormatError);
    // With a second colon it is unclear where the user name ends and the password begins, so the
    // address is refused rather than guessed at.
    EXPECT_THROW(FtpSession::ConnectUri("ftp://a:b:c@127.0.0.1:" + std::to_string(server.Port()) + "/"), FormatError);
    // ";type=i" says how to transfer the file; it is no part of its name.
    auto stream = FtpSession::OpenReadUri(server.BaseUrl() + "data.bin;type=i");
    EXPECT_TRUE(ftptest::SameBytes(ftptest::ReadAll(*stream), content_));
    // The final reply is taken after the data has been read to its end; 226 is the server's word
    // that the transfer is complete.
    EXPECT_EQ(stream->CloseWithReply().Code, std::optional<std::string>("226"));
}

TEST(FtpClientCertificate, LoadsPemAndPkcs12) {
    const TestCa& ca = TestCa::Instance();
    TempDir dir;
    std::string p12 = (dir.Path() / "client.p12").string();
    std::string command = "openssl pkcs12 -export -in " + ca.CertFile().string() + " -inkey " + ca.KeyFile().string() +
                          " -passout pass:pw -out " + p12 + " 2>/dev/null";
    // Needs the openssl command line tool. ASSERT_EQ stops the test here, as the lines below would
    // have no file to load.
    ASSERT_EQ(std::system(command.c_str()), 0);
    auto pem = FtpClientCertificate::FromPem(ca.CertFile(), ca.KeyFile());
    auto pkcs12 = FtpClientCertificate::FromPkcs12(p12, "pw");
    EXPECT_NE(pem.Certificate(), nullptr);
    EXPECT_NE(pkcs12.Key(), nullptr);
    EXPECT_THROW(FtpClientCertificate::FromPkcs12(p12, "wrong"), FormatError);
    // The key file holds no certificate, so passing it as one is a format error, whereas a file
    // that does not exist gets its own error type below.
    EXPECT_THROW(FtpClientCertificate::FromPem(ca.KeyFile(), ca.KeyFile()), FormatError);
    EXPECT_THROW(FtpClientCertificate::FromPem(dir.Path() / "missing.pem", ca.KeyFile()), FileNotFoundError);
    // Offered in the handshake; a server that asks for none ignores it.
    FtpServer server({.Root = dir.Path(), .Tls = true, .RequireTls = true});
    // This test has no fixture, so it has to set up the trust itself, before Connect checks the
    // server's certificate.
    ftptest::ScopedTrust trust;
    FtpSession session;
    session.SetHost("127.0.0.1");
    session.SetPort(server.Port());
    session.SetCredentials(FtpCredentials{"tester", Password});
    session.SetTlsMode(FtpTlsMode::Explicit);
    session.SetClientCertificates({pkcs12});
    session.Connect();
    EXPECT_TRUE(session.ControlConnection()->IsEncrypted());
}

TEST_F(FtpSessionTest, FtpsAddressesUseImplicitTls) {
    FtpServer server({.Root = root_.Path(), .Tls = true, .RequireTls = true, .ImplicitTls = true});
    auto session = FtpSession::ConnectUri("ftps://tester:" + Password + "@127.0.0.1:" + std::to_string(server.Port()) + "/");
    EXPECT_EQ(session->TlsMode(), FtpTlsMode::Implicit);
    EXPECT_TRUE(session->ControlConnection()->IsEncrypted());
    EXPECT_TRUE(ftptest::SameBytes(ftptest::Download(*session, "/data.bin"), content_));
    FtpSession defaults;
    defaults.SetTlsMode(FtpTlsMode::Implicit);
    // No port was set, so it follows the TLS mode: 990 for implicit TLS, and back to 21 when the
    // mode changes to explicit.
    EXPECT_EQ(defaults.Port(), 990);
    defaults.SetTlsMode(FtpTlsMode::Explicit);
    EXPECT_EQ(defaults.Port(), 21);
}

}  // namespace
}  // namespace launchercore
