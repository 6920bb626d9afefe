/*
 * Turns chords into text with key_chord_text, reads them back with parse_key_chord and holds the
 * two against each other. The writer has one fixed form, while the reader is looser about modifier
 * order, spaces and repeats. Every written text must therefore read back as the same chord, but a
 * text that was read need not be written the same way again.
 */
#include "settings/key_chord.hpp"

#include <gtest/gtest.h>

namespace plix::settings {
namespace {

TEST(KeyChord, EveryKeyWithEveryModifierSetRoundTrips) {
    for (std::size_t k = 0; k < key_count; ++k) {
        for (int mods = 0; mods < 8; ++mods) {
            // Bits 0, 1 and 2 of mods are Ctrl, Shift and Alt, so 5 gives Ctrl+Alt.
            KeyChord c{(mods & 1) != 0, (mods & 2) != 0, (mods & 4) != 0, static_cast<Key>(k)};
            std::string text = key_chord_text(c);
            auto back = parse_key_chord(text);
            ASSERT_TRUE(back.has_value()) << text;
            EXPECT_EQ(*back, c) << text;
        }
    }
}

TEST(KeyChord, WritesModifiersInFixedOrder) {
    EXPECT_EQ(key_chord_text({true, true, false, Key::Z}), "Ctrl+Shift+Z");
    EXPECT_EQ(key_chord_text({false, false, true, Key::Num1}), "Alt+1");
    EXPECT_EQ(key_chord_text({false, false, false, Key::Space}), "Space");
    EXPECT_EQ(key_chord_text({false, false, false, Key::Plus}), "+");
    // The first plus joins the parts, the second is the key itself.
    EXPECT_EQ(key_chord_text({true, false, false, Key::Plus}), "Ctrl++");
    EXPECT_EQ(key_chord_text({true, true, false, Key::Plus}), "Ctrl+Shift++");
    EXPECT_EQ(key_chord_text({false, false, false, Key::Backslash}), "\\");
    EXPECT_EQ(key_chord_text({false, false, false, Key::Backquote}), "`");
}

TEST(KeyChord, ReadsLenientSpellings) {
    struct Case {
        const char* text;
        KeyChord want;
    };
    // Where two keys are named the last one wins, so Ctrl+A+B reads as Ctrl+B.
    const Case cases[] = {
        {"Shift+Ctrl+Z", {true, true, false, Key::Z}},
        {"Ctrl + S", {true, false, false, Key::S}},
        {"\u00a0Ctrl\u3000+\tS ", {true, false, false, Key::S}},
        {"Ctrl+A+B", {true, false, false, Key::B}},
        {"Ctrl+Ctrl+F9", {true, false, false, Key::F9}},
        {"+", {false, false, false, Key::Plus}},
        {"Shift++", {false, true, false, Key::Plus}},
        {"Alt+-", {false, false, true, Key::Minus}},
        {"PageDown", {false, false, false, Key::PageDown}},
    };
    for (const auto& c : cases) {
        auto got = parse_key_chord(c.text);
        ASSERT_TRUE(got.has_value()) << c.text;
        EXPECT_EQ(*got, c.want) << c.text;
    }
}

TEST(KeyChord, RefusesTextsThatNameNoKey) {
    // One unknown part refuses the whole text, even beside a valid key as in F1+Cmd. Case counts
    // too: Ctrl+s fails where Ctrl+S is read.
    for (const char* text : {"ctrl+s", "Ctrl+s", "Esc", "F13", "S+Control", "Cmd", "F1+Cmd", "Ctrl", "Ctrl+Shift",
                             "Ctrl+", "", " ", "a"}) {
        EXPECT_FALSE(parse_key_chord(text).has_value()) << '"' << text << '"';
    }
}

}  // namespace
}  // namespace plix::settings
