/*
 * Checks the life of the installer settings: defaults taken from the deployment, conversion to and
 * from XML, validation, copying into an InstallConfig, and loading from an encrypted file. The
 * plain tests work on values in memory, while the fixture at the end adds a temporary folder and
 * engine paths for the cases that derive paths or read files. Unusual() supplies the shared sample
 * for both groups. ReadFile joins the steps tested singly before it: it decrypts, parses and then
 * validates, so a file is refused with an exception if any of them fails.
 */
#include <gtest/gtest.h>

#include "engine/Application.h"
#include "launchercore/foundation/DeploymentConfig.h"
#include "launchercore/foundation/Errors.h"
#include "launchercore/foundation/InstallConfig.h"
#include "launchercore/foundation/InstallSettings.h"
#include "launchercore/foundation/StringCipher.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestWorld.h"

using namespace launchercore;
namespace fs = std::filesystem;

namespace {

// Every flag here is the opposite of its default, so a field lost in a conversion shows up as a
// difference. The values must still pass Validate, because ReadFile validates this sample and the
// test expects it to be accepted.
InstallSettings Unusual() {
    InstallSettings s;
    s.PatchListUrl = "https://example.test/list.txt?a=1&b=<2>";
    s.PatchBaseUrl = "ftps://example.test/patches/";
    s.InstallBaseUrl = "http://example.test/install/";
    s.RepairBaseUrl = "ftp://example.test/repair/";
    s.DownloadRetries = -7;
    // A spare address may be empty: validation accepts this sample, although a nonempty spare
    // address is checked like the others.
    s.SpareUrl1 = "";
    s.SpareUrl2 = "https://example.test/\"quoted\"";
    s.ExecutableName = "Game & Co";
    s.ShortcutName = "Tavrin";
    s.UseCredentials = true;
    s.ServerUser = "user";
    // Holds all five characters that XML reserves (< > & ' \"), so the round trip fails if
    // escaping or unescaping misses one.
    s.ServerPassword = "p<a>ss&word'\"";
    s.InstallNextToLauncher = true;
    s.ProgramFolderName = "Corvessa Games";
    s.SpareFlag1 = false;
    s.SpareFlag2 = false;
    s.SpareFlag3 = false;
    s.SpareFlag4 = true;
    s.SpareFlag5 = false;
    return s;
}

}  // namespace

TEST(InstallSettingsTest, DefaultsFollowTheDeploymentWithTheirOwnRetriesAndPlacement) {
    InstallSettings s;
    const DeploymentConfig& deployment = DeploymentConfig::Current();
    EXPECT_EQ(s.PatchListUrl, deployment.PatchListUrl);
    EXPECT_EQ(s.PatchBaseUrl, deployment.PatchBaseUrl);
    EXPECT_EQ(s.ServerPassword, deployment.ServerPassword);
    EXPECT_EQ(s.ExecutableName, InstallConfig::ExecutableFileName);
    EXPECT_EQ(s.DownloadRetries, 0);
    EXPECT_FALSE(s.InstallNextToLauncher);
    EXPECT_FALSE(s.UseCredentials);
    EXPECT_TRUE(s.SpareFlag1 && s.SpareFlag2 && s.SpareFlag3 && !s.SpareFlag4 && s.SpareFlag5);
    EXPECT_NO_THROW(s.Validate());
}

TEST(InstallSettingsTest, XmlRoundTripKeepsEveryField) {
    InstallSettings original = Unusual();
    std::string xml = InstallSettings::ToXml(original);
    // rfind with position 0 can match only at the start, so this tests for a prefix: 0 means the
    // declaration comes first, npos that it does not.
    EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>", 0), 0u) << xml;
    // One element per field, in declaration order.
    auto first = xml.find("<PatchListUrl>");
    auto retries = xml.find("<DownloadRetries>-7</DownloadRetries>");
    auto last = xml.find("<SpareFlag5>false</SpareFlag5>");
    // The positions are asserted before they are compared, since npos is the largest size_t and
    // would make the order checks below misleading.
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(retries, std::string::npos);
    ASSERT_NE(last, std::string::npos);
    EXPECT_LT(first, retries);
    EXPECT_LT(retries, last);
    // The password contains this piece, so finding it unchanged would mean that its angle brackets
    // had been written as markup.
    EXPECT_EQ(xml.find("p<a>"), std::string::npos) << "text must be escaped";

    EXPECT_EQ(InstallSettings::FromXml(xml), original);
    EXPECT_EQ(InstallSettings::FromXml(InstallSettings::ToXml(InstallSettings())), InstallSettings());
}

