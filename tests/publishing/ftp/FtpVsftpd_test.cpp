// ctest-labels: server
// Against vsftpd, which insists that data connections resume the control connection's TLS
// session and that uploads end with a TLS close_notify.
#include <gtest/gtest.h>

#include "launchercore/publishing/ftp/FtpDirectoryEntry.h"
#include "launchercore/publishing/ftp/FtpError.h"
#include "launchercore/publishing/ftp/FtpSession.h"
#include "tests/publishing/ftp/FtpTestSupport.h"
#include "tests/support/RandomBytes.h"
#include "tests/support/TempDir.h"
#include "tests/support/VsftpdServer.h"

namespace launchercore {
namespace {

TEST(FtpVsftpd, TlsUploadAndDownloadWithSessionReuse) {
    testsupport::TempDir root;
    std::filesystem::create_directories(root.Path() / "incoming");
    // vsftpd serves anonymous users under an unprivileged account when started by root.
    std::filesystem::permissions(root.Path(), std::filesystem::perms::owner_all | std::filesystem::perms::group_exec |
                                                  std::filesystem::perms::others_exec);
    std::filesystem::permissions(root.Path() / "incoming", std::filesystem::perms::all);
    testsupport::VsftpdServer server(root.Path());
    ftptest::ScopedTrust trust;
    const std::string bytes = testsupport::RandomBytes(1024 * 1024 + 3, 7);
    for (auto mode : {FtpDataChannelMode::AutoPassive, FtpDataChannelMode::AutoActive}) {
        SCOPED_TRACE(static_cast<int>(mode));
        FtpSession session;
        ftptest::UseVsftpd(session, server.Port());
        session.SetDataChannelMode(mode);

        // Relative: without a chroot, vsftpd starts anonymous users in its folder but "/" is the machine's root.
        const std::string name = "incoming/up" + std::to_string(static_cast<int>(mode)) + ".bin";
        ftptest::Upload(session, name, bytes);
        EXPECT_TRUE(ftptest::SameBytes(testsupport::ReadFile(root.Path() / name), bytes));
        EXPECT_TRUE(ftptest::SameBytes(ftptest::Download(session, name), bytes));
        EXPECT_TRUE(ftptest::SameBytes(ftptest::Download(session, name, 4096), bytes.substr(4096)));

        // Its UNIX listing parses whole: every upload so far, with size and a recent date.
        auto entries = session.ListDirectory("incoming");
        ASSERT_EQ(entries.size(), static_cast<size_t>(mode == FtpDataChannelMode::AutoPassive ? 1 : 2));
        for (const auto& entry : entries) {
            EXPECT_EQ(entry.Type, FtpEntryType::File);
            EXPECT_EQ(entry.Size, static_cast<int64_t>(bytes.size()));
            // A relative folder is listed below the working folder, so the names are absolute.
            EXPECT_EQ(entry.FullName, session.GetWorkingDirectory() + "/incoming/" + entry.Name().value_or(""));
            // vsftpd offers MDTM, so the listing leaves the date to that command.
            EXPECT_TRUE(entry.Modified == FtpMinDate);
            const FtpDateTime modified = session.GetModifiedTime(entry.FullName.value_or(""));
            ASSERT_TRUE(modified != FtpMinDate);
            EXPECT_LT(std::chrono::system_clock::now() - modified, std::chrono::hours(25));
        }
    }
    EXPECT_EQ(server.Log().find("session reuse required"), std::string::npos) << server.Log();
}

TEST(FtpVsftpd, ASessionTheServerEndedIsOneLostConnectionAndTheNextOperationReconnects) {
    testsupport::TempDir root;
    std::filesystem::permissions(root.Path(), std::filesystem::perms::owner_all | std::filesystem::perms::group_exec |
                                                  std::filesystem::perms::others_exec);
    testsupport::WriteFile(root.Path() / "file.txt", "some text");
    testsupport::VsftpdServer server(root.Path());
    ftptest::ScopedTrust trust;
    FtpSession session;
    ftptest::UseVsftpd(session, server.Port());
    const int64_t size = session.GetFileSize("file.txt");
    EXPECT_EQ(size, 9);
    server.DropSessions();  // the connection ends without a TLS close_notify
    try {
        session.GetFileSize("file.txt");
        ADD_FAILURE() << "no error";
    } catch (const FtpConnectionLostError& e) {
        EXPECT_NE(std::string(e.what()).find("127.0.0.1:" + std::to_string(server.Port())), std::string::npos) << e.what();
    } catch (const std::exception& e) {
        ADD_FAILURE() << typeid(e).name() << ": " << e.what();
    }
    EXPECT_EQ(session.GetFileSize("file.txt"), size);
    EXPECT_EQ(ftptest::Download(session, "file.txt"), "some text");
}

// vsftpd resolves the ".." it is sent: an encoded one in an ftps:// address would lead the upload
// out of the folder the address names.
TEST(FtpVsftpd, AnEncodedDotSegmentNeverLeadsAnUploadOutOfTheAddressedFolder) {
    testsupport::TempDir root;
    const std::filesystem::path folder = root.Path() / "incoming" / "base";
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(root.Path(), std::filesystem::perms::owner_all |
                                                  std::filesystem::perms::group_exec |
                                                  std::filesystem::perms::others_exec);
    for (const auto& writable : {folder.parent_path(), folder})
        std::filesystem::permissions(writable, std::filesystem::perms::all);
    testsupport::VsftpdServer server(root.Path(), testsupport::VsftpdTls::Implicit);
    ftptest::ScopedTrust trust;
    // Without a chroot, "/" is the machine's root.
    const std::string base = "ftps://127.0.0.1:" + std::to_string(server.Port()) + folder.string() + "/";
    ftptest::UploadToAddress(base + "w1.bin", "inside");
    EXPECT_EQ(testsupport::ReadFile(folder / "w1.bin"), "inside");
    for (const char* escape : {"%2E%2E/", "..%2F", "%2E/..%2F"}) {
        SCOPED_TRACE(escape);
        EXPECT_THROW(ftptest::UploadToAddress(base + escape + "w2.bin", "outside"), FormatError);
    }
    EXPECT_FALSE(std::filesystem::exists(folder.parent_path() / "w2.bin"));
}

}  // namespace
}  // namespace launchercore
