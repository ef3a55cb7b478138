#include "launchercore/foundation/DeploymentConfig.h"

#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string_view>
#include <utility>
#include <nlohmann/json.hpp>

#include "launchercore/foundation/Errors.h"
#include "launchercore/foundation/FileSystemUtil.h"
#include "platform/FileIo.h"
#include "platform/TransferPolicy.h"

namespace launchercore {
namespace {

std::mutex currentLock;
std::shared_ptr<const DeploymentConfig> current;

std::filesystem::path DefaultFile() {
    if (const char* env = std::getenv("CORVESSA_DEPLOYMENT"); env && *env) return env;
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return "deployment.json";
    return exe.parent_path() / "deployment.json";
}

// Every libcurl transfer of the process follows the current deployment's transport settings.
void PutTransportSettingsInForce(const DeploymentConfig& config) {
    platform::TransferPolicy::Configure({.CaFile = config.CaFile,
                                         .ConnectTimeoutSeconds = config.ConnectTimeoutSeconds,
                                         .LowSpeedLimitBytes = config.LowSpeedLimitBytes,
                                         .LowSpeedTimeSeconds = config.LowSpeedTimeSeconds});
}

}  // namespace

DeploymentConfig DeploymentConfig::Load(const std::filesystem::path& file) {
    std::string text;
    if (!platform::ReadFile(file, text)) throw FileNotFoundError("deployment configuration not found: " + file.string());

    nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object())
        throw FormatError("deployment configuration is not a JSON object: " + file.string());

    DeploymentConfig config;
    auto text_member = [&](const char* name, std::string& field) {
        auto it = json.find(name);
        if (it == json.end()) return;
        if (!it->is_string()) throw FormatError(std::string("deployment configuration member '") + name + "' is not text");
        field = it->get<std::string>();
    };
    std::map<std::string, std::string*> known = {
        {"passPhrase", &config.PassPhrase},
        {"ivText", &config.IvText},
        {"byteCipherKeyText", &config.ByteCipherKeyText},
        {"serverUser", &config.ServerUser},
        {"serverPassword", &config.ServerPassword},
        {"clientId", &config.ClientId},
        {"clientSecret", &config.ClientSecret},
        {"accountBaseUrl", &config.AccountBaseUrl},
        {"patchListUrl", &config.PatchListUrl},
        {"patchBaseUrl", &config.PatchBaseUrl},
        {"installBaseUrl", &config.InstallBaseUrl},
        {"repairBaseUrl", &config.RepairBaseUrl},
        {"spareUrl1", &config.SpareUrl1},
        {"spareUrl2", &config.SpareUrl2},
        {"launcherVersionUrl", &config.LauncherVersionUrl},
        {"launcherInstallerUrl", &config.LauncherInstallerUrl},
        {"launcherInstallerPublicKey", &config.LauncherInstallerPublicKey},
        {"launcherInstallerFileName", &config.LauncherInstallerFileName},
        {"edition1Name", &config.FirstEdition.Name},
        {"edition1PatchListUrl", &config.FirstEdition.PatchListUrl},
        {"edition1PatchBaseUrl", &config.FirstEdition.PatchBaseUrl},
        {"edition1PackageBaseUrl", &config.FirstEdition.PackageBaseUrl},
        {"edition1ExecutableName", &config.FirstEdition.ExecutableName},
        {"edition2Name", &config.SecondEdition.Name},
        {"edition2PatchListUrl", &config.SecondEdition.PatchListUrl},
        {"edition2PatchBaseUrl", &config.SecondEdition.PatchBaseUrl},
        {"edition2PackageBaseUrl", &config.SecondEdition.PackageBaseUrl},
        {"edition2ExecutableName", &config.SecondEdition.ExecutableName},
        {"contactLinkArgument", &config.ContactLinkArgument},
        {"caFile", &config.CaFile},
    };
    for (auto& [name, field] : known) text_member(name.c_str(), *field);
    for (auto& [name, value] : json.items()) {
        if (known.count(name)) continue;
        if (name == "allowPlainTransport" || name == "debugTools") {
            if (!value.is_boolean()) throw FormatError("deployment configuration member '" + name + "' is not true or false");
            (name == "debugTools" ? config.DebugTools : config.AllowPlainTransport) = value.get<bool>();
        } else if (name == "connectTimeoutSeconds" || name == "transferTimeoutSeconds" ||
                   name == "lowSpeedLimitBytes" || name == "lowSpeedTimeSeconds") {
            if (!value.is_number_integer() || value.get<long>() <= 0)
                throw FormatError("deployment configuration member '" + name + "' is not a positive whole number");
            long& field = name == "connectTimeoutSeconds"    ? config.ConnectTimeoutSeconds
                          : name == "transferTimeoutSeconds" ? config.TransferTimeoutSeconds
                          : name == "lowSpeedLimitBytes"     ? config.LowSpeedLimitBytes
                                                             : config.LowSpeedTimeSeconds;
            field = value.get<long>();
        } else if (value.is_string()) {
            config.Extra[name] = value.get<std::string>();
        }
    }
    if (!config.IvText.empty() && config.IvText.size() != 16)
        throw FormatError("deployment configuration member 'ivText' must be 16 ASCII characters");
    // The executable is started from inside the edition's folder: it may not name another one.
    for (const auto& [member, name] : {std::pair{"edition1ExecutableName", &config.FirstEdition.ExecutableName},
                                       std::pair{"edition2ExecutableName", &config.SecondEdition.ExecutableName}}) {
        if (!FileSystemUtil::IsPlainFileName(*name))
            throw FormatError(std::string("deployment configuration member '") + member + "' is not one plain file name");
    }
    if (!config.CaFile.empty() && std::filesystem::path(config.CaFile).is_relative())
        config.CaFile = (std::filesystem::absolute(file).parent_path() / config.CaFile).string();
    return config;
}

const DeploymentConfig& DeploymentConfig::Current() {
    std::lock_guard guard(currentLock);
    if (!current) {
        current = std::make_shared<const DeploymentConfig>(Load(DefaultFile()));
        PutTransportSettingsInForce(*current);
    }
    return *current;
}

void DeploymentConfig::SetCurrent(DeploymentConfig config) {
    std::lock_guard guard(currentLock);
    // The previous record is kept alive: callers may still hold a reference to it.
    static std::vector<std::shared_ptr<const DeploymentConfig>> retired;
    if (current) retired.push_back(current);
    current = std::make_shared<const DeploymentConfig>(std::move(config));
    PutTransportSettingsInForce(*current);
}

}  // namespace launchercore
