#include "project_io/project_file.hpp"

#include "base/log.hpp"
#include "../support/env_guard.hpp"
#include "json/record.hpp"
#include "model/iris.hpp"
#include "project_io/asset_paths.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <set>

namespace plix::project_io {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void write_file(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

std::string run(const std::string& cmd) {
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(cmd.c_str(), "r"), ::pclose);
    std::array<char, 512> buf;
    while (pipe && std::fgets(buf.data(), buf.size(), pipe.get())) out += buf.data();
    return out;
}

std::set<std::string> listing(const fs::path& dir) {
    std::set<std::string> names;
    if (!fs::exists(dir)) return names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

// The top-level member names of a written document, in order.
std::vector<std::string> root_keys(const std::string& text) {
    std::vector<std::string> keys;
    std::size_t pos = 0;
    while ((pos = text.find("\n  \"", pos)) != std::string::npos) {
        pos += 4;
        keys.push_back(text.substr(pos, text.find('"', pos) - pos));
    }
    return keys;
}

// A pool with fixed assets; the files named in `not_audio` and `not_pictures` are the ones a
// decoder would refuse.
class FixedPool final : public AudioPoolSource {
public:
    AudioPoolSnapshot pool;
    std::set<fs::path> not_audio, not_pictures;
    AudioPoolSnapshot snapshot() const override { return pool; }
    Status check_audio_file(const fs::path& path) const override {
        if (not_audio.count(path)) return fail("no audio track");
        return {};
    }
    Status check_picture_file(const fs::path& path) const override {
        if (not_pictures.count(path)) return fail("unknown image format");
        return {};
    }
    void add(std::uint32_t id, std::string source, std::vector<float> samples = {}, std::uint32_t rate = 48000) {
        pool.assets[id] = std::make_shared<const PoolAsset>(
            PoolAsset{id, std::move(source), std::make_shared<const std::vector<float>>(std::move(samples)), rate});
    }
};

// A new project whose browser settings do not depend on the folders of this machine.
model::Project new_project() {
    auto p = model::Project::make_default();
    p.browser_settings = settings::BrowserSettings{};
    p.browser_settings.plugin_scan_paths = {{"/usr/lib/lv2", true}};
    return p;
}

const std::vector<std::string> all_keys = {
    "name", "bpm", "tracks", "arrangement_mode", "clip_launch_mode", "time_signature", "groove", "tempo_map",
    "time_sig_map", "punch_region", "metering_mode", "markers", "loop_region", "scene_chain", "scenes",
    "browser_settings", "key_bindings", "master_console", "master_fx", "master_modulation_rack",
    "master_automation", "return_buses", "master_volume",
};

TEST(ProjectFile, NewProjectMatchesGolden) {
    test::TempDir dir;
    FixedPool pool;
    auto p = new_project();
    auto path = (dir.path() / "new.plix").string();
    log::Capture capture;
    auto count = write_project(p, path, pool);
    ASSERT_TRUE(count) << count.error();
    EXPECT_EQ(*count, 0u);
    const std::string golden = read_file(fs::path(PLIX_TEST_DATA_DIR) / "golden" / "new_project.plix");
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(read_file(path), golden);
    EXPECT_EQ(root_keys(golden), all_keys);
    EXPECT_EQ(capture.messages(), std::vector<std::string>{"[ProjectIO] Saved project to " + path + " (0 audio file(s) collected)"});
    EXPECT_EQ(listing(dir.path()), std::set<std::string>{"new.plix"});  // no media folders
}

TEST(ProjectFile, SmallestProjectReadsAndWritesAllMembers) {
    test::ConfigSandbox sandbox;
    auto p = read_project(R"({"name": "Tiny", "bpm": 120, "tracks": [], "arrangement_mode": false})");
    ASSERT_TRUE(p) << p.error();
    EXPECT_EQ(p->bpm, 120.0f);
    EXPECT_EQ(p->clip_launch_mode, model::ClipLaunchMode::NextLoop);
    EXPECT_EQ(p->punch_region, model::default_punch_region());
    EXPECT_EQ(p->loop_region, model::default_loop_region());
    EXPECT_EQ(p->key_bindings, settings::KeyBindings::make_default());
    EXPECT_EQ(p->browser_settings, settings::BrowserSettings::make_default());
    const std::string text = project_text(*p).str();
    EXPECT_EQ(root_keys(text), all_keys);
    EXPECT_NE(text.find("  \"bpm\": 120.0,\n"), std::string::npos);
    EXPECT_NE(text.find("  \"clip_launch_mode\": \"NextLoop\",\n"), std::string::npos);
    EXPECT_NE(text.find("  \"metering_mode\": \"Peak\",\n"), std::string::npos);
    EXPECT_NE(text.find("  \"time_signature\": {\n    \"numerator\": 4,\n    \"denominator\": 4\n  },\n"), std::string::npos);
    EXPECT_NE(text.find("  \"loop_region\": {\n    \"start_beats\": 0.0,\n    \"end_beats\": 4.0,\n    \"enabled\": false\n  },"),
              std::string::npos);
    EXPECT_NE(text.find("\"name\": \"Straight\""), std::string::npos);
    auto again = read_project(text);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(*again, *p);

    auto positional = read_project(R"(["Tiny", 120, [], false])");
    ASSERT_TRUE(positional) << positional.error();
    EXPECT_EQ(*positional, *p);
    auto empty_browser = read_project(R"({"name": "T", "bpm": 1, "tracks": [], "arrangement_mode": true, "browser_settings": {}})");
    ASSERT_TRUE(empty_browser) << empty_browser.error();
    EXPECT_TRUE(empty_browser->browser_settings.plugin_scan_paths.empty());
}

TEST(ProjectFile, ReadStepErrors) {
    // Arrangement clips nest through their takes: each take adds an array and an object.
    auto nested_takes = [](int depth) {
        const std::string clip_head =
            R"({"start_time": [0, 0.0], "length": [0, 0.0], "start_offset": [0, 0.0], "source_id": 0, "name": "",
                "selected": false, "warp_markers": [], "takes": [)";
        std::string text = R"({"name": "x", "bpm": 1, "arrangement_mode": false, "tracks": [{"id": "0f8fad5b-d9cb-469f-a165-70867728950e",
            "name": "t", "plugin_path": "", "volume": 1, "pan": 0, "mute": false, "solo": false, "clips": [],
            "parameters": {}, "arrangement": {"clips": [)";
        for (int i = 0; i < depth; ++i) text += clip_head;
        for (int i = 0; i < depth; ++i) text += "]}";
        return text + "]}}]}";
    };
    std::string deep = nested_takes(70);
    std::string deep_unknown = R"({"name": "x", "bpm": 1, "tracks": [], "arrangement_mode": false, "junk": )";
    for (int i = 0; i < 300; ++i) deep_unknown += "[";
    for (int i = 0; i < 300; ++i) deep_unknown += "]";
    deep_unknown += "}";
    auto moderate = read_project(nested_takes(40));
    ASSERT_TRUE(moderate) << moderate.error();
    const std::pair<std::string, std::string> cases[] = {
        {R"({"name": "x", "bpm": 1, "tracks": []})", "missing field `arrangement_mode` at line 1 column 37"},
        {R"({"tracks": [], "arrangement_mode": false})", "missing field `name`"},
        {R"(["x", 1, []])", "invalid length 3, expected struct Project with 25 elements"},
        {R"({"name": "x", "bpm": 1, "tracks": [], "arrangement_mode": false} x)", "trailing characters"},
        {R"({"name": "x", "bpm": 1, "tracks": [], "arrangement_mode": false, "clip_launch_mode": "Later"})",
         "unknown variant `Later`, expected `Immediate` or `NextLoop`"},
        {R"({"name": "x", "bpm": 1, "tracks": [], "arrangement_mode": false, "metering_mode": "K15"})",
         "expected one of `Peak`, `K12`, `K14`, `K20`"},
        {R"({"name": "x", "bpm": 1, "tracks": [], "arrangement_mode": false, "loop_region": null})", "invalid type: null"},
        {R"({"name": "x", "bpm": 1, "tracks": [], "arrangement_mode": false, "bpm": 2})", "duplicate field `bpm`"},
        {deep, "recursion limit exceeded"},
        {"", "EOF while parsing a value"},
        {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
    };
    for (const auto& [text, want] : cases) {
        auto r = read_project(text);
        ASSERT_FALSE(r) << text.substr(0, 80);
        EXPECT_NE(r.error().find(want), std::string::npos) << r.error();
    }
    EXPECT_TRUE(read_project(deep_unknown)) << "unknown members are skipped at any depth";
    auto k14 = read_project(R"({"name": "x", "bpm": 1, "tracks": [], "arrangement_mode": false, "metering_mode": {"K14": null}} )");
    ASSERT_TRUE(k14) << k14.error();
    EXPECT_EQ(k14->metering_mode, model::MeteringMode::K14);
}

// A project with a little of everything the root holds.
model::Project rich_project() {
    auto p = new_project();
    p.name = "Song \"One\"\t\u00e9";
    p.bpm = 93.5f;
    p.arrangement_mode = true;
    p.clip_launch_mode = model::ClipLaunchMode::Immediate;
    p.metering_mode = model::MeteringMode::K20;
    p.groove = model::mpc_swing(0.54f);
    p.tempo_map.points = {{0.0, 93.5, model::TempoCurve::Step}, {16.0, 120.0, model::TempoCurve::Linear}};
    p.time_sig_map.points = {{4, 7, 8}};
    model::ArrangementMarker verse;
    verse.time_beats = 8.0;
    verse.name = "Verse";
    verse.color = {10, 20, 30};
    verse.end_beats = 24.0;
    p.markers = {verse, model::ArrangementMarker{}};
    p.scenes = {{"Intro", std::array<std::uint8_t, 3>{1, 2, 3}}, {"Drop", std::nullopt}};
    p.scene_chain.steps = {model::chain_step::Scene{0}, model::chain_step::Rest{}, model::chain_step::Random{}};
    p.master_console.reference_gain_db = -3.0f;
    p.master_console.export_target_lufs = -9.0f;
    auto track = model::Track::make_default();
    track.id = Uuid::parse("0f8fad5b-d9cb-469f-a165-70867728950e").value();
    track.name = "Bass";
    track.plugin_path = "builtin://polysynth";
    track.volume = 0.8f;
    track.parameters = {{1, 0.25f}, {12, 0.5f}};
    auto clip = model::Clip::make_default();
    clip.notes = {model::Note::make_default()};
    clip.notes[0].start = 1.5;
    clip.notes[0].duration = 0.25;
    clip.notes[0].key = 60;
    clip.notes[0].velocity = 100;
    track.clips = {clip};
    p.tracks = {track};
    model::ReturnBusData bus = model::ReturnBusData::make_default();
    bus.name = "Reverb";
    p.return_buses = {bus};
    p.key_bindings.clip_launches[settings::parse_key_chord("Q").value()] = settings::TriggerClip{0, 0};
    return p;
}

// The bottom panel's height goes with the project when the user set one; a file from before it
// was kept, and a project at the window's default, hold none and read as they did.
TEST(ProjectFile, TheBottomPanelHeightIsKeptOnlyWhenSet) {
    test::ConfigSandbox sandbox;
    auto old = read_project(R"({"name": "Old", "bpm": 120, "tracks": [], "arrangement_mode": false})");
    ASSERT_TRUE(old) << old.error();
    EXPECT_EQ(old->bottom_panel_height, std::nullopt);
    auto old_positional = read_project(R"(["Old", 120, [], false])");
    ASSERT_TRUE(old_positional) << old_positional.error();
    EXPECT_EQ(old_positional->bottom_panel_height, std::nullopt);

    struct Case {
        std::optional<float> height;
        const char* written;  // the line the file holds, or none
    };
    for (const Case& c : {Case{std::nullopt, nullptr}, Case{420.5f, "  \"bottom_panel_height\": 420.5\n"}}) {
        auto p = *old;
        p.bottom_panel_height = c.height;
        const std::string text = project_text(p).str();
        auto keys = all_keys;
        if (c.written) keys.push_back("bottom_panel_height");
        EXPECT_EQ(root_keys(text), keys);
        if (c.written) EXPECT_NE(text.find(c.written), std::string::npos) << text;
        auto back = read_project(text);
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ(back->bottom_panel_height, c.height);
        EXPECT_EQ(*back, p);
    }
}

TEST(ProjectFile, SavingTwiceGivesIdenticalBytesAndReloadEqualsSnapshot) {
    test::TempDir dir;
    FixedPool pool;
    auto a = rich_project();
    auto b = rich_project();
    auto pa = (dir.path() / "a.plix").string();
    auto pb = (dir.path() / "b.plix").string();
    ASSERT_TRUE(write_project(a, pa, pool));
    ASSERT_TRUE(write_project(b, pb, pool));
    EXPECT_EQ(read_file(pa), read_file(pb));
    ASSERT_TRUE(write_project(a, pa, pool));
    EXPECT_EQ(read_file(pa), read_file(pb));
    auto back = read_project_file(pa);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, a);
    EXPECT_NE(read_file(pa).find("\"scene_chain\": {\n    \"steps\": [\n      {\n        \"Scene\": 0\n      },\n      \"Rest\",\n      \"Random\"\n    ],"),
              std::string::npos);
}

TEST(ProjectFile, NonFiniteNumbersAreReplacedSoTheFileLoadsAgain) {
    test::TempDir dir;
    FixedPool pool;
    auto p = rich_project();
    p.groove.swing_amount = std::numeric_limits<float>::quiet_NaN();
    p.tracks[0].volume = std::numeric_limits<float>::infinity();
    auto path = (dir.path() / "nan.plix").string();
    log::Capture capture;
    ASSERT_TRUE(write_project(p, path, pool));
    EXPECT_TRUE(capture.contains("[ProjectIO] Replaced 2 non-finite number(s) with their defaults before saving"));
    auto back = read_project_file(path);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->groove.swing_amount, 0.0f);
    EXPECT_EQ(*back, p);
}

TEST(ProjectFile, UnwritableFolderFailsWithoutTheSavedLine) {
    test::TempDir dir;
    FixedPool pool;
    auto p = new_project();
    log::Capture capture;
    auto r = write_project(p, (dir.path() / "missing" / "x.plix").string(), pool);
    EXPECT_FALSE(r);
    EXPECT_FALSE(capture.contains("Saved project"));
}

TEST(ProjectFile, KilledMidSaveLeavesThePreviousFile) {
    test::TempDir dir;
    FixedPool pool;
    auto path = (dir.path() / "song.plix").string();
    auto small = new_project();
    ASSERT_TRUE(write_project(small, path, pool));
    const std::string before = read_file(path);

    auto big = rich_project();
    for (int i = 0; i < 50; ++i) big.tracks.push_back(big.tracks[0]);
    ASSERT_GT(project_text(big).size(), 8192u);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Any write past 4 KiB kills the process, as a crash in the middle of the save would.
        struct rlimit none = {0, 0};
        ::setrlimit(RLIMIT_CORE, &none);
        struct rlimit limit = {4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::signal(SIGXFSZ, SIG_DFL);
        (void)write_project(big, path, pool);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer was expected to be killed";
    EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
    EXPECT_EQ(read_file(path), before);
    auto back = read_project_file(path);
    ASSERT_TRUE(back) << back.error();
}

// A sampler that keeps its samples in its state is the ordinary case of a large one: 100 MB of
// state saves as a file a little over a third larger, and opens again with every byte.
TEST(ProjectFile, ALargePluginStateSavesCompactlyAndOpensAgain) {
    test::TempDir dir;
    FixedPool pool;
    auto path = (dir.path() / "sampler.plix").string();
    auto p = new_project();
    model::Track t = model::Track::make_default();
    std::vector<std::uint8_t> state(100u << 20);
    std::uint32_t x = 12345;
    for (auto& b : state) b = static_cast<std::uint8_t>((x = x * 1664525u + 1013904223u) >> 24);
    t.plugin_state = state;
    p.tracks.push_back(std::move(t));
    auto written = write_project(p, path, pool);
    ASSERT_TRUE(written) << written.error();
    EXPECT_LT(fs::file_size(path), state.size() / 3 * 4 + (1u << 20));
    auto back = read_project_file(path);
    ASSERT_TRUE(back) << back.error();
    ASSERT_EQ(back->tracks.size(), 1u);
    ASSERT_TRUE(back->tracks[0].plugin_state);
    EXPECT_TRUE(*back->tracks[0].plugin_state == state) << "the state came back changed";
}

// Files written before hold a state as a list of byte values; they read as they always did, and
// a state text that is no base64 is an error at its place rather than other bytes.
TEST(ProjectFile, StatesOfOlderFilesReadAsTheyDid) {
    auto p = new_project();
    model::Track t = model::Track::make_default();
    t.plugin_state = std::vector<std::uint8_t>{0, 1, 254, 255};
    p.tracks.push_back(t);
    const std::string text = project_text(p).str();
    const std::string compact = "\"plugin_state\": \"AAH+/w==\"";
    const auto at = text.find(compact);
    ASSERT_NE(at, std::string::npos) << text;
    for (const char* old_form : {"[\n        0,\n        1,\n        254,\n        255\n      ]", "[0,1,254,255]"}) {
        std::string old = text;
        old.replace(at, compact.size(), std::string("\"plugin_state\": ") + old_form);
        auto back = read_project(old);
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ(back->tracks.at(0).plugin_state, (std::vector<std::uint8_t>{0, 1, 254, 255}));
    }
    std::string bad = text;
    bad.replace(at, compact.size(), "\"plugin_state\": \"AAH+/w\"");
    auto refused = read_project(bad);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("invalid plug-in state"), std::string::npos) << refused.error();
}

// A project the reader would refuse as too large is not written over the last good file.
TEST(ProjectFile, AProjectTooLargeToOpenAgainIsNotWrittenOverTheGoodFile) {
    test::TempDir dir;
    FixedPool pool;
    auto path = (dir.path() / "song.plix").string();
    auto small = new_project();
    ASSERT_TRUE(write_project(small, path, pool));
    const std::string before = read_file(path);
    auto big = rich_project();
    const std::size_t limit = before.size() + 16;
    ASSERT_GT(project_text(big).size(), limit);
    log::Capture capture;
    auto r = write_project(big, path, pool, limit);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), fmt::format("cannot save {}: the project is larger than a project file may be ({} bytes at most), "
                                     "so it could not be opened again; the file there is kept",
                                     path, limit));
    EXPECT_FALSE(capture.contains("Saved project"));
    EXPECT_EQ(read_file(path), before);
    EXPECT_EQ(listing(dir.path()), std::set<std::string>{"song.plix"}) << "a temporary file was left behind";
}

