/*
 * Checks that the settings directory is worked out from XDG_CONFIG_HOME first and HOME second, and
 * that asking for it never touches the disk. The first test drives both variables through a table;
 * the second uses a sandbox and looks for directories that should not have appeared.
 */
#include "settings/config_dir.hpp"

#include "../support/env_guard.hpp"

#include <gtest/gtest.h>

namespace plix::settings {
namespace {

struct ConfigCase {
    std::optional<std::string> xdg;
    std::optional<std::string> home;
    std::optional<std::string> expected;
};

TEST(ConfigDir, FollowsXdgThenHome) {
    const ConfigCase cases[] = {
        {"/tmp/cfg", "/home/u", "/tmp/cfg/plix"},
        {"/tmp/cfg/", std::nullopt, "/tmp/cfg/plix"},
        {"", "/home/u", "plix"},
        {"rel/dir", std::nullopt, "rel/dir/plix"},
        {std::nullopt, "/home/u", "/home/u/.config/plix"},
        {std::nullopt, "/home/u/", "/home/u/.config/plix"},
        {std::nullopt, "", ".config/plix"},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    test::EnvVar xdg("XDG_CONFIG_HOME"), home("HOME");
    for (const auto& c : cases) {
        // Unset and empty are different inputs here, so an absent value must unset the variable.
        c.xdg ? xdg.set(*c.xdg) : xdg.unset();
        c.home ? home.set(*c.home) : home.unset();
        auto got = config_dir();
        if (!c.expected) {
            EXPECT_FALSE(got.has_value());
        } else {
            ASSERT_TRUE(got.has_value());
            EXPECT_EQ(got->native(), *c.expected);
        }
    }
}

TEST(ConfigDir, CreatesNothing) {
    test::ConfigSandbox sandbox;
    auto dir = config_dir();
    ASSERT_TRUE(dir);
    EXPECT_EQ(*dir, sandbox.plix_dir());
    EXPECT_FALSE(std::filesystem::exists(*dir));
    // Checking the parent as well shows that neither level gets created.
    sandbox.xdg().set((sandbox.config_home() / "missing").string());
    EXPECT_FALSE(std::filesystem::exists(config_dir()->parent_path()));
}

}  // namespace
}  // namespace plix::settings
