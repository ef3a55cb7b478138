#pragma once
#include <filesystem>

namespace testsupport {

// A private certificate authority made once per test process with the openssl command, and
// server certificates signed by it. Tests point the TLS policy's CA-file setting at CaFile();
// nothing ever turns validation off.
class TestCa {
public:
    static const TestCa& Instance();
    ~TestCa();
    TestCa(const TestCa&) = delete;
    TestCa& operator=(const TestCa&) = delete;

    std::filesystem::path CaFile() const { return dir_ / "ca.pem"; }
    // Valid for 127.0.0.1, ::1 and localhost.
    std::filesystem::path CertFile() const { return dir_ / "server.pem"; }
    std::filesystem::path KeyFile() const { return dir_ / "server.key"; }
    // Signed by the CA, but for the host name wrong.invalid only.
    std::filesystem::path WrongHostCertFile() const { return dir_ / "wronghost.pem"; }
    std::filesystem::path WrongHostKeyFile() const { return dir_ / "wronghost.key"; }

private:
    TestCa();
    std::filesystem::path dir_;
};

}  // namespace testsupport