TEST(ProjectFile, AFailedWritePartWayIsReportedAndTheLargeSaveAfterItIsTheWholeText) {
    test::TempDir dir;
    FixedPool pool;
    auto path = (dir.path() / "song.plix").string();
    auto small = new_project();
    ASSERT_TRUE(write_project(small, path, pool));
    const std::string before = read_file(path);

    // Large enough that the text reaches the file in many pieces.
    auto big = rich_project();
    while (project_text(big).size() < 2'000'000) big.tracks.push_back(big.tracks[0]);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The disk fills up after the first pieces: the write fails instead of killing.
        struct rlimit limit = {600'000, 600'000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::signal(SIGXFSZ, SIG_IGN);
        log::Capture capture;
        auto r = write_project(big, path, pool);
        if (r) ::_exit(1);
        if (r.error() != "cannot write " + path + ": File too large") ::_exit(2);
        if (capture.contains("Saved project")) ::_exit(3);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: reported success, 2: another message, 3: logged as saved";
    EXPECT_EQ(read_file(path), before);
    EXPECT_EQ(listing(dir.path()), std::set<std::string>{"song.plix"});

    ASSERT_TRUE(write_project(big, path, pool));
    EXPECT_EQ(read_file(path), project_text(big));
    auto back = read_project_file(path);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, big);
}

