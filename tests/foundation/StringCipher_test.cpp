#include <gtest/gtest.h>

#include "launchercore/foundation/DeploymentConfig.h"
#include "launchercore/foundation/Errors.h"
#include "launchercore/foundation/StringCipher.h"

using namespace launchercore;

// Tests run with the sample deployment: pass phrase "pass phrase", IV text "ABCDEFGHIJKLMNOP".
class StringCipherTest : public ::testing::Test {
protected:
    std::string passPhrase = DeploymentConfig::Current().PassPhrase;
};

TEST_F(StringCipherTest, MatchesThePublishedFormat) {
    ASSERT_EQ(passPhrase, "pass phrase");
    ASSERT_EQ(DeploymentConfig::Current().IvText, "ABCDEFGHIJKLMNOP");
    struct Case {
        std::string plain, encrypted;
    };
    for (const Case& c : {Case{"", "Yi2vaJGuTzJVtZ8WKL+mfA=="}, Case{"1.2.3.4", "dRHGttpkqRFwJGyUcgJjMQ=="},
                          Case{"0123456789abcdef", "VwjRPuYQkI2SUjV6y+BI3xfzjyATNBRQQcp2JJgHCKY="}}) {
        EXPECT_EQ(StringCipher::Encrypt(c.plain, passPhrase), c.encrypted) << c.plain;
        EXPECT_EQ(StringCipher::Decrypt(c.encrypted, passPhrase), c.plain);
    }
}

TEST_F(StringCipherTest, RoundTripsAnyTextAndToleratesLineBreaks) {
    for (std::string text : {std::string("Grüße, 世界 🎮"), std::string("line1\r\nline2\n"), std::string(1000, 'x'),
                             std::string("nul\0inside", 10)}) {
        std::string encrypted = StringCipher::Encrypt(text, passPhrase);
        EXPECT_EQ(encrypted.find('\n'), std::string::npos);
        EXPECT_EQ(StringCipher::Decrypt(encrypted, passPhrase), text);

        std::string wrapped;
        for (size_t i = 0; i < encrypted.size(); i += 10) wrapped += encrypted.substr(i, 10) + "\r\n";
        EXPECT_EQ(StringCipher::Decrypt(wrapped, passPhrase), text);
    }
    // An empty pass phrase is a pass phrase like any other.
    EXPECT_EQ(StringCipher::Decrypt(StringCipher::Encrypt("v", ""), ""), "v");
}

TEST_F(StringCipherTest, WrongKeyOrDamagedTextIsAnError) {
    std::string encrypted = StringCipher::Encrypt("1.2.3.4 and some more text", passPhrase);
    EXPECT_THROW(StringCipher::Decrypt(encrypted, "another pass phrase"), CryptoError);

    std::string damaged = encrypted;
    damaged[damaged.size() - 5] = damaged[damaged.size() - 5] == 'A' ? 'B' : 'A';  // last block
    EXPECT_THROW(StringCipher::Decrypt(damaged, passPhrase), CryptoError);

    EXPECT_THROW(StringCipher::Decrypt("not base64!", passPhrase), FormatError);
    EXPECT_THROW(StringCipher::Decrypt("", passPhrase), CryptoError);
    EXPECT_THROW(StringCipher::Decrypt("QUJD", passPhrase), CryptoError);  // 3 bytes: not whole blocks
}
