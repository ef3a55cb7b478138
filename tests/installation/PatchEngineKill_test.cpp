// ctest-labels: server slow
// A patch run killed with SIGKILL at random points, followed by a new run: the installation
// always holds one released version exactly (files, modes and folders), and the next successful
// run leaves nothing behind.
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "launchercore/installation/MovedAsideList.h"
#include "launchercore/installation/PatchBackup.h"
#include "launchercore/installation/PatchFileOps.h"
#include "tests/installation/PatchServerFixture.h"
#include "tests/support/RandomBytes.h"
#include "tests/support/SelfProcess.h"
#include "tests/support/TestWorld.h"

using namespace patchtest;

namespace {

const char* ChildRootVariable = "PATCH_KILL_CHILD_ROOT";
const char* ChildUrlVariable = "PATCH_KILL_CHILD_URL";
const char* ChildCaVariable = "PATCH_KILL_CHILD_CA";
// Where the child is killed: at no chosen step, at the first notice after it moved an in-use
// file aside, or while it writes the list of moved-aside files (before the list takes its place).
enum class KillStep { None, AfterMovingAside, WritingTheMovedAsideList };
const char* ChildKillVariable = "PATCH_KILL_CHILD_STEP";

// Kills this process with SIGKILL as soon as one of its threads renames a file onto a path whose
// file name is `name`, before the rename takes effect. Covers the calling thread and the threads
// it starts afterwards; every other rename goes on as usual.
void KillAtRenameOnto(const std::string& name) {
    ASSERT_EQ(prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0), 0);
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_rename, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_renameat, 1, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_renameat2, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    const int listener = static_cast<int>(
        syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &program));
    ASSERT_GE(listener, 0) << "seccomp user notification: " << std::strerror(errno);
    seccomp_notif_sizes sizes{};
    ASSERT_EQ(syscall(SYS_seccomp, SECCOMP_GET_NOTIF_SIZES, 0, &sizes), 0);
    std::thread([listener, name, sizes] {
        std::vector<char> request(std::max<size_t>(sizes.seccomp_notif, sizeof(seccomp_notif)));
        std::vector<char> response(std::max<size_t>(sizes.seccomp_notif_resp, sizeof(seccomp_notif_resp)));
        auto* call = reinterpret_cast<seccomp_notif*>(request.data());
        auto* answer = reinterpret_cast<seccomp_notif_resp*>(response.data());
        for (;;) {
            std::fill(request.begin(), request.end(), 0);
            if (ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, call) != 0) continue;
            // The renaming thread waits in the call, so its new path can be read in place.
            const auto* target = reinterpret_cast<const char*>(
                call->data.nr == SYS_rename ? call->data.args[1] : call->data.args[3]);
            if (fs::path(target).filename() == name) kill(getpid(), SIGKILL);
            std::fill(response.begin(), response.end(), 0);
            answer->id = call->id;
            answer->flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
            ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, answer);
        }
    }).detach();
}

void PointAtServer(InstallConfig& config, const std::string& baseUrl, const std::string& list) {
    config.PatchListUrl = baseUrl + list;
    config.PatchBaseUrl = baseUrl;
}

// The parent's test CA: a child process must not make a CA of its own.
void TrustTestCa(DeploymentConfig& deployment) {
    const char* inherited = std::getenv(ChildCaVariable);
    deployment.CaFile = inherited ? inherited : testsupport::TestCa::Instance().CaFile().string();
}

