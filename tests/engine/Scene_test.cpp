/*
 * Drives the scene through whole player frames and compares the messages that components receive
 * with the exact list expected. A recording component appends each message to one shared list,
 * which the fixture empties before every test and the tests empty again between phases, so that a
 * comparison covers a single phase. Some calls act at once, such as activation and reparenting,
 * while others, such as Destroy and LoadScene, wait for a frame; the tests check references both
 * before and after that frame. The last test watches the scene's revision counter instead of
 * messages.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "engine/Debug.h"
#include "engine/Scene.h"
#include "engine/player/Player.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestWorld.h"

using namespace engine;

namespace {

// Shared by all recorders, so the order between different components shows as well as the order
// within one.
std::vector<std::string> events;

// Records every message it gets as "<label>.<message>".
class Recorder : public Component {
public:
    explicit Recorder(std::string label) : label_(std::move(label)) {}
    // Optional hook that runs inside Update, after the message is recorded. A hook that throws
    // therefore still leaves its "Update" entry in the list.
    std::function<void()> onUpdate;

protected:
    void Awake() override { events.push_back(label_ + ".Awake"); }
    void OnEnable() override { events.push_back(label_ + ".OnEnable"); }
    void OnDisable() override { events.push_back(label_ + ".OnDisable"); }
    void Start() override { events.push_back(label_ + ".Start"); }
    void Update() override {
        events.push_back(label_ + ".Update");
        if (onUpdate) onUpdate();
    }
    void OnGUI() override { events.push_back(label_ + ".OnGUI"); }
    void OnDestroy() override { events.push_back(label_ + ".OnDestroy"); }
    void OnApplicationQuit() override { events.push_back(label_ + ".OnApplicationQuit"); }

private:
    std::string label_;
};

// Records nothing, so it can be found and destroyed by type without adding to the event list.
class Other : public Component {};

class SceneTest : public ::testing::Test {
protected:
    // The event list outlives the fixture and would otherwise carry over from the previous test.
    // The log goes to a temporary file that Log() can read back.
    void SetUp() override {
        events.clear();
        Debug::SetLogFile(log / "player.log");
        Debug::SetConsoleEnabled(false);
    }
    std::string Log() const { return testsupport::ReadFile(log / "player.log"); }

    // Declared before the world, so the directory exists first and is removed only after the world
    // is gone.
    testsupport::TempDir log{"scene"};
    testsupport::TestWorld world;
};

using Events = std::vector<std::string>;

}  // namespace

TEST_F(SceneTest, MessagesArriveInOrderOverSeveralFrames) {
    auto object = GameObject::Create("a");
    auto recorder = object->AddComponent<Recorder>("a");
    EXPECT_EQ(events, (Events{"a.Awake", "a.OnEnable"}));  // at once, on an active object
    events.clear();

    // Two frames are needed to show that Start comes once, just before the first Update, and is
    // absent from the second frame.
    Player::RunFrame();
    Player::RunFrame();
    EXPECT_EQ(events, (Events{"a.Start", "a.Update", "a.OnGUI", "a.Update", "a.OnGUI"}));
    events.clear();

    // The frame run while disabled adds nothing. Enabling again brings OnEnable and the frame
    // messages, but no second Start.
    recorder->SetEnabled(false);
    Player::RunFrame();
    recorder->SetEnabled(true);
    Player::RunFrame();
    EXPECT_EQ(events, (Events{"a.OnDisable", "a.OnEnable", "a.Update", "a.OnGUI"}));
    events.clear();

    // The quit message goes out while the component is still enabled; only then is it disabled and
    // destroyed, after which the reference reads as false.
    Player::Shutdown();
    EXPECT_EQ(events, (Events{"a.OnApplicationQuit", "a.OnDisable", "a.OnDestroy"}));
    EXPECT_FALSE(recorder);
}

TEST_F(SceneTest, StartRunsOnlyOnceTheObjectIsActiveInTheHierarchy) {
    auto parent = GameObject::Create("parent");
    parent->SetActive(false);
    // Active by itself but not in the hierarchy, because its parent is off. Its recorder gets no
    // message, not even Awake, until the parent is switched on.
    auto child = GameObject::Create("child", parent);
    child->AddComponent<Recorder>("c");
    // This object is active, so Awake and OnEnable have already been recorded here. They are
    // cleared below, leaving only the missing Start to observe.
    auto disabled = GameObject::Create("disabled")->AddComponent<Recorder>("d");
    disabled->SetEnabled(false);
    events.clear();

    Player::RunFrame();
    Player::RunFrame();
    EXPECT_EQ(events, Events{});  // inactive parent: not even Awake; disabled: no Start
    EXPECT_FALSE(child->ActiveInHierarchy());
    EXPECT_TRUE(child->ActiveSelf());

    parent->SetActive(true);
    EXPECT_EQ(events, (Events{"c.Awake", "c.OnEnable"}));
    events.clear();
    Player::RunFrame();
    EXPECT_EQ(events, (Events{"c.Start", "c.Update", "c.OnGUI"}));
    events.clear();

    // Switching the parent off reaches the child's recorder as OnDisable, and the frame in between
    // sends it nothing.
    parent->SetActive(false);
    Player::RunFrame();
    parent->SetActive(true);
    Player::RunFrame();
    EXPECT_EQ(events, (Events{"c.OnDisable", "c.OnEnable", "c.Update", "c.OnGUI"}));  // Start only once
}

TEST_F(SceneTest, DestructionTakesEffectAtTheEndOfTheFrame) {
    auto victim = GameObject::Create("victim");
    auto victimChild = GameObject::Create("victim child", victim);
    auto childRecorder = victimChild->AddComponent<Recorder>("vc");
    auto killer = GameObject::Create("killer")->AddComponent<Recorder>("k");
    Player::RunFrame();
    events.clear();

    bool aliveAfterDestroy = false;
    // Destruction is requested from inside an Update, in the middle of the frame. Both the object
    // and the component on its child must still count as alive right after the call.
    killer->onUpdate = [&] {
        Destroy(victim);
        aliveAfterDestroy = static_cast<bool>(victim) && static_cast<bool>(childRecorder);
        killer->onUpdate = nullptr;
    };
    // From the request on, "vc" gets no OnGUI in this frame, while the killer still does. Its
    // OnDisable and OnDestroy follow once the frame's other messages are done.
    Player::RunFrame();
    EXPECT_TRUE(aliveAfterDestroy);
    EXPECT_TRUE(victim.IsDestroyed());
    EXPECT_TRUE(victimChild.IsDestroyed());
    EXPECT_FALSE(childRecorder);
    // A reference to a destroyed object compares equal to null, but using it throws an error
    // rather than reading freed memory.
    EXPECT_THROW(victim->Name(), MissingReferenceError);
    EXPECT_TRUE(victim == nullptr);
    // The victim's child came before the killer in hierarchy order and got this frame's Update.
    EXPECT_EQ(events, (Events{"vc.Update", "k.Update", "k.OnGUI", "vc.OnDisable", "vc.OnDestroy"}));
    // Only the killer's object remains. The victim's child went with its parent and was never a
    // root itself.
    EXPECT_EQ(Scene::RootObjects().size(), 1u);

    // Destroying a single component leaves its object.
    auto holder = GameObject::Create("holder");
    auto other = holder->AddComponent<Other>();
    // The same delay holds for a component: the reference stays valid until the next frame has
    // run.
    Destroy(other);
    EXPECT_TRUE(other);
    Player::RunFrame();
    EXPECT_FALSE(other);
    EXPECT_TRUE(holder);
    EXPECT_FALSE(holder->GetComponent<Other>());
}

TEST_F(SceneTest, KeptObjectsSurviveASceneLoad) {
    int builds = 0;
    // The builder runs again for each load of the scene, so the counter tells how often a load
    // really took place.
    Scene::RegisterScene("main", [&] {
        ++builds;
        GameObject::Create("scene object")->AddComponent<Recorder>("s");
    });
    auto kept = GameObject::Create("kept");
    auto keptChild = GameObject::Create("kept child", kept);
    Scene::DontDestroyOnLoad(keptChild);  // keeps its root
    auto dropped = GameObject::Create("dropped");
    dropped->AddComponent<Recorder>("d");
    events.clear();

    Scene::LoadScene("main");
    EXPECT_EQ(builds, 0);  // takes effect at the start of the next frame
    // The old scene is torn down before the new one is built: "d" is disabled and destroyed before
    // "s" wakes. The new object then gets its complete first frame, from Start to OnGUI.
    Player::RunFrame();
    EXPECT_EQ(builds, 1);
    EXPECT_EQ(Scene::ActiveSceneName(), "main");
    EXPECT_TRUE(kept);
    EXPECT_TRUE(keptChild);
    EXPECT_FALSE(dropped);
    EXPECT_EQ(events, (Events{"d.OnDisable", "d.OnDestroy", "s.Awake", "s.OnEnable", "s.Start", "s.Update", "s.OnGUI"}));

    // Loading the active scene again replaces its objects, so one recorder is found afterwards,
    // not two.
    Scene::LoadScene("main");
    Player::RunFrame();
    EXPECT_EQ(builds, 2);
    EXPECT_EQ(Scene::FindObjectsByType<Recorder>().size(), 1u);
    // An unknown name fails at the call itself, not in the frame that would have loaded it.
    EXPECT_THROW(Scene::LoadScene("missing"), std::invalid_argument);
}

TEST_F(SceneTest, FindingComponentsAndHiddenObjects) {
    auto inactive = GameObject::Create("inactive");
    inactive->AddComponent<Other>();
    inactive->SetActive(false);
    EXPECT_FALSE(Scene::FindFirstObjectByType<Other>());

    // Returns the component and not its host object. Hidden hosts are still found by type, unlike
    // inactive ones.
    auto hidden = GameObject::CreateHidden<Other>("hidden host");
    EXPECT_TRUE(hidden->GetGameObject()->IsHidden());
    EXPECT_EQ(hidden->GetGameObject()->Components().size(), 1u);
    EXPECT_TRUE(Scene::FindFirstObjectByType<Other>() == hidden);
    EXPECT_TRUE(Scene::FindFirstObjectByType<Component>() == hidden);  // base types match too

    // No frame runs after this, so the object still exists when the search passes over it.
    Destroy(hidden->GetGameObject());
    EXPECT_FALSE(Scene::FindFirstObjectByType<Other>());  // requested destruction is skipped
}

TEST_F(SceneTest, HierarchyChanges) {
    auto a = GameObject::Create("a");
    auto b = GameObject::Create("b", a);
    auto c = GameObject::Create("c");
    c->SetActive(false);
    b->AddComponent<Recorder>("b");
    events.clear();

    b->SetParent(c);  // below an inactive object: disabled
    EXPECT_EQ(events, Events{"b.OnDisable"});
    EXPECT_TRUE(b->Parent() == c);
    EXPECT_TRUE(a->Children().empty());
    // The object "c" is now the parent of "b", so this move would close a loop in the hierarchy.
    EXPECT_THROW(c->SetParent(b), std::invalid_argument);
    // A null parent makes the object a root, which gives three: "a", "b" and "c".
    b->SetParent(nullptr);
    EXPECT_EQ(Scene::RootObjects().size(), 3u);
    Destroy(a);
    Player::RunFrame();
    // A destroyed parent is an error here, unlike a null one, which would mean a root object.
    EXPECT_THROW(GameObject::Create("orphan", a), MissingReferenceError);
}

TEST_F(SceneTest, AFailingMessageIsLoggedAndTheFrameGoesOn) {
    auto first = GameObject::Create("thrower")->AddComponent<Recorder>("t");
    // The exception must cost the thrower nothing but the rest of that Update: it still gets OnGUI
    // in the same frame and Update in the next.
    first->onUpdate = [] { throw std::runtime_error("update broke"); };
    GameObject::Create("next")->AddComponent<Recorder>("n");
    events.clear();
    Player::RunFrame();
    Player::RunFrame();
    // Messages go out kind by kind: every Start, then every Update, then every OnGUI, each in
    // hierarchy order.
    EXPECT_EQ(events, (Events{"t.Start", "n.Start", "t.Update", "n.Update", "t.OnGUI", "n.OnGUI", "t.Update",
                              "n.Update", "t.OnGUI", "n.OnGUI"}));
    // The log entry names the message, the object and the exception's text.
    std::string log = Log();
    EXPECT_NE(log.find("[error] Update of a component on 'thrower' failed: update broke"), std::string::npos);
}

TEST_F(SceneTest, MainThreadOnlyCallsAreChecked) {
    auto object = GameObject::Create("main");
    bool threw = false;
    // The exception has to be caught inside the worker, since one that leaves a thread's function
    // ends the whole process.
    std::thread worker([&] {
        try {
            GameObject::Create("from a worker");
        } catch (const MainThreadError&) {
            threw = true;
        }
        // Reading a reference is fine from any thread.
        (void)static_cast<bool>(object);
    });
    // Joining first makes the worker's write to the flag visible here.
    worker.join();
    EXPECT_TRUE(threw);
}

// What the toolkit rebuilds its picture from: the scene's revision rises with every change of
// the hierarchy, and only then.
TEST_F(SceneTest, TheRevisionRisesWithEveryChangeOfTheHierarchy) {
    auto parent = GameObject::Create("Parent");
    auto child = GameObject::Create("Child", parent);
    auto recorder = child->AddComponent<Recorder>("r");
    struct Step {
        const char* name;
        std::function<void()> change;
        bool rises;
    };
    // The steps build on each other, so their order matters. Each "again" step needs the one
    // before it to have made the change already, and the child is moved out so that it outlives
    // its parent.
    const Step steps[] = {
        {"create", [&] { GameObject::Create("Other", parent); }, true},
        {"deactivate", [&] { child->SetActive(false); }, true},
        {"deactivate again", [&] { child->SetActive(false); }, false},
        {"activate", [&] { child->SetActive(true); }, true},
        {"move", [&] { child->SetParent(nullptr); }, true},
        {"add a component", [&] { child->AddComponent<Other>(); }, true},
        {"disable", [&] { recorder->SetEnabled(false); }, true},
        {"disable again", [&] { recorder->SetEnabled(false); }, false},
        {"rename", [&] { child->SetName("Renamed"); }, false},
        {"destroy a component", [&] { Scene::DestroyImmediate(recorder); }, true},
        {"destroy an object", [&] { Scene::DestroyImmediate(parent); }, true},
    };
    for (const Step& step : steps) {
        uint64_t before = Scene::Revision();
        // Only a rise is checked, not its size, because one change may count more than once.
        step.change();
        EXPECT_EQ(Scene::Revision() > before, step.rises) << step.name;
    }
    uint64_t generation = Scene::Generation();
    Scene::DestroyAll();
    EXPECT_GT(Scene::Generation(), generation);
}
