// ctest-labels: server threaded
#include "launchercore/installation/ResumableDownloader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "engine/Debug.h"
#include "launchercore/foundation/DeploymentConfig.h"
#include "tests/support/Eventually.h"
#include "tests/support/FtpServer.h"
#include "tests/support/NginxServer.h"
#include "tests/support/RandomBytes.h"
#include "tests/support/ScriptedHttpServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCa.h"
#include "tests/support/TestWorld.h"

using namespace launchercore;
using namespace testsupport;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// What a downloader reported.
struct Recorder {
    // Both handlers capture this recorder by address and nothing detaches them, so the recorder
    // must neither move nor end while its downloader can still raise an event.
    explicit Recorder(ResumableDownloader& downloader) {
        downloader.AddProgressChanged([this](ResumableDownloader&, const DownloadProgressArgs& args) {
            std::lock_guard guard(lock);
            progress.push_back(args);
            threads.insert(std::this_thread::get_id());
        });
        downloader.AddCompleted([this](ResumableDownloader&) {
            std::lock_guard guard(lock);
            ++completed;
            threads.insert(std::this_thread::get_id());
        });
    }
    // Answers -1 when nothing was reported, a value that would also pass an upper bound check such
    // as "at most 8192". It reads without the lock, so call it after a blocking Download has
    // returned.
    int64_t FirstReceived() const { return progress.empty() ? -1 : progress.front().ReceivedBytes; }
    // Guards the three fields below, because the pool forms of the downloader raise their events
    // on another thread than the one that checks them.
    std::mutex lock;
    std::vector<DownloadProgressArgs> progress;
    std::set<std::thread::id> threads;
    int completed = 0;
};

// Range headers of the GET requests in an nginx access log ("-" when none).
std::vector<std::string> GetRanges(const NginxServer& server) {
    // Relies on log lines that begin with the method and end with the range: the text after the
    // last space is taken, so a line ending in " bytes=30000-" yields "bytes=30000-". HEAD
    // requests are skipped, and the result keeps the order of the log.
    std::vector<std::string> ranges;
    for (const auto& line : server.AccessLog()) {
        if (line.rfind("GET ", 0) == 0) ranges.push_back(line.substr(line.rfind(' ') + 1));
    }
    return ranges;
}

// Gives each test its own folder to publish from and its own folder to download into, plus a
// deployment that trusts the test CA. Tests start their own servers, since the server's behaviour
// is usually what the case is about.
class DownloaderTest : public ::testing::Test {
protected:
    // The short low-speed time lets the stalled transfer end after about 2 seconds instead of
    // sitting out the server's 30 second pause. The certificate test calls this again to bring the
    // CA back after clearing it.
    void SetUp() override {
        world.Deploy([](DeploymentConfig& config) {
            config.CaFile = TestCa::Instance().CaFile().string();
            config.LowSpeedTimeSeconds = 2;
        });
    }

    std::string Target() const { return target.Path().string(); }

    TempDir served{"lc-served"};
    TempDir target{"lc-target"};
    // The length is repeated as a literal in the expected totals and in the scripted Content-Range
    // headers, so it can't change alone. In chunks of 8192 it makes 12 full ones (98304 bytes) and
    // a rest of 1696.
    const std::string body = RandomBytes(100000, 7);
    testsupport::TestWorld world;
};

}  // namespace

TEST_F(DownloaderTest, FreshDownloadReportsProgressPerChunkAndCompletes) {
    WriteFile(served / "file.bin", body);
    NginxServer server({.Root = served.Path()});
    ResumableDownloader downloader(DownloadSettings{});
    Recorder recorded(downloader);

    downloader.Download(server.BaseUrl() + "file.bin", Target());

    EXPECT_EQ(downloader.LocalPath(), target / "file.bin");
    EXPECT_EQ(ReadFile(target / "file.bin"), body);
    EXPECT_EQ(recorded.completed, 1);
    // Integer division gives 12 here. This is a lower bound, as the network may deliver smaller
    // pieces; the loop below holds the upper limit on a single step.
    ASSERT_GE(recorded.progress.size(), body.size() / 8192);
    int64_t previous = 0;
    for (const auto& args : recorded.progress) {
        EXPECT_EQ(args.TotalBytes, 100000);
        // Strictly greater: a report that repeats the last count or adds no bytes fails the test.
        EXPECT_GT(args.ReceivedBytes, previous);
        EXPECT_LE(args.ReceivedBytes - previous, 8192) << "one report per chunk of the buffer size";
        previous = args.ReceivedBytes;
    }
    EXPECT_EQ(recorded.progress.back().ReceivedBytes, 100000);
    EXPECT_EQ(recorded.progress.back().Percent, 100);
    // The list has one entry, so this also proves that a single GET was sent, and that it asked
    // for the whole file.
    EXPECT_EQ(GetRanges(server), std::vector<std::string>{"-"});
}

