/*
 * Tests the launcher's process-wide helpers: singleton components, the coroutine runner, the
 * language table, usage events, the device fingerprint and small collection helpers. The tests
 * share a fixture that sends the log to a temporary folder and resets the static state of two
 * local singleton types. Objects given to Scene::Destroy or DestroyChildren go only when a frame
 * is run, so a test runs one before it looks at the result.
 */
#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <vector>

#include "engine/Analytics.h"
#include "engine/Debug.h"
#include "engine/Scene.h"
#include "engine/SystemInfo.h"
#include "engine/player/Player.h"
#include "launchercore/foundation/AppInfo.h"
#include "launchercore/foundation/AppPaths.h"
#include "launchercore/foundation/Base64.h"
#include "launchercore/foundation/CoroutineRunner.h"
#include "launchercore/foundation/Errors.h"
#include "launchercore/foundation/Singleton.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestWorld.h"

using namespace launchercore;

namespace {

// Asks for its own instance while Instance() is still creating it, and keeps the answer so that a
// test can compare it with what the outer call returned.
class Table : public Singleton<Table> {
public:
    engine::Ref<Table> seenInAwake;

protected:
    void Awake() override { seenInAwake = Instance(); }  // re-entry must not deadlock
};

class Present : public Singleton<Present> {};

class StaticsTest : public ::testing::Test {
protected:
    // Clears what an earlier test left in the static state of both types, such as the quitting
    // mark that makes Instance() answer nothing once the object was destroyed.
    void SetUp() override {
        engine::Debug::SetLogFile(dir / "player.log");
        engine::Debug::SetConsoleEnabled(false);
        Table::ResetForTests();
        Present::ResetForTests();
    }
    std::string Log() const { return testsupport::ReadFile(dir / "player.log"); }

    // Declared before the world, so the world is torn down first, while the folder holding the log
    // is still there.
    testsupport::TempDir dir{"statics"};
    testsupport::TestWorld world;
};

}  // namespace

TEST_F(StaticsTest, SingletonCreatesExactlyOneObjectOnFirstUse) {
    auto first = Table::Instance();
    ASSERT_TRUE(first);
    // Awake ran inside the first Instance() call; equality shows that the nested call got the
    // object being made and not a second one.
    EXPECT_TRUE(first->seenInAwake == first);
    EXPECT_TRUE(Table::Instance() == first);
    EXPECT_EQ(engine::Scene::RootObjects().size(), 1u);
    EXPECT_EQ(first->GetGameObject()->Name(), "[Singleton] (anonymous namespace)::Table");

    // Kept across scene loads.
    engine::Scene::RegisterScene("next", [] {});
    engine::Scene::LoadScene("next");
    engine::Player::RunFrame();
    EXPECT_TRUE(Table::Instance() == first);
}

TEST_F(StaticsTest, SingletonAnswersTheComponentAlreadyInTheScene) {
    auto object = engine::GameObject::Create("placed");
    auto placed = object->AddComponent<Present>();
    object->AddComponent<Present>();  // a second one: the first found is answered
    EXPECT_TRUE(Present::Instance() == placed);
    // Still one root object: Instance() found the placed component and made no object of its own.
    EXPECT_EQ(engine::Scene::RootObjects().size(), 1u);
}

TEST_F(StaticsTest, SingletonAnswersNothingOnceDestroyed) {
    auto table = Table::Instance();
    engine::Scene::Destroy(table->GetGameObject());
    engine::Player::RunFrame();
    // Once its object is gone the type counts as quitting, and Instance() answers null instead of
    // making a replacement.
    EXPECT_TRUE(Table::IsQuitting());
    EXPECT_FALSE(Table::Instance());
    EXPECT_TRUE(engine::Scene::RootObjects().empty());

    // The same at shutdown: nothing is created while the player ends.
    Table::ResetForTests();
    // After the reset the type may create again, so Shutdown has a live instance to end.
    Table::Instance();
    engine::Player::Shutdown();
    EXPECT_FALSE(Table::Instance());
    EXPECT_TRUE(engine::Scene::RootObjects().empty());
}

TEST_F(StaticsTest, AppPathsIsASingleton) {
    auto paths = AppPaths::Instance();
    ASSERT_TRUE(paths);
    EXPECT_TRUE(AppPaths::Instance() == paths);
}

TEST_F(StaticsTest, CoroutineRunnerIsOneRunnerKeptAcrossSceneLoads) {
    auto runner = CoroutineRunner::Instance();
    EXPECT_TRUE(CoroutineRunner::Instance() == runner);
    EXPECT_EQ(runner->GetGameObject()->Name(), CoroutineRunner::ObjectName);

    int steps = 0;
    // The counter comes in as a parameter, not a capture: the coroutine frame keeps its own copy
    // of the reference, while a capture would live in the lambda object. The loop has no end, so
    // the handle must still be running below.
    auto routine = [](int& steps) -> engine::Coroutine {
        for (;;) {
            ++steps;
            co_yield nullptr;
        }
    };
    auto handle = runner->Run(routine(steps));
    engine::Scene::RegisterScene("other", [] { engine::GameObject::Create("scenery"); });
    engine::Scene::LoadScene("other");
    engine::Player::RunFrame();
    engine::Player::RunFrame();
    EXPECT_TRUE(runner);
    EXPECT_TRUE(CoroutineRunner::Instance() == runner);
    // Three steps after only two frames: the first step does not wait for a frame, then each frame
    // adds one (1 + 2), and the scene load does not interrupt the routine.
    EXPECT_EQ(steps, 3);
    EXPECT_TRUE(handle.IsRunning());

    // A runner already in the scene is found and used.
    engine::Scene::DestroyAll();
    auto placed = engine::GameObject::Create("placed")->AddComponent<CoroutineRunner>();
    EXPECT_TRUE(CoroutineRunner::Instance() == placed);
}