// ---------------------------------------------------------------------------------------------
// Media gathering.

struct MediaFixture {
    test::TempDir dir;
    fs::path src = dir.path() / "src";
    fs::path song = dir.path() / "songs";
    std::string path = (song / "My Song.plix").string();
    fs::path audio = song / "My Song_audio";
    fs::path images = song / "My Song_images";
    FixedPool pool;

    MediaFixture() {
        write_file(src / "a" / "kick.wav", "kick a");
        write_file(src / "b" / "kick.wav", "kick b");
        write_file(src / "ir" / "hall.wav", "ir");
        write_file(src / "ref" / "master.flac", "ref");
        write_file(src / "deck" / "kick.wav", "scratch");
        write_file(src / "pics" / "sky.png", "png");
        fs::create_directories(song);
        pool.add(3, (src / "a" / "kick.wav").string());
        pool.add(4, (src / "b" / "kick.wav").string());
        std::vector<float> take(2 * 480);
        for (std::size_t i = 0; i < take.size(); ++i) take[i] = static_cast<float>(i) / 960.0f;
        pool.add(7, "[Recorded 1]", take, 44100);
    }

    model::Project project() const {
        auto p = new_project();
        auto t = model::Track::make_default();
        t.name = "Drums";
        model::ArrangementClip ac;
        ac.source_id = 7;
        ac.source_path = "[Recorded 1]";
        t.arrangement.clips = {ac, ac};
        model::SamplerData s = model::SamplerData::make_default();
        s.source_id = 3;
        s.source_path = (src / "a" / "kick.wav").string();
        model::SampleZone z;
        z.asset_id = 9;  // not in the pool
        z.path = "/gone.wav";
        s.zones = {z};
        t.sampler = s;
        auto clip = model::Clip::make_default();
        clip.sampler.source_id = 4;
        clip.sampler.source_path = (src / "b" / "kick.wav").string();
        t.clips = {clip};
        model::FxSlotData conv;
        conv.fx_type = "ConvolutionReverb";
        conv.ir_path = (src / "ir" / "hall.wav").string();
        model::FxSlotData generated = conv;
        generated.ir_path = "elevenlabs:abc";
        t.fx_slots = {conv, generated};
        t.scratch_deck_sample = (src / "deck" / "kick.wav").string();
        auto iris = model::Track::make_default();
        iris.plugin_path = "builtin://iris";
        model::IrisParams params;
        params.image_path = (src / "pics" / "sky.png").string();
        std::string state = json::write(params, json::Layout::compact);
        iris.plugin_state = std::vector<std::uint8_t>(state.begin(), state.end());
        p.tracks = {t, iris};
        p.master_console.reference_path = (src / "ref" / "master.flac").string();
        return p;
    }
};

