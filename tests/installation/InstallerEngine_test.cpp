// ctest-labels: server
#include "launchercore/installation/InstallerEngine.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "launchercore/foundation/Errors.h"
#include "tests/installation/InstallerFixtures.h"

using namespace launchercore;
using namespace installertest;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

// Matches the whole event text, where Recorder::Count matches only its beginning.
bool Contains(const std::vector<std::string>& events, const std::string& event) {
    return std::find(events.begin(), events.end(), event) != events.end();
}

// Writes a zip with the given entry names and contents (entry names exactly as given).
void WriteZip(const fs::path& zip, const std::vector<std::pair<std::string, std::string>>& entries,
              const fs::path& scratch) {
    // Names and paths are pasted into single-quoted Python strings, so a quote or backslash in
    // them would change the script. ZipInfo takes a name such as ../evil.txt without cleaning it
    // up.
    std::string script = "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w')\n";
    std::string args;
    int i = 0;
    for (const auto& [name, bytes] : entries) {
        // Each entry's bytes go through a numbered file of their own, so they need no escaping in
        // the script.
        fs::path content = scratch / ("entry" + std::to_string(i++));
        WriteFile(content, bytes);
        script += "z.writestr(zipfile.ZipInfo(" + std::string("'") + name + "'), open('" + content.string() +
                  "', 'rb').read())\n";
    }
    script += "z.close()\n";
    WriteFile(scratch / "zip.py", script);
    // The zipfile module creates the archive but not the folder it goes into.
    fs::create_directories(zip.parent_path());
    // The shell gets the paths unquoted, so they must hold no spaces. A failed ASSERT leaves only
    // this helper; the calling test carries on.
    ASSERT_EQ(std::system(("/usr/bin/python3 " + (scratch / "zip.py").string() + " " + zip.string()).c_str()), 0);
}

}  // namespace

TEST_F(InstallerTest, InstallsTheNewestVersionThenHasNothingToDo) {
    layout.Publish("1.0", {{"a.txt", "a 1.0"}, {"bin/tool", "tool 1.0"}});
    // Published between 1.0 and 1.2 on purpose: as text 1.10 sorts below 1.2, as a version number
    // above it, so neither list order nor text order finds the newest. The name with a space must
    // survive the trip through a web address.
    layout.Publish("1.10", {{"a.txt", "a 1.10"}, {"bin/tool", "tool 1.10"}, {"with space.txt", "s"}});
    layout.Publish("1.2", {{"a.txt", "a 1.2"}});
    InstallerEngine engine(*config);
    // The recorder's handlers point back at the recorder, so the engine must not be run once it
    // has gone out of scope unless new handlers are set.
    Recorder record(engine.Callbacks);
    ASSERT_TRUE(engine.NeedsInstall());

    EXPECT_EQ(engine.Install(), InstallResult::Done);

    EXPECT_EQ(ReadFile(EditionDir() / "a.txt"), "a 1.10");
    EXPECT_EQ(ReadFile(EditionDir() / "bin" / "tool"), "tool 1.10");
    EXPECT_EQ(ReadFile(EditionDir() / "with space.txt"), "s");
    EXPECT_EQ(InstalledVersion(), "1.10");
    EXPECT_FALSE(engine.NeedsInstall());
    ASSERT_EQ(engine.Versions, (std::vector<VersionNumber>{VersionNumber("1.10"), VersionNumber("1.2"), VersionNumber("1.0")}));
    EXPECT_EQ(record.events.front(), "OperationStarted|" + std::string(InstallerEngine::StartText));
    EXPECT_EQ(record.events.back(), "OperationFinished|" + std::string(InstallerEngine::FinishText));
    EXPECT_EQ(record.Count("Error|"), 0);
    EXPECT_EQ(record.Count("FileFinished|"), 3);
    // One more than the finished files, which matches the three files plus version.dat: that one
    // is downloaded without a FileFinished notice.
    EXPECT_EQ(record.downloads, 4);
    for (const auto& uri : FileRequests()) EXPECT_EQ(uri.rfind("/install/1.10/", 0), 0u) << uri;
    // The version file marks the folder as installed, so an install that stops earlier must not
    // have it yet. The manifest is written in name order, which puts version.dat before "with
    // space.txt"; the engine therefore has to move it to the end itself.
    EXPECT_EQ(FileRequests().back(), "/install/1.10/" + Edition + "/version.dat") << "the version file comes last";

    // Installed: one status, no request.
    const auto requests = LogSize();
    Recorder again(engine.Callbacks);
    EXPECT_EQ(engine.Install(), InstallResult::NothingToDo);
    EXPECT_EQ(again.events.size(), 1u);
    EXPECT_EQ(again.Count("Status|"), 1);
    // LogSize waits until the log stops growing, so a late line would still be counted. An equal
    // size means that not even the version list was asked for.
    EXPECT_EQ(LogSize(), requests);
}

