// ctest-labels: slow
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "launcher/LauncherScene.h"
#include "tests/support/Picture.h"
#include "tests/support/TempDir.h"
#include "tests/support/Xvfb.h"

extern char** environ;

namespace {

using launcher::LauncherScene;

using testsupport::Rgb;

// Runs the launcher with the given environment additions; answers its exit status (-1: it had
// to be killed after the time limit).
int RunLauncher(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    std::vector<std::string> all(env);
    for (char** e = environ; *e; ++e) all.emplace_back(*e);
    std::vector<char*> envp, argv{const_cast<char*>(LAUNCHER_EXE)};
    for (auto& e : all) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> copy(args);
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, LAUNCHER_EXE, nullptr, nullptr, argv.data(), envp.data()) != 0) return -2;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -3;
}

// Without a reachable version file the check ends "not newer" and, with nothing remembered,
// the sign-in form shows: a rounded card on the backdrop with its texts drawn.
TEST(Screenshot, TheLauncherDrawsItsSignInScreenInARealWindow) {
    testsupport::Xvfb xvfb("1920x1080x24");
    if (!xvfb.Running()) GTEST_SKIP() << "Xvfb cannot start here (" << xvfb.Problem() << ")";
    testsupport::TempDir temp("screenshot");
    auto file = temp / "screen.png";
    std::string home = temp.Path().string();
    int status = RunLauncher({"--screenshot", file.string(), "--data-folder", home + "/launcher/data"},
                             {"DISPLAY=" + xvfb.Display(), "HOME=" + home, "XDG_DATA_HOME=" + home + "/data",
                              "XDG_CACHE_HOME=" + home + "/cache", "XDG_STATE_HOME=" + home + "/state",
                              "XDG_CONFIG_HOME=" + home + "/config", "LIBGL_ALWAYS_SOFTWARE=1", "LANG=C.UTF-8",
                              // Under the address sanitizer: D-Bus and the Mesa driver (unloaded at exit) keep
                              // allocations the leak checker reports; the toolkit's own memory is checked by
                              // the headless tests.
                              "ASAN_OPTIONS=detect_leaks=0"});
    ASSERT_EQ(status, 0);
    testsupport::Picture shot(file);
    ASSERT_TRUE(shot.Loaded()) << IMG_GetError();
    // Half of the 1920-pixel screen at 4:3; the canvas's reference size, so one unit is one pixel.
    ASSERT_EQ(shot.Width(), 960);
    ASSERT_EQ(shot.Height(), 720);

    Rgb backdrop = Rgb::Of(LauncherScene::Backdrop), card = Rgb::Of(LauncherScene::CardColor);
    EXPECT_LE(shot.At(60, 400).Distance(backdrop), 3);

    // The rounded corner: outside it the backdrop, inside the card, and a soft edge between.
    engine::Rect c = LauncherScene::SignInCard;
    const float radius = LauncherScene::CardRadius;
    EXPECT_LE(shot.At(c.x + 1, c.y + 1).Distance(backdrop), 3);
    EXPECT_LE(shot.At(c.x + radius, c.y + radius).Distance(card), 3);
    EXPECT_LE(shot.At(c.x + c.width / 2, c.y + 1).Distance(card), 3);  // the straight edge is not rounded
    int softEdge = 0;
    for (float y = c.y; y < c.y + radius; ++y)
        for (float x = c.x; x < c.x + radius; ++x) {
            Rgb p = shot.At(x, y);
            if (p.Distance(backdrop) >= 4 && p.Distance(card) >= 4) ++softEdge;
        }
    EXPECT_GT(softEdge, 6);

    // Texts are drawn: the title, the sign-in button's label on the accent colour.
    EXPECT_GT(shot.CountDiffering({c.x + 32, c.y + 28, 200, 40}, card), 200);
    engine::Rect button{c.x + 32, c.y + 358, c.width - 64, 48};
    EXPECT_LE(shot.At(button.x + 12, button.y + 24).Distance(Rgb::Of(LauncherScene::Accent)), 8);
    EXPECT_GT(shot.CountDiffering({button.x + 60, button.y + 8, button.width - 120, 32}, Rgb::Of(LauncherScene::Accent)), 40);
}

}  // namespace
