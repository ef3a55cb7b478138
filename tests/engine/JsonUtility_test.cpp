/*
 * Checks how JsonUtility reads and writes structs that list their members in a JsonMembers
 * template. The two sample types cover strings, flags, numbers of several widths, a nested object
 * and vectors, and their defaulted comparison allows whole values to be compared. The tests cover
 * lenient reading, the order of the output, and errors that name the member at fault.
 */
#include <gtest/gtest.h>

#include "engine/JsonUtility.h"

using namespace engine;

namespace {

struct Entry {
    std::string Key;
    std::string Text;
    // Self can be deduced as const or not, so one list serves both writing and reading. The order
    // of the calls is also the order of the members in the output.
    template <class Self, class V>
    static void JsonMembers(Self& self, V& v) {
        v("key", self.Key);
        v("text", self.Text);
    }
    bool operator==(const Entry&) const = default;
};

struct Record {
    // Most defaults differ from an empty or zero value, so a default that was kept can be told
    // from a member that was reset.
    std::string Name = "default";
    bool Flag = true;
    int32_t Small = 7;
    int64_t Large = 0;
    double Ratio = 0.5;
    float Scale = 1.0f;
    std::vector<std::string> Tags;
    Entry Nested;
    std::vector<Entry> Entries;
    template <class Self, class V>
    static void JsonMembers(Self& self, V& v) {
        v("name", self.Name);
        v("flag", self.Flag);
        v("small", self.Small);
        v("large", self.Large);
        v("ratio", self.Ratio);
        v("scale", self.Scale);
        v("tags", self.Tags);
        v("nested", self.Nested);
        v("entries", self.Entries);
    }
    bool operator==(const Record&) const = default;
};

}  // namespace

TEST(JsonUtility, MissingMembersKeepDefaultsAndUnknownOnesAreIgnored) {
    auto record = JsonUtility::FromJson<Record>(R"({"large": 9007199254740993, "unknown": {"deep": [1, 2]},
                                                    "small": null, "nested": {"key": "k"}, "entries": [{"text": "t"}]})");
    EXPECT_EQ(record.Name, "default");
    EXPECT_TRUE(record.Flag);
    EXPECT_EQ(record.Small, 7);  // null reads as missing
    // This is 2^53 + 1, the smallest positive integer a double cannot hold; a detour through
    // double would give 9007199254740992.
    EXPECT_EQ(record.Large, 9007199254740993);
    EXPECT_EQ(record.Nested, (Entry{"k", ""}));
    EXPECT_EQ(record.Entries, (std::vector<Entry>{{"", "t"}}));

    // Overwrite keeps the values that the text does not mention.
    Record existing;
    existing.Name = "kept";
    JsonUtility::FromJsonOverwrite(R"({"flag": false})", existing);
    EXPECT_EQ(existing.Name, "kept");
    EXPECT_FALSE(existing.Flag);
}

TEST(JsonUtility, RoundTripInDeclarationOrder) {
    // The name mixes a non-ASCII letter with a quote and a backslash, which need escaping. 0.25
    // and 2.5 are exact in binary, so comparing with == is sound.
    Record record{"n\xC3\xA9\"\\", false, -5, -123456789012345, 0.25, 2.5f, {"a", "b"}, {"k", "v"}, {{"1", "one"}, {"2", "two"}}};
    std::string text = JsonUtility::ToJson(record);
    EXPECT_EQ(text.find(R"({"name":)"), 0u);
    EXPECT_LT(text.find("\"ratio\""), text.find("\"entries\""));
    EXPECT_EQ(JsonUtility::FromJson<Record>(text), record);
    EXPECT_EQ(JsonUtility::ToJson(Entry{"x", "y"}), R"({"key":"x","text":"y"})");
}

TEST(JsonUtility, BadTextAndWrongTypesAreClearErrors) {
    struct Case { const char* text; const char* mentions; };
    // 3000000000 is above the int32_t maximum of 2147483647 and 1.5 is no integer; both must be
    // refused, not cut to fit. A bad element is reported under the name of the array that holds
    // it.
    for (const Case& c : {Case{"", "not valid JSON"}, Case{"{\"name\": ", "not valid JSON"}, Case{"[1]", "not an object"},
                          Case{R"({"name": 5})", "'name'"}, Case{R"({"flag": "yes"})", "'flag'"},
                          Case{R"({"small": 3000000000})", "'small'"}, Case{R"({"small": 1.5})", "'small'"},
                          Case{R"({"tags": ["a", 1]})", "'tags'"}, Case{R"({"nested": []})", "'nested'"},
                          Case{R"({"entries": [1]})", "'entries'"}}) {
        try {
            JsonUtility::FromJson<Record>(c.text);
            ADD_FAILURE() << c.text;
        } catch (const JsonError& e) {
            EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos) << c.text << ": " << e.what();
        }
    }
}
