// The deployment settings as a file gives them; settings the launcher cannot work with are refused
// when they load, with one message that names the setting (never its value).
#include "launchercore/foundation/DeploymentConfig.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdint>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <vector>

#include "tests/support/TempDir.h"
#include "tests/support/TestWorld.h"

using namespace launchercore;
using testsupport::ReadFile;
using testsupport::WriteFile;
using Json = nlohmann::json;

namespace {

const std::filesystem::path Sample =
    std::filesystem::path(LAUNCHER_SOURCE_DIR) / "config" / "deployment.sample.json";

struct Case {
    const char* name;
    // Members set on the sample; a null value removes the member.
    std::vector<std::pair<const char*, Json>> changes;
    // The setting named in the refusal; nullptr: the settings are accepted.
    const char* refused;
    bool missing = false;
    const char* why = nullptr;  // in the refusal, when given
};

TEST(DeploymentConfigCheck, RefusesSettingsTheLauncherCannotUseNamingTheSetting) {
    const Case cases[] = {
        {"the sample", {}, nullptr},
        // Each missing setting: EveryRequiredSettingAndNoOtherIsRefusedWhenMissing.
        {"an empty account address", {{"accountBaseUrl", ""}}, "accountBaseUrl", true},
        {"a short IV text", {{"ivText", "ABCDEFGHIJKLMNO"}}, "ivText"},
        {"a member of the wrong kind", {{"passPhrase", 5}}, "passPhrase"},
        {"a time-out that is not positive", {{"answerTimeoutSeconds", 0}}, "answerTimeoutSeconds"},

        // Addresses: the account service only over https; the rest in plain only when allowed.
        {"an http account address", {{"accountBaseUrl", "http://127.0.0.1:8443/account/"}}, "accountBaseUrl"},
        {"an http account address with plain transport",
         {{"accountBaseUrl", "http://127.0.0.1:8443/account/"}, {"allowPlainTransport", true}},
         "accountBaseUrl"},
        {"an http package address",
         {{"edition1PackageBaseUrl", "http://127.0.0.1/Tavrin/package/"}},
         "edition1PackageBaseUrl"},
        {"an http package address with plain transport",
         {{"edition1PackageBaseUrl", "http://127.0.0.1/Tavrin/package/"}, {"allowPlainTransport", true}},
         nullptr},
        {"an http version address",
         {{"launcherVersionUrl", "http://127.0.0.1/version.txt"}},
         "launcherVersionUrl"},
        {"an ftp patch address",
         {{"edition2PatchBaseUrl", "ftp://127.0.0.1/Quenly/"}},
         "edition2PatchBaseUrl"},
        {"an ftps patch address", {{"edition2PatchBaseUrl", "ftps://127.0.0.1/Quenly/"}}, nullptr},
        {"an ftp patch address with plain transport",
         {{"edition2PatchBaseUrl", "ftp://127.0.0.1/Quenly/"}, {"allowPlainTransport", true}},
         nullptr},
        {"an ftp installer address with plain transport",
         {{"launcherInstallerUrl", "ftp://127.0.0.1/setup.sh"}, {"allowPlainTransport", true}},
         "launcherInstallerUrl"},
        {"a file address", {{"patchListUrl", "file:///etc/passwd"}}, "patchListUrl"},
        {"an address without a scheme",
         {{"edition1PatchListUrl", "127.0.0.1/patchlist.txt"}},
         "edition1PatchListUrl"},
        // Addresses the transfers would refuse, refused with what is wrong with them.
        {"a port beyond 65535",
         {{"edition1PatchBaseUrl", "ftps://127.0.0.1:70000/Tavrin/"}},
         "edition1PatchBaseUrl", false, "has a port that is not a number from 0 to 65535"},
        {"an unencoded '@' in the user part",
         {{"patchListUrl", "ftps://publisher@corvessa:pass-word@127.0.0.1/list.txt"}},
         "patchListUrl", false, "holds an '@' in its user information"},
        {"a space",
         {{"edition2PackageBaseUrl", "https://127.0.0.1/Quenly package/"}},
         "edition2PackageBaseUrl", false, "holds a space"},
        {"a broken IPv6 address",
         {{"accountBaseUrl", "https://[::1/account/"}},
         "accountBaseUrl", false, "has a malformed IPv6 address"},
        {"no host", {{"launcherInstallerUrl", "https:///"}}, "launcherInstallerUrl", false, "names no host"},

        // Names become files and folders below the launcher's.
        {"an edition name leading out", {{"edition1Name", "../../outside"}}, "edition1Name"},
        {"an edition name with a separator", {{"edition2Name", "a/b"}}, "edition2Name"},
        {"an edition name of two dots", {{"edition2Name", ".."}}, "edition2Name"},
        {"an edition name with a backslash", {{"edition1Name", "a\\b"}}, "edition1Name"},
        {"an installer file name leading out",
         {{"launcherInstallerFileName", "../setup.sh"}},
         "launcherInstallerFileName"},
        {"no executable name: the product's", {{"edition1ExecutableName", nullptr}}, nullptr},
        {"an empty executable name", {{"edition1ExecutableName", ""}}, "edition1ExecutableName"},
        {"an executable name leading out",
         {{"edition2ExecutableName", "../../bin/sh"}},
         "edition2ExecutableName"},
        {"an absolute executable name",
         {{"edition2ExecutableName", "/usr/bin/evil"}},
         "edition2ExecutableName"},
        {"an executable name with a NUL",
         {{"edition2ExecutableName", std::string("a\0b", 3)}},
         "edition2ExecutableName"},
    };
    testsupport::TempDir dir("deployment");
    const Json sample = Json::parse(ReadFile(Sample));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Json json = sample;
        for (const auto& [member, value] : c.changes) {
            if (value.is_null())
                json.erase(member);
            else
                json[member] = value;
        }
        WriteFile(dir / "deployment.json", json.dump());
        std::optional<DeploymentSettingError> refusal;
        try {
            DeploymentConfig::Load(dir / "deployment.json");
        } catch (const DeploymentSettingError& e) {
            refusal = e;
        }
        if (!c.refused) {
            EXPECT_FALSE(refusal) << refusal->what();
            continue;
        }
        ASSERT_TRUE(refusal);
        EXPECT_EQ(refusal->Setting(), c.refused);
        EXPECT_EQ(refusal->Missing(), c.missing);
        EXPECT_NE(std::string(refusal->what()).find(c.refused), std::string::npos) << refusal->what();
        if (c.why) {
            EXPECT_NE(std::string(refusal->what()).find(c.why), std::string::npos) << refusal->what();
        }
        for (const auto& [member, value] : c.changes) {
            if (value.is_string() && value.get<std::string>().size() > 2) {
                EXPECT_EQ(std::string(refusal->what()).find(value.get<std::string>()), std::string::npos)
                    << "the value is named";
            }
        }
    }
}

