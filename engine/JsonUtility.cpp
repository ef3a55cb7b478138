/*
 * Implements the non-template half of the record mapping on top of nlohmann::ordered_json. Read
 * parses the text and hands the root to a callback, which visits the record's members through a
 * JsonReader; Write does the reverse with a JsonWriter and then dumps the tree. Readers and
 * writers are bare pointers into that one tree, which lives only for the duration of the call, so
 * they must not be kept. Reading treats a missing member and a null alike, and reports a wrong
 * type as JsonError.
 */
#include "engine/JsonUtility.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

namespace engine {
namespace {

using Json = nlohmann::ordered_json;

// The header passes void pointers so that it need not include nlohmann; the cast holds only if the
// pointer was made from this exact Json type.
const Json& Object(const void* object) { return *static_cast<const Json*>(object); }
Json& Object(void* object) { return *static_cast<Json*>(object); }

// The member, or nullptr when it is missing or null.
const Json* Member(const void* object, std::string_view name) {
    const Json& json = Object(object);
    auto it = json.find(name);
    return it == json.end() || it->is_null() ? nullptr : &*it;
}

[[noreturn]] void WrongType(std::string_view name, const char* expected) {
    throw JsonError("JSON member '" + std::string(name) + "' is not " + expected);
}

template <class Int>
void ReadInteger(const void* object, std::string_view name, Int& value) {
    const Json* member = Member(object, name);
    if (!member) return;
    // The unsigned case comes first because is_number_integer is true for unsigned values too, and
    // reading one above the int64_t range as signed would wrap. For int32_t, 3000000000 exceeds
    // 2147483647 and throws here, while -3000000000 fails the lower bound in the next branch. A
    // number written as 5.0 is stored as floating point and is refused.
    if (member->is_number_unsigned()) {
        auto number = member->get<uint64_t>();
        if (number > static_cast<uint64_t>(std::numeric_limits<Int>::max())) WrongType(name, "a whole number in range");
        value = static_cast<Int>(number);
    } else if (member->is_number_integer()) {
        auto number = member->get<int64_t>();
        if (number < std::numeric_limits<Int>::min() || number > std::numeric_limits<Int>::max())
            WrongType(name, "a whole number in range");
        value = static_cast<Int>(number);
    } else {
        WrongType(name, "a whole number");
    }
}

template <class Real>
void ReadReal(const void* object, std::string_view name, Real& value) {
    const Json* member = Member(object, name);
    if (!member) return;
    // Whole numbers pass as well, so 3 reads as 3.0.
    if (!member->is_number()) WrongType(name, "a number");
    value = member->get<Real>();
}

}  // namespace

void JsonReader::operator()(std::string_view name, std::string& value) const {
    if (const Json* member = Member(object_, name)) {
        if (!member->is_string()) WrongType(name, "text");
        value = member->get<std::string>();
    }
}

void JsonReader::operator()(std::string_view name, bool& value) const {
    if (const Json* member = Member(object_, name)) {
        if (!member->is_boolean()) WrongType(name, "true or false");
        value = member->get<bool>();
    }
}

void JsonReader::operator()(std::string_view name, int32_t& value) const { ReadInteger(object_, name, value); }
void JsonReader::operator()(std::string_view name, int64_t& value) const { ReadInteger(object_, name, value); }
void JsonReader::operator()(std::string_view name, float& value) const { ReadReal(object_, name, value); }
void JsonReader::operator()(std::string_view name, double& value) const { ReadReal(object_, name, value); }

void JsonReader::operator()(std::string_view name, std::vector<std::string>& value) const {
    const Json* member = Member(object_, name);
    if (!member) return;
    if (!member->is_array()) WrongType(name, "a list");
    // The list is built aside, so ["a", 1] throws at its second item and leaves value untouched.
    std::vector<std::string> items;
    for (const auto& item : *member) {
        if (!item.is_string()) WrongType(name, "a list of texts");
        items.push_back(item.get<std::string>());
    }
    value = std::move(items);
}

std::optional<JsonReader> JsonReader::Child(std::string_view name) const {
    const Json* member = Member(object_, name);
    if (!member) return std::nullopt;
    if (!member->is_object()) WrongType(name, "an object");
    return JsonReader(member);
}

// A missing list gives nullopt, on which the caller keeps its records, whereas [] gives an empty
// vector, on which it clears them. All elements are checked before any is returned, so a bad one
// throws before the caller's records are cleared.
std::optional<std::vector<JsonReader>> JsonReader::Elements(std::string_view name) const {
    const Json* member = Member(object_, name);
    if (!member) return std::nullopt;
    if (!member->is_array()) WrongType(name, "a list");
    std::vector<JsonReader> elements;
    for (const auto& item : *member) {
        if (!item.is_object()) WrongType(name, "a list of objects");
        elements.emplace_back(&item);
    }
    return elements;
}

void JsonWriter::operator()(std::string_view name, const std::string& value) const { Object(object_)[std::string(name)] = value; }
void JsonWriter::operator()(std::string_view name, const bool& value) const { Object(object_)[std::string(name)] = value; }
void JsonWriter::operator()(std::string_view name, const int32_t& value) const { Object(object_)[std::string(name)] = value; }
void JsonWriter::operator()(std::string_view name, const int64_t& value) const { Object(object_)[std::string(name)] = value; }
// Widening sends floats through the finite check below; it also shows the float's exact value more
// closely, so 0.1f is written as 0.10000000149011612.
void JsonWriter::operator()(std::string_view name, const float& value) const { (*this)(name, static_cast<double>(value)); }
void JsonWriter::operator()(std::string_view name, const double& value) const {
    // JSON has no infinities or NaN; they are written as null, which reads back as the default.
    Object(object_)[std::string(name)] = std::isfinite(value) ? Json(value) : Json(nullptr);
}
void JsonWriter::operator()(std::string_view name, const std::vector<std::string>& value) const {
    Object(object_)[std::string(name)] = value;
}

JsonWriter JsonWriter::Child(std::string_view name) const {
    // ordered_json keeps its members in a vector, so adding a sibling to the parent can move this
    // child and leave the pointer dangling. The child must be filled completely before the parent
    // gets its next member, as the header's templates do.
    Json& child = Object(object_)[std::string(name)] = Json::object();
    return JsonWriter(&child);
}

// Creating the list up front makes an empty vector come out as [] instead of leaving the member
// out.
void JsonWriter::EmptyArray(std::string_view name) const { Object(object_)[std::string(name)] = Json::array(); }

JsonWriter JsonWriter::AppendElement(std::string_view name) const {
    Json& list = Object(object_)[std::string(name)];
    list.push_back(Json::object());
    // The pointer holds only until the next append, which may reallocate the list; finish each
    // element before asking for another.
    return JsonWriter(&list.back());
}

namespace JsonUtility::detail {

void Read(std::string_view text, void (*fill)(const JsonReader&, void*), void* record) {
    // With exceptions turned off, a syntax error comes back as a discarded value, so callers see
    // JsonError and not a library exception.
    Json json = Json::parse(text, nullptr, false);
    if (json.is_discarded()) throw JsonError("the text is not valid JSON");
    if (!json.is_object()) throw JsonError("the JSON text is not an object");
    // Members are filled one after another, so when a later one throws, the earlier ones have
    // already been overwritten in the record.
    fill(JsonReader(&json), record);
}

std::string Write(void (*fill)(const JsonWriter&, const void*), const void* record) {
    Json json = Json::object();
    fill(JsonWriter(&json), record);
    // An indent of -1 gives a single line, and false leaves non-ASCII text as UTF-8. Invalid UTF-8
    // is replaced by U+FFFD, where the default handler would throw.
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace JsonUtility::detail
}  // namespace engine
