// A project with a MIDI clip on a PolySynth track, rendered by the offline master render that the
// export uses: the clip's notes start at their samples and sound at their pitches.
#include "offline_render/render_master.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace plix::synths {
namespace {

// The magnitude of one frequency in a stretch of samples (a single DFT bin, Hann-windowed).
double magnitude_at(std::span<const float> x, double hz, double rate) {
    double re = 0.0, im = 0.0;
    const auto n = static_cast<double>(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / (n - 1));
        const double a = 2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate;
        re += w * x[i] * std::cos(a);
        im -= w * x[i] * std::sin(a);
    }
    return std::hypot(re, im) / n;
}

TEST(PolySynthExport, OfflineRenderPlaysTheClipsNotesAtTheirTimesAndPitches) {
    auto p = model::Project::make_default();
    p.master_volume = 1.0f;  // the master at unity: the file holds the mix as the tracks make it
    p.arrangement_mode = true;
    p.bpm = 120.0f;  // 24000 samples a beat
    auto track = model::Track::make_default();
    track.id = Uuid::new_v4();
    track.volume = 1.0f;
    track.plugin_path = "builtin://polysynth";
    track.playback_source = model::PlaybackSource::Arrangement;
    auto clip = model::ArrangementClip::make_default();
    clip.clip_type = model::ArrangementClipType::Midi;
    clip.start_time.samples = 4800;
    clip.length.samples = 120000;
    for (auto [start, key] : {std::pair{0.25, 57}, {3.0, 69}}) {  // 220 Hz, then 440 Hz
        model::Note n;
        n.start = start;
        n.duration = 0.5;
        n.key = static_cast<uint8_t>(key);
        n.velocity = 100;
        clip.midi_notes.push_back(n);
    }
    track.arrangement.clips.push_back(clip);
    p.tracks.push_back(std::move(track));

    const uint64_t frames = 110000;
    auto capture = std::make_shared<commands::CaptureBuffer>();
    capture->samples.reserve(ftr_export::offline_reservation(frames));
    auto progress = std::make_shared<std::atomic<uint64_t>>(0);
    auto stop = std::make_shared<std::atomic<bool>>(false);
    settings::BrowserSettings trust;
    auto st = ftr_export::render_master(p, std::make_shared<assets::SharedAudioPool>(), 48000,
                                        nodes::PluginHostMode::InProcess, 0, frames, 0, capture, progress, stop,
                                        trust);
    ASSERT_TRUE(st.ok()) << st.error();
    std::vector<float> left;
    {
        std::lock_guard lock(capture->mutex);
        ASSERT_EQ(capture->samples.size(), 2 * frames);
        for (size_t i = 0; i < frames; ++i) left.push_back(capture->samples[2 * i]);
    }
    auto first_sound = [&](size_t from) {
        for (size_t i = from; i < left.size(); ++i)
            if (left[i] != 0.0f) return i;
        return left.size();
    };
    const size_t first_on = 4800 + 6000, second_on = 4800 + 72000;
    const size_t heard = first_sound(0);
    EXPECT_GE(heard, first_on);
    EXPECT_LE(heard, first_on + 2);
    // The first note has rung out (half a second of release) well before the second.
    const size_t second = first_sound(first_on + 48000);
    EXPECT_GE(second, second_on);
    EXPECT_LE(second, second_on + 2);
    // Each note's fundamental stands well above a frequency that neither oscillator plays
    // (oscillator 2 sounds a fifth above).
    for (auto [on, hz] : {std::pair{first_on, 220.0}, {second_on, 440.0}}) {
        SCOPED_TRACE(hz);
        const std::span<const float> held(left.data() + on + 1000, 8192);
        EXPECT_GT(magnitude_at(held, hz, 48000.0), 10.0 * magnitude_at(held, 0.75 * hz, 48000.0));
        EXPECT_GT(magnitude_at(held, hz, 48000.0), 10.0 * magnitude_at(held, 1.25 * hz, 48000.0));
    }
}

}  // namespace
}  // namespace plix::synths
