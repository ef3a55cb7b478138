#pragma once
// An installer server for tests: the publisher's version store layout in a folder served by
// nginx with TLS (test CA), and an edition configuration whose folders all lie in a temp folder.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/Application.h"
#include "launchercore/foundation/DeploymentConfig.h"
#include "launchercore/foundation/HashUtil.h"
#include "launchercore/foundation/InstallConfig.h"
#include "launchercore/foundation/StringCipher.h"
#include "launchercore/installation/UpdateCallbacks.h"
#include "tests/support/NginxServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCa.h"
#include "tests/support/TestWorld.h"

namespace installertest {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;  // path below the edition folder ('/') -> bytes

inline const std::string Edition = "CorvessaTest";

// The installer layout below `root`/install/, as the publisher's store writes it.
class ServerLayout {
public:
    ServerLayout(fs::path root, std::string passPhrase) : dir_(std::move(root) / "install"), pass_(std::move(passPhrase)) {}

    // Publishes version `v` with `files` plus its installed-version file; manifest paths use '\'.
    void Publish(const std::string& v, const Files& files) {
        Files all = files;
        all["version.dat"] = launchercore::StringCipher::Encrypt(v, pass_) + "\r\n";
        std::string manifest;
        for (const auto& [rel, bytes] : all) {
            fs::path file = dir_ / v / Edition / rel;
            testsupport::WriteFile(file, bytes);
            std::string serverPath = Edition + "/" + rel;
            for (char& c : serverPath) c = c == '/' ? '\\' : c;
            manifest += serverPath + ">" + launchercore::HashUtil::Sha1FileBase64(file) + "\r\n";
        }
        WriteManifest(v, manifest);
        versions_ += v + "\r\n";
        testsupport::WriteFile(dir_ / "versions.txt", versions_);
    }
    void WriteManifest(const std::string& v, const std::string& text) {
        testsupport::WriteFile(dir_ / ("manifest_" + v + ".txt"), text);
    }
    fs::path File(const std::string& v, const std::string& rel) const { return dir_ / v / Edition / rel; }
    const fs::path& Dir() const { return dir_; }

private:
    fs::path dir_;
    std::string pass_;
    std::string versions_;
};

// Every notice, one text each ("Status|title|text", "Error|title|text", ...), in order.
struct Recorder {
    explicit Recorder(launchercore::UpdateCallbacks& c) {
        using T = const std::string&;
        c.FileFinished.Set([this](T path) { Add("FileFinished|" + path); });
        c.Status.Set([this](T title, T text) { Add("Status|" + title + "|" + text); });
        c.Error.Set([this](T title, T text, const std::exception& e) {
            Add("Error|" + title + "|" + text);
            errorMessages.push_back(e.what());
        });
        c.OperationStarted.Set([this](T text) { Add("OperationStarted|" + text); });
        c.OperationFinished.Set([this](T text) { Add("OperationFinished|" + text); });
        c.DownloadCompleted.Set([this] { ++downloads; });
    }
    void Add(std::string event) { events.push_back(std::move(event)); }
    int Count(const std::string& prefix) const {
        int n = 0;
        for (const auto& e : events) n += e.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }
    std::vector<std::string> events;
    std::vector<std::string> errorMessages;
    int downloads = 0;
};

// Temp folders for the launcher, program files and desktop; a TLS nginx serving the layout.
class InstallerTest : public ::testing::Test {
protected:
    void SetUp() override {
        world.Deploy([](launchercore::DeploymentConfig& deployment) {
            deployment.CaFile = testsupport::TestCa::Instance().CaFile().string();
            deployment.LowSpeedTimeSeconds = 5;
        });
        engine::Application::SetDataPath(dir / "launcher" / "data");
        engine::Application::SetProgramFilesFolder(dir / "programs");
        engine::Application::SetDesktopFolder(dir / "desktop");
        fs::create_directories(dir / "desktop");
        config = std::make_unique<launchercore::InstallConfig>("Test");
        testsupport::NginxOptions options;
        options.Root = served.Path();
        options.Tls = true;
        server = std::make_unique<testsupport::NginxServer>(options);
        config->InstallBaseUrl = server->BaseUrl() + "install/";
        config->RepairBaseUrl = server->BaseUrl() + "repair";
    }
    void TearDown() override { server.reset(); }

    fs::path Root() const { return config->RootFolder; }
    fs::path EditionDir() const { return Root() / Edition; }
    // nginx writes a request's log line just after its answer: the log once it has stayed the
    // same for a while (bounded).
    std::vector<std::string> SettledLog() const {
        auto log = server->AccessLog();
        for (int stable = 0, round = 0; stable < 4 && round < 200; ++round) {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
            auto next = server->AccessLog();
            stable = next.size() == log.size() ? stable + 1 : 0;
            log = std::move(next);
        }
        return log;
    }
    // GET requests for files of a version ("/install/<v>/..."), in order, from log line `from` on.
    std::vector<std::string> FileRequests(std::size_t from = 0) const {
        std::vector<std::string> files;
        auto log = SettledLog();
        for (std::size_t i = from; i < log.size(); ++i) {
            std::istringstream fields(log[i]);
            std::string method, uri;
            fields >> method >> uri;
            if (method == "GET" && uri.rfind("/install/", 0) == 0 && uri.find("versions.txt") == std::string::npos &&
                uri.find("manifest_") == std::string::npos)
                files.push_back(uri);
        }
        return files;
    }
    std::size_t LogSize() const { return SettledLog().size(); }
    std::string InstalledVersion() const {
        std::string text = testsupport::ReadFile(EditionDir() / "version.dat");
        std::erase(text, '\r');
        std::erase(text, '\n');
        return launchercore::StringCipher::Decrypt(text, config->PassPhrase);
    }

    testsupport::TempDir dir{"lc-installer"};
    testsupport::TempDir served{"lc-installer-served"};
    std::unique_ptr<launchercore::InstallConfig> config;
    std::unique_ptr<testsupport::NginxServer> server;
    ServerLayout layout{served.Path(), launchercore::DeploymentConfig::Current().PassPhrase};
    testsupport::TestWorld world;
};

}  // namespace installertest