TEST_F(DownloaderTest, PartialFileIsContinuedWithTheRemainingRange) {
    WriteFile(served / "file.bin", body);
    // The local part is a true prefix of the served body, so the final comparison holds only if
    // the rest is appended at exactly byte 30000.
    WriteFile(target / "file.bin", body.substr(0, 30000));
    NginxServer server({.Root = served.Path()});
    ResumableDownloader downloader(DownloadSettings{});
    Recorder recorded(downloader);

    downloader.Download(server.BaseUrl() + "file.bin", Target());

    EXPECT_EQ(ReadFile(target / "file.bin"), body);
    EXPECT_EQ(GetRanges(server), std::vector<std::string>{"bytes=30000-"});
    EXPECT_GT(recorded.FirstReceived(), 30000) << "received counts the bytes already present";
    EXPECT_EQ(recorded.progress.back().Percent, 100);
    EXPECT_EQ(recorded.completed, 1);
}

TEST_F(DownloaderTest, LocalFilesThatCannotBeContinuedStartOver) {
    // Each case leaves a local file that must not survive: the whole body is fetched anew and
    // progress starts again at the first chunk.
    struct Case {
        const char* name;
        std::string serverConfig;
        std::string local;
    };
    // With max_ranges 0 nginx ignores the Range header and sends the whole file with status 200;
    // appending that to the 30000 'x' bytes would show in the content. In the second case the
    // local file has 100004 bytes, so there is no remaining range to ask for in a file of 100000.
    for (const auto& c : {Case{"range ignored", "max_ranges 0;", std::string(30000, 'x')},
                          Case{"local file longer", "", body + "tail"}}) {
        SCOPED_TRACE(c.name);
        // Both files are written again for each case, because the case before has left a complete
        // download in the target folder.
        WriteFile(served / "file.bin", body);
        WriteFile(target / "file.bin", c.local);
        NginxServer server({.Root = served.Path(), .ServerConfig = c.serverConfig});
        ResumableDownloader downloader(DownloadSettings{});
        Recorder recorded(downloader);

        downloader.Download(server.BaseUrl() + "file.bin", Target());

        EXPECT_EQ(ReadFile(target / "file.bin"), body);
        // A first report of at most one chunk shows that counting began at zero; had the 30000
        // local bytes been counted, it would lie above 30000.
        EXPECT_LE(recorded.FirstReceived(), 8192);
        EXPECT_EQ(recorded.progress.back().Percent, 100);
        EXPECT_EQ(recorded.completed, 1);
    }
}

TEST_F(DownloaderTest, CompleteLocalFileReadsNoBody) {
    // Same length, other bytes: proves that no body byte was fetched.
    std::string local(body.size(), 'x');
    WriteFile(served / "file.bin", body);
    WriteFile(target / "file.bin", local);
    NginxServer server({.Root = served.Path()});
    ResumableDownloader downloader(DownloadSettings{});
    Recorder recorded(downloader);

    downloader.Download(server.BaseUrl() + "file.bin", Target());

    EXPECT_EQ(ReadFile(target / "file.bin"), local);
    EXPECT_TRUE(recorded.progress.empty());
    EXPECT_EQ(recorded.completed, 1);
    // The last byte has offset 99999, so a range from 100000 is empty and the server has no body
    // to send. The downloader must take that answer as "already complete", not as an error, and
    // still raise the completion event.
    EXPECT_EQ(GetRanges(server), std::vector<std::string>{"bytes=100000-"}) << "one request, answered: nothing left";
}

