// ctest-labels: slow
// A launcher without its display ends on its own and says why: when the display its window is on
// goes away (the person's session ends, the X server is killed), keeping the preferences as any
// quit does, and when there is no display to open its window on at all. Nobody is left with a
// launcher running where it cannot be seen or closed.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/Eventually.h"
#include "tests/support/TempDir.h"
#include "tests/support/Xvfb.h"

// Last: Xlib's macros (None, Status, ...) would break the headers above.
#include "tests/launcher/LauncherProcess.h"

namespace {

using launchertest::FindWindow;
using launchertest::LauncherProcess;

// A guard, not a measure: a launcher that does not end by itself is still running after it.
constexpr std::chrono::seconds endsWithin{30};

// Whether the launcher's window is on the screen: its first screen is drawn.
bool WindowShown(Display* display) {
    Window window = FindWindow(display, "Corvessa");
    XWindowAttributes attributes{};
    return window && XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

TEST(DisplayLost, TheLauncherEndsWhenItsDisplayGoesAway) {
    auto xvfb = std::make_unique<testsupport::Xvfb>("1280x800x24");
    if (!xvfb->Running()) GTEST_SKIP() << "Xvfb cannot start here (" << xvfb->Problem() << ")";
    const std::string displayName = xvfb->Display();
    // Connected before the launcher and throughout: Xvfb resets itself whenever its last client
    // leaves, and a launcher connecting during a reset would find no display.
    Display* display = XOpenDisplay(displayName.c_str());
    ASSERT_TRUE(display);
    testsupport::TempDir dir("display-lost");
    const std::string home = dir.Path().string();
    LauncherProcess launcher(dir, launchertest::SampleSettings,
                             {"DISPLAY=" + displayName, "LIBGL_ALWAYS_SOFTWARE=1", "LANG=C.UTF-8"},
                             {"--data-folder", home + "/launcher/data"});
    const bool shown = testsupport::Eventually([&] { return WindowShown(display); }, std::chrono::seconds(120));
    XCloseDisplay(display);  // before the server goes, or Xlib would end this test program too
    ASSERT_TRUE(shown) << "no window; standard error: " << launcher.Errors();
    ASSERT_FALSE(launcher.ExitCode(std::chrono::seconds(1))) << launcher.Errors();

    xvfb.reset();
    std::optional<int> code = launcher.ExitCode(endsWithin);
    ASSERT_TRUE(code) << "the launcher still runs; standard error: " << launcher.Errors();
    EXPECT_EQ(*code, 1) << launcher.Errors();
    EXPECT_NE(launcher.Errors().find("the display " + displayName + " was lost"), std::string::npos)
        << launcher.Errors();

    // The interface language it settled on at the start is kept, as at any quit.
    const std::filesystem::path prefsFile = dir / "data" / "corvessa" / "launcher" / "prefs.json";
    ASSERT_TRUE(std::filesystem::exists(prefsFile)) << "the preferences were not saved";
    const auto prefs = nlohmann::json::parse(testsupport::ReadFile(prefsFile));
    EXPECT_EQ(prefs.value("launcher.language", ""), "en") << prefs.dump();
}

TEST(DisplayLost, WithoutADisplayForItsWindowTheLauncherEnds) {
    struct Case {
        const char* name;
        std::vector<std::string> env;
    };
    const Case cases[] = {
        {"no display named", {}},
        {"a display with no server", {"DISPLAY=:4093"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir("display-lost");
        LauncherProcess launcher(dir, launchertest::SampleSettings, c.env,
                                 {"--data-folder", dir.Path().string() + "/launcher/data"});
        std::optional<int> code = launcher.ExitCode(endsWithin);
        ASSERT_TRUE(code) << "the launcher still runs; standard error: " << launcher.Errors();
        EXPECT_EQ(*code, 1) << launcher.Errors();
        EXPECT_NE(launcher.Errors().find("no display for the window"), std::string::npos) << launcher.Errors();
    }
}

}  // namespace
