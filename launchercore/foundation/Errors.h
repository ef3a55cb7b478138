#pragma once
// The error hierarchy of the whole system. Every failure that leaves a utility or an
// engine is one of these, so callers can catch by kind.
#include <stdexcept>
#include <string>

namespace launchercore {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A caller passed a value the operation does not accept.
class ArgumentError : public Error {
public:
    using Error::Error;
};
class ArgumentNullError : public ArgumentError {
public:
    using ArgumentError::ArgumentError;
};
class ArgumentOutOfRangeError : public ArgumentError {
public:
    using ArgumentError::ArgumentError;
};

// Text or bytes that do not have the expected form.
class FormatError : public Error {
public:
    using Error::Error;
};
// An archive entry that may not be extracted: outside the destination, a link, a name that is
// not UTF-8, more data than it declared.
class ArchiveEntryRefusedError : public FormatError {
public:
    using FormatError::FormatError;
};

// A cipher or hash operation failed (wrong key, bad padding, library failure).
class CryptoError : public Error {
public:
    using Error::Error;
};

// The operation is not valid in the object's current state.
class InvalidOperationError : public Error {
public:
    using Error::Error;
};

// The object was disposed before the call.
class ObjectDisposedError : public InvalidOperationError {
public:
    using InvalidOperationError::InvalidOperationError;
};

// An object handed to an operation is of another kind than the operation needs.
class InvalidCastError : public Error {
public:
    using Error::Error;
};

// The operation or the requested variant of it is not supported.
class NotSupportedError : public Error {
public:
    using Error::Error;
};

// The peer of a secure connection could not be authenticated, or the TLS handshake failed.
class AuthenticationError : public Error {
public:
    using Error::Error;
};

class IoError : public Error {
public:
    using Error::Error;
};
// A wait on a peer or a device ran out of time.
class TimeoutError : public IoError {
public:
    using IoError::IoError;
};
class FileNotFoundError : public IoError {
public:
    using IoError::IoError;
};
class DirectoryNotFoundError : public IoError {
public:
    using IoError::IoError;
};
// The disk (or the user's quota) has no room left.
class DiskFullError : public IoError {
public:
    using IoError::IoError;
};
// The file or folder may not be written or read: no access right, or a read-only file system.
class AccessDeniedError : public IoError {
public:
    using IoError::IoError;
};

// A system call failed; carries its errno.
class SystemError : public Error {
public:
    SystemError(const std::string& what, int errorNumber);
    int ErrorNumber() const noexcept { return errorNumber_; }

private:
    int errorNumber_;
};

// Throws the IoError kind that fits errno (FileNotFoundError for ENOENT, DiskFullError for
// ENOSPC, AccessDeniedError for EACCES, ...), with the text "<what>: <path>: <strerror>".
[[noreturn]] void ThrowIoError(const std::string& what, const std::string& path, int errorNumber);

}  // namespace launchercore
