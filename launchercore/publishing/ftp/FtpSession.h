#pragma once
// The system's FTP and FTPS client: one object per server session, with its settings, one
// control connection, the server's features and the re-entrant lock that serialises every
// exchange on that connection. Transfers normally run on forks: sessions of their own, made
// from this one's settings, that end with their transfer.
#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "launchercore/publishing/ftp/FtpConnectionStream.h"
#include "launchercore/publishing/ftp/FtpFeatures.h"
#include "launchercore/publishing/ftp/FtpPathUtil.h"
#include "launchercore/publishing/ftp/FtpRemoteHash.h"
#include "launchercore/publishing/ftp/FtpResponse.h"
#include "launchercore/publishing/ftp/FtpTransferStream.h"

namespace platform {
class PoolOperation;
}

namespace launchercore {

// 0 plain, 1 TLS before the greeting (port 990 by default), 2 AUTH TLS after the greeting.
enum class FtpTlsMode : int { None = 0, Implicit = 1, Explicit = 2 };

// How data connections are opened; the automatic modes fall back to PASV or PORT after a
// class-5 reply on an IPv4 control connection.
enum class FtpDataChannelMode : int {
    AutoPassive = 0,
    Passive = 1,
    PassiveControlHost = 2,
    ExtendedPassive = 3,
    AutoActive = 4,
    Active = 5,
    ExtendedActive = 6,
};

enum class FtpTransferType : int { Ascii = 0, Binary = 1 };

// How ListDirectory lists, as flags.
enum class FtpListingOptions : int {
    None = 0,
    Modify = 1,           // fill modification times with MDTM (when offered)
    Size = 2,             // fill missing sizes with SIZE (when offered)
    AllFiles = 4,         // LIST -a
    ForceList = 8,        // LIST even when the server offers MLSD
    NamesOnly = 0x10,     // NLST (unless MLSD is used), each name probed as a folder
    ResolveLinks = 0x20,  // each link gets the entry it points to
    LongList = 0x40,      // with ForceList: "LIST -l" instead of LIST
    Recursive = 0x80,     // LIST -R, following the folder headers of its output
    NoPath = 0x100,       // the listing command without the folder
};
constexpr FtpListingOptions operator|(FtpListingOptions a, FtpListingOptions b) {
    return static_cast<FtpListingOptions>(static_cast<int>(a) | static_cast<int>(b));
}
constexpr bool HasOption(FtpListingOptions options, FtpListingOptions option) {
    return (static_cast<int>(options) & static_cast<int>(option)) != 0;
}

struct FtpCredentials {
    std::string UserName;
    std::string Password;
};

class FtpSession;
class FtpDirectoryEntry;
using FtpSessionCertificateCheck = std::function<void(FtpSession&, FtpCertificateCheckArgs&)>;
// The handle of an operation begun on the platform thread pool: completion, a wait, the caller's
// state object (platform/ThreadPool.h).
using FtpAsyncResult = std::shared_ptr<platform::PoolOperation>;
using FtpAsyncCallback = std::function<void(const FtpAsyncResult&)>;

// The settings a fork copies from its parent.
struct FtpSessionSettings {
    FtpAddressFamilies AddressFamilies = FtpAddressFamilies::Any;
    std::string Host;
    int Port = 0;
    std::optional<FtpCredentials> Credentials;
    FtpEncoding Encoding = FtpEncoding::Ascii;
    std::vector<FtpClientCertificate> ClientCertificates;
    FtpDataChannelMode DataChannelMode = FtpDataChannelMode::AutoPassive;
    int ConnectTimeout = 15000;
    int ReadTimeout = 15000;
    int DataConnectTimeout = 15000;
    int DataReadTimeout = 15000;
    bool KeepAlive = false;
    FtpTlsMode TlsMode = FtpTlsMode::None;
    bool ProtectDataChannel = true;
    FtpTlsProtocols TlsProtocols = FtpTlsProtocols::Default;
    int SocketPollInterval = 15000;
    bool DiscardStaleData = true;
    int LinkDepth = 20;
    bool SkipQuit = false;
    bool ForkPerTransfer = true;
};

class FtpSession {
public:
    // User name and password of ConnectUri's anonymous login (one text serves as both).
    static std::string& AnonymousLogin();
    // Longest reply the session reads; a longer one is an FtpError.
    static constexpr size_t MaxReplySize = 256 * 1024;
    // Longest listing the session reads into memory; a longer one is an FtpError.
    static constexpr size_t MaxListingSize = 16 * 1024 * 1024;