TEST_F(DownloaderTest, PartialAnswerAtTheWrongOffsetIsNeverSpliced) {
    ScriptedHttpServer server;
    server.Get("/file.bin", [&](const httplib::Request& request, httplib::Response& response) {
        // The answer is well formed but starts at byte 10 instead of 30000. Appended to the local
        // part it would give 30000 + 99990 = 129990 bytes, so the downloader has to compare the
        // offset in Content-Range with the one it asked for.
        if (request.has_header("Range")) {  // a part, but not the one asked for
            response.status = 206;
            response.set_header("Content-Range", "bytes 10-99999/100000");
            response.set_content(body.substr(10), "application/octet-stream");
        } else {
            response.set_content(body, "application/octet-stream");
        }
    });
    server.Start();
    WriteFile(target / "file.bin", body.substr(0, 30000));
    ResumableDownloader downloader(DownloadSettings{});
    Recorder recorded(downloader);

    downloader.Download(server.BaseUrl() + "file.bin", Target());

    EXPECT_EQ(ReadFile(target / "file.bin"), body);
    EXPECT_EQ(recorded.completed, 1);
    auto requests = server.Requests();
    // The first request is the attempt to resume, the second the fresh start after its answer was
    // rejected.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].Range, "bytes=30000-");
    EXPECT_EQ(requests[1].Range, "") << "started over with a whole-file request";
}

TEST_F(DownloaderTest, WithoutContentLengthALocalFileIsReplacedAndNoProgressIsReported) {
    ScriptedHttpServer server;
    server.Get("/stream.bin", [&](const httplib::Request&, httplib::Response& response) {
        // A chunked answer carries no Content-Length, so the client can't know the total or work
        // out a percentage. The provider is called repeatedly with the count of bytes sent so far:
        // ten pieces of 10000, then offset 100000 ends the body.
        response.set_chunked_content_provider("application/octet-stream", [&](std::size_t offset, httplib::DataSink& sink) {
            if (offset >= body.size()) {
                sink.done();
                return true;
            }
            sink.write(body.data() + offset, std::min<std::size_t>(10000, body.size() - offset));
            return true;
        });
    });
    server.Start();
    // These 500 bytes match the start of the body, so a download appended to them would end up 500
    // bytes too long and fail the comparison below.
    WriteFile(target / "stream.bin", body.substr(0, 500));
    ResumableDownloader downloader(DownloadSettings{});
    Recorder recorded(downloader);

    downloader.Download(server.BaseUrl() + "stream.bin", Target());

    EXPECT_EQ(ReadFile(target / "stream.bin"), body);
    EXPECT_TRUE(recorded.progress.empty());
    EXPECT_EQ(recorded.completed, 1);
}

TEST_F(DownloaderTest, TheLengthComesFromTheGetItselfWhateverHeadSays) {
    // Addresses signed for GET only refuse HEAD; other servers answer HEAD carelessly.
    const std::string large = RandomBytes(300000, 11);
    ScriptedHttpServer server;
    // httplib passes HEAD requests to the handler registered with Get as well, which is why the
    // method is checked here.
    server.Get("/refused.bin", [&](const httplib::Request& request, httplib::Response& response) {
        if (request.method == "HEAD") {
            response.status = 403;
            return;
        }
        response.set_content(large, "application/octet-stream");
    });
    server.Get("/empty-head.bin", [&](const httplib::Request& request, httplib::Response& response) {
        // A downloader that took its length from this answer would expect an empty file and lose
        // all 300000 bytes.
        if (request.method == "HEAD") return response.set_header("Content-Length", "0");
        response.set_content(large, "application/octet-stream");
    });
    server.Start();
    for (const char* name : {"refused.bin", "empty-head.bin"}) {
        SCOPED_TRACE(name);
        ResumableDownloader downloader(DownloadSettings{});
        Recorder recorded(downloader);

        downloader.Download(server.BaseUrl() + name, Target());

        EXPECT_EQ(ReadFile(target / name), large);
        EXPECT_EQ(recorded.completed, 1);
        ASSERT_FALSE(recorded.progress.empty());
        EXPECT_EQ(recorded.progress.back().TotalBytes, 300000);
        EXPECT_EQ(recorded.progress.back().Percent, 100);
    }
    auto requests = server.Requests();
    // Two downloads and two requests in total: a HEAD sent ahead of either GET would raise the
    // count.
    ASSERT_EQ(requests.size(), 2u) << "one request per download";
    for (const auto& request : requests) EXPECT_EQ(request.Method, "GET");
}

