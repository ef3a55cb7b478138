#include "platform/InstallerSignature.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/FileIo.h"

namespace platform::InstallerSignature {
namespace {

constexpr size_t Ed25519SignatureSize = 64;
// Kernels since 6.3 want to be told that a memory file may be run; older ones refuse the flag.
#ifndef MFD_EXEC
#define MFD_EXEC 0x0010U
#endif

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

// The bytes of `fd` in a new memory file sealed against any change, or a closed descriptor with
// `why` set. `bytes` receives what the sealed file holds: the bytes that will run.
UniqueFd SealedCopy(int fd, std::string& bytes, std::string& why) {
    constexpr const char* name = "launcher-installer";
    UniqueFd memory(::memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING | MFD_EXEC));
    if (memory.Get() < 0 && errno == EINVAL)
        memory = UniqueFd(::memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING));
    std::string copy;
    const bool sealed =
        memory.Get() >= 0 && ReadAll(fd, copy) && WriteAll(memory.Get(), copy) &&
        ::fcntl(memory.Get(), F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL) == 0;
    if (!sealed || ::lseek(memory.Get(), 0, SEEK_SET) != 0 || !ReadAll(memory.Get(), bytes)) {
        why = std::string("the installer cannot be read into a sealed memory file: ") + std::strerror(errno);
        return UniqueFd();
    }
    return memory;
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
        if (::fstat(fd.Get(), &st) != 0 || static_cast<uint64_t>(st.st_size) > SignatureFileLimit ||
            !ReadAll(fd.Get(), signatureBytes)) {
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
    UniqueFd sealed = SealedCopy(fd.Get(), bytes, result.Refusal);
    if (sealed.Get() < 0) return result;
    if (!Verifies(key.get(), bytes, signatureBytes)) {
        result.Refusal = "the installer signature does not match the installer: " + installer.string();
        return result;
    }
    result.Installer = std::move(sealed);
    return result;
}

}  // namespace platform::InstallerSignature
