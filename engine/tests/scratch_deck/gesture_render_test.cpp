// A track playing the scratch deck, rendered by the engine core through the test back end: a
// MIDI note plays one of the built-in gestures through a swept sample. The sample carries the
// sweep's sine on the left and its cosine on the right, so the render's instantaneous phase (and
// with it its instantaneous frequency) gives back where in the sample the deck was playing.
#include "synths/scratch_deck/curve.hpp"
#include "synths/scratch_deck/scratch_deck.hpp"

#include "../support/engine_doubles.hpp"

#include "nodes/instrument_factory.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>

namespace plix::synths::scratch_deck {
namespace {

constexpr double sr = 48000.0;
constexpr double two_pi = 2.0 * std::numbers::pi;
// The deck's window at its defaults: from the start, a quarter of a second.
constexpr double window_frames = 0.25 * sr;
// The sweep: 200 Hz at the window's start, rising by 1800 Hz across it.
constexpr double f0 = 200.0, slope = 1800.0 / window_frames;

// The sweep's phase at a place in the sample, and the place of a phase.
double sweep_phase(double x) { return two_pi / sr * (f0 * x + 0.5 * slope * x * x); }
double place_of(double phase) { return (-f0 + std::sqrt(f0 * f0 + 2.0 * slope * phase * sr / two_pi)) / slope; }

// The gesture's own points, joined by straight lines.
double linear(const std::vector<model::CurvePoint>& points, double u) {
    if (u <= points.front().u) return points.front().q;
    for (std::size_t i = 1; i < points.size(); ++i)
        if (u <= points[i].u) {
            const auto& a = points[i - 1];
            const auto& b = points[i];
            return b.u > a.u ? a.q + (b.q - a.q) * (u - a.u) / (b.u - a.u) : b.q;
        }
    return points.back().q;
}

model::Note note(double start, double duration, uint8_t key) {
    model::Note n;
    n.start = start;
    n.duration = duration;
    n.key = key;
    n.velocity = 127;
    return n;
}

// One note of the deck in a MIDI clip at 120 BPM (a beat is 24000 frames), rendered whole.
struct Render {
    std::vector<float> out;
    Render(uint8_t key, double beats) {
        plix::test::TestEngine e;
        auto& s = e.state();
        s.transport.bpm = 120.0f;
        auto track = model::Track::make_default();
        track.id = Uuid::new_v4();
        track.volume = 1.0f;
        track.plugin_path = std::string(uri);
        track.playback_source = model::PlaybackSource::Arrangement;
        auto clip = model::ArrangementClip::make_default();
        clip.clip_type = model::ArrangementClipType::Midi;
        clip.start_time.samples = 0;
        clip.length.samples = 24000 * 4;
        clip.midi_notes = {note(0.5, beats, key)};
        track.arrangement.clips.push_back(clip);
        auto node = nodes::create_plugin_node(track.plugin_path, nodes::PluginHostMode::InProcess, sr);
        EXPECT_TRUE(node.ok()) << node.error();
        s.project.tracks.push_back(std::move(track));
        s.track_node_index.push_back(s.rt_pool->add_node(std::move(node).value()));

        const std::size_t frames = static_cast<std::size_t>(window_frames) + 64;
        std::vector<float> sweep(2 * frames);
        for (std::size_t i = 0; i < frames; ++i) {
            const double p = sweep_phase(static_cast<double>(i));
            sweep[2 * i] = static_cast<float>(std::sin(p));
            sweep[2 * i + 1] = static_cast<float>(std::cos(p));
        }
        e.send(commands::cmd::SetScratchDeckSample{std::make_shared<const std::vector<float>>(std::move(sweep)),
                                                   std::make_shared<const std::string>("sweep"), 0});
        e.send(commands::cmd::Play{});
        out = e.backend.pump_many(300, 256);
    }
    double amplitude(std::size_t i) const { return std::hypot(out[2 * i], out[2 * i + 1]); }
    double phase(std::size_t i) const { return std::atan2(out[2 * i], out[2 * i + 1]); }
};

constexpr std::size_t note_on = 12000;  // half a beat into the clip
constexpr double gesture_frames = 24000;  // "Length (beats)" of a new deck: one beat

TEST(ScratchDeckSound, ThePlayheadFollowsTheGesturesPositionCurve) {
    // "Baby": forward to the window's end and back, the sound open all the way.
    const auto gesture = factory_gestures()[0];
    Render r(60, 2.0);
    ASSERT_LT(r.amplitude(note_on - 1), 1e-6) << "silent before the note";
    double unwrapped = r.phase(note_on);
    double previous = unwrapped;
    double worst = 0;
    std::size_t checked = 0;
    for (std::size_t i = note_on; i < note_on + static_cast<std::size_t>(gesture_frames); ++i) {
        const double p = r.phase(i);
        double d = p - previous;
        while (d > std::numbers::pi) d -= two_pi;
        while (d < -std::numbers::pi) d += two_pi;
        unwrapped += d;
        previous = p;
        if (r.amplitude(i) < 0.5) continue;  // the ends, where the hand turns and the filter settles
        const double u = static_cast<double>(i - note_on) / gesture_frames;
        const double expected = window_frames * (0.5 * linear(gesture.position, u) + 0.5);
        worst = std::max(worst, std::abs(place_of(std::max(unwrapped, 0.0)) - expected));
        ++checked;
    }
    EXPECT_GT(checked, 0.9 * gesture_frames) << "the gesture sounds nearly throughout";
    // Within one cycle of the sweep at its top: a lost or gained turn of the phase would show.
    EXPECT_LT(worst, 0.002 * window_frames);
}

TEST(ScratchDeckSound, TheGainCurvesCutsAreSilent) {
    // "Flare 2-click": two cuts of the sound while the hand keeps moving.
    const auto gesture = factory_gestures()[6];
    Render r(66, 2.0);
    std::size_t silent = 0, sounding = 0, leak = 0;
    // The output needs a few milliseconds to die away once the gain has closed.
    constexpr std::size_t settle = 240;
    for (std::size_t i = note_on + settle; i < note_on + static_cast<std::size_t>(gesture_frames); ++i) {
        const auto gain_at = [&](std::size_t k) { return linear(gesture.gain, static_cast<double>(k - note_on) / gesture_frames); };
        if (gain_at(i) == 0.0 && gain_at(i - settle) == 0.0) {
            ++silent;
            leak += r.amplitude(i) > 1e-3 ? 1 : 0;
        } else if (gain_at(i) == 1.0) {
            sounding += r.amplitude(i) > 0.3 ? 1 : 0;
        }
    }
    EXPECT_GT(silent, 1000u) << "both cuts were looked at";
    EXPECT_EQ(leak, 0u) << "no sound in the cuts";
    EXPECT_GT(sounding, 15000u) << "and the sound is there between them";
}

}  // namespace
}  // namespace plix::synths::scratch_deck