TEST_F(InstallerTest, FallsBackToAnOlderVersionWhenTheNewestCannotBeFetched) {
    layout.Publish("1.0", {{"a.txt", "a 1.0"}, {"b.txt", "b 1.0"}});
    layout.Publish("1.1", {{"a.txt", "a 1.1"}});
    // Has to come after Publish, which writes a complete manifest for the version.
    layout.WriteManifest("1.1", "");  // empty manifest
    layout.Publish("1.2", {{"a.txt", "a 1.2"}, {"b.txt", "b 1.2"}});
    // The manifest of 1.2 still lists b.txt, so the engine only learns of the gap when the server
    // answers 404. The versions are then tried downwards: 1.2 lacks a file, 1.1 has an empty
    // manifest, 1.0 installs.
    fs::remove(layout.File("1.2", "b.txt"));  // cannot be fetched
    InstallerEngine engine(*config);
    Recorder record(engine.Callbacks);

    EXPECT_EQ(engine.Install(), InstallResult::Done);

    EXPECT_EQ(InstalledVersion(), "1.0");
    EXPECT_EQ(ReadFile(EditionDir() / "a.txt"), "a 1.0") << "a file fetched for the abandoned version is replaced";
    EXPECT_EQ(ReadFile(EditionDir() / "b.txt"), "b 1.0");
    EXPECT_TRUE(Contains(record.events, "Status|Version 1.1|" + std::string(InstallerEngine::ManifestInvalidText)));
    std::vector<std::string> abandoned;
    for (const auto& e : record.events)
        if (e.rfind("Status|Version 1.2|", 0) == 0) abandoned.push_back(e);
    // Giving up a version is told in two status notices, the cause and then a trace. It is no
    // error as long as an older version can still be installed.
    ASSERT_EQ(abandoned.size(), 2u);
    EXPECT_NE(abandoned[0].find("404"), std::string::npos) << abandoned[0];
    EXPECT_EQ(abandoned[1].rfind("Status|Version 1.2|Trace: ", 0), 0u);
    EXPECT_EQ(record.Count("Error|"), 0);
    EXPECT_EQ(record.events.back(), "OperationFinished|" + std::string(InstallerEngine::FinishText));
}

TEST_F(InstallerTest, AFileThatDoesNotMatchItsHashFailsTheInstall) {
    layout.Publish("1.0", {{"a.txt", "a 1.0"}, {"b.txt", "b 1.0"}});
    // The manifest already holds the hash of the first content, so the download itself succeeds
    // and only the comparison fails. With a single version published there is nothing to fall back
    // to.
    WriteFile(layout.File("1.0", "b.txt"), "tampered");
    InstallerEngine engine(*config);
    Recorder record(engine.Callbacks);

    EXPECT_EQ(engine.Install(), InstallResult::Failed);

    EXPECT_TRUE(engine.NeedsInstall());
    EXPECT_FALSE(fs::exists(EditionDir() / "b.txt")) << "a file known to be wrong is not left in place";
    // The failure closes the run: the error is the last event, and no OperationFinished follows
    // it.
    EXPECT_EQ(record.events.back(), "Error|" + std::string(InstallerEngine::AllFailedTitle) + "|" +
                                        std::string(InstallerEngine::AllFailedText));
    EXPECT_EQ(record.Count("OperationFinished|"), 0);
    EXPECT_EQ(record.Count("Error|"), 1);
}

