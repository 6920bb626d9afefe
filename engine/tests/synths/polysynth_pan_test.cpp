// A hard-panned PolySynth at its starting patch, rendered by the offline master render: the side
// it is panned away from holds nothing, not even a faint copy of the sound in reverse phase. The
// track's pan and the synth's own master pan are each taken to both ends.
#include "offline_render/render_master.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace plix::synths {
namespace {

struct HardPan {
    const char* name;
    float track_pan;
    float synth_pan;  // the PolySynth's "Master Pan"
    int silent_side;  // 0 left, 1 right
};

std::vector<float> render_held_note(float track_pan, float synth_pan) {
    auto p = model::Project::make_default();
    p.master_volume = 1.0f;
    p.arrangement_mode = true;
    p.bpm = 120.0f;
    auto track = model::Track::make_default();
    track.id = Uuid::new_v4();
    track.volume = 1.0f;
    track.pan = track_pan;
    track.plugin_path = "builtin://polysynth";
    track.playback_source = model::PlaybackSource::Arrangement;
    if (synth_pan != 0.0f) track.parameters[56] = synth_pan;
    auto clip = model::ArrangementClip::make_default();
    clip.clip_type = model::ArrangementClipType::Midi;
    clip.length.samples = 96000;
    model::Note n;
    n.start = 0.0;
    n.duration = 1.5;
    n.key = 57;
    n.velocity = 100;
    clip.midi_notes = {n};
    track.arrangement.clips.push_back(clip);
    p.tracks.push_back(std::move(track));

    const uint64_t frames = 48000;
    auto capture = std::make_shared<commands::CaptureBuffer>();
    capture->samples.reserve(ftr_export::offline_reservation(frames));
    auto progress = std::make_shared<std::atomic<uint64_t>>(0);
    auto stop = std::make_shared<std::atomic<bool>>(false);
    settings::BrowserSettings trust;
    auto st = ftr_export::render_master(p, std::make_shared<assets::SharedAudioPool>(), 48000,
                                        nodes::PluginHostMode::InProcess, 0, frames, 0, capture, progress, stop,
                                        trust);
    EXPECT_TRUE(st.ok()) << st.error();
    std::lock_guard lock(capture->mutex);
    return capture->samples;
}

TEST(PolySynthHardPan, TheOtherSideIsSilent) {
    const HardPan cases[] = {
        {"track hard left", -1.0f, 0.0f, 1},
        {"track hard right", 1.0f, 0.0f, 0},
        {"synth hard left", 0.0f, -1.0f, 1},
        {"synth hard right", 0.0f, 1.0f, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = render_held_note(c.track_pan, c.synth_pan);
        ASSERT_EQ(out.size(), 2u * 48000u);
        double heard = 0.0, leaked = 0.0;
        size_t leaking_frames = 0;
        for (size_t i = 0; i < out.size(); i += 2) {
            const float loud = out[i + 1 - c.silent_side], quiet = out[i + c.silent_side];
            heard += static_cast<double>(loud) * loud;
            leaked += static_cast<double>(quiet) * quiet;
            if (quiet != 0.0f) ++leaking_frames;
        }
        EXPECT_GT(heard, 10.0);  // the note sounds on its side
        EXPECT_EQ(leaking_frames, 0u) << "energy on the silent side: " << leaked;
    }
}

}  // namespace
}  // namespace plix::synths
