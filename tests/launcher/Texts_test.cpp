/*
 * Compares the launcher's translated text tables with the English ones, key by key. The files
 * under "en" set the list: for each, the file of the same name in the folders of the other
 * languages is read into a table and checked against it. Both the source tree and the copy beside
 * the built executable are walked, so the build must have put its resources in place before the
 * test runs.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "launchercore/foundation/AppInfo.h"
#include "launchercore/foundation/LocalizationManager.h"

namespace {

namespace fs = std::filesystem;
using launchercore::AppInfo;
using launchercore::LocalizationManager;

// A file that cannot be opened or parsed gives an empty table, so the test reports each English
// key as lacking, with the path, instead of stopping.
LocalizationManager::Table Read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    auto table = LocalizationManager::Parse(in ? std::optional<std::string>(text.str()) : std::nullopt);
    return table ? *table : LocalizationManager::Table{};
}

std::set<std::string> Placeholders(const std::string& text) {
    std::set<std::string> found;
    // The set ignores order and repeats, so a translation may reorder: "{0} of {1}" and "{1}: {0}"
    // both give {0} and {1}. A '{' with no '}' after it adds nothing.
    for (std::size_t at = text.find('{'); at != std::string::npos; at = text.find('{', at + 1))
        if (auto end = text.find('}', at); end != std::string::npos) found.insert(text.substr(at, end - at + 1));
    return found;
}

// Every screen text exists in every language of the table, with the same placeholders and the
// same trailing space (texts that are prefixes of a name), in the sources and beside the
// launcher executable.
TEST(Texts, EveryLanguageHasEveryEnglishText) {
    const fs::path installed = fs::path(LAUNCHER_EXE).parent_path() / "data" / "Resources";
    for (const fs::path& root : {fs::path(LAUNCHER_SOURCE_DIR) / "resources", installed}) {
        int files = 0;
        for (const auto& entry : fs::directory_iterator(root / "en")) {
            ++files;
            const auto english = Read(entry.path());
            // An empty English table would let the key loop below pass without checking a single
            // text.
            ASSERT_FALSE(english.empty()) << entry.path();
            for (int i = 1; i < AppInfo::LanguageCount; ++i) {
                const std::string code(AppInfo::LanguageCodeAt(i));
                const auto file = root / code / entry.path().filename();
                const auto texts = Read(file);
                for (const auto& [key, text] : english) {
                    auto found = texts.find(key);
                    if (found == texts.end()) {
                        ADD_FAILURE() << file << " lacks " << key;
                        continue;
                    }
                    EXPECT_FALSE(found->second.empty()) << file << ' ' << key;
                    EXPECT_EQ(Placeholders(found->second), Placeholders(text)) << file << ' ' << key;
                    EXPECT_EQ(found->second.ends_with(' '), text.ends_with(' ')) << file << ' ' << key;
                }
                // Each English key was looked up above, so equal sizes leave no room for extra
                // ones; where a lacking key evens out an extra one, the lacking key has already
                // failed.
                EXPECT_EQ(texts.size(), english.size()) << file << " holds keys English does not";
            }
        }
        EXPECT_GT(files, 0) << root;
    }
}

}  // namespace
