// The generated-sound history: its index written and read back, file names, an index that does
// not read, and entries that name files outside the folder.

#include "settings/elevenlabs_history.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <sstream>

using namespace plix;
using namespace plix::elevenlabs_history;

namespace {

// Gives each test its own directory tree. The history folder is only named here, not created, so a
// test that adds a sound also shows that the folder gets made on demand.
class SoundHistory : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep tests running at the same time apart. Removing the
        // tree first clears leftovers of an earlier process that had the same id.
        root = std::filesystem::temp_directory_path() /
               ("plix-history-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(root);
        folder = root / "plix" / "elevenlabs_history";
    }
    void TearDown() override { std::filesystem::remove_all(root); }
    // A file that cannot be opened reads as an empty string, so comparing with the expected
    // contents also fails when the file is gone.
    static std::string read(const std::filesystem::path& p) {
        std::stringstream s;
        s << std::ifstream(p).rdbuf();
        return s.str();
    }
    static void write(const std::filesystem::path& p, const std::string& text) {
        std::filesystem::create_directories(p.parent_path());
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before the next call looks for it.
        std::ofstream(p) << text;
    }
    std::filesystem::path root, folder;
};

}  // namespace

TEST_F(SoundHistory, AddedSoundsAreWrittenAndReadBack) {
    std::vector<HistoryEntry> entries;
    const std::vector<std::uint8_t> audio = {'I', 'D', '3', 1, 2, 3};
    auto path = add_sound_effect(entries, folder, "Door slam, heavy!", 2.5f, true, 0.4f, "mp3_44100_128", "mp3", audio);
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(path->parent_path(), folder);
    ASSERT_EQ(entries.size(), 1u);
    // This reference is good only until the next sound is added, since growing the vector may move
    // its elements. Later checks index the vector again.
    const HistoryEntry& e = entries[0];
    // The name is made of the creation time, the slug of the prompt and the first eight characters
    // of the id. With equal time and prompt, only the id part tells two files apart.
    EXPECT_EQ(e.file_name, fmt::format("{}_Door_slam_heavy_{}.mp3", e.created_unix, e.id.to_string().substr(0, 8)));
    EXPECT_EQ(e.size_bytes, 6u);
    EXPECT_TRUE(std::filesystem::exists(folder / "index.json"));
    EXPECT_EQ(load(folder), entries);

    // Two of the same prompt in one second still get their own files.
    ASSERT_TRUE(add_sound_effect(entries, folder, "Door slam, heavy!", std::nullopt, false, 0.3f, "mp3_44100_128", "mp3", audio));
    EXPECT_NE(entries[0].file_name, entries[1].file_name);

    // A value that is not finite is written as its field's default, so the index still reads.
    entries[1].prompt_influence = std::numeric_limits<float>::quiet_NaN();
    entries[1].duration_seconds = std::numeric_limits<float>::infinity();
    save(entries, folder);
    // The fields are checked one by one because the list in memory holds a NaN, which never
    // compares equal, even to itself.
    const auto back = load(folder);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[1].prompt_influence, 0.3f);
    EXPECT_FALSE(back[1].duration_seconds);
    // No temporary file may be left beside the index after a save.
    EXPECT_FALSE(std::filesystem::exists(folder / "index.json.tmp"));
}

