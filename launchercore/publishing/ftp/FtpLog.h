#pragma once
// The FTP client's trace. Every part of the client writes its diagnostic lines here; the
// application decides where they go by adding listeners. Listeners are called outside the
// lock and may receive texts from several threads at once.
#include <memory>
#include <string>
#include <string_view>

namespace launchercore {

class FtpLogListener {
public:
    virtual ~FtpLogListener() = default;
    virtual void Write(std::string_view text) = 0;
    virtual void Flush() = 0;
};

class FtpLog {
public:
    // A listener added twice receives every text twice.
    static void AddListener(std::shared_ptr<FtpLogListener> listener);
    // Removes the first occurrence.
    static void RemoveListener(const std::shared_ptr<FtpLogListener>& listener);
    static bool FlushOnWrite();
    static void SetFlushOnWrite(bool flush);

    static void Write(std::string_view text);
    // The text followed by a line end.
    static void WriteLine(std::string_view text);
    // True when at least one listener is registered (callers skip building costly texts).
    static bool HasListeners();
};

}  // namespace launchercore
