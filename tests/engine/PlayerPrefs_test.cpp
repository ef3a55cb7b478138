/*
 * Checks that PlayerPrefs keeps its entries in memory, writes them to one JSON file on Save or on
 * Player::Shutdown, and reads them back byte for byte. Calling SetFile again, even with the same
 * path, forgets the entries in memory and returns to the file, which stands in for a restart. The
 * remaining tests cover a file that cannot be read and a save that cannot be written.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "engine/Debug.h"
#include "engine/PlayerPrefs.h"
#include "engine/player/Player.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestWorld.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

class PlayerPrefsTest : public ::testing::Test {
protected:
    void SetUp() override {
        PlayerPrefs::SetFile(file);
        Debug::SetLogFile(dir / "player.log");
        Debug::SetConsoleEnabled(false);
    }

    testsupport::TempDir dir{"prefs"};
    // Built from dir, so it has to be declared after it. The persistent folder is not created
    // here, which leaves that to the first save.
    fs::path file = dir / "persistent" / "prefs.json";
    testsupport::TestWorld world;
};

}  // namespace

TEST_F(PlayerPrefsTest, EntriesWithOddKeysSurviveAReload) {
    // The length is given where a NUL occurs, because a string built from a bare literal would
    // stop there: "nul", the NUL and "byte" make 8. Keys and values are plain bytes, so even
    // invalid UTF-8 has to survive the JSON file.
    const std::vector<std::pair<std::string, std::string>> entries = {
        {"", "empty key"},
        {std::string("nul\0byte", 8), std::string("\0\xff\x80", 3)},
        {"\xff\xfe invalid utf-8", "v"},
        {"caf\xC3\xA9 \xF0\x9F\x98\x80", "emoji"},
        {"quote\" back\\slash\n/\t", "{\"json\": true}"},
        {std::string(10000, 'k'), std::string(100000, 'v')},
    };
    for (const auto& [key, value] : entries) PlayerPrefs::SetString(key, value);
    PlayerPrefs::SetString("gone", "x");
    PlayerPrefs::DeleteKey("gone");
    PlayerPrefs::Save();

    PlayerPrefs::SetFile(file);  // forget memory, read the file again
    for (const auto& [key, value] : entries) {
        EXPECT_TRUE(PlayerPrefs::HasKey(key));
        EXPECT_EQ(PlayerPrefs::GetString(key), value);
    }
    EXPECT_FALSE(PlayerPrefs::HasKey("gone"));
    EXPECT_EQ(PlayerPrefs::GetString("gone", "fallback"), "fallback");

    struct stat st{};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);  // no temporaries
}

TEST_F(PlayerPrefsTest, UnsavedChangesAreLostAndShutdownSaves) {
    PlayerPrefs::SetString("k", "v");
    PlayerPrefs::SetFile(file);
    EXPECT_FALSE(PlayerPrefs::HasKey("k"));
    // Setting an entry alone writes nothing to disk.
    EXPECT_FALSE(fs::exists(file));

    PlayerPrefs::SetString("k", "v");
    Player::Shutdown();
    PlayerPrefs::SetFile(file);
    EXPECT_EQ(PlayerPrefs::GetString("k"), "v");
    PlayerPrefs::DeleteAll();
    PlayerPrefs::Save();
    PlayerPrefs::SetFile(file);
    EXPECT_FALSE(PlayerPrefs::HasKey("k"));
}

TEST_F(PlayerPrefsTest, AnUnreadableFileIsMovedAsideNotOverwritten) {
    // The last text is well-formed JSON, but U+0100 is one past 0xFF, the highest value of a byte.
    const std::string contents[] = {
        "{ this is not json",
        "{\"k\": \"caf\xC3\x41\"}",  // a lead byte followed by no continuation byte
        "{\"\xC3\xC3\": \"v\"}",
        "{\"k\": \"\\u0100\"}",  // a character no byte stands for
    };
    for (const std::string& content : contents) {
        SCOPED_TRACE(content);
        testsupport::WriteFile(file, content);
        PlayerPrefs::SetFile(file);
        fs::remove(dir / "player.log");  // a fresh log for each case
        Debug::SetLogFile(dir / "player.log");
        EXPECT_FALSE(PlayerPrefs::HasKey("k"));
        // From the second round on, a .bad file from the round before already exists and has to be
        // replaced.
        EXPECT_EQ(testsupport::ReadFile(file.string() + ".bad"), content);
        EXPECT_NE(testsupport::ReadFile(dir / "player.log").find("cannot be read"), std::string::npos);
        PlayerPrefs::SetString("k", "v");
        PlayerPrefs::Save();
        PlayerPrefs::SetFile(file);
        EXPECT_EQ(PlayerPrefs::GetString("k"), "v");
    }
}

TEST_F(PlayerPrefsTest, AFailedSaveKeepsTheEntries) {
    testsupport::WriteFile(dir / "blocker", "a file where the folder should be");
    // The parent is a regular file, so the save fails even for root, whom a read-only folder would
    // not stop.
    PlayerPrefs::SetFile(dir / "blocker" / "prefs.json");
    PlayerPrefs::SetString("k", "v");
    EXPECT_ANY_THROW(PlayerPrefs::Save());
    EXPECT_EQ(PlayerPrefs::GetString("k"), "v");
}
