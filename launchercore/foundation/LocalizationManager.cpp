/*
 * Loads one language's key-to-text table from JSON resources and answers lookups from it. The
 * constructor picks a language and calls Load, which fills a fresh table, hands it to Publish and
 * then refreshes the listeners. Readers hold stateLock_ only while they copy the table pointer or
 * the language name, then search a table that no longer changes. The listener list has no lock and
 * relies on the main thread.
 */
#include "launchercore/foundation/LocalizationManager.h"

#include <nlohmann/json.hpp>

#include "engine/Application.h"
#include "engine/Debug.h"
#include "engine/Resources.h"
#include "engine/Scene.h"
#include "engine/ui/LayoutRebuilder.h"
#include "launchercore/foundation/AppInfo.h"
#include "launchercore/foundation/Errors.h"
#include "launchercore/foundation/SessionStore.h"

namespace launchercore {
namespace {

constexpr const char* EntriesMember = "entries";
constexpr const char* KeyMember = "key";
constexpr const char* TextMember = "text";
std::string DefaultLanguage() { return std::string(AppInfo::LanguageCodeAt(0)); }

// Adds the entries of one text resource; the first occurrence of a key wins.
void AddEntries(std::string_view resourceText, LocalizationManager::Table& table) {
    // With exceptions turned off, malformed JSON comes back as a discarded value and ends in the
    // same FormatError as a root that is no object.
    nlohmann::json json = nlohmann::json::parse(resourceText, nullptr, false);
    if (json.is_discarded() || !json.is_object()) throw FormatError("a localization resource is not a JSON object");
    auto entries = json.find(EntriesMember);
    if (entries == json.end() || !entries->is_array())
        throw FormatError(std::string("a localization resource has no '") + EntriesMember + "' array");
    for (const auto& entry : *entries) {
        if (!entry.is_object()) throw FormatError("a localization entry is not a JSON object");
        auto key = entry.find(KeyMember);
        if (key == entry.end() || !key->is_string()) throw FormatError("a localization entry has no key");
        std::string text;
        // A missing or null text still enters the key, with an empty text, so Get returns it
        // without the missing-key warning.
        if (auto value = entry.find(TextMember); value != entry.end() && !value->is_null()) {
            if (!value->is_string())
                throw FormatError("the text of localization key '" + key->get<std::string>() + "' is not text");
            text = value->get<std::string>();
        }
        auto [it, added] = table.try_emplace(key->get<std::string>(), std::move(text));
        if (!added) engine::Debug::LogError("duplicate localization key, the first text is kept: " + it->first);
    }
}

}  // namespace

LocalizationManager& LocalizationManager::Instance() {
    static LocalizationManager instance;
    return instance;
}

// An empty table is in place before anything loads, so a lookup never meets a null pointer.
LocalizationManager::LocalizationManager() : state_{DefaultLanguage(), std::make_shared<const Table>()} {
    std::optional<std::string> preference = SessionStore::GetPreference();
    // A stored preference names a resource folder only when it is one of the known codes.
    std::string code = preference && AppInfo::IndexOfLanguage(*preference) >= 0 ? *preference : SystemLanguageCode();
    engine::Debug::Log("interface language: " + code);
    try {
        Load(code);
    } catch (const std::exception& e) {
        engine::Debug::LogError("cannot load the texts of language " + code + ": " + e.what());
        // The default language has nothing to fall back to, so construction finishes with whatever
        // entries were read before the failure.
        if (code == DefaultLanguage()) return;
        try {
            Load(DefaultLanguage());
        } catch (const std::exception& english) {
            engine::Debug::LogError(std::string("cannot load the English texts: ") + english.what());
        }
    }
}

void LocalizationManager::Register(std::weak_ptr<ILocalizable> listener) { listeners_.push_back(std::move(listener)); }

void LocalizationManager::Load(std::string_view languageCode) {
    std::string code(languageCode);
    // Stored before the resources are read, so a language that fails to load stays the preference
    // until another Load replaces it, as the constructor's fallback does.
    SessionStore::SetPreference(code);
    auto table = std::make_shared<Table>();
    try {
        for (const engine::TextAsset& resource : engine::Resources::LoadAll(code)) AddEntries(resource.text, *table);
    } catch (...) {
        // What was read so far stays; nothing is refreshed.
        Publish(code, std::move(table));
        throw;
    }
    Publish(code, std::move(table));
    RefreshListeners();
    // Runs after the refresh, so the layouts are rebuilt with the new texts already in place.
    if (engine::Scene::IsMainThread())
        for (const auto& root : engine::Scene::RootObjects()) engine::LayoutRebuilder::ForceRebuildLayoutImmediate(*root);
}

void LocalizationManager::Publish(std::string language, std::shared_ptr<const Table> table) {
    // Declared before the guard because locals are destroyed in reverse order. The other way
    // round, the old map could be freed under the lock while readers wait.
    std::shared_ptr<const Table> old;  // released after the lock; a reader may still hold it
    std::lock_guard guard(stateLock_);
    state_.language = std::move(language);
    old = std::exchange(state_.table, std::move(table));
}

void LocalizationManager::RefreshListeners() {
    // By index: a listener may register another while it refreshes.
    for (size_t i = 0; i < listeners_.size();) {
        // The strong pointer keeps the listener alive through its Refresh, even if its last other
        // owner lets go meanwhile.
        std::shared_ptr<ILocalizable> listener = listeners_[i].lock();
        if (!listener) {
            // The next listener moves into this slot, so i stays: with A, a gone one and C,
            // erasing slot 1 puts C there, and the next round refreshes it.
            listeners_.erase(listeners_.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        listener->Refresh();
        ++i;
    }
}

std::string LocalizationManager::Get(std::string_view key) const {
    std::shared_ptr<const Table> table;
    {
        // The lock covers only the pointer copy. The copy keeps this table alive for the search
        // below even if Publish swaps in another.
        std::lock_guard guard(stateLock_);
        table = state_.table;
    }
    if (auto it = table->find(key); it != table->end()) return it->second;
    engine::Debug::LogWarning("no localized text for key: " + std::string(key));
    return {};
}

std::string LocalizationManager::Format(std::string_view key, std::string_view argument) const {
    std::string text = Get(key);
    auto at = text.find("{0}");
    // Only the first {0} is filled: "Step {0}" with "2" gives "Step 2". A key without text yields
    // the argument alone.
    if (at == std::string::npos) return text + std::string(argument);
    return text.replace(at, 3, argument);
}

std::string LocalizationManager::CurrentLanguage() const {
    std::lock_guard guard(stateLock_);
    return state_.language;
}

std::string LocalizationManager::SystemLanguageCode() {
    using engine::SystemLanguage;
    // Positions in the language table; any other language maps to the default, English.
    int index = 0;
    // The numbers must follow the order of AppInfo's language table; a change of order there
    // without one here would select another language's code.
    switch (engine::Application::GetSystemLanguage()) {
        case SystemLanguage::Czech: index = 1; break;
        case SystemLanguage::Spanish: index = 2; break;
        case SystemLanguage::Slovak: index = 3; break;
        case SystemLanguage::Italian: index = 4; break;
        case SystemLanguage::Polish: index = 5; break;
        case SystemLanguage::German: index = 6; break;
        case SystemLanguage::Russian: index = 7; break;
        case SystemLanguage::Hungarian: index = 8; break;
        default: break;
    }
    return std::string(AppInfo::LanguageCodeAt(index));
}

std::optional<LocalizationManager::Table> LocalizationManager::Parse(const std::optional<std::string>& resourceText) {
    if (!resourceText) {
        engine::Debug::LogWarning("no localization resource to parse");
        return std::nullopt;
    }
    Table table;
    // If this throws, the partly filled table is dropped, whereas Load publishes what it had read.
    AddEntries(*resourceText, table);
    return table;
}

}  // namespace launchercore