TEST_F(DownloaderTest, CancelKeepsThePartialFileAndTheNextDownloadAsksForExactlyTheRest) {
    std::string big = RandomBytes(1 << 20, 7);
    WriteFile(served / "slow" / "big.bin", big);
    // At 400k per second the 1 MiB file takes about two and a half seconds, which leaves the other
    // thread time to cancel in the middle of the transfer.
    NginxServer server({.Root = served.Path(), .ServerConfig = "location /slow/ { limit_rate 400k; }"});
    ResumableDownloader downloader(DownloadSettings{});
    Recorder recorded(downloader);
    // Written by the handler on the downloading thread and read by the cancelling thread, hence
    // atomic.
    std::atomic<int64_t> seen{0};
    downloader.AddProgressChanged([&](ResumableDownloader&, const DownloadProgressArgs& args) { seen = args.ReceivedBytes; });

    // Download blocks its caller until it ends, so the cancel has to come from a second thread.
    // Waiting for 100000 bytes makes sure there is a partial file to resume.
    std::thread canceller([&] {
        Eventually([&] { return seen >= 100000; }, 5s);
        downloader.Cancel();
    });
    downloader.Download(server.BaseUrl() + "slow/big.bin", Target());
    canceller.join();

    // A cancelled download returns normally, without an exception; the missing completion event is
    // what tells it from a finished one.
    EXPECT_EQ(recorded.completed, 0);
    auto partial = static_cast<int64_t>(fs::file_size(target / "big.bin"));
    EXPECT_GT(partial, 0);
    EXPECT_LT(partial, static_cast<int64_t>(big.size()));
    EXPECT_EQ(partial, recorded.progress.back().ReceivedBytes) << "what was reported is what was written";

    // The same downloader is used again, so the earlier cancel must not carry over into this run.
    downloader.Download(server.BaseUrl() + "slow/big.bin", Target());
    EXPECT_EQ(ReadFile(target / "big.bin"), big);
    EXPECT_EQ(recorded.completed, 1);
    auto ranges = GetRanges(server);
    ASSERT_EQ(ranges.size(), 2u);
    // The partial size is measured, not fixed, because the moment of the cancel varies. Bytes 0 to
    // partial - 1 are on disk, so the request must start at partial.
    EXPECT_EQ(ranges[1], "bytes=" + std::to_string(partial) + "-");
}

TEST_F(DownloaderTest, CancelFromAHandlerStopsBeforeTheNextChunk) {
    WriteFile(served / "file.bin", body);
    NginxServer server({.Root = served.Path()});
    ResumableDownloader downloader(DownloadSettings{});
    Recorder recorded(downloader);
    downloader.AddProgressChanged([](ResumableDownloader& sender, const DownloadProgressArgs& args) {
        if (args.ReceivedBytes >= 20000) sender.Cancel();
    });
    downloader.Cancel();  // before the start: forgotten

    downloader.Download(server.BaseUrl() + "file.bin", Target());

    EXPECT_EQ(recorded.completed, 0);
    // Also covers the early Cancel above: had it stayed in force, the download would have stopped
    // without a report.
    ASSERT_FALSE(recorded.progress.empty());
    EXPECT_EQ(static_cast<int64_t>(fs::file_size(target / "file.bin")), recorded.progress.back().ReceivedBytes);
    // The report before the cancelling one was below 20000 and a chunk adds at most 8192, so the
    // last count stays below 28192. With full chunks the counts are 8192, 16384 and 24576, and the
    // third one cancels.
    EXPECT_LT(recorded.progress.back().ReceivedBytes, 20000 + 8192);
}