TEST_F(InstallerTest, VerificationFetchesOnlyTheFilesThatDiffer) {
    layout.Publish("1.0", {{"a.txt", "a"}, {"b.txt", "b"}, {"c.txt", "c"}, {"sub/d.txt", "d"}});
    InstallerEngine engine(*config);
    ASSERT_EQ(engine.Install(), InstallResult::Done);
    WriteFile(EditionDir() / "a.txt", "changed");
    fs::remove(EditionDir() / "sub" / "d.txt");
    // Marks the end of the log after the first install, so that its requests are not counted as
    // part of the verification.
    const auto before = LogSize();
    Recorder record(engine.Callbacks);

    engine.VerifyFiles(false);

    const std::string base = "/install/1.0/" + Edition + "/";
    // b.txt and c.txt still match their manifest hashes and cause no request. version.dat is
    // fetched again, last, although nothing here touched it.
    EXPECT_EQ(FileRequests(before),
              (std::vector<std::string>{base + "a.txt", base + "sub/d.txt", base + "version.dat"}));
    EXPECT_EQ(ReadFile(EditionDir() / "a.txt"), "a");
    EXPECT_EQ(ReadFile(EditionDir() / "sub" / "d.txt"), "d");
    EXPECT_EQ(InstalledVersion(), "1.0");
    EXPECT_EQ(record.Count("FileFinished|"), 4) << "unchanged files are reported too";
    EXPECT_EQ(record.Count("Error|"), 0);
    // A verification that had an installed version to check ends with a status, not with
    // OperationFinished.
    EXPECT_EQ(record.events.back(), "Status|" + std::string(InstallerEngine::FinishedTitle) +
                                        "|All files of the version are in place");
}

TEST_F(InstallerTest, VerificationOfAnUnlistedOrMissingVersion) {
    layout.Publish("1.0", {{"a.txt", "a"}});
    InstallerEngine engine(*config);
    ASSERT_EQ(engine.Install(), InstallResult::Done);

    // The server no longer offers 1.0: one status, nothing fetched.
    WriteFile(layout.Dir() / "versions.txt", "2.0\n");
    auto before = LogSize();
    {
        Recorder record(engine.Callbacks);
        engine.VerifyFiles(false);
        EXPECT_EQ(record.events.back(), "Status|Verification|The installed version is no longer offered by the server");
        // FileRequests leaves out the version list and manifests, so the engine may ask for the
        // list here; only files of a version count.
        EXPECT_TRUE(FileRequests(before).empty());
    }

    // No installed version: reported, then installed.
    WriteFile(layout.Dir() / "versions.txt", "1.0\n");
    // Without version.dat the engine knows of no installed version, even though a.txt is still in
    // place.
    fs::remove(EditionDir() / "version.dat");
    // The recorder above has ended and its handlers pointed at it, so a new one is set before the
    // engine runs again.
    Recorder record(engine.Callbacks);
    engine.VerifyFiles(false);
    EXPECT_EQ(record.Count("Error|" + std::string(InstallerEngine::VersionErrorTitle)), 1);
    EXPECT_TRUE(Contains(record.events, "Status|Verification|No installed version was found; installing"));
    // Verification has turned into an ordinary install here, so it ends with the install's closing
    // notice.
    EXPECT_EQ(record.events.back(), "OperationFinished|" + std::string(InstallerEngine::FinishText));
    EXPECT_EQ(InstalledVersion(), "1.0");
}

TEST_F(InstallerTest, VerificationReportsAFileThatDoesNotMatch) {
    layout.Publish("1.0", {{"a.txt", "a"}});
    InstallerEngine engine(*config);
    ASSERT_EQ(engine.Install(), InstallResult::Done);
    WriteFile(EditionDir() / "a.txt", "changed");
    // Now neither copy matches the manifest: the local one makes the engine fetch the file, and
    // the fetched one has to be refused.
    WriteFile(layout.File("1.0", "a.txt"), "tampered on the server");
    Recorder record(engine.Callbacks);

    engine.VerifyFiles(false);

    EXPECT_EQ(record.Count("Error|" + std::string(InstallerEngine::VerifyFailedTitle)), 1);
    EXPECT_EQ(record.Count("Status|" + std::string(InstallerEngine::FinishedTitle)), 0);
    // Holds only if a download is checked before it takes the place of the installed file.
    EXPECT_EQ(ReadFile(EditionDir() / "a.txt"), "changed") << "the installation stays as it was";
}