TEST_F(StaticsTest, LanguageTable) {
    struct Case { int index; std::string_view code; };
    // Indexes 0 and 8 are the two ends of the table; 9, -1 and 1000 lie outside it and fall back
    // to "en", the code of index 0.
    for (const Case& c : {Case{0, "en"}, Case{1, "cs"}, Case{8, "hu"}, Case{9, "en"}, Case{-1, "en"}, Case{1000, "en"}})
        EXPECT_EQ(AppInfo::LanguageCodeAt(c.index), c.code) << c.index;
    // The round trip also shows that no code occurs twice, since a repeated one would come back
    // with the index of only one of its places.
    for (int i = 0; i < AppInfo::LanguageCount; ++i) EXPECT_EQ(AppInfo::IndexOfLanguage(AppInfo::LanguageCodeAt(i)), i);
    // Unlike the lookup by index, the lookup by code has no fallback: an unknown code gives -1.
    EXPECT_EQ(AppInfo::IndexOfLanguage("fr"), -1);
    EXPECT_EQ(AppInfo::IndexOfLanguage("EN"), -1);  // ordinal
    EXPECT_EQ(AppInfo::IndexOfLanguage(""), -1);
}

TEST_F(StaticsTest, TrackEventAddsRunIdAndTime) {
    engine::Analytics::SetEventFile(dir / "events.jsonl");
    EXPECT_EQ(AppInfo::TrackEvent("launcher_start"), engine::AnalyticsResult::Ok);
    EXPECT_EQ(AppInfo::TrackEvent("with_data", std::map<std::string, std::string>{{"k", "v"}}),
              engine::AnalyticsResult::Ok);
    // Callers may not use the member name that TrackEvent fills in itself.
    EXPECT_THROW(AppInfo::TrackEvent("clash", std::map<std::string, std::string>{{AppInfo::RunIdMember, "x"}}),
                 ArgumentError);

    std::string lines = testsupport::ReadFile(dir / "events.jsonl");
    std::regex first(R"re(^\{"data":\{"runId":"([0-9a-f-]{36})","utcTime":"\d\d/\d\d/\d{4} \d\d:\d\d:\d\d"\},"event":"launcher_start","time":"[^"]+"\}\n)re");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(lines, match, first)) << lines;
    EXPECT_EQ(match[1].str(), AppInfo::RunId());
    EXPECT_NE(lines.find(R"("data":{"k":"v","runId")"), std::string::npos);
    // Two events were accepted, so there are two lines; the clashing one was refused before
    // anything was written.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2);
    EXPECT_NE(Log().find("[warning] usage event: launcher_start"), std::string::npos);

    // The form of a random (version 4) UUID in lower case: the third group starts with 4, the
    // fourth with 8, 9, a or b.
    EXPECT_TRUE(std::regex_match(AppInfo::RunId(), std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
}

TEST_F(StaticsTest, DeviceFingerprintIsBase64OfTheDeviceFactsAndLogsNoValues) {
    std::string fingerprint = AppInfo::DeviceFingerprint();
    auto bytes = Base64::Decode(fingerprint);
    std::string raw(bytes.begin(), bytes.end());
    std::string facts = engine::SystemInfo::DeviceModel() + engine::SystemInfo::DeviceName() +
                        engine::SystemInfo::DeviceUniqueIdentifier();
    // Searching backwards from position 0 tests for a prefix: the only place that can match is the
    // start.
    EXPECT_EQ(raw.rfind(facts, 0), 0u);
    EXPECT_GT(raw.size(), facts.size());  // the fixed suffix
    std::string log = Log();
    EXPECT_EQ(log.find(engine::SystemInfo::DeviceUniqueIdentifier()), std::string::npos);
    EXPECT_EQ(log.find(fingerprint), std::string::npos);
    EXPECT_EQ(AppInfo::Base64Utf8("h\xC3\xA9"), "aMOp");
}

TEST_F(StaticsTest, DestroyChildrenAndIsNullOrEmpty) {
    auto parent = engine::GameObject::Create("parent");
    auto a = engine::GameObject::Create("a", parent);
    auto b = engine::GameObject::Create("b", parent);
    engine::GameObject::Create("grandchild", a);
    AppInfo::DestroyChildren(parent);
    EXPECT_EQ(parent->Children().size(), 2u);  // end of frame
    engine::Player::RunFrame();
    EXPECT_TRUE(parent->Children().empty());
    EXPECT_TRUE(parent);

    std::vector<int> empty, full{1};
    std::list<int> list{2};
    // An empty optional, an empty shared pointer and a null plain pointer all count as empty, like
    // a vector without elements.
    std::optional<std::vector<int>> none;
    std::shared_ptr<std::set<int>> nullSet;
    EXPECT_TRUE(AppInfo::IsNullOrEmpty(&empty));
    EXPECT_FALSE(AppInfo::IsNullOrEmpty(&full));
    EXPECT_FALSE(AppInfo::IsNullOrEmpty(&list));
    EXPECT_TRUE(AppInfo::IsNullOrEmpty(none));
    EXPECT_TRUE(AppInfo::IsNullOrEmpty(nullSet));
    EXPECT_TRUE(AppInfo::IsNullOrEmpty(static_cast<std::vector<int>*>(nullptr)));
}
