/*
 * Checks how the manager chooses a language, reads its tables, answers keys and informs listeners,
 * and then how LocalizedText components follow it. Resource files are written to a temporary
 * folder and the locale is set through the environment, so a test controls everything a newly
 * built manager reads. The manager tests mostly build their own instance, while the component
 * tests load through the shared Instance(). Expected warnings and errors are read back from a log
 * file.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/Debug.h"
#include "engine/GameObject.h"
#include "engine/PlayerPrefs.h"
#include "engine/Resources.h"
#include "engine/Scene.h"
#include "engine/player/Player.h"
#include "launchercore/foundation/Errors.h"
#include "engine/ui/ITextElement.h"
#include "launchercore/foundation/LocalizationManager.h"
#include "launchercore/foundation/LocalizedText.h"
#include "launchercore/foundation/SessionStore.h"
#include "tests/support/Environment.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestWorld.h"

using namespace launchercore;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
using engine::Ref;

namespace {

namespace fs = std::filesystem;

// Keys and texts are inserted without escaping, so they must not contain quotes or backslashes.
// The opening part ends in '[', so a '}' at the end means that an entry was already written and a
// comma is due.
std::string Table(std::initializer_list<std::pair<const char*, const char*>> entries) {
    std::string json = R"({"entries":[)";
    for (const auto& [key, text] : entries) {
        if (json.back() == '}') json += ',';
        json += std::string(R"({"key":")") + key + R"(","text":")" + text + R"("})";
    }
    return json + "]}";
}

// The search resumes one character after each hit, so overlapping matches would be counted as
// well.
size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

struct CountingListener : ILocalizable {
    int refreshes = 0;
    void Refresh() override { ++refreshes; }
};

class LocalizationManagerTest : public ::testing::Test {
protected:
    TempDir temp{"localization"};
    // Initialized from temp, which must therefore stay declared before it.
    fs::path log = temp / "player.log";

    // Only four languages get a table, and sk and cs hold just the greeting. Tests that need
    // another language write its files themselves or rely on their absence.
    void SetUp() override {
        engine::Debug::SetConsoleEnabled(false);
        engine::Debug::SetLogFile(log);
        engine::PlayerPrefs::SetFile(temp / "prefs.json");
        engine::Resources::SetRoot(temp / "resources");
        WriteFile(temp / "resources" / "en" / "main.json", Table({{"greeting", "Hello"}, {"quit", "Quit"}}));
        WriteFile(temp / "resources" / "de" / "main.json", Table({{"greeting", "Hallo"}, {"quit", "Beenden"}}));
        WriteFile(temp / "resources" / "sk" / "main.json", Table({{"greeting", "Ahoj"}}));
        WriteFile(temp / "resources" / "cs" / "main.json", Table({{"greeting", "Dobrý den"}}));
        SetSystemLocale("en_GB.UTF-8");
    }
    std::string Log() { return fs::exists(log) ? ReadFile(log) : std::string(); }
    void SetSystemLocale(const char* value) {
        // LC_ALL and LC_MESSAGES take precedence over LANG, so both are removed; otherwise the
        // locale of the machine running the tests could win.
        environment.Set("LC_ALL", std::nullopt);
        environment.Set("LC_MESSAGES", std::nullopt);
        environment.Set("LANG", value);
    }

    testsupport::Environment environment;
};

TEST_F(LocalizationManagerTest, SystemLanguageMapping) {
    struct Case {
        const char *locale, *code;
    };
    // An unsupported language, the C locale and an empty value all fall back to English, and the
    // country part makes no difference: de_AT gives de.
    for (const Case& c : {Case{"cs_CZ.UTF-8", "cs"}, Case{"de_AT.UTF-8", "de"}, Case{"hu_HU", "hu"}, Case{"it_IT", "it"},
                          Case{"pl_PL.UTF-8", "pl"}, Case{"ru_RU.UTF-8", "ru"}, Case{"sk_SK", "sk"}, Case{"es_ES", "es"},
                          Case{"fr_FR.UTF-8", "en"}, Case{"C", "en"}, Case{"", "en"}}) {
        SetSystemLocale(c.locale);
        EXPECT_EQ(LocalizationManager::SystemLanguageCode(), c.code) << c.locale;
    }
}

TEST_F(LocalizationManagerTest, WithoutPreferenceTheSystemLanguageIsLoadedAndRemembered) {
    SetSystemLocale("de_DE.UTF-8");
    // Constructing the manager is enough: it picks the language, loads its table and stores the
    // code as the preference.
    LocalizationManager manager;
    EXPECT_EQ(manager.CurrentLanguage(), "de");
    EXPECT_EQ(manager.Get("greeting"), "Hallo");
    EXPECT_EQ(SessionStore::GetPreference(), "de");
}

TEST_F(LocalizationManagerTest, PreferenceWinsOverTheSystemLanguageWhenItIsAKnownCode) {
    SetSystemLocale("cs_CZ.UTF-8");
    SessionStore::SetPreference("sk");
    EXPECT_EQ(LocalizationManager().Get("greeting"), "Ahoj");

    // Anything else is not used as a resource folder name.
    for (const char* stored : {"", "../de", "xx", "de/..", "EN"}) {
        // The system language is Czech, so a refused preference is seen to lead to the system
        // language and not straight to English. EN is refused too, which shows that codes are
        // compared with case.
        SessionStore::SetPreference(stored);
        LocalizationManager manager;
        EXPECT_EQ(manager.CurrentLanguage(), "cs") << stored;
        EXPECT_EQ(manager.Get("greeting"), "Dobrý den") << stored;
    }
}

TEST_F(LocalizationManagerTest, FirstOccurrenceOfADuplicateKeyWins) {
    // Covers a repeat inside one file and one across two files. \"Ciao\" wins over \"Salve\"
    // because a.json is read before b.json, and each repeated key is reported once.
    WriteFile(temp / "resources" / "it" / "a.json", Table({{"greeting", "Ciao"}, {"twice", "first"}, {"twice", "second"}}));
    WriteFile(temp / "resources" / "it" / "b.json", Table({{"greeting", "Salve"}, {"more", "altro"}}));
    LocalizationManager manager;
    manager.Load("it");
    EXPECT_EQ(manager.Get("greeting"), "Ciao");
    EXPECT_EQ(manager.Get("twice"), "first");
    EXPECT_EQ(manager.Get("more"), "altro");
    EXPECT_EQ(Count(Log(), "[error] duplicate localization key, the first text is kept: greeting"), 1u);
    EXPECT_EQ(Count(Log(), "[error] duplicate localization key, the first text is kept: twice"), 1u);
}

TEST_F(LocalizationManagerTest, FilesThatAreNoTextResourceAreSkipped) {
    WriteFile(temp / "resources" / "pl" / "main.json", Table({{"greeting", "Cześć"}}));
    // The length is passed because the bytes contain a zero, at which a plain C string would end:
    // eight signature bytes, the zero and FF make 10.
    WriteFile(temp / "resources" / "pl" / "flag.png", std::string("\x89PNG\r\n\x1a\n\0\xff", 10));
    LocalizationManager manager;
    EXPECT_NO_THROW(manager.Load("pl"));
    EXPECT_EQ(manager.Get("greeting"), "Cześć");
}

TEST_F(LocalizationManagerTest, UnknownKeysAndLanguagesWithoutResourcesAnswerTheEmptyText) {
    LocalizationManager manager;
    EXPECT_EQ(manager.Get("no such key"), "");
    EXPECT_EQ(Count(Log(), "[warning] no localized text for key: no such key"), 1u);
    // No folder exists for pl, yet the load succeeds: the language changes, the table is empty,
    // and no English text is substituted.
    manager.Load("pl");
    EXPECT_EQ(manager.CurrentLanguage(), "pl");
    EXPECT_EQ(manager.Get("greeting"), "");
}

TEST_F(LocalizationManagerTest, ListenersAreRefreshedAfterALoadAndDestroyedOnesAreDropped) {
    LocalizationManager manager;
    auto kept = std::make_shared<CountingListener>();
    auto destroyed = std::make_shared<CountingListener>();
    manager.Register(kept);
    manager.Register(destroyed);
    // A listener registered twice is refreshed twice per load, which gives 2 after the first load
    // and 4 after the second. Registering alone refreshes nothing.
    manager.Register(kept);  // no duplicate check
    manager.Load("de");
    EXPECT_EQ(kept->refreshes, 2);
    EXPECT_EQ(destroyed->refreshes, 1);
    // Drops the last reference the test holds, so the next load has to get past a listener that is
    // gone.
    destroyed.reset();
    manager.Load("en");
    EXPECT_EQ(kept->refreshes, 4);
}

TEST_F(LocalizationManagerTest, BrokenResourceEndsALoadButFallsBackToEnglishAtStart) {
    // The greeting is in a.json and the broken entry in b.json, so part of the Russian table has
    // been read when the failure occurs.
    WriteFile(temp / "resources" / "ru" / "a.json", Table({{"greeting", "Privet"}}));
    WriteFile(temp / "resources" / "ru" / "b.json", R"({"entries":[{"text":"no key"}]})");
    SetSystemLocale("ru_RU.UTF-8");
    // The constructor catches the failure, logs it and loads English, whereas a direct call to
    // Load below passes the FormatError to its caller.
    LocalizationManager manager;
    EXPECT_EQ(manager.CurrentLanguage(), "en");
    EXPECT_EQ(manager.Get("greeting"), "Hello");
    EXPECT_EQ(Count(Log(), "[error] cannot load the texts of language ru"), 1u);

    auto listener = std::make_shared<CountingListener>();
    manager.Register(listener);
    EXPECT_THROW(manager.Load("ru"), FormatError);
    // The texts read before the broken resource stay; nothing is refreshed.
    EXPECT_EQ(manager.CurrentLanguage(), "ru");
    EXPECT_EQ(manager.Get("greeting"), "Privet");
    EXPECT_EQ(listener->refreshes, 0);

    // Beyond text that is no JSON, these cover a wrong root, entries missing or not an array, an
    // entry that is no object, and a key or text that is no string. a.json stays valid, so b.json
    // alone causes each failure.
    for (const char* broken : {"not json", "[]", R"({"entries":{}})", R"({"other":[]})", R"({"entries":[42]})",
                               R"({"entries":[{"key":7,"text":"x"}]})", R"({"entries":[{"key":"k","text":7}]})"}) {
        WriteFile(temp / "resources" / "ru" / "b.json", broken);
        EXPECT_THROW(manager.Load("ru"), FormatError) << broken;
    }
}

TEST_F(LocalizationManagerTest, ParseAnswersANewTableOrNothing) {
    // Absent input answers nothing and logs a warning; it does not throw as malformed input does.
    EXPECT_EQ(LocalizationManager::Parse(std::nullopt), std::nullopt);
    EXPECT_EQ(Count(Log(), "[warning]"), 1u);
    auto table = LocalizationManager::Parse(Table({{"a", "1"}, {"b", "2"}, {"a", "3"}}));
    ASSERT_TRUE(table);
    EXPECT_EQ(*table, (LocalizationManager::Table{{"a", "1"}, {"b", "2"}}));
    // An entry without a text member has the empty text.
    EXPECT_EQ(LocalizationManager::Parse(R"({"entries":[{"key":"k"}]})")->at("k"), "");
}

// A text component that keeps what it shows where the test can still see it after destruction.
struct TestText : engine::Component, engine::ITextElement {
    // The starting value differs from the empty text, so a test can tell \"never set\" from \"set
    // to nothing\".
    std::shared_ptr<std::string> shown = std::make_shared<std::string>("(unset)");
    void SetText(std::string text) override { *shown = std::move(text); }
};

class LocalizedTextTest : public LocalizationManagerTest {
protected:
    void SetUp() override {
        // The base SetUp must run first, because it writes the tables and sets the root that Load
        // reads. Loading explicitly also clears away the language an earlier test left in the
        // shared instance.
        LocalizationManagerTest::SetUp();
        LocalizationManager::Instance().Load("en");
    }

    // An object with a text element and a localized text for the key.
    static std::pair<Ref<TestText>, Ref<LocalizedText>> Make(const std::string& key) {
        // The text element is added before the localized text, which writes to it as soon as it is
        // added to an active object.
        auto object = engine::GameObject::Create("label " + key);
        auto text = object->AddComponent<TestText>();
        return {text, object->AddComponent<LocalizedText>(key)};
    }

    testsupport::TestWorld world;
};

// A label shows its text from the moment it exists on an active object, not a frame later: a
// label that appears in a frame has its text in that frame. A key set later shows at once.
TEST_F(LocalizedTextTest, TheKeysTextShowsAtOnceWhenTheLabelAppearsAndWhenTheKeyChanges) {
    auto [text, localized] = Make("greeting");
    EXPECT_EQ(*text->shown, "Hello");
    localized->SetKey("quit");
    EXPECT_EQ(*text->shown, "Quit");
    EXPECT_EQ(localized->Key(), "quit");
    EXPECT_EQ(localized->CurrentText(), "Quit");

    // On an object that was never active: the key set meanwhile shows when it first appears.
    auto hidden = engine::GameObject::Create("hidden label");
    hidden->SetActive(false);
    // The label is active itself but has an inactive parent, and that is enough to hold its text
    // back.
    auto label = engine::GameObject::Create("label", hidden);
    auto shown = label->AddComponent<TestText>();
    auto later = label->AddComponent<LocalizedText>("greeting");
    later->SetKey("quit");
    EXPECT_EQ(*shown->shown, "(unset)");
    // Changing the language while the label is hidden must not lose anything: the key is looked up
    // when the label appears, which gives the German word for quit.
    LocalizationManager::Instance().Load("de");
    hidden->SetActive(true);
    EXPECT_EQ(*shown->shown, "Beenden") << "in the language of the moment it appears";
    // Once it has appeared, the label takes part in language changes like any other.
    LocalizationManager::Instance().Load("en");
    EXPECT_EQ(*shown->shown, "Quit");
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
    // Two messages are expected for one missing key: the manager warns about the lookup, and the
    // component adds which object asked. The copy of the log is compared again below to show that
    // an empty key adds nothing.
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
    // Holding the shared string keeps the last shown text readable after the component itself is
    // destroyed.
    std::shared_ptr<std::string> goneShown = gone->shown;
    // Two kinds of loss are tested: here the whole object goes, while the next line removes only
    // the text element and leaves the localized text on its object.
    engine::Scene::Destroy(b->GetGameObject());
    engine::Scene::Destroy(Ref<engine::Component>(elementGone));
    engine::Player::RunFrame();  // destruction takes effect at the end of the frame

    LocalizationManager::Instance().Load("de");
    EXPECT_EQ(*kept->shown, "Hallo");
    // Still the English word, because the destroyed label no longer receives the refresh.
    EXPECT_EQ(*goneShown, "Hello");
    c->Refresh();  // its text element is gone: nothing happens
}

}  // namespace
