/*
 * Turns the staging folder into a stored version and answers which versions the store holds.
 * PublishVersion checks first, then moves or copies the staged tree while hashing it, and hands
 * those hashes to WriteVersionManifest so that files are not read again. The manifest written here
 * is what ReadVersionManifest later gives BuildPatch for telling changed files from unchanged
 * ones. The order of the publishing steps matters: the version file is written before the manifest
 * that records its hash, and staging is emptied last. Progress and failures go out through the
 * callback members, and exceptions still reach the caller.
 */
#include "launchercore/publishing/PatchBuilder.h"

#include <algorithm>
#include <set>

#include "launchercore/foundation/Errors.h"
#include "launchercore/foundation/FileSystemUtil.h"
#include "launchercore/foundation/HashUtil.h"
#include "launchercore/foundation/InstallLog.h"
#include "launchercore/foundation/StringCipher.h"
#include "launchercore/installation/PatchFileOps.h"
#include "launchercore/publishing/PublishFiles.h"

namespace launchercore {
namespace {

namespace fs = std::filesystem;

// Ends each line written here; ReadVersionManifest splits at the line feed and strips the carriage
// return again.
constexpr std::string_view LineEnd = "\r\n";

const std::string FaultText = "The publisher folders could not be prepared";
const std::string PublishStartText = "Publishing a new version";
const std::string PublishStepFailedText = "A publishing step failed";
const std::string PublishFailedText = "Publishing failed";
const std::string PublishDoneTitle = "Published";
const std::string PublishDoneText = "The version has been stored";
const std::string ManifestLineTitle = "Version manifest";
const std::string ManifestDoneTitle = "Version manifest";
const std::string ManifestDoneText = "The version manifest is complete";
const std::string StagingEmptyText = "The staging folder is empty";

}  // namespace

PatchBuilder::PatchBuilder(InstallConfig& config, bool createFolders)
    : Config(config) {
    // One try covers all the setup, so the first folder that fails also skips the folders after it
    // and the patch list.
    try {
        if (createFolders) {
            for (const fs::path* folder : {&Config.StagingFolder, &Config.VersionStoreFolder, &Config.PatchOutputFolder,
                                           &Config.ExtraPublisherFolder1, &Config.ExtraPublisherFolder2}) {
                // is_directory follows symbolic links, so a publisher folder that is a link to a
                // directory counts as present.
                if (!fs::is_directory(*folder)) FileSystemUtil::EnsureDirectory(*folder, Config);
            }
        }
        // Comes after the folders because the patch list lives inside PatchOutputFolder.
        FileSystemUtil::CreateFileIfMissing(PatchListPath());
    } catch (const std::exception& e) {
        Fault(std::string(FaultTitle), FaultText, e);
        InstallLog::Log(e.what(), Config);
    }
}

// Both refusals come before anything is written. A failure after the version folder exists leaves
// that folder behind, so a second attempt with the same version is refused until the folder is
// removed. If the tree had been moved by then, the store holds the staged files.
void PatchBuilder::PublishVersion(const std::string& versionText) {
    try {
        OperationStarted(PublishStartText);
        // Seven matches the AdvanceBoth calls below: two checks, the target folder, the tree, the
        // version file, the manifest and the final clearing. A step added or removed must change
        // this total too.
        OverallRange(0, 7);
        const VersionNumber version(versionText);
        StepRange(0, 1);
        if (fs::exists(VersionFolder(version))) Refuse("Version " + version.ToString() + " is already stored");
        AdvanceBoth();
        if (FileSystemUtil::IsDirectoryEmpty(Config.StagingFolder)) Refuse(StagingEmptyText);
        AdvanceBoth();
        try {
            const fs::path target = VersionFolder(version) / Config.EditionFolderName;
            StepRange(0, 1);
            FileSystemUtil::EnsureDirectory(target, Config);
            AdvanceBoth();
            StepRange(0, 1);
            // Hashed while stored, so the manifest reads no file a second time. A staging tree
            // on the store's file system moves as a whole: no copy, and nothing left to delete
            // when the staging folder is emptied below.
            auto stored = PublishFiles::MoveTreeHashing(Config.StagingFolder, target);
            // An empty result means the tree was not moved, so it is copied instead; both ways
            // yield the same list of relative path and hash.
            if (!stored) stored = PublishFiles::CopyTreeHashing(Config.StagingFolder, target);
            std::map<std::string, std::string> hashes;
            // The hashes are keyed by path below the target, while the manifest uses paths below
            // the version folder. With an edition folder E, "bin/a.dll" becomes "E/bin/a.dll";
            // without the prefix no lookup would match and every file would be hashed again.
            for (auto& [rel, hash] : *stored) hashes.emplace(Config.EditionFolderName + "/" + rel, std::move(hash));
            AdvanceBoth();
            StepRange(0, 1);
            WriteVersionFile(version);
            // A version file shipped in staging was hashed before WriteVersionFile overwrote it.
            // Dropping that entry makes WriteVersionManifest hash the new content; when staging
            // had none, the erase does nothing.
            hashes.erase(Config.EditionFolderName + "/" + std::string(VersionFileName));  // replaced just now
            AdvanceBoth();
            StepRange(0, 1);
            WriteVersionManifest(version, hashes);
            AdvanceBoth();
            StepRange(0, 1);
            // One flush for the whole version instead of one per file; the staging copy goes
            // only once the stored one is on disk.
            PatchFileOps::SyncFileSystem(VersionFolder(version));
            FileSystemUtil::ClearDirectory(Config.StagingFolder);
            AdvanceBoth();
            Status(PublishDoneTitle, PublishDoneText);
            OperationFinished("Version " + version.ToString() + " has been published");
        } catch (const std::exception& e) {
            // Rethrown into the outer catch, so a failure in the storing steps raises Error twice:
            // once for the step and once for the whole publication.
            Error(std::string(ErrorTitle), PublishStepFailedText, &e);
            throw;
        }
    } catch (const std::exception& e) {
        Error(std::string(ErrorTitle), PublishFailedText, &e);
        throw;
    }
}

// Goes by the folder names, not by the version list file. The set sorts the versions and merges
// equal ones. The result is built aside and moved in at the end, so a folder name that fails to
// parse leaves the previous Versions in place.
const std::vector<std::string>& PatchBuilder::LoadVersions() {
    std::set<VersionNumber> found;
    for (const fs::path& folder : FileSystemUtil::ListSubfolders(Config.VersionStoreFolder))
        found.insert(VersionNumber::Parse(folder.filename().string()));
    std::vector<std::string> texts;
    for (const VersionNumber& version : found) texts.push_back(version.ToString());
    Versions = std::move(texts);
    versionsLoaded_ = true;
    return Versions;
}

// Reads the store only while no load has succeeded. A version published afterwards appears once
// LoadVersions or GetLatestVersion has read the store again.
std::vector<std::string> PatchBuilder::GetVersions() {
    if (!versionsLoaded_) LoadVersions();
    return Versions;
}

// Reads the store afresh each time; the list is ascending, so its last entry is the highest
// version.
std::string PatchBuilder::GetLatestVersion() {
    LoadVersions();
    return Versions.empty() ? std::string(NoVersionText) : Versions.back();
}

// The returned reference is to the StagingFiles member, whose content the next call replaces.
const std::vector<std::string>& PatchBuilder::ListStagingFiles() {
    std::vector<std::string> files;
    for (const std::string& rel : PublishFiles::ListRelativeFiles(Config.StagingFolder))
        files.push_back((Config.StagingFolder / rel).string());
    StagingFiles = std::move(files);
    return StagingFiles;
}

// Only the version text is encrypted; the line end follows it in the clear.
void PatchBuilder::WriteVersionFile(const VersionNumber& version) {
    const fs::path file = VersionFolder(version) / Config.EditionFolderName / VersionFileName;
    PublishFiles::WriteReplacing(file, StringCipher::Encrypt(version.ToString(), Config.PassPhrase) + std::string(LineEnd));
}

// Appends to both files, so a second call for the same version repeats its lines;
// ReadVersionManifest copes with such repeats. The manifest lies beside the version folder, not in
// it, and so never lists itself.
void PatchBuilder::WriteVersionManifest(const VersionNumber& version, const std::map<std::string, std::string>& knownHashes) {
    const std::string v = version.ToString();
    const fs::path manifestPath = VersionManifestPath(version);
    const fs::path listPath = Config.VersionStoreFolder / VersionListFileName;
    FileSystemUtil::CreateFileIfMissing(manifestPath);
    FileSystemUtil::CreateFileIfMissing(listPath);
    PublishFiles::Append(listPath, v + std::string(LineEnd));

    std::string lines;
    const fs::path folder = VersionFolder(version);
    for (const std::string& rel : PublishFiles::ListRelativeFiles(folder)) {
        Status(ManifestLineTitle, "Recording " + rel);
        auto known = knownHashes.find(rel);
        lines += rel + Config.FieldSeparator + (known != knownHashes.end() ? known->second : HashUtil::Sha1FileBase64(folder / rel)) +
                 std::string(LineEnd);
    }
    // Written in one go after the loop, so a file that cannot be hashed leaves no partial set of
    // lines in the manifest. The version list already has its line by then.
    PublishFiles::Append(manifestPath, lines);
    Status(ManifestDoneTitle, ManifestDoneText);
}

std::map<std::string, std::string> PatchBuilder::ReadVersionManifest(const VersionNumber& version) const {
    std::map<std::string, std::string> hashes;
    const fs::path path = VersionManifestPath(version);
    if (!fs::exists(path)) return hashes;
    std::set<std::string> conflicting;
    const std::string text = FileSystemUtil::ReadAllText(path);
    // Without a final line feed, end becomes the text size and start passes it, which ends the
    // loop after the last line.
    for (size_t start = 0, end; start < text.size(); start = end + 1) {
        end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + start, end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        // The hash text never holds the separator; a file name may.
        const size_t separator = line.rfind(Config.FieldSeparator);
        // Searching from the right keeps a separator inside the name: with '>', "E/a>b.txt>H"
        // gives "E/a>b.txt" and "H". Lines with no separator or an empty path are skipped.
        if (separator == std::string_view::npos || separator == 0) continue;
        std::string rel(line.substr(0, separator));
        std::string hash(line.substr(separator + 1));
        auto [at, added] = hashes.emplace(rel, hash);
        // Conflicts are only noted here and erased after the loop. Erasing at once would let a
        // third line put the path back: with hashes A, B, A, the last A would look like a first
        // entry.
        if (!added && at->second != hash) conflicting.insert(rel);
    }
    // A file listed twice with two hashes is hashed again rather than trusted.
    for (const std::string& rel : conflicting) hashes.erase(rel);
    return hashes;
}

// The step moves before the overall count, so handlers see the finer progress first.
void PatchBuilder::AdvanceBoth() {
    StepAdvance();
    OverallAdvance();
}

// Passes a null exception pointer, so an Error handler must test it before use.
void PatchBuilder::Refuse(const std::string& text) {
    Error(std::string(ErrorTitle), text, nullptr);
    throw InvalidOperationError(text);
}

// Named by the parsed version's text rather than the caller's; LoadVersions parses the name back,
// so ToString and Parse must agree.
fs::path PatchBuilder::VersionFolder(const VersionNumber& version) const {
    return Config.VersionStoreFolder / version.ToString();
}

// A version whose text is 1.2 gets "manifest_1.2.txt". Being a file, it does not disturb
// LoadVersions, which looks at folders only.
fs::path PatchBuilder::VersionManifestPath(const VersionNumber& version) const {
    return Config.VersionStoreFolder / (std::string(VersionManifestPrefix) + version.ToString() + std::string(VersionManifestSuffix));
}

fs::path PatchBuilder::PatchListPath() const { return Config.PatchOutputFolder / PatchListFileName; }

}  // namespace launchercore