TEST_F(SoundHistory, SlugsAndDefaults) {
    // Outer spaces are trimmed, and each inner space or hyphen becomes its own underscore, so " -
    // " turns into three. Other punctuation and non-ASCII letters are dropped, and a text with
    // nothing left becomes "sound". The result is cut at 40 characters.
    const std::vector<std::pair<std::string, std::string>> slugs = {
        {"Door slam, heavy!", "Door_slam_heavy"}, {"?!...", "sound"}, {"\u00e9\u00e8\u00ea", "sound"},
        {"  a - b  ", "a___b"}, {std::string(50, 'x'), std::string(40, 'x')}, {"caf\u00e9 noir", "caf_noir"},
    };
    for (const auto& [text, slug] : slugs) EXPECT_EQ(slugify(text), slug) << text;

    // These four members are enough for an entry; the remaining fields take the defaults checked
    // below.
    auto minimal = parse_index(R"({"entries":[{"id":"0f8fad5b-d9cb-469f-a165-70867728950e","prompt":"p","file_name":"f.mp3","created_unix":5}]})");
    ASSERT_TRUE(minimal) << minimal.error();
    const HistoryEntry& e = minimal->entries[0];
    EXPECT_FALSE(e.duration_seconds);
    EXPECT_EQ(e.prompt_influence, 0.3f);
    EXPECT_EQ(e.format, "mp3_44100_128");
    EXPECT_EQ(e.entry_type, HistoryEntryType::Sfx);
    EXPECT_TRUE(parse_index("{}"));
    // In turn: no created_unix, an unknown entry type, a repeated member, and text after the
    // closing brace.
    for (const char* bad : {R"({"entries":[{"id":"0f8fad5b-d9cb-469f-a165-70867728950e","prompt":"p","file_name":"f"}]})",
                            R"({"entries":[{"id":"0f8fad5b-d9cb-469f-a165-70867728950e","prompt":"p","file_name":"f","created_unix":1,"entry_type":"music"}]})",
                            R"({"entries":[],"entries":[]})", R"({"entries":[]} x)"})
        EXPECT_FALSE(parse_index(bad)) << bad;
}

// An index that does not read is kept beside, and the sounds in the folder come back.
TEST_F(SoundHistory, ADamagedIndexLosesNoSound) {
    write(folder / "1700000000_rain_abcdef12.mp3", "ID3");
    write(folder / "1700000100_wind_12345678.wav", "RIFF");
    // The text file must not come back as a sound, which is why two entries are expected from
    // three files.
    write(folder / "notes.txt", "not a sound");
    write(folder / "index.json", "{\"entries\": [ {\"id\": 7");
    const auto entries = load(folder);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_TRUE(std::filesystem::exists(folder / "index.json.bad"));
    EXPECT_EQ(read(folder / "index.json.bad"), "{\"entries\": [ {\"id\": 7");
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.file_name);
    // Sorted so that the check does not depend on the order in which the rebuilt entries arrive.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"1700000000_rain_abcdef12.mp3", "1700000100_wind_12345678.wav"}));
    EXPECT_EQ(load(folder).size(), 2u) << "the rebuilt index reads at the next start";
}

// Only a plain name inside the folder is ever deleted; anything else counts as missing.
TEST_F(SoundHistory, DeletingTouchesOnlyHistoryFiles) {
    write(root / "plix" / "victim", "keep me");
    write(root / "canary", "keep me");
    write(folder / "own.mp3", "ID3");
    std::vector<HistoryEntry> entries;
    // The relative names climb from the history folder to the two files written above. The
    // absolute one matters because joining a folder with an absolute path yields the absolute path
    // alone. The dots name directories that really exist.
    for (const std::string& name : {std::string("../victim"), std::string("../../canary"), (root / "canary").string(),
                                    std::string(".."), std::string("."), std::string("own.mp3")}) {
        HistoryEntry e;
        e.id = Uuid::new_v4();
        e.file_name = name;
        entries.push_back(e);
    }
    // The ids are copied first because delete_entry shrinks the list, which must not happen while
    // looping over it.
    const auto ids = [&] {
        std::vector<Uuid> out;
        for (const auto& e : entries) out.push_back(e.id);
        return out;
    }();
    // The call succeeds for the refused names too: the entry leaves the list although no file is
    // removed.
    for (const Uuid& id : ids) EXPECT_TRUE(delete_entry(entries, folder, id));
    EXPECT_TRUE(entries.empty());
    EXPECT_EQ(read(root / "plix" / "victim"), "keep me");
    EXPECT_EQ(read(root / "canary"), "keep me");
    EXPECT_FALSE(std::filesystem::exists(folder / "own.mp3"));
    EXPECT_TRUE(std::filesystem::exists(folder));
}
