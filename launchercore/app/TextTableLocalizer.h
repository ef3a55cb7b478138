#pragma once
// A small key/value text table for developers, switched between languages by the debug
// language overlay; independent of the launcher's localization service.
//
// A table is the text resource at ResourcePrefix + language code, for example
//     [[greeting]] = {{Hello}}
//     [[farewell]] = {{Goodbye}}
// Keys are the matches of KeyPattern and values those of ValuePattern, paired by position,
// with their marks removed. A table with fewer values than keys, or with a key twice, is not
// loaded (one log line): every key then translates to itself.
#include <map>
#include <optional>
#include <string>

#include "launchercore/foundation/Singleton.h"

namespace launchercore {

class TextTableLocalizer : public Singleton<TextTableLocalizer> {
public:
    using Table = std::map<std::string, std::string, std::less<>>;

    static constexpr const char* LanguagePattern = R"(\A[a-z]{2}(?:-[A-Z]{2})?\z)";
    static constexpr const char* ResourcePrefix = "debug/texts_";
    static constexpr const char* KeyPattern = R"(\[\[[^\]\r\n]*\]\])";
    static constexpr const char* ValuePattern = R"(\{\{[^}\r\n]*\}\})";
    static constexpr const char* KeyOpen = "[[";
    static constexpr const char* KeyClose = "]]";
    static constexpr const char* ValueOpen = "{{";
    static constexpr const char* ValueClose = "}}";
    static constexpr const char* LogPrefix = "debug text table language: ";

    // False (and nothing changes) for a code that does not match LanguagePattern.
    bool SetLanguage(const std::string& code);
    std::string Translate(const std::string& key) const;
    static std::optional<Table> LoadTable(const std::string& code);
    // Parses a table text; nothing when it cannot be loaded (see above).
    static std::optional<Table> ParseTable(const std::string& text);
    void UseDefaultLanguage();

    const std::string& CurrentLanguage() const { return currentLanguage_; }
    const std::optional<Table>& GetTable() const { return table_; }

protected:
    void Awake() override { UseDefaultLanguage(); }

private:
    std::string currentLanguage_;
    std::optional<Table> table_;
};

}  // namespace launchercore