TEST(ProjectMedia, GathersEveryKindWithItsNamesCountAndLogLines) {
    MediaFixture f;
    auto p = f.project();
    log::Capture capture;
    auto count = write_project(p, f.path, f.pool);
    ASSERT_TRUE(count) << count.error();
    EXPECT_EQ(*count, 7u);
    EXPECT_EQ(listing(f.song), (std::set<std::string>{"My Song.plix", "My Song_audio", "My Song_images"}));
    EXPECT_EQ(listing(f.audio), (std::set<std::string>{"asset_7.wav", "kick.wav", "kick_1.wav", "hall.wav",
                                                       "master.flac", "kick_2.wav"}));
    EXPECT_EQ(listing(f.images), (std::set<std::string>{"sky.png"}));
    EXPECT_EQ(read_file(f.audio / "kick.wav"), "kick a");
    EXPECT_EQ(read_file(f.audio / "kick_1.wav"), "kick b");
    EXPECT_EQ(read_file(f.audio / "kick_2.wav"), "scratch");

    const auto& t = p.tracks[0];
    EXPECT_EQ(t.arrangement.clips[0].source_path, "asset_7.wav");
    EXPECT_EQ(t.arrangement.clips[1].source_path, "asset_7.wav");
    EXPECT_EQ(t.sampler->source_path, "kick.wav");
    EXPECT_EQ(t.sampler->zones[0].path, "/gone.wav");
    EXPECT_EQ(t.clips[0].sampler.source_path, "kick_1.wav");
    EXPECT_EQ(t.fx_slots[0].ir_path, "hall.wav");
    EXPECT_EQ(t.fx_slots[1].ir_path, "elevenlabs:abc");
    EXPECT_EQ(t.scratch_deck_sample, "kick_2.wav");
    EXPECT_EQ(p.master_console.reference_path, "master.flac");
    const auto& state = *p.tracks[1].plugin_state;
    auto params = json::read<model::IrisParams>(std::string(state.begin(), state.end()));
    ASSERT_TRUE(params);
    EXPECT_EQ(params->image_path, "sky.png");

    const std::string s = f.src.string();
    const std::vector<std::string> want = {
        "[ProjectIO] Re-encoded asset 7 -> asset_7.wav (960 samples)",
        "[ProjectIO] Collected original '" + s + "/a/kick.wav' -> kick.wav",
        "[ProjectIO] Asset 9 not found in pool, skipping export",
        "[ProjectIO] Collected original '" + s + "/b/kick.wav' -> kick_1.wav",
        "[ProjectIO] Collected external file '" + s + "/ir/hall.wav' -> hall.wav",
        "[ProjectIO] Collected external file '" + s + "/ref/master.flac' -> master.flac",
        "[ProjectIO] Collected Iris image '" + s + "/pics/sky.png' -> sky.png",
        "[ProjectIO] Saved project to " + f.path + " (7 audio file(s) collected)",
    };
    EXPECT_EQ(capture.messages(), want);

    // An outside tool reads the rendered take as two-channel 32-bit float at the asset's rate.
    const std::string soxi = run("soxi '" + (f.audio / "asset_7.wav").string() + "' 2>&1");
    EXPECT_NE(soxi.find("Channels       : 2"), std::string::npos) << soxi;
    EXPECT_NE(soxi.find("Sample Rate    : 44100"), std::string::npos) << soxi;
    EXPECT_NE(soxi.find("32-bit Floating Point PCM"), std::string::npos) << soxi;
    const std::string info = run("sndfile-info '" + (f.audio / "asset_7.wav").string() + "' 2>&1");
    EXPECT_NE(info.find("Frames      : 480"), std::string::npos) << info;

    // The saved file names the gathered files and reads back as the snapshot.
    auto back = read_project_file(f.path);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, p);
}