    FtpSession();
    virtual ~FtpSession();
    FtpSession(const FtpSession&) = delete;
    FtpSession& operator=(const FtpSession&) = delete;

    // Settings. Changing them while the session is in use from another thread is the caller's race.
    FtpAddressFamilies AddressFamilies() const { return settings_.AddressFamilies; }
    void SetAddressFamilies(FtpAddressFamilies value) { settings_.AddressFamilies = value; }
    int SocketPollInterval() const { return settings_.SocketPollInterval; }
    void SetSocketPollInterval(int value);
    bool DiscardStaleData() const { return settings_.DiscardStaleData; }
    void SetDiscardStaleData(bool value) { settings_.DiscardStaleData = value; }
    bool ForkPerTransfer() const { return settings_.ForkPerTransfer; }
    void SetForkPerTransfer(bool value) { settings_.ForkPerTransfer = value; }
    bool IsFork() const { return isFork_; }
    FtpEncoding Encoding() const { return settings_.Encoding; }
    void SetEncoding(FtpEncoding value);
    const std::string& Host() const { return settings_.Host; }
    void SetHost(std::string value) { settings_.Host = std::move(value); }
    // The stored port, else 990 for implicit TLS and 21 otherwise.
    int Port() const;
    void SetPort(int value) { settings_.Port = value; }
    const std::optional<FtpCredentials>& Credentials() const { return settings_.Credentials; }
    void SetCredentials(std::optional<FtpCredentials> value);
    int LinkDepth() const { return settings_.LinkDepth; }
    void SetLinkDepth(int value) { settings_.LinkDepth = value; }
    const std::vector<FtpClientCertificate>& ClientCertificates() const { return settings_.ClientCertificates; }
    void SetClientCertificates(std::vector<FtpClientCertificate> value) { settings_.ClientCertificates = std::move(value); }
    FtpDataChannelMode DataChannelMode() const { return settings_.DataChannelMode; }
    void SetDataChannelMode(FtpDataChannelMode value) { settings_.DataChannelMode = value; }
    bool SkipQuit() const { return settings_.SkipQuit; }
    void SetSkipQuit(bool value) { settings_.SkipQuit = value; }
    int ConnectTimeout() const { return settings_.ConnectTimeout; }
    void SetConnectTimeout(int value) { settings_.ConnectTimeout = value; }
    int ReadTimeout() const { return settings_.ReadTimeout; }
    void SetReadTimeout(int value) { settings_.ReadTimeout = value; }
    int DataConnectTimeout() const { return settings_.DataConnectTimeout; }
    void SetDataConnectTimeout(int value) { settings_.DataConnectTimeout = value; }
    int DataReadTimeout() const { return settings_.DataReadTimeout; }
    void SetDataReadTimeout(int value) { settings_.DataReadTimeout = value; }
    bool KeepAlive() const { return settings_.KeepAlive; }
    void SetKeepAlive(bool value);
    FtpTlsMode TlsMode() const { return settings_.TlsMode; }
    void SetTlsMode(FtpTlsMode value) { settings_.TlsMode = value; }
    bool ProtectDataChannel() const { return settings_.ProtectDataChannel; }
    void SetProtectDataChannel(bool value) { settings_.ProtectDataChannel = value; }
    // Offered in every TLS negotiation, above the transfer policy's lowest version. Server
    // certificates are checked against the system's authorities and the policy's CA file
    // (platform/TransferPolicy.h), the one trust setting of the process.
    FtpTlsProtocols TlsProtocols() const { return settings_.TlsProtocols; }
    void SetTlsProtocols(FtpTlsProtocols value) { settings_.TlsProtocols = value; }

    // Connect first when not connected.
    FtpFeatures Features();
    FtpHashKind HashKinds();
    bool HasFeature(FtpFeatures features);
    // What is known without connecting (a fork's are its parent's features, and no hash kinds).
    FtpFeatures KnownFeatures() const { return features_; }
    FtpHashKind KnownHashKinds() const { return hashKinds_; }
    bool IsConnected();
    bool IsDisposed() const { return disposed_; }
    // SYST's message, nothing when refused.
    std::optional<std::string> SystemType();
    FtpConnectionStream* ControlConnection() const { return control_.get(); }

