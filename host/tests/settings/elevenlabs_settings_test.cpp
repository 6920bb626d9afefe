// The sound-generation settings: the file's defaults, its key moving into the secret store at
// start-up, and the settings page's save.

#include "../support/memory_secret_store.hpp"
#include "../support/settings_fixture.hpp"

#include "base/log.hpp"
#include "settings/elevenlabs_settings.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace plix::settings::elevenlabs {
namespace {

class SoundSettings : public test::ConfigFolder {
protected:
    std::filesystem::path file() const { return config() / "elevenlabs_settings.json"; }
    test::MemorySecretStore store;
};

TEST(SoundSettingsFile, DefaultsAndFailures) {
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

TEST_F(SoundSettings, KeyOnlyInTheFileIsMigratedAndTheFileRewrittenWithoutIt) {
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

TEST_F(SoundSettings, StoreOutcomesAndTheirLogLines) {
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

// The writer has no text for these but null, which the influence does not read back as: the
// whole file would be lost at the next start.
TEST(SoundSettingsFile, NumbersThatAreNotFiniteAreWrittenAsTheirDefaults) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float influence;
        std::optional<float> duration;
    } cases[] = {{nan, 4.0f}, {inf, 4.0f}, {-inf, 4.0f}, {0.7f, nan}, {0.7f, inf}, {nan, -inf}};
    for (const Case& c : cases) {
        ElevenLabsSettings s;
        s.base_url = "http://127.0.0.1:9";
        s.default_prompt_influence = c.influence;
        s.default_duration_seconds = c.duration;
        const std::string written = text(s);
        const auto back = parse(written);
        ASSERT_TRUE(back.ok()) << written << ": " << back.error();
        EXPECT_EQ(back->base_url, "http://127.0.0.1:9") << written;
        const float influence = std::isfinite(c.influence) ? c.influence : 0.3f;
        EXPECT_FLOAT_EQ(back->default_prompt_influence, influence) << written;
        if (std::isfinite(*c.duration)) EXPECT_EQ(back->default_duration_seconds, c.duration) << written;
        else EXPECT_FALSE(back->default_duration_seconds.has_value()) << written;
    }
}

TEST_F(SoundSettings, SaveStoresTheKeyAndTheNextStartFindsIt) {
    // A file left readable by others from before is owner-only after the save.
    write(file(), "{}");
    std::filesystem::permissions(file(), static_cast<std::filesystem::perms>(0644));
    ElevenLabsSettings s;
    s.api_key = "sk_sound_secret";
    s.base_url = "http://127.0.0.1:9";
    log::Capture capture;
    const SaveOutcome out = s.save(file(), store);
    EXPECT_TRUE(out.ok()) << out.file_error;
    EXPECT_EQ(store.entries.at("elevenlabs-api-key"), "sk_sound_secret");
    EXPECT_EQ(read(file()).find("sk_sound_secret"), std::string::npos);
    EXPECT_EQ(mode(file()), 0600u);
    EXPECT_TRUE(capture.contains("[ElevenLabsSettings] Saved to " + file().string()));
    const auto next = load_from(file(), store);
    EXPECT_EQ(next.api_key, "sk_sound_secret");
    EXPECT_EQ(next.base_url, "http://127.0.0.1:9");

    // Cleared in the page: the entry goes, and the next start finds no key.
    s.api_key.clear();
    EXPECT_TRUE(s.save(file(), store).ok());
    EXPECT_EQ(store.entries.count("elevenlabs-api-key"), 0u);
    EXPECT_TRUE(load_from(file(), store).api_key.empty());
    for (const auto& line : capture.messages()) EXPECT_EQ(line.find("sk_sound_secret"), std::string::npos) << line;
}

// Each failure is said in the outcome, so that the page never shows "Saved." for it; a key the
// store refused is never lost.
TEST_F(SoundSettings, SaveFailuresAreReported) {
    ElevenLabsSettings s;
    s.api_key = "sk_refused";
    store.fail_writes = true;
    SaveOutcome out = s.save(file(), store);
    EXPECT_TRUE(out.key_kept_in_file);
    EXPECT_TRUE(out.file_error.empty());
    EXPECT_FALSE(out.ok());
    EXPECT_EQ(parse(read(file()))->api_key, "sk_refused") << "kept in the file the next start reads";
    EXPECT_EQ(mode(file()), 0600u);

    // A cleared key the store will not let go of would come back at the next start.
    store.fail_writes = false;
    store.entries["elevenlabs-api-key"] = "sk_old";
    store.fail_writes = true;
    s.api_key.clear();
    out = s.save(file(), store);
    EXPECT_FALSE(out.ok());
    EXPECT_FALSE(out.clear_error.empty());
    store.fail_writes = false;

    // No place for the file: nothing is written anywhere, the store included.
    s.api_key = "sk_nowhere";
    store.entries.clear();
    out = s.save(std::nullopt, store);
    EXPECT_FALSE(out.file_error.empty());
    EXPECT_TRUE(store.entries.empty());
    write(config() / "blocker", "");
    out = s.save(config() / "blocker" / "elevenlabs_settings.json", store);
    EXPECT_NE(out.file_error.find("Cannot create"), std::string::npos) << out.file_error;
    EXPECT_TRUE(store.entries.empty());

    // The file cannot be written (a folder in its place): reported, the store already holds the key.
    std::filesystem::remove(file());
    std::filesystem::create_directories(file() / "x");
    out = s.save(file(), store);
    EXPECT_NE(out.file_error.find("Cannot write"), std::string::npos) << out.file_error;
    EXPECT_EQ(store.entries.at("elevenlabs-api-key"), "sk_nowhere");
}

}  // namespace
}  // namespace plix::settings::elevenlabs
