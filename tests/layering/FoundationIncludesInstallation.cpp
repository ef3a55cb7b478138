// Compiled as a foundation source by the test build.UpwardIncludeFails: foundation is below
// installation, so this include must not be found.
#include "launchercore/foundation/Errors.h"
#include "launchercore/installation/PatchEngine.h"