    // Handlers that judge server certificates; without one a certificate is accepted only when
    // the TLS layer found no policy error. Register them before the session is shared.
    int AddCertificateCheck(FtpSessionCertificateCheck handler);
    void RemoveCertificateCheck(int id);
    void RaiseCertificateCheck(FtpCertificateCheckArgs& args);

    // Connects, secures, logs in, reads the features, switches to UTF-8 when offered, and
    // returns to the folder last set with SetWorkingDirectory.
    virtual void Connect();
    virtual void Authenticate();
    virtual void ParseFeatures(const FtpResponse& reply);
    // QUIT (unless SkipQuit) and close; errors while quitting are traced and swallowed.
    virtual void Disconnect();
    // Disconnects and releases everything, wiping the password; idempotent.
    void Dispose();
    void DisableUtf8();
    // A new, unconnected session with this one's settings and certificate handlers.
    std::shared_ptr<FtpSession> ForkSession();
    // A connected session for an ftp:// or ftps:// address (ftps selects implicit TLS).
    static std::shared_ptr<FtpSession> ConnectUri(const std::string& address);

    // Sends one command (no line end; CR, LF and NUL refused) and returns its reply, whatever
    // its class. Drops stale data and reconnects first when needed. FtpConnectionLostError when
    // the connection breaks before the reply is whole; the next command then connects afresh.
    FtpResponse SendCommand(const std::string& command);
    FtpResponse ReadResponse();

    void SetTransferType(FtpTransferType type);
    std::string GetWorkingDirectory();
    void SetWorkingDirectory(const std::string& path);

    // Transfers of one remote file, on a fork of this session when ForkPerTransfer is set (the
    // stream then owns the fork; CloseWithReply ends it). Length is the remote size when known;
    // an append starts at the remote size.
    virtual std::unique_ptr<FtpTransferStream> OpenRead(const std::string& path,
                                                        FtpTransferType type = FtpTransferType::Binary, int64_t offset = 0);
    virtual std::unique_ptr<FtpTransferStream> OpenWrite(const std::string& path,
                                                         FtpTransferType type = FtpTransferType::Binary);
    virtual std::unique_ptr<FtpTransferStream> OpenAppend(const std::string& path,
                                                          FtpTransferType type = FtpTransferType::Binary);
    // The same on a session of their own for an ftp:// or ftps:// address naming a file; the
    // stream owns that session. FormatError for an address without a path or naming a folder.
    static std::unique_ptr<FtpTransferStream> OpenReadUri(const std::string& address,
                                                          FtpTransferType type = FtpTransferType::Binary, int64_t offset = 0);
    static std::unique_ptr<FtpTransferStream> OpenWriteUri(const std::string& address,
                                                           FtpTransferType type = FtpTransferType::Binary);
    static std::unique_ptr<FtpTransferStream> OpenAppendUri(const std::string& address,
                                                            FtpTransferType type = FtpTransferType::Binary);

    // -1 when the server gives no size. Asked in image mode on a connection whose transfer type
    // was never set (some servers refuse SIZE in ASCII mode); a type the caller chose stays.
    virtual int64_t GetFileSize(const std::string& path);
    // FtpMinDate when the server gives no time.
    virtual FtpDateTime GetModifiedTime(const std::string& path);
    // An empty hash when the reply cannot be read; NotSupportedError for an unknown algorithm.
    FtpRemoteHash GetRemoteHash(const std::string& path);
    // The server's current hash algorithm; None when refused or not one of SHA-1/256/512, MD5.
    FtpHashKind GetHashKind();
    // Exactly one of SHA-1/256/512 and MD5 (ArgumentError otherwise), announced by the server
    // (NotSupportedError otherwise).
    void SetHashKind(FtpHashKind kind);

