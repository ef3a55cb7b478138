#pragma once
// The user's own folders: home and the XDG base folders below it.
#include <filesystem>
#include <optional>

namespace platform::UserFolders {

// $HOME when it is an absolute path, else the account's home folder; nothing when neither is known.
std::optional<std::filesystem::path> Home();

// An XDG base folder: the variable (e.g. "XDG_DATA_HOME") when it holds an absolute path, else
// `belowHome` (e.g. ".local/share") in the home folder; nothing when the home folder is unknown.
std::optional<std::filesystem::path> Xdg(const char* variable, const std::filesystem::path& belowHome);

// Creates the missing folders of the path with mode 0700; existing ones are left as they are.
// Raises std::filesystem::filesystem_error naming the folder that could not be made.
void CreatePrivateFolders(const std::filesystem::path& folder);

}  // namespace platform::UserFolders
