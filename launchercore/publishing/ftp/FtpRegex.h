#pragma once
// A PCRE2 pattern compiled once, with match limits, for the FTP client's reply and listing
// patterns. Matching is thread-safe. A named group that did not take part reads as "".
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace launchercore {

class FtpRegex {
public:
    class Match {
    public:
        std::string Group(std::string_view name) const;
        std::string Group(int number) const;
        int GroupCount() const { return static_cast<int>(groups_.size()) - 1; }

    private:
        friend class FtpRegex;
        const FtpRegex* regex_ = nullptr;
        std::vector<std::optional<std::string>> groups_;
    };

    // A bad pattern is a programming error: FormatError.
    explicit FtpRegex(std::string_view pattern, bool caseless = true);
    ~FtpRegex();
    FtpRegex(const FtpRegex&) = delete;
    FtpRegex& operator=(const FtpRegex&) = delete;

    // The first match anywhere in the subject (unless the pattern is anchored).
    std::optional<Match> Find(std::string_view subject) const;

private:
    struct Compiled;
    std::unique_ptr<Compiled> compiled_;
};

}  // namespace launchercore
