#include <gtest/gtest.h>
#include <sys/stat.h>

#include "launchercore/foundation/ArchiveTool.h"
#include "launchercore/foundation/Errors.h"
#include "launchercore/foundation/HashUtil.h"
#include "launchercore/foundation/StringCipher.h"
#include "launchercore/installation/PatchInfo.h"
#include "launchercore/installation/delta/DeltaFiles.h"
#include "launchercore/publishing/PatchBuilderFacade.h"
#include "tests/publishing/PublishingFixture.h"

using namespace publishingtest;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

std::string Patched(const fs::path& basis, const std::string& delta, const fs::path& scratch) {
    WriteFile(scratch / "delta", delta);
    DeltaFiles::ApplyDelta(basis, scratch / "delta", scratch / "out");
    return ReadFile(scratch / "out");
}

// Two published versions of one edition with every kind of change, excluded paths included.
class PatchBuildTest : public PublisherTest {
protected:
    void SetUp() override {
        builder = std::make_unique<PatchBuilder>(config, true);
        big = RandomBytes(300000, 1);
        Stage("same.txt", "unchanged");
        Stage("game.bin", big);
        Stage("removed.txt", "going away");
        Stage("sub/dir/nested.dat", "nested old");
        Stage("Logs/run.log", "old log");
        Stage("Logs/old-only.log", "removed log");
        builder->PublishVersion("1.0");

        std::string changed = big;
        changed.replace(150000, 10, "0123456789");
        bigNew = changed;
        Stage("same.txt", "unchanged");
        Stage("game.bin", bigNew);
        Stage("new.txt", "brand new");
        Stage("sub/dir/nested.dat", "nested new");
        Stage("Logs/run.log", "new log");
        Stage("UserData/new.sav", "new user data");
        builder->PublishVersion("1.1");
        log.Attach(*builder);
    }

    std::string Ed(const std::string& rel) const { return config.EditionFolderName + "/" + rel; }
    PatchInfo Patch() const { return PatchInfo(VersionNumber("1.0"), VersionNumber("1.1")); }
    std::map<std::string, std::string> Extracted(PatchArchiveKind kind) {
        const fs::path target = dir / ("extracted" + std::to_string(static_cast<int>(kind)));
        ArchiveTool::Extract(target, config.PatchOutputFolder / Patch().ArchiveName(), kind);
        return Tree(target);
    }
    std::string ManifestText() {
        return StringCipher::Decrypt(ReadFile(config.PatchOutputFolder / Patch().ManifestName()), config.PassPhrase);
    }
    std::string PatchList() { return ReadFile(config.PatchOutputFolder / PatchBuilder::PatchListFileName); }
    std::string ListLine(PatchArchiveKind kind) {
        return "1.0>1.1>" + HashUtil::Sha1FileBase64(config.PatchOutputFolder / Patch().ArchiveName()) + ">" +
               std::string(PatchArchiveKindName(kind)) + "\r\n";
    }

    std::unique_ptr<PatchBuilder> builder;
    CallbackLog log;
    std::string big;
    std::string bigNew;
};

class EveryKind : public PatchBuildTest, public ::testing::WithParamInterface<PatchArchiveKind> {};

}  // namespace

