/*
 * Reads the deployment's JSON settings into a DeploymentConfig and keeps one current record for
 * the process. Load walks a table of members twice: it first stores the values present, then
 * judges the texts, because the address rule depends on a switch that may stand anywhere in the
 * file. Current loads the default file on first use, while SetCurrent installs a ready record.
 * Whichever installs a record also passes on its transport settings under the same lock.
 */
#include "launchercore/foundation/DeploymentConfig.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include "launchercore/foundation/Errors.h"
#include "launchercore/foundation/FileSystemUtil.h"
#include "platform/FileIo.h"
#include "platform/TransferPolicy.h"
#include "platform/Url.h"

namespace launchercore {
namespace {

// Covers the record and the transfer settings derived from it, so the two change together.
std::mutex currentLock;
// Null until the first Current or SetCurrent; a record is replaced as a whole, never edited.
std::shared_ptr<const DeploymentConfig> current;

// A non-empty environment variable wins, then the file beside the running executable; if that link
// cannot be read, the name is relative to the working directory.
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

// What a text setting may hold. Kind::Text accepts any value; whether a setting may be empty is
// decided in Load, not here.
enum class Kind { Text, FileName, EditionName, AccountAddress, WebAddress, UpdateAddress };

// Why a present value cannot serve a setting of this kind; nothing when it can. Names become files
// and folders below the launcher's and may not lead elsewhere. An address must be one the
// transfers read (with the same reader). The account service (passwords, tokens) is reached only
// over https; the launcher's own files and the packages over https, or http when plain transport
// is allowed; update content also over ftps, or ftp when it is allowed.
std::optional<std::string> Refusal(Kind kind, const std::string& value, bool plainAllowed) {
    const std::string scheme = platform::TransferPolicy::Scheme(value);
    // The ftp family counts only for update addresses. An ftp address given as a WebAddress is
    // neither secure nor plain, so it is refused even where plain transport is allowed.
    const bool secure = scheme == "https" || (kind == Kind::UpdateAddress && scheme == "ftps");
    const bool plain = scheme == "http" || (kind == Kind::UpdateAddress && scheme == "ftp");
    switch (kind) {
        case Kind::Text:
            return std::nullopt;
        case Kind::FileName:
            if (FileSystemUtil::IsPlainFileName(value)) return std::nullopt;
            return "is not one plain file name";
        case Kind::EditionName:
            if (InstallConfig::IsEditionName(value)) return std::nullopt;
            return "holds a separator or \"..\"";
        case Kind::AccountAddress:
            if (!secure) return "is not an https address";
            return platform::Url::Fault(value);
        case Kind::WebAddress:
        case Kind::UpdateAddress:
            // A fitting scheme is not enough: a fault found by the address reader becomes the
            // refusal.
            if (secure || (plain && plainAllowed)) return platform::Url::Fault(value);
            return plainAllowed ? "is an address of a scheme the launcher does not use"
                                : "is not an address over TLS, and plain transport is not allowed";
    }
    return std::nullopt;
}

}  // namespace

// Stops at the first problem with an exception, so a returned record has passed every check below.
// The current record is not touched; installing the result is up to the caller.
DeploymentConfig DeploymentConfig::Load(const std::filesystem::path& file) {
    std::string text;
    if (!platform::ReadFile(file, text)) throw FileNotFoundError("deployment configuration not found: " + file.string());

    // Parsing runs without exceptions: a syntax error yields a discarded value, so broken JSON and
    // a top level that is not an object raise the same FormatError.
    nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object())
        throw FormatError("deployment configuration is not a JSON object: " + file.string());

