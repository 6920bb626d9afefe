// The language-model provider settings at start-up: the file, the keys in the secret store, the
// move of a key out of the file, and a desktop without any store.

#include "../support/key_scan.hpp"
#include "../support/memory_secret_store.hpp"
#include "../support/settings_fixture.hpp"

#include "base/log.hpp"
#include "settings/ai_midi_settings.hpp"
#include "settings/service_keys.hpp"

#include <gtest/gtest.h>

namespace plix::settings::ai_midi {
namespace {

using test::MemorySecretStore;

class AiSettings : public test::ConfigFolder {
protected:
    std::filesystem::path file() const { return config() / "ai_midi_settings.json"; }
    // The key is pasted into the JSON without escaping, so a key with a quote or a backslash would
    // break the text. The model and base URL are there because the parser refuses an openai record
    // that lacks either, which would send a test down the broken-file path.
    static std::string with_openai_key(const std::string& key) {
        return R"({"openai": {"api_key": ")" + key + R"(", "model": "gpt-x", "base_url": "https://example.invalid"}})";
    }
};

TEST(AiSettingsFile, RecordsAndVariantNames) {
    auto only_openai = parse(R"({"openai": {"model": "m", "base_url": "u"}})");
    ASSERT_TRUE(only_openai.ok()) << only_openai.error();
    // Within a record only the key may be absent. Gemini, which the text does not name, takes its
    // whole default record.
    EXPECT_EQ(only_openai->openai, (ProviderConfig{"", "m", "u"})) << "no key reads as an empty key";
    const auto d = AiMidiSettings::make_default();
    EXPECT_EQ(only_openai->gemini, d.gemini);
    EXPECT_EQ(only_openai->anthropic.model, "claude-sonnet-5");
    EXPECT_EQ(only_openai->last_provider, AiProvider::Anthropic);
    EXPECT_EQ(parse(R"({"last_provider": "OpenAi"})")->last_provider, AiProvider::OpenAi);
    // Refused in turn: a record without a model, one without a base URL, a variant name in the
    // wrong letter case (the spelling OpenAi above reads), and a field given twice in one record.
    const char* failing[] = {
        R"({"openai": {"base_url": "u"}})",
        R"({"openai": {"model": "m"}})",
        R"({"last_provider": "openai"})",
        R"({"openai": {"model": "m", "model": "n", "base_url": "u"}})",
    };
    for (const char* t : failing) EXPECT_FALSE(parse(t).ok()) << t;
}

TEST(AiSettingsFile, TheWriterLeavesOutTheKeysTheStoreHolds) {
    auto s = AiMidiSettings::make_default();
    s.openai.api_key = "sk-secret-value";
    s.gemini.api_key = "g-kept";
    // The mark, not the presence of a key, decides what the writer omits. Openai has a key and a
    // mark, so its key is dropped; gemini has a key and no mark, so its key is written. Marking a
    // key the store does not hold would lose it on the next save.
    s.key_in_store[1] = true;  // openai
    const std::string t = text(s);
    EXPECT_EQ(t.find("sk-secret-value"), std::string::npos);
    EXPECT_EQ(parse(t)->openai.api_key, "");
    EXPECT_EQ(parse(t)->gemini.api_key, "g-kept") << "a key the store does not hold stays in the file";
    EXPECT_LT(t.find("\"api_key\""), t.find("\"model\""));
    EXPECT_LT(t.find("\"model\""), t.find("\"base_url\""));
}

TEST_F(AiSettings, StoredKeyWinsAndTheFileIsLeftAlone) {
    MemorySecretStore store;
    // The store and the file hold different keys, so the value that comes out shows which one was
    // used.
    store.entries["ai-midi-openai-api-key"] = "from-store";
    write(file(), with_openai_key("from-file"));
    const auto before = read(file());
    const auto s = load_from(file(), store);
    EXPECT_EQ(s.openai.api_key, "from-store");
    EXPECT_EQ(read(file()), before);
    // False although the file text still contains a key: the key in use came from the store.
    EXPECT_FALSE(s.keys_in_file());
}

TEST_F(AiSettings, KeyOnlyInTheFileMovesIntoTheStoreAndOutOfTheFile) {
    MemorySecretStore store;
    write(file(), with_openai_key("sk-legacy"));
    log::Capture capture;
    const auto s = load_from(file(), store);
    EXPECT_EQ(s.openai.api_key, "sk-legacy");
    EXPECT_EQ(store.entries.at("ai-midi-openai-api-key"), "sk-legacy");
    EXPECT_TRUE(capture.contains("[AiMidiSettings] Migrated API key (ai-midi-openai-api-key) from JSON to OS keyring"));
    const std::string after = read(file());
    EXPECT_EQ(after.find("sk-legacy"), std::string::npos) << "the key left the file at once";
    EXPECT_EQ(parse(after)->openai.model, "gpt-x") << "the other settings stay";
    EXPECT_EQ(mode(file()), 0600u) << "a file that held a key is private";
    for (const auto& line : capture.messages()) EXPECT_EQ(line.find("sk-legacy"), std::string::npos) << line;
    EXPECT_EQ(test::files_holding(config(), "sk-legacy"), std::vector<std::filesystem::path>{})
        << "no copy of the old file is left behind either";
}

// Without a store a key stays where the user put it, in its file, which becomes private at once:
// after the program exits it is still there.
TEST_F(AiSettings, WithoutAStoreKeysStayInTheirPrivateFile) {
    MemorySecretStore store;
    store.unavailable = true;
    write(file(), with_openai_key("sk-legacy"));
    const std::string original = read(file());
    // Opened up to others first, so the 0600 below can only come from the load and not from how
    // the file was created.
    std::filesystem::permissions(file(), static_cast<std::filesystem::perms>(0644));
    log::Capture capture;
    const auto s = load_from(file(), store);
    EXPECT_EQ(s.openai.api_key, "sk-legacy");
    EXPECT_TRUE(s.keys_in_file());
    EXPECT_EQ(read(file()), original) << "the file is left as the user wrote it";
    EXPECT_EQ(mode(file()), 0600u);
    EXPECT_TRUE(capture.contains("[AiMidiSettings] API key (ai-midi-openai-api-key) kept in " + file().string() +
                                 ", readable by you only: no keyring is available ("));
    for (const auto& line : capture.messages()) EXPECT_EQ(line.find("sk-legacy"), std::string::npos) << line;
    // The file names only one provider, yet each of the four reports the missing store, at debug
    // level and apart from the message about the kept key.
    int unavailable = 0;
    for (const auto& l : capture.lines())
        if (l.message.find("Keyring unavailable for") != std::string::npos) {
            ++unavailable;
            EXPECT_EQ(l.level, log::Level::debug);
        }
    EXPECT_EQ(unavailable, 4) << "one line per provider";

    // A later save keeps the key, and the file private.
    std::filesystem::permissions(file(), static_cast<std::filesystem::perms>(0644));
    // The settings were loaded without a store, so the key is not marked as stored and the writer
    // puts it back in the file. The wider mode set just before shows that the save itself narrows
    // it again.
    save_to(s, file());
    EXPECT_EQ(parse(read(file()))->openai.api_key, "sk-legacy");
    EXPECT_EQ(mode(file()), 0600u);
    EXPECT_EQ(load_from(file(), store).openai.api_key, "sk-legacy") << "the next start finds it";
    EXPECT_EQ(test::files_holding(config(), "sk-legacy"), std::vector<std::filesystem::path>{file()})
        << "and only there";
}

TEST_F(AiSettings, AKeyTheStoreRefusedStaysInTheFile) {
    MemorySecretStore store;
    // Reads still work here: the lookup finds no entry, the move is tried and the write is
    // refused. The key may leave the file only once the store has taken it, or a refused write
    // would lose the sole copy.
    store.fail_writes = true;
    write(file(), with_openai_key("sk-legacy"));
    const auto s = load_from(file(), store);
    EXPECT_EQ(s.openai.api_key, "sk-legacy");
    EXPECT_TRUE(s.keys_in_file());
    EXPECT_EQ(parse(read(file()))->openai.api_key, "sk-legacy");
    EXPECT_EQ(mode(file()), 0600u);
}

TEST_F(AiSettings, BrokenFileGivesDefaultsAndACopy) {
    MemorySecretStore store;
    // Well-formed JSON, but the record lacks its model and base URL, so the whole file is refused
    // and even the readable key is not used.
    write(file(), R"({"openai": {"api_key": "k"}})");
    log::Capture capture;
    const auto s = load_from(file(), store);
    EXPECT_EQ(s, AiMidiSettings::make_default());
    EXPECT_EQ(mode(file().string() + ".bad"), 0600u) << "a copy of a file that may hold a key is private";
    EXPECT_TRUE(capture.contains("[AiMidiSettings] Failed to parse"));
    EXPECT_TRUE(std::filesystem::exists(file().string() + ".bad"));
}

TEST(ServiceKeys, OutcomesOfTheStartUpRule) {
    struct Case {
        const char* name;
        // No value means the store has no entry; an empty string means an entry that is empty. The
        // two differ: with file key f, no entry leads to a move into the store, an empty entry to
        // StoreEmpty.
        std::optional<std::string> stored;
        std::string file_key;
        bool unavailable, fail_reads, fail_writes;
        settings::service_keys::KeyOutcome outcome;
        std::string key_after;
    } cases[] = {
        {"stored key wins", "s", "f", false, false, false, settings::service_keys::KeyOutcome::FromStore, "s"},
        {"empty stored key changes nothing", "", "f", false, false, false, settings::service_keys::KeyOutcome::StoreEmpty, "f"},
        {"no entry, no key", std::nullopt, "", false, false, false, settings::service_keys::KeyOutcome::NoKey, ""},
        {"no entry, file key", std::nullopt, "f", false, false, false, settings::service_keys::KeyOutcome::Migrated, "f"},
        {"write refused", std::nullopt, "f", false, false, true, settings::service_keys::KeyOutcome::MigrationFailed, "f"},
        {"read error", "s", "f", false, true, false, settings::service_keys::KeyOutcome::ReadFailed, "f"},
        {"no store", "s", "f", true, false, false, settings::service_keys::KeyOutcome::NoStore, "f"},
    };
    for (const Case& c : cases) {
        MemorySecretStore store;
        if (c.stored) store.entries["e"] = *c.stored;
        store.unavailable = c.unavailable;
        store.fail_reads = c.fail_reads;
        store.fail_writes = c.fail_writes;
        // resolve_key takes this in as the file's key and leaves in it the key to use. In the read
        // error case the store holds s and the file f: the failed read gives ReadFailed and the
        // value stays f, so the program still has a key.
        std::string key = c.file_key;
        const auto r = settings::service_keys::resolve_key(store, "e", key);
        EXPECT_EQ(r.outcome, c.outcome) << c.name;
        EXPECT_EQ(key, c.key_after) << c.name;
    }
}

}  // namespace
}  // namespace plix::settings::ai_midi