TEST(ProjectMedia, SecondSaveReusesFilesInPlace) {
    MediaFixture f;
    auto first = f.project();
    ASSERT_TRUE(write_project(first, f.path, f.pool));
    // The saved project now refers to files inside its folders; saving it again copies nothing.
    auto reloaded = read_project_file(f.path).value();
    for (auto& [id, asset] : f.pool.pool.assets) {
        if (id == 3) f.pool.add(3, (f.audio / "kick.wav").string());
        if (id == 4) f.pool.add(4, (f.audio / "kick_1.wav").string());
    }
    reloaded.tracks[0].fx_slots[0].ir_path = (f.audio / "hall.wav").string();
    reloaded.master_console.reference_path = (f.audio / "master.flac").string();
    reloaded.tracks[0].scratch_deck_sample = (f.audio / "kick_2.wav").string();
    log::Capture capture;
    auto count = write_project(reloaded, f.path, f.pool);
    ASSERT_TRUE(count) << count.error();
    EXPECT_EQ(*count, 7u);
    for (const auto& m : capture.messages()) {
        EXPECT_EQ(m.find("Collected external"), std::string::npos) << m;
        EXPECT_EQ(m.find("Collected original"), std::string::npos) << m;
    }
    EXPECT_EQ(reloaded.tracks[0].sampler->source_path, "kick.wav");
    EXPECT_EQ(reloaded.master_console.reference_path, "master.flac");
    EXPECT_EQ(listing(f.audio).size(), 6u);
}

