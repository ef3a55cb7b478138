#pragma once
// Text assets shipped with the player, read from one resources folder (default: "Resources"
// in the data folder). Paths are relative to that folder, with '/' between names and without
// the file extension, as in "en/texts". A path that is absolute, climbs with "..", or leads
// (through a link) outside the folder finds nothing. Only text assets are found, known by their
// extension (.txt, .json, .xml, .csv, .html, .htm, .yaml, .yml, .md, .bytes, .fnt): an image or
// any other file beside them is not. Safe from any thread.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

struct TextAsset {
    std::string name;  // the file name without its extension
    std::string text;  // the file's bytes
};

namespace Resources {

// The asset at the path: the file in that folder whose name without extension (or whole name)
// matches; the first in name order when several do.
std::optional<TextAsset> Load(std::string_view path);
// The file Load would read, without reading it.
std::optional<std::filesystem::path> FindFile(std::string_view path);
// Every file below the folder (recursively), ordered by relative path.
std::vector<TextAsset> LoadAll(std::string_view folder);

std::filesystem::path Root();
void SetRoot(const std::filesystem::path& folder);

}  // namespace Resources
}  // namespace engine
