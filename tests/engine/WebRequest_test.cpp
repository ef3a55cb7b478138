// ctest-labels: server
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "engine/Debug.h"
#include "engine/Scene.h"
#include "engine/Time.h"
#include "engine/WebRequest.h"
#include "engine/player/Player.h"
#include "platform/TransferPolicy.h"
#include "tests/support/Eventually.h"
#include "tests/support/NginxServer.h"
#include "tests/support/ScriptedHttpServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCa.h"
#include "tests/support/TestWorld.h"

using namespace engine;
namespace fs = std::filesystem;
using Result = WebRequest::Result;

namespace {

// An in-process HTTP server on a free loopback port.
// stop() before the accepting thread has started is lost, and join() would wait forever.
void WaitUntilRunning(const httplib::Server& server) {
    testsupport::Eventually([&] { return server.is_running(); }, std::chrono::seconds(5));
}

// Runs the server on its own thread, from the constructor to the destructor. Routes are added
// through the public server member once the thread is accepting, so a test has to register them
// before it sends the first request that needs them. The thread's lambda captures this, so the
// object has to stay where it was built.
class LoopbackServer {
public:
    LoopbackServer() {
        server.set_keep_alive_max_count(1);  // no idle connection holds up stop()
        // The system picks the port, which keeps parallel test runs from colliding. Binding comes
        // before the thread starts because listen_after_bind() needs the bound socket and Url()
        // needs the number.
        port_ = server.bind_to_any_port("127.0.0.1");
        // Listening starts with the bind; the thread accepts.
        thread_ = std::thread([this] { server.listen_after_bind(); });
        // Waiting here means that even a fixture destroyed straight after construction has a
        // running server for stop() to end.
        WaitUntilRunning(server);
    }
    // The order matters: stop() makes listen_after_bind() return, which is what join() waits for.
    // Without the join, destroying a joinable std::thread would terminate the program.
    ~LoopbackServer() {
        server.stop();
        thread_.join();
    }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

    httplib::Server server;

private:
    int port_ = 0;
    std::thread thread_;
};

// A loopback port with nothing listening on it.
int ClosedPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zero initialisation leaves sin_port at 0, which asks the kernel to choose a free port in
    // bind(). The socket never listens and is closed again, so a later connection to that port is
    // refused.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // An in-out value: getsockname() reads the buffer's capacity from it and writes back the size
    // of the address.
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    // The port is stored in network byte order. Port 8080 is 0x1F90, and without ntohs() a
    // little-endian machine would read it as 0x901F, which is 36895.
    return ntohs(address.sin_port);
}

// Runs frames until the request is done.
void RunUntilDone(const WebRequest& request) {
    // A failed ASSERT returns from this helper alone; the calling test carries on with its own
    // checks. A test that must stop has to assert again itself.
    ASSERT_TRUE(testsupport::FramesUntil([&] { return request.IsDone(); }));
}

// Adds nothing to Component; it gives a test an object on which to start a coroutine.
class Host : public Component {};

// Gives each test its own server with fixed routes, a temporary folder and a world. The routes
// differ in how their answers end: at once, slowly with a known length, or practically never, so
// that a test picks its failure by path.
class WebRequestTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.server.Get("/hello", [](const httplib::Request&, httplib::Response& res) { res.set_content("hello world", "text/plain"); });
        server.server.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("no such thing", "text/plain");
        });
        // Joins what arrived with bars, as type|token|body, so one string comparison checks both
        // headers and the encoded body.
        server.server.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.get_header_value("Content-Type") + "|" + req.get_header_value("X-Token") + "|" + req.body,
                            "text/plain");
        });
        // 64 chunks of 16 KiB with a known length, a little apart, so progress can be seen.
        server.server.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
            // The announced length is 64 * 16384 = 1048576 bytes, which lets the client work out a
            // fraction while the body is still arriving.
            res.set_content_provider(64 * 16384, "application/octet-stream",
                                     [](size_t offset, size_t, httplib::DataSink& sink) {
                                         // One pause per chunk makes the whole body take at least
                                         // 64 * 5 = 320 ms, long enough for frames to run in the
                                         // middle of it.
                                         std::this_thread::sleep_for(std::chrono::milliseconds(5));
                                         // Each chunk is filled with one letter taken from its
                                         // offset: offset 0 gives 'a', offset 16384 gives 'b', and
                                         // chunk 26 starts again at 'a'.
                                         std::string chunk(16384, static_cast<char>('a' + offset / 16384 % 26));
                                         return sink.write(chunk.data(), chunk.size());
                                     });
        });
        // Answers that never end: a fast endless body, one trickling 20 bytes a second, and one
        // announcing more than any small limit.
        server.server.Get("/endless", [](const httplib::Request&, httplib::Response& res) {
            testsupport::ScriptedHttpServer::ServeEndless(res);
        });
        server.server.Get("/trickle", [](const httplib::Request&, httplib::Response& res) {
            // Chunked encoding announces no length, so the size cannot be judged in advance. In
            // one second about 20 bytes arrive, far below a limit of 65536, which leaves the
            // time-out to end the request.
            res.set_chunked_content_provider("text/plain", [](size_t, httplib::DataSink& sink) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                return sink.write("x", 1);
            });
        });
        server.server.Get("/huge", [](const httplib::Request&, httplib::Response& res) {
            // This is 4 GiB. The ull suffix is needed because shifting a 32-bit int by 32 is
            // undefined.
            res.set_content_provider(1ull << 32, "application/octet-stream", [](size_t, size_t, httplib::DataSink& sink) {
                const std::string chunk(16384, 'x');
                return sink.write(chunk.data(), chunk.size());
            });
        });
        host = GameObject::Create("host")->AddComponent<Host>();
    }

    // Members are destroyed from the bottom up: the world goes first and the server last, so
    // requests torn down with the world still have a server on the other side.
    LoopbackServer server;
    testsupport::TempDir dir{"web"};
    Ref<Host> host;
    testsupport::TestWorld world;
};

}  // namespace

