/*
 * Passes spawn and kill requests to the platform layer, whose calls return an error number, and
 * turns failures into SystemError. Both start functions receive the process id through an output
 * parameter and return it as a plain integer, the form KillProcess takes.
 */
#include "launchercore/foundation/NativeProcess.h"

#include <cerrno>

#include "launchercore/foundation/Errors.h"
#include "platform/ProgramSpawn.h"

namespace launchercore::NativeProcess {

int32_t StartProcess(const std::filesystem::path& executable, const std::filesystem::path& workingFolder,
                     bool hidden) {
    pid_t pid = 0;
    if (int rc = platform::ProgramSpawn::Start(executable, workingFolder, hidden, pid)) {
        // The folder is named only when one was given, since an empty one means the current
        // folder.
        std::string where = workingFolder.empty() ? "" : " in " + workingFolder.string();
        throw SystemError("cannot start " + executable.string() + where, rc);
    }
    return static_cast<int32_t>(pid);
}

int32_t StartOpenFile(int programFd, const std::filesystem::path& workingFolder, bool hidden) {
    pid_t pid = 0;
    if (int rc = platform::ProgramSpawn::StartOpenFile(programFd, workingFolder, hidden, pid)) {
        throw SystemError("cannot start the checked program in " + workingFolder.string(), rc);
    }
    return static_cast<int32_t>(pid);
}

int32_t KillProcess(int32_t processId) {
    int rc = platform::ProgramSpawn::Kill(static_cast<pid_t>(processId));
    if (rc == 0) return 0;
    // A process may end by itself before the call, so these two errors are answers rather than
    // exceptions.
    if (rc == ESRCH || rc == EPERM) return -1;
    throw SystemError("cannot terminate process " + std::to_string(processId), rc);
}

}  // namespace launchercore::NativeProcess
