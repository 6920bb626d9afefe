// Preset files: Euclidean presets in the configuration folder and ".sfxp" sequenced-effect presets.
#include "base/log.hpp"
#include "model/euclidean_presets.hpp"
#include "model/sequenced_fx.hpp"

#include "json/record.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sys/resource.h>

namespace plix::model {
namespace {

namespace fs = std::filesystem;

// Gives each test a folder of its own below the temporary directory. config_ is a path inside it
// that SetUp does not create, so a test can tell whether a save made the folder or a refused name
// left the disk untouched.
class PresetFolder : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        // Two random numbers in the name make it unlikely that test processes running side by side
        // share a folder.
        root_ = fs::temp_directory_path() / ("plix-presets-" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(root_);
        config_ = root_ / "config" / "plix";  // created by the first save
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code overload reports a failed removal through ec instead of throwing out of
        // the teardown.
        fs::remove_all(root_, ec);
    }
    static std::string contents(const fs::path& p) {
        // Binary mode keeps line breaks as they are. A file that cannot be opened gives an empty
        // string, not an error.
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static void put(const fs::path& p, const std::string& text) {
        fs::create_directories(p.parent_path());
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the text is on disk before the next call reads it.
        std::ofstream(p, std::ios::binary) << text;
    }
    // Lists each entry, not just presets, which is how the save tests notice a leftover temporary
    // file. Directory order is unspecified, hence the sort.
    std::vector<std::string> folder_listing(const fs::path& dir) const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path root_;
    fs::path config_;
};

// Makes file writes beyond `bytes` fail with EFBIG while it lives.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        // The default action of SIGXFSZ ends the process. With the signal ignored, the write
        // returns an error that the code under test can handle. The signal stays ignored after
        // this object is gone.
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old_);
        rlimit l = old_;
        // Only the soft limit is lowered. The hard limit stays, so the destructor can raise the
        // soft one again without special rights.
        l.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &l);
    }
    // The limit applies to the whole process, so the tests keep the object in a small block around
    // the save.
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &old_); }

private:
    rlimit old_{};
};

TEST_F(PresetFolder, EuclideanSaveAndLoadRoundTrip) {
    auto data = EuclideanSequencerData::make_default();
    // Changes a plain value, an optional bank and a list, so that the round trip covers more than
    // defaults.
    data.channels[3].pulses = 5;
    data.channels[1].pattern_banks[2] = data.channels[1].snapshot();
    data.mod_matrix.push_back({1, 2, EuclideanModTarget::Velocity, 0.25f});
    ASSERT_TRUE(save_euclidean_preset(config_, "My Groove", data).ok());

    const fs::path file = config_ / "euclidean_presets" / "My Groove.json";
    ASSERT_TRUE(fs::exists(file));
    const std::string text = contents(file);
    EXPECT_EQ(text, json::write(data, json::Layout::pretty));  // indented, no final line break
    EXPECT_EQ(text.back(), '}');
    // Exactly one entry means that the save left no temporary file beside the preset.
    EXPECT_EQ(folder_listing(file.parent_path()), std::vector<std::string>{"My Groove.json"});

    auto back = load_euclidean_preset(config_, "My Groove");
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, data);

    // Saving again under the same name replaces the preset.
    data.swing = 66;
    ASSERT_TRUE(save_euclidean_preset(config_, "My Groove", data).ok());
    EXPECT_EQ(load_euclidean_preset(config_, "My Groove")->swing, 66);
    EXPECT_EQ(folder_listing(file.parent_path()), std::vector<std::string>{"My Groove.json"});
}

TEST_F(PresetFolder, EuclideanNamesMustBePlainFileNames) {
    const auto data = EuclideanSequencerData::make_default();
    // Covers the empty name, both kinds of slash and climbing out of the folder; loading must
    // refuse the same names as saving.
    for (const char* bad : {"", "../escape", "a/b", "..\\x", "sub/../../x"}) {
        EXPECT_FALSE(save_euclidean_preset(config_, bad, data).ok()) << bad;
        EXPECT_FALSE(load_euclidean_preset(config_, bad).ok()) << bad;
    }
    EXPECT_FALSE(fs::exists(config_));  // nothing was created for a refused name
    EXPECT_FALSE(fs::exists(root_ / "config" / "escape.json"));
    // Spaces and letters outside ASCII are allowed in a name.
    EXPECT_TRUE(save_euclidean_preset(config_, "\u00c9t\u00e9 2", data).ok());
    EXPECT_TRUE(fs::exists(config_ / "euclidean_presets" / "\u00c9t\u00e9 2.json"));
}

TEST_F(PresetFolder, DamagedEuclideanPresetIsIgnoredWithALogLine) {
    const fs::path dir = config_ / "euclidean_presets";
    const std::string good = json::write(EuclideanSequencerData::make_default());
    // Just white space may follow the JSON value. A second value makes the file damaged, while the
    // single line break of the last file here is accepted.
    put(dir / "trailing.json", good + "\n{}");
    put(dir / "truncated.json", good.substr(0, good.size() / 2));
    put(dir / "no channels.json", R"({"swing": 50})");
    put(dir / "line break.json", good + "\n");

    for (const char* name : {"trailing", "truncated", "no channels"}) {
        // A new capture per name, so the count of one message belongs to this load alone.
        log::Capture capture;
        auto r = load_euclidean_preset(config_, name);
        EXPECT_FALSE(r.ok()) << name;
        ASSERT_EQ(capture.messages().size(), 1u) << name;
        const std::string line = capture.messages()[0];
        // Searching backwards from position 0 can match at the start of the line and nowhere else,
        // so this is a test for a prefix.
        EXPECT_EQ(line.rfind("[EuclideanPresets] Ignoring damaged preset \"" + std::string(name) + "\"", 0), 0u) << line;
        EXPECT_NE(line.find(" at line "), std::string::npos) << line;
    }
    {
        // A file that is not there is logged without the word damaged, which keeps the two cases
        // apart in the log.
        log::Capture capture;
        EXPECT_FALSE(load_euclidean_preset(config_, "missing").ok());
        EXPECT_TRUE(capture.contains("[EuclideanPresets] Ignoring preset \"missing\""));
    }
    EXPECT_TRUE(load_euclidean_preset(config_, "line break").ok());
}