TEST_F(InstallerTest, AFileRedirectedToAnotherNameNeverEntersTheInstallation) {
    layout.Publish("1.0", {{"a.txt", "a"}, {"lib/libxml.so", "xml 1.0"}});
    InstallerEngine engine(*config);
    ASSERT_EQ(engine.Install(), InstallResult::Done);
    WriteFile(EditionDir() / "lib" / "libxml.so", "locally changed");
    WriteFile(served / "junk" / "libnet.so", "another library");
    testsupport::NginxOptions options;
    options.Root = served.Path();
    options.Tls = true;
    // The "=" makes nginx apply this to that one address; other files are still served from the
    // folder. The redirect ends at a file with another name, which must not decide what the
    // download is called locally.
    options.ServerConfig = "location = /install/1.0/" + Edition + "/lib/libxml.so { return 302 /junk/libnet.so; }";
    server = std::make_unique<testsupport::NginxServer>(options);
    // The engine was built before this change, so the test relies on it reading the address from
    // the configuration when it runs.
    config->InstallBaseUrl = server->BaseUrl() + "install/";
    Recorder record(engine.Callbacks);

    engine.VerifyFiles(false);

    EXPECT_EQ(record.Count("Error|" + std::string(InstallerEngine::VerifyFailedTitle)), 1);
    EXPECT_EQ(ReadFile(EditionDir() / "lib" / "libxml.so"), "locally changed");
    std::vector<std::string> names;
    // Listing the folder catches leftovers under any name, whether libnet.so or a temporary one.
    for (const auto& entry : fs::directory_iterator(EditionDir() / "lib")) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"libxml.so"}) << "nothing unverified and no private leftovers";
    EXPECT_EQ(InstalledVersion(), "1.0");
}

TEST_F(InstallerTest, HostileManifestPathsAreRefusedBeforeAnythingIsWritten) {
    const std::string good = Edition + "\\good.txt>" + std::string(27, 'A');
    // Covers parent steps and absolute paths with both separators. The ones starting with the
    // edition folder climb out later: Edition\sub\..\..\..\evil.txt goes two folders down and
    // three up, ending one above the root.
    for (const std::string& path : std::vector<std::string>{"..\\evil.txt", Edition + "\\..\\..\\evil.txt", "\\tmp\\evil.txt", "/tmp/evil.txt",
                                   Edition + "\\sub\\..\\..\\..\\evil.txt", Edition + "/../../evil.txt"}) {
        SCOPED_TRACE(path);
        // Publish adds to the version list, so from the second path on 1.0 is listed more than
        // once; still only one error is expected.
        layout.Publish("1.0", {{"good.txt", "good"}});
        // The harmless line comes first, so an engine that checked each path only on reaching it
        // would already have fetched good.txt.
        layout.WriteManifest("1.0", good + "\r\n" + path + ">" + std::string(27, 'A') + "\r\n");
        // Without the edition prefix a path starts one folder higher, so the same parent steps
        // lead further out.
        for (bool strip : {false, true}) {
            config->StripEditionPrefix = strip;
            InstallerEngine engine(*config);
            Recorder record(engine.Callbacks);
            const auto before = LogSize();

            EXPECT_EQ(engine.Install(), InstallResult::Failed);

            EXPECT_TRUE(FileRequests(before).empty());
            EXPECT_FALSE(fs::exists(EditionDir() / "good.txt"));
            // good.txt would land here with the prefix stripped, and in the edition folder
            // otherwise, so both places are checked.
            EXPECT_FALSE(fs::exists(Root() / "good.txt"));
            EXPECT_FALSE(fs::exists(Root().parent_path() / "evil.txt"));
            EXPECT_FALSE(fs::exists(dir.Path() / "evil.txt"));
            EXPECT_EQ(record.Count("Error|"), 1);
        }
        config->StripEditionPrefix = false;
    }
}

TEST_F(InstallerTest, StrippedPrefixInstallsIntoTheFolderItself) {
    layout.Publish("1.0", {{"a.txt", "a"}, {"sub/b.txt", "b"}});
    config->StripEditionPrefix = true;
    InstallerEngine engine(*config);

    EXPECT_EQ(engine.Install(), InstallResult::Done);

    EXPECT_EQ(ReadFile(Root() / "a.txt"), "a");
    EXPECT_EQ(ReadFile(Root() / "sub" / "b.txt"), "b");
    EXPECT_TRUE(fs::exists(Root() / "version.dat"));
    // The engine must look for version.dat where the stripped path put it, or it would install
    // again on each run.
    EXPECT_FALSE(engine.NeedsInstall());
    EXPECT_EQ(engine.Install(), InstallResult::NothingToDo);
}

