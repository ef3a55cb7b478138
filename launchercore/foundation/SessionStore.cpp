/*
 * Turns each remembered item into its stored form and back. The preference entries are read and
 * written under the names from EntryNames() and LanguageEntryName(); the token record also passes
 * through the per-user protection and Base64. The sign-in file is built in layers, JSON text
 * first, then the byte cipher, then the per-user protection, and TryGetSavedLogin takes them off
 * in the reverse order, so SaveLogin and TryGetSavedLogin have to change together. SaveLogin
 * deletes at the same two locations that TryGetSavedLogin searches, so an old record cannot turn
 * up again behind a new one once both deletions succeed.
 */
#include "launchercore/foundation/SessionStore.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <nlohmann/json.hpp>
#include <vector>

#include "engine/Application.h"
#include "engine/Debug.h"
#include "engine/PlayerPrefs.h"
#include "launchercore/foundation/AppInfo.h"
#include "launchercore/foundation/AtomicFile.h"
#include "launchercore/foundation/Base64.h"
#include "launchercore/foundation/ByteCipher.h"
#include "launchercore/foundation/Errors.h"
#include "launchercore/foundation/SavedLogin.h"
#include "launchercore/foundation/Utf8.h"
#include "platform/DataProtection.h"

namespace launchercore {
namespace {

namespace fs = std::filesystem;
using engine::Debug::LogError;

constexpr const char* LoginFileName = "session.dat";
constexpr const char* MachineWideSubPath = "/Corvessa/Launcher/";

std::vector<uint8_t> ToBytes(std::string_view text) { return {text.begin(), text.end()}; }
// The view borrows the vector's memory, so it must not outlive the vector or a change to its size.
std::string_view AsText(const std::vector<uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Wipes decrypted secrets when they go out of scope.
struct Wiped {
    std::vector<uint8_t> bytes;
    // A plain memset just before the memory is freed may be optimised away; OPENSSL_cleanse is
    // not. Declaring this destructor also leaves the struct without an implicit move, so returning
    // a Wiped copies the bytes and the local original is still wiped here.
    ~Wiped() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

std::string DeriveEntryName(std::string_view nameText) {
    // The cipher's output is arbitrary bytes, while an entry name has to be text. Any change to
    // the cipher, the key text or the fixed names leads to other entry names, and what was stored
    // under the old ones is no longer found.
    return Utf8::Sanitize(AsText(ByteCipher::Encrypt(ToBytes(nameText))));
}

struct Names {
    std::string spare = DeriveEntryName("launcher.spare");
    std::string token = DeriveEntryName("launcher.token");
    std::string profile = DeriveEntryName("launcher.profile");
};

const Names& EntryNames() {
    // Built on the first call rather than at program start, because the derivation needs the
    // deployment's key text. When it throws, the static stays uninitialised and the next call
    // tries again.
    static const Names names;
    return names;
}

// Throws FormatError unless the text is a JSON object; the message never quotes the text.
void RequireJsonObject(std::string_view text, const char* what) {
    // The last argument turns parse exceptions off, since the library's own messages can quote the
    // input. Bad text then gives a discarded value, and valid JSON of another kind, such as [1],
    // is refused by the is_object test.
    nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) throw FormatError(std::string(what) + " is not a JSON object");
}

std::optional<std::string> ReadEntry(const std::string& name) {
    // Asking for the key first keeps an absent entry apart from one that holds an empty text.
    if (!engine::PlayerPrefs::HasKey(name)) return std::nullopt;
    return engine::PlayerPrefs::GetString(name);
}

// Only an absent value deletes the entry; an empty text is stored as an empty entry.
void WriteOrDelete(const std::string& name, const std::optional<std::string>& value) {
    if (value)
        engine::PlayerPrefs::SetString(name, *value);
    else
        engine::PlayerPrefs::DeleteKey(name);
}

// Creates the missing folders with mode 0700. Throws IoError.
void EnsurePrivateFolder(const fs::path& folder) {
    fs::path partial;
    // Walks the path from its root: for /a/b it tries "/", "/a" and "/a/b". A folder that is
    // already there answers EEXIST and keeps the mode it has, so 0700 applies just to the folders
    // created here.
    for (const auto& part : folder) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) ThrowIoError("cannot create folder", partial, errno);
    }
}

// Writes the bytes to a private (0600) temporary file in the same folder and renames it over the file.
void WritePrivateFile(const fs::path& file, const std::vector<uint8_t>& bytes) {
    AtomicFile out(file, platform::FileMode::Private);
    out.Write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    out.Commit(true);
}

// The file's bytes, or nothing when it does not exist. Opened without blocking (a planted FIFO)
// and without following links, it is read only when it is a regular file of this user; a file of
// the machine-wide location also only when others cannot write it. Otherwise it is skipped.
std::optional<Wiped> ReadLoginFile(const fs::path& file, bool machineWide) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) return std::nullopt;
        // With O_NOFOLLOW, open reports a link as the last path component by ELOOP. That counts as
        // nothing remembered, not as an error.
        if (errno == ELOOP) {
            engine::Debug::LogWarning("skipped a remembered sign-in that is a link: " + file.string());
            return std::nullopt;
        }
        ThrowIoError("cannot open", file, errno);
    }
    // Closes the descriptor on every way out below, the throwing ones included.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st{};
    // Asks about the open descriptor, not the path, so the file that is checked is the one that is
    // read even if the path is replaced in between.
    if (::fstat(fd, &st) != 0) ThrowIoError("cannot read", file, errno);
    // At the machine-wide location mode 0644 passes and 0664 is skipped. The write bits are not
    // looked at for the per-user file.
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (machineWide && (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)) {
        engine::Debug::LogWarning("skipped a remembered sign-in that does not belong to this user or that others can change: " +
                                  file.string());
        return std::nullopt;
    }
    Wiped content;
    uint8_t buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal that arrives before any byte was read ends the call with EINTR; the read is
        // simply repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ThrowIoError("cannot read", file, errno);
        if (n == 0) break;
        content.bytes.insert(content.bytes.end(), buffer, buffer + n);
    }
    // The stack buffer still holds the last bytes read and, unlike content, has no destructor that
    // wipes it.
    OPENSSL_cleanse(buffer, sizeof buffer);
    return content;
}

}  // namespace

