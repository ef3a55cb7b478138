#pragma once
// The embedded sample edition: three versions of a small game folder with an executable start
// script, a large data pack changed in place between versions, and files added and removed.
#include <filesystem>
#include <string>
#include <vector>

namespace examples {

// "1.0", "1.1", "1.2".
const std::vector<std::string>& SampleVersions();

// Writes the files of one sample version into `folder` (the publisher's staging folder).
void WriteSampleVersion(const std::string& version, const std::filesystem::path& folder);

}  // namespace examples