TEST(ProjectMedia, FilesInPlaceKeepTheirNamesWhenAnotherSourceSharesIt) {
    MediaFixture f;
    write_file(f.audio / "kick.wav", "in place");
    f.pool.add(4, (f.audio / "kick.wav").string());  // already gathered by an earlier save
    auto p = f.project();  // asset 3 (/a/kick.wav) is referenced before asset 4
    p.tracks[0].clips[0].sampler.source_path = (f.audio / "kick.wav").string();
    ASSERT_TRUE(write_project(p, f.path, f.pool));
    EXPECT_EQ(read_file(f.audio / "kick.wav"), "in place");
    EXPECT_EQ(p.tracks[0].clips[0].sampler.source_path, "kick.wav");
    EXPECT_EQ(p.tracks[0].sampler->source_path, "kick_1.wav");
    EXPECT_EQ(read_file(f.audio / "kick_1.wav"), "kick a");
    EXPECT_EQ(p.tracks[0].scratch_deck_sample, "kick_2.wav");
    EXPECT_EQ(read_file(f.audio / "kick_2.wav"), "scratch");
}

// A take rendered by an earlier save and renumbered when it loaded lies in the folder as
// "asset_7.wav"; a new take that now has id 7 is written beside it, never over it.
TEST(ProjectMedia, ARenderedTakeNeverReplacesAFileInPlaceUnderItsName) {
    MediaFixture f;
    write_file(f.audio / "asset_7.wav", "earlier take");
    f.pool.add(4, (f.audio / "asset_7.wav").string());
    auto p = f.project();  // its clips play asset 7, a take with no file
    p.tracks[0].clips[0].sampler.source_path = (f.audio / "asset_7.wav").string();
    ASSERT_TRUE(write_project(p, f.path, f.pool));
    EXPECT_EQ(read_file(f.audio / "asset_7.wav"), "earlier take");
    EXPECT_EQ(p.tracks[0].clips[0].sampler.source_path, "asset_7.wav");
    const std::string take = p.tracks[0].arrangement.clips[0].source_path;
    EXPECT_NE(take, "asset_7.wav");
    EXPECT_EQ(p.tracks[0].arrangement.clips[1].source_path, take);
    EXPECT_GT(fs::file_size(f.audio / take), 44u) << "the new take's samples are written";
}

TEST(ProjectMedia, NoMediaMakesNoFolders) {
    MediaFixture f;
    auto p = new_project();
    p.tracks = {model::Track::make_default()};
    p.tracks[0].fx_slots = {model::FxSlotData{}};
    p.tracks[0].fx_slots[0].fx_type = "ConvolutionReverb";
    p.tracks[0].fx_slots[0].ir_path = "elevenlabs:x";
    auto count = write_project(p, f.path, f.pool);
    ASSERT_TRUE(count);
    EXPECT_EQ(*count, 0u);
    EXPECT_EQ(listing(f.song), std::set<std::string>{"My Song.plix"});
}

