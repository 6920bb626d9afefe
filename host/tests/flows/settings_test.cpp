// The settings window as a new user meets it in the real program, on a virtual display with a
// window manager and a JACK server of the test's own: opened from the top bar, a buffer of 256
// samples and the JACK host picked, the engine restarted from the page's notice. The new engine
// runs on the server and the page says so; the choice is in audio_settings.json for the next
// start. Every page is pictured on the way.
//
// Then MIDI learn with a virtual controller: the program's JACK MIDI input fed by a JACK client of
// the test's, or, where the machine has an ALSA sequencer, a sequencer port of the test's that the
// user picks as the MIDI input. The controller learns the master volume, moves the master fader
// and the level the program plays, and still does after a restart, from midi_map.json.

#include "../../../engine/tests/backend/jack_server.hpp"
#include "flow_pictures.hpp"
#include "flow_run.hpp"
#include "virtual_controller.hpp"
#include "wav_file.hpp"

#include "midi_learn/midi_learn_state.hpp"
#include "project_io/project_file.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plix::flows {
namespace {

TEST(SettingsFlow, TheJackHostAndABufferOf256ApplyThroughARestart) {
    if (const std::string tool = missing_flow_tool(); !tool.empty())
        GTEST_SKIP() << tool << " missing (tools/install-deps.sh)";
    backend::test::JackServer jack("settings", 256);
    ASSERT_TRUE(jack.ready());
    const fs::path out = fresh_run_folder("settings");
    // A first start: no host chosen yet, so the window starts on the default one.
    std::ofstream(out / "config" / "plix" / "audio_settings.json") << R"({"jack_auto_connect": false})";

    const FlowRun run = run_flow(out, "settings_steps.txt", 200);
    keep_pictures_as_png(out / "run");
    ASSERT_EQ(run.status, 0) << run.log;
    EXPECT_EQ(read_file(out / "run" / "exit.txt"), "0\n") << run.log;
    EXPECT_NE(run.log.find("[Host] Engine restarted"), std::string::npos) << run.log;

    const std::string saved = read_file(out / "config" / "plix" / "audio_settings.json");
    EXPECT_NE(saved.find("\"host_id\": \"JACK/PipeWire\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("\"buffer_size\": 256"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\"jack_auto_connect\": false"), std::string::npos) << saved;
    for (const char* shot : {"audio_start", "audio_changed", "audio_restarted", "plugins", "shortcuts", "autosave", "general"})
        EXPECT_TRUE(fs::exists(out / "run" / (std::string(shot) + ".xwd"))) << shot;
}

// 120 BPM on the test's JACK server at 48 kHz.
constexpr std::uint64_t kBeat = 24000;

// A Polysynth at its first patch holding C4 for 200 bars, longer than the flow takes, with the
// master at 0 dB.
model::Project held_note_song() {
    model::Project p = model::Project::make_default();
    p.name = "learn";
    p.bpm = 120.0f;
    p.arrangement_mode = true;
    p.loop_region.enabled = false;
    p.master_volume = 1.0f;
    model::Track t = model::Track::make_default();
    t.id = Uuid::new_v4();
    t.name = "Held";
    t.plugin_path = "builtin://polysynth";
    t.volume = 1.0f;
    t.playback_source = model::PlaybackSource::Arrangement;
    auto clip = model::ArrangementClip::make_default();
    clip.clip_type = model::ArrangementClipType::Midi;
    clip.name = "note";
    clip.gain = 1.0f;
    clip.stretch_ratio = 1.0f;
    clip.length.samples = 800 * kBeat;
    model::Note n;
    n.start = 0.0;
    n.duration = 800.0;
    n.key = 60;
    n.velocity = 100;
    clip.midi_notes.push_back(n);
    t.arrangement.clips.push_back(clip);
    p.tracks.push_back(std::move(t));
    return p;
}

// A fresh run folder with the song among the recent projects.
fs::path learn_run_folder(const std::string& name) {
    const fs::path out = fresh_run_folder(name);
    const fs::path file = out / "learn.plix";
    std::ofstream(file, std::ios::binary) << project_io::project_text(held_note_song());
    std::ofstream(out / "config" / "plix" / "app_settings.json")
        << R"({"recent_projects": [{"path": ")" << file.string() << R"(", "name": "learn"}]})";
    return out;
}

// The level in dB of both channels of a recording, past its first quarter second (a recording
// starts before its ports are connected).
std::optional<double> recorded_db(const fs::path& run, const std::string& name) {
    const auto w = read_wav(run / (name + ".wav"));
    if (!w || w->channels != 2 || w->frames() < w->rate) return std::nullopt;
    double e = 0;
    std::size_t n = 0;
    for (std::size_t i = 2 * (w->rate / 4); i < w->samples.size(); ++i, ++n) e += double(w->samples[i]) * w->samples[i];
    return 10.0 * std::log10(std::max(e / double(n), 1e-30));
}

// The console's read-out of the master level, drawn right below the master fader.
std::string master_readout(const fs::path& run, const std::string& shot) {
    const auto widgets = widgets_in_shot(run, shot);
    for (std::size_t i = 0; i + 1 < widgets.size(); ++i)
        if (widgets[i].label == "master fader") return widgets[i + 1].label;
    return "(no master fader)";
}

bool shows(const fs::path& run, const std::string& shot, const std::string& label) {
    return widget_in_shot(run, shot, label).has_value();
}

// What a controller that learned the master volume leaves behind, whichever way its messages came.
void expect_master_volume_learned(const fs::path& out, const FlowRun& run, const VirtualController& controller) {
    const fs::path pictures = out / "run";
    keep_pictures_as_png(pictures);
    ASSERT_EQ(run.status, 0) << run.log << controller.log();
    EXPECT_EQ(controller.failures(), 0u) << controller.log();
    EXPECT_EQ(read_file(pictures / "exit.txt"), "0\n") << run.log;

    // The mappings window lists the one binding: the master volume on CC 7 of channel 1.
    EXPECT_TRUE(shows(pictures, "mappings", "1 binding(s)"));
    EXPECT_TRUE(shows(pictures, "mappings", "Master vol"));
    EXPECT_TRUE(shows(pictures, "mappings", "ch1 #7"));

    // CC 7 = 0 takes the master fader from 0 dB to silence, on screen and in what JACK carries.
    EXPECT_EQ(master_readout(pictures, "before"), "+0.0 dB");
    EXPECT_EQ(master_readout(pictures, "silenced"), "-\u221e");
    const auto before = read_xwd(pictures / "before.xwd");
    const auto silenced = read_xwd(pictures / "silenced.xwd");
    const auto fader = widget_in_shot(pictures, "before", "master fader");
    ASSERT_TRUE(before && silenced && fader);
    EXPECT_FALSE(same_pixels(*before, *silenced, *fader)) << "the fader's grab moved";
    const auto playing_db = recorded_db(pictures, "before");
    const auto silenced_db = recorded_db(pictures, "silenced");
    ASSERT_TRUE(playing_db && silenced_db);
    EXPECT_GT(*playing_db, -40.0) << "the held note sounds";
    EXPECT_LT(*silenced_db, -120.0);

    // The binding was on disk when the program ended ...
    const auto saved = midi_learn::load_midi_map(out / "midi_map_after_quit.json");
    ASSERT_FALSE(saved.error) << *saved.error;
    const auto it = saved.state.bindings.find(midi_learn::LearnTarget{midi_learn::target::MasterVolume{}});
    ASSERT_NE(it, saved.state.bindings.end()) << read_file(out / "midi_map_after_quit.json");
    EXPECT_EQ(it->second.binding.channel, 0);
    EXPECT_EQ(it->second.binding.cc, 7);
    EXPECT_EQ(saved.state.bindings.size(), 1u);

    // ... and after the restart CC 7 = 64 takes the reopened song's master from 0 dB to
    // 20 log10(64 / 127) = -5.95 dB.
    EXPECT_EQ(master_readout(pictures, "reopened"), "+0.0 dB");
    EXPECT_EQ(master_readout(pictures, "halfway"), "-6.0 dB");
    const auto halfway_db = recorded_db(pictures, "halfway");
    ASSERT_TRUE(halfway_db);
    EXPECT_NEAR(*halfway_db - *playing_db, 20.0 * std::log10(64.0 / 127.0), 1.0);
}

TEST(SettingsFlow, AJackMidiControllerLearnsTheMasterVolumeAndKeepsItAfterARestart) {
    if (const std::string tool = missing_flow_tool(); !tool.empty())
        GTEST_SKIP() << tool << " missing (tools/install-deps.sh)";
    if (!have("jack_rec")) GTEST_SKIP() << "jack_rec missing (tools/install-deps.sh)";
    backend::test::JackServer jack("midilearn", 256);
    ASSERT_TRUE(jack.ready());
    const fs::path out = learn_run_folder("midi-learn-jack");
    JackMidiSender jack_midi;
    ASSERT_TRUE(jack_midi.ready()) << backend::jack::load_error();
    VirtualController controller(out / "controller.fifo", jack_midi);
    ASSERT_TRUE(controller.ready());

    // The program's JACK client has its MIDI input port from the start: nothing to choose.
    const FlowRun run = run_flow(out, "midi_learn_steps.txt", 300, FlowExtras{{{"@CHOOSE_INPUT@", ""}}, ""});
    expect_master_volume_learned(out, run, controller);
}

TEST(SettingsFlow, AnAlsaSequencerControllerLearnsTheMasterVolumeAndKeepsItAfterARestart) {
    if (!fs::exists("/dev/snd/seq")) GTEST_SKIP() << "no ALSA sequencer here (/dev/snd/seq is missing): it runs where "
                                                           "the kernel's sequencer is loaded (modprobe snd-seq)";
    if (const std::string tool = missing_flow_tool(); !tool.empty())
        GTEST_SKIP() << tool << " missing (tools/install-deps.sh)";
    if (!have("jack_rec")) GTEST_SKIP() << "jack_rec missing (tools/install-deps.sh)";
    backend::test::JackServer jack("midilearnalsa", 256);
    ASSERT_TRUE(jack.ready());
    const fs::path out = learn_run_folder("midi-learn-alsa");
    AlsaMidiSender alsa;
    ASSERT_TRUE(alsa.ready()) << alsa.error();
    VirtualController controller(out / "controller.fifo", alsa);
    ASSERT_TRUE(controller.ready());

    // The user picks the controller's port in the top bar's MIDI input menu, after each start.
    const FlowRun run = run_flow(out, "midi_learn_steps.txt", 300,
                                 FlowExtras{{{"@CHOOSE_INPUT@", "clickmatch MIDI IN.*\nclickmatch plix-flow-controller:out.*\nwait MIDI IN \u25CF"}}, ""});
    expect_master_volume_learned(out, run, controller);
}

}  // namespace
}  // namespace plix::flows
