// A project track with the PolySynth and a MIDI clip, rendered by the engine core through the test
// back end: the clip's notes sound at their pitches and times.
#include "../support/engine_doubles.hpp"
#include "signal_probe.hpp"

#include "engine_base/sequencing_stage.hpp"
#include "nodes/instrument_factory.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace plix::synths {
namespace {

model::Note clip_note(double start, double duration, uint8_t key) {
    model::Note n;
    n.start = start;
    n.duration = duration;
    n.key = key;
    n.velocity = 100;
    return n;
}

size_t first_sound(std::span<const float> left, size_t from) {
    for (size_t i = from; i < left.size(); ++i)
        if (left[i] != 0.0f) return i;
    return left.size();
}

TEST(PolySynthEngine, MidiClipNotesSoundAtTheirPitchesAndTimes) {
    plix::test::TestEngine e;
    auto& s = e.state();
    s.transport.bpm = 120.0f;

    auto track = model::Track::make_default();
    track.id = Uuid::new_v4();
    track.volume = 1.0f;
    track.plugin_path = "builtin://polysynth";
    track.playback_source = model::PlaybackSource::Arrangement;
    auto clip = model::ArrangementClip::make_default();
    clip.clip_type = model::ArrangementClipType::Midi;
    clip.start_time.samples = 4800;
    clip.length.samples = 48000;
    clip.midi_notes = {clip_note(0.25, 0.5, 57), clip_note(1.0, 0.5, 69)};  // 220 Hz, then 440 Hz
    track.arrangement.clips.push_back(clip);

    auto node = nodes::create_plugin_node(track.plugin_path, nodes::PluginHostMode::InProcess, 48000.0);
    ASSERT_TRUE(node.ok()) << node.error();
    for (auto [id, v] : {std::pair{9u, 0.0f}, {16u, 20000.0f}, {19u, 0.0f}, {20u, 0.0f}, {24u, 5.0f}})
        node.value()->set_param(id, v);
    s.project.tracks.push_back(std::move(track));
    s.track_node_index.push_back(s.rt_pool->add_node(std::move(node).value()));

    e.send(commands::cmd::Play{});
    const auto out = e.backend.pump_many(200, 256);
    const auto left = synths::test::left_channel(out);

    // 120 BPM at 48 kHz: 24000 samples a beat. Notes at 4800 + 6000 and 4800 + 24000.
    const size_t first_on = 10800, first_off = 22800, second_on = 28800;
    const size_t heard = first_sound(left, 0);
    EXPECT_GE(heard, first_on);
    EXPECT_LE(heard, first_on + 2);
    // Silent again once the 5 ms release has run out, until the second note.
    const size_t second = first_sound(left, first_off + 480);
    EXPECT_GE(second, second_on);
    EXPECT_LE(second, second_on + 2);
    EXPECT_NEAR(synths::test::peak_frequency(std::span<const float>(left.data() + first_on + 1000, 8192), 48000.0),
                220.0, 2.0);
    EXPECT_NEAR(synths::test::peak_frequency(std::span<const float>(left.data() + second_on + 1000, 8192), 48000.0),
                440.0, 2.0);
}

}  // namespace
}  // namespace plix::synths
