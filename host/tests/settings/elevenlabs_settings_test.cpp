// The sound-generation settings at start-up: the file's defaults and its key moving into the
// secret store.

#include "../support/memory_secret_store.hpp"
#include "../support/settings_fixture.hpp"

#include "base/log.hpp"
#include "settings/elevenlabs_settings.hpp"

#include <gtest/gtest.h>

namespace plix::elevenlabs_settings {
namespace {

class ElevenLabs : public test::ConfigFolder {
protected:
    std::filesystem::path file() const { return config() / "elevenlabs_settings.json"; }
    test::MemorySecretStore store;
};

TEST(ElevenLabsFile, DefaultsAndFailures) {
    auto s = parse(R"({"default_prompt_influence": 0.5, "extra": 1})");
    ASSERT_TRUE(s.ok()) << s.error();
    EXPECT_FLOAT_EQ(s->default_prompt_influence, 0.5f);
    EXPECT_FALSE(s->default_duration_seconds.has_value());
    EXPECT_EQ(s->default_output_format, "mp3_44100_128");
    EXPECT_EQ(parse(R"({"default_duration_seconds": 2.5})")->default_duration_seconds, 2.5f);
    EXPECT_FALSE(parse(R"({"default_prompt_influence": null})").ok());
    EXPECT_FALSE(parse(R"({"base_url": "a", "base_url": "b"})").ok());
    ElevenLabsSettings k;
    k.api_key = "xi-secret";
    EXPECT_NE(text(k).find("xi-secret"), std::string::npos) << "a key the store does not hold stays in the file";
    k.key_in_store = true;
    EXPECT_EQ(text(k).find("xi-secret"), std::string::npos);
}

TEST_F(ElevenLabs, KeyOnlyInTheFileIsMigratedAndTheFileRewrittenWithoutIt) {
    write(file(), R"({"api_key": "xi-legacy", "base_url": "https://example.invalid"})");
    log::Capture capture;
    const auto s = load_from(file(), store);
    EXPECT_EQ(s.api_key, "xi-legacy");
    EXPECT_EQ(store.entries.at("elevenlabs-api-key"), "xi-legacy");
    EXPECT_TRUE(capture.contains("[ElevenLabsSettings] Migrated API key from JSON to OS keyring"));
    const auto after = read(file());
    EXPECT_EQ(after.find("xi-legacy"), std::string::npos);
    EXPECT_EQ(parse(after)->base_url, "https://example.invalid");
    EXPECT_EQ(mode(file()), 0600u);
}

TEST_F(ElevenLabs, StoreOutcomesAndTheirLogLines) {
    struct Case {
        const char* name;
        bool unavailable, fail_reads, fail_writes;
        const char* line;
        log::Level level;
    } cases[] = {
        {"no store", true, false, false, "[ElevenLabsSettings] Keyring unavailable (", log::Level::debug},
        {"read error", false, true, false, "[ElevenLabsSettings] Keyring read failed (", log::Level::warn},
        {"write refused", false, false, true, "[ElevenLabsSettings] Migration to keyring failed (", log::Level::warn},
    };
    for (const Case& c : cases) {
        const std::string original = R"({"api_key": "xi-legacy"})";
        write(file(), original);
        std::filesystem::permissions(file(), static_cast<std::filesystem::perms>(0644));
        store.unavailable = c.unavailable;
        store.fail_reads = c.fail_reads;
        store.fail_writes = c.fail_writes;
        log::Capture capture;
        const auto s = load_from(file(), store);
        EXPECT_EQ(s.api_key, "xi-legacy") << c.name;
        EXPECT_FALSE(s.key_in_store) << c.name;
        // The key the store could not take stays where the user put it, in a file now private.
        EXPECT_EQ(read(file()), original) << c.name;
        EXPECT_EQ(mode(file()), 0600u) << c.name;
        EXPECT_TRUE(capture.contains("[ElevenLabsSettings] API key kept in " + file().string() + ", readable by you only: "))
            << c.name;
        for (const auto& line : capture.messages()) EXPECT_EQ(line.find("xi-legacy"), std::string::npos) << line;
        bool found = false;
        for (const auto& l : capture.lines())
            if (l.message.rfind(c.line, 0) == 0) found = l.level == c.level;
        EXPECT_TRUE(found) << c.name;
    }
}

}  // namespace
}  // namespace plix::elevenlabs_settings