TEST(InstallSettingsTest, MissingElementsKeepDefaultsAndUnknownOnesAreIgnored) {
    // The input covers three rules at once: blanks around a number are ignored, so \" 5 \" reads
    // as 5; a flag may be written as 1; and an element that is present but empty counts as a
    // value.
    InstallSettings s = InstallSettings::FromXml(
        "<?xml version=\"1.0\"?><InstallSettings><Unknown>x</Unknown>"
        "<DownloadRetries> 5 </DownloadRetries><UseCredentials>1</UseCredentials><ServerUser/>"
        "</InstallSettings>");
    InstallSettings expected;
    expected.DownloadRetries = 5;
    expected.UseCredentials = true;
    // <ServerUser/> sets the empty string, whereas an element left out keeps its default.
    expected.ServerUser = "";
    EXPECT_EQ(s, expected);
}

TEST(InstallSettingsTest, UnreadableXmlIsAFormatError) {
    // Each text breaks one rule. 40000 would fit a 32-bit integer, so the accepted range is
    // narrower than that; 3.0 is refused although its value is whole; and flags are
    // case-sensitive, so True fails.
    const char* cases[] = {
        "",
        "<InstallSettings>",                                                        // malformed
        "<Settings><DownloadRetries>1</DownloadRetries></Settings>",               // another root
        "<InstallSettings/><InstallSettings/>",                                    // two roots
        "<InstallSettings><DownloadRetries>40000</DownloadRetries></InstallSettings>",  // out of range
        "<InstallSettings><DownloadRetries>3.0</DownloadRetries></InstallSettings>",
        "<InstallSettings><UseCredentials>yes</UseCredentials></InstallSettings>",
        "<InstallSettings><SpareFlag4>True</SpareFlag4></InstallSettings>",
    };
    for (const char* xml : cases) {
        EXPECT_THROW(InstallSettings::FromXml(xml), FormatError) << xml;
    }
}

TEST(InstallSettingsTest, ValidateRefusesPathsInNamesAndForeignSchemes) {
    struct Case {
        const char* what;
        void (*change)(InstallSettings&);
    };
    // Each case makes a single change to default settings, which validate by themselves, so the
    // exception can only come from that change. The lambdas capture nothing and therefore convert
    // to the plain function pointer in Case.
    const Case refused[] = {
        {"executable with folder", [](InstallSettings& s) { s.ExecutableName = "../../bin/sh"; }},
        {"absolute executable", [](InstallSettings& s) { s.ExecutableName = "/usr/bin/evil"; }},
        {"backslash executable", [](InstallSettings& s) { s.ExecutableName = "..\\evil.exe"; }},
        {"empty executable", [](InstallSettings& s) { s.ExecutableName = ""; }},
        {"dot-dot shortcut", [](InstallSettings& s) { s.ShortcutName = ".."; }},
        {"control character", [](InstallSettings& s) { s.ShortcutName = "a\nb"; }},
        {"program folder path", [](InstallSettings& s) { s.ProgramFolderName = "a/b"; }},
        {"file scheme", [](InstallSettings& s) { s.PatchListUrl = "file:///etc/passwd"; }},
        {"no scheme", [](InstallSettings& s) { s.PatchBaseUrl = "example.test/patches/"; }},
        {"other scheme", [](InstallSettings& s) { s.InstallBaseUrl = "gopher://example.test/"; }},
        {"scheme only", [](InstallSettings& s) { s.RepairBaseUrl = "https://"; }},
        {"line break", [](InstallSettings& s) { s.SpareUrl1 = "https://a.test/\r\nX: y"; }},
    };
    for (const Case& c : refused) {
        // Fresh settings for every case keep one bad value from causing the refusal of the next.
        InstallSettings s;
        c.change(s);
        EXPECT_THROW(s.Validate(), FormatError) << c.what;
    }
    InstallSettings accepted = Unusual();
    // Schemes are compared without regard to case, so HTTPS is accepted like https.
    accepted.PatchListUrl = "HTTPS://Example.test/list.txt";
    EXPECT_NO_THROW(accepted.Validate());
}

