/*
 * Finds and reads files below one root folder, which is either set by SetRoot or derived from the
 * application's data path. Lookups pass their paths through Confined, which resolves links and
 * refuses whatever ends up outside the root, and then filter by extension. FindFile picks one file
 * and Load reads it, while LoadAll walks a folder tree. Paths that are refused or not found give
 * an empty result.
 */
#include "engine/Resources.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include "engine/Application.h"
#include "platform/FileIo.h"

namespace engine::Resources {
namespace {

namespace fs = std::filesystem;

std::mutex lock;
std::optional<fs::path> rootOverride;

// The path below the root, or nothing when it would leave it.
std::optional<fs::path> Confined(const fs::path& root, std::string_view relative) {
    fs::path rel(relative);
    if (rel.is_absolute()) return std::nullopt;
    // Refused by name, even where the path would come back inside the root.
    for (const auto& part : rel)
        if (part == "..") return std::nullopt;
    std::error_code ec;
    // Links in the existing part of the path are resolved, so the comparison below sees real
    // locations. The rest of the path need not exist.
    fs::path realRoot = fs::weakly_canonical(root, ec);
    if (ec) return std::nullopt;
    fs::path real = fs::weakly_canonical(root / rel, ec);
    if (ec) return std::nullopt;
    // Compares whole path components, not characters: with root /a/Res, the path /a/Res2/x differs
    // at the second name and is refused.
    auto [rootEnd, _] = std::mismatch(realRoot.begin(), realRoot.end(), real.begin(), real.end());
    if (rootEnd != realRoot.end()) return std::nullopt;
    return real;
}

// Assets are known by their file extension; a file of another kind is not one.
bool IsAsset(const fs::path& file, AssetKind kind) {
    std::string extension = file.extension().string();
    // Lower-cased first, so "A.PNG" counts as an image too.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    static const char* const textExtensions[] = {".txt", ".json", ".xml", ".csv", ".html", ".htm",
                                                 ".yaml", ".yml", ".md", ".bytes", ".fnt"};
    if (kind == AssetKind::Image) return extension == ".png";
    return std::find(std::begin(textExtensions), std::end(textExtensions), extension) != std::end(textExtensions);
}

std::optional<TextAsset> Read(const fs::path& file) {
    std::string bytes;
    if (!platform::ReadFile(file, bytes)) return std::nullopt;
    return TextAsset{file.stem().string(), std::move(bytes)};
}

}  // namespace

std::optional<TextAsset> Load(std::string_view path) {
    auto file = FindFile(path);
    return file ? Read(*file) : std::nullopt;
}

std::optional<fs::path> FindFile(std::string_view path, AssetKind kind) {
    fs::path root = Root();
    fs::path rel(path);
    // Only the folder can be checked now, since the file's extension may still be unknown. Each
    // candidate is checked again once its full name is known.
    auto folder = Confined(root, rel.parent_path().string());
    if (!folder || rel.filename().empty()) return std::nullopt;
    std::error_code ec;
    std::vector<fs::path> matches;
    // With the error code, a folder that cannot be opened gives no entries instead of an
    // exception.
    for (const auto& entry : fs::directory_iterator(*folder, ec)) {
        const fs::path& file = entry.path();
        // Both "en/texts" and "en/texts.json" match the file texts.json in en.
        if ((file.stem() != rel.filename() && file.filename() != rel.filename()) || !IsAsset(file, kind)) continue;
        auto confined = Confined(root, (rel.parent_path() / file.filename()).string());  // a link may lead out
        if (confined && fs::is_regular_file(*confined)) matches.push_back(*confined);
    }
    if (matches.empty()) return std::nullopt;
    // Directory order is unspecified; sorting makes the choice repeatable, so a.json wins over
    // a.txt.
    std::sort(matches.begin(), matches.end());
    return matches.front();
}

std::vector<TextAsset> LoadAll(std::string_view folderPath) {
    fs::path root = Root();
    std::vector<TextAsset> assets;
    auto folder = Confined(root, folderPath);
    if (!folder) return assets;
    std::error_code ec;
    std::vector<fs::path> files;
    for (auto it = fs::recursive_directory_iterator(*folder, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Folder links are not followed; file links must stay inside.
        if (!it->is_regular_file() || !IsAsset(it->path(), AssetKind::Text)) continue;
        // fs::relative resolves links, so a file link leading out of the root gives a path with
        // ".." that Confined refuses. The list keeps the link's own path, and the asset is named
        // after it.
        auto relative = fs::relative(it->path(), root);
        if (auto file = Confined(root, relative.string())) files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    // A file that can no longer be read is left out without failing the others.
    for (const auto& file : files)
        if (auto asset = Read(file)) assets.push_back(std::move(*asset));
    return assets;
}

fs::path Root() {
    {
        // The inner block releases the lock before Application is called.
        std::lock_guard guard(lock);
        if (rootOverride) return *rootOverride;
    }
    return Application::DataPath() / "Resources";
}

void SetRoot(const fs::path& folder) {
    std::lock_guard guard(lock);
    rootOverride = folder;
}

}  // namespace engine::Resources