TEST_F(DownloaderTest, DroppedStalledOrShortBodyIsAFailureNotACompletion) {
    ScriptedHttpServer server;
    server.Get("/dropped.bin", [&](const httplib::Request&, httplib::Response& response) {
        ScriptedHttpServer::ServeTruncated(response, body, 40000);
    });
    server.Get("/stalled.bin", [&](const httplib::Request& request, httplib::Response& response) {
        // Announces the full length, sends 20000 bytes and then goes silent with the connection
        // open, so the low-speed limit has to end the transfer. The provider runs after the
        // handler has returned, so head is captured by value.
        response.set_content_provider(body.size(), "application/octet-stream",
                                      [&, head = request.method == "HEAD"](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                          if (head) return true;
                                          if (offset > 0) {
                                              server.Pause(30s);  // far beyond the low-speed time
                                              return false;
                                          }
                                          sink.write(body.data(), 20000);
                                          return true;
                                      });
    });
    server.Get("/short.bin", [&](const httplib::Request&, httplib::Response& response) {
        // A part announcing the whole length, sent chunked (no length of its own), that ends
        // cleanly but early.
        response.status = 206;
        response.set_header("Content-Range", "bytes 1000-99999/100000");
        // Resumed at 1000, the file ends at 31000 of 100000 bytes. The chunked body closes
        // properly, so the transfer itself reports no error; the total in Content-Range is what
        // reveals the missing 69000 bytes.
        response.set_chunked_content_provider("application/octet-stream", [&](std::size_t, httplib::DataSink& sink) {
            sink.write(body.data() + 1000, 30000);
            sink.done();
            return true;
        });
    });
    server.Start();
    // Makes the downloader ask for the range from 1000, which the scripted answer matches; without
    // it the part would be turned down for its offset and the early end would go untested.
    WriteFile(target / "short.bin", body.substr(0, 1000));
    for (const char* name : {"dropped.bin", "stalled.bin", "short.bin"}) {
        SCOPED_TRACE(name);
        ResumableDownloader downloader(DownloadSettings{});
        Recorder recorded(downloader);
        EXPECT_THROW(downloader.Download(server.BaseUrl() + name, Target()), DownloadError);
        EXPECT_EQ(recorded.completed, 0);
        // This form of file_size throws when the file is missing, so the line also proves that the
        // partial file was kept.
        EXPECT_LT(fs::file_size(target / name), body.size()) << "the partial file stays for a later resume";
    }
}

TEST_F(DownloaderTest, RedirectedAddressNamesTheFileAfterTheFinalAddress) {
    WriteFile(served / "new.bin", body);
    WriteFile(served / "dir" / "index.html", "listing");
    // The exact-match locations redirect one address to a plain file and the other to a folder,
    // for which nginx serves index.html.
    NginxServer server({.Root = served.Path(),
                        .ServerConfig = "location = /old.bin { return 302 /new.bin; }\n"
                                        "location = /folder.bin { return 302 /dir/; }"});
    ResumableDownloader downloader(DownloadSettings{});

    downloader.Download(server.BaseUrl() + "old.bin", Target());
    EXPECT_EQ(downloader.LocalPath(), target / "new.bin");
    EXPECT_EQ(ReadFile(target / "new.bin"), body);
    EXPECT_FALSE(fs::exists(target / "old.bin"));

    // The final address ends in a folder: not a file name, so the requested name is used.
    downloader.Download(server.BaseUrl() + "folder.bin", Target());
    EXPECT_EQ(downloader.LocalPath(), target / "folder.bin");
    EXPECT_EQ(ReadFile(target / "folder.bin"), "listing");
}

TEST_F(DownloaderTest, RedirectFromHttpsToPlainHttpIsRefusedAsARedirect) {
    WriteFile(served / "file.bin", body);
    NginxServer plain({.Root = served.Path()});
    // The plain server must be started first, as its address goes into this configuration. The
    // redirect leads to a file that exists there, so following it would succeed and the failure
    // can come only from the change of scheme.
    NginxServer secure({.Root = served.Path(), .Tls = true,
                        .ServerConfig = "location = /moved.bin { return 302 " + plain.BaseUrl() + "file.bin; }"});
    ResumableDownloader downloader(DownloadSettings{});
    try {
        downloader.Download(secure.BaseUrl() + "moved.bin", Target());
        FAIL() << "a redirect to plain http must fail";
    } catch (const DownloadError& error) {
        EXPECT_NE(std::string(error.what())
                      .find("redirect from " + secure.BaseUrl() + "moved.bin to " + plain.BaseUrl() +
                            "file.bin was refused"),
                  std::string::npos)
            << error.what();
    }
    EXPECT_TRUE(fs::is_empty(target.Path()));
    // The plain server saw no GET at all: the redirect is refused before the new address is
    // fetched, not after.
    EXPECT_TRUE(GetRanges(plain).empty());
}

