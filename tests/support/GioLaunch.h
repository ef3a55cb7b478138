#pragma once
// Starts a desktop entry the way a desktop does: with GLib's reader and launcher (`gio launch`,
// of the package libglib2.0-bin).
#include <filesystem>
#include <string>

namespace testsupport {

// The `gio` program on PATH, or an empty path when it is not installed.
std::filesystem::path GioProgram();
// The message a test skips with when `gio` is not installed.
std::string GioMissingMessage();

// Runs `gio launch <entry>` and waits for it (not for the program it starts); true when gio
// accepted the entry and started its program.
bool GioLaunch(const std::filesystem::path& entry);

}  // namespace testsupport
