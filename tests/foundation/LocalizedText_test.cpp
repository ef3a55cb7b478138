/*
 * Checks that a LocalizedText component writes the text for its key into the text element on the
 * same object. Each test builds labels with Make, runs a frame to start them, and then changes the
 * key or loads another language in the shared LocalizationManager. What a label shows is read from
 * a string that outlives the component, and messages are read from a log file.
 */
#include <gtest/gtest.h>

#include "engine/Debug.h"
#include "engine/GameObject.h"
#include "engine/Player.h"
#include "engine/PlayerPrefs.h"
#include "engine/Resources.h"
#include "engine/Scene.h"
#include "launchercore/foundation/ITextElement.h"
#include "launchercore/foundation/LocalizationManager.h"
#include "launchercore/foundation/LocalizedText.h"
#include "tests/support/TempDir.h"

using namespace launchercore;
using engine::Ref;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

namespace fs = std::filesystem;

// A text component that keeps what it shows where the test can still see it after destruction.
struct TestText : engine::Component, ITextElement {
    // The marker differs from the empty text, so a label that was never written to can be told
    // from one that shows nothing.
    std::shared_ptr<std::string> shown = std::make_shared<std::string>("(unset)");
    void SetText(std::string text) override { *shown = std::move(text); }
};

class LocalizedTextTest : public ::testing::Test {
protected:
    TempDir temp{"localized-text"};
    fs::path log = temp / "player.log";

    void SetUp() override {
        engine::Debug::SetConsoleEnabled(false);
        engine::Debug::SetLogFile(log);
        engine::PlayerPrefs::SetFile(temp / "prefs.json");
        engine::Resources::SetRoot(temp / "resources");
        WriteFile(temp / "resources" / "en" / "main.json",
                  R"({"entries":[{"key":"greeting","text":"Hello"},{"key":"quit","text":"Quit"}]})");
        WriteFile(temp / "resources" / "de" / "main.json",
                  R"({"entries":[{"key":"greeting","text":"Hallo"},{"key":"quit","text":"Beenden"}]})");
        // Comes last because Load reads the files written above; it also resets the language,
        // which the shared manager keeps from one test to the next.
        LocalizationManager::Instance().Load("en");
    }
    // Removes the labels of this test, so later loads in the same process do not reach them.
    void TearDown() override { engine::Scene::DestroyAll(); }

    // An object with a text element and a localized text for the key.
    static std::pair<Ref<TestText>, Ref<LocalizedText>> Make(const std::string& key, Ref<engine::GameObject> parent = nullptr) {
        auto object = engine::GameObject::Create("label " + key, parent);
        auto text = object->AddComponent<TestText>();
        return {text, object->AddComponent<LocalizedText>(key)};
    }
    std::string Log() { return fs::exists(log) ? testsupport::ReadFile(log) : std::string(); }
};

TEST_F(LocalizedTextTest, KeySetBeforeStartIsShownOnStartAndOneSetAfterAtOnce) {
    auto [text, localized] = Make("greeting");
    localized->SetKey("quit");
    // A key set before the first frame is only stored, so \"Hello\" never appears: the frame
    // starts the label with \"Quit\". After that, SetKey writes straight through.
    EXPECT_EQ(*text->shown, "(unset)");
    engine::Player::RunFrame();
    EXPECT_EQ(*text->shown, "Quit");
    localized->SetKey("greeting");
    EXPECT_EQ(*text->shown, "Hello");
    EXPECT_EQ(localized->Key(), "greeting");
    EXPECT_EQ(localized->CurrentText(), "Hello");
}

TEST_F(LocalizedTextTest, EveryStartedTextShowsTheNewLanguageAfterALoad) {
    auto [first, a] = Make("greeting");
    auto [second, b] = Make("quit");
    engine::Player::RunFrame();
    LocalizationManager::Instance().Load("de");
    EXPECT_EQ(*first->shown, "Hallo");
    EXPECT_EQ(*second->shown, "Beenden");
    LocalizationManager::Instance().Load("en");
    EXPECT_EQ(*first->shown, "Hello");
}

TEST_F(LocalizedTextTest, UnknownKeyShowsNothingWithAWarningAndAnError) {
    auto [text, localized] = Make("missing key");
    engine::Player::RunFrame();
    EXPECT_EQ(*text->shown, "");
    // Keeps the log as it is after the missing key, so that the comparison at the end proves the
    // empty key added no message.
    std::string lines = Log();
    EXPECT_NE(lines.find("[warning] no localized text for key: missing key"), std::string::npos);
    EXPECT_NE(lines.find("[error] no text for localization key missing key on object label missing key"), std::string::npos);

    // An empty key shows the empty text without complaint.
    localized->SetKey("");
    EXPECT_EQ(Log(), lines);
}

TEST_F(LocalizedTextTest, DestroyedTextsAreSkipped) {
    auto [kept, a] = Make("greeting");
    auto [gone, b] = Make("greeting");
    auto [elementGone, c] = Make("quit");
    engine::Player::RunFrame();
    // Taken before the destruction, since the component cannot be asked for its text afterwards.
    std::shared_ptr<std::string> goneShown = gone->shown;
    engine::Scene::Destroy(b->GetGameObject());
    // Only the text element is removed here; its localized text stays alive and is refreshed by
    // the load below without a target to write to.
    engine::Scene::Destroy(Ref<engine::Component>(elementGone));
    engine::Player::RunFrame();  // destruction takes effect at the end of the frame

    LocalizationManager::Instance().Load("de");
    EXPECT_EQ(*kept->shown, "Hallo");
    EXPECT_EQ(*goneShown, "Hello");
    c->Refresh();  // its text element is gone: nothing happens
}

}  // namespace
