#include "platform/UserFolders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "tests/support/TempDir.h"

using testsupport::ModeOf;
using testsupport::TempDir;
namespace fs = std::filesystem;

namespace {

// Sets or clears an environment variable for the life of the object.
class EnvVar {
public:
    EnvVar(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) saved_ = old;
        if (value) ::setenv(name, value, 1); else ::unsetenv(name);
    }
    ~EnvVar() {
        if (saved_) ::setenv(name_, saved_->c_str(), 1); else ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> saved_;
};

}  // namespace

TEST(UserFolders, XdgVariablesCountOnlyAsAbsolutePaths) {
    EnvVar home("HOME", "/home/tester");
    struct Case {
        const char* value;
        const char* expected;
    };
    const Case cases[] = {
        {"/data/share", "/data/share"},
        {nullptr, "/home/tester/.local/share"},
        {"", "/home/tester/.local/share"},
        {"relative/share", "/home/tester/.local/share"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        EnvVar data("XDG_DATA_HOME", c.value);
        EXPECT_EQ(platform::UserFolders::Xdg("XDG_DATA_HOME", ".local/share"), fs::path(c.expected));
    }
    EnvVar relativeHome("HOME", "relative");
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
