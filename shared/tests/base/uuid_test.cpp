/*
 * Checks that UUID text is read in its accepted spellings and written in one canonical form, that
 * malformed text fails with an exact message, and that generated UUIDs carry the version 4 marks.
 */
#include "base/uuid.hpp"

#include <gtest/gtest.h>

#include <set>

namespace {

using plix::Uuid;

TEST(Uuid, ParsesTheFourFormsAndWritesLowerCaseHyphenated) {
    const char* canonical = "67e55044-10b1-426f-9247-bb680e5fe0c8";
    for (const char* form : {"67e55044-10b1-426f-9247-bb680e5fe0c8", "67E55044-10B1-426F-9247-BB680E5FE0C8",
                             "67e5504410b1426f9247bb680e5fe0c8", "{67e55044-10b1-426f-9247-bb680e5fe0c8}",
                             "urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8"}) {
        auto u = Uuid::parse(form);
        ASSERT_TRUE(u.ok()) << form << ": " << u.error();
        EXPECT_EQ(u->to_string(), canonical);
    }
}

TEST(Uuid, RejectsMalformedText) {
    struct Case {
        const char* text;
        const char* message;
    };
    // Positions in the messages count from 1: the "x" at index 8 is reported at 9. A braced text
    // needs 36 + 2 = 38 characters. After "urn:uuid:" the 32-digit form is refused although it is
    // accepted bare, and a trailing space is counted, not trimmed.
    const Case cases[] = {
        {"", "UUID parsing failed: invalid length: expected 32 or 36 characters, found 0"},
        {"67e55044-10b1-426f-9247-bb680e5fe0c", "UUID parsing failed: invalid length: expected 32 or 36 characters, found 35"},
        {"67e55044x10b1-426f-9247-bb680e5fe0c8",
         "UUID parsing failed: invalid group separator: expected `-`, found `x` at 9"},
        {"67e5504410b1426f9247bb680e5fe0cz", "UUID parsing failed: invalid character: expected [0-9a-fA-F-], found `z` at 32"},
        {"{67e55044-10b1-426f-9247-bb680e5fe0c8", "UUID parsing failed: invalid braced form: expected 38 characters, found 37"},
        {"urn:uuid:67e5504410b1426f9247bb680e5fe0c8",
         "UUID parsing failed: invalid length: expected 32 or 36 characters, found 32"},
        {"67e55044-10b1-426f-9247-bb680e5fe0c8 ", "UUID parsing failed: invalid length: expected 32 or 36 characters, found 37"},
    };
    for (const auto& c : cases) {
        auto u = Uuid::parse(c.text);
        ASSERT_FALSE(u.ok()) << c.text;
        EXPECT_EQ(u.error(), c.message) << c.text;
    }
}

TEST(Uuid, RandomVersion4) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        Uuid u = Uuid::new_v4();
        std::string s = u.to_string();
        // In the hyphenated text index 14 opens the third group (8 + 1 + 4 + 1) and holds the
        // version.
        EXPECT_EQ(s[14], '4');
        // Index 19 opens the fourth group; its top two bits are 10, which leaves the digits 8 to
        // b.
        EXPECT_TRUE(s[19] == '8' || s[19] == '9' || s[19] == 'a' || s[19] == 'b') << s;
        seen.insert(s);
    }
    EXPECT_EQ(seen.size(), 200u);
    EXPECT_TRUE(Uuid::nil().is_nil());
    EXPECT_EQ(Uuid::nil().to_string(), "00000000-0000-0000-0000-000000000000");
}

}  // namespace