// The settings the launcher cannot work without, each refused as missing when the sample lacks
// it; the sample without any other of its settings is accepted.
TEST(DeploymentConfigCheck, EveryRequiredSettingAndNoOtherIsRefusedWhenMissing) {
    const std::set<std::string> required = {
        "passPhrase", "ivText", "byteCipherKeyText", "clientId", "accountBaseUrl",
        "launcherVersionUrl", "launcherInstallerUrl", "launcherInstallerPublicKey", "launcherInstallerFileName",
        "edition1Name", "edition1PatchListUrl", "edition1PatchBaseUrl", "edition1PackageBaseUrl",
        "edition2Name", "edition2PatchListUrl", "edition2PatchBaseUrl", "edition2PackageBaseUrl",
    };
    testsupport::TempDir dir("deployment");
    const Json sample = Json::parse(ReadFile(Sample));
    for (const std::string& member : required) EXPECT_TRUE(sample.contains(member)) << member;
    for (const auto& [member, value] : sample.items()) {
        SCOPED_TRACE(member);
        Json json = sample;
        json.erase(member);
        WriteFile(dir / "deployment.json", json.dump());
        try {
            DeploymentConfig::Load(dir / "deployment.json");
            EXPECT_FALSE(required.count(member)) << "accepted without it";
        } catch (const DeploymentSettingError& e) {
            EXPECT_TRUE(required.count(member)) << e.what();
            EXPECT_EQ(e.Setting(), member);
            EXPECT_TRUE(e.Missing());
        }
    }
}

TEST(DeploymentConfigCheck, AFileWithoutSettingsIsRefused) {
    testsupport::TempDir dir("deployment");
    WriteFile(dir / "empty.json", "{}");
    try {
        DeploymentConfig::Load(dir / "empty.json");
        FAIL() << "an empty object was accepted";
    } catch (const DeploymentSettingError& e) {
        EXPECT_TRUE(e.Missing());
        EXPECT_FALSE(e.Setting().empty());
    }
    for (const char* text : {"", "[1, 2]", "not json", "\"text\""}) {
        WriteFile(dir / "bad.json", text);
        EXPECT_THROW(DeploymentConfig::Load(dir / "bad.json"), FormatError) << text;
    }
    EXPECT_THROW(DeploymentConfig::Load(dir / "missing.json"), FileNotFoundError);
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

// Replaced settings are freed: a process that replaces them again and again does not grow.
TEST(DeploymentConfig, ReplacedSettingsAreFreed) {
    testsupport::TestWorld world;
    DeploymentConfig large = DeploymentConfig::Current();
    large.Extra["large"] = std::string(1 << 20, 'x');
    auto allocated = [] {
        const struct mallinfo2 info = ::mallinfo2();
        return static_cast<int64_t>(info.uordblks + info.hblkhd);
    };
    DeploymentConfig::SetCurrent(large);
    const int64_t before = allocated();
    for (int i = 0; i < 64; ++i) DeploymentConfig::SetCurrent(large);
    EXPECT_LT(allocated() - before, int64_t{16} << 20) << "64 MiB stay when every replaced record does";
}

}  // namespace
