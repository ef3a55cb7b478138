// The asynchronous pairs of FtpSession: each Begin records its call in the session's
// pending-operation table and runs the synchronous operation on the platform thread pool; each
// End takes the call out of the table, waits for it and hands back its outcome.
#include <condition_variable>
#include <exception>
#include <iterator>
#include <type_traits>
#include <unordered_map>
#include <variant>

#include "launchercore/foundation/Errors.h"
#include "launchercore/publishing/ftp/FtpDirectoryEntry.h"
#include "launchercore/publishing/ftp/FtpSession.h"
#include "platform/ThreadPool.h"

namespace launchercore {
namespace {

// The pairs; a handle records the pair that began it, so another pair's End can refuse it.
enum Pair : int {
    // Values start at 0 and double as indexes into endNames, so a new pair goes at the same
    // position in both lists.
    SendCommandPair,
    ConnectPair,
    DisconnectPair,
    OpenReadPair,
    OpenWritePair,
    OpenAppendPair,
    ResolveLinkPair,
    GetEntryInfoPair,
    ListDirectoryPair,
    ListNamesPair,
    SetTransferTypePair,
    SetWorkingDirectoryPair,
    GetWorkingDirectoryPair,
    GetFileSizePair,
    GetModifiedTimePair,
    DeleteFilePair,
    DeleteDirectoryPair,
    DirectoryExistsPair,
    FileExistsPair,
    CreateDirectoryPair,
    RenamePair,
    GetHashKindPair,
    SetHashKindPair,
    GetRemoteHashPair,
    // One past the last pair, here 24; it is the expected length of endNames and is not itself a
    // pair.
    PairCount,
};

// Indexed by Pair, for the message EndCall builds when a handle reaches the wrong End. For
// example, index 2 is DisconnectPair and gives "EndDisconnect".
const char* const endNames[] = {
    "EndSendCommand",         "EndConnect",          "EndDisconnect",        "EndOpenRead",
    "EndOpenWrite",           "EndOpenAppend",       "EndResolveLink",       "EndGetEntryInfo",
    "EndListDirectory",       "EndListNames",        "EndSetTransferType",
    "EndSetWorkingDirectory", "EndGetWorkingDirectory", "EndGetFileSize",    "EndGetModifiedTime",
    "EndDeleteFile",          "EndDeleteDirectory",  "EndDirectoryExists",   "EndFileExists",
    "EndCreateDirectory",     "EndRename",           "EndGetHashKind",       "EndSetHashKind",
    "EndGetRemoteHash",
};
// Catches a pair added without its name, or the reverse. It compares counts and not order, so two
// swapped names would still compile and give misleading messages.
static_assert(std::size(endNames) == PairCount);

using Outcome = std::variant<std::monostate, FtpResponse, std::unique_ptr<FtpTransferStream>,
                             std::vector<FtpDirectoryEntry>, std::optional<FtpDirectoryEntry>, std::vector<std::string>,
                             std::string, int64_t, FtpDateTime, bool, FtpHashKind, FtpRemoteHash>;

// One begun operation: its pair and, once it has run, its result or its error.
struct PendingCall {
    // Set before the call is published in the table and not changed afterwards; EndCall compares
    // it under the table's lock.
    int pair;
    // Starts as std::monostate and stays so for calls that return nothing and for calls that fail.
    // The alternatives are distinct types, which lets EndCall pick one by type.
    Outcome result;
    // Null means the operation succeeded. The pool thread writes it, and EndCall reads it after
    // waiting on the handle.
    std::exception_ptr error;
};

// Runs a call that returns nothing as one that returns the empty outcome.
template <typename Call>
Outcome RunCall(Call& call) {
    // A void expression cannot initialise a variant, so the return type of the call is tested at
    // compile time and void calls get a placeholder value.
    if constexpr (std::is_void_v<decltype(call())>) {
        call();
        return std::monostate{};
    } else {
        // The return type selects the alternative, and the value is moved in, which a move-only
        // result such as a transfer stream requires.
        return Outcome(call());
    }
}

}  // namespace

// State shared by the session and the completions of its begun calls. Each completion holds its
// own shared_ptr to it, so the table can outlive a session that is destroyed from inside a
// callback.
struct FtpSession::AsyncCalls {
    struct Entry {
        FtpAsyncResult handle;  // keeps the key's object alive
        // Shared with the work running on the pool, so dropping the entry does not pull the record
        // from under a running operation.
        std::shared_ptr<PendingCall> call;
    };
    std::mutex lock;  // the table's own lock, never held while an operation runs
    // Keyed by the address of the handle's object. Because the entry also holds the handle, that
    // address cannot be reused by a new operation while the entry exists. An entry stays until its
    // End or until disposal, even long after the operation has finished.
    std::unordered_map<const platform::PoolOperation*, Entry> pending;
    // Set once by DropBegunOperations and not cleared here; from then on both BeginCall and
    // EndCall throw.
    bool disposed = false;
    // Independent of the size of pending: an End may remove an entry whose callback is still
    // running, and a finished call nobody has collected keeps its entry while no longer counting
    // here.
    int running = 0;  // begun calls whose work or callback has not finished
    // Signalled on each decrease of running; WaitForBegunOperations rechecks the count itself.
    std::condition_variable idle;

