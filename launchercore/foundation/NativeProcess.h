#pragma once
// The system's face of platform/ProgramSpawn.h: the same spawn and kill, raising SystemError.
#include <cstdint>
#include <filesystem>

namespace launchercore::NativeProcess {

// Starts the executable with its path as its only argument, in workingFolder (empty: the
// launcher's current folder); the program runs on independently. Hidden: no terminal, standard
// streams on /dev/null, a session of its own. Throws SystemError (ENOENT for a missing executable
// or folder, EACCES for one that may not run).
int32_t StartProcess(const std::filesystem::path& executable, const std::filesystem::path& workingFolder,
                     bool hidden);
// Starts the program held open by the descriptor (a checked installer), so exactly that file
// runs whatever lies under its name by now; otherwise as StartProcess.
int32_t StartOpenFile(int programFd, const std::filesystem::path& workingFolder, bool hidden);

// 0 when the process was terminated, -1 when there is no such process or it may not be
// signalled; a process id of 0 or below answers -1. Other failures throw SystemError.
int32_t KillProcess(int32_t processId);

}  // namespace launchercore::NativeProcess