TEST_F(InstallerTest, ProgramFilesModeInstallsThere) {
    layout.Publish("1.0", {{"a.txt", "a"}});
    config->InstallNextToLauncher = false;
    InstallerEngine engine(*config);

    // InstallDir is the folder that holds the edition folder, not the edition folder itself.
    EXPECT_EQ(engine.InstallDir(), config->ProgramFilesFolder);
    EXPECT_EQ(engine.Install(), InstallResult::Done);
    EXPECT_EQ(ReadFile(config->ProgramFilesFolder / Edition / "a.txt"), "a");
    EXPECT_FALSE(fs::exists(EditionDir()));
    // Asks the engine, because the fixture's InstalledVersion reads below the launcher's root,
    // where nothing was installed.
    EXPECT_EQ(engine.ReadInstalledVersion(), "1.0");
}

TEST_F(InstallerTest, PlainTransportOnlyWhenTheDeploymentAllowsIt) {
    layout.Publish("1.0", {{"a.txt", "a"}});
    testsupport::NginxOptions options;
    options.Root = served.Path();
    // Tls is left unset, so this second server speaks plain HTTP beside the fixture's own.
    testsupport::NginxServer plain(options);
    config->InstallBaseUrl = plain.BaseUrl() + "install/";
    {
        InstallerEngine engine(*config);
        Recorder record(engine.Callbacks);
        // A refused transport is thrown to the caller rather than returned as Failed, but the
        // error notice is still raised. The empty access log shows that the refusal comes before
        // any request.
        EXPECT_THROW(engine.Install(), ArgumentError);
        EXPECT_TRUE(plain.AccessLog().empty());
        EXPECT_EQ(record.Count("Error|"), 1);
        EXPECT_EQ(record.Count("OperationFinished|"), 0);
    }
    // The address stays the same, so this setting alone decides between refusal and install.
    world.Deploy([](DeploymentConfig& deployment) { deployment.AllowPlainTransport = true; });
    InstallerEngine engine(*config);
    EXPECT_EQ(engine.Install(), InstallResult::Done);
}

TEST_F(InstallerTest, RepairArchiveIsUnpackedOverTheInstallFolder) {
    layout.Publish("1.0", {{"a.txt", "a"}});
    InstallerEngine engine(*config);
    ASSERT_EQ(engine.Install(), InstallResult::Done);
    WriteFile(EditionDir() / "a.txt", "broken");
    // Names start with the edition folder because the archive is unpacked at the root. It holds no
    // version.dat, so the version read below shows that files the archive does not name are left
    // alone.
    WriteZip(served / "repair" / "repair.zip",
             {{Edition + "/a.txt", "repaired"}, {Edition + "/new/b.txt", "b"}}, dir / "zip");

    EXPECT_EQ(engine.RepairFromArchive(Root()), InstallResult::Done) << ReadFile(config->LogFile);

    EXPECT_EQ(ReadFile(EditionDir() / "a.txt"), "repaired");
    EXPECT_EQ(ReadFile(EditionDir() / "new" / "b.txt"), "b");
    EXPECT_EQ(InstalledVersion(), "1.0");
    EXPECT_FALSE(fs::exists(Root() / InstallerEngine::RepairArchiveName));
    EXPECT_FALSE(fs::exists(Root() / ".repair-staging"));
}

