// The application and audio settings files: reading rules, defaults, the copy of a broken file,
// the recent-projects list and saving through a temporary file.

#include "../support/settings_fixture.hpp"

#include "base/log.hpp"
#include "settings/app_settings.hpp"

#include <gtest/gtest.h>

namespace plix::settings::app {
namespace {

using test::ConfigFolder;

struct ReadCase {
    const char* name;
    const char* text;
    bool ok;
};

TEST(AppSettingsFile, ReadingRules) {
    // The row at index 2 is used again below by its position, so new rows belong after it.
    const ReadCase cases[] = {
        {"empty object gives the defaults", "{}", true},
        {"unknown keys are skipped", R"({"future_key": [1, {"a": 2}], "autosave_enabled": false})", true},
        {"two Mixer entries: the later wins", R"({"detached_panel_layout": {"Mixer": {"detached": false}, "Mixer": {"detached": true}}})", true},
        {"two top-level keys fail", R"({"autosave_enabled": true, "autosave_enabled": false})", false},
        {"host mode in other letter case fails", R"({"plugin_host_mode": "sandbox"})", false},
        {"unknown panel name fails", R"({"detached_panel_layout": {"Piano": {"detached": true}}})", false},
        {"recent project without name fails", R"({"recent_projects": [{"path": "/a.plix"}]})", false},
        {"size with one number fails", R"({"detached_panel_layout": {"Browser": {"size": [800]}}})", false},
        {"size with three numbers fails", R"({"detached_panel_layout": {"Browser": {"size": [1, 2, 3]}}})", false},
        {"text where a bool belongs fails", R"({"detached_panel_layout": {"Browser": {"detached": "yes"}}})", false},
        {"negative interval fails", R"({"autosave_interval_minutes": -1})", false},
        {"interval beyond u32 fails", R"({"autosave_interval_minutes": 4294967296})", false},
        {"text after the object fails", "{} x", false},
        {"syntax error fails", "{", false},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_app_settings(c.text).ok(), c.ok) << c.name;

    EXPECT_EQ(parse_app_settings("{}").value(), AppSettings::make_default());
    // The values are also spelled out one by one: comparing with make_default() alone would still
    // pass if a default changed.
    const auto d = AppSettings::make_default();
    EXPECT_TRUE(d.autosave_enabled);
    EXPECT_EQ(d.autosave_interval_minutes, 3u);
    EXPECT_TRUE(d.reopen_detached_on_startup);
    EXPECT_EQ(d.plugin_host_mode, PluginHostMode::InProcess);
    EXPECT_TRUE(d.show_welcome_tips);

    // Panels form a map, where a repeated name is allowed and replaces the earlier entry: Mixer
    // reads false, then true, and ends as true. A repeated field of the settings object itself
    // refuses the file.
    auto later = parse_app_settings(cases[2].text).value();
    EXPECT_TRUE(later.detached_panel_layout.at(DetachablePanel::Mixer).detached);
}

TEST(AppSettingsFile, PanelLayoutsReadAndWriteBack) {
    // The panels leave out different fields: PianoRoll has no size or pos, which stay empty, and
    // MasterConsole has no detached, which reads as false.
    auto s = parse_app_settings(R"({"detached_panel_layout": {
        "PianoRoll": {"detached": true},
        "MasterConsole": {"size": [800, 600], "pos": [10.5, -20]}},
        "plugin_host_mode": "Sandbox"})").value();
    const auto& piano = s.detached_panel_layout.at(DetachablePanel::PianoRoll);
    EXPECT_TRUE(piano.detached);
    EXPECT_FALSE(piano.size.has_value());
    EXPECT_FALSE(piano.pos.has_value());
    const auto& master = s.detached_panel_layout.at(DetachablePanel::MasterConsole);
    EXPECT_FALSE(master.detached);
    EXPECT_EQ(master.size, (std::array<float, 2>{800, 600}));
    EXPECT_EQ(master.pos, (std::array<float, 2>{10.5f, -20}));
    EXPECT_EQ(s.plugin_host_mode, PluginHostMode::Sandbox);

    const std::string text = app_settings_text(s);
    // An absent size is written as null and not left out; the read-back at the end shows that null
    // reads as absent again.
    EXPECT_NE(text.find("\"size\": null"), std::string::npos) << text;
    // Keys in file order, two-space indentation.
    const auto pos = [&](const char* k) { return text.find(k); };
    EXPECT_LT(pos("\"autosave_enabled\""), pos("\"autosave_interval_minutes\""));
    EXPECT_LT(pos("\"recent_projects\""), pos("\"detached_panel_layout\""));
    EXPECT_LT(pos("\"plugin_host_mode\""), pos("\"show_welcome_tips\""));
    // rfind with start position 0 can match only at the beginning, so this checks a prefix.
    EXPECT_EQ(text.rfind("{\n  \"autosave_enabled\"", 0), 0u) << text;
    EXPECT_EQ(parse_app_settings(text).value(), s);
}

