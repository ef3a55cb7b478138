// ctest-labels: server
#include "launchercore/installation/InstallerFacade.h"

#include <gtest/gtest.h>

#include "launchercore/foundation/InstallSettings.h"
#include "tests/installation/InstallerFixtures.h"

using namespace launchercore;
using namespace installertest;
using testsupport::Lines;
using testsupport::ReadFile;
using testsupport::WriteFile;

TEST_F(InstallerTest, FacadeInstallFolderFollowsTheFlagAtEveryCall) {
    // Built before the flag is set either way, so a folder worked out once in the constructor
    // would fail one of the two checks.
    InstallerFacade facade(*config);
    config->InstallNextToLauncher = true;
    EXPECT_EQ(facade.InstallDir(), config->RootFolder);
    config->InstallNextToLauncher = false;
    EXPECT_EQ(facade.InstallDir(), config->ProgramFilesFolder);
}

TEST_F(InstallerTest, FacadeLoadsTheSettingsFileOntoTheConfiguration) {
    InstallerFacade facade(*config);
    InstallSettings settings;
    settings.InstallBaseUrl = server->BaseUrl() + "install/";
    // Differs from the address the fixture sets, so a load that left the configuration alone would
    // be noticed.
    settings.RepairBaseUrl = server->BaseUrl() + "elsewhere/";
    settings.ShortcutName = "Tavrin";
    settings.InstallNextToLauncher = true;
    // The file holds the settings XML encrypted with the configuration's pass phrase; LoadSettings
    // must use the same one to read it.
    WriteFile(config->SettingsFile, StringCipher::Encrypt(InstallSettings::ToXml(settings), config->PassPhrase));

    facade.LoadSettings();

    EXPECT_EQ(facade.Settings, settings);
    EXPECT_EQ(config->RepairBaseUrl, server->BaseUrl() + "elsewhere/");
    EXPECT_EQ(config->ShortcutName, "Tavrin");
    EXPECT_EQ(Lines(config->LogFile).size(), 0u);

    // The loaded configuration drives the engine: install, then nothing to do.
    layout.Publish("1.0", {{"a.txt", "a"}});
    std::vector<std::string> finished;
    facade.SetOperationFinished([&](const std::string& text) { finished.push_back(text); });
    EXPECT_TRUE(facade.NeedsInstall());
    // Nothing is installed yet, so this takes the install path and raises OperationFinished once.
    facade.InstallOrVerify();
    EXPECT_EQ(finished.size(), 1u);
    EXPECT_FALSE(facade.NeedsInstall());
    EXPECT_EQ(facade.Install(), InstallResult::NothingToDo);
    EXPECT_EQ(facade.CreateShortcut(), InstallResult::Done);
    // The link's name comes from the loaded settings, which shows that they reach the engine.
    EXPECT_TRUE(fs::exists(dir / "desktop" / "Tavrin.desktop"));
}

TEST_F(InstallerTest, FacadeSettingsFailuresAreOneLogLineAndChangeNothing) {
    InstallerFacade facade(*config);
    // Taken before any load, to show later that a failed one leaves no partial change behind.
    const InstallSettings defaults = facade.Settings;
    const std::string base = config->InstallBaseUrl;
    const bool nextToLauncher = config->InstallNextToLauncher;

    facade.LoadSettings();  // no file
    EXPECT_EQ(Lines(config->LogFile).size(), 1u);
    EXPECT_NE(ReadFile(config->LogFile).find(config->SettingsFile.string()), std::string::npos);

    WriteFile(config->SettingsFile, "not encrypted text");
    facade.LoadSettings();
    InstallSettings bad;
    // This file decrypts and parses; it is refused because the name climbs out of the program's
    // folder.
    bad.ExecutableName = "../../bin/sh";
    WriteFile(config->SettingsFile, StringCipher::Encrypt(InstallSettings::ToXml(bad), config->PassPhrase));
    facade.LoadSettings();

    // One line for each failure: the missing file, the text that cannot be decrypted and the
    // refused name.
    EXPECT_EQ(Lines(config->LogFile).size(), 3u);
    EXPECT_EQ(facade.Settings, defaults);
    EXPECT_EQ(config->InstallBaseUrl, base);
    EXPECT_EQ(config->InstallNextToLauncher, nextToLauncher);
}

TEST_F(InstallerTest, FacadeForwardsEveryNoticeItsSettersSet) {
    layout.Publish("1.0", {{"a.txt", "a"}});
    InstallerFacade facade(*config);
    std::vector<std::string> seen;
    // Builds a handler that takes whatever arguments a notice passes and records only its kind.
    // The name is copied into it because the handler outlives the call to note; seen is held by
    // reference and must outlive the facade's calls.
    auto note = [&](std::string what) { return [&seen, what](auto&&...) { seen.push_back(what); }; };
    facade.SetFileFinished(note("FileFinished"));
    facade.SetStatus(note("Status"));
    facade.SetOperationStarted(note("OperationStarted"));
    facade.SetOperationFinished(note("OperationFinished"));
    facade.SetOverallRange(note("OverallRange"));
    facade.SetStepRange(note("StepRange"));
    facade.SetOverallAdvance(note("OverallAdvance"));
    facade.SetStepAdvance(note("StepAdvance"));
    facade.SetDownloadProgress(note("DownloadProgress"));
    facade.SetDownloadCompleted(note("DownloadCompleted"));
    facade.SetError(note("Error"));
    facade.SetFault(note("Fault"));
    facade.SetFileStarted(note("FileStarted"));

    EXPECT_EQ(facade.Install(), InstallResult::Done);

    for (const char* kind : {"FileFinished", "Status", "OperationStarted", "OperationFinished", "OverallRange",
                             "StepRange", "OverallAdvance", "StepAdvance", "DownloadProgress", "DownloadCompleted"})
        EXPECT_NE(std::find(seen.begin(), seen.end(), kind), seen.end()) << kind;
    // These handlers are set as well, but a successful install raises none of them, FileStarted
    // included.
    for (const char* never : {"Error", "Fault", "FileStarted"})
        EXPECT_EQ(std::find(seen.begin(), seen.end(), never), seen.end()) << never;
    // The start and finish notices enclose all the others.
    EXPECT_EQ(seen.front(), "OperationStarted");
    EXPECT_EQ(seen.back(), "OperationFinished");
}