// Many files, so that kills land among file replacements and not only in the download.
std::map<std::string, Tree> Versions() {
    Tree v10, v12;
    for (int i = 0; i < 40; ++i) {
        std::string name = "data/file" + std::to_string(i) + ".bin";
        std::string content = testsupport::RandomBytes(30000, static_cast<uint32_t>(i));
        v10[name] = {content};
        content.replace(static_cast<size_t>(i) * 500, 200, testsupport::RandomBytes(200, 1000u + static_cast<uint32_t>(i)));
        v12[name] = {content};
    }
    v10["bin/game"] = {testsupport::RandomBytes(150000, 77), fs::perms(0755)};
    v12["bin/game"] = {v10["bin/game"].Content + "more", fs::perms(0755)};
    for (int i = 0; i < 10; ++i) {
        v10["old/removed" + std::to_string(i) + ".txt"] = {"removed " + std::to_string(i)};
        v12["new/added" + std::to_string(i) + ".txt"] = {"added " + std::to_string(i)};
        v12["small" + std::to_string(i) + ".txt"] = {"small 1.2"};
        v10["small" + std::to_string(i) + ".txt"] = {"small 1.0"};
    }
    return {{"1.0", v10}, {"1.2", v12}};
}

pid_t SpawnChild(const fs::path& root, const std::string& url, KillStep step = KillStep::None) {
    return testsupport::SpawnSelf(
        "PatchEngineKillChild.Run",
        {std::string(ChildRootVariable) + "=" + root.string(), std::string(ChildUrlVariable) + "=" + url,
         std::string(ChildCaVariable) + "=" + DeploymentConfig::Current().CaFile,
         std::string(ChildKillVariable) + "=" + std::to_string(static_cast<int>(step))},
        true);
}

}  // namespace

// The patch run of the child process; does nothing unless started by the test below.
TEST(PatchEngineKillChild, Run) {
    const char* root = std::getenv(ChildRootVariable);
    if (!root) GTEST_SKIP() << "runs only as the child of the kill test";
    testsupport::TestWorld world;
    world.Deploy(TrustTestCa);
    Installation install{root};
    PointAtServer(*install.Config, std::getenv(ChildUrlVariable), "patchlist.txt");
    PatchEngine engine(*install.Config);
    Recorder recorder;
    recorder.Attach(engine.Callbacks);
    const auto step = static_cast<KillStep>(std::atoi(std::getenv(ChildKillVariable)));
    if (step == KillStep::AfterMovingAside) {
        engine.Callbacks.Status.Set([&](const std::string&, const std::string&) {
            if (engine.RestartFlag) kill(getpid(), SIGKILL);
        });
    } else if (step == KillStep::WritingTheMovedAsideList) {
        KillAtRenameOnto(std::string(MovedAsideList::FileName));
    }
    engine.Run();
    EXPECT_TRUE(recorder.Errors.empty()) << recorder.Errors.front();
}

namespace {

// Whether the name is the moved-aside list's or one of its temporary files.
bool OfTheMovedAsideList(const fs::path& path) {
    const std::string name = path.filename().string();
    return name == MovedAsideList::FileName ||
           name.starts_with("." + std::string(MovedAsideList::FileName) + ".");
}

// A patch of an in-use program killed at `step`; the next run restores 1.0 and removes every file
// the killed run made, and the run after that updates to 1.1 and leaves nothing behind either.
void CheckKillWhileMovingAnInUseFileAside(KillStep step) {
    testsupport::TestWorld world;
    world.Deploy(TrustTestCa);
    testsupport::TempDir dir{"patch-kill-aside"};
    testsupport::NginxServer server({.Root = dir / "server", .Tls = true});
    PatchServerBuilder builder(dir / "server", dir / "work", "CorvessaTavrin");
    // A real program running from the installation, and a data file, both patched.
    const std::string program = testsupport::ReadFile("/bin/sleep");
    Tree v10 = {{"bin/runner", {program, fs::perms(0755)}}, {"data/a.bin", {testsupport::RandomBytes(20000, 1)}}};
    Tree v11 = v10;
    v11["bin/runner"].Content += std::string(4096, 'x');
    v11["data/a.bin"].Content.replace(100, 50, std::string(50, 'y'));
    builder.AddVersion("1.0", v10);
    builder.AddVersion("1.1", v11);
    builder.WriteList({builder.BuildPatch("1.0", "1.1", PatchArchiveKind::Zip)});
    builder.WriteList({}, "empty.txt");
    const fs::path root = dir / "root", edition = root / "CorvessaTavrin";
    WriteTree(edition, builder.Version("1.0"));
    // Not the engine's: a file of the user's that merely ends in the moved-aside suffix stays.
    const fs::path foreign = edition / ("notes" + std::string(PatchEngine::LockedFileSuffix));
    testsupport::WriteFile(foreign, "mine");

    const fs::path runner = edition / "bin/runner";
    pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        execl(runner.c_str(), "runner", "30", static_cast<char*>(nullptr));
        _exit(127);
    }
    for (int i = 0; i < 200 && fs::read_symlink("/proc/" + std::to_string(holder) + "/exe") != runner; ++i) usleep(10000);

