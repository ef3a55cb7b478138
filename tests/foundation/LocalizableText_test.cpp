/*
 * Checks texts that are stored as keys and fixed pieces and turned into words only on request. The
 * first test goes through the shipped resources of every language, while the second writes two
 * small tables of its own to a temporary folder. Both switch the process-wide LocalizationManager
 * with Load and then resolve, so the resource root must be set before each Load.
 */
#include "launchercore/foundation/LocalizableText.h"

#include <gtest/gtest.h>

#include <map>

#include "engine/Debug.h"
#include "engine/PlayerPrefs.h"
#include "engine/Resources.h"
#include "launchercore/foundation/AppInfo.h"
#include "launchercore/foundation/LocalizationManager.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestWorld.h"

using namespace launchercore;
namespace fs = std::filesystem;

namespace {

class LocalizableTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Debug::SetConsoleEnabled(false);
        engine::PlayerPrefs::SetFile(temp / "prefs.json");
    }
    // The manager instance and the resource root outlive the test, so both go back to the shipped
    // English texts. The root is set first because Load reads from it.
    void TearDown() override {
        engine::Resources::SetRoot(fs::path(LAUNCHER_SOURCE_DIR) / "resources");
        LocalizationManager::Instance().Load("en");
    }
    testsupport::TempDir temp{"localizable-text"};
    testsupport::TestWorld world;
};

// The launcher's own texts: every language writes a percentage its own way, with a no-break
// space where it puts a space, so that the number and its sign never part.
TEST_F(LocalizableTextTest, APercentIsWrittenAsEachLanguageWritesIt) {
    engine::Resources::SetRoot(fs::path(LAUNCHER_SOURCE_DIR) / "resources");
    const std::string spaced = "36\u00a0%";
    const std::map<std::string, std::string> written{{"en", "36%"},  {"cs", spaced}, {"es", spaced},
                                                     {"sk", spaced}, {"it", "36%"},  {"pl", "36%"},
                                                     {"de", spaced}, {"ru", spaced}, {"hu", "36%"}};
    // A language added to the launcher without an expected form here stops the test at this point,
    // before the lookup with at() can throw.
    ASSERT_EQ(written.size(), static_cast<size_t>(AppInfo::LanguageCount));
    for (int i = 0; i < AppInfo::LanguageCount; ++i) {
        const std::string language(AppInfo::LanguageCodeAt(i));
        LocalizationManager::Instance().Load(language);
        EXPECT_EQ(LocalizableText::Percent(36).Resolve(), written.at(language)) << language;
    }
}

// A text keeps its keys and fixed pieces: each resolution reads in the language of the moment.
TEST_F(LocalizableTextTest, ATextReadsInTheLanguageCurrentWhenItIsResolved) {
    engine::Resources::SetRoot(temp / "resources");
    testsupport::WriteFile(temp / "resources" / "en" / "t.json",
                           R"({"entries":[{"key":"title","text":"Downloading"},{"key":"of","text":"Patching {0} now"},)"
                           R"({"key":"format.percent","text":"{0}%"}]})");
    testsupport::WriteFile(temp / "resources" / "de" / "t.json",
                           R"({"entries":[{"key":"title","text":"Herunterladen"},{"key":"of","text":"Jetzt {0} patchen"},)"
                           R"({"key":"format.percent","text":"{0} %"}]})");
    // The argument of \"of\" is itself a composed text, so the pieces are resolved from the inside
    // out: {0} becomes \"Downloading /a.txt\" in English and \"Herunterladen /a.txt\" in German.
    const LocalizableText text = LocalizableText::Of("title") + " " + LocalizableText::Percent(7) + ": " +
                                 LocalizableText::Of("of", LocalizableText::Of("title") + " /a.txt");
    LocalizationManager::Instance().Load("en");
    EXPECT_EQ(text.Resolve(), "Downloading 7%: Patching Downloading /a.txt now");
    LocalizationManager::Instance().Load("de");
    EXPECT_EQ(text.Resolve(), "Herunterladen 7 %: Jetzt Herunterladen /a.txt patchen");
    const std::string asString = text;
    EXPECT_EQ(asString, text.Resolve()) << "a string is the current words";

    EXPECT_EQ(LocalizableText("fixed").Resolve(), "fixed");
    EXPECT_TRUE(LocalizableText("").empty());
    EXPECT_EQ(LocalizableText::Of("title"), LocalizableText::Of("title"));
    // German is loaded here, so both sides resolve to the same word; they differ because equality
    // compares the stored parts, not the resolved words.
    EXPECT_NE(LocalizableText::Of("title"), LocalizableText("Herunterladen")) << "a key is no fixed text";
}

}  // namespace