TEST(ProjectMedia, PlantedLinksAreReplacedNotWrittenThrough) {
    MediaFixture f;
    write_file(f.dir.path() / "victim", "precious");
    fs::create_directories(f.audio);
    fs::create_symlink(f.dir.path() / "victim", f.audio / "kick.wav");
    fs::create_symlink(f.dir.path() / "victim", f.audio / "asset_7.wav");
    auto p = f.project();
    ASSERT_TRUE(write_project(p, f.path, f.pool));
    EXPECT_EQ(read_file(f.dir.path() / "victim"), "precious");
    EXPECT_FALSE(fs::is_symlink(f.audio / "kick.wav"));
    EXPECT_EQ(read_file(f.audio / "kick.wav"), "kick a");
    EXPECT_FALSE(fs::is_symlink(f.audio / "asset_7.wav"));
}

unsigned mode_of(const fs::path& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st.st_mode & 07777;
}

// A project made elsewhere names private files as its samples, a set-user-id sample, a
// set-user-id file already in its folder, and comes with a link where its audio folder belongs.
TEST(ProjectMedia, AHostileProjectGetsOnlyAudioWithNormalModesIntoItsOwnFolder) {
    MediaFixture f;
    const mode_t old_mask = ::umask(022);
    const fs::path elsewhere = f.dir.path() / "elsewhere";
    write_file(elsewhere / "existing", "theirs");
    fs::create_symlink(elsewhere, f.audio);
    const fs::path key = f.src / "id_rsa", api = f.src / "api.key", passwd = "/etc/passwd";
    write_file(key, "-----BEGIN OPENSSH PRIVATE KEY-----");
    write_file(api, "sk-live-123");
    f.pool.not_audio = {key, api, passwd};
    f.pool.add(3, key.string());  // a file swapped for a key after it was decoded
    fs::permissions(f.src / "b" / "kick.wav", static_cast<fs::perms>(04777));

    auto p = f.project();
    p.tracks[0].sampler->source_path = key.string();
    p.tracks[0].fx_slots[0].ir_path = api.string();
    p.master_console.reference_path = passwd.string();
    p.tracks[0].scratch_deck_sample = key.string();
    log::Capture capture;
    auto count = write_project(p, f.path, f.pool);
    ::umask(old_mask);
    ASSERT_TRUE(count) << count.error();

    EXPECT_FALSE(fs::is_symlink(f.audio));
    EXPECT_EQ(listing(elsewhere), std::set<std::string>{"existing"}) << "nothing written through the link";
    EXPECT_EQ(listing(f.audio), (std::set<std::string>{"asset_3.wav", "asset_7.wav", "kick.wav"}));
    for (const auto& name : listing(f.audio)) EXPECT_EQ(mode_of(f.audio / name), 0644u) << name;
    EXPECT_EQ(read_file(f.audio / "kick.wav"), "kick b");
    EXPECT_EQ(p.tracks[0].sampler->source_path, "asset_3.wav") << "rendered from the decoded pool audio";
    EXPECT_EQ(p.tracks[0].fx_slots[0].ir_path, api.string());
    EXPECT_EQ(p.master_console.reference_path, passwd.string());
    EXPECT_EQ(p.tracks[0].scratch_deck_sample, key.string());
    for (const auto& left_out : {key, api, passwd}) {
        const std::string line = "[ProjectIO] Left out of the project's folder: '" + left_out.string() +
                                 "' does not decode as audio (no audio track)";
        EXPECT_TRUE(capture.contains(line)) << line;
    }
}

TEST(ProjectMedia, ASetUserIdFileInTheFolderIsReplacedWithANormalMode) {
    MediaFixture f;
    const mode_t old_mask = ::umask(027);
    write_file(f.audio / "kick.wav", "planted");
    fs::permissions(f.audio / "kick.wav", static_cast<fs::perms>(04777));
    auto p = f.project();
    auto count = write_project(p, f.path, f.pool);
    ::umask(old_mask);
    ASSERT_TRUE(count) << count.error();
    EXPECT_EQ(read_file(f.audio / "kick.wav"), "kick a");
    EXPECT_EQ(mode_of(f.audio / "kick.wav"), 0640u);
}

// Files planted in the project's folders with special bits, where the save copies a file (a
// sample, a picture) or writes the audio it decoded (a recorded take): each comes out with the
// mode of a file the program makes.
TEST(ProjectMedia, NoGatheredFileKeepsSetUserIdSetGroupIdOrStickyBits) {
    MediaFixture f;
    const fs::path planted[] = {f.audio / "kick.wav", f.audio / "asset_7.wav", f.images / "sky.png"};
    const unsigned bits[] = {04755, 02775, 01777};
    for (std::size_t i = 0; i < std::size(planted); ++i) {
        write_file(planted[i], "planted");
        fs::permissions(planted[i], static_cast<fs::perms>(bits[i]));
        ASSERT_EQ(mode_of(planted[i]), bits[i]) << planted[i];
    }
    const mode_t old_mask = ::umask(022);
    auto p = f.project();
    auto count = write_project(p, f.path, f.pool);
    ::umask(old_mask);
    ASSERT_TRUE(count) << count.error();
    for (const auto& file : planted) {
        EXPECT_NE(read_file(file), "planted") << file;
        EXPECT_EQ(mode_of(file), 0644u) << file;
    }
}

