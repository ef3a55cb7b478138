/*
 * Builds a throwaway certificate authority in a temporary folder and signs two server certificates
 * with it, one for loopback names and one for a different host. The constructor does all the work
 * through openssl commands, the CA first because the signing step reads its key and certificate.
 * The first Instance call triggers it, and later calls share the same files.
 */
#include "tests/support/TestCa.h"

#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "tests/support/TempDir.h"

namespace testsupport {
namespace {

void Run(const std::string& command) {
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
        throw std::runtime_error("test CA command failed: " + command);
}

void MakeServerCert(const std::filesystem::path& dir, const std::string& name, const std::string& san) {
    std::string d = dir.string();
    // The extensions are handed over at signing, since openssl x509 -req does not copy them from
    // the request by default.
    WriteFile(dir / (name + ".ext"), "subjectAltName=" + san + "\nbasicConstraints=CA:FALSE\n");
    Run("openssl req -new -newkey rsa:2048 -nodes -subj /CN=" + name + " -keyout " + d + "/" + name +
        ".key -out " + d + "/" + name + ".csr");
    Run("openssl x509 -req -in " + d + "/" + name + ".csr -CA " + d + "/ca.pem -CAkey " + d +
        "/ca.key -CAcreateserial -days 2 -sha256 -extfile " + d + "/" + name + ".ext -out " + d + "/" + name +
        ".pem");
}

}  // namespace

TestCa::TestCa() {
    std::string pattern = (std::filesystem::temp_directory_path() / "lc-testca-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    std::string d = dir_.string();
    Run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=Launcher-Test-CA -keyout " + d +
        "/ca.key -out " + d + "/ca.pem -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign");
    MakeServerCert(dir_, "server", "DNS:localhost,IP:127.0.0.1,IP:::1");
    MakeServerCert(dir_, "wronghost", "DNS:wrong.invalid");
}

TestCa::~TestCa() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

const TestCa& TestCa::Instance() {
    // Built on first use and destroyed at normal process exit, which removes the folder. If
    // construction throws, the next call tries again.
    static TestCa ca;
    return ca;
}

}  // namespace testsupport
