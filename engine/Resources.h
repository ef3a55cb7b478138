#pragma once
// Assets shipped with the player (texts and PNG images), read from one resources folder
// (default: "Resources" in the data folder). Paths are relative to that folder, with '/' between names and without
// the file extension, as in "en/texts". A path that is absolute, climbs with "..", or leads
// (through a link) outside the folder finds nothing. Assets are known by their extension: a text
// lookup finds only .txt, .json, .xml, .csv, .html, .htm, .yaml, .yml, .md, .bytes and .fnt files,
// an image lookup only .png files, so an image beside the texts never breaks them. Safe from any
// thread.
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
enum class AssetKind { Text, Image };

// The file of that kind at the path (for a text asset: the file Load would read), without reading it.
std::optional<std::filesystem::path> FindFile(std::string_view path, AssetKind kind = AssetKind::Text);
// Every file below the folder (recursively), ordered by relative path.
std::vector<TextAsset> LoadAll(std::string_view folder);

std::filesystem::path Root();
void SetRoot(const std::filesystem::path& folder);

}  // namespace Resources
}  // namespace engine
