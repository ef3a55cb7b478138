// ctest-labels: server slow
// A launcher that ends in the middle of an update (here: killed while the patch replaces files)
// leaves an installation that the next run recovers and brings to the newest version.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include "tests/app/EditionFixture.h"
#include "tests/support/SelfProcess.h"

using namespace apptest;

namespace {

const char* ChildDirVariable = "EDITION_QUIT_CHILD_DIR";
const char* ChildUrlVariable = "EDITION_QUIT_CHILD_URL";
const char* ChildCaVariable = "EDITION_QUIT_CHILD_CA";

pid_t SpawnLauncher(const fs::path& dir, const std::string& url) {
    return testsupport::SpawnSelf("EditionQuitChild.Update",
                                  {std::string(ChildDirVariable) + "=" + dir.string(),
                                   std::string(ChildUrlVariable) + "=" + url,
                                   std::string(ChildCaVariable) + "=" + testsupport::TestCa::Instance().CaFile().string()},
                                  true);
}

bool HoldsFiles(const fs::path& folder) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->is_regular_file(ec)) return true;
    }
    return false;
}

}  // namespace

// The launcher process of the test below: starts, updates, and runs frames until it is killed.
TEST(EditionQuitChild, Update) {
    const char* dir = std::getenv(ChildDirVariable);
    if (!dir) GTEST_SKIP() << "runs only as the child of the quit test";
    UseLauncherFolders(dir, std::getenv(ChildCaVariable));
    auto edition = AddEditionController(std::getenv(ChildUrlVariable), "package");
    FramesUntil([&] { return edition->Model.State() == EditionState::UpdateAvailable && !edition->UpdateRunning(); });
    edition->StartUpdate();
    FramesUntil([&] { return edition->Model.State() == EditionState::Ready; }, std::chrono::minutes(2));
    engine::Scene::DestroyAll();
}

TEST_F(EditionTest, AnUpdateCutShortIsRecoveredByTheNextRun) {
    Publish(24 << 20);  // a large file, so that replacing it takes a while
    InstallCopy("1.0");
    const fs::path backup = root / "Backup";

    pid_t child = SpawnLauncher(dir.Path(), server->BaseUrl());
    ASSERT_GT(child, 0);
    int status = 0;
    bool cut = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (HoldsFiles(backup) || std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            cut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    ASSERT_TRUE(cut) << "the update ended before it could be cut short";
    ASSERT_TRUE(HoldsFiles(backup));

    // The next run: the patch engine puts the saved originals back, then updates.
    auto edition = MakeController();
    ASSERT_TRUE(FramesUntilDecided(*edition));
    edition->StartUpdate();
    ASSERT_TRUE(FramesUntil([&] {
        return edition->Model.State() == EditionState::Ready ||
               edition->Model.UpdateProgress.State() == ProgressState::Failed;
    }, std::chrono::seconds(120)));
    EXPECT_EQ(edition->Model.State(), EditionState::Ready) << edition->Model.UpdateProgress.Detail.Resolve();
    EXPECT_EQ(edition->InstalledVersion(), "1.1");
    EXPECT_EQ(Differences(EditionFolder(), Stored("1.1")), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(backup));
}