TEST_P(EveryKind, APackageHoldsDeltasPlainCopiesAndDeleteMarkers) {
    const PatchArchiveKind kind = GetParam();
    builder->BuildPatch("1.0", "1.1", kind);

    auto entries = Extracted(kind);
    const std::string versionFile(VersionFileName);
    std::set<std::string> names;
    for (const auto& [name, bytes] : entries) names.insert(name);
    EXPECT_EQ(names, (std::set<std::string>{Ed("game.bin.delta"), Ed("new.txt"), Ed("removed.txt.deleted"),
                                            Ed("sub/dir/nested.dat.delta"), Ed(versionFile + ".delta")}))
        << "no entry for the unchanged file, the excluded paths or a signature file";
    EXPECT_EQ(entries[Ed("new.txt")], "brand new");
    EXPECT_EQ(entries[Ed("removed.txt.deleted")], "");
    EXPECT_EQ(Patched(Stored("1.0") / "game.bin", entries[Ed("game.bin.delta")], dir.Path()), bigNew);
    EXPECT_LT(entries[Ed("game.bin.delta")].size(), 20000u) << "a delta, not a copy";

    // One line per delta, '/' separators, the new file's hash, CR LF after each.
    std::string expected;
    for (const std::string& rel : {std::string("game.bin"), std::string("sub/dir/nested.dat"), versionFile})
        expected += Ed(rel) + ">" + HashUtil::Sha1FileBase64(Stored("1.1") / rel) + "\r\n";
    EXPECT_EQ(ManifestText(), expected);

    EXPECT_EQ(PatchList(), ListLine(kind));
    EXPECT_FALSE(fs::exists(config.PatchWorkFolder));
    EXPECT_EQ(builder->ListBuiltPatches(), std::vector<std::string>{Patch().BaseName()});

    // 7 files in each version, of which 2 + 2 are excluded and move no bar.
    EXPECT_EQ(log.Starting("overall:"), std::vector<std::string>{"overall:0-19"});
    EXPECT_EQ(log.Count("advance:overall"), 15u);
    EXPECT_EQ(log.Count("advance:step"), 15u);
    for (const std::string& line : log.Lines) EXPECT_EQ(line.find("Logs/"), std::string::npos) << line;
    EXPECT_TRUE(log.Starting("error:").empty());
}

INSTANTIATE_TEST_SUITE_P(Kinds, EveryKind,
                         ::testing::Values(PatchArchiveKind::Zip, PatchArchiveKind::Tar, PatchArchiveKind::TarGz),
                         [](const auto& info) { return std::string(PatchArchiveKindName(info.param)); });

TEST_F(PatchBuildTest, FilesAreComparedByThePublishedManifestsAndOnlyChangedOnesAreRead) {
    // A stored file altered behind the builder's back: its manifest still says it is unchanged,
    // so a builder that reads only changed files leaves it out.
    WriteFile(Stored("1.1") / "same.txt", "altered in the store");
    // A version without a manifest has its files hashed from the store.
    fs::remove(config.VersionStoreFolder / "manifest_1.0.txt");
    builder->BuildPatch("1.0", "1.1", PatchArchiveKind::Zip);

    auto entries = Extracted(PatchArchiveKind::Zip);
    EXPECT_FALSE(entries.contains(Ed("same.txt"))) << "the manifests say it is unchanged";
    EXPECT_FALSE(entries.contains(Ed("same.txt.delta")));
    EXPECT_EQ(Patched(Stored("1.0") / "game.bin", entries[Ed("game.bin.delta")], dir.Path()), bigNew);
    EXPECT_EQ(entries[Ed("new.txt")], "brand new");
    EXPECT_TRUE(log.Starting("error:").empty());
}

TEST_F(PatchBuildTest, RebuildingReplacesTheListLineOfThatPairOnly) {
    WriteFile(config.PatchOutputFolder / PatchBuilder::PatchListFileName, "0.9>1.0>abc>Zip\r\nnot a line\r\n");
    builder->BuildPatch("1.0", "1.1", PatchArchiveKind::Zip);
    builder->BuildPatch("1.0", "1.1", PatchArchiveKind::TarGz);
    EXPECT_EQ(PatchList(), "0.9>1.0>abc>Zip\r\nnot a line\r\n" + ListLine(PatchArchiveKind::TarGz));
    EXPECT_FALSE(fs::exists(config.PatchWorkFolder));
    // A patch between other versions adds its own line.
    builder->BuildPatch("1.1", "1.0", PatchArchiveKind::Tar);
    const std::string list = PatchList();
    EXPECT_TRUE(list.ends_with("1.1>1.0>" + HashUtil::Sha1FileBase64(config.PatchOutputFolder / PatchInfo(VersionNumber("1.1"), VersionNumber("1.0")).ArchiveName()) + ">Tar\r\n"))
        << list;
}

TEST_F(PatchBuildTest, WhatIsPublishedCanBeServedByAWebServerOfAnotherUser) {
    const mode_t saved = ::umask(022);
    builder->BuildPatch("1.0", "1.1", PatchArchiveKind::Zip);
    ArchiveTool::Compress(Stored("1.1"), dir / "whole.tgz", PatchArchiveKind::TarGz);
    ::umask(saved);
    for (const fs::path& file : {config.PatchOutputFolder / Patch().ArchiveName(),
                                 config.PatchOutputFolder / Patch().ManifestName(),
                                 config.PatchOutputFolder / PatchBuilder::PatchListFileName, dir / "whole.tgz"}) {
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0) << file;
        EXPECT_EQ(st.st_mode & 0777, 0644u) << file << ": readable by group and others, as a plain create makes it";
    }
}

