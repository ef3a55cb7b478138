#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include "engine/Application.h"
#include "engine/Debug.h"
#include "engine/PlayerPrefs.h"
#include "launchercore/foundation/AppInfo.h"
#include "launchercore/foundation/Base64.h"
#include "launchercore/foundation/ByteCipher.h"
#include "launchercore/foundation/Errors.h"
#include "launchercore/foundation/SavedLogin.h"
#include "launchercore/foundation/SessionStore.h"
#include "platform/DataProtection.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestWorld.h"

using namespace launchercore;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

std::string ToText(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }
std::vector<uint8_t> ToBytes(const std::string& text) { return {text.begin(), text.end()}; }

// The file form of earlier releases: the byte cipher only, without the per-user protection.
std::string EarlierReleaseFile(const std::string& fingerprint, const std::string& email, const std::string& password) {
    return ToText(ByteCipher::Encrypt(ToBytes(SavedLogin{fingerprint, email, password}.ToJson())));
}

std::string ProtectedFile(const std::string& fingerprint, const std::string& email, const std::string& password) {
    return ToText(platform::DataProtection::Protect(ToBytes(EarlierReleaseFile(fingerprint, email, password))));
}

class SessionStoreTest : public ::testing::Test {
protected:
    TempDir temp{"sessionstore"};
    testsupport::TestWorld world;
    fs::path perUser;
    fs::path machineWide;

    void SetUp() override {
        engine::Debug::SetConsoleEnabled(false);
        engine::Application::SetPersistentDataPath(temp / "user" / "data");
        engine::Application::SetCommonAppDataFolder(temp / "common");
        platform::DataProtection::SetKeyFolder(temp / "keys-first-user");
        engine::PlayerPrefs::SetFile(temp / "prefs.json");
        perUser = SessionStore::PerUserLoginFile();
        machineWide = SessionStore::MachineWideLoginFile();
    }

    struct Login {
        std::optional<std::string> email, password;
    };
    static Login Saved() {
        Login login;
        SessionStore::TryGetSavedLogin(login.email, login.password);
        return login;
    }
};

TEST_F(SessionStoreTest, FileLocations) {
    EXPECT_EQ(perUser.parent_path(), temp / "user" / "data");
    // The machine-wide location is a sub-path of the common application-data folder.
    EXPECT_EQ(machineWide.filename(), perUser.filename());
    EXPECT_EQ(machineWide.string().rfind((temp / "common").string() + "/", 0), 0u);
    EXPECT_NE(machineWide.parent_path(), temp / "common");
}

TEST_F(SessionStoreTest, PreferenceAndSpareEntries) {
    EXPECT_EQ(SessionStore::GetPreference(), std::nullopt);
    EXPECT_EQ(SessionStore::GetSpareText(), std::nullopt);
    SessionStore::SetPreference("sk");
    SessionStore::SetSpareText("spare");
    EXPECT_EQ(SessionStore::GetPreference(), "sk");
    EXPECT_EQ(SessionStore::GetSpareText(), "spare");
    EXPECT_EQ(engine::PlayerPrefs::GetString(SessionStore::LanguageEntryName()), "sk");
}

TEST_F(SessionStoreTest, EntriesAreFoundByTheNextRun) {
    SessionStore::SaveToken(R"({"access_token":"a"})");
    SessionStore::SaveProfile(R"({"name":"Ann"})");
    SessionStore::SetPreference("de");
    engine::PlayerPrefs::Save();
    engine::PlayerPrefs::SetFile(temp / "prefs.json");  // forgets the entries in memory
    EXPECT_EQ(SessionStore::LoadToken(), R"({"access_token":"a"})");
    EXPECT_EQ(SessionStore::LoadProfile(), R"({"name":"Ann"})");
    EXPECT_EQ(SessionStore::GetPreference(), "de");
}

TEST_F(SessionStoreTest, DerivedEntryNamesAreTheSameOnEveryRun) {
    // Values a first run wrote with the sample deployment's key text; a later run must find them.
    EXPECT_EQ(Base64::Encode(SessionStore::SpareEntryName()), "77+977+9cO+/vWLvv713Ce+/vTYT77+977+977+9Og==");
    EXPECT_EQ(Base64::Encode(SessionStore::TokenEntryName()), "77+977+9cO+/vWLvv71377+9OylpVyBtZg==");
    EXPECT_EQ(Base64::Encode(SessionStore::ProfileEntryName()), "77+977+9cO+/vWLvv71377+9H++/ve+/vWPvv70zW++/ve+/ve+/ve+/vRlE77+977+9");
}

