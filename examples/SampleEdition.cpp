/*
 * Generates each sample version's files from its version text alone, so repeated runs write the
 * same bytes. The text maps to a revision from 0 to 2, which decides what files are written and
 * how often the data pack was edited.
 */
#include "examples/SampleEdition.h"

#include <fstream>
#include <random>
#include <stdexcept>

namespace examples {
namespace {

namespace fs = std::filesystem;

void Write(const fs::path& file, const std::string& bytes, bool executable = false) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing before the test flushes the buffer, so a write that fails only then still raises the
    // error.
    out.close();
    if (!out) throw std::runtime_error("cannot write " + file.string());
    if (executable) fs::permissions(file, fs::perms::owner_exec | fs::perms::group_exec, fs::perm_options::add);
}

// A deterministic data pack of about 1 MiB; later versions change a few regions and grow.
std::string DataPack(int revision) {
    std::mt19937 random(7);
    std::string bytes(1 << 20, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
    // Later revisions replay the earlier edits. Revision 1 overwrites text at 97003, 497012 and
    // 897021, then appends 20000 bytes of 'b'; revision 2 adds its own edits to that result.
    for (int r = 1; r <= revision; ++r) {
        const std::string patch = "revision " + std::to_string(r) + " level data ";
        for (size_t at = static_cast<size_t>(r) * 97003; at + patch.size() < bytes.size(); at += 400009)
            bytes.replace(at, patch.size(), patch);
        bytes += std::string(20000, static_cast<char>('a' + r));
    }
    return bytes;
}

std::string StartScript(const std::string& version) {
    return "#!/bin/sh\necho \"Corvessa sample edition " + version + "\"\n";
}

}  // namespace

const std::vector<std::string>& SampleVersions() {
    static const std::vector<std::string> versions = {"1.0", "1.1", "1.2"};
    return versions;
}

void WriteSampleVersion(const std::string& version, const fs::path& folder) {
    // Any text other than "1.0" and "1.1" counts as revision 2.
    const int revision = version == "1.0" ? 0 : version == "1.1" ? 1 : 2;
    Write(folder / "Corvessa", StartScript(version), true);
    Write(folder / "Data" / "world.pak", DataPack(revision));
    Write(folder / "readme.txt", revision < 2 ? "Welcome to the sample edition.\n" : "Welcome back to the sample edition.\n");
    // Written for revision 0 only; nothing here deletes a copy already in the folder.
    if (revision == 0) Write(folder / "Data" / "intro.txt", "An introduction that version 1.1 removes.\n");
    if (revision >= 1) Write(folder / "Data" / "extra.pak", std::string(50000, 'x'));
    if (revision >= 2) Write(folder / "Data" / "notes" / "changes.txt", "1.2: a new notes folder.\n");
}

}  // namespace examples
