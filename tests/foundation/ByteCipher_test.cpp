#include <gtest/gtest.h>

#include "launchercore/foundation/Base64.h"
#include "launchercore/foundation/ByteCipher.h"
#include "launchercore/foundation/DeploymentConfig.h"
#include "launchercore/foundation/Errors.h"

using namespace launchercore;

namespace {

std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Expected values from: openssl enc -des-ede -nosalt -K <MD5 of the key text in hex>
TEST(ByteCipherTest, MatchesTheFormatOfEarlierReleases) {
    ASSERT_EQ(DeploymentConfig::Current().ByteCipherKeyText, "development byte cipher key");
    struct Case {
        std::string plain, encrypted;
    };
    for (const Case& c : {Case{"", "qLmuqxlE6OQ="}, Case{"hello", "HJeupE+ebZA="}, Case{"12345678", "+CuAtnqfMhGoua6rGUTo5A=="}}) {
        EXPECT_EQ(Base64::Encode(ByteCipher::Encrypt(Bytes(c.plain))), c.encrypted) << c.plain;
        EXPECT_EQ(ByteCipher::Decrypt(Base64::Decode(c.encrypted)), Bytes(c.plain));
    }
}

TEST(ByteCipherTest, WrongKeyOrLengthIsAnError) {
    auto encrypted = ByteCipher::Encrypt(Bytes("{\"email\":\"a@b.c\"}"), "key one");
    EXPECT_EQ(ByteCipher::Decrypt(encrypted, "key one"), Bytes("{\"email\":\"a@b.c\"}"));
    // A wrong key nearly always fails the padding check; when it passes, the bytes are garbage.
    try {
        EXPECT_NE(ByteCipher::Decrypt(encrypted, "key two"), Bytes("{\"email\":\"a@b.c\"}"));
    } catch (const CryptoError&) {
    }
    EXPECT_THROW(ByteCipher::Decrypt(Bytes("1234567"), "key one"), CryptoError);
    EXPECT_THROW(ByteCipher::Decrypt(Bytes(""), "key one"), CryptoError);
}

}  // namespace