TEST_F(SessionStoreTest, TokenIsStoredProtectedAndReadBack) {
    const std::string token = R"({"access_token":"secret-access","refresh_token":"secret-refresh"})";
    SessionStore::SaveToken(token);
    std::string stored = engine::PlayerPrefs::GetString(SessionStore::TokenEntryName());
    EXPECT_EQ(stored.find("secret"), std::string::npos);
    EXPECT_TRUE(platform::DataProtection::Unprotect(Base64::Decode(stored)).has_value());
    EXPECT_EQ(SessionStore::LoadToken(), token);

    SessionStore::SaveToken(std::nullopt);
    EXPECT_FALSE(engine::PlayerPrefs::HasKey(SessionStore::TokenEntryName()));
    EXPECT_EQ(SessionStore::LoadToken(), std::nullopt);
}

TEST_F(SessionStoreTest, EarlierReleaseTokenEntryIsReadAndTheNextSaveProtectsIt) {
    const std::string token = R"({"access_token":"a","refresh_token":"r"})";
    engine::PlayerPrefs::SetString(SessionStore::TokenEntryName(), token);
    auto loaded = SessionStore::LoadToken();
    EXPECT_EQ(loaded, token);
    SessionStore::SaveToken(loaded);
    std::string stored = engine::PlayerPrefs::GetString(SessionStore::TokenEntryName());
    EXPECT_NE(stored, token);
    EXPECT_EQ(platform::DataProtection::Unprotect(Base64::Decode(stored)), ToBytes(token));
}

TEST_F(SessionStoreTest, UnreadableTokenEntryAnswersNothingAndIsDeleted) {
    auto otherUsersEntry = [&] {
        platform::DataProtection::SetKeyFolder(temp / "keys-second-user");
        std::string entry = Base64::Encode(platform::DataProtection::Protect(ToBytes(R"({"access_token":"a"})")));
        platform::DataProtection::SetKeyFolder(temp / "keys-first-user");
        return entry;
    };
    for (const std::string& entry :
         {std::string("not json"), std::string("42"), std::string("{\"open\":"), std::string(),
          Base64::Encode(platform::DataProtection::Protect(ToBytes("not json either"))), otherUsersEntry()}) {
        engine::PlayerPrefs::SetString(SessionStore::TokenEntryName(), entry);
        EXPECT_EQ(SessionStore::LoadToken(), std::nullopt) << entry;
        EXPECT_FALSE(engine::PlayerPrefs::HasKey(SessionStore::TokenEntryName())) << entry;
    }
}

TEST_F(SessionStoreTest, ProfileRoundTripsAndAMalformedOneReachesTheCaller) {
    EXPECT_EQ(SessionStore::LoadProfile(), std::nullopt);
    SessionStore::SaveProfile(R"({"name":"Ann"})");
    EXPECT_EQ(SessionStore::LoadProfile(), R"({"name":"Ann"})");
    engine::PlayerPrefs::SetString(SessionStore::ProfileEntryName(), "{broken");
    EXPECT_THROW(SessionStore::LoadProfile(), FormatError);
    SessionStore::SaveProfile(std::nullopt);
    EXPECT_FALSE(engine::PlayerPrefs::HasKey(SessionStore::ProfileEntryName()));
}