    pid_t child = SpawnChild(root, server.BaseUrl(), step);
    ASSERT_GT(child, 0);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "child status " << status;
    const fs::path aside = runner.string() + std::string(PatchEngine::LockedFileSuffix);
    if (step == KillStep::AfterMovingAside) {
        ASSERT_TRUE(fs::exists(aside));
    } else {
        // Killed with the list written under its temporary name, before the file was moved.
        ASSERT_FALSE(fs::exists(aside));
        ASSERT_FALSE(fs::exists(root / std::string(MovedAsideList::FileName)));
        ASSERT_TRUE(
            std::any_of(fs::directory_iterator(root), fs::directory_iterator(),
                        [](const fs::directory_entry& entry) { return OfTheMovedAsideList(entry.path()); }));
    }

    // The next run restores 1.0 and deletes the file moved aside, though the program still holds it.
    Installation install{root};
    PointAtServer(*install.Config, server.BaseUrl(), "empty.txt");
    PatchEngine engine(*install.Config);
    Recorder recorder;
    recorder.Attach(engine.Callbacks);
    engine.Run();
    EXPECT_TRUE(recorder.Errors.empty()) << recorder.Errors.front();
    EXPECT_EQ(engine.ReadInstalledVersion(), "1.0");
    EXPECT_FALSE(fs::exists(aside));
    for (const auto& entry : fs::directory_iterator(root))
        EXPECT_FALSE(OfTheMovedAsideList(entry.path())) << entry.path();
    EXPECT_EQ(testsupport::ReadFile(foreign), "mine");
    fs::remove(foreign);
    EXPECT_EQ(ReadTree(edition), builder.Version("1.0"));

    PointAtServer(*install.Config, server.BaseUrl(), "patchlist.txt");
    engine.Run();
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    EXPECT_TRUE(recorder.Errors.empty()) << recorder.Errors.front();
    EXPECT_EQ(ReadTree(edition), builder.Version("1.1"));
    // The discarded folders are still being deleted in the background: the walk waits for that.
    engine.FinishCleanup();
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = entry.path().filename().string();
        EXPECT_FALSE(name.ends_with(PatchFileOps::TempSuffix) ||
                     name.ends_with(PatchEngine::LockedFileSuffix) || OfTheMovedAsideList(entry.path()))
            << entry.path();
    }
}

}  // namespace

TEST(PatchEngineKill, CrashAfterMovingInUseFilesAsideIsCleanedUpByTheNextRun) {
    CheckKillWhileMovingAnInUseFileAside(KillStep::AfterMovingAside);
}

TEST(PatchEngineKill, CrashWhileRecordingAnInUseFileIsCleanedUpByTheNextRun) {
    CheckKillWhileMovingAnInUseFileAside(KillStep::WritingTheMovedAsideList);
}

