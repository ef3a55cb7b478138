/*
 * Encrypts and authenticates small blobs with AES-256-GCM under a per-user random key kept in a
 * private file. Protect loads the key, creating folder and file on first use, and returns magic,
 * nonce, ciphertext and tag in one buffer; Unprotect takes that buffer apart and gives the bytes
 * back only if the tag matches. Both go through LoadKey and NewContext, so key checks and cipher
 * set-up are the same in each direction. Losing or replacing the key file makes earlier output
 * unreadable. The folder override is the one piece of shared state, guarded by folderLock.
 */
#include "platform/DataProtection.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "platform/AtomicFile.h"
#include "platform/UniqueFd.h"
#include "platform/UserFolders.h"

namespace platform::DataProtection {
namespace {

namespace fs = std::filesystem;

// Marks the format and is also authenticated with the data, see NewContext. Changing it or the
// sizes below makes existing blobs unreadable.
constexpr std::array<uint8_t, 4> Magic = {'C', 'V', 'P', '1'};
constexpr size_t KeySize = 32;
constexpr size_t NonceSize = 12;
constexpr size_t TagSize = 16;
constexpr const char* KeyFileName = "protection.key";

std::mutex folderLock;
std::optional<fs::path> folderOverride;

// Wipes the key bytes when it goes out of scope, on exceptions too. Pass it by reference, so that
// no further copies are made.
struct Key {
    std::array<uint8_t, KeySize> bytes{};
    ~Key() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

[[noreturn]] void Fail(const std::string& what, const fs::path& path, int errorNumber) {
    throw ProtectionError(what + ": " + path.string() + ": " + std::strerror(errorNumber));
}

fs::path DefaultFolder() {
    auto data = UserFolders::Xdg("XDG_DATA_HOME", ".local/share");
    if (!data) throw ProtectionError("cannot find the user's home folder");
    return *data / "corvessa" / "protection";
}

void EnsureFolder(const fs::path& folder) {
    try {
        UserFolders::CreatePrivateFolders(folder);
    } catch (const fs::filesystem_error& e) {
        Fail("cannot create the key folder", e.path1(), e.code().value());
    }
}

// Reads the key from an open key file after checking that only this user can read it.
void ReadKey(int fd, const fs::path& file, Key& key) {
    // The checks use the open descriptor, not the path, so they concern the very file that is read
    // even if the name is changed meanwhile.
    struct stat st{};
    if (::fstat(fd, &st) != 0) Fail("cannot read the key file", file, errno);
    // A mode of 0640 gives 0640 & 077 = 040 and is refused; 0600 gives 0.
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
        throw ProtectionError("the key file is not private to this user: " + file.string());
    if (st.st_size != static_cast<off_t>(KeySize)) throw ProtectionError("the key file is damaged: " + file.string());
    size_t done = 0;
    while (done < KeySize) {
        ssize_t n = ::read(fd, key.bytes.data() + done, KeySize - done);
        if (n < 0 && errno == EINTR) continue;
        // A read of 0 means the file became shorter after the size check; errno is not set then,
        // so EIO stands in.
        if (n <= 0) Fail("cannot read the key file", file, n < 0 ? errno : EIO);
        done += static_cast<size_t>(n);
    }
}

// Writes a new random key to a private file that appears under the key file name complete or
// not at all, never replacing one; when another process won the race, its key is used.
void CreateKeyFile(const fs::path& file) {
    Key key;
    if (RAND_bytes(key.bytes.data(), KeySize) != 1) throw ProtectionError("no random bytes for the key");
    try {
        AtomicFile out(file, FileMode::Private);
        out.Write(key.bytes.data(), KeySize);
        out.Commit(false);
    } catch (const fs::filesystem_error& e) {
        // EEXIST means another process has put its key in place first. This key is dropped, and
        // LoadKey reads the file that won.
        if (e.code().value() != EEXIST) Fail("cannot create the key file", file, e.code().value());
    }
}

// Answers false when there is no key file and create is false.
bool LoadKey(bool create, Key& key) {
    fs::path folder = KeyFolder();
    fs::path file = folder / KeyFileName;
    if (create) EnsureFolder(folder);
    // The first round may find no file and create one; the second opens what is now there. The key
    // is always taken from the file, so processes that race end up with the same one.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // O_NOFOLLOW makes a symbolic link under the key file name an error instead of a key from
        // elsewhere.
        UniqueFd in(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (in.Get() >= 0) {
            ReadKey(in.Get(), file, key);
            return true;
        }
        if (errno != ENOENT) Fail("cannot open the key file", file, errno);
        if (!create) return false;
        CreateKeyFile(file);
    }
    throw ProtectionError("cannot create the key file: " + file.string());
}

// The order matters: the cipher is chosen first, then the nonce length, and only then are key and
// nonce set, with -1 keeping the direction. The update without an output buffer feeds Magic in as
// additional authenticated data, so the tag covers it although it is not encrypted.
CipherContext NewContext(const Key& key, const uint8_t* nonce, bool encrypt) {
    CipherContext ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    if (!ctx || !EVP_CipherInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr, encrypt ? 1 : 0) ||
        !EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, NonceSize, nullptr) ||
        !EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, key.bytes.data(), nonce, -1) ||
        !EVP_CipherUpdate(ctx.get(), nullptr, &len, Magic.data(), Magic.size()))
        throw ProtectionError("cannot set up the protection cipher");
    return ctx;
}

}  // namespace

