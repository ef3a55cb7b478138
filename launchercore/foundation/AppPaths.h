#pragma once
// Six fixed path and name texts of the launcher, computed once on first use. Only the debug
// overlay's default language is read by the launcher; the others are kept for completeness.
// The texts are safe from any thread; Instance() is main-thread only.
#include <string>

#include "launchercore/foundation/Singleton.h"

namespace launchercore {

// A scene singleton with no state of its own; the texts are static.
class AppPaths : public Singleton<AppPaths> {
public:
    // Folder of the running code module (the launcher library), with a trailing separator.
    static const std::string& ModuleFolder();
    // Relative path of three folder names (the second is the program folder name), each
    // followed by a separator.
    static const std::string& ProductPath();
    // ProductPath followed by three further folder names.
    static const std::string& CachePath();
    // A separator followed by the same three further folder names.
    static const std::string& CacheSuffix();
    static const std::string& ProductName();
    // Default language code of the debug language overlay.
    static const std::string& DebugLanguage();
};

}  // namespace launchercore
