/*
 * Makes Ed25519 key pairs and signs files by running openssl through the shell. Make leaves both
 * key files in the folder, and Sign later reads the private one from there, so the folder must
 * outlive the object's use.
 */
#include "tests/support/SigningKey.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/TempDir.h"

namespace testsupport {
namespace {

void Run(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

}  // namespace

SigningKey SigningKey::Make(const std::filesystem::path& folder, const std::string& name) {
    SigningKey pair{folder / (name + ".key"), {}};
    Run("openssl genpkey -algorithm ed25519 -out '" + pair.PrivateKey.string() + "' 2>/dev/null");
    const std::filesystem::path pub = folder / (name + ".pub");
    Run("openssl pkey -in '" + pair.PrivateKey.string() + "' -pubout -out '" + pub.string() + "'");
    std::string pem = ReadFile(pub);
    const auto begin = pem.find('\n') + 1;
    // Takes the text between the BEGIN and END lines without its closing newline. The first line
    // has 26 characters, so begin is 27; with a 60-character body, END starts at 88 and the length
    // is 88 - 27 - 1 = 60.
    pair.PublicKey = pem.substr(begin, pem.find("-----END") - begin - 1);
    return pair;
}

void SigningKey::Sign(const std::filesystem::path& file, const std::filesystem::path& signature) const {
    Run("openssl pkeyutl -sign -rawin -inkey '" + PrivateKey.string() + "' -in '" + file.string() + "' -out '" +
        signature.string() + "'");
}

}  // namespace testsupport