TEST(AudioSettingsFile, EachMissingFieldTakesItsOwnDefault) {
    // The README's JACK recipe: the host alone.
    auto only_host = parse_audio_settings(R"({ "host_id": "jack" })");
    ASSERT_TRUE(only_host.ok()) << only_host.error();
    EXPECT_EQ(only_host->host_id, "jack");
    EXPECT_FALSE(only_host->device_name.has_value());
    EXPECT_EQ(only_host->sample_rate, 48000u);
    EXPECT_EQ(only_host->buffer_size, 512u);
    EXPECT_TRUE(only_host->jack_auto_connect);

    // A given field does not disturb the others: 44100 is read and the buffer stays at its own
    // default of 512.
    auto s = parse_audio_settings(R"({"sample_rate": 44100})").value();
    EXPECT_EQ(s.sample_rate, 44100u);
    EXPECT_EQ(s.buffer_size, 512u);
    EXPECT_EQ(parse_audio_settings("{}").value(), AudioSettings::make_default());

    // Two values differ from the defaults, 128 against 512 and false against true, so the
    // read-back proves that they are really written and not filled in again by the reader.
    auto jack = parse_audio_settings(
        R"({"device_name": null, "host_id": "jack", "sample_rate": 48000, "buffer_size": 128, "jack_auto_connect": false})");
    ASSERT_TRUE(jack.ok()) << jack.error();
    EXPECT_EQ(jack->host_id, "jack");
    EXPECT_FALSE(jack->jack_auto_connect);
    EXPECT_EQ(parse_audio_settings(audio_settings_text(*jack)).value(), *jack);
    EXPECT_FALSE(parse_audio_settings(R"({"sample_rate": "fast"})").ok()) << "a wrong value still refuses the file";
}

TEST(AudioSettingsFile, VirtualDeviceNamesAreStoredAsNull) {
    // Matching ignores letter case, as PULSE shows, and default has to be the whole name, since
    // defaults is not virtual. The start of the name matters too: plughw:1,0 is virtual while
    // hw:1,0, which it contains, is a name to keep.
    const std::pair<const char*, bool> cases[] = {
        {"Default", true},   {"PULSE", true},        {"pipewire", true},       {"surround51", true},
        {"dmix:CARD=PCH", true}, {"plughw:1,0", true}, {"dsnoop:0", true},     {"hw:1,0", false},
        {"sysdefault:CARD=PCH", false}, {"defaults", false},
    };
    for (const auto& [name, is_virtual] : cases) {
        EXPECT_EQ(is_virtual_device_name(name), is_virtual) << name;
        AudioSettings a;
        a.device_name = name;
        // stored_form turns a virtual name into no value, which the writer prints as null; hw:1,0
        // passes through unchanged.
        const auto stored = stored_form(a);
        EXPECT_EQ(stored.device_name.has_value(), !is_virtual) << name;
        if (!is_virtual) EXPECT_EQ(*stored.device_name, name) << "kept with its case";
    }
    AudioSettings empty_host;
    // An empty host is stored like a missing one.
    empty_host.host_id = "";
    EXPECT_FALSE(stored_form(empty_host).host_id.has_value());
}

TEST(RecentProjects, MovesToFrontWithoutDuplicatesAndKeepsTen) {
    AppSettings s;
    // Each push goes to the front, so the list runs from /p9 down to /p0 and is exactly full.
    for (int i = 0; i < 10; ++i) s.push_recent_project("/p" + std::to_string(i), "P" + std::to_string(i));
    EXPECT_EQ(s.recent_projects.front().path, "/p9");
    // The path alone identifies a project: the entry /p7 named P7 is taken out and comes back in
    // front with the new name, so the length stays at ten.
    s.push_recent_project("/p7", "Seven");  // third from the front
    ASSERT_EQ(s.recent_projects.size(), 10u);
    EXPECT_EQ(s.recent_projects[0], (RecentProject{"/p7", "Seven"}));
    EXPECT_EQ(s.recent_projects[1].path, "/p9");
    EXPECT_EQ(s.recent_projects[2].path, "/p8");
    // The list now runs /p7, /p9, /p8, then /p6 down to /p0. One more path makes eleven, and /p0
    // drops off the end, which leaves /p1 last.
    s.push_recent_project("/new", "New");
    ASSERT_EQ(s.recent_projects.size(), 10u);
    EXPECT_EQ(s.recent_projects.back().path, "/p1") << "the oldest went";
}

class SettingsFiles : public ConfigFolder {};

