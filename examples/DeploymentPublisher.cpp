// Publishes one version of a small sample edition for the local deployment: writes the version's
// files into the publisher's staging folder, publishes them, builds the patch from the version
// published before it, and packs the new version as the edition's package (the zip an install
// downloads), written under a temporary name and renamed so a running server never serves half of it.
// Usage: deployment_publisher <publisher folder> <edition name> <version> [executable name]
// The executable name (default: the product's) must match the edition's in the deployment settings.
// The publisher's output folder, <publisher folder>/PatchOutput, holds the patch list, the
// patches and package/package.zip; it is printed on success.
#include <cstdio>
#include <exception>
#include <fstream>
#include <functional>
#include <string>

#include "engine/Application.h"
#include "launchercore/app/EditionTexts.h"
#include "launchercore/foundation/ArchiveTool.h"
#include "launchercore/foundation/InstallConfig.h"
#include "launchercore/foundation/PatchArchiveKind.h"
#include "launchercore/foundation/VersionNumber.h"
#include "launchercore/publishing/PatchBuilder.h"
#include "launchercore/publishing/PatchBuilderFacade.h"

namespace {

namespace fs = std::filesystem;
using namespace launchercore;

void Write(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// Bytes that do not compress, the same for the same seed.
std::string Noise(size_t size, const std::string& seed) {
    std::string data(size, '\0');
    uint32_t state = 2166136261u;
    for (char c : seed) state = (state ^ static_cast<unsigned char>(c)) * 16777619u;
    for (char& byte : data) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>(state >> 24);
    }
    return data;
}

// The files of one version: the executable stand-in, a note, a data file of which a small part
// changes from version to version (so patches carry deltas) and, in every version after the
// first, content of its own (so an update downloads a patch of some size).
void WriteVersion(const InstallConfig& config, const std::string& edition, const std::string& version,
                  const std::string& executable, bool first) {
    const fs::path staging = config.StagingFolder;
    fs::remove_all(staging);
    const fs::path program = staging / executable;
    // Tells that it started, where and with how many arguments; also into the file named by
    // CORVESSA_EDITION_RECORD when it is set (one line each: edition and version, folder, count).
    Write(program, "#!/bin/sh\necho \"" + edition + " " + version + " started in $(pwd) with $# arguments\"\n" +
                       "[ -z \"$CORVESSA_EDITION_RECORD\" ] || printf '%s\\n' '" + edition + " " + version +
                       "' \"$(pwd)\" \"$#\" >> \"$CORVESSA_EDITION_RECORD\"\n");
    fs::permissions(program, fs::perms(0755));
    Write(staging / "Data" / "notes.txt", edition + " version " + version + "\n");

    std::string data = Noise(64 * 1024, edition);
    const size_t offset = std::hash<std::string>{}(version) % (data.size() - 64);
    data.replace(offset, version.size() + 10, "version " + version + "  ");
    Write(staging / "Data" / "world.dat", data);
    if (!first) Write(staging / "Data" / ("content-" + version + ".pak"), Noise(96 * 1024, edition + version));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: %s <publisher folder> <edition name> <version> [executable name]\n", argv[0]);
        return 2;
    }
    const fs::path folder = fs::absolute(argv[1]);
    const std::string edition = argv[2];
    const std::string version = argv[3];
    const std::string executable = argc == 5 ? argv[4] : std::string(InstallConfig::ExecutableFileName);
    try {
        engine::Application::SetDataPath(folder / "data");
        engine::Application::SetPersistentDataPath(folder / "persistent");
        engine::Application::SetTemporaryCachePath(folder / "cache");
        InstallConfig config(edition);
        PatchBuilderFacade publisher(config);
        bool failed = false;
        publisher.SetError([&](const std::string& title, const std::string& text, const std::exception* error) {
            std::fprintf(stderr, "%s: %s%s%s\n", title.c_str(), text.c_str(), error ? ": " : "", error ? error->what() : "");
            failed = true;
        });

        const std::string previous = publisher.Builder().GetLatestVersion();
        if (previous != PatchBuilder::NoVersionText && !(VersionNumber::Parse(version) > VersionNumber::Parse(previous))) {
            std::fprintf(stderr, "version %s is not newer than the published %s\n", version.c_str(), previous.c_str());
            return 1;
        }
        WriteVersion(config, edition, version, executable, previous == PatchBuilder::NoVersionText);
        publisher.PublishVersion(version);
        if (!failed && previous != PatchBuilder::NoVersionText) publisher.BuildPatch(previous, version, PatchArchiveKind::Zip);
        if (failed) return 1;

        const fs::path package = config.PatchOutputFolder / "package" / std::string(EditionTexts::PackageUrlName);
        const fs::path partial = package.string() + ".partial";
        fs::create_directories(package.parent_path());
        ArchiveTool::Compress(config.VersionStoreFolder / version, partial, PatchArchiveKind::Zip);
        fs::rename(partial, package);
        std::printf("%s\n", config.PatchOutputFolder.string().c_str());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "publishing %s %s failed: %s\n", edition.c_str(), version.c_str(), e.what());
        return 1;
    }
}
