#pragma once
// A text for a person, kept as what it is made of rather than as the words of one language, so
// that it reads right again after a language switch: pieces, each the text of a localization key
// (its {0} filled with an argument, itself such a text) or a fixed text (a file name, a number,
// a technical message). Resolve writes it in the current language.
//
// A fixed text converts to one, and one converts to its current words wherever a string is
// wanted (a log line, a console), so callers that only log need not know the difference.
// Resolve may run on any thread (LocalizationManager::Get does).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace launchercore {

class LocalizableText {
public:
    // The localization key of the percent sign's place: "{0}%" or "{0} %", as each language writes it.
    static constexpr std::string_view PercentKey = "format.percent";

    LocalizableText() = default;
    LocalizableText(std::string fixed);  // NOLINT: a fixed text is one
    LocalizableText(const char* fixed) : LocalizableText(std::string(fixed)) {}  // NOLINT

    // The key's text.
    static LocalizableText Of(std::string_view key);
    // The key's text with {0} replaced by the argument (appended when the text has none).
    static LocalizableText Of(std::string_view key, LocalizableText argument);
    // A whole percent, the one way every percentage on screen is written.
    static LocalizableText Percent(int64_t percent);

    LocalizableText& operator+=(const LocalizableText& more);
    friend LocalizableText operator+(LocalizableText text, const LocalizableText& more) { return text += more; }

    std::string Resolve() const;
    operator std::string() const { return Resolve(); }  // NOLINT: see above

    bool empty() const { return pieces_.empty(); }
    void clear() { pieces_.clear(); }
    bool operator==(const LocalizableText&) const = default;

private:
    struct Piece {
        bool localized = false;
        std::string text;                       // the key, or the fixed text
        std::vector<LocalizableText> argument;  // none, or the one that fills the key's {0}
        bool operator==(const Piece&) const = default;
    };
    std::vector<Piece> pieces_;
};

}  // namespace launchercore