// Checks the coroutine path: the routine yields the send operation and is resumed by the frame
// loop, not inside the call that sent the request.
TEST_F(WebRequestTest, GetWithBodyResumesTheRoutineInTheFrameAfterCompletion) {
    // Stays null until the routine has resumed, so it serves both as the finished flag for the
    // frame loop and as the way to keep the request for the checks.
    std::shared_ptr<WebRequest> seen;
    uint64_t sentFrame = 0, resumedFrame = 0;
    // The URL is a by-value parameter, so it is copied into the coroutine's frame and outlives the
    // temporary string passed in. The captures stay in the lambda object instead, which therefore
    // has to live until the routine ends.
    auto routine = [&](std::string url) -> Coroutine {
        auto request = WebRequest::Get(url);
        sentFrame = Time::FrameCount();
        auto operation = request->SendWebRequest();
        co_yield operation;
        resumedFrame = Time::FrameCount();
        seen = request;
    };
    host->StartCoroutine(routine(server.Url("/hello")));
    ASSERT_TRUE(testsupport::FramesUntil([&] { return seen != nullptr; }));
    EXPECT_GT(resumedFrame, sentFrame);
    EXPECT_EQ(seen->GetResult(), Result::Success);
    EXPECT_EQ(seen->ResponseCode(), 200);
    EXPECT_EQ(seen->Text(), "hello world");
    EXPECT_EQ(seen->Error(), "");
    EXPECT_EQ(seen->DownloadProgress(), 1.0f);
    // Disposing a finished request keeps its result; it is an unfinished one that turns into an
    // aborted ConnectionError.
    seen->Dispose();
    EXPECT_EQ(seen->GetResult(), Result::Success);
}

// Produces the failures one by one. An HTTP error status keeps its code and body, a failed
// connection has code 0 and an error text, and a local file problem is reported without waiting
// for the network.
TEST_F(WebRequestTest, TheFourResults) {
    auto notFound = WebRequest::Get(server.Url("/missing"));
    notFound->SendWebRequest();
    RunUntilDone(*notFound);
    EXPECT_EQ(notFound->GetResult(), Result::ProtocolError);
    EXPECT_EQ(notFound->ResponseCode(), 404);
    EXPECT_NE(notFound->Error().find("404"), std::string::npos) << notFound->Error();
    EXPECT_EQ(notFound->Text(), "no such thing");

    auto refused = WebRequest::Get("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/");
    refused->SendWebRequest();
    RunUntilDone(*refused);
    EXPECT_EQ(refused->GetResult(), Result::ConnectionError);
    EXPECT_EQ(refused->ResponseCode(), 0);
    EXPECT_FALSE(refused->Error().empty());

    // A file URL ends as a ConnectionError with no text, so a local file cannot be read through a
    // request.
    auto unsupported = WebRequest::Get("file:///etc/hostname");
    unsupported->SendWebRequest();
    RunUntilDone(*unsupported);
    EXPECT_EQ(unsupported->GetResult(), Result::ConnectionError);
    EXPECT_EQ(unsupported->Text(), "");

    // The download file cannot be created: a data-processing error, known at once.
    auto unwritable = WebRequest::Get(server.Url("/hello"));
    unwritable->SetDownloadFile(dir / "no such folder" / "file");
    unwritable->SendWebRequest();
    // No frame has run since the send, so the result must have been set inside SendWebRequest()
    // itself.
    EXPECT_EQ(unwritable->GetResult(), Result::DataProcessingError);
    // A request can be sent once, even when that attempt failed at once; another try needs a new
    // object.
    EXPECT_THROW(unwritable->SendWebRequest(), std::logic_error);
}

