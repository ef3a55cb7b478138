#include <gtest/gtest.h>

#include <algorithm>
#include <typeinfo>
#include <unordered_set>
#include <vector>

#include "launchercore/foundation/Errors.h"
#include "launchercore/foundation/VersionNumber.h"

using namespace launchercore;

TEST(VersionNumber, ParsesTwoToFourPartsAndPrintsThemBack) {
    struct Case {
        const char* text;
        int32_t major, minor, build, revision;
        const char* printed;
    };
    for (const Case& c : {Case{"1.2", 1, 2, -1, -1, "1.2"}, Case{"1.2.3", 1, 2, 3, -1, "1.2.3"},
                          Case{"1.2.3.4", 1, 2, 3, 4, "1.2.3.4"}, Case{" 1 . 2\t. 3 ", 1, 2, 3, -1, "1.2.3"},
                          Case{"1..2", 1, 2, -1, -1, "1.2"}, Case{".1.2.", 1, 2, -1, -1, "1.2"},
                          Case{"+1.-0.2147483647", 1, 0, 2147483647, -1, "1.0.2147483647"},
                          Case{"007.010", 7, 10, -1, -1, "7.10"}}) {
        VersionNumber v = VersionNumber::Parse(c.text);
        EXPECT_EQ(v.Major(), c.major) << c.text;
        EXPECT_EQ(v.Minor(), c.minor) << c.text;
        EXPECT_EQ(v.Build(), c.build) << c.text;
        EXPECT_EQ(v.Revision(), c.revision) << c.text;
        EXPECT_EQ(v.ToString(), c.printed);
        EXPECT_EQ(VersionNumber::Parse(v.ToString()), v);
    }
}

TEST(VersionNumber, BadTextsFailWithTheirErrorKind) {
    struct Case {
        const char* text;
        const std::type_info& error;
    };
    for (const Case& c : {Case{"1", typeid(ArgumentError)}, Case{"", typeid(ArgumentError)},
                          Case{"...", typeid(ArgumentError)}, Case{"1.2.3.4.5", typeid(ArgumentError)},
                          Case{"1. .2", typeid(FormatError)}, Case{"1.2a", typeid(FormatError)},
                          Case{"1.2147483648", typeid(FormatError)}, Case{"1.+-2", typeid(FormatError)},
                          Case{"1.\xd9\xa2", typeid(FormatError)},  // Arabic-Indic two: not an ASCII digit
                          Case{"1.-2", typeid(ArgumentOutOfRangeError)}}) {
        try {
            VersionNumber::Parse(c.text);
            ADD_FAILURE() << "parsed: " << c.text;
        } catch (const Error& e) {
            EXPECT_EQ(typeid(e), c.error) << c.text << ": " << e.what();
        }
        std::optional<VersionNumber> out = VersionNumber();
        EXPECT_FALSE(VersionNumber::TryParse(c.text, out));
        EXPECT_FALSE(out.has_value());
        EXPECT_THROW(VersionNumber{c.text}, ArgumentError);
    }
}

TEST(VersionNumber, OrdersPartByPartWithAbsentPartsLowest) {
    const std::vector<const char*> ascending = {"0.0", "0.0.0", "0.0.0.0", "1.2", "1.2.0", "1.2.0.5",
                                                "1.2.1", "1.9", "1.10", "2.0"};
    for (size_t i = 0; i < ascending.size(); ++i) {
        for (size_t j = 0; j < ascending.size(); ++j) {
            VersionNumber a(ascending[i]), b(ascending[j]);
            int expected = i < j ? -1 : (i > j ? 1 : 0);
            EXPECT_EQ(a.CompareTo(b), expected) << ascending[i] << " vs " << ascending[j];
            EXPECT_EQ(a < b, expected < 0);
            EXPECT_EQ(a > b, expected > 0);
            EXPECT_EQ(a == b, expected == 0);
        }
    }
    EXPECT_EQ(VersionNumber("1.0").CompareTo(std::nullopt), 1);
}

TEST(VersionNumber, DefaultIsAllZerosAndHashesFollowEquality) {
    VersionNumber zero;
    EXPECT_EQ(zero.ToString(), "0.0.0.0");
    EXPECT_EQ(zero.GetHashCode(), 4757297);
    EXPECT_NE(zero, VersionNumber("0.0"));
    EXPECT_EQ(zero, VersionNumber("0.0.0.0"));

    EXPECT_EQ(VersionNumber("1.2.3").GetHashCode(), VersionNumber(" 1.2..3").GetHashCode());
    // Large parts wrap instead of overflowing.
    VersionNumber big("2147483647.2147483647.2147483647.2147483647");
    EXPECT_EQ(big.GetHashCode(), VersionNumber(big.ToString()).GetHashCode());

    std::unordered_set<VersionNumber> set = {VersionNumber("1.2"), VersionNumber("1.2.0"), VersionNumber("1.2")};
    EXPECT_EQ(set.size(), 2u);
}