// An address the transfers would refuse is refused when the settings load, naming the field and
// what is wrong with the address, never the address.
TEST(InstallSettingsTest, ValidateSaysWhatIsWrongWithAnAddress) {
    struct Case {
        // A pointer to member lets one loop set a different string field in each case, through
        // s.*c.field.
        std::string InstallSettings::*field;
        const char* value;
        const char* message;
    };
    const Case cases[] = {
        {&InstallSettings::PatchBaseUrl, "ftps://127.0.0.1:70000/patches/",
         "settings: PatchBaseUrl has a port that is not a number from 0 to 65535"},
        {&InstallSettings::PatchListUrl, "ftps://us@er:pass-word@127.0.0.1/list.txt",
         "settings: PatchListUrl holds an '@' in its user information that is not written %40"},
        {&InstallSettings::InstallBaseUrl, "https://example.test/a b/",
         "settings: InstallBaseUrl holds a space"},
        {&InstallSettings::SpareUrl2, "gopher://example.test/",
         "settings: SpareUrl2 is not an http, https, ftp or ftps address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        InstallSettings s;
        s.*c.field = c.value;
        // EXPECT_THROW cannot look at the message, so the exception is caught by hand, and
        // reaching the line after Validate counts as a failure.
        try {
            s.Validate();
            ADD_FAILURE() << "accepted";
        } catch (const FormatError& e) {
            // Only the start of the message is fixed, so more detail may follow it. The address
            // itself must not appear anywhere, since it can carry a user name and password, as the
            // second case does.
            EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
            EXPECT_EQ(std::string(e.what()).find(c.value), std::string::npos) << e.what();
        }
    }
}

// The members are built before SetUp runs, so the folder exists when the engine paths are pointed
// into it. The folder is declared first and therefore outlives the world.
class InstallSettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Application::SetDataPath(dir / "root" / "data");
        engine::Application::SetProgramFilesFolder(dir / "programs");
    }

    testsupport::TempDir dir{"install-settings"};
    testsupport::TestWorld world;
};

TEST_F(InstallSettingsFileTest, ApplyToCopiesFieldsAndPlacesTheExecutableInTheRoot) {
    InstallConfig config("Tavrin");
    InstallSettings s = Unusual();
    s.ApplyTo(config);
    // The data path is set to root/data and the executable is expected in root, so the install
    // root is the parent of the data path.
    EXPECT_EQ(config.ExecutablePath, dir / "root" / "Game & Co");
    EXPECT_EQ(config.ProgramFolderName, "Corvessa Games");
    // The program folder is derived again from the new name, below the folder given to the engine
    // in SetUp.
    EXPECT_EQ(config.ProgramFilesFolder, dir / "programs" / "Corvessa Games");
    EXPECT_EQ(config.PatchBaseUrl, s.PatchBaseUrl);
    EXPECT_EQ(config.DownloadRetries, -7);
    EXPECT_EQ(config.ServerPassword, s.ServerPassword);
    EXPECT_TRUE(config.UseCredentials);
    EXPECT_TRUE(config.SpareFlag4);
    EXPECT_FALSE(config.SpareFlag5);
    EXPECT_EQ(config.SpareUrl1, "");
    // Only those two derived paths move.
    EXPECT_EQ(config.VersionFile, dir / "root" / VersionFileName);

    InstallConfig defaults("Tavrin");
    // Applying also writes values that are still at their defaults: whatever the config held
    // before, the retries end at 0 and the placement flag at false.
    InstallSettings().ApplyTo(defaults);
    EXPECT_FALSE(defaults.InstallNextToLauncher);
    EXPECT_EQ(defaults.DownloadRetries, 0);
}

TEST_F(InstallSettingsFileTest, ReadFileDecryptsParsesAndValidates) {
    const std::string pass = DeploymentConfig::Current().PassPhrase;
    const fs::path file = dir / "settings.dat";

    testsupport::WriteFile(file, StringCipher::Encrypt(InstallSettings::ToXml(Unusual()), pass));
    EXPECT_EQ(InstallSettings::ReadFile(file, pass), Unusual());

    // This file is encrypted with the right pass phrase and is well-formed XML, so only the
    // validation step can refuse it.
    InstallSettings hostile = Unusual();
    hostile.ExecutableName = "../escape";
    testsupport::WriteFile(file, StringCipher::Encrypt(InstallSettings::ToXml(hostile), pass));
    EXPECT_THROW(InstallSettings::ReadFile(file, pass), FormatError);

    testsupport::WriteFile(file, InstallSettings::ToXml(Unusual()));  // not encrypted
    // Only the general Error is expected, so the test leaves open which step refuses the plain
    // text.
    EXPECT_THROW(InstallSettings::ReadFile(file, pass), Error);

    EXPECT_THROW(InstallSettings::ReadFile(dir / "missing.dat", pass), FileNotFoundError);
}