TEST_F(PresetFolder, FailedEuclideanSaveKeepsTheOldPresetAndIsReported) {
    auto first = EuclideanSequencerData::make_default();
    ASSERT_TRUE(save_euclidean_preset(config_, "kit", first).ok());
    const fs::path file = config_ / "euclidean_presets" / "kit.json";
    const std::string before = contents(file);

    auto second = first;
    second.swing = 12;
    Status s;
    {
        // The inner block lifts the limit again before the checks and before the later put; s is
        // declared outside so that the result outlives it.
        FileSizeLimit limit(1024);  // far below the size of a preset
        s = save_euclidean_preset(config_, "kit", second);
    }
    EXPECT_FALSE(s.ok());
    // The old text must be intact to the last byte, so a failed save may not have truncated or
    // partly overwritten the file.
    EXPECT_EQ(contents(file), before);
    EXPECT_EQ(folder_listing(file.parent_path()), std::vector<std::string>{"kit.json"});  // no temporary left

    // A folder that cannot be created is reported too.
    put(root_ / "blocked" / "euclidean_presets", "a file where the folder should be");
    // A plain file already has the folder's name, so creating the folder fails for each user, even
    // one whom file permissions would not stop.
    EXPECT_FALSE(save_euclidean_preset(root_ / "blocked", "kit", first).ok());
}

// One audio and one MIDI row, which between them have the optional effect type and the optional
// step values both present and absent.
SequencedFxGridData sample_grid() {
    SequencedFxRowData audio{"audio", "Delay", std::nullopt, {0.5f, 0.25f}, {{true, std::nullopt}, {false, std::vector<float>{0.1f}}}, false, 2, false, true};
    SequencedFxRowData midi{"midi", "", MidiFxType::script("/s/x.plms"), {}, {{true, std::nullopt}}, true, 0, true, false};
    return SequencedFxGridData{16, 0.25, {audio, midi}};
}

TEST_F(PresetFolder, SfxpSaveAndLoadRoundTrip) {
    // The last extension is replaced, or added if there is none. In a.b.sfxp the first dot stays
    // part of the name, and an upper-case extension becomes lower case.
    EXPECT_EQ(sfxp_preset_path("/p/preset"), "/p/preset.sfxp");
    EXPECT_EQ(sfxp_preset_path("/p/preset.json"), "/p/preset.sfxp");
    EXPECT_EQ(sfxp_preset_path("/p/a.b.sfxp"), "/p/a.b.sfxp");
    EXPECT_EQ(sfxp_preset_path("/p/preset.SFXP"), "/p/preset.sfxp");

    const auto grid = sample_grid();
    auto written = save_sfxp_preset(root_ / "mine.json", grid);
    ASSERT_TRUE(written.ok()) << written.error();
    // The save returns the path it really wrote, which differs from the one passed in; callers
    // need it to find the file again.
    EXPECT_EQ(*written, root_ / "mine.sfxp");
    EXPECT_FALSE(fs::exists(root_ / "mine.json"));
    EXPECT_EQ(contents(*written), json::write(grid, json::Layout::pretty));
    auto back = load_sfxp_preset(*written);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, grid);
}

TEST_F(PresetFolder, DamagedSfxpPresetIsIgnoredWithALogLine) {
    const std::string good = json::write(sample_grid());
    // JSON has no comments, so text added after the value counts as damage.
    put(root_ / "comment.sfxp", good + " // saved by hand");
    put(root_ / "second.sfxp", good + good);
    put(root_ / "empty.sfxp", "");
    for (const char* name : {"comment.sfxp", "second.sfxp", "empty.sfxp"}) {
        log::Capture capture;
        EXPECT_FALSE(load_sfxp_preset(root_ / name).ok()) << name;
        ASSERT_EQ(capture.messages().size(), 1u);
        // The message must begin with the full path followed by a colon and a space; the reason
        // after that is left open.
        EXPECT_EQ(capture.messages()[0].rfind("[SequencedFx] Ignoring damaged preset " + (root_ / name).string() + ": ", 0), 0u)
            << capture.messages()[0];
    }
    log::Capture capture;
    EXPECT_FALSE(load_sfxp_preset(root_ / "absent.sfxp").ok());
    EXPECT_TRUE(capture.contains("[SequencedFx] Ignoring preset"));
}

TEST_F(PresetFolder, FailedSfxpSaveKeepsTheOldPreset) {
    auto grid = sample_grid();
    ASSERT_TRUE(save_sfxp_preset(root_ / "p.sfxp", grid).ok());
    const std::string before = contents(root_ / "p.sfxp");
    // Grows the grid from 2 rows to 42, so the new text is certain to exceed a limit equal to the
    // size of the old file.
    for (int i = 0; i < 40; ++i) grid.rows.push_back(grid.rows[0]);
    Result<fs::path> r = fs::path();
    {
        FileSizeLimit limit(before.size());
        r = save_sfxp_preset(root_ / "p.sfxp", grid);
    }
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(contents(root_ / "p.sfxp"), before);
    // The single entry shows that the unfinished new file was removed.
    EXPECT_EQ(folder_listing(root_), std::vector<std::string>{"p.sfxp"});
}

}  // namespace
}  // namespace plix::model