    // The entries of one folder (the working folder without a path; a relative path lies below
    // the working folder), in listing order, without "." and "..": MLSD when offered unless
    // ForceList, else LIST (or NLST for NamesOnly), completed as the options ask.
    std::vector<FtpDirectoryEntry> ListDirectory(const std::string& path = {},
                                                 FtpListingOptions options = FtpListingOptions::None);
    // The raw lines of NLST, empty ones included.
    std::vector<std::string> ListNames(const std::string& path = {});
    // The entry of one path from MLST; nothing when refused. InvalidOperationError when the
    // server offers no machine listings.
    std::optional<FtpDirectoryEntry> GetEntryInfo(const std::string& path);
    // The entry a link points to, following links to links for fewer than `maximum` hops
    // (LinkDepth by default); nothing when the target is not found or the hops run out.
    // FtpError for an entry that is not a link or has no target.
    std::optional<FtpDirectoryEntry> ResolveLink(const FtpDirectoryEntry& link);
    std::optional<FtpDirectoryEntry> ResolveLink(const FtpDirectoryEntry& link, int maximum);
    std::optional<FtpDirectoryEntry> ResolveLink(const FtpDirectoryEntry& link, int maximum, int& hops);

    void DeleteFile(const std::string& path);
    // Removes a folder; with force its files and folders first (a link, or an entry whose name
    // leads outside the folder, stops it with FtpError). "/", "." and "./" send no RMD.
    void DeleteDirectory(const std::string& path, bool force = false,
                         FtpListingOptions options = FtpListingOptions::None);
    // With force, missing parents are created from the top down.
    void CreateDirectory(const std::string& path, bool force = true);
    void Rename(const std::string& from, const std::string& to);
    // Probes with CWD and returns to the working folder (FtpError when that fails).
    bool DirectoryExists(const std::string& path);
    // True only for a file (not a folder or link) of that name in an existing parent folder.
    bool FileExists(const std::string& path, FtpListingOptions options = FtpListingOptions::None);

    // Opens the data connection for a transfer command (RETR, STOR, APPE, LIST ...) in the
    // session's data-channel mode, after REST when offset > 0.
    std::unique_ptr<FtpTransferStream> OpenTransfer(const std::string& command, int64_t offset);
    std::unique_ptr<FtpTransferStream> OpenPassive(FtpDataChannelMode mode, const std::string& command, int64_t offset);
    std::unique_ptr<FtpTransferStream> OpenActive(FtpDataChannelMode mode, const std::string& command, int64_t offset);
    // Ends a transfer: reads the final reply when one is due (it must be class 2) and ends a fork.
    // A final reply that is due but never comes is an IoError; after a data time-out it is not
    // awaited: the control connection is closed (the next command reconnects) and TimeoutError
    // raised. Ending the fork never replaces the transfer's error.
    FtpResponse CloseTransfer(FtpTransferStream& stream);

