/*
 * Builds the launcher's fixed path and name texts once and hands out references to them. Every
 * accessor goes through Get, whose static is initialised on first use, even with several threads
 * calling, and stays unchanged afterwards.
 */
#include "launchercore/foundation/AppPaths.h"

#include <dlfcn.h>

#include <filesystem>

#include "launchercore/foundation/InstallConfig.h"

namespace launchercore {
namespace {

struct Texts {
    std::string moduleFolder, productPath, cachePath, cacheSuffix, productName, debugLanguage;
};

std::string CurrentModuleFolder() {
    Dl_info info{};
    // Asks the dynamic loader which binary contains this very function; if that or resolving its
    // path fails, the working directory is used instead.
    if (::dladdr(reinterpret_cast<void*>(&CurrentModuleFolder), &info) && info.dli_fname) {
        std::error_code ec;
        auto file = std::filesystem::canonical(info.dli_fname, ec);
        // Joining an empty name adds the trailing separator.
        if (!ec) return (file.parent_path() / "").string();
    }
    return (std::filesystem::current_path() / "").string();
}

const Texts& Get() {
    static const Texts texts = [] {
        Texts t;
        t.moduleFolder = CurrentModuleFolder();
        t.productPath = "Games/" + std::string(InstallConfig::DefaultProgramFolderName) + "/Launcher/";
        t.cacheSuffix = "/Data/Cache/Launcher/";
        // productPath already ends in a separator, so the suffix's leading one is dropped to avoid
        // "Launcher//Data".
        t.cachePath = t.productPath + t.cacheSuffix.substr(1);
        t.productName = "Corvessa Launcher";
        t.debugLanguage = "en";
        return t;
    }();
    return texts;
}

}  // namespace

const std::string& AppPaths::ModuleFolder() { return Get().moduleFolder; }
const std::string& AppPaths::ProductPath() { return Get().productPath; }
const std::string& AppPaths::CachePath() { return Get().cachePath; }
const std::string& AppPaths::CacheSuffix() { return Get().cacheSuffix; }
const std::string& AppPaths::ProductName() { return Get().productName; }
const std::string& AppPaths::DebugLanguage() { return Get().debugLanguage; }

}  // namespace launchercore