// An owner-only picture or sample stays owner-only when a save copies it beside the project: a
// copy keeps what its source denies the group and others, and never gets more than a file the
// program makes would.
TEST(ProjectMedia, ACollectedCopyIsNeverOpenToMoreUsersThanItsSourceOrTheDefault) {
    struct Kind {
        const char* name;
        fs::path source;  // in the fixture's source folder
        fs::path copy;    // where the save puts it
    };
    struct Case {
        unsigned source_mode;
        mode_t umask;
        unsigned copy_mode;
    } cases[] = {
        {0600, 022, 0600}, {0640, 022, 0640}, {0644, 022, 0644},
        {0600, 027, 0600}, {0640, 027, 0640}, {0644, 027, 0640},
        {0604, 022, 0604}, {0400, 022, 0600},  // the owner keeps the right to replace it
    };
    for (const auto& c : cases) {
        MediaFixture f;
        const Kind kinds[] = {
            {"picture", f.src / "pics" / "sky.png", f.images / "sky.png"},
            {"clip sample", f.src / "b" / "kick.wav", f.audio / "kick_1.wav"},
            {"instrument sample", f.src / "a" / "kick.wav", f.audio / "kick.wav"},
            {"impulse response", f.src / "ir" / "hall.wav", f.audio / "hall.wav"},
            {"reference track", f.src / "ref" / "master.flac", f.audio / "master.flac"},
            {"scratch deck sample", f.src / "deck" / "kick.wav", f.audio / "kick_2.wav"},
        };
        for (const auto& k : kinds) ASSERT_EQ(::chmod(k.source.c_str(), c.source_mode), 0) << k.source;
        const mode_t old_mask = ::umask(c.umask);
        auto p = f.project();
        auto count = write_project(p, f.path, f.pool);
        ::umask(old_mask);
        ASSERT_TRUE(count) << count.error();
        for (const auto& k : kinds) {
            SCOPED_TRACE(fmt::format("{} of mode {:o} saved under the mask {:03o}", k.name, c.source_mode, c.umask));
            ASSERT_TRUE(fs::exists(k.copy)) << k.copy;
            EXPECT_EQ(fmt::format("{:o}", mode_of(k.copy)), fmt::format("{:o}", c.copy_mode));
        }
    }
}

// A project made elsewhere names a private key as the image synthesizer's picture: it is not
// copied beside the project (where it would be shared with it), and the reference stays.
TEST(ProjectMedia, APrivateFileNamedAsAPictureIsNotGathered) {
    MediaFixture f;
    const fs::path key = f.src / ".ssh" / "id_rsa";
    write_file(key, "-----BEGIN OPENSSH PRIVATE KEY-----");
    fs::permissions(key, static_cast<fs::perms>(0600));
    f.pool.not_pictures = {key};
    auto p = f.project();
    model::IrisParams params;
    params.image_path = key.string();
    std::string state = json::write(params, json::Layout::compact);
    p.tracks[1].plugin_state = std::vector<std::uint8_t>(state.begin(), state.end());
    log::Capture capture;
    auto count = write_project(p, f.path, f.pool);
    ASSERT_TRUE(count) << count.error();
    EXPECT_EQ(*count, 6u);
    EXPECT_FALSE(fs::exists(f.images)) << "no folder for a picture that is not one";
    const auto& saved = *p.tracks[1].plugin_state;
    auto back = json::read<model::IrisParams>(std::string(saved.begin(), saved.end()));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->image_path, key.string());
    EXPECT_TRUE(capture.contains("[ProjectIO] Left out of the project's folder: '" + key.string() +
                                 "' does not decode as a picture (unknown image format)"));
}

// A user's own link at the audio folder (to another disk, say) is replaced too: the files that
// were reached through it are copied from where it pointed, so the project keeps all its audio.
TEST(ProjectMedia, FilesReachedThroughAReplacedFolderLinkAreCopiedFromWhereItPointed) {
    MediaFixture f;
    const fs::path disk = f.dir.path() / "disk";
    write_file(disk / "loop.wav", "loop");
    write_file(disk / "room.wav", "room");
    fs::create_symlink(disk, f.audio);
    f.pool.add(3, (f.audio / "loop.wav").string());
    auto p = f.project();
    p.tracks[0].sampler->source_path = (f.audio / "loop.wav").string();
    p.tracks[0].fx_slots[0].ir_path = (f.audio / "room.wav").string();
    ASSERT_TRUE(write_project(p, f.path, f.pool));
    EXPECT_FALSE(fs::is_symlink(f.audio));
    EXPECT_EQ(read_file(f.audio / "loop.wav"), "loop");
    EXPECT_EQ(read_file(f.audio / "room.wav"), "room");
    EXPECT_EQ(p.tracks[0].sampler->source_path, "loop.wav");
    EXPECT_EQ(p.tracks[0].fx_slots[0].ir_path, "room.wav");
    EXPECT_EQ(listing(disk), (std::set<std::string>{"loop.wav", "room.wav"}));
}

TEST(ProjectMedia, AudioFolderThatCannotBeMadeFailsTheSave) {
    MediaFixture f;
    write_file(f.audio, "a file where the folder should be");
    auto p = f.project();
    log::Capture capture;
    auto r = write_project(p, f.path, f.pool);
    EXPECT_FALSE(r);
    EXPECT_FALSE(fs::exists(f.path));
}

}  // namespace
}  // namespace plix::project_io
