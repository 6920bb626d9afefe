// The character type the program sets at start, whatever locale the environment names: a UTF-8
// one, so that X11 takes a window title beyond ASCII, and numbers left in the "C" locale.

#include "../support/settings_fixture.hpp"

#include "shell/text_locale.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cwchar>
#include <optional>
#include <string>

namespace plix::shell {
namespace {

// How the C library reads the bytes of an em dash in the current character type: one wide
// character U+2014, or a failure.
std::optional<wchar_t> em_dash() {
    std::mbstate_t state{};
    wchar_t out = 0;
    const char text[] = "\u2014";
    const std::size_t n = std::mbrtowc(&out, text, sizeof text - 1, &state);
    if (n != sizeof text - 1) return std::nullopt;
    return out;
}

TEST(TextLocale, TheCharacterTypeIsUtf8WhateverTheEnvironmentNames) {
    struct Case {
        const char* name;
        std::optional<std::string> lc_all, lc_ctype, lang;
    } cases[] = {
        {"nothing named", std::nullopt, std::nullopt, std::nullopt},
        {"the C locale", "C", std::nullopt, std::nullopt},
        {"POSIX in LANG", std::nullopt, std::nullopt, "POSIX"},
        {"a UTF-8 locale", std::nullopt, std::nullopt, "C.UTF-8"},
        {"a UTF-8 character type beside a C LANG", std::nullopt, "C.UTF-8", "C"},
        {"a locale the system lacks", "xx_YY.UTF-8", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        test::EnvGuard env;
        env.set("LC_ALL", c.lc_all);
        env.set("LC_CTYPE", c.lc_ctype);
        env.set("LANG", c.lang);
        ASSERT_TRUE(std::setlocale(LC_ALL, "C"));
        ASSERT_FALSE(em_dash()) << "the C locale reads no em dash";
        use_utf8_character_type();
        EXPECT_TRUE(character_type_is_utf8()) << c.name;
        EXPECT_EQ(em_dash(), std::optional<wchar_t>(L'\u2014')) << c.name;
        EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C") << c.name << ": numbers keep the point";
    }
    std::setlocale(LC_ALL, "C");
}

}  // namespace
}  // namespace plix::shell
