#pragma once
#include <filesystem>

namespace launchercore {

// "dir/" and "dir" name the same folder; this gives the form without the separator, so that
// paths made relative to it do not differ.
inline std::filesystem::path WithoutTrailingSeparator(const std::filesystem::path& folder) {
    return folder.has_filename() || !folder.has_relative_path() ? folder : folder.parent_path();
}

}  // namespace launchercore