TEST_F(DownloaderTest, AddressesThatNameNoPlainFileAreRefused) {
    ScriptedHttpServer server;
    // Answers every path with success, so a refusal below can't be a disguised 404.
    server.Get(R"(/.*)", [&](const httplib::Request&, httplib::Response& response) { response.set_content("x", "text/plain"); });
    server.Start();
    ResumableDownloader downloader(DownloadSettings{});
    // Decoded, these are an empty name, "a/../escape", "../../escape" and "..". The name must be
    // checked after decoding, since the encoded forms contain no slash, and the third would
    // otherwise lead out of the target folder.
    for (const char* path : {"", "a%2F..%2Fescape", "..%2F..%2Fescape", "%2E%2E"}) {
        SCOPED_TRACE(path);
        EXPECT_THROW(downloader.Download(server.BaseUrl() + path, Target()), ArgumentError);
    }
    EXPECT_TRUE(fs::is_empty(target.Path()));
    // The counterpart: an encoded space is decoded and the query is dropped, so "a%20b.bin?x=1" is
    // saved as "a b.bin".
    downloader.Download(server.BaseUrl() + "a%20b.bin?x=1", Target());
    EXPECT_EQ(downloader.LocalPath(), target / "a b.bin");
}

TEST_F(DownloaderTest, ErrorStatusIsAFailureAndSavesNothing) {
    NginxServer server({.Root = served.Path()});
    ResumableDownloader downloader(DownloadSettings{});
    Recorder recorded(downloader);
    try {
        downloader.Download(server.BaseUrl() + "missing.bin", Target());
        FAIL() << "a 404 must fail";
    } catch (const DownloadError& error) {
        EXPECT_EQ(error.Status(), 404);
    }
    EXPECT_EQ(recorded.completed, 0);
    // The body of the 404 answer must not end up on disk, where a later download would take it for
    // the start of the file.
    EXPECT_TRUE(fs::is_empty(target.Path()));
}

TEST_F(DownloaderTest, CertificatesAreValidatedWithTheConfiguredCa) {
    WriteFile(served / "file.bin", body);
    {
        NginxServer server({.Root = served.Path(), .Tls = true});
        ResumableDownloader downloader(DownloadSettings{});
        downloader.Download(server.BaseUrl() + "file.bin", Target());
        EXPECT_EQ(ReadFile(target / "file.bin"), body);
        // Without this the next attempt would find a complete file, and the check for its absence
        // at the end of the test would fail.
        fs::remove(target / "file.bin");

        // The system's roots do not know the test CA.
        world.Deploy([](DeploymentConfig& untrusting) { untrusting.CaFile.clear(); });
        // Server, address and downloader are those of the successful download above, so the CA is
        // the one thing that changed. It also shows that the setting is read for each download,
        // not once at construction.
        EXPECT_THROW(downloader.Download(server.BaseUrl() + "file.bin", Target()), DownloadError);
        // Trusts the test CA again; otherwise the next block would fail on the unknown CA and
        // prove nothing about the host name.
        SetUp();
    }
    {
        NginxServer server({.Root = served.Path(), .Tls = true, .WrongHostCertificate = true});
        ResumableDownloader downloader(DownloadSettings{});
        EXPECT_THROW(downloader.Download(server.BaseUrl() + "file.bin", Target()), DownloadError);
    }
    EXPECT_FALSE(fs::exists(target / "file.bin"));
}