TEST_F(WebRequestTest, FileDownloadAppearsWholeWithProgressReachingOne) {
    fs::path target = dir / "package.bin";
    auto request = WebRequest::Get(server.Url("/slow"));
    request->SetDownloadFile(target);
    request->SendWebRequest();
    std::vector<float> progress;
    // The frames are run by hand here, rather than with RunUntilDone, to sample the progress after
    // each one. The count bounds the loop if the request never finishes.
    for (int i = 0; i < 10000 && !request->IsDone(); ++i) {
        Player::RunFrame();
        progress.push_back(request->DownloadProgress());
        // Asked again because the frame just run may have completed the request, and from then on
        // the target is allowed to exist.
        if (!request->IsDone()) {
            EXPECT_FALSE(fs::exists(target));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(request->GetResult(), Result::Success) << request->Error();
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    // At least one sample must lie strictly between 0 and 1; a download that jumped straight from
    // 0 to 1 would pass the sorting check alone.
    EXPECT_TRUE(std::any_of(progress.begin(), progress.end(), [](float p) { return p > 0 && p < 1; }));
    EXPECT_EQ(progress.back(), 1.0f);
    EXPECT_EQ(fs::file_size(target), 64u * 16384u);
    EXPECT_EQ(request->Text(), "");  // not kept in memory
    // One entry means the finished file stands alone, with no temporary file beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);

    // A failed download leaves neither the file nor a partial one.
    fs::path other = dir / "other.bin";
    auto failed = WebRequest::Get(server.Url("/missing"));
    failed->SetDownloadFile(other);
    failed->SendWebRequest();
    RunUntilDone(*failed);
    EXPECT_EQ(failed->GetResult(), Result::ProtocolError);
    EXPECT_FALSE(fs::exists(other));
    // The one entry is still package.bin from the first download.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
}

TEST_F(WebRequestTest, FormPostWithHeaders) {
    // The values cover the characters that matter in a form body: a space becomes %20 and not a
    // plus, & becomes %26, = becomes %3D, and ü becomes its two UTF-8 bytes, %C3%BC. The pairs
    // keep their order.
    auto request = WebRequest::Post(server.Url("/echo"), {{"grant_type", "password"}, {"username", "a b&c=d@e.test"}, {"pw", "ü+%"}});
    request->SetRequestHeader("X-Token", "secret value");
    // A line break would end the header and start another one, so names and values holding one are
    // rejected when they are set, before anything is sent.
    EXPECT_THROW(request->SetRequestHeader("X-Bad", "a\r\nInjected: yes"), std::invalid_argument);
    EXPECT_THROW(request->SetRequestHeader("Bad\nName", "v"), std::invalid_argument);
    request->SendWebRequest();
    RunUntilDone(*request);
    ASSERT_EQ(request->GetResult(), Result::Success) << request->Error();
    EXPECT_EQ(request->Text(),
              "application/x-www-form-urlencoded|secret value|grant_type=password&username=a%20b%26c%3Dd%40e.test&pw=%C3%BC%2B%25");
    EXPECT_THROW(request->SetRequestHeader("X-Late", "v"), std::logic_error);
}

TEST_F(WebRequestTest, DisposingAnUnfinishedRequestAbortsIt) {
    fs::path target = dir / "aborted.bin";
    auto request = WebRequest::Get(server.Url("/slow"));
    request->SetDownloadFile(target);
    request->SendWebRequest();
    // The test relies on these two frames passing sooner than the 320 ms or more that /slow takes,
    // so that Dispose() meets a running transfer.
    Player::RunFrame();
    Player::RunFrame();
    request->Dispose();
    EXPECT_EQ(request->GetResult(), Result::ConnectionError);
    EXPECT_EQ(request->Error(), "Request aborted");
    // The result is checked right after Dispose(), the folder one frame later, when the partial
    // download must be gone.
    Player::RunFrame();
    EXPECT_TRUE(fs::is_empty(dir.Path()));
}

TEST_F(WebRequestTest, AnAnswerThatNeverEndsFailsAtTheCallersTimeOutOrBodyLimit) {
    struct Case {
        const char* name;
        const char* path;
        long timeoutSeconds;
        uint64_t bodyLimit;
        bool toFile;
        Result result;
        const char* error;
    };
    // The limit is inclusive: "hello world" is 11 bytes and succeeds with a limit of 11. In the
    // other rows 64 * 1024 gives the 65536 named in the error.
    const Case cases[] = {
        {"an endless body over the limit", "/endless", 0, 64 * 1024, false, Result::DataProcessingError, "larger than 65536 bytes"},
        {"an endless body into a file", "/endless", 0, 64 * 1024, true, Result::DataProcessingError, "larger than 65536 bytes"},
        {"a size announced over the limit", "/huge", 0, 64 * 1024, false, Result::DataProcessingError, "larger than 65536 bytes"},
        {"a trickle past the time-out", "/trickle", 1, 64 * 1024, false, Result::ConnectionError, "timed out"},
        {"a body exactly at the limit", "/hello", 30, 11, false, Result::Success, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path target = dir / "answer.bin";
        auto request = WebRequest::Get(server.Url(c.path));
        request->SetTimeout(c.timeoutSeconds);
        request->SetBodyLimit(c.bodyLimit);
        if (c.toFile) request->SetDownloadFile(target);
        const auto started = std::chrono::steady_clock::now();
        request->SendWebRequest();
        RunUntilDone(*request);
        // Twenty seconds is far above the one-second time-out, so a slow machine passes while a
        // request that ignores its limits fails.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20)) << "ended by the limit or the time-out";
        EXPECT_EQ(request->GetResult(), c.result) << request->Error();
        EXPECT_NE(request->Error().find(c.error), std::string::npos) << request->Error();
        // Holds for failures too: the bytes that cross the limit are neither counted nor kept.
        EXPECT_LE(request->DownloadedBytes(), c.bodyLimit);
        EXPECT_LE(request->Text().size(), c.bodyLimit);
        if (c.toFile) {
            EXPECT_TRUE(fs::is_empty(dir.Path())) << "no partial download is left";
        }
        request->Dispose();
    }
}

TEST_F(WebRequestTest, CertificatesAreVerifiedAgainstTheConfiguredAuthority) {
    // A self-signed certificate for 127.0.0.1, made for this test.
    const fs::path cert = dir / "cert.pem", key = dir / "key.pem";
    // The subjectAltName entry lets the address in the URL match the certificate, and -nodes
    // leaves the key unencrypted so that the server can load it without a passphrase.
    std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                          "-addext subjectAltName=IP:127.0.0.1 -keyout '" + key.string() + "' -out '" + cert.string() +
                          "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    httplib::SSLServer tls(cert.c_str(), key.c_str());
    tls.set_keep_alive_max_count(1);
    tls.Get("/secure", [](const httplib::Request&, httplib::Response& res) { res.set_content("secret", "text/plain"); });
    int port = tls.bind_to_any_port("127.0.0.1");
    // Between here and join() this body uses EXPECT checks, because an early return would destroy
    // a joinable thread and terminate the program.
    std::thread serving([&] { tls.listen_after_bind(); });
    WaitUntilRunning(tls);
    const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/secure";

    auto untrusted = WebRequest::Get(url);
    untrusted->SendWebRequest();
    RunUntilDone(*untrusted);
    EXPECT_EQ(untrusted->GetResult(), Result::ConnectionError);
    EXPECT_EQ(untrusted->Text(), "");

    // A self-signed certificate is its own issuer, so the same file serves as the authority. The
    // setting is shared by the process and is reset before the results are checked.
    platform::TransferPolicy::Configure({.CaFile = cert});
    auto trusted = WebRequest::Get(url);
    trusted->SendWebRequest();
    RunUntilDone(*trusted);
    platform::TransferPolicy::Configure({});
    EXPECT_EQ(trusted->GetResult(), Result::Success) << trusted->Error();
    EXPECT_EQ(trusted->Text(), "secret");

    tls.stop();
    serving.join();
}

TEST_F(WebRequestTest, ARedirectFromHttpsToPlainHttpIsRefusedAndNamedSo) {
    testsupport::NginxServer secure(
        {.Root = dir.Path(),
         .Tls = true,
         .ServerConfig = "location = /old { return 302 " + server.Url("/hello") + "; }"});
    // Without this authority the request would already fail at the TLS handshake and never reach
    // the redirect.
    platform::TransferPolicy::Configure({.CaFile = testsupport::TestCa::Instance().CaFile()});
    auto request = WebRequest::Get(secure.BaseUrl() + "old");
    request->SendWebRequest();
    RunUntilDone(*request);
    platform::TransferPolicy::Configure({});
    EXPECT_EQ(request->GetResult(), Result::ConnectionError);
    EXPECT_NE(request->Error().find("redirect from " + secure.BaseUrl() + "old to " + server.Url("/hello") +
                                    " was refused"),
              std::string::npos)
        << request->Error();
    EXPECT_EQ(request->Text(), "");
}

TEST_F(WebRequestTest, SendingIsMainThreadOnly) {
    auto request = WebRequest::Get(server.Url("/hello"));
    bool threw = false;
    // An exception leaving a thread's function would terminate the program, so it is caught inside
    // and carried out in a flag. join() makes the write visible before the flag is read.
    std::thread([&] {
        try {
            request->SendWebRequest();
        } catch (const MainThreadError&) {
            threw = true;
        }
    }).join();
    EXPECT_TRUE(threw);
}
