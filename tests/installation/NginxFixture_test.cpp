// ctest-labels: server
#include <curl/curl.h>
#include <gtest/gtest.h>

#include "tests/support/NginxServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCa.h"

using namespace testsupport;

namespace {
// libcurl takes a return value other than the number of bytes handed over as a write error and
// ends the transfer, so the full size * count is returned.
size_t Collect(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// Fetches a URL with libcurl (verification on); answers the status, or -1 on a transfer failure.
long Fetch(const std::string& url, std::string* body, const std::string& caFile = "", const char* range = nullptr) {
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, body);
    if (!caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
    if (range) curl_easy_setopt(curl, CURLOPT_RANGE, range);
    // Stays -1 unless the transfer succeeds. An HTTP error such as 404 still counts as a success
    // for libcurl here, so its status is returned.
    long status = -1;
    if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    return status;
}
}  // namespace

// The shared server fixture itself: plain, ranged and TLS requests, and its access log.
TEST(NginxFixture, ServesFilesRangesAndTlsWithTheTestCa) {
    TempDir root;
    WriteFile(root / "file.bin", "0123456789");
    {
        NginxServer server({.Root = root.Path()});
        std::string body;
        EXPECT_EQ(Fetch(server.BaseUrl() + "file.bin", &body), 200);
        EXPECT_EQ(body, "0123456789");
        // Collect appends, so without this the ranged body would follow the first ten bytes.
        body.clear();
        // "4-" asks for offset 4 to the end: six of the ten bytes, answered with 206.
        EXPECT_EQ(Fetch(server.BaseUrl() + "file.bin", &body, "", "4-"), 206);
        EXPECT_EQ(body, "456789");
        EXPECT_EQ(Fetch(server.BaseUrl() + "missing", &body), 404);
        auto uris = server.RequestedUris();
        // The access log holds the three requests in order; entry 1 is the ranged one.
        ASSERT_EQ(uris.size(), 3u);
        EXPECT_EQ(uris[1], "/file.bin");
    }
    {
        NginxServer server({.Root = root.Path(), .Tls = true});
        std::string body;
        EXPECT_EQ(Fetch(server.BaseUrl() + "file.bin", &body), -1) << "untrusted without the test CA";
        EXPECT_EQ(Fetch(server.BaseUrl() + "file.bin", &body, TestCa::Instance().CaFile().string()), 200);
    }
    {
        // The CA is the one that worked above, so the failure comes from the certificate's host
        // and not from an unknown issuer.
        NginxServer server({.Root = root.Path(), .Tls = true, .WrongHostCertificate = true});
        std::string body;
        EXPECT_EQ(Fetch(server.BaseUrl() + "file.bin", &body, TestCa::Instance().CaFile().string()), -1);
    }
}