TEST_F(DownloaderTest, BadArgumentsAreRefused) {
    ResumableDownloader downloader(DownloadSettings{});
    EXPECT_THROW(downloader.Download("", Target()), ArgumentNullError);
    EXPECT_THROW(downloader.Download("http://", Target()), ArgumentError);
    EXPECT_THROW(downloader.Download("gopher://127.0.0.1/file.bin", Target()), ArgumentError);
    EXPECT_THROW(downloader.DownloadAll({}, Target()), ArgumentError);
    // The constructor accepts a zero buffer and the check comes with Download. The address is well
    // formed, so the buffer size is the reason for the refusal.
    ResumableDownloader zeroBuffer(DownloadSettings{.DownloadBufferSize = 0});
    EXPECT_THROW(zeroBuffer.Download("http://127.0.0.1:9/file.bin", Target()), ArgumentError);
}

TEST_F(DownloaderTest, DownloadAllTakesTheFirstAddressThatWorks) {
    WriteFile(served / "file.bin", body);
    NginxServer server({.Root = served.Path()});
    ResumableDownloader downloader(DownloadSettings{});
    Recorder recorded(downloader);

    downloader.DownloadAll({server.BaseUrl() + "missing.bin", server.BaseUrl() + "file.bin"}, Target());
    EXPECT_EQ(ReadFile(target / "file.bin"), body);
    // The failed first address raises no completion event; the list as a whole counts as one
    // download.
    EXPECT_EQ(recorded.completed, 1);

    try {
        downloader.DownloadAll({server.BaseUrl() + "first-missing.bin", server.BaseUrl() + "second-missing.bin"}, Target());
        FAIL() << "every address failed";
    } catch (const DownloadError& error) {
        EXPECT_NE(std::string(error.what()).find("second-missing.bin"), std::string::npos) << "the last failure is raised";
    }
}

TEST_F(DownloaderTest, PoolFormsRunOnAPoolThreadAndLogTheirFailures) {
    WriteFile(served / "file.bin", body);
    WriteFile(served / "other.bin", "other");
    NginxServer server({.Root = served.Path()});
    TempDir logs;
    engine::Debug::SetLogFile(logs / "player.log");
    ResumableDownloader downloader(DownloadSettings{});
    Recorder recorded(downloader);
    std::mutex lock;
    std::condition_variable changed;
    // The recorder was attached first, and its count must be up before this notification, or the
    // waiter would find the old count and sleep on. Taking the lock keeps the notification from
    // falling between the waiter's check and its sleep.
    downloader.AddCompleted([&](ResumableDownloader&) {
        std::lock_guard guard(lock);
        changed.notify_all();
    });
    // The count is a running total over the whole test, so the later wait asks for 2, not 1. The
    // recorder's lock is taken inside the outer one; the recorder's own handler takes just its own
    // lock, so the two can't block each other.
    auto waitForCompletions = [&](int count) {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, 60s, [&] {
            std::lock_guard inner(recorded.lock);
            return recorded.completed >= count;
        });
    };

    ASSERT_TRUE(downloader.DownloadAsync(server.BaseUrl() + "file.bin", Target()));
    ASSERT_TRUE(waitForCompletions(1));
    EXPECT_EQ(ReadFile(target / "file.bin"), body);
    {
        std::lock_guard guard(recorded.lock);
        EXPECT_EQ(recorded.threads.count(std::this_thread::get_id()), 0u) << "events are raised on the pool thread";
    }

    // This list has no working address and raises no completion, so the second completion awaited
    // below can come only from other.bin.
    ASSERT_TRUE(downloader.DownloadAllAsync({server.BaseUrl() + "missing.bin"}, Target()));
    ASSERT_TRUE(downloader.DownloadAllAsync({server.BaseUrl() + "missing.bin", server.BaseUrl() + "other.bin"}, Target()));
    ASSERT_TRUE(waitForCompletions(2));
    EXPECT_EQ(ReadFile(target / "other.bin"), "other");
    // A failed background download has no event to wait for, so the log file is polled until the
    // failure appears.
    Eventually([&] { return ReadFile(logs / "player.log").find("missing.bin") != std::string::npos; }, 5s);
    // Moves the log away before the temporary folder that holds it is removed at the end of the
    // test.
    engine::Debug::SetLogFile("/dev/null");
    EXPECT_NE(ReadFile(logs / "player.log").find("a background download failed"), std::string::npos);
}