fs::path KeyFolder() {
    {
        std::lock_guard guard(folderLock);
        if (folderOverride) return *folderOverride;
    }
    return DefaultFolder();
}

void SetKeyFolder(const fs::path& folder) {
    std::lock_guard guard(folderLock);
    // Made absolute at once, so a later change of the working directory does not move the key
    // folder.
    folderOverride = fs::absolute(folder);
}

std::vector<uint8_t> Protect(std::span<const uint8_t> plain) {
    // The cipher calls take int lengths. The margin of 64 also covers the 32 bytes added here, so
    // the result stays within the limit that Unprotect accepts.
    if (plain.size() > static_cast<size_t>(INT_MAX) - 64) throw ProtectionError("too many bytes to protect");
    Key key;
    LoadKey(true, key);

    // 10 plain bytes become 4 + 12 + 10 + 16 = 42. GCM needs no padding, so the ciphertext is as
    // long as the plain text.
    std::vector<uint8_t> out(Magic.size() + NonceSize + plain.size() + TagSize);
    std::copy(Magic.begin(), Magic.end(), out.begin());
    uint8_t* nonce = out.data() + Magic.size();
    // GCM must not see the same nonce twice under one key, so each call draws a new one; equal
    // input therefore gives different output.
    if (RAND_bytes(nonce, NonceSize) != 1) throw ProtectionError("no random bytes for the nonce");

    CipherContext ctx = NewContext(key, nonce, true);
    uint8_t* body = nonce + NonceSize;
    int written = 0, finalWritten = 0;
    if (!EVP_CipherUpdate(ctx.get(), body, &written, plain.data(), static_cast<int>(plain.size())) ||
        !EVP_CipherFinal_ex(ctx.get(), body + written, &finalWritten) ||
        !EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, TagSize, body + plain.size()))
        throw ProtectionError("protection cipher failed");
    return out;
}

std::optional<std::vector<uint8_t>> Unprotect(std::span<const uint8_t> data) {
    // The shortest valid input is 32 bytes, which is protected empty content.
    if (data.size() < Magic.size() + NonceSize + TagSize || !std::equal(Magic.begin(), Magic.end(), data.begin()))
        return std::nullopt;
    if (data.size() > static_cast<size_t>(INT_MAX)) return std::nullopt;
    Key key;
    // No key is created here: a new one could not open existing data. A key file that exists but
    // fails its checks raises ProtectionError instead of giving no value.
    if (!LoadKey(false, key)) return std::nullopt;

    const uint8_t* nonce = data.data() + Magic.size();
    const uint8_t* body = nonce + NonceSize;
    size_t bodySize = data.size() - Magic.size() - NonceSize - TagSize;
    std::array<uint8_t, TagSize> tag{};
    std::copy_n(body + bodySize, TagSize, tag.begin());

    CipherContext ctx = NewContext(key, nonce, false);
    std::vector<uint8_t> plain(bodySize + 16);
    int written = 0, finalWritten = 0;
    if (!EVP_CipherUpdate(ctx.get(), plain.data(), &written, body, static_cast<int>(bodySize)) ||
        !EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, TagSize, tag.data()))
        throw ProtectionError("protection cipher failed");
    // The tag is compared only in this call. Until it succeeds the decrypted bytes are unverified,
    // so on a mismatch they are wiped and not returned.
    if (EVP_CipherFinal_ex(ctx.get(), plain.data() + written, &finalWritten) != 1) {
        OPENSSL_cleanse(plain.data(), plain.size());
        return std::nullopt;  // wrong key or damaged bytes
    }
    plain.resize(static_cast<size_t>(written + finalWritten));
    return plain;
}

}  // namespace platform::DataProtection
