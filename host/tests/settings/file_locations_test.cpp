// Where the service settings live, and the file-name form of preset names.

#include "../support/settings_fixture.hpp"

#include "settings/config_dir.hpp"
#include "settings/file_locations.hpp"

#include <gtest/gtest.h>

namespace plix::settings::file_locations {
namespace {

TEST(FileLocations, SettingsBaseFollowsTheVariablesInOrder) {
    test::EnvGuard env;
    struct Case {
        std::optional<std::string> xdg, home, appdata;
        std::optional<std::string> ai_path;
        std::string presets;
    } cases[] = {
        {"/x", "/home/a", "/win", "/x/plix/ai_midi_settings.json", "/x/plix/euclidean_presets"},
        {std::nullopt, "/home/a", std::nullopt, "/home/a/.config/plix/ai_midi_settings.json",
         "/home/a/.config/plix/euclidean_presets"},
        {std::nullopt, std::nullopt, "/win", "/win/plix/ai_midi_settings.json", "./plix/euclidean_presets"},
        {"", "/home/a", std::nullopt, "plix/ai_midi_settings.json", "plix/euclidean_presets"},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt, "./plix/euclidean_presets"},
        {"rel", "home", std::nullopt, "rel/plix/ai_midi_settings.json", "rel/plix/euclidean_presets"},
        {"/bad\xff", "/home/a", std::nullopt, "/home/a/.config/plix/ai_midi_settings.json",
         "/home/a/.config/plix/euclidean_presets"},
    };
    for (const Case& c : cases) {
        env.set("XDG_CONFIG_HOME", c.xdg);
        env.set("HOME", c.home);
        env.set("APPDATA", c.appdata);
        auto ai = settings::ai_midi::settings_path();
        EXPECT_EQ(ai.has_value(), c.ai_path.has_value()) << c.home.value_or("-");
        if (ai && c.ai_path) {
            EXPECT_EQ(ai->string(), *c.ai_path);
        }
        EXPECT_EQ(euclidean_presets_dir().string(), c.presets) << c.xdg.value_or("-") << " " << c.home.value_or("-");
    }
    env.set("XDG_CONFIG_HOME", std::nullopt);
    env.set("HOME", std::nullopt);
    env.set("APPDATA", "/win");
    EXPECT_EQ(settings::elevenlabs::settings_path()->string(), "/win/plix/elevenlabs_settings.json");
    EXPECT_FALSE(settings::config_dir().has_value()) << "APPDATA serves only the settings base";
}

TEST(FileLocations, SanitizedFileNames) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"  My/Kit: 2.1  ", "MyKit 21"},
        {"./..//", std::nullopt},
        {"   ", std::nullopt},
        {"Caf\u00e9 \u00dcber-Kit_2", "Caf\u00e9 \u00dcber-Kit_2"},
        {"\u30c9\u30e9\u30e0 \u041a\u0438\u0442", "\u30c9\u30e9\u30e0 \u041a\u0438\u0442"},
        {"tab\there\nnew", "tabherenew"},
        {"a\u2014b!", "ab"},
        // Not UTF-8, though each has a lead byte and its continuation bytes: an overlong "A", a
        // surrogate, a value above U+10FFFF.
        {"\xC1\x81" "bc", std::nullopt},
        {"Kit \xED\xA0\x80", std::nullopt},
        {"\xF4\x90\x80\x80" "Kit", std::nullopt},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(sanitize_file_name(in), out) << in;
}

}  // namespace
}  // namespace plix::settings::file_locations
