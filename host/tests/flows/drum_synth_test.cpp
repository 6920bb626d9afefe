// The drum synthesizer as a new user meets it in the real program, on a virtual display with a
// window manager and a JACK server of the test's own: a MIDI track given the drum synthesizer, its
// editor's sequencer page, a generated kick and hat part and a clicked snare, the track's first
// clip launched and played, the song saved.
// The saved instrument holds that pattern; while it plays the track's meter moves; the saved song
// rendered offline sounds on the kick's steps. A preset saved from the kit, a sound changed, the
// preset loaded: the song renders as it first did. Each step's hits begin within a millisecond of
// its frame, and an outside onset detector hears the song's onsets on the steps with hits.

#include "../../../engine/tests/backend/jack_server.hpp"
#include "drum_song_render.hpp"
#include "flow_pictures.hpp"
#include "onset_lateness.hpp"
#include "wav_file.hpp"

#include "synths/zirka/zirka_synth.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace plix::flows {
namespace {

std::set<std::size_t> triggered(const zirkan::ChannelPattern& c) {
    std::set<std::size_t> out;
    for (std::size_t i = 0; i < std::min<std::size_t>(c.length, c.steps.size()); ++i)
        if (c.steps[i].trigger) out.insert(i);
    return out;
}

TEST(DrumSynthFlow, AGeneratedKickAndHatWithAClickedSnarePlaysAndIsSavedAsShown) {
    if (const std::string tool = missing_flow_tool(); !tool.empty())
        GTEST_SKIP() << tool << " missing (tools/install-deps.sh)";
    backend::test::JackServer jack("drumsynthflow");
    ASSERT_TRUE(jack.ready());
    const fs::path out = fresh_run_folder("drum-synth");
    const FlowRun run = run_flow(out, "drum_synth_steps.txt", 360);
    keep_pictures_as_png(out / "run");
    ASSERT_EQ(run.status, 0) << run.log;

    // The song as first saved; drums.plix holds the last save, after the preset came back.
    auto song = project_io::read_project_file(out / "first.plix");
    ASSERT_TRUE(song) << song.error();
    ASSERT_EQ(song->tracks.size(), 1u);
    const auto& track = song->tracks[0];
    EXPECT_EQ(track.plugin_path, "builtin://zirka");
    ASSERT_TRUE(track.plugin_state);
    synths::zirka::ZirkaSynth synth(48000.0f);
    ASSERT_TRUE(synth.load_state(*track.plugin_state));
    const auto& pattern = synth.pattern();
    const auto kicks = triggered(pattern.channels[0]);
    EXPECT_GE(kicks.size(), 4u) << "a kick part";
    EXPECT_GE(triggered(pattern.channels[2]).size(), 8u) << "a hat part";
    EXPECT_TRUE(pattern.channels[1].steps[4].trigger) << "the clicked snare";

    const auto silent = read_xwd(out / "run" / "silent.xwd");
    const auto one = read_xwd(out / "run" / "playing_1.xwd");
    const auto two = read_xwd(out / "run" / "playing_2.xwd");
    ASSERT_TRUE(silent && one && two);
    const auto meter = widget_in_shot(out / "run", "playing_1", "meter0");
    ASSERT_TRUE(meter);
    EXPECT_FALSE(same_pixels(*silent, *one, *meter)) << "the meter never moved";

    // Sixteenths at 120 BPM: a step every 6000 frames. Two bars.
    const std::uint64_t frames = 2 * 16 * 6000;
    auto audio = render_song(*song, out / "first.plix", frames);
    ASSERT_EQ(audio.size(), 2 * frames);
    write_float_wav(out / "loop.wav", audio, 48000);
    const auto peak = [&](std::uint64_t from, std::uint64_t to) {
        float m = 0;
        for (std::uint64_t f = from; f < std::min(to, frames); ++f) m = std::max({m, std::fabs(audio[2 * f]), std::fabs(audio[2 * f + 1])});
        return m;
    };
    for (std::size_t s : kicks) {
        const std::uint64_t at = s * 6000;
        EXPECT_GT(peak(at, at + 480), 0.05f) << "no kick at step " << s;
    }

    // The preset saved from the first kit, a sound changed and the preset loaded back: the song
    // saved after the load renders as the first one did, sample for sample (the kit's noise and
    // click generators start from fixed seeds; its chance steps are made certain for the compare).
    ASSERT_TRUE(fs::exists(out / "kit.zirkan")) << "the preset was not saved";
    const auto render_file = [&](const std::string& name, zirkan::Pattern* pattern) {
        auto saved = project_io::read_project_file(out / name);
        EXPECT_TRUE(saved) << name << ": " << (saved ? "" : saved.error());
        if (!saved) return std::vector<float>{};
        auto kit = made_certain(*saved);
        if (pattern) *pattern = kit.pattern;
        return render_song(kit.song, out / name, frames);
    };
    zirkan::Pattern first_pattern, loaded_pattern;
    const auto first = render_file("first.plix", &first_pattern);
    ASSERT_EQ(first.size(), 2 * frames);
    ASSERT_EQ(largest_difference(render_file("first.plix", nullptr), first), 0.0f) << "one song renders differently";
    const auto changed = render_file("changed.plix", nullptr);
    const auto loaded = render_file("drums.plix", &loaded_pattern);
    write_float_wav(out / "changed.wav", changed, 48000);
    write_float_wav(out / "loaded.wav", loaded, 48000);
    EXPECT_GT(largest_difference(changed, first), 0.01f) << "the changed sound renders as before";
    EXPECT_EQ(largest_difference(loaded, first), 0.0f) << "the loaded preset does not render as the first kit";
    EXPECT_TRUE(loaded_pattern == first_pattern) << "the loaded preset's pattern is not the first one";

    // Where the hits sound. Each step's hits rendered alone with the saved kit begin within a
    // millisecond of the step's own frame. An outside detector, aubioonset, hears the saved steps
    // played by one known kit on the steps with hits and nowhere else, and each within a
    // millisecond of its frame once its own lateness, measured on clicks at the steps' frames, is
    // taken off, give or take the spread it shows on those clicks. This kit's kick, snare and hat
    // it hears alike: in 100 generated kick and hat parts it heard at least four fifths of the steps
    // with a hit, none off them, all within 0.75 ms of the clicks' lateness.
    const auto kit = made_certain(*song);
    const auto known = made_certain(with_known_kit(*song, 2));
    const auto sounding_steps = [&](const CertainKit& certain, bool check_timing) {
        const auto decoded = synths::zirka::decode_state(*certain.song.tracks[0].plugin_state);
        EXPECT_TRUE(decoded) << decoded.error();
        std::set<long> sounding;
        if (!decoded) return sounding;
        std::uint64_t bar = 64;
        for (const auto& c : decoded->pattern.channels) {
            EXPECT_EQ(c.step_rate, zirkan::StepRate::Sixteenth);
            if (!triggered(c).empty()) bar = std::min(bar, c.length);
        }
        for (std::uint64_t g = 0; g < bar; ++g) {
            auto alone = *decoded;
            for (auto& c : alone.pattern.channels)
                for (std::size_t i = 0; i < c.steps.size(); ++i) c.steps[i].trigger = c.steps[i].trigger && i == g;
            auto single = certain.song;
            single.tracks[0].plugin_state = synths::zirka::encode_state(alone);
            const auto hit = render_song(single, out / "first.plix", g * 6000 + 12000);
            std::uint64_t begins = 0;
            while (2 * begins < hit.size() && std::fabs(hit[2 * begins]) < 1e-4f && std::fabs(hit[2 * begins + 1]) < 1e-4f) ++begins;
            if (2 * begins >= hit.size()) continue;  // nothing on this step, or only channels that are silent
            if (check_timing) {
                // Nothing sounds before the step's frame, and the sound is there within a
                // millisecond (a soft attack stays below the threshold for its first few samples).
                EXPECT_GE(begins, g * 6000) << "step " << g << " sounds early";
                EXPECT_LT(begins, g * 6000 + 48) << "step " << g << " begins " << (static_cast<double>(begins) - g * 6000.0) / 48.0 << " ms late";
            }
            for (std::uint64_t at = g; at < 32; at += bar) sounding.insert(static_cast<long>(at));
        }
        return sounding;
    };
    ASSERT_GE(sounding_steps(kit, true).size(), 8u);
    if (!have("aubioonset")) GTEST_SKIP() << "aubioonset missing (Debian package aubio-tools): the onsets not checked";
    const auto sounding = sounding_steps(known, false);
    ASSERT_GE(sounding.size(), 8u);
    std::vector<std::uint64_t> step_frames;
    for (std::uint64_t g = 0; g < 32; ++g) step_frames.push_back(g * 6000);
    const auto lateness = detector_lateness(step_frames, frames, out / "clicks.wav", drum_onset_options);
    ASSERT_EQ(lateness.heard, step_frames.size()) << "the detector does not hear every click";
    const double bound = onset_bound(lateness);
    const auto onsets = aubio_onsets(render_song(known.song, out / "first.plix", frames), out / "known_kit.wav", drum_onset_options);
    std::string seen;
    for (double t : onsets) seen += fmt::format("{:.4f} ", t);
    const std::string detector = fmt::format("the detector's lateness {:.2f} ms, give or take {:.2f} ms\n", 1000 * lateness.median, 1000 * lateness.spread);
    std::set<long> heard;
    for (double t : onsets) {
        const long step = std::lround((t - lateness.median) / 0.125);
        const double off_by = t - lateness.median - step * 0.125;
        const bool on_a_hit = sounding.count(step) && std::fabs(off_by) <= bound;
        EXPECT_TRUE(on_a_hit) << "an onset at " << t << " s, " << 1000 * off_by << " ms from step " << step << "; " << detector << seen;
        if (on_a_hit) heard.insert(step);
    }
    EXPECT_GE(3 * heard.size(), 2 * sounding.size()) << heard.size() << " of " << sounding.size() << " steps heard\n" << seen;
}

}  // namespace
}  // namespace plix::flows
