#pragma once
// The settings record of an installation: server addresses, retry count, executable and
// shortcut names, credentials and a few flags, in a form that is stored as a file and copied
// onto an InstallConfig. The settings file is the record's XML text encrypted with the text
// cipher and the configuration's pass phrase.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace launchercore {

struct InstallConfig;

struct InstallSettings {
    // The defaults: the deployment's addresses and credentials, the configuration's default
    // names. DownloadRetries (0) and InstallNextToLauncher (false) differ from InstallConfig's
    // defaults on purpose, so a file that omits them changes them.
    InstallSettings();

    std::string PatchListUrl;
    std::string PatchBaseUrl;
    std::string InstallBaseUrl;
    std::string RepairBaseUrl;
    int16_t DownloadRetries = 0;
    std::string SpareUrl1;
    std::string SpareUrl2;
    std::string ExecutableName;
    std::string ShortcutName;
    bool UseCredentials = false;
    std::string ServerUser;
    std::string ServerPassword;  // secret: never logged or shown
    bool InstallNextToLauncher = false;
    std::string ProgramFolderName;
    bool SpareFlag1 = true;
    bool SpareFlag2 = true;
    bool SpareFlag3 = true;
    bool SpareFlag4 = false;
    bool SpareFlag5 = true;

    // Copies the fields onto the configuration. ExecutablePath becomes RootFolder/ExecutableName
    // and ProgramFilesFolder the system program-files folder joined with ProgramFolderName; no
    // other derived path is recomputed.
    void ApplyTo(InstallConfig& config) const;

    // Throws FormatError (naming the field and what is wrong, never its value) unless the
    // executable, shortcut and program-folder names are plain file names and every address is
    // empty or an http, https, ftp or ftps address the transfers read (platform/Url.h).
    void Validate() const;

    // An XML declaration, an InstallSettings root and one element per field in declaration order.
    static std::string ToXml(const InstallSettings& settings);
    // Elements missing from the text keep their default; unknown elements are ignored. Throws
    // FormatError for malformed XML, another root element, or an element whose text does not
    // convert to its field's type.
    static InstallSettings FromXml(std::string_view xml);

    // Reads the settings file: decrypts it with the pass phrase, reads the XML and validates the
    // record. Throws FileNotFoundError when the file is missing, IoError when it cannot be read,
    // and the cipher's or FromXml's errors, or Validate's FormatError.
    static InstallSettings ReadFile(const std::filesystem::path& file, std::string_view passPhrase);

    friend bool operator==(const InstallSettings&, const InstallSettings&) = default;
};

}  // namespace launchercore
