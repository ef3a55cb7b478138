#pragma once
// The toolkit's tests: a 1280 x 720 window with a canvas named "Root", frames stepped by the UI
// driver (0.1 s each), the process-wide state put back afterwards.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/GameObject.h"
#include "engine/Screen.h"
#include "engine/UiMath.h"
#include "engine/ui/Widgets.h"
#include "tests/support/TestWorld.h"
#include "tests/support/UiDriver.h"

namespace enginetest {

using namespace engine;

class UiTest : public ::testing::Test {
protected:
    void SetUp() override {
        Screen::SetResolution(1280, 720);
        canvas = Widgets::CreateCanvas("Root")->GetGameObject();
    }

    testsupport::UiDriver ui{0.1f};
    Ref<GameObject> canvas;
    testsupport::TestWorld world;
};

inline bool Near(Color a, Color b) {
    return std::abs(a.r - b.r) < 1e-4 && std::abs(a.g - b.g) < 1e-4 && std::abs(a.b - b.b) < 1e-4 && std::abs(a.a - b.a) < 1e-4;
}

}  // namespace enginetest
