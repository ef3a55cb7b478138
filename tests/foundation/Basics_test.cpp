#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/ui/Utf8Text.h"
#include "launchercore/foundation/Base64.h"
#include "launchercore/foundation/DeploymentConfig.h"
#include "launchercore/foundation/Errors.h"
#include "launchercore/foundation/InvariantFormat.h"
#include "launchercore/foundation/Utf8.h"

using namespace launchercore;

TEST(Base64, RoundTripsAndKnownAnswers) {
    struct Case { std::string plain, encoded; };
    for (const Case& c : {Case{"", ""}, Case{"f", "Zg=="}, Case{"fo", "Zm8="}, Case{"foo", "Zm9v"},
                          Case{"foob", "Zm9vYg=="}, Case{std::string("\0\xff\xfe", 3), "AP/+"}}) {
        EXPECT_EQ(Base64::Encode(c.plain), c.encoded);
        auto decoded = Base64::Decode(c.encoded);
        EXPECT_EQ(std::string(decoded.begin(), decoded.end()), c.plain);
    }
}

TEST(Base64, DecodingSkipsWhiteSpaceAndRejectsJunk) {
    auto bytes = Base64::Decode("Zm9v\r\nYg = =\n");
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "foob");
    for (const char* bad : {"Zm9", "Zm9v!", "Z=9v", "Zg===", "===="}) {
        EXPECT_THROW(Base64::Decode(bad), FormatError) << bad;
    }
}

std::u32string CodePoints(std::string_view text) {
    std::u32string out;
    for (std::size_t at = 0; at < text.size();) out += engine::Utf8Text::Next(text, at);
    return out;
}

// One strict decoder serves the whole system: the toolkit shows exactly the text Sanitize keeps.
TEST(Utf8, InvalidBytesBecomeReplacementCharacters) {
    struct Case { std::string in, out; };
    const std::string fffd = "\xEF\xBF\xBD";
    for (const Case& c : {Case{"plain", "plain"}, Case{"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
                          Case{"a\xFF" "b", "a" + fffd + "b"},
                          Case{"\xC0\xAF", fffd + fffd},                 // overlong '/'
                          Case{"\xE0\x80\xAF", fffd + fffd + fffd},     // overlong '/' in three bytes
                          Case{"\xED\xA0\x80", fffd + fffd + fffd},      // surrogate
                          Case{"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // above U+10FFFF
                          Case{"\xE2\x82", fffd},                        // truncated at end
                          Case{"\xE2\x82" "a", fffd + "a"},              // truncated before a character
                          Case{"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"}}) {
        EXPECT_EQ(Utf8::Sanitize(c.in), c.out);
        EXPECT_EQ(Utf8::IsValid(c.in), c.in == c.out);
        EXPECT_EQ(CodePoints(c.in), CodePoints(c.out)) << c.out;
        EXPECT_EQ(engine::Utf8Text::Length(c.in), static_cast<int>(CodePoints(c.out).size())) << c.out;
    }
    EXPECT_EQ(Utf8::StripBom("\xEF\xBB\xBFtext"), "text");
}

TEST(InvariantFormat, ParsesOnlyWholeAsciiNumbers) {
    EXPECT_EQ(InvariantFormat::ParseInt64("42"), 42);
    EXPECT_EQ(InvariantFormat::ParseInt64("-7"), -7);
    EXPECT_EQ(InvariantFormat::ParseInt64("+7"), 7);
    for (const char* bad : {"", "-", "4 2", " 42", "42x", "99999999999999999999", "٤٢"})
        EXPECT_FALSE(InvariantFormat::ParseInt64(bad)) << bad;
    EXPECT_FALSE(InvariantFormat::ParseInt32("2147483648"));
    EXPECT_EQ(InvariantFormat::FormatFixed(1.5, 2), "1.50");
    EXPECT_EQ(InvariantFormat::FormatInteger(-12), "-12");
}

TEST(DeploymentConfig, LoadsTheSampleAndRejectsWrongTypes) {
    auto config = DeploymentConfig::Load(std::filesystem::path(LAUNCHER_SOURCE_DIR) / "config/deployment.sample.json");
    EXPECT_EQ(config.IvText.size(), 16u);
    EXPECT_FALSE(config.PassPhrase.empty());
    EXPECT_FALSE(config.LauncherInstallerPublicKey.empty()) << "the installer key is read from the settings";
    // The scene's values are named settings, not left among the extra members.
    EXPECT_EQ(config.LauncherInstallerFileName, "corvessa-launcher-setup.sh");
    EXPECT_EQ(config.FirstEdition.Name, "Tavrin");
    EXPECT_EQ(config.SecondEdition.PackageBaseUrl, "https://127.0.0.1:8443/Quenly/package/");
    EXPECT_FALSE(config.ContactLinkArgument.empty());
    EXPECT_EQ(config.Extra.count("edition1Name"), 0u);
    EXPECT_NE(config.FirstEdition.ExecutableName, config.SecondEdition.ExecutableName)
        << "the desktop shortcut is named after the executable: each edition needs its own";

    auto file = std::filesystem::temp_directory_path() / "deployment-wrong-type.json";
    std::ofstream(file) << R"({"passPhrase": 5})";
    try {
        DeploymentConfig::Load(file);
        FAIL();
    } catch (const FormatError& e) {
        EXPECT_NE(std::string(e.what()).find("passPhrase"), std::string::npos);
    }
    std::filesystem::remove(file);
    EXPECT_THROW(DeploymentConfig::Load("/nonexistent/deployment.json"), FileNotFoundError);
}

#include "launchercore/foundation/TransferPolicy.h"

TEST(TransferPolicy, RedactsCredentialsAndQueries) {
    struct Case { const char* in; const char* out; };
    for (const Case& c : {Case{"https://host/a/b", "https://host/a/b"},
                          Case{"ftp://user:secret@host/file", "ftp://***@host/file"},
                          Case{"https://host/profile?access_token=abc", "https://host/profile?***"},
                          Case{"not a url", "not a url"}}) {
        EXPECT_EQ(TransferPolicy::Redact(c.in), c.out);
    }
}
