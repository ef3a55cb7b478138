#pragma once
// What the launcher remembers about the user between runs: the interface language, the account
// service's token and profile records, and the remembered sign-in (e-mail and password of the
// last successful sign-in). The first three are entries of the engine's PlayerPrefs; the token
// record is protected per user. The remembered sign-in is a file encrypted with the byte cipher,
// protected per user and bound to this device by its fingerprint.
//
// The token and profile records are passed as their JSON text: the account records live above
// this layer and convert themselves. Main thread only. E-mail, password and tokens are never
// logged.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace launchercore {

class SessionStore {
public:
    // The language code chosen last, when one was stored.
    static std::optional<std::string> GetPreference();
    static void SetPreference(std::string_view languageCode);

    // A spare text entry; absent also when the store fails.
    static std::optional<std::string> GetSpareText();
    static void SetSpareText(std::string_view text);

    // Absent deletes the entry. The token record is stored protected, as Base64 text.
    static void SaveToken(const std::optional<std::string>& tokenJson);
    // The token record's JSON text. An entry of an earlier release (plain JSON) is read as well.
    // An entry that cannot be read or is not a JSON object is logged, deleted and answers absent.
    static std::optional<std::string> LoadToken();

    static void SaveProfile(const std::optional<std::string>& profileJson);
    // Throws FormatError when the entry is not a JSON object.
    static std::optional<std::string> LoadProfile();

    // Deletes the remembered sign-in at both locations, then, when both texts are present and
    // not empty, writes a new one at the per-user location. Failing to encrypt or write is
    // logged (the sign-in is then not remembered); failing to compute the device fingerprint or
    // to create the folder throws.
    static void SaveLogin(const std::optional<std::string>& email, const std::optional<std::string>& password);
    // Both absent unless a remembered sign-in of this device is found (per-user location first,
    // then the machine-wide one of earlier releases). Errors are logged, never thrown.
    static void TryGetSavedLogin(std::optional<std::string>& email, std::optional<std::string>& password);

    // Entry names and file locations. The spare, token and profile names are derived: the byte
    // cipher's encryption of a fixed name, read back as UTF-8 (invalid sequences become U+FFFD),
    // so they depend only on the name and the deployment's key text and stay the same across runs.
    static const std::string& LanguageEntryName();
    static const std::string& SpareEntryName();
    static const std::string& TokenEntryName();
    static const std::string& ProfileEntryName();
    static std::filesystem::path PerUserLoginFile();
    // Read and deleted, never written: only earlier releases wrote there.
    static std::filesystem::path MachineWideLoginFile();
};

}  // namespace launchercore
