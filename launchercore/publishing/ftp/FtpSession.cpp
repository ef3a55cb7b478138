/*
 * Runs the control connection of an FTP session: connecting, TLS, login, commands and their
 * replies, and the state that must survive a reconnection. Commands go through SendCommand, which
 * may first drop a connection holding unexpected data and call Connect; Connect in turn sends its
 * own commands through SendCommand, which is why the lock is re-entrant. Settings and the working
 * folder outlive a connection, whereas the transfer type and hash kinds are reset with each new
 * one. After Dispose, Connect refuses to run.
 */
#include "launchercore/publishing/ftp/FtpSession.h"

#include <openssl/crypto.h>

#include "launchercore/foundation/Errors.h"
#include "launchercore/publishing/ftp/FtpError.h"
#include "launchercore/publishing/ftp/FtpLog.h"
#include "launchercore/publishing/ftp/FtpPathUtil.h"
#include "launchercore/publishing/ftp/FtpReplyParser.h"
#include "launchercore/publishing/ftp/FtpUri.h"

namespace launchercore {
namespace {

std::string Upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// PASS and ACCT carry secrets: the trace shows the command word only.
std::string TraceText(const std::string& command) {
    // The word is compared in upper case, so "pass x" is masked too; a command without a space is
    // taken whole.
    std::string word = Upper(command.substr(0, command.find(' ')));
    if (word == "PASS" || word == "ACCT") return word + " ***";
    return command;
}

// OPENSSL_cleanse is used because the compiler may drop an ordinary overwrite of memory that is
// about to be freed. Only this copy of the password is cleared.
void Wipe(std::optional<FtpCredentials>& credentials) {
    if (credentials && !credentials->Password.empty())
        OPENSSL_cleanse(credentials->Password.data(), credentials->Password.size());
    credentials.reset();
}

}  // namespace

// The reference is to one text for the whole process, so assigning to it changes the later
// anonymous logins of ConnectUri.
std::string& FtpSession::AnonymousLogin() {
    static std::string login = "anonymous";
    return login;
}

FtpSession::FtpSession() = default;

FtpSession::~FtpSession() {
    // An exception leaving a destructor would end the process. Virtual calls made from here reach
    // this class's own versions, as any derived part is already gone.
    try {
        Dispose();
    } catch (const std::exception& e) {
        FtpLog::WriteLine(std::string("Error disposing FtpSession: ") + e.what());
    }
    // Begun operations still running use this object: they end (against the disposed session)
    // before its memory goes.
    WaitForBegunOperations();
}

// Reaches a live connection at once, whereas a new connect timeout waits for the next Connect.
void FtpSession::SetSocketPollInterval(int value) {
    settings_.SocketPollInterval = value;
    if (control_) control_->SocketPollInterval = value;
}

// Takes the lock so that the encoding cannot change between a command and its reply on another
// thread.
void FtpSession::SetEncoding(FtpEncoding value) {
    std::lock_guard guard(lock_);
    settings_.Encoding = value;
}

int FtpSession::Port() const {
    if (settings_.Port != 0) return settings_.Port;
    return settings_.TlsMode == FtpTlsMode::Implicit ? 990 : 21;
}

void FtpSession::SetCredentials(std::optional<FtpCredentials> value) {
    // The argument is a copy of its own, so passing a session its own Credentials() survives this
    // wipe.
    Wipe(settings_.Credentials);
    settings_.Credentials = std::move(value);
}

void FtpSession::SetKeepAlive(bool value) {
    settings_.KeepAlive = value;
    if (control_ && control_->IsConnected()) control_->SetKeepAlive(value);
}

FtpFeatures FtpSession::Features() {
    if (!IsConnected()) Connect();
    return features_;
}

FtpHashKind FtpSession::HashKinds() {
    if (!IsConnected()) Connect();
    return hashKinds_;
}

bool FtpSession::HasFeature(FtpFeatures features) {
    int wanted = static_cast<int>(features);
    // Every requested flag must be present, not just one of them; asking for no flags answers
    // true, though still after connecting.
    return (static_cast<int>(Features()) & wanted) == wanted;
}

bool FtpSession::IsConnected() { return control_ && control_->IsConnected(); }

std::optional<std::string> FtpSession::SystemType() {
    FtpResponse reply = SendCommand("SYST");
    if (!reply.Success()) return std::nullopt;
    return reply.Message;
}

int FtpSession::AddCertificateCheck(FtpSessionCertificateCheck handler) {
    // The number stored is the one returned, and numbers are not reused, so a stale id removes
    // nothing.
    certificateChecks_.emplace_back(nextCheckId_, std::move(handler));
    return nextCheckId_++;
}

void FtpSession::RemoveCertificateCheck(int id) {
    std::erase_if(certificateChecks_, [id](const auto& entry) { return entry.first == id; });
}

void FtpSession::RaiseCertificateCheck(FtpCertificateCheckArgs& args) {
    // Handlers run in the order they were added and share args, so a later one sees and can change
    // what an earlier one decided. A handler must not add or remove checks, as that would
    // invalidate this loop.
    for (auto& [id, handler] : certificateChecks_) handler(*this, args);
}

FtpTlsOptions FtpSession::TlsOptions() const {
    return FtpTlsOptions{settings_.ClientCertificates, settings_.TlsProtocols};
}

void FtpSession::UpgradeToTls(FtpConnectionStream& stream, const FtpConnectionStream* resumeFrom) {
    stream.ActivateEncryption(settings_.Host, TlsOptions(), resumeFrom);
}

// Classes 1 to 3 pass, so a caller that needs a completed command, as Authenticate does, must test
// the class itself.
FtpResponse FtpSession::RequireSuccess(const std::string& command) {
    FtpResponse reply = SendCommand(command);
    if (!reply.Success()) throw FtpReplyError(reply);
    return reply;
}

void FtpSession::Connect() {
    std::lock_guard guard(lock_);
    if (disposed_) throw ObjectDisposedError("FtpSession: the session has been disposed");
    // The stream object is kept across reconnections, so the certificate handler is attached just
    // once. It captures this, which is sound because the session owns the stream.
    if (!control_) {
        control_ = std::make_unique<FtpConnectionStream>();
        control_->AddValidateCertificate(
            [this](FtpConnectionStream&, FtpCertificateCheckArgs& args) { RaiseCertificateCheck(args); });
    } else if (control_->IsConnected()) {
        Disconnect();
    }
    if (settings_.Host.empty()) throw FtpError("no host is set for the FTP session");
    // A fork keeps the features copied from its parent and skips FEAT below, saving a round trip
    // per transfer. Its hash kinds therefore stay None.
    if (!isFork_) features_ = FtpFeatures::None;
    hashKinds_ = FtpHashKind::None;
    transferType_.reset();  // a new connection starts in the server's default (ASCII) mode
    control_->ConnectTimeout = settings_.ConnectTimeout;
    control_->SocketPollInterval = settings_.SocketPollInterval;
    control_->ReadTimeout = settings_.ReadTimeout;
    control_->Connect(settings_.Host, Port(), settings_.AddressFamilies);
    control_->SetKeepAlive(settings_.KeepAlive);
    // Implicit TLS has to be up before the greeting is read, since the server sends nothing in
    // clear.
    if (settings_.TlsMode == FtpTlsMode::Implicit) UpgradeToTls(*control_, nullptr);

    FtpResponse greeting = ReadResponse();
    // "120 ready in a moment" and the like come before the real greeting.
    while (greeting.Class() == FtpReplyClass::PositivePreliminary) greeting = ReadResponse();
    if (!greeting.Success()) {
        // No code means that the stream ended before a final line arrived, so there is no reply to
        // report.
        if (!greeting.Code) throw IoError("the server closed the connection before its greeting");
        throw FtpReplyError(greeting);
    }
    // AUTH TLS comes before the login so that the password travels encrypted; a refusal ends the
    // attempt instead of going on in clear.
    if (settings_.TlsMode == FtpTlsMode::Explicit) {
        FtpResponse reply = SendCommand("AUTH TLS");
        if (!reply.Success()) throw FtpTlsUnavailableError("the server refused AUTH TLS: " + reply.ErrorText());
        UpgradeToTls(*control_, nullptr);
    }
    if (settings_.Credentials) Authenticate();
    // RFC 4217 requires PBSZ before PROT; with TLS the buffer size is 0. PROT P asks for encrypted
    // data connections.
    if (control_->IsEncrypted() && settings_.ProtectDataChannel) {
        RequireSuccess("PBSZ 0");
        RequireSuccess("PROT P");
    }
    if (!isFork_) {
        FtpResponse reply = SendCommand("FEAT");
        // The features are listed in the lines before the final one. A refused FEAT leaves
        // features_ at None and is no error.
        if (reply.Success() && reply.InfoMessages) ParseFeatures(reply);
    }
    // Must follow FEAT, which tells whether UTF-8 is offered. The choice is stored in the
    // settings, so later forks start with it. The reply to OPTS is not examined.
    if (settings_.Encoding == FtpEncoding::Ascii && HasFeature(FtpFeatures::Utf8)) settings_.Encoding = FtpEncoding::Utf8;
    FtpLog::WriteLine(std::string("Text encoding: ") + (settings_.Encoding == FtpEncoding::Utf8 ? "UTF-8" : "ASCII"));
    if (settings_.Encoding == FtpEncoding::Utf8) SendCommand("OPTS UTF8 ON");
    // A reconnection returns to the folder the caller chose.
    if (workingDirectory_) RequireSuccess("CWD " + *workingDirectory_);
}

// Needs credentials to be set, which Connect checks. A 230 to USER ends the login at once, and a
// 331 leads on to PASS.
void FtpSession::Authenticate() {
    std::lock_guard guard(lock_);
    const FtpCredentials& credentials = *settings_.Credentials;
    FtpResponse reply = SendCommand("USER " + credentials.UserName);
    if (reply.Class() == FtpReplyClass::PositiveCompletion) return;  // no password needed
    if (reply.Class() != FtpReplyClass::PositiveIntermediate) throw FtpReplyError(reply);
    reply = SendCommand("PASS " + credentials.Password);
    // 332 (an account is needed) is no login.
    if (reply.Class() != FtpReplyClass::PositiveCompletion) throw FtpReplyError(reply);
}

void FtpSession::ParseFeatures(const FtpResponse& reply) { FtpAddAnnouncedFeatures(reply, features_, hashKinds_); }

void FtpSession::Disconnect() {
    std::lock_guard guard(lock_);
    if (!IsConnected()) return;
    // Quitting is clean-up: a server that has gone (or answers nonsense) fails nothing here.
    try {
        // A failed QUIT still leads to the Close below, so the connection is gone either way.
        if (!settings_.SkipQuit) SendCommand("QUIT");
    } catch (const std::exception& e) {
        FtpLog::WriteLine(std::string("FtpSession.Disconnect: error while quitting: ") + e.what());
    }
    control_->Close();
}

void FtpSession::Dispose() {
    std::lock_guard guard(lock_);
    if (disposed_) return;
    FtpLog::WriteLine("Disposing FtpSession");
    try {
        // The farewell needs the stream and the settings, so it comes before they are released.
        // disposed_ is set only afterwards and from then on keeps a late command from connecting
        // again.
        if (IsConnected()) Disconnect();
    } catch (const std::exception& e) {
        FtpLog::WriteLine(std::string("FtpSession.Dispose: error while disconnecting: ") + e.what());
    }
    try {
        control_.reset();
    } catch (const std::exception& e) {
        FtpLog::WriteLine(std::string("FtpSession.Dispose: error while closing the connection: ") + e.what());
    }
    Wipe(settings_.Credentials);
    settings_.Host.clear();
    disposed_ = true;
    DropBegunOperations();
}

void FtpSession::DisableUtf8() {
    std::lock_guard guard(lock_);
    RequireSuccess("OPTS UTF8 OFF");
    // Changed only once the server has agreed; a refusal throws and leaves both sides on the old
    // encoding.
    settings_.Encoding = FtpEncoding::Ascii;
}

// The connection, working folder, transfer type and hash kinds are not carried over, so a fork
// starts in the server's login folder. Copied handlers receive the fork as their session, and the
// copied id counter keeps new ids distinct from theirs.
std::shared_ptr<FtpSession> FtpSession::ForkSession() {
    auto fork = std::make_shared<FtpSession>();
    fork->isFork_ = true;
    fork->settings_ = settings_;
    fork->features_ = features_;
    fork->certificateChecks_ = certificateChecks_;
    fork->nextCheckId_ = nextCheckId_;
    return fork;
}

std::shared_ptr<FtpSession> FtpSession::ConnectUri(const std::string& address) {
    FtpUri uri = FtpUri::Parse(address);
    auto session = std::make_shared<FtpSession>();
    session->SetHost(uri.Host);
    session->SetPort(uri.Port);
    // ftps:// is TLS from the first byte, so the login never crosses in clear.
    if (uri.Scheme == "ftps") session->SetTlsMode(FtpTlsMode::Implicit);
    // Anonymous login is used only when the address has neither a user nor a password; a password
    // alone is sent with an empty user name.
    if (uri.User.value_or("").empty() && !uri.Password) {
        session->SetCredentials(FtpCredentials{AnonymousLogin(), AnonymousLogin()});
    } else {
        session->SetCredentials(FtpCredentials{uri.User.value_or(""), uri.Password.value_or("")});
    }
    session->Connect();
    // A trailing slash marks a folder to enter: "/pub/" leads to CWD /pub, while "/pub/file"
    // leaves the session where the login put it.
    if (!uri.PathAndQuery.empty() && uri.PathAndQuery.back() == '/') session->SetWorkingDirectory(uri.PathAndQuery);
    return session;
}

void FtpSession::DropStaleData() {
    FtpLog::WriteLine("There is stale data on the control connection; reconnecting");
    // The bytes are read only for the trace, and only in clear, since raw TLS records would be
    // unreadable. Closing makes SendCommand connect afresh.
    if (control_->IsConnected() && !control_->IsEncrypted()) {
        std::vector<uint8_t> bytes(static_cast<size_t>(control_->Available()));
        size_t read = control_->RawSocketRead(bytes);
        std::string text = FtpDecode(settings_.Encoding, {reinterpret_cast<const char*>(bytes.data()), read});
        while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
        FtpLog::Write("The stale data was: ");
        FtpLog::WriteLine(text);
    }
    control_->Close();
}

FtpResponse FtpSession::SendCommand(const std::string& command) {
    std::lock_guard guard(lock_);
    // A line break would end the command early and let the rest run as a command of its own.
    if (command.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
        throw ArgumentError("an FTP command must not contain CR, LF or NUL");
    // Bytes waiting before a command was sent, such as a 421 for an idle session, would be taken
    // for its reply, and each later reply would then belong to the command before.
    if (settings_.DiscardStaleData && control_ && control_->Available() > 0) DropStaleData();
    if (!IsConnected()) {
        // Connecting merely to quit would be pointless, so a made-up success stands in for the
        // server's reply.
        if (command == "QUIT") {
            FtpLog::WriteLine("Not sending QUIT because the connection has already been closed");
            return FtpResponse{"200", "Connection already closed.", std::nullopt};
        }
        Connect();
    }
    FtpLog::WriteLine("> " + TraceText(command));
    // However the server ended the connection (closed, reset, TLS with or without close_notify),
    // writing or reading then fails, finds the connection gone or meets its end before a reply:
    // all of it is one lost connection, after which the next command connects afresh.
    try {
        control_->WriteLine(settings_.Encoding, command);
        if (control_->IsConnected()) {
            FtpResponse reply = ReadReply();
            // A reply without a code was cut off by the end of the stream and falls through to the
            // lost-connection error.
            if (reply.Code) return reply;
        }
        control_->Close();
        throw FtpConnectionLostError(ServerAddress(), "");
    } catch (const TimeoutError&) {
        throw;  // a silent server: the stream closed itself, and the error says what happened
    } catch (const IoError& e) {
        control_->Close();
        throw FtpConnectionLostError(ServerAddress(), e.what());
    }
}

std::string FtpSession::ServerAddress() const {
    // A colon in the host means an IPv6 address, bracketed to set it apart from the port: "::1"
    // with port 21 gives "[::1]:21".
    const bool ipv6 = settings_.Host.find(':') != std::string::npos;
    return (ipv6 ? "[" + settings_.Host + "]" : settings_.Host) + ":" + std::to_string(Port());
}

// Reads a reply without sending anything, as for the greeting. It never connects, because a new
// connection would not hold the awaited reply.
FtpResponse FtpSession::ReadResponse() {
    std::lock_guard guard(lock_);
    if (!control_ || !control_->IsConnected()) throw InvalidOperationError("there is no connection to read a reply from");
    return ReadReply();
}

FtpResponse FtpSession::ReadReply() {
    // Set again for each reply, so a changed ReadTimeout takes effect without reconnecting.
    control_->ReadTimeout = settings_.ReadTimeout;
    FtpResponseBuilder builder;
    while (auto line = control_->ReadLine(settings_.Encoding)) {
        FtpLog::WriteLine(*line);
        if (builder.AddLine(*line)) break;
        if (builder.Size() > MaxReplySize) {
            // The unread rest would otherwise be taken for the answer to the next command, so the
            // connection cannot be kept.
            control_->Close();
            throw FtpError("the server's reply is longer than the limit");
        }
    }
    return builder.Response();
}

void FtpSession::SetTransferType(FtpTransferType type) {
    std::lock_guard guard(lock_);
    switch (type) {
    case FtpTransferType::Ascii: RequireSuccess("TYPE A"); break;
    case FtpTransferType::Binary: RequireSuccess("TYPE I"); break;
    default: throw FtpError("unsupported transfer type: " + std::to_string(static_cast<int>(type)));
    }
    // Recorded only after the server has accepted. It must come after the command, because sending
    // may reconnect, and Connect clears this field.
    transferType_ = type;
}

std::string FtpSession::GetWorkingDirectory() {
    FtpResponse reply = RequireSuccess("PWD");
    if (auto folder = FtpReplyParser::ParseWorkingDirectory(reply.Message.value_or(""))) return *folder;
    FtpLog::WriteLine("Failed to parse the working folder from: " + reply.Message.value_or(""));
    // Callers get a relative path meaning the current folder when the reply holds no readable one;
    // a refused PWD throws instead.
    return "./";
}

void FtpSession::SetWorkingDirectory(const std::string& path) {
    std::lock_guard guard(lock_);
    std::string folder = FtpPathUtil::Normalise(path);
    // An empty path normalises to "./" and ends here too, without a command and without altering
    // the remembered folder.
    if (folder == "." || folder == "./") return;
    RequireSuccess("CWD " + folder);
    // A reconnection starts in the login folder, where a relative name could lead elsewhere. After
    // CWD pub the server is asked for the full path, say /home/pub, and that is remembered.
    if (folder.front() != '/') {
        auto reply = SendCommand("PWD");
        auto absolute = reply.Success() ? FtpReplyParser::ParseWorkingDirectory(reply.Message.value_or(""))
                                        : std::nullopt;
        if (!absolute || absolute->empty() || absolute->front() != '/') {
            workingDirectory_.reset();  // cannot be restored exactly; better not at all
            return;
        }
        folder = *absolute;
    }
    // Reached only after the server accepted the folder, so Connect never replays one that was
    // refused here.
    workingDirectory_ = folder;
}

}  // namespace launchercore
