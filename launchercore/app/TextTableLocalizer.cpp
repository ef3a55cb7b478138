/*
 * Loads a developer text table for a language code and looks keys up in it. SetLanguage validates
 * the code, then replaces the table with what LoadTable and ParseTable return. Parsing collects
 * keys and values in two separate regex passes and joins them by index. Without a table, Translate
 * hands the key back.
 */
#include "launchercore/app/TextTableLocalizer.h"

// Must come before the include: it makes the plain pcre2 names mean the 8-bit functions, which fit
// std::string.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>
#include <vector>

#include "engine/Debug.h"
#include "engine/Resources.h"
#include "launchercore/foundation/AppPaths.h"

namespace launchercore {
namespace {

using Code = std::unique_ptr<pcre2_code, decltype(&pcre2_code_free)>;

// Gives null when the pattern does not compile. PCRE2_UTF makes matching fail on a subject that is
// not valid UTF-8, which AllMatches treats as no further match.
Code Compile(const char* pattern) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    return Code(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED, PCRE2_UTF, &error, &offset, nullptr),
                &pcre2_code_free);
}

std::vector<std::string> AllMatches(const char* pattern, const std::string& text) {
    std::vector<std::string> found;
    Code code = Compile(pattern);
    if (!code) return found;
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
        pcre2_match_data_create_from_pattern(code.get(), nullptr), &pcre2_match_data_free);
    PCRE2_SIZE at = 0;
    while (at <= text.size() &&
           pcre2_match(code.get(), reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), at, 0, data.get(), nullptr) > 0) {
        PCRE2_SIZE* range = pcre2_get_ovector_pointer(data.get());
        found.push_back(text.substr(range[0], range[1] - range[0]));
        // An empty match moves one byte on, as the loop would otherwise find it again forever.
        at = range[1] > range[0] ? range[1] : range[1] + 1;
    }
    return found;
}

// Removes the marks wherever they occur, not only at the ends: "[[a[[b]]" becomes "ab".
std::string WithoutMarks(std::string text, const std::string& open, const std::string& close) {
    for (const std::string& mark : {open, close})
        for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at)) text.erase(at, mark.size());
    return text;
}

// Accepts "en" and "en-US" but not "EN", "en_US" or "en" with a line break after it; the code
// becomes part of a resource name.
bool IsLanguageCode(const std::string& code) {
    Code pattern = Compile(TextTableLocalizer::LanguagePattern);
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
        pcre2_match_data_create_from_pattern(pattern.get(), nullptr), &pcre2_match_data_free);
    return pattern && pcre2_match(pattern.get(), reinterpret_cast<PCRE2_SPTR>(code.data()), code.size(), 0, 0, data.get(), nullptr) > 0;
}

}  // namespace

bool TextTableLocalizer::SetLanguage(const std::string& code) {
    if (!IsLanguageCode(code)) return false;
    currentLanguage_ = code;
    // A missing or rejected table still leaves the new language set and returns true, with the
    // previous table dropped.
    table_ = LoadTable(code);
    engine::Debug::Log(LogPrefix + code);
    return true;
}

std::string TextTableLocalizer::Translate(const std::string& key) const {
    if (!table_) return key;
    auto it = table_->find(key);
    return it == table_->end() ? key : it->second;
}

std::optional<TextTableLocalizer::Table> TextTableLocalizer::LoadTable(const std::string& code) {
    auto resource = engine::Resources::Load(ResourcePrefix + code);
    if (!resource) {
        engine::Debug::Log("debug text table " + std::string(ResourcePrefix) + code + " not found");
        return std::nullopt;
    }
    return ParseTable(resource->text);
}

std::optional<TextTableLocalizer::Table> TextTableLocalizer::ParseTable(const std::string& text) {
    auto keys = AllMatches(KeyPattern, text);
    auto values = AllMatches(ValuePattern, text);
    // Surplus values are tolerated: two keys and three values pair the first two and ignore the
    // third. An extra value further up shifts all pairs after it.
    if (values.size() < keys.size()) {
        engine::Debug::LogWarning("debug text table not loaded: fewer values than keys");
        return std::nullopt;
    }
    Table table;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        auto [it, added] = table.emplace(WithoutMarks(keys[i], KeyOpen, KeyClose), WithoutMarks(values[i], ValueOpen, ValueClose));
        if (!added) {
            engine::Debug::LogWarning("debug text table not loaded: the key " + it->first + " appears twice");
            return std::nullopt;
        }
    }
    return table;
}

void TextTableLocalizer::UseDefaultLanguage() { SetLanguage(AppPaths::DebugLanguage()); }

}  // namespace launchercore
