/*
 * Checks that Resources finds text assets and images below its root by relative name, with or
 * without extension, and refuses names that lead out of it.
 */
#include <gtest/gtest.h>

#include "engine/Resources.h"
#include "tests/support/TempDir.h"

using namespace engine;
namespace fs = std::filesystem;

TEST(Resources, LoadsTextAssetsConfinedToTheFolder) {
    testsupport::TempDir dir("resources");
    fs::path root = dir / "data" / "Resources";
    testsupport::WriteFile(root / "en" / "b.json", "B");
    testsupport::WriteFile(root / "en" / "a.json", "A");
    testsupport::WriteFile(root / "en" / "more" / "c.txt", "C");
    testsupport::WriteFile(root / "cs" / "a.json", "CS");
    // The signature takes 8 bytes; with the NUL and 0xff that makes 10, given explicitly because
    // of the NUL.
    testsupport::WriteFile(root / "en" / "flag.png", std::string("\x89PNG\r\n\x1a\n\0\xff", 10));  // no text asset
    testsupport::WriteFile(dir / "secret.txt", "outside");
    fs::create_symlink(dir / "secret.txt", root / "en" / "z-link.txt");
    fs::create_symlink(dir.Path(), root / "escape");
    Resources::SetRoot(root);

    auto a = Resources::Load("en/a");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->name, "a");
    EXPECT_EQ(a->text, "A");
    EXPECT_EQ(Resources::Load("en/b.json")->text, "B");
    EXPECT_FALSE(Resources::Load("en/missing"));
    // The file exists, but an image does not count as text.
    EXPECT_FALSE(Resources::Load("en/flag"));
    EXPECT_EQ(Resources::FindFile("en/flag", Resources::AssetKind::Image), fs::weakly_canonical(root / "en" / "flag.png"));
    EXPECT_FALSE(Resources::FindFile("en/a", Resources::AssetKind::Image));

    auto all = Resources::LoadAll("en");
    std::vector<std::string> texts;
    for (const auto& asset : all) texts.push_back(asset.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"A", "B", "C"}));  // sorted; the link out is skipped

    // The last two names look harmless as text and leave the root only through a link, so links
    // must be resolved before the check.
    for (const char* outside : {"../secret", "en/../../secret", "/etc/hostname", "escape/secret", "en/z-link"})
        EXPECT_FALSE(Resources::Load(outside)) << outside;
    EXPECT_TRUE(Resources::LoadAll("..").empty());
    EXPECT_TRUE(Resources::LoadAll("escape").empty());
    // Three assets from en and one from cs; the image and both links add none.
    EXPECT_EQ(Resources::LoadAll("").size(), 4u);
}
