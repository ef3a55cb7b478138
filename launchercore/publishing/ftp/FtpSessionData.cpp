// FtpSession: data connections (passive and active) and the end of a transfer.
#include <exception>

#include "launchercore/foundation/Errors.h"
#include "launchercore/publishing/ftp/FtpError.h"
#include "launchercore/publishing/ftp/FtpLog.h"
#include "launchercore/publishing/ftp/FtpReplyParser.h"
#include "launchercore/publishing/ftp/FtpSession.h"

namespace launchercore {

// Opens the data connection for one transfer command and returns its stream. The mode from
// settings_ is fitted to the address family of the control connection, then leads to OpenPassive,
// which connects out, or OpenActive, which listens; both issue the command through Send.
// CloseTransfer later collects the final reply. The helpers take lock_ again while it is held
// here, so it has to be a recursive mutex.
std::unique_ptr<FtpTransferStream> FtpSession::OpenTransfer(const std::string& command, int64_t offset) {
    std::lock_guard guard(lock_);
    if (!IsConnected()) Connect();
    FtpDataChannelMode mode = settings_.DataChannelMode;
    // PASV and PORT can carry only an IPv4 address. The two Auto modes need no change here: they
    // begin with the extended command and fall back only when the local address is IPv4.
    if (control_->LocalEndPoint()->IsIPv6()) {
        if (mode == FtpDataChannelMode::Passive || mode == FtpDataChannelMode::PassiveControlHost) {
            FtpLog::WriteLine("PASV is not possible over IPv6; using EPSV");
            mode = FtpDataChannelMode::ExtendedPassive;
        } else if (mode == FtpDataChannelMode::Active) {
            FtpLog::WriteLine("PORT is not possible over IPv6; using EPRT");
            mode = FtpDataChannelMode::ExtendedActive;
        }
    }
    switch (mode) {
    case FtpDataChannelMode::AutoPassive:
    case FtpDataChannelMode::Passive:
    case FtpDataChannelMode::PassiveControlHost:
    case FtpDataChannelMode::ExtendedPassive: return OpenPassive(mode, command, offset);
    case FtpDataChannelMode::AutoActive:
    case FtpDataChannelMode::Active:
    case FtpDataChannelMode::ExtendedActive: return OpenActive(mode, command, offset);
    }
    throw InvalidOperationError("unsupported data connection type: " + std::to_string(static_cast<int>(mode)));
}

void FtpSession::Send(std::unique_ptr<FtpTransferStream>& stream, const std::string& command, int64_t offset) {
    // REST applies to the command that follows it, so nothing may be sent between the two. An
    // offset of 0 sends no REST.
    if (offset > 0) {
        FtpResponse reply = SendCommand("REST " + std::to_string(offset));
        if (!reply.Success()) {
            stream->Close();
            throw FtpReplyError(reply);
        }
    }
    FtpResponse reply = SendCommand(command);
    if (!reply.Success()) {
        stream->Close();
        throw FtpReplyError(reply);
    }
    // CloseTransfer looks at this stored reply to decide whether a final one is still due.
    stream->SetResponse(reply);
}

// The server is already listening once it has answered PASV or EPSV, so the connection is made
// first and the transfer command sent after it.
std::unique_ptr<FtpTransferStream> FtpSession::OpenPassive(FtpDataChannelMode mode, const std::string& command,
                                                           int64_t offset) {
    std::lock_guard guard(lock_);
    if (!control_) throw InvalidOperationError("there is no control connection for a data connection");
    FtpEndPoint local = *control_->LocalEndPoint();
    // The data connection goes to the server we talk to, whatever address a reply names.
    std::string host = control_->RemoteEndPoint()->Address;
    int port = 0;
    if (mode == FtpDataChannelMode::Passive || mode == FtpDataChannelMode::PassiveControlHost) {
        if (!local.IsIPv4()) throw FtpError("PASV supports IPv4 only");
        FtpResponse reply = SendCommand("PASV");
        if (!reply.Success()) throw FtpReplyError(reply);
        auto address = FtpReplyParser::ParsePassive(reply.Message.value_or(""));
        if (!address) throw FtpError("malformed PASV reply: " + reply.Message.value_or(""));
        if (mode == FtpDataChannelMode::PassiveControlHost) {
            // Only this mode connects to the configured host instead of the control connection's
            // peer address; the port still comes from the reply.
            host = settings_.Host;
        } else if (address->Host != host) {
            FtpLog::WriteLine("The PASV reply names " + address->Host + ", not the server " + host +
                              "; connecting to the server");
        }
        port = address->Port;
    } else {
        FtpResponse reply = SendCommand("EPSV");
        if (!reply.Success()) {
            // A 5xx reply such as 500 means the server will not do EPSV, so AutoPassive tries PASV
            // once; a 4xx reply is thrown instead. The nested call runs in Passive mode and cannot
            // reach this branch again.
            if (mode == FtpDataChannelMode::AutoPassive && reply.Class() == FtpReplyClass::PermanentNegative &&
                local.IsIPv4())
                return OpenPassive(FtpDataChannelMode::Passive, command, offset);
            throw FtpReplyError(reply);
        }
        // An EPSV reply carries a port and no address, so host stays the control connection's
        // peer.
        auto extended = FtpReplyParser::ParseExtendedPassive(reply.Message.value_or(""));
        if (!extended) throw FtpError("unusable EPSV reply: " + reply.Message.value_or(""));
        port = *extended;
    }
    auto stream = std::make_unique<FtpTransferStream>(this);
    stream->ConnectTimeout = settings_.DataConnectTimeout;
    stream->ReadTimeout = settings_.DataReadTimeout;
    stream->Connect(host, port, settings_.AddressFamilies);
    stream->SetKeepAlive(settings_.KeepAlive);
    Send(stream, command, offset);
    // The handshake follows Send because the server takes up TLS on the data connection only after
    // it has accepted the transfer command.
    if (settings_.ProtectDataChannel && settings_.TlsMode != FtpTlsMode::None) UpgradeToTls(*stream, control_.get());
    return stream;
}

// The listener must exist before EPRT or PORT is sent, since the command tells the server which
// port to connect to.
std::unique_ptr<FtpTransferStream> FtpSession::OpenActive(FtpDataChannelMode mode, const std::string& command,
                                                          int64_t offset) {
    std::lock_guard guard(lock_);
    if (!control_) throw InvalidOperationError("there is no control connection for a data connection");
    auto stream = std::make_unique<FtpTransferStream>(this);
    FtpEndPoint local = *control_->LocalEndPoint();
    std::string peer = control_->RemoteEndPoint()->Address;
    // Port 0 lets the system pick a free port; the real number is read back from the stream on the
    // next line.
    stream->Listen(FtpEndPoint{local.Address, 0, local.Family});
    FtpEndPoint listening = *stream->LocalEndPoint();
    if (mode == FtpDataChannelMode::AutoActive || mode == FtpDataChannelMode::ExtendedActive) {
        if (!listening.IsIPv4() && !listening.IsIPv6()) {
            stream->Close();
            throw InvalidOperationError("unsupported address family for EPRT");
        }
        // The protocol field is 1 for IPv4 and 2 for IPv6, so an IPv4 listener on port 50000 sends
        // |1|address|50000|.
        FtpResponse reply = SendCommand("EPRT |" + std::string(listening.IsIPv4() ? "1" : "2") + "|" +
                                        listening.Address + "|" + std::to_string(listening.Port) + "|");
        if (!reply.Success()) {
            stream->Close();
            if (mode == FtpDataChannelMode::AutoActive && reply.Class() == FtpReplyClass::PermanentNegative &&
                local.IsIPv4()) {
                // This stream is destroyed only after the nested OpenActive returns, so it is
                // detached from the session before the retry sets up a listener of its own.
                stream->SetSession(nullptr);
                return OpenActive(FtpDataChannelMode::Active, command, offset);
            }
            throw FtpReplyError(reply);
        }
    } else {
        if (!local.IsIPv4()) {
            stream->Close();
            throw FtpError("PORT supports IPv4 only");
        }
        std::string address = listening.Address;
        for (char& c : address)
            if (c == '.') c = ',';
        // PORT takes the address and port as comma-separated bytes, high byte of the port first:
        // 50000 becomes 195,80, as 195 * 256 + 80 = 50000.
        FtpResponse reply = SendCommand("PORT " + address + "," + std::to_string(listening.Port / 256) + "," +
                                        std::to_string(listening.Port % 256));
        if (!reply.Success()) {
            stream->Close();
            throw FtpReplyError(reply);
        }
    }
    // The server connects back only after it accepts the transfer command, so Accept has to come
    // after Send.
    Send(stream, command, offset);
    // Only the server we talk to may connect; anyone else is turned away.
    if (!stream->Accept(peer, settings_.DataConnectTimeout)) {
        stream->Close();
        throw TimeoutError("the server did not connect to the data port in time");
    }
    if (settings_.ProtectDataChannel && settings_.TlsMode != FtpTlsMode::None) UpgradeToTls(*stream, control_.get());
    stream->SetKeepAlive(settings_.KeepAlive);
    stream->ReadTimeout = settings_.DataReadTimeout;
    return stream;
}

// Returns only a 2xx reply, such as 226. A timed-out stream, a lost control connection and any
// other reply class each end in an exception.
FtpResponse FtpSession::ReadFinalReply(const FtpTransferStream& stream) {
    if (stream.TimedOut()) {
        // The server went silent: its final reply would keep us waiting a further whole time-out,
        // and one that came later must not answer the next command. The next command reconnects.
        if (control_) control_->Close();
        throw TimeoutError("the transfer timed out before its final reply");
    }
    // The idle probe may find the control connection gone (the server's session ended): the
    // reply that would have said whether all the data came is missing, so it did not.
    const char* missing = "the server's final reply to the transfer never came: the transfer may be incomplete";
    if (!control_ || !control_->IsConnected()) throw IoError(missing);
    FtpResponse reply = ReadResponse();
    if (!reply.Code) {
        control_->Close();  // it ended: the next command connects afresh
        throw IoError(missing);
    }
    // Only a completion says the data arrived whole.
    if (reply.Class() != FtpReplyClass::PositiveCompletion) throw FtpReplyError(reply);
    return reply;
}

// A final reply is due only if the transfer command was answered with a 1xx reply such as 150. In
// other cases nothing more is read, as waiting for a second reply could block, and an empty
// FtpResponse is returned.
FtpResponse FtpSession::CloseTransfer(FtpTransferStream& stream) {
    std::lock_guard guard(lock_);
    FtpResponse reply;
    // The exception is held back so that a forked session is still disposed of before the caller
    // sees it.
    std::exception_ptr failure;
    if (stream.Response().Class() == FtpReplyClass::PositivePreliminary) {
        try {
            reply = ReadFinalReply(stream);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (isFork_) Dispose();  // catches what quitting raises: the transfer's own error stays the one told
    if (failure) std::rethrow_exception(failure);
    return reply;
}

}  // namespace launchercore
