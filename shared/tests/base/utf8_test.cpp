// The one UTF-8 rule: well-formed sequences only (no overlong forms, surrogates or values above
// U+10FFFF), whoever checks.
#include "base/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Utf8, AcceptsWellFormedSequencesOnly) {
    struct Case {
        const char* name;
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        {"ascii", "plain text", true},
        {"two bytes", "caf\xC3\xA9", true},
        {"three bytes", "\xE2\x82\xAC", true},
        {"four bytes", "\xF0\x9F\x98\x80", true},
        {"last before surrogates", "\xED\x9F\xBF", true},
        {"largest code point", "\xF4\x8F\xBF\xBF", true},
        {"overlong slash", "\xC0\xAF", false},
        {"overlong three bytes", "\xE0\x80\xAF", false},
        {"overlong four bytes", "\xF0\x8F\xBF\xBF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", false},
        {"no such lead byte", "\xF5\x80\x80\x80", false},
        {"lone continuation", "a\x80", false},
        {"cut short", "\xE2\x82", false},
        {"broken by ascii", "\xC3\x28", false},
        // A lead byte followed by the right number of continuation bytes is not enough.
        {"overlong two bytes", "\xC1\x81", false},
        {"last surrogate", "\xED\xBF\xBF", false},
        {"surrogate pair", "\xED\xA0\xBD\xED\xB8\x80", false},
        {"five-byte lead", "\xF8\x88\x80\x80\x80", false},
        {"four bytes beyond U+10FFFF", "\xF7\xBF\xBF\xBF", false},
        {"no lead byte at all", "\xFF", false},
        {"cut short four bytes", "\xF0\x9F\x98", false},
        {"nul inside", std::string("a\0b", 3), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plix::utf8::valid(c.text), c.valid) << c.name;
        // Text stays as it is exactly when it is valid.
        EXPECT_EQ(plix::utf8::lossy(c.text) == c.text, c.valid) << c.name;
        EXPECT_TRUE(plix::utf8::valid(plix::utf8::lossy(c.text))) << c.name;
    }
}

TEST(Utf8, LossyReplacesWhatIsNotWellFormed) {
    EXPECT_EQ(plix::utf8::lossy("caf\xC3\xA9"), "caf\xC3\xA9");
    EXPECT_EQ(plix::utf8::lossy("a\xC0\xAF" "b"), "a\xEF\xBF\xBD\xEF\xBF\xBD" "b");
    EXPECT_EQ(plix::utf8::lossy("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(plix::utf8::lossy("x\xE2\x82"), "x\xEF\xBF\xBD");
    // A sequence cut short is one replacement, whatever follows it.
    EXPECT_EQ(plix::utf8::lossy("\xE2\x82" "A"), "\xEF\xBF\xBD" "A");
    EXPECT_EQ(plix::utf8::lossy("\xF0\x9F\x98\xC3\xA9"), "\xEF\xBF\xBD\xC3\xA9");
}

}  // namespace