TEST_F(PatchBuildTest, SameVersionTextIsRefusedButEqualVersionsWrittenDifferentlyAreNot) {
    EXPECT_THROW(builder->BuildPatch("1.1", "1.1", PatchArchiveKind::Zip), InvalidOperationError);
    EXPECT_EQ(log.Starting("error:").size(), 1u);
    EXPECT_TRUE(log.Starting("error:")[0].ends_with(":-"));
    EXPECT_EQ(PatchList(), "");

    // 1.0 and 1.0.0 are different texts (and versions): the check lets them through, and the
    // missing version 1.0.0 fails the listing.
    log.Lines.clear();
    EXPECT_THROW(builder->BuildPatch("1.0", "1.0.0", PatchArchiveKind::Zip), DirectoryNotFoundError);
    EXPECT_TRUE(log.Starting("error:").empty());
    EXPECT_THROW(builder->BuildPatch("1.0", "1.1", static_cast<PatchArchiveKind>(3)), InvalidOperationError);
}

TEST_F(PatchBuildTest, AStaleWorkFolderAndShippedSignatureNamedFilesAreHandled) {
    // Leftovers of a failed build do not reach the archive.
    WriteFile(config.PatchWorkFolder / Patch().BaseName() / Ed("stale.txt"), "stale");
    // A shipped file that ends in the signature suffix is an ordinary file.
    WriteFile(Stored("1.1") / "readme.sig", "shipped signature");
    builder->BuildPatch("1.0", "1.1", PatchArchiveKind::Zip);
    auto entries = Extracted(PatchArchiveKind::Zip);
    EXPECT_EQ(entries.count(Ed("stale.txt")), 0u);
    EXPECT_EQ(entries[Ed("readme.sig")], "shipped signature");
    EXPECT_EQ(entries.count(Ed("game.bin.delta.sig")), 0u);
}

TEST_F(PatchBuildTest, AFileWhoseExecutableBitChangesTravelsWhole) {
    fs::permissions(Stored("1.1") / "same.txt", fs::perms::owner_exec, fs::perm_options::add);
    fs::permissions(Stored("1.1") / "game.bin", fs::perms::owner_exec, fs::perm_options::add);
    builder->BuildPatch("1.0", "1.1", PatchArchiveKind::Tar);
    const fs::path target = dir / "extracted";
    ArchiveTool::Extract(target, config.PatchOutputFolder / Patch().ArchiveName(), PatchArchiveKind::Tar);
    for (const std::string& rel : {Ed("same.txt"), Ed("game.bin")}) {
        ASSERT_TRUE(fs::exists(target / rel)) << rel;
        EXPECT_NE(fs::status(target / rel).permissions() & fs::perms::owner_exec, fs::perms::none);
    }
    EXPECT_FALSE(fs::exists(target / Ed("game.bin.delta")));
    EXPECT_EQ(ManifestText().find("game.bin"), std::string::npos) << "whole files have no manifest line";
}

TEST_F(PatchBuildTest, ShippedNamesWithAnEntrySuffixAreRefused) {
    for (const std::string& name : {"tool" + std::string(InstallConfig::DeltaExtension), "old" + std::string(InstallConfig::DeleteMarkerExtension)}) {
        WriteFile(Stored("1.1") / name, "x");
        log.Lines.clear();
        EXPECT_THROW(builder->BuildPatch("1.0", "1.1", PatchArchiveKind::Zip), InvalidOperationError) << name;
        ASSERT_EQ(log.Starting("error:").size(), 1u);
        EXPECT_NE(log.Starting("error:")[0].find(name), std::string::npos);
        EXPECT_FALSE(fs::exists(config.PatchOutputFolder / Patch().ArchiveName()));
        fs::remove(Stored("1.1") / name);
    }
}