// Not derived: the texts load also when the deployment's key text is missing (the start-up error
// is shown in the user's language).
const std::string& SessionStore::LanguageEntryName() {
    static const std::string name = "launcher.language";
    return name;
}
const std::string& SessionStore::SpareEntryName() { return EntryNames().spare; }
const std::string& SessionStore::TokenEntryName() { return EntryNames().token; }
const std::string& SessionStore::ProfileEntryName() { return EntryNames().profile; }

fs::path SessionStore::PerUserLoginFile() { return engine::Application::PersistentDataPath() / LoginFileName; }

fs::path SessionStore::MachineWideLoginFile() {
    // Joined as text because the sub-path starts with a slash: the path operator / would take it
    // as absolute and drop the folder on its left.
    return fs::path(engine::Application::CommonAppDataFolder().string() + MachineWideSubPath) / LoginFileName;
}

std::optional<std::string> SessionStore::GetPreference() { return ReadEntry(LanguageEntryName()); }
void SessionStore::SetPreference(std::string_view languageCode) {
    engine::PlayerPrefs::SetString(LanguageEntryName(), std::string(languageCode));
}

std::optional<std::string> SessionStore::GetSpareText() {
    // The name is looked up inside the try as well, so a failure to derive it also answers absent.
    try {
        return ReadEntry(SpareEntryName());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}
void SessionStore::SetSpareText(std::string_view text) { engine::PlayerPrefs::SetString(SpareEntryName(), std::string(text)); }

void SessionStore::SaveToken(const std::optional<std::string>& tokenJson) {
    if (!tokenJson) {
        engine::PlayerPrefs::DeleteKey(TokenEntryName());
        return;
    }
    // The protected form is raw bytes and PlayerPrefs holds text, hence the Base64 step. LoadToken
    // undoes the two in reverse.
    engine::PlayerPrefs::SetString(TokenEntryName(), Base64::Encode(platform::DataProtection::Protect(ToBytes(*tokenJson))));
}

std::optional<std::string> SessionStore::LoadToken() {
    // Taken outside the try because the handler needs the name to delete the entry. A failure to
    // derive it therefore reaches the caller and is not mistaken for a damaged record.
    const std::string& name = TokenEntryName();
    try {
        std::optional<std::string> stored = ReadEntry(name);
        if (!stored) return std::nullopt;
        std::optional<std::vector<uint8_t>> plain;
        try {
            plain = platform::DataProtection::Unprotect(Base64::Decode(*stored));
        } catch (const FormatError&) {
            // Not Base64: the plain JSON text of an earlier release.
        }
        // The stored text is used as it stands in two cases: it was not Base64, or Unprotect gave
        // nothing. In the second case it is still Base64, which can never be a JSON object, so the
        // check below throws and the handler discards the entry.
        std::string json = plain ? Utf8::Sanitize(AsText(*plain)) : *stored;
        if (plain) OPENSSL_cleanse(plain->data(), plain->size());
        RequireJsonObject(json, "the stored token record");
        return json;
    } catch (const std::exception& e) {
        LogError(std::string("cannot read the stored token record, it is discarded: ") + e.what());
        engine::PlayerPrefs::DeleteKey(name);
        return std::nullopt;
    }
}

void SessionStore::SaveProfile(const std::optional<std::string>& profileJson) { WriteOrDelete(ProfileEntryName(), profileJson); }

std::optional<std::string> SessionStore::LoadProfile() {
    std::optional<std::string> json = ReadEntry(ProfileEntryName());
    // Unlike LoadToken, a bad record is left in place and the exception goes to the caller, so
    // each later load throws again until SaveProfile replaces or deletes the entry.
    if (json) RequireJsonObject(*json, "the stored profile record");
    return json;
}

void SessionStore::SaveLogin(const std::optional<std::string>& email, const std::optional<std::string>& password) {
    // Runs before the texts are looked at, so calling with absent or empty texts is the way to
    // forget a sign-in. A failure at one location does not keep the other from being tried.
    for (const fs::path& file : {PerUserLoginFile(), MachineWideLoginFile()}) {
        std::error_code ec;
        // A file that does not exist is no error for this overload: it returns false and leaves ec
        // clear, so only real failures are logged.
        fs::remove(file, ec);
        if (ec) LogError("cannot delete the remembered sign-in " + file.string() + ": " + ec.message());
    }
    if (!email || email->empty() || !password || password->empty()) return;

    SavedLogin login{AppInfo::DeviceFingerprint(), *email, *password};
    fs::path file = PerUserLoginFile();
    EnsurePrivateFolder(file.parent_path());
    // The handler keeps control in this function, so the password copy in login is wiped after a
    // failed write too.
    try {
        Wiped json{ToBytes(login.ToJson())};
        Wiped encrypted{ByteCipher::Encrypt(json.bytes)};
        WritePrivateFile(file, platform::DataProtection::Protect(encrypted.bytes));
    } catch (const std::exception& e) {
        LogError(std::string("cannot save the remembered sign-in: ") + e.what());
    }
    OPENSSL_cleanse(login.Password.data(), login.Password.size());
}

void SessionStore::TryGetSavedLogin(std::optional<std::string>& email, std::optional<std::string>& password) {
    // Clears what the caller passed in, so old values cannot be taken for a remembered sign-in
    // when nothing is found.
    email.reset();
    password.reset();
    // A file that is missing, skipped, unreadable or from another device moves the search on to
    // the machine-wide location; the first match ends it.
    for (bool machineWide : {false, true}) {
        fs::path file = machineWide ? MachineWideLoginFile() : PerUserLoginFile();
        try {
            std::optional<Wiped> content = ReadLoginFile(file, machineWide);
            if (!content) continue;
            std::optional<std::vector<uint8_t>> unprotected = platform::DataProtection::Unprotect(content->bytes);
            // Bytes that do not unprotect are taken as a file of an earlier release.
            Wiped plain{unprotected ? std::move(*unprotected) : content->bytes};
            Wiped json{ByteCipher::Decrypt(plain.bytes)};
            SavedLogin login = SavedLogin::FromJson(Utf8::Sanitize(AsText(json.bytes)));
            std::string fingerprint = AppInfo::DeviceFingerprint();
            // The empty test matters because FromJson leaves a missing fingerprint empty: without
            // it, an unknown device would match a record that names none.
            if (fingerprint.empty() || fingerprint != login.DeviceFingerprint) continue;
            email = std::move(login.Email);
            password = std::move(login.Password);
            return;
        } catch (const std::exception& e) {
            LogError("cannot read the remembered sign-in " + file.string() + ": " + e.what());
            email.reset();
            password.reset();
        }
    }
}

}  // namespace launchercore
