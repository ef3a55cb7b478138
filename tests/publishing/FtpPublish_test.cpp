// ctest-labels: server
// A patch published to an FTP server with the upload target, then fetched from there by the
// launcher's patch engine through the resumable downloader.
#include <gtest/gtest.h>

#include "launchercore/foundation/DeploymentConfig.h"
#include "launchercore/foundation/FileSystemUtil.h"
#include "launchercore/foundation/PatchArchiveKind.h"
#include "launchercore/installation/PatchFacade.h"
#include "launchercore/publishing/FtpUploadTarget.h"
#include "tests/publishing/PublishingFixture.h"
#include "tests/support/VsftpdServer.h"
#include "tests/support/TestCa.h"

using namespace publishingtest;
using testsupport::WriteFile;

namespace {

class FtpPublish : public PublisherTest {
protected:
    FtpPublish() {
        world.Deploy([](DeploymentConfig& deployment) {
            // The deployment's CA file is the one trust setting: libcurl and the FTP client follow it.
            deployment.CaFile = testsupport::TestCa::Instance().CaFile().string();
            // The update policy counts every ftp:// address as plain; this server still insists on
            // TLS for the login and every transfer.
            deployment.AllowPlainTransport = true;
        });
    }
};

}  // namespace

TEST_F(FtpPublish, APatchPublishedWithTheUploadTargetUpdatesAnInstallationFromTheServer) {
    PatchBuilder builder(config, true);
    const std::string pack = RandomBytes(300000, 5);
    Stage("Corvessa", "#!/bin/sh\necho 1.0\n");
    Stage("Data/world.pak", pack);
    Stage("Data/removed.txt", "gone in 1.1");
    builder.PublishVersion("1.0");
    std::string pack11 = pack;
    pack11.replace(150000, 11, "version 1.1");
    Stage("Corvessa", "#!/bin/sh\necho 1.1\n");
    Stage("Data/world.pak", pack11);
    Stage("Data/new/added.bin", RandomBytes(4000, 6));
    builder.PublishVersion("1.1");
    builder.BuildPatch("1.0", "1.1", PatchArchiveKind::Zip);

    // Publish: every output file to the same place below "patches" (vsftpd's anonymous
    // uploader, over explicit TLS; its paths are relative to the login folder).
    testsupport::TempDir remote{"ftp-root"};
    testsupport::VsftpdServer server(remote.Path());
    FtpUploadTarget target("127.0.0.1", server.Port(), "anonymous", "publisher@example.com");
    int uploaded = 0;
    for (const auto& entry : fs::recursive_directory_iterator(config.PatchOutputFolder)) {
        if (!entry.is_regular_file()) continue;
        fs::path folder = fs::path("patches") / entry.path().parent_path().lexically_relative(config.PatchOutputFolder);
        target.Upload(entry.path(), folder.lexically_normal().generic_string());
        ++uploaded;
    }
    ASSERT_GE(uploaded, 2);

    // The launcher: version 1.0 installed, patches fetched from the same server with a login.
    engine::Application::SetDataPath(dir / "launcher" / "data");
    InstallConfig launcher("Tavrin");
    launcher.VersionFile = launcher.EditionVersionFile;
    launcher.PatchBaseUrl = "ftp://127.0.0.1:" + std::to_string(server.Port()) + "/patches/";
    launcher.PatchListUrl = launcher.PatchBaseUrl + std::string(PatchBuilder::PatchListFileName);
    launcher.UseCredentials = true;
    launcher.ServerUser = "anonymous";
    launcher.ServerPassword = "launcher@example.com";
    const fs::path edition = launcher.RootFolder / launcher.EditionFolderName;
    FileSystemUtil::CopyDirectory(Stored("1.0"), edition, launcher);

    EXPECT_EQ(RunUpdate(launcher), std::vector<std::string>{"1.0 -> 1.1"});
    EXPECT_EQ(Tree(edition), Tree(Stored("1.1")));
    // The patch came from the server, its login over TLS (the server refuses anything else).
    const std::string log = server.Log();
    EXPECT_NE(log.find("OK DOWNLOAD"), std::string::npos);
    EXPECT_NE(log.find("1.0-1.1.patch"), std::string::npos);
}