    DeploymentConfig config;
    // Only builds the error; the call sites throw it. The missing flag separates an absent or
    // empty required setting from one with a bad value.
    auto refuse = [](const std::string& name, const std::string& why, bool missing = false) {
        return DeploymentSettingError(name, missing, "deployment configuration member '" + name + "' " + why);
    };
    // Every setting of the file: text (of a kind that says what it may hold), a switch or a
    // positive whole number.
    struct Member {
        const char* name;
        std::variant<std::string*, bool*, long*> field;
        bool required = false;
        Kind kind = Kind::Text;
    };
    // Each row points into the config above, and the pointer's type decides which JSON type is
    // accepted. A setting without a row is not checked: its text would only land in Extra.
    const Member members[] = {
        {"passPhrase", &config.PassPhrase, true},
        {"ivText", &config.IvText, true},
        {"byteCipherKeyText", &config.ByteCipherKeyText, true},
        {"serverUser", &config.ServerUser},
        {"serverPassword", &config.ServerPassword},
        {"clientId", &config.ClientId, true},
        {"clientSecret", &config.ClientSecret},
        {"accountBaseUrl", &config.AccountBaseUrl, true, Kind::AccountAddress},
        {"patchListUrl", &config.PatchListUrl, false, Kind::UpdateAddress},
        {"patchBaseUrl", &config.PatchBaseUrl, false, Kind::UpdateAddress},
        {"installBaseUrl", &config.InstallBaseUrl, false, Kind::UpdateAddress},
        {"repairBaseUrl", &config.RepairBaseUrl, false, Kind::UpdateAddress},
        {"spareUrl1", &config.SpareUrl1, false, Kind::UpdateAddress},
        {"spareUrl2", &config.SpareUrl2, false, Kind::UpdateAddress},
        {"launcherVersionUrl", &config.LauncherVersionUrl, true, Kind::WebAddress},
        {"launcherInstallerUrl", &config.LauncherInstallerUrl, true, Kind::WebAddress},
        {"launcherInstallerPublicKey", &config.LauncherInstallerPublicKey, true},
        {"launcherInstallerFileName", &config.LauncherInstallerFileName, true, Kind::FileName},
        {"edition1Name", &config.FirstEdition.Name, true, Kind::EditionName},
        {"edition1PatchListUrl", &config.FirstEdition.PatchListUrl, true, Kind::UpdateAddress},
        {"edition1PatchBaseUrl", &config.FirstEdition.PatchBaseUrl, true, Kind::UpdateAddress},
        {"edition1PackageBaseUrl", &config.FirstEdition.PackageBaseUrl, true, Kind::WebAddress},
        {"edition1ExecutableName", &config.FirstEdition.ExecutableName, false, Kind::FileName},
        {"edition2Name", &config.SecondEdition.Name, true, Kind::EditionName},
        {"edition2PatchListUrl", &config.SecondEdition.PatchListUrl, true, Kind::UpdateAddress},
        {"edition2PatchBaseUrl", &config.SecondEdition.PatchBaseUrl, true, Kind::UpdateAddress},
        {"edition2PackageBaseUrl", &config.SecondEdition.PackageBaseUrl, true, Kind::WebAddress},
        {"edition2ExecutableName", &config.SecondEdition.ExecutableName, false, Kind::FileName},
        {"contactLinkArgument", &config.ContactLinkArgument},
        {"caFile", &config.CaFile},
        {"allowPlainTransport", &config.AllowPlainTransport},
        {"debugTools", &config.DebugTools},
        {"connectTimeoutSeconds", &config.ConnectTimeoutSeconds},
        {"transferTimeoutSeconds", &config.TransferTimeoutSeconds},
        {"answerTimeoutSeconds", &config.AnswerTimeoutSeconds},
        {"lowSpeedLimitBytes", &config.LowSpeedLimitBytes},
        {"lowSpeedTimeSeconds", &config.LowSpeedTimeSeconds},
    };
    for (const Member& member : members) {
        auto it = json.find(member.name);
        // An absent member keeps the default of DeploymentConfig; a required text that is still
        // empty is caught in the second pass.
        if (it == json.end()) continue;
        if (auto* text = std::get_if<std::string*>(&member.field)) {
            if (!it->is_string()) throw refuse(member.name, "is not text");
            **text = it->get<std::string>();
        } else if (auto* flag = std::get_if<bool*>(&member.field)) {
            if (!it->is_boolean()) throw refuse(member.name, "is not true or false");
            **flag = it->get<bool>();
        } else if (auto* number = std::get_if<long*>(&member.field)) {
            // The type test comes first because get<long> would raise the JSON library's own error
            // on text. 30 passes, while 0, 2.5 and "30" are refused.
            if (!it->is_number_integer() || it->get<long>() <= 0) throw refuse(member.name, "is not a positive whole number");
            **number = it->get<long>();
        }
    }
    for (const auto& item : json.items()) {
        const std::string& name = item.key();
        const bool known = std::any_of(std::begin(members), std::end(members),
                                       [&](const Member& m) { return name == m.name; });
        // Unlisted text is kept under its own name; unlisted values of other types are dropped
        // without an error.
        if (!known && item.value().is_string()) config.Extra[name] = item.value().get<std::string>();
    }

    // Judges the fields rather than the file, so defaults are checked too, and AllowPlainTransport
    // has its final value by now.
    for (const Member& member : members) {
        auto* text = std::get_if<std::string*>(&member.field);
        if (!text) continue;
        const std::string& value = **text;
        if (value.empty()) {
            if (member.required) throw refuse(member.name, "is missing", true);
            // An empty file name is refused even when the member is optional, so leaving one out
            // works only where its default is not empty. Other optional texts may stay empty and
            // skip the kind check.
            if (member.kind == Kind::FileName) throw refuse(member.name, "is not one plain file name");
            continue;
        }
        if (auto why = Refusal(member.kind, value, config.AllowPlainTransport))
            throw refuse(member.name, *why);
    }
    // The size counts bytes: 15 ASCII characters and one two-byte UTF-8 character make 17 and are
    // refused.
    if (config.IvText.size() != 16) throw refuse("ivText", "must be 16 ASCII characters");
    // A relative path is taken from the configuration file's folder, not the working directory:
    // "ca.pem" named in /etc/app/deployment.json becomes /etc/app/ca.pem.
    if (!config.CaFile.empty() && std::filesystem::path(config.CaFile).is_relative())
        config.CaFile = (std::filesystem::absolute(file).parent_path() / config.CaFile).string();
    return config;
}

DeploymentConfig DeploymentConfig::Current() {
    std::shared_ptr<const DeploymentConfig> snapshot;
    {
        std::lock_guard guard(currentLock);
        if (!current) {
            // Loading under the lock makes other first callers wait, so they share one load. If
            // Load throws, current stays null and the next call tries again.
            current = std::make_shared<const DeploymentConfig>(Load(DefaultFile()));
            PutTransportSettingsInForce(*current);
        }
        snapshot = current;
    }
    // The copy is made outside the lock; the snapshot keeps the record alive even if SetCurrent
    // replaces it meanwhile.
    return *snapshot;
}

void DeploymentConfig::SetCurrent(DeploymentConfig config) {
    // The record is taken as given; the checks in Load do not run on it.
    auto replacement = std::make_shared<const DeploymentConfig>(std::move(config));
    // Declared after replacement and so released before it, which is what lets the old record be
    // freed without the lock held.
    std::lock_guard guard(currentLock);
    // The replaced record goes, outside the lock, once the readers that took it have copied it.
    current.swap(replacement);
    // Still under the lock, so two concurrent callers cannot leave one's record in place with the
    // other's transport settings.
    PutTransportSettingsInForce(*current);
}

}  // namespace launchercore
