#pragma once
// Records to and from JSON, member by member. A record lists its members once, for reading and
// writing alike, through a static JsonMembers function:
//
//     struct TokenResponse {
//         std::string AccessToken;
//         int64_t ExpiresIn = 0;
//         template <class Self, class Visitor>
//         static void JsonMembers(Self& self, Visitor& v) {
//             v("access_token", self.AccessToken);
//             v("expires_in", self.ExpiresIn);
//         }
//     };
//     auto token = engine::JsonUtility::FromJson<TokenResponse>(text);
//
// Reading: members missing from the text (or null) keep their defaults; members the record
// lacks are ignored. Text that is not a JSON object, or a member of the wrong type, throws
// JsonError naming the member. Writing keeps the declaration order. Member types: std::string,
// bool, int32_t, int64_t, float, double, std::vector<std::string>, nested records and
// std::vector of records. Safe from any thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class JsonError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class JsonReader;
class JsonWriter;

template <class R>
concept JsonRecord = requires(R& record, JsonReader& reader) { R::JsonMembers(record, reader); };

// Reads the members of one JSON object. Made by JsonUtility.
class JsonReader {
public:
    void operator()(std::string_view name, std::string& value) const;
    void operator()(std::string_view name, bool& value) const;
    void operator()(std::string_view name, int32_t& value) const;
    void operator()(std::string_view name, int64_t& value) const;
    void operator()(std::string_view name, float& value) const;
    void operator()(std::string_view name, double& value) const;
    void operator()(std::string_view name, std::vector<std::string>& value) const;

    template <JsonRecord R>
    void operator()(std::string_view name, R& record) const {
        if (auto child = Child(name)) R::JsonMembers(record, *child);
    }
    template <JsonRecord R>
    void operator()(std::string_view name, std::vector<R>& records) const {
        auto elements = Elements(name);
        if (!elements) return;
        records.clear();
        for (auto& element : *elements) R::JsonMembers(records.emplace_back(), element);
    }

    explicit JsonReader(const void* object) : object_(object) {}

private:
    std::optional<JsonReader> Child(std::string_view name) const;
    std::optional<std::vector<JsonReader>> Elements(std::string_view name) const;
    const void* object_;  // the nlohmann::ordered_json object being read
};

// Writes the members of one JSON object. Made by JsonUtility.
class JsonWriter {
public:
    void operator()(std::string_view name, const std::string& value) const;
    void operator()(std::string_view name, const bool& value) const;
    void operator()(std::string_view name, const int32_t& value) const;
    void operator()(std::string_view name, const int64_t& value) const;
    void operator()(std::string_view name, const float& value) const;
    void operator()(std::string_view name, const double& value) const;
    void operator()(std::string_view name, const std::vector<std::string>& value) const;

    template <JsonRecord R>
    void operator()(std::string_view name, const R& record) const {
        JsonWriter child = Child(name);
        R::JsonMembers(record, child);
    }
    template <JsonRecord R>
    void operator()(std::string_view name, const std::vector<R>& records) const {
        EmptyArray(name);
        for (const auto& record : records) {
            JsonWriter element = AppendElement(name);
            R::JsonMembers(record, element);
        }
    }

    explicit JsonWriter(void* object) : object_(object) {}

private:
    JsonWriter Child(std::string_view name) const;
    void EmptyArray(std::string_view name) const;
    JsonWriter AppendElement(std::string_view name) const;
    void* object_;  // the nlohmann::ordered_json object being written
};

namespace JsonUtility {

namespace detail {
void Read(std::string_view text, void (*fill)(const JsonReader&, void*), void* record);
std::string Write(void (*fill)(const JsonWriter&, const void*), const void* record);
}  // namespace detail

// Fills the record's members found in the text; others keep their values.
template <JsonRecord R>
void FromJsonOverwrite(std::string_view text, R& record) {
    detail::Read(text, [](const JsonReader& reader, void* target) { R::JsonMembers(*static_cast<R*>(target), reader); }, &record);
}

template <JsonRecord R>
R FromJson(std::string_view text) {
    R record{};
    FromJsonOverwrite(text, record);
    return record;
}

// Compact JSON text of every member, in declaration order.
template <JsonRecord R>
std::string ToJson(const R& record) {
    return detail::Write([](const JsonWriter& writer, const void* source) { R::JsonMembers(*static_cast<const R*>(source), writer); },
                         &record);
}

}  // namespace JsonUtility
}  // namespace engine
