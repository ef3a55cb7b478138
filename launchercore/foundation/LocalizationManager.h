#pragma once
// The localized-text service: loads the texts of one language, answers a key with its text,
// switches the language and refreshes every registered ILocalizable.
//
// A language's texts are the JSON text resources in the resource folder named by its code
// ("en", "cs", ...), each {"entries": [{"key": "...", "text": "..."}, ...]}. The first
// occurrence of a key wins, also across resources.
//
// Instance, Register and Load run on the main thread; Get may run on any thread while the main
// thread loads: each load builds its table aside and publishes it in one step.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launchercore/foundation/ILocalizable.h"

namespace launchercore {

class LocalizationManager {
public:
    using Table = std::map<std::string, std::string, std::less<>>;

    // The process's manager, created on first use (thread-safe).
    static LocalizationManager& Instance();

    // Loads the stored language preference when it is one of the language table's codes, else
    // the operating system's language. A language whose resources fail to load falls back to
    // English (with an error line). Instance() uses one of these; tests may make their own.
    LocalizationManager();
    LocalizationManager(const LocalizationManager&) = delete;
    LocalizationManager& operator=(const LocalizationManager&) = delete;

    // Listeners are held weakly: one that is gone is skipped and dropped at the next load.
    // No duplicate check, no removal.
    void Register(std::weak_ptr<ILocalizable> listener);

    // Switches to the language, remembers it as the preference, refreshes the listeners and
    // rebuilds the layouts. A resource that is not a valid table throws FormatError; the table
    // then keeps the texts read before it, and nothing is refreshed.
    void Load(std::string_view languageCode);

    // The key's text, or the empty text (with a warning line) when the table lacks it.
    std::string Get(std::string_view key) const;
    // The key's text with its placeholder {0} replaced by the argument (appended when the text
    // has no placeholder).
    std::string Format(std::string_view key, std::string_view argument) const;
    std::string CurrentLanguage() const;

    // The language code for the operating system's language (English for any other).
    static std::string SystemLanguageCode();

    // A new table from one text resource; absent (with a warning line) for an absent resource.
    // Throws FormatError as Load does.
    static std::optional<Table> Parse(const std::optional<std::string>& resourceText);

private:
    struct State {
        std::string language;
        std::shared_ptr<const Table> table;
    };

    void Publish(std::string language, std::shared_ptr<const Table> table);
    void RefreshListeners();

    mutable std::mutex stateLock_;
    State state_;
    std::vector<std::weak_ptr<ILocalizable>> listeners_;  // main thread only
};

}  // namespace launchercore