TEST_F(SettingsFiles, MissingFilesGiveDefaultsSilently) {
    log::Capture capture;
    EXPECT_EQ(load_app_settings(config()), AppSettings::make_default());
    EXPECT_EQ(load_audio_settings(config()), AudioSettings::make_default());
    // No value stands for a config folder that could not be determined; that too gives defaults
    // without a log line.
    EXPECT_EQ(load_app_settings(std::nullopt), AppSettings::make_default());
    EXPECT_TRUE(capture.lines().empty());
}

TEST_F(SettingsFiles, BrokenFileIsKeptAsBadBeforeTheNextSaveReplacesIt) {
    // Valid JSON that fails a reading rule: the project has no name. The good interval of 9 is
    // thrown away with the rest, and the defaults come out.
    const std::string broken = R"({"recent_projects": [{"path": "/song.plix"}], "autosave_interval_minutes": 9})";
    write(config() / "app_settings.json", broken);
    log::Capture capture;
    const AppSettings loaded = load_app_settings(config());
    EXPECT_EQ(loaded, AppSettings::make_default());
    EXPECT_TRUE(capture.contains("[AppSettings] Failed to parse " + (config() / "app_settings.json").string() + ": "));
    EXPECT_TRUE(capture.contains("\u2014 using defaults"));
    EXPECT_EQ(read(config() / "app_settings.json.bad"), broken);
    EXPECT_EQ(read(config() / "app_settings.json"), broken) << "reading leaves the file alone";

    // This save replaces the broken file with defaults. The copy was made during the load, so from
    // here on the .bad file is the only one that holds the user's text.
    loaded.save();  // as the shutdown does
    EXPECT_EQ(read(config() / "app_settings.json.bad"), broken) << "the user's file survives the save";
    EXPECT_EQ(parse_app_settings(read(config() / "app_settings.json")).value(), AppSettings::make_default());

    // The buffer size of 128 is valid by itself, but the text in sample_rate refuses the whole
    // file, so 512 is used.
    write(config() / "audio_settings.json", R"({"sample_rate": "fast", "buffer_size": 128})");
    EXPECT_EQ(load_audio_settings(config()).buffer_size, 512u) << "nothing of a broken file is used";
    EXPECT_TRUE(capture.contains("[AudioSettings] Failed to parse"));
    EXPECT_TRUE(std::filesystem::exists(config() / "audio_settings.json.bad"));
}

TEST_F(SettingsFiles, SaveWritesThroughATemporaryFileAndReportsFailures) {
    AppSettings s;
    s.push_recent_project("/a.plix", "A");
    s.detached_panel_layout[DetachablePanel::Browser] = {true, std::array<float, 2>{420, 700}, std::nullopt};
    s.save();
    EXPECT_EQ(load_app_settings(config()), s);
    for (const auto& e : std::filesystem::directory_iterator(config()))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << "no temporary file left";

    log::Capture capture;
    // Both variables must go, because without XDG_CONFIG_HOME the config path would be taken from
    // HOME.
    env.set("XDG_CONFIG_HOME", std::nullopt);
    env.set("HOME", std::nullopt);
    s.save();
    EXPECT_TRUE(capture.contains("[AppSettings] Cannot determine config path \u2014 settings not saved"));

    // A file where the folder should be: the folder cannot be made.
    write(root / "blocked", "x");
    env.set("XDG_CONFIG_HOME", (root / "blocked").string());
    s.save();
    EXPECT_TRUE(capture.contains("[AppSettings] Cannot create config dir " + (root / "blocked" / "plix").string()));
}

TEST_F(SettingsFiles, AudioSettingsAreWrittenWithNullForVirtualDevicesIntoANewFolder) {
    AudioSettings a;
    a.device_name = "dmix:CARD=PCH";
    a.host_id = "jack";
    a.sample_rate = 44100;
    a.buffer_size = 256;
    // Neither folder exists yet, so save_to has to create both levels before it writes.
    const auto file = root / "fresh" / "deeper" / "audio_settings.json";
    a.save_to(file);
    const std::string text = read(file);
    EXPECT_EQ(text.rfind("{\n  \"device_name\": null,\n  \"host_id\": \"jack\"", 0), 0u) << text;
    auto back = parse_audio_settings(text).value();
    EXPECT_FALSE(back.device_name.has_value());
    EXPECT_EQ(back.sample_rate, 44100u);
    EXPECT_EQ(back.buffer_size, 256u);

    log::Capture capture;
    // save() works out its path from the environment, unlike save_to above, which is given its
    // file, so this failure belongs to save().
    env.set("XDG_CONFIG_HOME", std::nullopt);
    env.set("HOME", std::nullopt);
    a.save();
    EXPECT_TRUE(capture.contains("[AudioSettings] Cannot determine config path, settings not saved"));
}

}  // namespace
}  // namespace plix::settings::app
