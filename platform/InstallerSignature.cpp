#include "platform/InstallerSignature.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/FileIo.h"

namespace platform::InstallerSignature {
namespace {

constexpr size_t Ed25519SignatureSize = 64;
// A signature file far larger than a signature is not read whole.
constexpr off_t SignatureFileLimit = 4096;

// Opens a regular file for reading without following a link at its name. A FIFO is opened
// without blocking, then refused. Answers the descriptor, or a closed one with `why` set.
UniqueFd OpenRegular(const std::filesystem::path& file, const char* what, std::string& why) {
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.Get() < 0) {
        const int error = errno;
        if (error == ELOOP) why = std::string(what) + " is a link: " + file.string();
        else if (error == ENOENT) why = std::string(what) + " is missing: " + file.string();
        else why = std::string(what) + " cannot be opened: " + file.string() + ": " + std::strerror(error);
        return UniqueFd();
    }
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        why = std::string(what) + " is not a regular file: " + file.string();
        return UniqueFd();
    }
    // Reads of a regular file never block; the flag only kept a FIFO from hanging the open.
    ::fcntl(fd.Get(), F_SETFL, ::fcntl(fd.Get(), F_GETFL) & ~O_NONBLOCK);
    return fd;
}

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};

std::unique_ptr<EVP_PKEY, KeyFree> ReadPublicKey(const std::string& text) {
    std::string pem = text;
    if (pem.find("-----BEGIN") == std::string::npos)
        pem = "-----BEGIN PUBLIC KEY-----\n" + text + "\n-----END PUBLIC KEY-----\n";
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!bio) return nullptr;
    std::unique_ptr<EVP_PKEY, KeyFree> key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
    if (key && EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_ED25519) key.reset();
    return key;
}

bool Verifies(EVP_PKEY* key, const std::string& message, const std::string& signature) {
    std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key) != 1) return false;
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                            signature.size(), reinterpret_cast<const unsigned char*>(message.data()),
                            message.size()) == 1;
}

}  // namespace

CheckResult Check(const std::filesystem::path& installer, const std::filesystem::path& signature,
                  const std::string& publicKey) {
    CheckResult result;
    auto key = ReadPublicKey(publicKey);
    if (!key) {
        result.Refusal = "the installer public key setting is not an Ed25519 public key";
        return result;
    }

    std::string signatureBytes;
    {
        UniqueFd fd = OpenRegular(signature, "the installer signature", result.Refusal);
        if (fd.Get() < 0) return result;
        struct stat st {};
        if (::fstat(fd.Get(), &st) != 0 || st.st_size > SignatureFileLimit || !ReadAll(fd.Get(), signatureBytes)) {
            result.Refusal = "the installer signature cannot be read: " + signature.string();
            return result;
        }
    }
    if (signatureBytes.empty()) {
        result.Refusal = "the installer signature is empty: " + signature.string();
        return result;
    }
    if (signatureBytes.size() != Ed25519SignatureSize) {
        result.Refusal = "the installer signature is not a 64-byte Ed25519 signature: " + signature.string();
        return result;
    }

    UniqueFd fd = OpenRegular(installer, "the installer", result.Refusal);
    if (fd.Get() < 0) return result;
    std::string bytes;
    if (!ReadAll(fd.Get(), bytes)) {
        result.Refusal = "the installer cannot be read: " + installer.string() + ": " + std::strerror(errno);
        return result;
    }
    if (!Verifies(key.get(), bytes, signatureBytes)) {
        result.Refusal = "the installer signature does not match the installer: " + installer.string();
        return result;
    }
    // A download arrives without the execute bit; the owner may now run what passed.
    struct stat st {};
    if (::fstat(fd.Get(), &st) == 0) ::fchmod(fd.Get(), (st.st_mode & 07777) | S_IRUSR | S_IXUSR);
    result.Installer = std::move(fd);
    return result;
}

}  // namespace platform::InstallerSignature