TEST_F(InstallerTest, HostileRepairArchiveChangesNothing) {
    layout.Publish("1.0", {{"a.txt", "a"}});
    InstallerEngine engine(*config);
    ASSERT_EQ(engine.Install(), InstallResult::Done);
    // The good entry comes first: unpacking straight into place would have replaced a.txt before
    // ../evil.txt was reached.
    WriteZip(served / "repair" / "repair.zip",
             {{Edition + "/a.txt", "replaced"}, {"../evil.txt", "evil"}}, dir / "zip");

    EXPECT_EQ(engine.RepairFromArchive(Root()), InstallResult::Failed);

    EXPECT_EQ(ReadFile(EditionDir() / "a.txt"), "a") << "nothing is written before the archive is known good";
    EXPECT_FALSE(fs::exists(Root().parent_path() / "evil.txt"));
    // The archive and its staging folder go away after a failure just as after a success.
    EXPECT_FALSE(fs::exists(Root() / InstallerEngine::RepairArchiveName));
    EXPECT_FALSE(fs::exists(Root() / ".repair-staging"));
    EXPECT_NE(ReadFile(config->LogFile).find("evil.txt"), std::string::npos);
}

TEST_F(InstallerTest, DesktopLinkIsADesktopFileOnTheDesktop) {
    layout.Publish("1.0", {{"a.txt", "a"}});
    InstallerEngine engine(*config);
    ASSERT_EQ(engine.Install(), InstallResult::Done);
    const fs::path desktop = dir / "desktop";
    WriteFile(desktop / (config->ShortcutName + ".desktop"), "old link");

    // Passing true makes verification write the desktop link as well; the old file of that name
    // must be replaced.
    engine.VerifyFiles(true);
    const std::string link = ReadFile(desktop / (config->ShortcutName + ".desktop"));
    EXPECT_NE(link.find("[Desktop Entry]"), std::string::npos);
    EXPECT_NE(link.find((Root() / config->ShortcutName).string()), std::string::npos);

    // Named after the executable: still on the desktop, never beside the program.
    config->ExecutablePath = Root() / "Program";
    EXPECT_EQ(engine.CreateShortcut(Root(), false), InstallResult::Done);
    EXPECT_TRUE(fs::exists(desktop / "Program.desktop"));
    EXPECT_FALSE(fs::exists(Root() / "Program.desktop"));
    // The link that VerifyFiles wrote under the earlier name goes too, so the user is not left
    // with two.
    EXPECT_FALSE(fs::exists(desktop / (config->ShortcutName + ".desktop")));
    EXPECT_NE(ReadFile(config->LogFile).find("Program.desktop"), std::string::npos);
}

TEST_F(InstallerTest, VersionListAndManifestParsing) {
    InstallerEngine engine(*config);
    Recorder record(engine.Callbacks);
    EXPECT_TRUE(engine.ParseVersionList("1.0\r\n1.2\n\n1.1.5\n"));
    EXPECT_TRUE(engine.ParseVersionList("2.0\r\n3.0"));
    // The second list replaces the first instead of adding to it, and comes out newest first
    // although it was read in rising order. Its last line needs no line end.
    EXPECT_EQ(engine.Versions, (std::vector<VersionNumber>{VersionNumber("3.0"), VersionNumber("2.0")}));
    // The first line is valid, so 2.0 has been read when the second one throws; a half-read list
    // must not be stored.
    EXPECT_THROW(engine.ParseVersionList("2.0\nnot a version\n"), Error);
    EXPECT_EQ(engine.Versions.size(), 2u) << "a failed read keeps the list it had";
    EXPECT_FALSE(engine.ParseVersionList(""));
    EXPECT_FALSE(engine.ParseVersionList(std::nullopt));
    // Matches one status for the empty text and one for no text at all; the list that threw is
    // reported by its exception.
    EXPECT_EQ(record.Count("Status|"), 2);

    EXPECT_EQ(engine.ParseManifest("a>h\r\n\r\nb>g"), (std::vector<std::string>{"a>h", "b>g"}));
    EXPECT_FALSE(engine.ParseManifest(""));
    EXPECT_FALSE(engine.ParseManifest(std::nullopt));
    // Backslashes become slashes and each part is percent-encoded. An unencoded # would begin a
    // fragment and cut the address short.
    EXPECT_EQ(engine.FileAddress(VersionNumber("1.0"), "Corvessa\\a b\\c#.txt"),
              config->InstallBaseUrl + "1.0/Corvessa/a%20b/c%23.txt");
    // Ends in a slash, unlike the fixture's address; the archive name must be joined with exactly
    // one either way.
    config->RepairBaseUrl = "https://example.invalid/repair/";
    EXPECT_EQ(engine.RepairArchiveAddress(), "https://example.invalid/repair/repair.zip");
}