TEST_F(SessionStoreTest, RememberedSignInIsAPrivateProtectedFile) {
    EXPECT_FALSE(Saved().email);
    SessionStore::SaveLogin("ann@example.com", "pa55 wörd");
    Login login = Saved();
    EXPECT_EQ(login.email, "ann@example.com");
    EXPECT_EQ(login.password, "pa55 wörd");

    std::string bytes = ReadFile(perUser);
    EXPECT_EQ(bytes.find("ann@"), std::string::npos);
    EXPECT_TRUE(platform::DataProtection::Unprotect(ToBytes(bytes)).has_value());
    struct stat st{};
    ASSERT_EQ(::stat(perUser.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(perUser.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(perUser.parent_path()), fs::directory_iterator()), 1);
    EXPECT_FALSE(fs::exists(machineWide));
}

TEST_F(SessionStoreTest, EmptyOrMissingEmailOrPasswordClearsBothLocationsAndWritesNothing) {
    struct Case {
        std::optional<std::string> email, password;
    };
    for (const Case& c : {Case{"ann@example.com", ""}, Case{"", "secret"}, Case{std::nullopt, "secret"},
                          Case{"ann@example.com", std::nullopt}}) {
        SessionStore::SaveLogin("ann@example.com", "secret");
        WriteFile(machineWide, EarlierReleaseFile(AppInfo::DeviceFingerprint(), "old@example.com", "old"));
        ASSERT_TRUE(fs::exists(perUser));
        SessionStore::SaveLogin(c.email, c.password);
        EXPECT_FALSE(fs::exists(perUser));
        EXPECT_FALSE(fs::exists(machineWide));
        EXPECT_FALSE(Saved().email);
    }
}

TEST_F(SessionStoreTest, PerUserFileWinsWhenItsDeviceMatchesElseTheMachineWideOneIsTried) {
    const std::string here = AppInfo::DeviceFingerprint();
    WriteFile(machineWide, EarlierReleaseFile(here, "machine@example.com", "m"));
    WriteFile(perUser, ProtectedFile(here, "user@example.com", "u"));
    EXPECT_EQ(Saved().email, "user@example.com");

    WriteFile(perUser, ProtectedFile("another device", "user@example.com", "u"));
    Login login = Saved();
    EXPECT_EQ(login.email, "machine@example.com");
    EXPECT_EQ(login.password, "m");
    EXPECT_TRUE(fs::exists(perUser));

    // A damaged per-user file is logged and skipped too.
    WriteFile(perUser, "damaged bytes");
    EXPECT_EQ(Saved().email, "machine@example.com");
}

TEST_F(SessionStoreTest, FileOfAnotherDeviceYieldsNothingAndStays) {
    // Written on another device, then copied here with the user's key.
    std::string fingerprint = AppInfo::Base64Utf8("another model" "another host" "another id");
    WriteFile(perUser, ProtectedFile(fingerprint, "ann@example.com", "secret"));
    std::string before = ReadFile(perUser);
    Login login = Saved();
    EXPECT_FALSE(login.email);
    EXPECT_FALSE(login.password);
    EXPECT_EQ(ReadFile(perUser), before);
}

TEST_F(SessionStoreTest, FileOfAnotherUserYieldsNothing) {
    SessionStore::SaveLogin("ann@example.com", "secret");
    std::string before = ReadFile(perUser);
    // The second user has a key of its own and finds the first user's file.
    platform::DataProtection::SetKeyFolder(temp / "keys-second-user");
    platform::DataProtection::Protect(ToBytes("creates the key"));
    EXPECT_FALSE(Saved().email);
    EXPECT_EQ(ReadFile(perUser), before);
}

TEST_F(SessionStoreTest, EarlierReleaseFilesAreReadAndTheNextSaveProtects) {
    const std::string here = AppInfo::DeviceFingerprint();
    for (const fs::path& file : {perUser, machineWide}) {
        WriteFile(file, EarlierReleaseFile(here, "old@example.com", "old"));
        Login login = Saved();
        EXPECT_EQ(login.email, "old@example.com") << file;
        EXPECT_EQ(login.password, "old") << file;
        SessionStore::SaveLogin(*login.email, *login.password);
        EXPECT_FALSE(fs::exists(machineWide));
        EXPECT_TRUE(platform::DataProtection::Unprotect(ToBytes(ReadFile(perUser))).has_value());
        EXPECT_EQ(Saved().email, "old@example.com");
    }
}

TEST_F(SessionStoreTest, MachineWideFileThatOthersCanChangeIsSkippedButDeletedOnSave) {
    WriteFile(machineWide, EarlierReleaseFile(AppInfo::DeviceFingerprint(), "old@example.com", "old"));
    ASSERT_EQ(::chmod(machineWide.c_str(), 0666), 0);
    EXPECT_FALSE(Saved().email);
    ASSERT_EQ(::chmod(machineWide.c_str(), 0644), 0);
    EXPECT_EQ(Saved().email, "old@example.com");

    fs::remove(machineWide);
    fs::create_symlink(temp / "planted", machineWide);
    WriteFile(temp / "planted", EarlierReleaseFile(AppInfo::DeviceFingerprint(), "planted@example.com", "p"));
    EXPECT_FALSE(Saved().email);

    SessionStore::SaveLogin("ann@example.com", "");
    EXPECT_FALSE(fs::exists(fs::symlink_status(machineWide)));
    EXPECT_TRUE(fs::exists(temp / "planted"));
}

TEST_F(SessionStoreTest, PlantedFifosOrLinksNeverBlockOrFeedTheSignIn) {
    WriteFile(temp / "planted", EarlierReleaseFile(AppInfo::DeviceFingerprint(), "planted@example.com", "p"));
    for (const fs::path& file : {perUser, machineWide}) {
        SCOPED_TRACE(file);
        for (bool fifo : {true, false}) {
            fs::create_directories(file.parent_path());
            if (fifo) {
                ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
            } else {
                fs::create_symlink(temp / "planted", file);
            }
            auto reading = std::async(std::launch::async, [] { return Saved(); });
            if (reading.wait_for(10s) != std::future_status::ready) {
                // Release the blocked reader so the test can end.
                ::close(::open(file.c_str(), O_WRONLY | O_NONBLOCK));
                FAIL() << "reading the remembered sign-in blocked on a FIFO";
            }
            EXPECT_FALSE(reading.get().email);
            fs::remove(file);
        }
    }
}

}  // namespace