TEST(PatchEngineKill, RunKilledAnywhereLeavesOneReleasedVersion) {
    testsupport::TestWorld world;
    world.Deploy(TrustTestCa);
    testsupport::TempDir dir{"patch-kill"};
    testsupport::NginxServer server({.Root = dir / "server", .Tls = true});
    PatchServerBuilder builder(dir / "server", dir / "work", "CorvessaTavrin");
    auto versions = Versions();
    for (const auto& [version, tree] : versions) builder.AddVersion(version, tree);
    builder.WriteList({builder.BuildPatch("1.0", "1.2", PatchArchiveKind::TarGz)});
    builder.WriteList({}, "empty.txt");
    const fs::path root = dir / "root";

    auto freshInstall = [&] {
        fs::remove_all(root);
        WriteTree(root / "CorvessaTavrin", builder.Version("1.0"));
    };
    auto runChild = [&](std::chrono::microseconds killAfter) {
        pid_t child = SpawnChild(root, server.BaseUrl());
        EXPECT_GT(child, 0);
        auto start = std::chrono::steady_clock::now();
        int status = 0;
        while (waitpid(child, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() - start >= killAfter) {
                kill(child, SIGKILL);
                waitpid(child, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    };

    // The two installations a kill may leave: 1.0 as installed, 1.2 as a whole run makes it.
    struct Installed {
        Tree Files;
        std::set<std::string> Folders;
        bool operator==(const Installed&) const = default;
    };
    auto installed = [&] { return Installed{ReadTree(root / "CorvessaTavrin"), ReadFolders(root / "CorvessaTavrin")}; };
    std::map<std::string, Installed> released;
    freshInstall();
    released["1.0"] = installed();
    // How long a whole run takes in a child, so the kills spread over all of it.
    auto whole = runChild(std::chrono::seconds(60));
    ASSERT_EQ(ReadTree(root / "CorvessaTavrin"), builder.Version("1.2"));
    released["1.2"] = installed();

    const char* configured = std::getenv("PATCH_KILL_ITERATIONS");
    const int iterations = configured ? std::atoi(configured) : 30;
    std::mt19937 random(12345);
    std::uniform_int_distribution<long> delay(0, whole.count() * 11 / 10);
    int sawOld = 0, sawNew = 0;
    for (int i = 0; i < iterations; ++i) {
        SCOPED_TRACE("iteration " + std::to_string(i));
        freshInstall();
        runChild(std::chrono::microseconds(delay(random)));

        // A run with an empty list only recovers and cleans up.
        Installation install{root};
        PointAtServer(*install.Config, server.BaseUrl(), "empty.txt");
        PatchEngine engine(*install.Config);
        Recorder recorder;
        recorder.Attach(engine.Callbacks);
        engine.Run();
        ASSERT_TRUE(recorder.Errors.empty()) << recorder.Errors.front();

        auto version = engine.ReadInstalledVersion();
        ASSERT_TRUE(version == "1.0" || version == "1.2");
        (version == "1.0" ? sawOld : sawNew)++;
        // Exactly one released version: every file, mode and folder, nothing more.
        Installed found = installed();
        EXPECT_EQ(found.Files, released[*version].Files);
        EXPECT_EQ(found.Folders, released[*version].Folders);

        // The next successful run leaves no backup, download or temporary file.
        PointAtServer(*install.Config, server.BaseUrl(), "patchlist.txt");
        engine.Run();
        ASSERT_TRUE(recorder.Errors.empty()) << recorder.Errors.front();
        EXPECT_EQ(ReadTree(root / "CorvessaTavrin"), builder.Version("1.2"));
        engine.FinishCleanup();
        EXPECT_FALSE(fs::exists(install.Config->DownloadFolder));
        EXPECT_FALSE(fs::exists(install.Config->BackupFolder));
        EXPECT_FALSE(fs::exists(PatchBackup(install.Config->RootFolder, install.Config->BackupFolder).DiscardFolder()));
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            EXPECT_FALSE(entry.path().string().ends_with(PatchFileOps::TempSuffix)) << entry.path();
        }
    }
    std::cout << "kills that left 1.0: " << sawOld << ", that left 1.2: " << sawNew << "\n";
}
