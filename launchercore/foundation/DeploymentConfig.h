#pragma once
// The deployment's configuration: secrets and server addresses that every launcher and the
// publisher of one product share. Read once from a JSON file; never constants in code.
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "launchercore/foundation/Errors.h"
#include "launchercore/foundation/InstallConfig.h"

namespace launchercore {

// A settings file the launcher cannot work with, naming the setting at fault (never its value):
// missing, or with a value of the wrong kind, an address it may not use or a name that is not one.
class DeploymentSettingError : public FormatError {
public:
    DeploymentSettingError(std::string setting, bool missing, const std::string& what)
        : FormatError(what), setting_(std::move(setting)), missing_(missing) {}
    const std::string& Setting() const { return setting_; }
    bool Missing() const { return missing_; }

private:
    std::string setting_;
    bool missing_;
};

struct DeploymentConfig {
    // Secrets: never logged or shown.
    std::string PassPhrase;         // text cipher pass phrase of the encrypted text files
    std::string IvText;             // 16 ASCII characters, the text cipher's IV
    std::string ByteCipherKeyText;  // key text of the remembered sign-in cipher
    std::string ServerUser;
    std::string ServerPassword;
    std::string ClientId;
    std::string ClientSecret;

    // Server addresses.
    std::string AccountBaseUrl;
    std::string PatchListUrl;
    std::string PatchBaseUrl;
    std::string InstallBaseUrl;
    std::string RepairBaseUrl;
    std::string SpareUrl1;
    std::string SpareUrl2;
    std::string LauncherVersionUrl;
    std::string LauncherInstallerUrl;
    // The Ed25519 public key that signs the launcher installer (PEM, or its one-line base64
    // body); its signature is fetched beside the installer.
    std::string LauncherInstallerPublicKey;
    // The plain file name the downloaded installer is saved under.
    std::string LauncherInstallerFileName;

    // The two editions the launcher offers, one tab each (the second tab is shown first).
    struct Edition {
        std::string Name;  // also names the edition's folder and its desktop shortcut's file
        std::string PatchListUrl;
        std::string PatchBaseUrl;
        std::string PackageBaseUrl;
        // The edition's executable inside its folder; its desktop shortcut shows this name.
        std::string ExecutableName{InstallConfig::ExecutableFileName};
    };
    Edition FirstEdition;
    Edition SecondEdition;
    // Inserted into the contact link's address.
    std::string ContactLinkArgument;

    // Transport: a private CA bundle for tests and closed deployments (empty: the system's),
    // and whether plain http/ftp is accepted for update content.
    std::string CaFile;
    bool AllowPlainTransport = false;
    long ConnectTimeoutSeconds = 20;
    long TransferTimeoutSeconds = 600;
    // Whole-request time-out of the small answers a screen waits for: the account service's
    // and the launcher version's.
    long AnswerTimeoutSeconds = 30;
    // A transfer slower than LowSpeedLimitBytes per second for LowSpeedTimeSeconds is aborted,
    // so a stalled server cannot hang a worker.
    long LowSpeedLimitBytes = 1;
    long LowSpeedTimeSeconds = 60;

    // Developer aids (the debug language overlay and the compression self-test) are added to
    // the launcher's scene only when this is on.
    bool DebugTools = false;

    // Any further text members of the file, by name.
    std::map<std::string, std::string> Extra;

    // Reads a configuration file and checks that the launcher can work with it: the secrets,
    // addresses and names it needs are present, the account service's address is https, the
    // other addresses are https (ftps for update content) or, when plain transport is allowed,
    // http (ftp), every address is one the transfers read (platform/Url.h; the error says what is
    // wrong with it), and edition and file names stay single names. Throws FileNotFoundError,
    // FormatError for a file that is no JSON object, and DeploymentSettingError.
    static DeploymentConfig Load(const std::filesystem::path& file);

    // The process's configuration: set by SetCurrent, or loaded on first use from the file named
    // by the environment variable CORVESSA_DEPLOYMENT, else deployment.json beside the executable.
    // A copy, which stays whole while another thread replaces the configuration.
    static DeploymentConfig Current();
    static void SetCurrent(DeploymentConfig config);
};

}  // namespace launchercore
