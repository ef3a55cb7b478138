// The file and folder operations of a session: transfers by path, sizes, times, hashes, and
// creating, renaming, deleting and probing files and folders.
#include <memory>

#include "launchercore/foundation/Errors.h"
#include "launchercore/publishing/ftp/FtpDirectoryEntry.h"
#include "launchercore/publishing/ftp/FtpError.h"
#include "launchercore/publishing/ftp/FtpLog.h"
#include "launchercore/publishing/ftp/FtpPathUtil.h"
#include "launchercore/publishing/ftp/FtpRegex.h"
#include "launchercore/publishing/ftp/FtpSession.h"
#include "launchercore/publishing/ftp/FtpUri.h"
#include "platform/Url.h"

namespace launchercore {
namespace {

// ".", "./" and "/" name the current or the root folder: nothing to create, remove or probe.
bool IsCurrentOrRoot(const std::string& normalised) {
    return normalised == "." || normalised == "./" || normalised == "/";
}

// Read in both directions: name to kind for server replies, kind to name in SetHashKind. A new
// algorithm needs an entry here and also in the loose pattern of GetRemoteHash, which lists the
// names itself.
const std::pair<const char*, FtpHashKind> HashNames[] = {
    {"SHA-1", FtpHashKind::Sha1}, {"SHA-256", FtpHashKind::Sha256}, {"SHA-512", FtpHashKind::Sha512}, {"MD5", FtpHashKind::Md5}};

}  // namespace

// Shared path behind the read, write and append calls. With ForkPerTransfer the transfer runs on a
// second session, leaving this one's control connection free for other commands; otherwise it runs
// on this session.
std::unique_ptr<FtpTransferStream> FtpSession::OpenFile(const std::string& path, FtpTransferType type, const char* verb,
                                                        int64_t offset) {
    std::lock_guard guard(lock_);
    std::shared_ptr<FtpSession> fork;
    FtpSession* session = this;
    if (settings_.ForkPerTransfer) {
        // The fork copies what the connected parent learnt: its features and the encoding
        // (UTF-8 when offered), which it does not ask for itself.
        if (!IsConnected()) Connect();
        fork = ForkSession();
        fork->Connect();
        // Relative paths are resolved by the server against the session's working folder, so the
        // fork has to be in the same one as its parent.
        fork->SetWorkingDirectory(GetWorkingDirectory());
        session = fork.get();
    }
    session->SetTransferType(type);
    // The size is asked for before the transfer starts, because afterwards the next reply on the
    // control connection belongs to the transfer. A result of -1 leaves the stream's length unset.
    int64_t size = session->GetFileSize(path);
    auto stream = session->OpenTransfer(std::string(verb) + " " + FtpPathUtil::Normalise(path), offset);
    // The stream holds a plain pointer to the session that opened it, so it must also own the
    // fork, which would otherwise be destroyed on return.
    if (fork) stream->Own(std::move(fork));
    if (size > 0) stream->SetLength(size);
    if (offset > 0) stream->SetPosition(offset);
    // Appending starts at the end of the existing file: with 1000 bytes on the server, the
    // position starts at 1000.
    if (std::string_view(verb) == "APPE" && size > 0) stream->SetPosition(size);
    return stream;
}

std::unique_ptr<FtpTransferStream> FtpSession::OpenRead(const std::string& path, FtpTransferType type, int64_t offset) {
    return OpenFile(path, type, "RETR", offset);
}

std::unique_ptr<FtpTransferStream> FtpSession::OpenWrite(const std::string& path, FtpTransferType type) {
    return OpenFile(path, type, "STOR", 0);
}

std::unique_ptr<FtpTransferStream> FtpSession::OpenAppend(const std::string& path, FtpTransferType type) {
    return OpenFile(path, type, "APPE", 0);
}

// Connects a session for this one transfer and ties its lifetime to the returned stream.
std::unique_ptr<FtpTransferStream> FtpSession::OpenFileUri(const std::string& address, FtpTransferType type,
                                                           const char* verb, int64_t offset) {
    FtpUri uri = FtpUri::Parse(address);
    if (uri.PathAndQuery.back() == '/')
        throw FormatError("The address names a folder: " + platform::Url::Redact(address));
    std::shared_ptr<FtpSession> session = ConnectUri(address);
    // The session serves nothing else, so a fork would only cost a second connection.
    session->SetForkPerTransfer(false);
    auto stream = session->OpenFile(uri.PathAndQuery, type, verb, offset);
    stream->Own(std::move(session));
    return stream;
}

std::unique_ptr<FtpTransferStream> FtpSession::OpenReadUri(const std::string& address, FtpTransferType type,
                                                           int64_t offset) {
    return OpenFileUri(address, type, "RETR", offset);
}

std::unique_ptr<FtpTransferStream> FtpSession::OpenWriteUri(const std::string& address, FtpTransferType type) {
    return OpenFileUri(address, type, "STOR", 0);
}

std::unique_ptr<FtpTransferStream> FtpSession::OpenAppendUri(const std::string& address, FtpTransferType type) {
    return OpenFileUri(address, type, "APPE", 0);
}

// Returns -1 when the server refuses SIZE or its answer is not a plain number, so callers must
// test for it before using the value.
int64_t FtpSession::GetFileSize(const std::string& path) {
    std::lock_guard guard(lock_);
    if (!IsConnected()) Connect();
    // The size a server reports can depend on the transfer type, so binary is chosen if none has
    // been set yet; a type already set is left alone.
    if (!transferType_ && SendCommand("TYPE I").Success()) transferType_ = FtpTransferType::Binary;
    FtpResponse reply = SendCommand("SIZE " + FtpPathUtil::Normalise(path));
    if (!reply.Success()) return -1;
    std::string message = reply.Message.value_or("");
    try {
        size_t used = 0;
        long long size = std::stoll(message, &used);
        // The whole message must be the number: "1024" gives 1024, while "1024 bytes" stops after
        // 4 of 10 characters and gives -1.
        return used == message.size() ? size : -1;
    } catch (const std::exception&) {
        // std::stoll throws on empty or non-numeric text and on values too large for the type.
        return -1;
    }
}

// FtpMinDate stands for a refused MDTM, so it must not be taken for a real date. The server's time
// is read as UTC.
FtpDateTime FtpSession::GetModifiedTime(const std::string& path) {
    FtpResponse reply = SendCommand("MDTM " + FtpPathUtil::Normalise(path));
    if (!reply.Success()) return FtpMinDate;
    return FtpPathUtil::ParseServerDate(reply.Message.value_or(""), FtpDateZone::Universal);
}

// An unreadable reply gives an empty FtpRemoteHash, whereas a readable one with an algorithm
// outside HashNames throws: "CRC32 0-49 ab12 name" fits the exact pattern but ends in
// NotSupportedError.
FtpRemoteHash FtpSession::GetRemoteHash(const std::string& path) {
    if (path.empty()) throw ArgumentError("GetRemoteHash: a path is required");
    FtpResponse reply = RequireSuccess("HASH " + FtpPathUtil::Normalise(path));
    // "SHA-256 0-49 169cd22282da7f147cb491e559e9dd filename.ext", else "<algorithm> <hash>".
    static const FtpRegex exact(R"(^(?<algorithm>\S+)\s+\d+-\d+\s+(?<hash>[a-f0-9]+)\s)");
    static const FtpRegex loose(R"((?<algorithm>SHA-1|SHA-256|SHA-512|MD5)\s+(?<hash>[a-f0-9]+))");
    std::string message = reply.Message.value_or("");
    auto match = exact.Find(message);
    // The loose pattern covers replies without a byte range, such as "MD5 ab12".
    if (!match) match = loose.Find(message);
    if (!match) {
        FtpLog::WriteLine("Could not read the hash reply: " + message);
        return {};
    }
    std::string algorithm = match->Group("algorithm");
    for (const auto& [name, kind] : HashNames)
        if (algorithm == name) return FtpRemoteHash{kind, match->Group("hash")};
    throw NotSupportedError("Unsupported hash algorithm: " + algorithm);
}

// OPTS HASH without an argument asks for the current algorithm. A refusal and a name not in
// HashNames both give None.
FtpHashKind FtpSession::GetHashKind() {
    FtpResponse reply = SendCommand("OPTS HASH");
    if (!reply.Success()) return FtpHashKind::None;
    for (const auto& [name, kind] : HashNames)
        if (reply.Message == name) return kind;
    return FtpHashKind::None;
}

void FtpSession::SetHashKind(FtpHashKind kind) {
    std::lock_guard guard(lock_);
    if (!IsConnected()) Connect();
    for (const auto& [name, known] : HashNames)
        if (kind == known) {
            // hashKinds_ is a set of flags, checked first so that an algorithm the server did not
            // offer is never requested.
            if ((hashKinds_ & kind) != kind) throw NotSupportedError(std::string("The server does not offer ") + name);
            RequireSuccess(std::string("OPTS HASH ") + name);
            return;
        }
    // A combination of kinds, CRC (which no check here can verify) or no kind names no one algorithm.
    throw ArgumentError("SetHashKind: exactly one of SHA-1, SHA-256, SHA-512 and MD5 is required, not " +
                        std::to_string(static_cast<int>(kind)));
}

void FtpSession::DeleteFile(const std::string& path) { RequireSuccess("DELE " + FtpPathUtil::Normalise(path)); }

namespace {

// True when `name` (normalised) names something strictly inside `folder` (normalised): a listed
// name such as "/", "../x" or "..\\..\\x" must never lead a recursive delete elsewhere.
bool LiesStrictlyBelow(const std::string& name, const std::string& folder) {
    // The trailing slash keeps "/ab" from passing as a child of "/a"; the root already ends in one
    // and must not get a second.
    std::string prefix = folder == "/" ? "/" : folder + "/";
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return false;
    size_t begin = prefix.size();
    // Using <= gives a name ending in a slash one more round: "/a/b/" under "/a" yields "b", then
    // an empty segment, and is rejected.
    while (begin <= name.size()) {
        size_t end = name.find('/', begin);
        if (end == std::string::npos) end = name.size();
        std::string_view segment(name.data() + begin, end - begin);
        if (segment.empty() || segment == "." || segment == "..") return false;
        begin = end + 1;
    }
    return true;
}

}  // namespace

// RMD works only on an empty folder, so force deletes the contents first, depth first. A failure
// part way leaves the entries already deleted gone.
void FtpSession::DeleteDirectory(const std::string& path, bool force, FtpListingOptions options) {
    std::lock_guard guard(lock_);
    if (force) {
        // The listing names entries below the folder it lists (absolute for a relative path).
        std::string folder = FtpPathUtil::Normalise(ListingFolder(path));
        for (const FtpDirectoryEntry& entry : ListDirectory(folder, options)) {
            std::string name = FtpPathUtil::Normalise(entry.FullName.value_or(""));
            std::string listed = entry.Name().value_or("");
            // The listed name is checked for backslashes separately, since name has already been
            // normalised.
            if (!LiesStrictlyBelow(name, folder) || listed.find('\\') != std::string::npos)
                throw FtpError("Refusing to delete " + listed + ": it is not inside " + folder);
            if (entry.Type == FtpEntryType::File)
                DeleteFile(name);
            else if (entry.Type == FtpEntryType::Directory)
                DeleteDirectory(name, true, options);
            else
                throw FtpError("Cannot delete an entry of kind Link: " + name);
        }
    }
    std::string folder = FtpPathUtil::Normalise(path);
    // With force, the contents of the current or root folder have been deleted by this point; only
    // the RMD is skipped.
    if (IsCurrentOrRoot(folder)) return;
    RequireSuccess("RMD " + folder);
}

// With force, missing parents are created from the top down: if only "/a" exists, "/a/b/c" creates
// "/a/b" and then itself. The recursion ends at the root, which DirectoryExists always reports as
// present.
void FtpSession::CreateDirectory(const std::string& path, bool force) {
    std::lock_guard guard(lock_);
    std::string target = FtpPathUtil::Normalise(path);
    if (IsCurrentOrRoot(target)) return;
    std::string parent = FtpPathUtil::Parent(target);
    if (parent.empty()) parent = "/";
    if (force && !DirectoryExists(parent)) {
        FtpLog::WriteLine("CreateDirectory(" + target + ", force): creating the missing parent " + parent);
        CreateDirectory(parent, true);
    } else if (DirectoryExists(target)) {
        // An existing folder counts as success. This probe is skipped after creating a parent,
        // because nothing can exist below a folder that was missing.
        return;
    }
    FtpLog::WriteLine("CreateDirectory(" + target + (force ? ", force)" : ")"));
    RequireSuccess("MKD " + target);
}

void FtpSession::Rename(const std::string& from, const std::string& to) {
    // RNTO must directly follow RNFR, so the lock is held across both to keep another thread's
    // command from coming between them.
    std::lock_guard guard(lock_);
    RequireSuccess("RNFR " + FtpPathUtil::Normalise(from));
    RequireSuccess("RNTO " + FtpPathUtil::Normalise(to));
}

// Probes by changing into the folder and back again, so any refusal of CWD, even for lack of
// rights, counts as not existing.
bool FtpSession::DirectoryExists(const std::string& path) {
    std::string folder = FtpPathUtil::Normalise(path);
    if (IsCurrentOrRoot(folder)) return true;
    std::lock_guard guard(lock_);
    // The working folder has to be read before CWD changes it, or there would be nothing to return
    // to.
    std::string former = GetWorkingDirectory();
    if (!SendCommand("CWD " + folder).Success()) return false;
    ReturnTo(former);
    return true;
}

void FtpSession::ReturnTo(const std::string& former) {
    // Failing here must not pass silently, because later relative paths would resolve against the
    // probed folder.
    if (!SendCommand("CWD " + FtpPathUtil::Normalise(former)).Success())
        throw FtpError("Could not return to the working folder " + former);
}

// Searches the parent's listing for an exact name match, so a folder or link of that name does not
// count. The parent is probed first, and a missing one gives false without a listing.
bool FtpSession::FileExists(const std::string& path, FtpListingOptions options) {
    std::lock_guard guard(lock_);
    std::string parent = FtpPathUtil::Parent(path);
    if (parent.empty()) parent = "/";
    if (!DirectoryExists(parent)) return false;
    std::string name = FtpPathUtil::FileName(FtpPathUtil::Normalise(path));
    for (const FtpDirectoryEntry& entry : ListDirectory(parent, options))
        if (entry.Type == FtpEntryType::File && entry.Name() == name) return true;
    return false;
}

}  // namespace launchercore