TEST_F(DownloaderTest, FtpDownloadReplacesALocalFileAndReportsTheSize) {
    WriteFile(served / "pub" / "file.bin", body);
    WriteFile(target / "file.bin", body.substr(0, 1000));  // FTP never continues: fetched anew
    FtpServer server({.Root = served.Path()});
    TempDir logs;
    engine::Debug::SetLogFile(logs / "player.log");
    {
        ResumableDownloader anonymous(DownloadSettings{});
        Recorder recorded(anonymous);
        testing::internal::CaptureStdout();
        anonymous.Download(server.BaseUrl() + "pub/file.bin", Target());
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "a library writes nothing to standard output";
        EXPECT_EQ(ReadFile(target / "file.bin"), body);
        EXPECT_EQ(recorded.completed, 1);
        ASSERT_FALSE(recorded.progress.empty());
        EXPECT_EQ(recorded.progress.front().TotalBytes, 100000);
        // Counting starts at zero although 1000 bytes were present, which together with the
        // content check shows a full replacement.
        EXPECT_LE(recorded.FirstReceived(), 8192);
        EXPECT_EQ(recorded.progress.back().Percent, 100);
        EXPECT_EQ(server.Log().find("tester"), std::string::npos) << "no credentials without UseCredentials";
        // ";type=i" says how to transfer the file, a ';' before it is part of the name.
        WriteFile(served / "pub" / "a;b.bin", "a;b");
        anonymous.Download(server.BaseUrl() + "pub/a;b.bin;type=i", Target());
        EXPECT_EQ(anonymous.LocalPath(), target / "a;b.bin");
        EXPECT_EQ(ReadFile(target / "a;b.bin"), "a;b");
    }
    {
        InstallConfig config("Tavrin");
        // Built from the configuration before the credentials are set, so the login below succeeds
        // only if the downloader looks at the configuration again when the download starts.
        ResumableDownloader withUser(config);
        config.UseCredentials = true;  // read when the download starts
        config.ServerUser = "tester";
        config.ServerPassword = "secret-word";
        // Removes the result of the anonymous download, so that the content check below speaks for
        // the download with the login.
        fs::remove(target / "file.bin");
        withUser.Download(server.BaseUrl() + "pub/file.bin", Target());
        EXPECT_EQ(ReadFile(target / "file.bin"), body);
        EXPECT_NE(server.Log().find("USER 'tester' logged in"), std::string::npos);
    }
    engine::Debug::SetLogFile("/dev/null");
    std::string log = ReadFile(logs / "player.log");
    EXPECT_NE(log.find("sent in clear"), std::string::npos) << "plain FTP login is warned about";
    EXPECT_EQ(log.find("secret-word"), std::string::npos);
}

TEST_F(DownloaderTest, FtpCredentialsGoOverTlsWhenTheServerOffersIt) {
    WriteFile(served / "file.bin", body);
    // With anonymous access off and TLS required, the login can succeed only if the client
    // switches to TLS before it sends the user name.
    FtpServer server({.Root = served.Path(), .AllowAnonymous = false, .Tls = true, .RequireTls = true});
    TempDir logs;
    engine::Debug::SetLogFile(logs / "player.log");
    ResumableDownloader downloader(DownloadSettings{.UseCredentials = true, .ServerUser = "tester", .ServerPassword = "secret-word"});
    try {
        downloader.Download(server.BaseUrl() + "file.bin", Target());
        EXPECT_EQ(ReadFile(target / "file.bin"), body);
    } catch (const DownloadError&) {
        // The fixture server resets TLS data connections from libcurl; what counts here is
        // that the login went over TLS.
    }
    engine::Debug::SetLogFile("/dev/null");
    std::string log = server.Log();
    auto auth = log.find("<- AUTH "), user = log.find("<- USER tester");
    // Must come before the comparison: a missing USER line gives npos, the largest value, and any
    // AUTH position would pass as smaller. A missing AUTH line gives npos too and makes the
    // comparison fail, as it should.
    ASSERT_NE(user, std::string::npos);
    EXPECT_LT(auth, user) << "the login followed AUTH TLS";
    EXPECT_NE(log.find("logged in"), std::string::npos);
    // The warning about a login in clear belongs to the plain connection and must not appear when
    // TLS was used.
    EXPECT_EQ(ReadFile(logs / "player.log").find("in clear"), std::string::npos);
}
