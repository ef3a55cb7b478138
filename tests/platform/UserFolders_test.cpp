#include "platform/UserFolders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>

#include "tests/support/Environment.h"
#include "tests/support/TempDir.h"

using testsupport::ModeOf;
using testsupport::TempDir;
namespace fs = std::filesystem;

TEST(UserFolders, XdgVariablesCountOnlyAsAbsolutePaths) {
    testsupport::Environment environment;
    environment.Set("HOME", "/home/tester");
    struct Case {
        std::optional<std::string> value;
        const char* expected;
    };
    const Case cases[] = {
        {"/data/share", "/data/share"},
        {std::nullopt, "/home/tester/.local/share"},
        {"", "/home/tester/.local/share"},
        {"relative/share", "/home/tester/.local/share"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.value_or("(unset)"));
        environment.Set("XDG_DATA_HOME", c.value);
        EXPECT_EQ(platform::UserFolders::Xdg("XDG_DATA_HOME", ".local/share"), fs::path(c.expected));
    }
    environment.Set("HOME", "relative");
    auto fromAccount = platform::UserFolders::Home();
    ASSERT_TRUE(fromAccount.has_value()) << "a relative HOME falls back to the account's folder";
    EXPECT_TRUE(fromAccount->is_absolute());
}

TEST(UserFolders, CreatesMissingFoldersPrivateAndLeavesExistingOnesAlone) {
    TempDir dir;
    fs::create_directory(dir / "shared");
    ASSERT_EQ(::chmod((dir / "shared").c_str(), 0755), 0);
    platform::UserFolders::CreatePrivateFolders(dir / "shared" / "a" / "b");
    EXPECT_EQ(ModeOf(dir / "shared"), 0755u);
    EXPECT_EQ(ModeOf(dir / "shared" / "a"), 0700u);
    EXPECT_EQ(ModeOf(dir / "shared" / "a" / "b"), 0700u);

    testsupport::WriteFile(dir / "file", "x");
    try {
        platform::UserFolders::CreatePrivateFolders(dir / "file" / "below");
        ADD_FAILURE() << "a folder below a file was made";
    } catch (const fs::filesystem_error& e) {
        EXPECT_EQ(e.path1(), dir / "file" / "below");
    }
}