    // Asynchronous pairs. Begin runs the operation on the platform thread pool and returns its
    // handle at once; when the operation has run, the handle completes and the callback (when
    // given) runs on the pool thread with it. End waits and returns the result or raises the
    // operation's error. End raises ObjectDisposedError after Dispose, InvalidOperationError for
    // a handle that is not pending here (or whose End already ran) and InvalidCastError for the
    // handle of another pair (which stays pending). End may be called from the callback. Calls
    // started together run one exchange at a time; the session waits for them when destroyed.
    // A folder removal begun with the path alone is forced.
    FtpAsyncResult BeginSendCommand(const std::string& command, FtpAsyncCallback callback = {}, std::any state = {});
    FtpResponse EndSendCommand(const FtpAsyncResult& handle);
    FtpAsyncResult BeginConnect(FtpAsyncCallback callback = {}, std::any state = {});
    void EndConnect(const FtpAsyncResult& handle);
    FtpAsyncResult BeginDisconnect(FtpAsyncCallback callback = {}, std::any state = {});
    void EndDisconnect(const FtpAsyncResult& handle);
    FtpAsyncResult BeginOpenRead(const std::string& path, FtpAsyncCallback callback = {}, std::any state = {});
    FtpAsyncResult BeginOpenRead(const std::string& path, int64_t offset, FtpAsyncCallback callback = {},
                                 std::any state = {});
    FtpAsyncResult BeginOpenRead(const std::string& path, FtpTransferType type, FtpAsyncCallback callback = {},
                                 std::any state = {});
    FtpAsyncResult BeginOpenRead(const std::string& path, FtpTransferType type, int64_t offset,
                                 FtpAsyncCallback callback = {}, std::any state = {});
    std::unique_ptr<FtpTransferStream> EndOpenRead(const FtpAsyncResult& handle);
    FtpAsyncResult BeginOpenWrite(const std::string& path, FtpAsyncCallback callback = {}, std::any state = {});
    FtpAsyncResult BeginOpenWrite(const std::string& path, FtpTransferType type, FtpAsyncCallback callback = {},
                                  std::any state = {});
    std::unique_ptr<FtpTransferStream> EndOpenWrite(const FtpAsyncResult& handle);
    FtpAsyncResult BeginOpenAppend(const std::string& path, FtpAsyncCallback callback = {}, std::any state = {});
    FtpAsyncResult BeginOpenAppend(const std::string& path, FtpTransferType type, FtpAsyncCallback callback = {},
                                   std::any state = {});
    std::unique_ptr<FtpTransferStream> EndOpenAppend(const FtpAsyncResult& handle);
    FtpAsyncResult BeginResolveLink(const FtpDirectoryEntry& link, FtpAsyncCallback callback = {}, std::any state = {});
    FtpAsyncResult BeginResolveLink(const FtpDirectoryEntry& link, int maximum, FtpAsyncCallback callback = {},
                                    std::any state = {});
    std::optional<FtpDirectoryEntry> EndResolveLink(const FtpAsyncResult& handle);
    FtpAsyncResult BeginGetEntryInfo(const std::string& path, FtpAsyncCallback callback = {}, std::any state = {});
    std::optional<FtpDirectoryEntry> EndGetEntryInfo(const FtpAsyncResult& handle);
    // Without options a begun listing fills in modification times and sizes.
    FtpAsyncResult BeginListDirectory(FtpAsyncCallback callback = {}, std::any state = {});
    FtpAsyncResult BeginListDirectory(const std::string& path, FtpAsyncCallback callback = {}, std::any state = {});
    FtpAsyncResult BeginListDirectory(const std::string& path, FtpListingOptions options, FtpAsyncCallback callback = {},
                                      std::any state = {});
    std::vector<FtpDirectoryEntry> EndListDirectory(const FtpAsyncResult& handle);
    FtpAsyncResult BeginListNames(FtpAsyncCallback callback = {}, std::any state = {});
    FtpAsyncResult BeginListNames(const std::string& path, FtpAsyncCallback callback = {}, std::any state = {});
    std::vector<std::string> EndListNames(const FtpAsyncResult& handle);
    FtpAsyncResult BeginSetTransferType(FtpTransferType type, FtpAsyncCallback callback = {}, std::any state = {});
    void EndSetTransferType(const FtpAsyncResult& handle);
    FtpAsyncResult BeginSetWorkingDirectory(const std::string& path, FtpAsyncCallback callback = {},
                                            std::any state = {});
    void EndSetWorkingDirectory(const FtpAsyncResult& handle);
    FtpAsyncResult BeginGetWorkingDirectory(FtpAsyncCallback callback = {}, std::any state = {});
    std::string EndGetWorkingDirectory(const FtpAsyncResult& handle);
    FtpAsyncResult BeginGetFileSize(const std::string& path, FtpAsyncCallback callback = {}, std::any state = {});
    int64_t EndGetFileSize(const FtpAsyncResult& handle);
    FtpAsyncResult BeginGetModifiedTime(const std::string& path, FtpAsyncCallback callback = {}, std::any state = {});
    FtpDateTime EndGetModifiedTime(const FtpAsyncResult& handle);
    FtpAsyncResult BeginDeleteFile(const std::string& path, FtpAsyncCallback callback = {}, std::any state = {});
    void EndDeleteFile(const FtpAsyncResult& handle);
    FtpAsyncResult BeginDeleteDirectory(const std::string& path, FtpAsyncCallback callback = {}, std::any state = {});
    FtpAsyncResult BeginDeleteDirectory(const std::string& path, bool force, FtpAsyncCallback callback = {},
                                        std::any state = {});
    FtpAsyncResult BeginDeleteDirectory(const std::string& path, bool force, FtpListingOptions options,
                                        FtpAsyncCallback callback = {}, std::any state = {});
    void EndDeleteDirectory(const FtpAsyncResult& handle);
    FtpAsyncResult BeginDirectoryExists(const std::string& path, FtpAsyncCallback callback = {}, std::any state = {});
    bool EndDirectoryExists(const FtpAsyncResult& handle);
    FtpAsyncResult BeginFileExists(const std::string& path, FtpAsyncCallback callback = {}, std::any state = {});
    FtpAsyncResult BeginFileExists(const std::string& path, FtpListingOptions options, FtpAsyncCallback callback = {},
                                   std::any state = {});
    bool EndFileExists(const FtpAsyncResult& handle);
    FtpAsyncResult BeginCreateDirectory(const std::string& path, FtpAsyncCallback callback = {}, std::any state = {});
    FtpAsyncResult BeginCreateDirectory(const std::string& path, bool force, FtpAsyncCallback callback = {},
                                        std::any state = {});
    void EndCreateDirectory(const FtpAsyncResult& handle);
    FtpAsyncResult BeginRename(const std::string& from, const std::string& to, FtpAsyncCallback callback = {},
                               std::any state = {});
    void EndRename(const FtpAsyncResult& handle);
    FtpAsyncResult BeginGetHashKind(FtpAsyncCallback callback = {}, std::any state = {});
    FtpHashKind EndGetHashKind(const FtpAsyncResult& handle);
    FtpAsyncResult BeginSetHashKind(FtpHashKind kind, FtpAsyncCallback callback = {}, std::any state = {});
    void EndSetHashKind(const FtpAsyncResult& handle);
    FtpAsyncResult BeginGetRemoteHash(const std::string& path, FtpAsyncCallback callback = {}, std::any state = {});
    FtpRemoteHash EndGetRemoteHash(const FtpAsyncResult& handle);

protected:
    std::recursive_mutex& Lock() { return lock_; }
    // Waits until no begun operation of this session runs any more. The destructor does it; a
    // derived session whose replacements may run begun, calls it first in its own destructor.
    void WaitForBegunOperations();
    FtpTlsOptions TlsOptions() const;

private:
    void UpgradeToTls(FtpConnectionStream& stream, const FtpConnectionStream* resumeFrom);
    void DropStaleData();
    // The reply on the control connection, which the caller found connected.
    FtpResponse ReadReply();
    // host:port of the server, for messages.
    std::string ServerAddress() const;
    void Send(std::unique_ptr<FtpTransferStream>& stream, const std::string& command, int64_t offset);
    FtpResponse RequireSuccess(const std::string& command);
    std::unique_ptr<FtpTransferStream> OpenFile(const std::string& path, FtpTransferType type, const char* verb,
                                                int64_t offset);
    // The folder a listing of `path` lists: absolute below the working folder when relative.
    std::string ListingFolder(const std::string& path);
    // The lines of one listing transfer (CR LF removed), read on this session in image mode; from
    // inside `folder` when one is given, returning to the working folder afterwards.
    std::vector<std::string> ReadListing(const std::string& command, const std::string& folder = {});
    std::vector<std::string> ReadTransferLines(const std::string& command);
    // CWD back to `former` after a visit elsewhere; FtpError when the server refuses.
    void ReturnTo(const std::string& former);
    FtpResponse ReadFinalReply(const FtpTransferStream& stream);
    static std::unique_ptr<FtpTransferStream> OpenFileUri(const std::string& address, FtpTransferType type,
                                                          const char* verb, int64_t offset);

    std::recursive_mutex lock_;
    FtpSessionSettings settings_;
    std::unique_ptr<FtpConnectionStream> control_;
    bool disposed_ = false;
    bool isFork_ = false;
    FtpFeatures features_ = FtpFeatures::None;
    FtpHashKind hashKinds_ = FtpHashKind::None;
    std::optional<FtpTransferType> transferType_;  // of the current connection, once set
    std::optional<std::string> workingDirectory_;
    std::vector<std::pair<int, FtpSessionCertificateCheck>> certificateChecks_;
    int nextCheckId_ = 1;

    // The pending-operation table of the asynchronous pairs; shared with the pool calls, which
    // count themselves in it so the session can wait for them.
    struct AsyncCalls;
    static std::shared_ptr<AsyncCalls> NewAsyncCalls();
    // Empties the table for Dispose (the calls still running finish on their own).
    void DropBegunOperations();
    std::shared_ptr<AsyncCalls> async_ = NewAsyncCalls();
    template <typename Call>
    FtpAsyncResult BeginCall(int pair, Call call, FtpAsyncCallback callback, std::any state);
    template <typename Result>
    Result EndCall(int pair, const FtpAsyncResult& handle);
};

}  // namespace launchercore
