// The engine that works out the blocks' inputs for the tracks that render ahead loads no effect
// and records each block into lists that take the room the block needs: the export stays the one
// a block-by-block render makes, on 1, 2 and 8 threads, for songs whose inserts, return bus and
// master chain shape the sound (latency, tails, tempo-following delays), whose tied tracks have
// automated inserts, and whose blocks go from a note or two to more notes than a block can hold
// well into the song, after the records went round the ring with short lists.
#include "assets/shared_audio_pool.hpp"
#include "engine_base/mixer_buffers.hpp"
#include "model/project.hpp"
#include "offline_render/render_master.hpp"
#include "synths/bass_synth/bass_synth.hpp"
#include "synths/polysynth/polysynth.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plix::ftr_export {
namespace {

constexpr std::uint32_t kRate = 48000;
constexpr std::uint64_t kStart = kRate / 4;
constexpr std::uint64_t kEnd = 4 * kRate;
constexpr std::uint64_t kPreroll = kRate / 4;

model::FxSlotData slot(const char* type) {
    model::FxSlotData fx;
    fx.fx_type = type;
    return fx;
}

model::Note note(double start, double duration, int key, int velocity) {
    model::Note n;
    n.start = start;
    n.duration = duration;
    n.key = static_cast<std::uint8_t>(key);
    n.velocity = static_cast<std::uint8_t>(velocity);
    return n;
}

// A note or two a beat for the first four beats (past several stretches), then every half beat
// a chord of `chord` keys that starts and ends together, one ending in the block where the
// next starts.
model::ArrangementClip part(int root, std::size_t chord) {
    model::ArrangementClip c;
    c.clip_type = model::ArrangementClipType::Midi;
    c.start_time.samples = 0;
    c.length.samples = kEnd + kRate;
    for (int i = 0; i < 4; ++i) c.midi_notes.push_back(note(i, 0.3 + 0.2 * i, root + 3 * i, 80 + i));
    for (int i = 0; i < 8; ++i)
        for (std::size_t k = 0; k < chord; ++k)
            c.midi_notes.push_back(note(4.0 + 0.5 * i, 0.5, static_cast<int>((root + 5 * k + i) % 96) + 12,
                                        static_cast<int>(40 + (k * 7 + i) % 80)));
    return c;
}

model::Track synth_track(const std::string& name, bool poly, int root, std::size_t chord) {
    auto t = model::Track::make_default();
    t.id = Uuid::new_v4();
    t.name = name;
    t.plugin_path = std::string(poly ? synths::polysynth::uri : synths::bass_synth::uri);
    t.volume = 0.2f;
    t.pan = poly ? -0.3f : 0.2f;
    t.send_levels = {0.4f};
    t.arrangement.clips.push_back(part(root, chord));
    return t;
}

// Four tracks that render ahead through inserts of their own (a limiter's lookahead, a reverb's
// tail, a delay that follows the ramping tempo), and one tied to the mix by its automated
// insert; a reverb return and a limited master.
model::Project project_of(std::size_t chord) {
    auto p = model::Project::make_default();
    p.arrangement_mode = true;
    p.bpm = 110.0f;
    model::TempoPoint a;
    a.beat = 0.0;
    a.bpm = 110.0;
    a.curve = model::TempoCurve::Linear;
    model::TempoPoint b;
    b.beat = 8.0;
    b.bpm = 160.0;
    p.tempo_map.points = {a, b};
    p.return_buses.push_back(model::ReturnBusData{"Reverb", 0.6f, {slot("Reverb")}, {}, {}});
    p.master_fx = {slot("Eq"), slot("Limiter")};

    p.tracks.push_back(synth_track("Pad", true, 48, chord));
    p.tracks.back().fx_slots = {slot("Limiter"), slot("Reverb")};
    p.tracks.push_back(synth_track("Bass", false, 28, chord));
    p.tracks.back().fx_slots = {slot("Compressor"), slot("Saturator")};
    p.tracks.push_back(synth_track("Echo", true, 60, chord));
    p.tracks.back().fx_slots = {slot("Delay"), slot("Filter")};
    p.tracks.push_back(synth_track("Plain", true, 72, chord));
    p.tracks.push_back(synth_track("Swept", true, 55, chord));
    p.tracks.back().fx_slots = {slot("Filter"), slot("Reverb")};
    model::AutomationLane lane;
    lane.target = model::autom_target::FxParam{0, 0};
    for (const auto& [beat, value] : {std::pair{0.0, 0.1f}, std::pair{10.0, 0.9f}}) {
        auto point = model::AutomationPoint::make_default();
        point.time_beats = beat;
        point.value = value;
        lane.points.push_back(point);
    }
    p.tracks.back().automation.lanes.push_back(lane);
    return p;
}

struct Rendered {
    std::vector<float> samples;
    RenderFacts facts;
};

Rendered render(const model::Project& project, unsigned threads, RenderSchedule schedule) {
    auto capture = std::make_shared<commands::CaptureBuffer>();
    capture->samples.reserve(offline_reservation(kEnd - kStart));
    auto progress = std::make_shared<std::atomic<std::uint64_t>>(0);
    auto stop = std::make_shared<std::atomic<bool>>(false);
    const settings::BrowserSettings trust;
    Rendered r;
    const auto st = render_master(project, std::make_shared<assets::SharedAudioPool>(), kRate,
                                  nodes::PluginHostMode::InProcess, kStart, kEnd, kPreroll, capture, progress, stop,
                                  trust, {}, threads, schedule, &r.facts);
    EXPECT_TRUE(st.ok()) << (st.ok() ? "" : st.error());
    std::lock_guard lock(capture->mutex);
    r.samples = capture->samples;
    return r;
}

std::ptrdiff_t first_difference(const std::vector<float>& a, const std::vector<float>& b) {
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (std::bit_cast<std::uint32_t>(a[i]) != std::bit_cast<std::uint32_t>(b[i])) return static_cast<std::ptrdiff_t>(i);
    return a.size() == b.size() ? -1 : static_cast<std::ptrdiff_t>(std::min(a.size(), b.size()));
}

// The window's level after the first four beats, where the chords play.
float late_peak(const std::vector<float>& samples) {
    float peak = 0.0f;
    for (std::size_t i = 2 * 3 * kRate; i < samples.size(); ++i) peak = std::max(peak, std::abs(samples[i]));
    return peak;
}

TEST(FrontEngine, InsertsReturnsAndBlocksOfManyNotesRenderAheadTheSameToTheBit) {
    // A chord of one key, one of dozens, and one of more notes starting and ending in one block
    // than a block's event list holds.
    for (const std::size_t chord : {std::size_t{1}, std::size_t{40}, core::block_event_room + 8}) {
        SCOPED_TRACE("chords of " + std::to_string(chord));
        const auto project = project_of(chord);
        const Rendered reference = render(project, 1, RenderSchedule::BlockByBlock);
        ASSERT_EQ(reference.samples.size(), 2 * (kEnd - kStart));
        ASSERT_GT(late_peak(reference.samples), 0.01f) << "the chords must sound";
        for (const unsigned threads : {1u, 2u, 8u}) {
            SCOPED_TRACE("threads " + std::to_string(threads));
            const Rendered r = render(project, threads, RenderSchedule::Stretches);
            EXPECT_EQ(r.facts.stretched_tracks, threads > 1 ? 4u : 0u);
            EXPECT_FALSE(r.facts.rendered_again);
            EXPECT_EQ(first_difference(r.samples, reference.samples), -1);
        }
    }
}

}  // namespace
}  // namespace plix::ftr_export
