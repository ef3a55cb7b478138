/*
 * Checks how the builder turns a staging folder into a stored version, and what it refuses. Each
 * test fills the staging folder through the fixture, publishes or constructs a builder, and then
 * reads the store, the version list, the manifest and the staging folder straight from disk.
 * Publishing empties the staging folder, so a test that publishes twice has to stage again in
 * between. Where progress or error reports matter, a CallbackLog is attached before the call and
 * its lines are compared afterwards.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "launchercore/foundation/Errors.h"
#include "launchercore/foundation/HashUtil.h"
#include "launchercore/foundation/StringCipher.h"
#include "tests/publishing/PublishingFixture.h"

using namespace publishingtest;
using testsupport::ReadFile;

namespace {

// Splits at each CR LF and drops the separators. For "a\r\nb\r\n", start moves from 0 to 3 to 6,
// which equals the size, so the check passes. Text after the last CR LF fails the check and is not
// returned, while an empty text gives no lines.
std::vector<std::string> SplitCrLf(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    EXPECT_EQ(start, text.size()) << "every line ends with CR LF";
    return lines;
}

}  // namespace

TEST_F(PublisherTest, PublishingStoresTheVersionWithItsVersionFileListAndManifest) {
    PatchBuilder builder(config, true);
    CallbackLog log;
    log.Attach(builder);
    Stage("game.bin", "binary content");
    Stage("data/levels/one.lvl", "level one");
    // A staged file with the version file's name must not survive publishing, or the installation
    // would report a wrong version.
    Stage(std::string(VersionFileName), "stale version file from staging");
    fs::permissions(config.StagingFolder / "game.bin", fs::perms::owner_exec, fs::perm_options::add);

    builder.PublishVersion("1.0");

    const fs::path stored = Stored("1.0");
    EXPECT_EQ(ReadFile(stored / "game.bin"), "binary content");
    EXPECT_EQ(ReadFile(stored / "data/levels/one.lvl"), "level one");
    EXPECT_NE(fs::status(stored / "game.bin").permissions() & fs::perms::owner_exec, fs::perms::none);
    // The version file is replaced by the encrypted version text and a line end.
    const std::string versionFile = ReadFile(stored / VersionFileName);
    ASSERT_TRUE(versionFile.ends_with("\r\n"));
    // The last two characters are the CR LF, which is not part of the encrypted text and has to be
    // cut off before decrypting.
    EXPECT_EQ(StringCipher::Decrypt(versionFile.substr(0, versionFile.size() - 2), config.PassPhrase), "1.0");

    // The staging folder stays, empty.
    EXPECT_TRUE(fs::is_directory(config.StagingFolder));
    EXPECT_TRUE(fs::is_empty(config.StagingFolder));

    EXPECT_EQ(ReadFile(config.VersionStoreFolder / PatchBuilder::VersionListFileName), "1.0\r\n");
    const auto lines = SplitCrLf(ReadFile(config.VersionStoreFolder / "manifest_1.0.txt"));
    const std::string edition = config.EditionFolderName;
    // The lines are compared index by index, so the order of the manifest is checked too: the file
    // in the subfolder first, then game.bin, then the version file.
    const std::vector<std::string> paths = {edition + "/data/levels/one.lvl", edition + "/game.bin",
                                            edition + "/" + std::string(VersionFileName)};
    ASSERT_EQ(lines.size(), paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
        // A manifest line is the path below the version's folder, a ">" and the Base64 SHA-1 of
        // the stored file. The hash is computed again from the store, so it must describe what was
        // stored, version file included.
        EXPECT_EQ(lines[i], paths[i] + ">" + HashUtil::Sha1FileBase64(config.VersionStoreFolder / "1.0" / paths[i]));
    }

    // The announced range and the number of advances have to agree, or a progress bar would stop
    // short of its end or run past it. A change to the publishing steps has to keep both at the
    // same count.
    EXPECT_EQ(log.Starting("overall:"), std::vector<std::string>{"overall:0-7"});
    EXPECT_EQ(log.Count("advance:overall"), 7u);
    EXPECT_EQ(log.Count("advance:step"), 7u);
    EXPECT_TRUE(log.Starting("error:").empty());
    ASSERT_EQ(log.Starting("finished:").size(), 1u);
    EXPECT_NE(log.Starting("finished:")[0].find("1.0"), std::string::npos);
    // A second version appends to the list.
    Stage("game.bin", "binary content 2");
    // The same builder publishes again, which shows that it keeps no state from the first run that
    // would block a second one.
    builder.PublishVersion("1.1");
    EXPECT_EQ(ReadFile(config.VersionStoreFolder / PatchBuilder::VersionListFileName), "1.0\r\n1.1\r\n");
}

TEST_F(PublisherTest, PublishingRefusesAStoredVersionAnEmptyStagingFolderAndABadText) {
    PatchBuilder builder(config, true);
    Stage("game.bin", "one");
    builder.PublishVersion("1.0");
    const std::string manifestBefore = ReadFile(config.VersionStoreFolder / "manifest_1.0.txt");

    CallbackLog log;
    log.Attach(builder);
    Stage("game.bin", "two");
    EXPECT_THROW(builder.PublishVersion("1.0"), InvalidOperationError);
    auto errors = log.Starting("error:");
    // A refusal is reported twice: first as a plain message without an exception, which the log
    // writes as "-", and then with the exception that also reaches the caller.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_TRUE(errors[0].ends_with(":-")) << "the refusal carries no error object: " << errors[0];
    EXPECT_NE(errors[0].find("1.0"), std::string::npos);
    EXPECT_FALSE(errors[1].ends_with(":-")) << errors[1];
    EXPECT_EQ(ReadFile(Stored("1.0") / "game.bin"), "one");
    EXPECT_EQ(ReadFile(config.VersionStoreFolder / "manifest_1.0.txt"), manifestBefore);
    EXPECT_EQ(ReadFile(config.StagingFolder / "game.bin"), "two") << "staging kept";

    // Empty staging folder: nothing is created in the store.
    fs::remove(config.StagingFolder / "game.bin");
    // Cleared so that the counts and indexes below refer to this attempt alone.
    log.Lines.clear();
    EXPECT_THROW(builder.PublishVersion("2.0"), InvalidOperationError);
    errors = log.Starting("error:");
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_TRUE(errors[0].ends_with(":-"));
    EXPECT_FALSE(fs::exists(config.VersionStoreFolder / "2.0"));
    EXPECT_EQ(ReadFile(config.VersionStoreFolder / PatchBuilder::VersionListFileName), "1.0\r\n");

    // Not a version: refused before anything is touched, reported once.
    Stage("game.bin", "three");
    log.Lines.clear();
    EXPECT_THROW(builder.PublishVersion("one.two"), Error);
    // One report here against two above: the text fails before the builder gets to its checks of
    // the store and the staging folder.
    EXPECT_EQ(log.Starting("error:").size(), 1u);
    EXPECT_EQ(builder.LoadVersions(), std::vector<std::string>{"1.0"});
}

TEST_F(PublisherTest, VersionsAreListedInVersionOrder) {
    PatchBuilder builder(config, true);
    EXPECT_EQ(builder.GetLatestVersion(), PatchBuilder::NoVersionText);
    EXPECT_TRUE(builder.GetVersions().empty());
    // Bare folders are enough, since the versions are read from the folder names in the store and
    // not from the version list file.
    for (const char* v : {"1.10", "1.2", "1.9"}) fs::create_directories(config.VersionStoreFolder / v);

    // A second builder is needed because the first has already loaded its versions, from an empty
    // store.
    PatchBuilder fresh(config, true);
    // Parts are compared as numbers, so 1.10 comes after 1.9. Compared as text, "1.10" would come
    // first and 1.9 would pass for the latest version.
    EXPECT_EQ(fresh.GetVersions(), (std::vector<std::string>{"1.2", "1.9", "1.10"}));
    EXPECT_EQ(fresh.GetLatestVersion(), "1.10");
    // GetVersions loads only once; GetLatestVersion reloads every time.
    fs::create_directories(config.VersionStoreFolder / "2.0");
    EXPECT_EQ(fresh.GetVersions().size(), 3u);
    EXPECT_EQ(fresh.GetLatestVersion(), "2.0");
    // The reload inside GetLatestVersion also refreshed the list GetVersions returns, which
    // therefore grows from 3 to 4.
    EXPECT_EQ(fresh.GetVersions().size(), 4u);

    // A folder whose name is not a version makes loading fail instead of being skipped, so nothing
    // else may be kept directly in the store as a folder.
    fs::create_directories(config.VersionStoreFolder / "not-a-version");
    EXPECT_THROW(fresh.LoadVersions(), Error);
}

TEST_F(PublisherTest, ConstructionCreatesThePublisherFoldersAndAnEmptyPatchList) {
    PatchBuilder builder(config, true);
    for (const fs::path& folder : {config.StagingFolder, config.VersionStoreFolder, config.PatchOutputFolder,
                                   config.ExtraPublisherFolder1, config.ExtraPublisherFolder2})
        EXPECT_TRUE(fs::is_directory(folder)) << folder;
    EXPECT_EQ(ReadFile(config.PatchOutputFolder / PatchBuilder::PatchListFileName), "");

    Stage("a.txt", "a");
    // The listing returns full paths, not paths relative to the staging folder, and also fills
    // StagingFiles.
    EXPECT_EQ(builder.ListStagingFiles(), std::vector<std::string>{(config.StagingFolder / "a.txt").string()});
    EXPECT_EQ(builder.StagingFiles.size(), 1u);
}

// With false the constructor creates no folders, so the patch list cannot be written. That failure
// goes to the install log, and the builder can still read the store.
TEST_F(PublisherTest, ConstructionWithoutFoldersOverAMissingOutputFolderDoesNotRaise) {
    fs::create_directories(config.VersionStoreFolder / "1.0");
    std::unique_ptr<PatchBuilder> builder;
    // Declared outside and assigned inside the macro, because a variable declared within the
    // macro's statement would end with it.
    ASSERT_NO_THROW(builder = std::make_unique<PatchBuilder>(config, false));
    EXPECT_FALSE(fs::exists(config.PatchOutputFolder));
    ASSERT_TRUE(fs::exists(config.LogFile)) << "the failure is visible in the install log";
    EXPECT_NE(ReadFile(config.LogFile).find(PatchBuilder::PatchListFileName), std::string::npos);
    EXPECT_EQ(builder->GetLatestVersion(), "1.0");
}

// A staging tree of plain files moves into the store as a whole; one with a link is copied. Both
// store the same plain files with their permission bits (never set-id bits), hash them for the
// manifest, and leave the staging folder empty with its own mode.
TEST_F(PublisherTest, PublishingStoresPlainFilesWhetherTheStagingTreeMovesOrIsCopied) {
    // Both passes share one store and one staging folder, so the copied version 2.0 is published
    // next to the moved 1.0.
    for (const bool withLink : {false, true}) {
        SCOPED_TRACE(withLink ? "copied" : "moved");
        const std::string version = withLink ? "2.0" : "1.0";
        PatchBuilder builder(config, true);
        Stage("bin/tool", "tool " + version);
        Stage("data/a.txt", "a " + version);
        // 02755 is the set-group-id bit plus 0755. The check below masks with 07777, which keeps
        // the special bits, so getting 0755 proves that this bit was removed.
        fs::permissions(config.StagingFolder / "bin/tool", fs::perms(02755));
        fs::permissions(config.StagingFolder, fs::perms(0750));
        // The link points into the staging folder, which is emptied afterwards. Stored as a link
        // it would dangle, so the store needs a plain file with the target's content.
        if (withLink) fs::create_symlink(config.StagingFolder / "data/a.txt", config.StagingFolder / "data/link.txt");

        builder.PublishVersion(version);

        const fs::path stored = Stored(version);
        std::map<std::string, std::string> expected = {{"bin/tool", "tool " + version}, {"data/a.txt", "a " + version}};
        if (withLink) expected["data/link.txt"] = "a " + version;
        for (const auto& [rel, content] : expected) {
            // Reading follows links, so matching content alone would not show that the stored
            // entry is a plain file.
            EXPECT_FALSE(fs::is_symlink(stored / rel)) << rel;
            EXPECT_EQ(ReadFile(stored / rel), content) << rel;
        }
        EXPECT_EQ(testsupport::ModeOf(stored / "bin/tool") & 07777, 0755u);
        const std::string manifest = ReadFile(config.VersionStoreFolder / ("manifest_" + version + ".txt"));
        for (const auto& [rel, content] : expected) {
            const std::string line = config.EditionFolderName + "/" + rel + ">" + HashUtil::Sha1FileBase64(stored / rel) + "\r\n";
            EXPECT_NE(manifest.find(line), std::string::npos) << line;
        }
        EXPECT_TRUE(fs::is_directory(config.StagingFolder));
        EXPECT_TRUE(fs::is_empty(config.StagingFolder));
        // Moving the tree away would take the folder's mode with it, so the staging folder that
        // remains must have 0750 again and not a default mode.
        EXPECT_EQ(testsupport::ModeOf(config.StagingFolder) & 07777, 0750u);
    }
}