TEST_F(PatchBuildTest, AFolderThatBecomesAFileIsRefusedBeforeAnythingIsWritten) {
    fs::remove_all(Stored("1.1") / "sub" / "dir");
    WriteFile(Stored("1.1") / "sub" / "dir", "a file where a folder was");
    EXPECT_THROW(builder->BuildPatch("1.0", "1.1", PatchArchiveKind::Zip), InvalidOperationError);
    ASSERT_EQ(log.Starting("error:").size(), 1u);
    EXPECT_NE(log.Starting("error:")[0].find(Ed("sub/dir")), std::string::npos) << log.Starting("error:")[0];
    EXPECT_FALSE(fs::exists(config.PatchWorkFolder));
    EXPECT_FALSE(fs::exists(config.PatchOutputFolder / Patch().ArchiveName()));
}

TEST_F(PublisherTest, OverallRangeCountsFilesOfBothVersionsPlusFive) {
    for (const char* f : {"a", "b"}) WriteFile(config.VersionStoreFolder / "1.0" / config.EditionFolderName / f, f);
    for (const char* f : {"a", "b", "c"}) WriteFile(config.VersionStoreFolder / "2.0" / config.EditionFolderName / f, "2");
    PatchBuilder builder(config, true);
    CallbackLog log;
    log.Attach(builder);
    builder.BuildPatch("1.0", "2.0", PatchArchiveKind::Zip);
    EXPECT_EQ(log.Starting("overall:"), std::vector<std::string>{"overall:0-10"});
    EXPECT_EQ(log.Count("advance:overall"), 10u);
    // Step advances come before overall advances.
    auto first = std::find(log.Lines.begin(), log.Lines.end(), "advance:step");
    ASSERT_NE(first, log.Lines.end());
    EXPECT_EQ(*(first + 1), "advance:overall");
}

TEST_F(PublisherTest, APatchWithoutChangedFilesHasAnEmptyEncryptedManifest) {
    WriteFile(config.VersionStoreFolder / "1.0" / config.EditionFolderName / "a", "same");
    WriteFile(config.VersionStoreFolder / "1.1" / config.EditionFolderName / "a", "same");
    PatchBuilder builder(config, true);
    builder.BuildPatch("1.0", "1.1", PatchArchiveKind::TarGz);
    const PatchInfo patch(VersionNumber("1.0"), VersionNumber("1.1"));
    EXPECT_EQ(StringCipher::Decrypt(ReadFile(config.PatchOutputFolder / patch.ManifestName()), config.PassPhrase), "");
    EXPECT_TRUE(fs::exists(config.PatchOutputFolder / patch.ArchiveName()));
}

TEST_F(PublisherTest, FacadeReplacesCallbacksAndPacksFolders) {
    WriteFile(dir / "src" / "a.txt", "a");
    PatchBuilderFacade::CompressFolder(dir / "src", dir / "out.unknown", static_cast<PatchArchiveKind>(3));
    EXPECT_FALSE(fs::exists(dir / "out.unknown"));
    PatchBuilderFacade::CompressFolder(dir / "src", dir / "out.tgz", PatchArchiveKind::TarGz);
    ArchiveTool::Extract(dir / "back", dir / "out.tgz", PatchArchiveKind::TarGz);
    EXPECT_EQ(ReadFile(dir / "back" / "a.txt"), "a");

    PatchBuilderFacade facade(config);
    EXPECT_TRUE(fs::is_directory(config.VersionStoreFolder));
    std::vector<std::string> first;
    std::vector<std::string> second;
    facade.SetStatus([&](const std::string&, const std::string& text) { first.push_back(text); });
    facade.SetStatus([&](const std::string&, const std::string& text) { second.push_back(text); });
    Stage("a.txt", "a");
    facade.PublishVersion("1.0");
    EXPECT_TRUE(first.empty());
    EXPECT_FALSE(second.empty());
    // No callback: the no-op again.
    second.clear();
    facade.SetStatus(nullptr);
    Stage("a.txt", "b");
    facade.PublishVersion("1.1");
    EXPECT_TRUE(second.empty());
    facade.BuildPatch("1.0", "1.1", PatchArchiveKind::Zip);
    EXPECT_EQ(facade.GetVersions(), (std::vector<std::string>{"1.0", "1.1"}));
    EXPECT_EQ(facade.GetLatestVersion(), "1.1");
    EXPECT_EQ(facade.ListBuiltPatches().size(), 1u);
}