    // Counts one begun call as finished. It takes the lock itself, so a caller must not hold it. A
    // waiter may go on to destroy the session as soon as the count drops, so callers reach this
    // object through their own shared_ptr.
    void Leave() {
        {
            std::lock_guard guard(lock);
            --running;
        }
        // Notified after the lock is released, so a woken waiter does not immediately block on it.
        idle.notify_all();
    }
};

namespace {

// The table whose completion callback this thread is running, so a session destroyed from its
// own callback does not wait for that callback.
thread_local const void* callbackOf = nullptr;

}  // namespace

// Defined here because make_shared needs the complete AsyncCalls type.
std::shared_ptr<FtpSession::AsyncCalls> FtpSession::NewAsyncCalls() { return std::make_shared<AsyncCalls>(); }

// Empties the table and refuses further Begin and End calls. It neither cancels nor waits for
// running operations. Calling it before WaitForBegunOperations matters: once disposed is set, no
// new call can raise the running count, so the wait is for a number that can only fall.
void FtpSession::DropBegunOperations() {
    std::unordered_map<const platform::PoolOperation*, AsyncCalls::Entry> dropped;
    {
        std::lock_guard guard(async_->lock);
        // The swap leaves pending empty at once and moves the entries to a local that is destroyed
        // after the guard. Work still running keeps its own share of its PendingCall and can
        // finish writing to it.
        dropped.swap(async_->pending);
        async_->disposed = true;
    }
    // Uncollected results (a transfer stream and its fork, say) are released outside the lock.
}

// Blocks until the begun calls have finished, callbacks included. The work captures the session's
// raw pointer, so the session must not go away before this returns.
void FtpSession::WaitForBegunOperations() {
    std::unique_lock guard(async_->lock);
    // A callback of this session that is running on this thread is still counted and cannot finish
    // while we wait. With two calls running, a wait from one of their callbacks ends when the
    // count reaches 1; from any other thread, or from another session's callback, it ends at 0.
    const int own = callbackOf == async_.get() ? 1 : 0;
    async_->idle.wait(guard, [&] { return async_->running <= own; });
}

// Common path of the Begin methods: record the call, count it, then hand it to the pool. Nothing
// here orders one begun call after another, so a caller that depends on an earlier operation
// should collect it with its End first.
template <typename Call>
FtpAsyncResult FtpSession::BeginCall(int pair, Call call, FtpAsyncCallback callback, std::any state) {
    // A separate share of the table, so that the completion below does not touch the session,
    // which the user's callback may destroy.
    std::shared_ptr<AsyncCalls> calls = async_;
    // One record with two holders: the table entry, from which End reads, and the work, which
    // fills it in.
    auto pending = std::make_shared<PendingCall>();
    pending->pair = pair;
    // The caller's state travels inside the handle, and the address of this object becomes the
    // table key.
    auto handle = std::make_shared<platform::PoolOperation>(std::move(state));
    {
        // Recorded before it can run, so an End inside the callback finds it.
        std::lock_guard guard(calls->lock);
        // Tested under the same lock that sets it, so a Begin racing with disposal either throws
        // or is already counted when the wait starts.
        if (calls->disposed) throw ObjectDisposedError("FtpSession: the session has been disposed");
        // The insertion comes before the increment: if it throws, the count is still right and
        // there is nothing to undo.
        calls->pending.emplace(handle.get(), AsyncCalls::Entry{handle, pending});
        ++calls->running;
    }
    // If the pool refuses the work, the catch below undoes both the entry and the count; otherwise
    // a wait for the begun calls would never end.
    try {
        platform::ThreadPool::Shared().Start(
            handle,
            [pending, call = std::move(call)]() mutable {
                // A failure is stored rather than thrown on the pool thread, and EndCall rethrows
                // it to whoever collects the call.
                try {
                    pending->result = RunCall(call);
                } catch (...) {
                    pending->error = std::current_exception();
                }
                // An outcome nobody will collect (the session was disposed) goes now, while the
                // session surely still exists.
                pending.reset();
            },
            [calls, callback = std::move(callback)](const FtpAsyncResult& done) {
                // Counts the call down on each way out: no callback, a normal return, or a
                // callback that throws. It is created before the callback runs, so the call still
                // counts as running until the callback has returned.
                struct Leave {
                    AsyncCalls& calls;
                    ~Leave() { calls.Leave(); }
                } leave{*calls};
                if (!callback) return;
                // The previous value is put back rather than null, so a completion that runs
                // inside another callback on the same thread does not erase the outer one's mark.
                const void* outer = callbackOf;
                callbackOf = calls.get();
                try {
                    callback(done);
                } catch (...) {
                    // Restored before the exception goes on, or this pool thread would keep the
                    // mark and a later wait on it could stop one call too early.
                    callbackOf = outer;
                    throw;
                }
                callbackOf = outer;
            });
    } catch (...) {
        {
            // The inner scope releases the lock before Leave, which locks the same non-recursive
            // mutex and would otherwise deadlock.
            std::lock_guard guard(calls->lock);
            // Erasing by key does nothing if a disposal in the meantime has already emptied the
            // table.
            calls->pending.erase(handle.get());
        }
        calls->Leave();
        throw;
    }
    // The operation may already have finished by now, and its callback may even have called End,
    // so the returned handle is not necessarily still pending.
    return handle;
}

// Common path of the End methods. Under the lock it validates the handle and claims the call;
// outside it, it waits and unpacks the outcome. A refused handle leaves the table unchanged, so
// after a call to the wrong End the right one still works.
template <typename Result>
Result FtpSession::EndCall(int pair, const FtpAsyncResult& handle) {
    std::shared_ptr<PendingCall> call;
    {
        std::lock_guard guard(async_->lock);
        // Tested before the lookup: disposal empties the table, and a dropped handle would
        // otherwise be reported as one that does not belong to the session.
        if (async_->disposed) throw ObjectDisposedError("FtpSession: the session has been disposed");
        // Looks up the address without dereferencing it, so a null handle is simply not found and
        // gets the InvalidOperationError below.
        auto found = async_->pending.find(handle.get());
        if (found == async_->pending.end())
            throw InvalidOperationError(
                "The handle does not belong to a pending operation of this session, or its End was already called");
        // For example, passing a handle from BeginSendCommand to EndConnect reports that
        // EndConnect was called for a handle of EndSendCommand.
        if (found->second.call->pair != pair)
            throw InvalidCastError(std::string("The handle belongs to another operation: ") + endNames[pair] +
                                   " was called for a handle of " + endNames[found->second.call->pair]);
        // Moved out before the erase destroys the entry. Claiming the call before waiting means
        // that, of two threads ending the same handle, one gets the outcome and the other is
        // refused at once.
        call = std::move(found->second.call);
        async_->pending.erase(found);
    }
    // Waits without the lock, which other Begin and End calls and each finishing call need. The
    // caller's own reference keeps the handle alive now that the entry is gone.
    handle->Wait();
    // Comes before the result is read: a failed call leaves the result at std::monostate, and
    // std::get would then throw bad_variant_access and hide the real error.
    if (call->error) std::rethrow_exception(call->error);
    // Moves the value out, so streams change owner and lists are not copied. For void pairs there
    // is nothing to unpack.
    if constexpr (!std::is_void_v<Result>) return std::get<Result>(std::move(call->result));
}

FtpAsyncResult FtpSession::BeginSendCommand(const std::string& command, FtpAsyncCallback callback, std::any state) {
    // The command is captured by value because the work may run after the caller's string is gone;
    // the other Begin methods copy their arguments for the same reason. The session is captured as
    // a plain pointer, which is what WaitForBegunOperations protects.
    return BeginCall(SendCommandPair, [this, command] { return SendCommand(command); }, std::move(callback),
                     std::move(state));
}
FtpResponse FtpSession::EndSendCommand(const FtpAsyncResult& handle) { return EndCall<FtpResponse>(SendCommandPair, handle); }

FtpAsyncResult FtpSession::BeginConnect(FtpAsyncCallback callback, std::any state) {
    // The lambda has no return, so RunCall stores the empty outcome and EndConnect reports success
    // simply by not throwing.
    return BeginCall(ConnectPair, [this] { Connect(); }, std::move(callback), std::move(state));
}
void FtpSession::EndConnect(const FtpAsyncResult& handle) { EndCall<void>(ConnectPair, handle); }

FtpAsyncResult FtpSession::BeginDisconnect(FtpAsyncCallback callback, std::any state) {
    return BeginCall(DisconnectPair, [this] { Disconnect(); }, std::move(callback), std::move(state));
}
void FtpSession::EndDisconnect(const FtpAsyncResult& handle) { EndCall<void>(DisconnectPair, handle); }

FtpAsyncResult FtpSession::BeginOpenRead(const std::string& path, FtpAsyncCallback callback, std::any state) {
    // The shorter overloads fill in binary transfer and offset 0 and end in the one below that
    // calls BeginCall, so a single EndOpenRead serves all four.
    return BeginOpenRead(path, FtpTransferType::Binary, 0, std::move(callback), std::move(state));
}
FtpAsyncResult FtpSession::BeginOpenRead(const std::string& path, int64_t offset, FtpAsyncCallback callback,
                                         std::any state) {
    // An offset of 1024, for example, becomes a binary read starting at 1024.
    return BeginOpenRead(path, FtpTransferType::Binary, offset, std::move(callback), std::move(state));
}
FtpAsyncResult FtpSession::BeginOpenRead(const std::string& path, FtpTransferType type, FtpAsyncCallback callback,
                                         std::any state) {
    return BeginOpenRead(path, type, 0, std::move(callback), std::move(state));
}
FtpAsyncResult FtpSession::BeginOpenRead(const std::string& path, FtpTransferType type, int64_t offset,
                                         FtpAsyncCallback callback, std::any state) {
    return BeginCall(OpenReadPair, [this, path, type, offset] { return OpenRead(path, type, offset); },
                     std::move(callback), std::move(state));
}
// The caller becomes the owner of the stream. If this is not called, the opened stream stays in
// the session's table until the session is disposed.
std::unique_ptr<FtpTransferStream> FtpSession::EndOpenRead(const FtpAsyncResult& handle) {
    return EndCall<std::unique_ptr<FtpTransferStream>>(OpenReadPair, handle);
}

FtpAsyncResult FtpSession::BeginOpenWrite(const std::string& path, FtpAsyncCallback callback, std::any state) {
    return BeginOpenWrite(path, FtpTransferType::Binary, std::move(callback), std::move(state));
}
FtpAsyncResult FtpSession::BeginOpenWrite(const std::string& path, FtpTransferType type, FtpAsyncCallback callback,
                                          std::any state) {
    // Recorded under its own pair although the result type matches that of OpenRead: the type
    // alone could not tell a write handle from a read or append handle.
    return BeginCall(OpenWritePair, [this, path, type] { return OpenWrite(path, type); }, std::move(callback),
                     std::move(state));
}
std::unique_ptr<FtpTransferStream> FtpSession::EndOpenWrite(const FtpAsyncResult& handle) {
    return EndCall<std::unique_ptr<FtpTransferStream>>(OpenWritePair, handle);
}

FtpAsyncResult FtpSession::BeginOpenAppend(const std::string& path, FtpAsyncCallback callback, std::any state) {
    return BeginOpenAppend(path, FtpTransferType::Binary, std::move(callback), std::move(state));
}
FtpAsyncResult FtpSession::BeginOpenAppend(const std::string& path, FtpTransferType type, FtpAsyncCallback callback,
                                           std::any state) {
    return BeginCall(OpenAppendPair, [this, path, type] { return OpenAppend(path, type); }, std::move(callback),
                     std::move(state));
}
std::unique_ptr<FtpTransferStream> FtpSession::EndOpenAppend(const FtpAsyncResult& handle) {
    return EndCall<std::unique_ptr<FtpTransferStream>>(OpenAppendPair, handle);
}

FtpAsyncResult FtpSession::BeginResolveLink(const FtpDirectoryEntry& link, FtpAsyncCallback callback, std::any state) {
    // The depth is read now, on the calling thread, so a later change to the session's setting
    // does not affect this call.
    return BeginResolveLink(link, LinkDepth(), std::move(callback), std::move(state));
}
FtpAsyncResult FtpSession::BeginResolveLink(const FtpDirectoryEntry& link, int maximum, FtpAsyncCallback callback,
                                            std::any state) {
    // Copies the whole entry, so the caller may change or discard its own while the link is being
    // resolved.
    return BeginCall(ResolveLinkPair, [this, link, maximum] { return ResolveLink(link, maximum); }, std::move(callback),
                     std::move(state));
}
std::optional<FtpDirectoryEntry> FtpSession::EndResolveLink(const FtpAsyncResult& handle) {
    return EndCall<std::optional<FtpDirectoryEntry>>(ResolveLinkPair, handle);
}

FtpAsyncResult FtpSession::BeginGetEntryInfo(const std::string& path, FtpAsyncCallback callback, std::any state) {
    return BeginCall(GetEntryInfoPair, [this, path] { return GetEntryInfo(path); }, std::move(callback),
                     std::move(state));
}
// An empty optional is an ordinary result and is returned as such; a failure of the operation
// arrives as an exception instead.
std::optional<FtpDirectoryEntry> FtpSession::EndGetEntryInfo(const FtpAsyncResult& handle) {
    return EndCall<std::optional<FtpDirectoryEntry>>(GetEntryInfoPair, handle);
}

FtpAsyncResult FtpSession::BeginListDirectory(FtpAsyncCallback callback, std::any state) {
    // Passes an empty path on and leaves its meaning to ListDirectory.
    return BeginListDirectory({}, std::move(callback), std::move(state));
}
FtpAsyncResult FtpSession::BeginListDirectory(const std::string& path, FtpAsyncCallback callback, std::any state) {
    // Listings ask for modification time and size by default, unlike the delete and exists
    // overloads below, which default to no options.
    return BeginListDirectory(path, FtpListingOptions::Modify | FtpListingOptions::Size, std::move(callback),
                              std::move(state));
}
FtpAsyncResult FtpSession::BeginListDirectory(const std::string& path, FtpListingOptions options,
                                              FtpAsyncCallback callback, std::any state) {
    return BeginCall(ListDirectoryPair, [this, path, options] { return ListDirectory(path, options); },
                     std::move(callback), std::move(state));
}
std::vector<FtpDirectoryEntry> FtpSession::EndListDirectory(const FtpAsyncResult& handle) {
    return EndCall<std::vector<FtpDirectoryEntry>>(ListDirectoryPair, handle);
}

FtpAsyncResult FtpSession::BeginListNames(FtpAsyncCallback callback, std::any state) {
    return BeginListNames({}, std::move(callback), std::move(state));
}
FtpAsyncResult FtpSession::BeginListNames(const std::string& path, FtpAsyncCallback callback, std::any state) {
    return BeginCall(ListNamesPair, [this, path] { return ListNames(path); }, std::move(callback), std::move(state));
}
std::vector<std::string> FtpSession::EndListNames(const FtpAsyncResult& handle) {
    return EndCall<std::vector<std::string>>(ListNamesPair, handle);
}

FtpAsyncResult FtpSession::BeginSetTransferType(FtpTransferType type, FtpAsyncCallback callback, std::any state) {
    // A setter still needs its End: that is where a failure surfaces and where the table entry is
    // released.
    return BeginCall(SetTransferTypePair, [this, type] { SetTransferType(type); }, std::move(callback),
                     std::move(state));
}
void FtpSession::EndSetTransferType(const FtpAsyncResult& handle) { EndCall<void>(SetTransferTypePair, handle); }

FtpAsyncResult FtpSession::BeginSetWorkingDirectory(const std::string& path, FtpAsyncCallback callback,
                                                    std::any state) {
    return BeginCall(SetWorkingDirectoryPair, [this, path] { SetWorkingDirectory(path); }, std::move(callback),
                     std::move(state));
}
void FtpSession::EndSetWorkingDirectory(const FtpAsyncResult& handle) { EndCall<void>(SetWorkingDirectoryPair, handle); }

FtpAsyncResult FtpSession::BeginGetWorkingDirectory(FtpAsyncCallback callback, std::any state) {
    return BeginCall(GetWorkingDirectoryPair, [this] { return GetWorkingDirectory(); }, std::move(callback),
                     std::move(state));
}
std::string FtpSession::EndGetWorkingDirectory(const FtpAsyncResult& handle) {
    return EndCall<std::string>(GetWorkingDirectoryPair, handle);
}

FtpAsyncResult FtpSession::BeginGetFileSize(const std::string& path, FtpAsyncCallback callback, std::any state) {
    return BeginCall(GetFileSizePair, [this, path] { return GetFileSize(path); }, std::move(callback),
                     std::move(state));
}
int64_t FtpSession::EndGetFileSize(const FtpAsyncResult& handle) { return EndCall<int64_t>(GetFileSizePair, handle); }

FtpAsyncResult FtpSession::BeginGetModifiedTime(const std::string& path, FtpAsyncCallback callback, std::any state) {
    return BeginCall(GetModifiedTimePair, [this, path] { return GetModifiedTime(path); }, std::move(callback),
                     std::move(state));
}
FtpDateTime FtpSession::EndGetModifiedTime(const FtpAsyncResult& handle) {
    return EndCall<FtpDateTime>(GetModifiedTimePair, handle);
}

FtpAsyncResult FtpSession::BeginDeleteFile(const std::string& path, FtpAsyncCallback callback, std::any state) {
    return BeginCall(DeleteFilePair, [this, path] { DeleteFile(path); }, std::move(callback), std::move(state));
}
void FtpSession::EndDeleteFile(const FtpAsyncResult& handle) { EndCall<void>(DeleteFilePair, handle); }

FtpAsyncResult FtpSession::BeginDeleteDirectory(const std::string& path, FtpAsyncCallback callback, std::any state) {
    // Defaults step by step: a bare path becomes force = true here, and the next overload adds
    // FtpListingOptions::None. Callers that do not want a forced delete must pass false
    // themselves.
    return BeginDeleteDirectory(path, true, std::move(callback), std::move(state));
}
FtpAsyncResult FtpSession::BeginDeleteDirectory(const std::string& path, bool force, FtpAsyncCallback callback,
                                                std::any state) {
    return BeginDeleteDirectory(path, force, FtpListingOptions::None, std::move(callback), std::move(state));
}
FtpAsyncResult FtpSession::BeginDeleteDirectory(const std::string& path, bool force, FtpListingOptions options,
                                                FtpAsyncCallback callback, std::any state) {
    return BeginCall(DeleteDirectoryPair, [this, path, force, options] { DeleteDirectory(path, force, options); },
                     std::move(callback), std::move(state));
}
void FtpSession::EndDeleteDirectory(const FtpAsyncResult& handle) { EndCall<void>(DeleteDirectoryPair, handle); }

FtpAsyncResult FtpSession::BeginDirectoryExists(const std::string& path, FtpAsyncCallback callback, std::any state) {
    return BeginCall(DirectoryExistsPair, [this, path] { return DirectoryExists(path); }, std::move(callback),
                     std::move(state));
}
// False is a collected answer, not an error; an operation that threw is rethrown here rather than
// turned into false.
bool FtpSession::EndDirectoryExists(const FtpAsyncResult& handle) { return EndCall<bool>(DirectoryExistsPair, handle); }

FtpAsyncResult FtpSession::BeginFileExists(const std::string& path, FtpAsyncCallback callback, std::any state) {
    return BeginFileExists(path, FtpListingOptions::None, std::move(callback), std::move(state));
}
FtpAsyncResult FtpSession::BeginFileExists(const std::string& path, FtpListingOptions options,
                                           FtpAsyncCallback callback, std::any state) {
    return BeginCall(FileExistsPair, [this, path, options] { return FileExists(path, options); }, std::move(callback),
                     std::move(state));
}
bool FtpSession::EndFileExists(const FtpAsyncResult& handle) { return EndCall<bool>(FileExistsPair, handle); }

FtpAsyncResult FtpSession::BeginCreateDirectory(const std::string& path, FtpAsyncCallback callback, std::any state) {
    // Force defaults to true here as well, as it does for deleting a directory.
    return BeginCreateDirectory(path, true, std::move(callback), std::move(state));
}
FtpAsyncResult FtpSession::BeginCreateDirectory(const std::string& path, bool force, FtpAsyncCallback callback,
                                                std::any state) {
    return BeginCall(CreateDirectoryPair, [this, path, force] { CreateDirectory(path, force); }, std::move(callback),
                     std::move(state));
}
void FtpSession::EndCreateDirectory(const FtpAsyncResult& handle) { EndCall<void>(CreateDirectoryPair, handle); }

FtpAsyncResult FtpSession::BeginRename(const std::string& from, const std::string& to, FtpAsyncCallback callback,
                                       std::any state) {
    return BeginCall(RenamePair, [this, from, to] { Rename(from, to); }, std::move(callback), std::move(state));
}
void FtpSession::EndRename(const FtpAsyncResult& handle) { EndCall<void>(RenamePair, handle); }

FtpAsyncResult FtpSession::BeginGetHashKind(FtpAsyncCallback callback, std::any state) {
    // Even this getter goes through the pool, so its handle, callback and errors behave like those
    // of the other pairs.
    return BeginCall(GetHashKindPair, [this] { return GetHashKind(); }, std::move(callback), std::move(state));
}
FtpHashKind FtpSession::EndGetHashKind(const FtpAsyncResult& handle) { return EndCall<FtpHashKind>(GetHashKindPair, handle); }

FtpAsyncResult FtpSession::BeginSetHashKind(FtpHashKind kind, FtpAsyncCallback callback, std::any state) {
    return BeginCall(SetHashKindPair, [this, kind] { SetHashKind(kind); }, std::move(callback), std::move(state));
}
void FtpSession::EndSetHashKind(const FtpAsyncResult& handle) { EndCall<void>(SetHashKindPair, handle); }

FtpAsyncResult FtpSession::BeginGetRemoteHash(const std::string& path, FtpAsyncCallback callback, std::any state) {
    return BeginCall(GetRemoteHashPair, [this, path] { return GetRemoteHash(path); }, std::move(callback),
                     std::move(state));
}
FtpRemoteHash FtpSession::EndGetRemoteHash(const FtpAsyncResult& handle) {
    return EndCall<FtpRemoteHash>(GetRemoteHashPair, handle);
}

}  // namespace launchercore
