// The launcher started with settings it cannot use ends at once: the reason, naming the setting,
// goes to standard error and, when there is a display, into a small window in the user's language.
// Without a display it does not wait for anybody.
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/Eventually.h"
#include "tests/support/TempDir.h"
#include "tests/support/Xvfb.h"

// Last: Xlib's macros (None, Status, ...) would break the headers above.
#include "tests/launcher/LauncherProcess.h"

namespace {

namespace fs = std::filesystem;
using launchertest::FindWindow;
using launchertest::LauncherProcess;
using testsupport::ReadFile;
using testsupport::WriteFile;
using Json = nlohmann::json;

// The sample settings with one member changed (a null value removes it).
fs::path Settings(const testsupport::TempDir& dir, const char* member, const Json& value) {
    Json json = Json::parse(ReadFile(launchertest::SampleSettings));
    if (value.is_null())
        json.erase(member);
    else
        json[member] = value;
    WriteFile(dir / "deployment.json", json.dump());
    return dir / "deployment.json";
}

// What the window manager sends when the user closes a window.
void Close(Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

TEST(StartupError, WithoutADisplayTheReasonGoesToStandardErrorAndTheLauncherEnds) {
    struct Case {
        const char* name;
        const char* member;
        Json value;
        const char* named;  // in the error line
    };
    const Case cases[] = {
        {"no account address", "accountBaseUrl", nullptr, "'accountBaseUrl' is missing"},
        {"an http account address", "accountBaseUrl", "http://127.0.0.1:8443/account/",
         "'accountBaseUrl' is not an https"},
        {"an edition name leading out", "edition2Name", "../Quenly", "'edition2Name'"},
        // Addresses the first transfer would refuse.
        {"a port beyond 65535", "edition1PatchBaseUrl", "ftps://127.0.0.1:70000/Tavrin/",
         "'edition1PatchBaseUrl' has a port that is not a number from 0 to 65535"},
        {"an unencoded '@' in the user part", "patchListUrl",
         "ftps://publisher@corvessa:pass-word@127.0.0.1/list.txt",
         "'patchListUrl' holds an '@' in its user information that is not written %40"},
        {"a space", "edition2PackageBaseUrl", "https://127.0.0.1/Quenly package/",
         "'edition2PackageBaseUrl' holds a space"},
        {"no settings file", nullptr, nullptr, "not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir("startup-error");
        const fs::path settings = c.member ? Settings(dir, c.member, c.value) : dir / "missing.json";
        LauncherProcess launcher(dir, settings, {});
        EXPECT_EQ(launcher.ExitCode(std::chrono::seconds(20)), 1) << launcher.Errors();
        EXPECT_NE(launcher.Errors().find(c.named), std::string::npos) << launcher.Errors();
        if (c.value.is_string()) {
            EXPECT_EQ(launcher.Errors().find(c.value.get<std::string>()), std::string::npos)
                << "the value is shown";
        }
    }
}

TEST(StartupError, WithADisplayAWindowSaysWhichSettingIsWrongInTheUsersLanguage) {
    testsupport::Xvfb xvfb("1280x800x24");
    if (!xvfb.Running()) GTEST_SKIP() << "Xvfb cannot start here (" << xvfb.Problem() << ")";
    Display* display = XOpenDisplay(xvfb.Display().c_str());
    ASSERT_TRUE(display);
    for (const char* language : {"en", "de", "ru"}) {
        SCOPED_TRACE(language);
        testsupport::TempDir dir("startup-error");
        const std::string locale =
            std::string(language) + "_" + (language == std::string("en") ? "US" : language) + ".UTF-8";
        LauncherProcess launcher(dir, Settings(dir, "edition1Name", nullptr),
                                 {"DISPLAY=" + xvfb.Display(), "LANG=" + locale});

        // The window waits for the user; the process with it.
        Window window = 0;
        testsupport::Eventually([&] { return (window = FindWindow(display, "Corvessa")) != 0; },
                                std::chrono::seconds(20));
        ASSERT_NE(window, 0u) << "no window; standard error: " << launcher.Errors();
        EXPECT_FALSE(launcher.ExitCode(std::chrono::seconds(0)));
        EXPECT_NE(launcher.Errors().find("'edition1Name' is missing"), std::string::npos)
            << launcher.Errors();

        // A small window, not the launcher's, with its text drawn (once the launcher has drawn
        // it: on a busy machine that may take a while); saved for a person to look at.
        XWindowAttributes attributes{};
        XImage* image = nullptr;
        std::set<uint32_t> colours;
        testsupport::Eventually([&] {
            if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) return false;
            if (image) XDestroyImage(image);
            image = XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
            colours.clear();
            for (int y = 0; image && y < image->height; ++y)
                for (int x = 0; x < image->width; ++x)
                    colours.insert(static_cast<uint32_t>(XGetPixel(image, x, y)));
            if (colours.size() > 2) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));  // leaves the processor to the drawing
            return false;
        }, std::chrono::seconds(20));
        ASSERT_TRUE(image) << "the window was never shown";
        EXPECT_LT(attributes.width, 960);
        EXPECT_LT(attributes.height, 400);
        EXPECT_GT(colours.size(), 2u) << "nothing drawn in the window";
        SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
            image->data, image->width, image->height, 32, image->bytes_per_line, SDL_PIXELFORMAT_RGB888);
        ASSERT_TRUE(surface);
        const fs::path shot =
            fs::path(LAUNCHER_BINARY_DIR) / "Testing" / ("startup-error-" + std::string(language) + ".png");
        fs::create_directories(shot.parent_path());
        EXPECT_EQ(IMG_SavePNG(surface, shot.c_str()), 0) << IMG_GetError();
        SDL_FreeSurface(surface);
        XDestroyImage(image);

        // Closing the window ends the launcher.
        Close(display, window);
        EXPECT_EQ(launcher.ExitCode(std::chrono::seconds(10)), 1);
        EXPECT_FALSE(FindWindow(display, "Corvessa"));
    }
    XCloseDisplay(display);
}

}  // namespace
