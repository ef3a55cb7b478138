/*
 * Keeps a text as a list of pieces and looks up words only in Resolve, which walks the list in
 * order and calls itself for a piece's argument. The factories make one-piece texts and += joins
 * lists, so nothing built here depends on the language in use at the time.
 */
#include "launchercore/foundation/LocalizableText.h"

#include "launchercore/foundation/InvariantFormat.h"
#include "launchercore/foundation/LocalizationManager.h"

namespace launchercore {

LocalizableText::LocalizableText(std::string fixed) {
    // An empty text adds no piece, so empty() holds and it equals a default-constructed one.
    if (!fixed.empty()) pieces_.push_back({false, std::move(fixed), {}});
}

LocalizableText LocalizableText::Of(std::string_view key) {
    LocalizableText text;
    text.pieces_.push_back({true, std::string(key), {}});
    return text;
}

LocalizableText LocalizableText::Of(std::string_view key, LocalizableText argument) {
    LocalizableText text;
    text.pieces_.push_back({true, std::string(key), {std::move(argument)}});
    return text;
}

// The number becomes a fixed-text argument: where the key's text is "{0} %", 45 resolves to "45
// %".
LocalizableText LocalizableText::Percent(int64_t percent) { return Of(PercentKey, InvariantFormat::FormatInteger(percent)); }

LocalizableText& LocalizableText::operator+=(const LocalizableText& more) {
    pieces_.insert(pieces_.end(), more.pieces_.begin(), more.pieces_.end());
    return *this;
}

std::string LocalizableText::Resolve() const {
    const auto& texts = LocalizationManager::Instance();
    std::string words;
    for (const Piece& piece : pieces_) {
        if (!piece.localized)
            words += piece.text;
        else if (piece.argument.empty())
            words += texts.Get(piece.text);
        else
            words += texts.Format(piece.text, piece.argument.front().Resolve());
    }
    return words;
}

}  // namespace launchercore
