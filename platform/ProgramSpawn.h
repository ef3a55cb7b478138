#pragma once
// A spawn of a program: started without a shell, terminated by its process id.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace platform::ProgramSpawn {

// Starts the executable with its path as the whole argument vector and the launcher's
// environment, in workingFolder (empty: the current folder). A relative executable path is taken
// from the current folder. Hidden puts the standard streams on /dev/null and the program in a new
// session. Signal dispositions and mask start at their defaults; no descriptor above 2 is passed
// on. The child is reaped when it ends, so it never stays a zombie.
// Answers 0 and sets processId, or answers the errno of the failure.
int Start(const std::filesystem::path& executable, const std::filesystem::path& workingFolder, bool hidden,
          pid_t& processId);

// Starts a program with arguments, found on PATH when its name holds no slash (as a shell
// would), not hidden; otherwise as Start.
int StartWithArguments(const std::string& program, const std::vector<std::string>& arguments, pid_t& processId);

// Starts the program held open by `programFd` (for example a checked installer), so exactly
// the file that descriptor opened runs, whatever lies under its name by now. The child gets it
// as descriptor 3 and runs /proc/self/fd/3 (a script's interpreter reads it from there);
// otherwise as Start.
int StartOpenFile(int programFd, const std::filesystem::path& workingFolder, bool hidden, pid_t& processId);

// Sends SIGKILL to one process. Answers 0 or the errno of the failure; a pid of 0 or below,
// which would signal a group or every process, answers ESRCH without a system call.
int Kill(pid_t processId);

}  // namespace platform::ProgramSpawn
