// The Euclidean editor as a new user meets it in the real program, on a virtual display with a
// window manager and a JACK server of the test's own: a clip on a track of the ZIRKAN drum
// synthesizer, a factory preset loaded, the second channel muted and the pattern saved as a user
// preset, the clip played with the ring's popup opened, then baked to MIDI while it plays. The
// preset file holds the pattern; while the clip plays, before and after the bake, the track's meter
// moves; the saved pattern rendered offline has its onsets where the rings that sound have hits
// and none where only the muted ring has them; the baked clip holds the pattern's notes in the
// piano roll and renders with the same onsets.

#include "../../../engine/tests/backend/jack_server.hpp"
#include "drum_song_render.hpp"
#include "flow_pictures.hpp"
#include "onset_lateness.hpp"

#include "app/update_logic/note_generators.hpp"
#include "piano_roll/euclid_presets_menu.hpp"
#include "piano_roll/euclid_view.hpp"
#include "project_io/project_file.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace plix::flows {
namespace {

constexpr std::uint64_t kRate = 48000;
constexpr const char* kPreset = "Reggaeton Dembow";

model::Project read_song(const fs::path& p) {
    auto song = project_io::read_project_file(p);
    EXPECT_TRUE(song) << p << ": " << song.error();
    return song ? std::move(song).value() : model::Project{};
}

// The frames at which the hits of the given channels start within `seconds` at 120 BPM (24000
// frames a beat at 48 kHz), as their rings draw them.
std::set<std::uint64_t> hit_frames(const model::EuclideanSequencerData& d, const std::vector<std::size_t>& channels, double seconds) {
    std::set<std::uint64_t> out;
    for (const std::size_t ch : channels) {
        const auto& c = d.channels[ch];
        const auto hits = piano_roll::euclidean_view::channel_hits(c);
        const double step = model::step_length_beats(c.step_resolution);
        for (double beat = 0; beat * 0.5 < seconds; beat += step)
            if (!hits.empty() && hits[piano_roll::euclidean_view::step_at_beat(c, beat + step / 2)] != 0)
                out.insert(static_cast<std::uint64_t>(std::llround(beat * 24000.0)));
    }
    return out;
}

double nearest(const std::vector<double>& in, double t) {
    double d = 1e9;
    for (double x : in) d = std::min(d, std::fabs(x - t));
    return d;
}

// The render's onsets against the rings: every one on a hit of the channels that sound, within a
// millisecond of the hit's frame once the detector's own lateness is taken off (give or take the
// spread it shows on clicks at those frames), so none for a hit only the muted channel has, and
// at no such hit a new attack in the audio either. The saved steps are played by one known kit (a
// new track's own is drawn afresh each time, and some draws waver all along); a long tail can
// still hide the next hit from the detector, so most hits, not all, must be heard.
void expect_onsets_follow(const std::vector<float>& audio, const std::vector<double>& onsets, const std::set<std::uint64_t>& sounding,
                          const std::set<std::uint64_t>& muted_only, const DetectorLateness& lateness, const std::string& what) {
    const double bound = onset_bound(lateness);
    // Where the detector puts each sounding hit that is on time.
    std::vector<double> expected;
    for (const std::uint64_t f : sounding) expected.push_back(static_cast<double>(f) / kRate + lateness.median);
    std::string seen;
    for (double t : onsets) seen += fmt::format("{:.4f} ", t);
    const std::string detector =
        fmt::format("the detector's lateness {:.2f} ms, give or take {:.2f} ms\n", 1000 * lateness.median, 1000 * lateness.spread);
    for (double t : onsets)
        EXPECT_LE(nearest(expected, t), bound) << what << ": an onset at " << t << " s, " << 1000 * nearest(expected, t)
                                               << " ms from where the nearest hit is heard; " << detector << seen;
    const auto heard = std::count_if(expected.begin(), expected.end(), [&](double t) { return nearest(onsets, t) <= bound; });
    EXPECT_GE(3 * heard, 2 * static_cast<long>(expected.size())) << what << ": " << heard << " of " << expected.size() << " hits heard\n" << seen;
    auto peak = [&](std::size_t from, std::size_t to) {
        float p = 0;
        for (std::size_t f = from; f < to && 2 * f + 1 < audio.size(); ++f) p = std::max({p, std::fabs(audio[2 * f]), std::fabs(audio[2 * f + 1])});
        return p;
    };
    for (const std::uint64_t at : muted_only) {
        if (at < 480) continue;
        // A tail of noise wavers by a few percent; a hit on it rises by far more.
        EXPECT_LE(peak(at, at + 480), 1.3f * peak(at - 480, at) + 1e-4f)
            << what << ": an attack at " << 1000.0 * static_cast<double>(at) / kRate << " ms, where only the muted channel hits";
    }
}

TEST(EuclidEditorFlow, AFactoryPresetWithAMutedChannelSavesPlaysAsItsRingsAndBakesToNotesThatKeepPlaying) {
    if (const std::string tool = missing_flow_tool(); !tool.empty())
        GTEST_SKIP() << tool << " missing (tools/install-deps.sh)";
    backend::test::JackServer jack("euclid");
    ASSERT_TRUE(jack.ready());
    const fs::path out = fresh_run_folder("euclid-editor");
    const FlowRun run = run_flow(out, "euclid_editor_steps.txt", 480);
    keep_pictures_as_png(out / "run");
    ASSERT_EQ(run.status, 0) << run.log;
    EXPECT_EQ(read_file(out / "run" / "exit.txt"), "0\n") << "closing a saved song quits at once";

    // The factory pattern with its second channel muted, in the song and in the user's preset.
    model::EuclideanSequencerData wanted;
    for (const auto& f : piano_roll::euclidean_view::euclidean_factory_presets())
        if (std::string(f.name) == kPreset) wanted = f.build();
    ASSERT_FALSE(wanted.channels[1].mute);
    wanted.channels[1].mute = true;
    const piano_roll::euclidean_view::PresetStore store{out / "config" / "plix" / "euclidean_presets"};
    EXPECT_EQ(store.list(), std::vector<std::string>{"Dembow no snare"});
    const auto preset = store.load("Dembow no snare");
    ASSERT_TRUE(preset.ok()) << preset.error();
    EXPECT_EQ(*preset, wanted);

    const auto song = read_song(out / "pattern.plix");
    ASSERT_EQ(song.tracks.size(), 1u);
    EXPECT_EQ(song.tracks[0].plugin_path, "builtin://zirka");
    ASSERT_FALSE(song.tracks[0].clips.empty());
    const auto& clip = song.tracks[0].clips[0];
    EXPECT_EQ(clip.sequencer_mode, model::SequencerMode::Euclidean);
    EXPECT_EQ(clip.euclidean_sequencer, wanted);

    // While the clip played, the track's level read-out stood up from its silent picture, and
    // after the bake it still does. Short drum hits let the level fall back between them, and a
    // new track's kit is drawn afresh each time (some kits are all short hits), so each moment
    // has four pictures 0.6 s apart, and one of them must show the level up. (The meter's bar
    // itself lies under the bottom panel, given its room for the ring.)
    const auto silent = read_xwd(out / "run" / "silent.xwd");
    ASSERT_TRUE(silent);
    auto levels = [&](const std::string& shot) -> std::optional<Placed> {
        for (const auto& w : widgets_in_shot(out / "run", shot))
            if (w.label.rfind("levels ", 0) == 0) return w;
        return std::nullopt;
    };
    const auto quiet = levels("silent");
    ASSERT_TRUE(quiet);
    EXPECT_EQ(quiet->label, "levels 0.0 -\u221e");
    for (const std::string moment : {"playing", "baked"}) {
        bool drawn_up = false, read_up = false;
        std::string read;
        for (int i = 1; i <= 4; ++i) {
            const std::string shot = moment + "_" + std::to_string(i);
            const auto picture = read_xwd(out / "run" / (shot + ".xwd"));
            const auto level = levels(shot);
            ASSERT_TRUE(picture && level) << shot;
            drawn_up = drawn_up || !same_pixels(*silent, *picture, quiet->on_display);
            read_up = read_up || level->label != quiet->label;
            read += level->label + "; ";
        }
        EXPECT_TRUE(drawn_up) << "the level stood at silence in every picture of " << moment;
        EXPECT_TRUE(read_up) << moment << ": " << read;
    }

    // The hits of every channel but the muted one; the muted one must have hits of its own for
    // its silence to be heard.
    const double seconds = 4.0;
    std::vector<std::size_t> others;
    for (std::size_t ch = 0; ch < 8; ++ch)
        if (ch != 1) others.push_back(ch);
    const auto sounding = hit_frames(wanted, others, seconds);
    const auto muted = hit_frames(wanted, {1}, seconds);
    std::set<std::uint64_t> muted_only;
    for (const std::uint64_t f : muted)
        if (!sounding.count(f)) muted_only.insert(f);
    ASSERT_FALSE(muted_only.empty()) << "the preset's second channel has no hit of its own";
    const std::uint64_t frames = static_cast<std::uint64_t>(seconds * kRate);
    if (!have("aubioonset")) GTEST_SKIP() << "aubioonset missing (Debian package aubio-tools): the render not checked";
    const auto lateness = detector_lateness({sounding.begin(), sounding.end()}, frames, out / "clicks.wav", drum_onset_options);
    ASSERT_EQ(lateness.heard, sounding.size()) << "the detector does not hear every click";
    const auto pattern_audio = render_song(with_known_kit(song, 7), out / "pattern.plix", frames);
    ASSERT_EQ(pattern_audio.size(), 2 * frames);
    expect_onsets_follow(pattern_audio, aubio_onsets(pattern_audio, out / "pattern.wav", drum_onset_options), sounding, muted_only,
                         lateness, "the pattern");

    // Baked: the piano roll's notes are the pattern's, which render with the same onsets.
    const auto baked_song = read_song(out / "baked.plix");
    ASSERT_EQ(baked_song.tracks.size(), 1u);
    ASSERT_FALSE(baked_song.tracks[0].clips.empty());
    const auto& baked = baked_song.tracks[0].clips[0];
    EXPECT_EQ(baked.sequencer_mode, model::SequencerMode::PianoRoll);
    ASSERT_FALSE(baked.notes.empty());
    EXPECT_EQ(baked.notes, app::note_generators::euclidean_to_notes(wanted, baked.length));
    for (const auto& n : baked.notes) EXPECT_NE(n.key, wanted.channels[1].target_note) << "a note of the muted channel at " << n.start;
    const auto baked_widgets = widgets_in_shot(out / "run", "baked_1");
    EXPECT_TRUE(std::any_of(baked_widgets.begin(), baked_widgets.end(), [](const Placed& w) { return w.label == "note_canvas"; }))
        << "the piano roll shows the baked clip";
    const auto baked_audio = render_song(with_known_kit(baked_song, 7), out / "baked.plix", frames);
    ASSERT_EQ(baked_audio.size(), 2 * frames);
    expect_onsets_follow(baked_audio, aubio_onsets(baked_audio, out / "baked.wav", drum_onset_options), sounding, muted_only, lateness,
                         "the baked notes");
}

}  // namespace
}  // namespace plix::flows
