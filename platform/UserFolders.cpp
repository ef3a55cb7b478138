/*
 * Finds the user's home and base folders from environment variables, with the account database as
 * Home's fallback, and creates missing folders one level at a time.
 */
#include "platform/UserFolders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace platform::UserFolders {

namespace fs = std::filesystem;

std::optional<fs::path> Home() {
    if (const char* home = std::getenv("HOME"); home && *home == '/') return fs::path(home);
    struct passwd pw{};
    struct passwd* found = nullptr;
    char buffer[4096];
    // A return of 0 with found still null means the account has no entry. pw_dir points into the
    // local buffer, so the returned path must copy it.
    if (::getpwuid_r(::geteuid(), &pw, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir &&
        *found->pw_dir == '/')
        return fs::path(found->pw_dir);
    return std::nullopt;
}

std::optional<fs::path> Xdg(const char* variable, const fs::path& belowHome) {
    if (const char* value = std::getenv(variable); value && *value == '/') return fs::path(value);
    auto home = Home();
    if (!home) return std::nullopt;
    return *home / belowHome;
}

void CreatePrivateFolders(const fs::path& folder) {
    fs::path partial;
    for (const auto& part : folder) {
        // "/a/b" is tried as "/", "/a" and "/a/b", so a parent exists before its child is made.
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
            throw fs::filesystem_error("cannot create folder", partial, std::error_code(errno, std::generic_category()));
    }
}

}  // namespace platform::UserFolders
