// An export in stretches against one made block by block: tracks that stand apart (built-in
// synths, drum synthesizers, tracks of audio clips, warped or not, plug-in instruments and
// inserts) render ahead of the mix a stretch at a time, tracks tied by a sidechain, an aux
// input, a group or automation of their inserts keep meeting the mix every block, and the file
// is the same to the bit.
#include "assets/shared_audio_pool.hpp"
#include "model/project.hpp"
#include "offline_render/render_master.hpp"
#include "offline_render/render_stretch.hpp"
#include "synths/bass_synth/bass_synth.hpp"
#include "synths/polysynth/polysynth.hpp"
#include "synths/zirka/zirka_synth.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <thread>
#include <utility>
#include <string>
#include <vector>

namespace plix::ftr_export {
namespace {

constexpr std::uint32_t kRate = 48000;
// Past the blocks the mix renders on its own and through several stretches, the last one cut
// short by the window's end.
constexpr std::uint64_t kStart = kRate / 4;
constexpr std::uint64_t kEnd = 4 * kRate;
constexpr std::uint64_t kPreroll = kRate / 4;

model::FxSlotData slot(const char* type) {
    model::FxSlotData fx;
    fx.fx_type = type;
    return fx;
}

// A part of notes over the whole window, some held across many blocks, some a few frames long.
model::ArrangementClip part(int root, int step) {
    model::ArrangementClip c;
    c.clip_type = model::ArrangementClipType::Midi;
    c.start_time.samples = 0;
    c.length.samples = kEnd + kRate;
    for (int i = 0; i < 16; ++i) {
        model::Note n;
        n.start = 0.5 * i;
        n.duration = i % 4 == 3 ? 1.75 : 0.01 + 0.1 * (i % 3);
        n.key = static_cast<std::uint8_t>(root + (step * i) % 12);
        n.velocity = static_cast<std::uint8_t>(70 + 3 * i);
        c.midi_notes.push_back(n);
    }
    return c;
}

model::Track synth_track(const std::string& name, bool poly, int root, int step) {
    auto t = model::Track::make_default();
    t.id = Uuid::new_v4();
    t.name = name;
    t.plugin_path = std::string(poly ? synths::polysynth::uri : synths::bass_synth::uri);
    t.volume = 0.4f;
    t.pan = poly ? -0.3f : 0.2f;
    t.send_levels = {0.3f};
    t.arrangement.clips.push_back(part(root, step));
    t.fx_slots = {slot("Eq"), slot("Compressor")};
    return t;
}

// Four tracks that stand apart (one with a tempo-following delay) and six tied ones: a
// compressor keyed by another track, a track playing another's output as its input, a group with
// its child, and a track whose insert is automated. The tempo ramps, so that every block has a
// tempo and beat of its own.
model::Project mixed_project() {
    auto p = model::Project::make_default();
    p.arrangement_mode = true;
    p.bpm = 110.0f;
    model::TempoPoint a;
    a.beat = 0.0;
    a.bpm = 110.0;
    a.curve = model::TempoCurve::Linear;
    model::TempoPoint b;
    b.beat = 6.0;
    b.bpm = 150.0;
    p.tempo_map.points = {a, b};
    p.return_buses.push_back(model::ReturnBusData{"Reverb", 0.7f, {slot("Reverb")}, {}, {}});
    p.master_fx.push_back(slot("Limiter"));

    p.tracks.push_back(synth_track("Pad", true, 60, 4));     // 0: apart
    p.tracks.push_back(synth_track("Bass", false, 36, 7));   // 1: apart
    p.tracks.push_back(synth_track("Arp", true, 72, 5));     // 2: apart, with a delay
    p.tracks.back().fx_slots.push_back(slot("Delay"));
    p.tracks.push_back(synth_track("Kick", false, 30, 0));   // 3: keys the compressor of 4
    p.tracks.push_back(synth_track("Ducked", true, 55, 3));  // 4: its compressor heard through 3
    p.tracks[4].fx_slots[1].sidechain_source = model::SidechainTrack{3};
    p.tracks.push_back(synth_track("Source", true, 64, 2));  // 5: played by 6
    p.tracks.push_back(synth_track("Resample", true, 0, 0)); // 6: plays 5's output
    p.tracks[6].plugin_path.clear();
    p.tracks[6].arrangement.clips.clear();
    p.tracks[6].audio_source.source = model::TrackAudioSource::AuxOutput{p.tracks[5].id, 0};
    auto group = model::Track::make_default();               // 7: group of 8
    group.id = Uuid::new_v4();
    group.name = "Group";
    group.is_group = true;
    group.volume = 0.7f;
    group.fx_slots = {slot("Eq")};
    p.tracks.push_back(group);
    p.tracks.push_back(synth_track("Child", false, 43, 5));  // 8: in the group
    p.tracks.back().group_target = p.tracks[7].id;
    p.tracks.push_back(synth_track("Swept", true, 67, 1));   // 9: automated insert
    model::AutomationLane lane;
    lane.target = model::autom_target::FxParam{0, 0};
    for (const auto& [beat, value] : {std::pair{0.0, 0.2f}, std::pair{8.0, 0.9f}}) {
        auto point = model::AutomationPoint::make_default();
        point.time_beats = beat;
        point.value = value;
        lane.points.push_back(point);
    }
    p.tracks.back().automation.lanes.push_back(lane);
    p.tracks.push_back(synth_track("Lead", true, 79, 9));    // 10: apart
    return p;
}

// A lane of `target` over [min, max] that rises and falls back over `beats`.
model::AutomationLane sweep(model::AutomTarget target, float min, float max, double beats) {
    model::AutomationLane lane;
    lane.target = target;
    lane.value_min = min;
    lane.value_max = max;
    for (const auto& [beat, value] : {std::pair{0.0, 0.1f}, std::pair{0.5 * beats, 0.9f}, std::pair{beats, 0.2f}}) {
        auto point = model::AutomationPoint::make_default();
        point.time_beats = beat;
        point.value = value;
        lane.points.push_back(point);
    }
    return lane;
}

struct Rendered {
    std::vector<float> samples;
    RenderFacts facts;
};

Rendered render(const model::Project& project, unsigned threads, RenderSchedule schedule, std::uint64_t end = kEnd,
                std::shared_ptr<assets::SharedAudioPool> pool = nullptr,
                const settings::BrowserSettings& trust = settings::BrowserSettings{}) {
    auto capture = std::make_shared<commands::CaptureBuffer>();
    capture->samples.reserve(offline_reservation(end - kStart));
    auto progress = std::make_shared<std::atomic<std::uint64_t>>(0);
    auto stop = std::make_shared<std::atomic<bool>>(false);
    Rendered r;
    if (!pool) pool = std::make_shared<assets::SharedAudioPool>();
    const auto st = render_master(project, std::move(pool), kRate, nodes::PluginHostMode::InProcess, kStart, end,
                                  kPreroll, capture, progress, stop, trust, {}, threads, schedule, &r.facts);
    EXPECT_TRUE(st.ok()) << (st.ok() ? "" : st.error());
    std::lock_guard lock(capture->mutex);
    r.samples = capture->samples;
    return r;
}

// The first value that differs in its bits, or -1.
std::ptrdiff_t first_difference(const std::vector<float>& a, const std::vector<float>& b) {
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (std::bit_cast<std::uint32_t>(a[i]) != std::bit_cast<std::uint32_t>(b[i])) return static_cast<std::ptrdiff_t>(i);
    return a.size() == b.size() ? -1 : static_cast<std::ptrdiff_t>(std::min(a.size(), b.size()));
}

TEST(StretchRender, TracksThatStandApartRenderAheadAndTheExportIsTheSameToTheBit) {
    const auto project = mixed_project();
    const Rendered reference = render(project, 1, RenderSchedule::BlockByBlock);
    ASSERT_EQ(reference.samples.size(), 2 * (kEnd - kStart));
    EXPECT_EQ(reference.facts.stretched_tracks, 0u);
    float peak = 0.0f;
    for (const float v : reference.samples) peak = std::max(peak, std::abs(v));
    ASSERT_GT(peak, 0.01f) << "the fixture must sound";

    // The mix's thread renders stretches while it waits for them, so the threads beside it are
    // one fewer than the export may keep busy, and never more than the tracks they render while
    // tracks tied to the mix are left; when they keep every thread busy, the mix renders its tied
    // tracks and returns on its own.
    struct Case {
        unsigned threads;
        RenderSchedule schedule;
        std::size_t stretched;
        std::size_t beside_the_mix;
        bool mix_on_its_own;
    };
    const Case cases[] = {
        {1, RenderSchedule::Stretches, 0, 0, false},  // no thread beside the mix's: block by block
        {2, RenderSchedule::Stretches, 4, 1, true},
        {3, RenderSchedule::Stretches, 4, 2, true},
        {8, RenderSchedule::Stretches, 4, 4, false},
        {8, RenderSchedule::BlockByBlock, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("threads " + std::to_string(c.threads) +
                     (c.schedule == RenderSchedule::Stretches ? ", stretches" : ", block by block"));
        const Rendered r = render(project, c.threads, c.schedule);
        EXPECT_EQ(r.facts.stretched_tracks, c.stretched);
        EXPECT_EQ(r.facts.stretch_threads, c.beside_the_mix);
        EXPECT_EQ(r.facts.mix_on_its_own, c.mix_on_its_own);
        EXPECT_FALSE(r.facts.rendered_again);
        EXPECT_EQ(first_difference(r.samples, reference.samples), -1);
    }
}

// A song of the built-in synthesizers alone: tracks that stand apart, most of them with inserts
// that render a stretch behind their instrument on a thread of their own (a reverb and a delay
// among them), automation of their level, their pan and their instrument (a parameter on the
// track and on its clip, a controller), one without inserts, and tracks that keep meeting the mix every block:
// one whose rack modulates it, and a pair tied by a sidechain. On 1, 2 and 8 threads and block by block the
// export is the same to the bit as one made block by block on one thread.
TEST(StretchRender, ASongOfBuiltInSynthesizersIsTheSameOnEveryThreadCount) {
    auto project = mixed_project();
    project.tracks.clear();
    project.tracks.push_back(synth_track("Pad", true, 60, 4));  // 0: apart, behind a reverb, its level automated
    project.tracks.back().fx_slots.push_back(slot("Reverb"));
    project.tracks.back().automation.lanes.push_back(sweep(model::autom_target::TrackVolume{}, 0.0f, 1.0f, 5.0));
    project.tracks.push_back(synth_track("Bass", false, 36, 7));  // 1: apart, its mod wheel and pan automated
    project.tracks.back().automation.lanes.push_back(sweep(model::autom_target::MidiCC{1}, 0.0f, 1.0f, 4.0));
    project.tracks.back().automation.lanes.push_back(sweep(model::autom_target::TrackPan{}, 0.0f, 1.0f, 3.0));
    // 2: apart, behind a delay, its cutoff automated on the track and its clip
    project.tracks.push_back(synth_track("Arp", true, 72, 5));
    project.tracks.back().fx_slots.push_back(slot("Delay"));
    project.tracks.back().automation.lanes.push_back(sweep(model::autom_target::SynthParam{16}, 300.0f, 6000.0f, 6.0));
    project.tracks.back().arrangement.clips[0].automation_lanes.push_back(
        sweep(model::autom_target::SynthParam{17}, 0.0f, 0.8f, 3.0));
    project.tracks.push_back(synth_track("Wobble", true, 55, 3));  // 3: modulated by its rack
    model::ModulatorData lfo;
    lfo.id = Uuid::new_v4().to_string();
    lfo.source_type = "lfo";
    lfo.name = "LFO";
    project.tracks.back().modulation_rack.push_back(lfo);
    project.tracks.push_back(synth_track("Kick", false, 30, 0));  // 4: keys the compressor of 5
    project.tracks.push_back(synth_track("Ducked", true, 64, 2));  // 5
    project.tracks.back().fx_slots[1].sidechain_source = model::SidechainTrack{4};
    project.tracks.push_back(synth_track("Dry", true, 79, 9));  // 6: apart, no inserts
    project.tracks.back().fx_slots.clear();

    const Rendered reference = render(project, 1, RenderSchedule::BlockByBlock);
    ASSERT_EQ(reference.samples.size(), 2 * (kEnd - kStart));
    float peak = 0.0f;
    for (const float v : reference.samples) peak = std::max(peak, std::abs(v));
    ASSERT_GT(peak, 0.01f) << "the song must sound";
    struct Case {
        unsigned threads;
        RenderSchedule schedule;
        std::size_t stretched;
        std::size_t split;
    };
    const Case cases[] = {
        {1, RenderSchedule::Stretches, 0, 0},
        {2, RenderSchedule::Stretches, 4, 3},
        {8, RenderSchedule::Stretches, 4, 3},
        {8, RenderSchedule::BlockByBlock, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("threads " + std::to_string(c.threads) +
                     (c.schedule == RenderSchedule::Stretches ? ", stretches" : ", block by block"));
        const Rendered r = render(project, c.threads, c.schedule);
        EXPECT_EQ(r.facts.stretched_tracks, c.stretched);
        EXPECT_EQ(r.facts.split_tracks, c.split);
        EXPECT_FALSE(r.facts.rendered_again);
        EXPECT_EQ(first_difference(r.samples, reference.samples), -1);
    }
}

// A tied track's saturator turns to its wave folder mid-song (its automated type), whose latency
// the mix then compensates on every other track: the track that rendered ahead through the old
// delay has lost step, and the export is made again block by block, says so, and is the same.
TEST(StretchRender, AnExportWhoseStretchesLoseStepIsMadeAgainAndSaysSo) {
    auto project = mixed_project();
    project.tracks = {synth_track("Apart", true, 60, 4), synth_track("Folded", false, 36, 7)};
    project.tracks[1].fx_slots.push_back(slot("Saturator"));
    model::AutomationLane lane;
    lane.target = model::autom_target::FxParam{2, 1};
    lane.value_min = 0.0f;
    lane.value_max = 4.0f;
    for (const auto& [beat, value] : {std::pair{0.0, 0.0f}, std::pair{2.0, 1.0f}}) {
        auto point = model::AutomationPoint::make_default();
        point.time_beats = beat;
        point.value = value;
        point.curve_kind = model::CurveKind::Step;
        lane.points.push_back(point);
    }
    project.tracks[1].automation.lanes.push_back(lane);
    constexpr std::uint64_t end = 3 * kRate / 2;
    const Rendered reference = render(project, 1, RenderSchedule::BlockByBlock, end);
    EXPECT_FALSE(reference.facts.rendered_again);
    const Rendered again = render(project, 3, RenderSchedule::Stretches, end);
    EXPECT_TRUE(again.facts.rendered_again);
    EXPECT_EQ(again.facts.stretched_tracks, 0u);
    ASSERT_EQ(reference.samples.size(), 2 * (end - kStart));
    EXPECT_EQ(first_difference(again.samples, reference.samples), -1);
}

// A drum synthesizer playing its channels from a part on the timeline.
model::Track drum_track(const std::string& name, int step) {
    auto t = synth_track(name, true, 36, step);
    t.plugin_path = std::string(synths::zirka::uri);
    for (auto& n : t.arrangement.clips[0].midi_notes) n.key = static_cast<std::uint8_t>(36 + (n.key - 36) % 8);
    return t;
}

// A track of audio clips of a tone: one from the window's start, long past the blocks the mix
// renders before any track renders ahead, and one from the middle of a block later on. Warped
// clips play through the time-stretcher at another speed than their source's.
model::Track clip_track(assets::SharedAudioPool& pool, const std::string& name, double hz, bool warp) {
    std::vector<float> tone(2 * 2 * kRate);
    for (std::size_t f = 0; f < tone.size() / 2; ++f) {
        const double x = 2 * 3.14159265358979 * hz * static_cast<double>(f) / kRate;
        tone[2 * f] = 0.2f * static_cast<float>(std::sin(x));
        tone[2 * f + 1] = 0.2f * static_cast<float>(std::sin(1.5 * x));
    }
    const auto id = pool.update([&](assets::AudioPool& a) { return a.insert_stereo_asset(tone, name, kRate); });
    auto t = model::Track::make_default();
    t.id = Uuid::new_v4();
    t.name = name;
    t.volume = 0.5f;
    t.send_levels = {0.4f};
    t.fx_slots = {slot("Eq"), slot("Compressor")};
    for (const std::uint64_t at : {std::uint64_t{0}, std::uint64_t{2 * kRate + 123}}) {
        model::ArrangementClip c;
        c.clip_type = model::ArrangementClipType::Audio;
        c.source_id = id;
        c.start_time.samples = at;
        c.length.samples = 2 * kRate - 777;
        c.fade_in_samples = 300;
        c.fade_out_samples = 900;
        if (warp) {
            // Two seconds of source over six beats: slower than the source at the song's tempo.
            c.warp_mode = model::WarpMode::Complex;
            c.warp_markers = {model::WarpMarker{0, 0.0}, model::WarpMarker{2 * kRate - 1, 6.0}};
        }
        t.arrangement.clips.push_back(c);
    }
    return t;
}

// The pool of the clips of the tests' tables, whose cases make their projects on their own.
const std::shared_ptr<assets::SharedAudioPool>& clip_pool() {
    static const auto pool = std::make_shared<assets::SharedAudioPool>();
    return pool;
}

// Two tracks, and one thing at a time that ties them or reaches into one of them from the mix
// or keeps it from rendering on its own: what is tied renders block by block, the rest in
// stretches, and the file is the same.
TEST(StretchRender, EachTieKeepsItsTracksBlockByBlock) {
    using Change = void (*)(model::Project&);
    struct Case {
        const char* what;
        Change change;
        std::size_t stretched;
    };
    const Case cases[] = {
        {"nothing", [](model::Project&) {}, 2},
        {"a compressor keyed by the other track",
         [](model::Project& p) { p.tracks[0].fx_slots[1].sidechain_source = model::SidechainTrack{1}; }, 0},
        {"the other track's output as its input",
         [](model::Project& p) {
             p.tracks[0].plugin_path.clear();
             p.tracks[0].audio_source.source = model::TrackAudioSource::AuxOutput{p.tracks[1].id, 0};
         },
         0},
        {"a group and its child",
         [](model::Project& p) {
             p.tracks[1].is_group = true;
             p.tracks[1].plugin_path.clear();
             p.tracks[0].group_target = p.tracks[1].id;
         },
         0},
        {"an arpeggiator in front of the instrument",
         [](model::Project& p) {
             p.tracks[0].midi_fx.push_back(model::MidiFxSlotData{model::MidiFxType::of(model::MidiFxKind::Arpeggiator), false, {}});
         },
         1},
        {"an automated insert",
         [](model::Project& p) {
             model::AutomationLane lane;
             lane.target = model::autom_target::FxParam{0, 1};
             p.tracks[0].automation.lanes.push_back(lane);
         },
         1},
        {"automation of the instrument's parameters and controllers, which reaches it with its notes",
         [](model::Project& p) {
             p.tracks[0].automation.lanes.push_back(sweep(model::autom_target::SynthParam{16}, 300.0f, 6000.0f, 4.0));
             p.tracks[1].automation.lanes.push_back(sweep(model::autom_target::MidiCC{74}, 0.0f, 1.0f, 2.0));
             p.tracks[1].arrangement.clips[0].automation_lanes.push_back(
                 sweep(model::autom_target::PluginParam{3}, 0.0f, 1.0f, 2.0));
         },
         2},
        {"automation of its level, on the track and on a clip, which scales it in front of its inserts",
         [](model::Project& p) {
             p.tracks[0].automation.lanes.push_back(sweep(model::autom_target::TrackVolume{}, 0.0f, 1.0f, 4.0));
             p.tracks[1].arrangement.clips[0].automation_lanes.push_back(
                 sweep(model::autom_target::TrackTrim{}, 0.2f, 1.5f, 1.0));
         },
         2},
        {"automation of its pan, on the track and on a clip, which the mix applies after its fader",
         [](model::Project& p) {
             p.tracks[0].automation.lanes.push_back(sweep(model::autom_target::TrackPan{}, 0.0f, 1.0f, 4.0));
             p.tracks[1].arrangement.clips[0].automation_lanes.push_back(
                 sweep(model::autom_target::TrackPan{}, 0.3f, 0.9f, 1.0));
         },
         2},
        {"a modulator", [](model::Project& p) {
             model::ModulatorData lfo;
             lfo.id = Uuid::new_v4().to_string();
             lfo.source_type = "lfo";
             lfo.name = "LFO";
             p.tracks[0].modulation_rack.push_back(lfo);
         },
         1},
        {"a drum synthesizer and a track of warped clips instead",
         [](model::Project& p) { p.tracks = {drum_track("Kit", 3), clip_track(*clip_pool(), "Warped", 220.0, true)}; }, 2},
        {"the drum synthesizer's output as the clips' track's input",
         [](model::Project& p) {
             p.tracks = {drum_track("Kit", 3), clip_track(*clip_pool(), "Warped", 220.0, true)};
             p.tracks[1].audio_source.source = model::TrackAudioSource::AuxOutput{p.tracks[0].id, 0};
         },
         0},
        {"a dry clip, which plays in front of the instrument",
         [](model::Project& p) {
             p.tracks = {drum_track("Kit", 3), clip_track(*clip_pool(), "Warped", 220.0, true)};
             p.tracks[1].arrangement.clips[0].dry = true;
         },
         1},
        {"more warped clips than the mix has time-stretch voices, which the clips take in turns",
         [](model::Project& p) {
             p.tracks = {drum_track("Kit", 3), clip_track(*clip_pool(), "Warped", 220.0, true)};
             auto& clips = p.tracks[1].arrangement.clips;
             const auto first = clips[0];
             for (std::uint64_t i = 0; i < 16; ++i) {
                 auto c = first;
                 c.start_time.samples = kRate / 2 + i * (kRate / 16);
                 c.length.samples = kRate / 16;
                 clips.push_back(c);
             }
         },
         1},
    };
    constexpr std::uint64_t end = 3 * kRate / 2;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto project = mixed_project();
        project.tracks = {synth_track("One", true, 60, 4), synth_track("Two", false, 36, 7)};
        c.change(project);
        const Rendered reference = render(project, 1, RenderSchedule::BlockByBlock, end, clip_pool());
        const Rendered stretched = render(project, 3, RenderSchedule::Stretches, end, clip_pool());
        EXPECT_EQ(stretched.facts.stretched_tracks, c.stretched);
        EXPECT_FALSE(stretched.facts.rendered_again);
        ASSERT_EQ(reference.samples.size(), 2 * (end - kStart));
        EXPECT_EQ(first_difference(stretched.samples, reference.samples), -1);
    }
}

// Every track stands apart, so the mix waits for nothing but the stretches; a render stopped in
// the middle of one ends cleanly with what it captured so far.
TEST(StretchRender, AProjectOfTracksThatAllStandApartIsTheSameAndStopsMidStretch) {
    auto project = mixed_project();
    project.tracks.resize(3);
    project.tracks.push_back(synth_track("Lead", true, 79, 9));
    const Rendered reference = render(project, 1, RenderSchedule::BlockByBlock);
    const Rendered stretched = render(project, 4, RenderSchedule::Stretches);
    EXPECT_EQ(stretched.facts.stretched_tracks, 4u);
    EXPECT_EQ(first_difference(stretched.samples, reference.samples), -1);
    // With no track tied to the mix, each track's inserts and its instrument are two parts that
    // threads beside the mix render: four tracks keep seven of them busy.
    const Rendered eight = render(project, 8, RenderSchedule::Stretches);
    EXPECT_EQ(eight.facts.split_tracks, 4u);
    EXPECT_EQ(eight.facts.stretch_threads, 7u);
    EXPECT_EQ(first_difference(eight.samples, reference.samples), -1);

    auto capture = std::make_shared<commands::CaptureBuffer>();
    capture->samples.reserve(offline_reservation(kEnd - kStart));
    auto progress = std::make_shared<std::atomic<std::uint64_t>>(0);
    auto stop = std::make_shared<std::atomic<bool>>(false);
    std::thread stopper([&] {
        while (progress->load() < kRate) std::this_thread::yield();
        stop->store(true);
    });
    const settings::BrowserSettings trust;
    const auto st = render_master(project, std::make_shared<assets::SharedAudioPool>(), kRate,
                                  nodes::PluginHostMode::InProcess, kStart, kEnd, kPreroll, capture, progress, stop,
                                  trust, {}, 4);
    stopper.join();
    EXPECT_TRUE(st.ok());
    std::lock_guard lock(capture->mutex);
    ASSERT_LT(capture->samples.size(), reference.samples.size());
    EXPECT_GE(capture->samples.size(), 2 * kRate - 2 * kStart);
    const std::vector<float> head(reference.samples.begin(),
                                  reference.samples.begin() + static_cast<std::ptrdiff_t>(capture->samples.size()));
    EXPECT_EQ(first_difference(capture->samples, head), -1);
}

// A song of few tracks keeps many stretches in flight: twelve seconds of two tracks go round the
// ring of stretches several times, each stretch's slot taken again by one far later, and the
// export on 2 and 8 threads is the one made block by block to its last bit.
TEST(StretchRender, ASongLongerThanItsStretchesInFlightIsTheSameToTheBit) {
    constexpr std::uint64_t end = 12 * kRate;
    auto project = mixed_project();
    project.tracks.clear();
    project.tracks.push_back(synth_track("Pad", true, 60, 4));
    project.tracks.back().fx_slots.push_back(slot("Reverb"));
    project.tracks.push_back(synth_track("Bass", false, 36, 7));
    for (auto& track : project.tracks) {
        // The part again every four seconds, so that the song sounds to its end.
        const auto first = track.arrangement.clips[0];
        for (std::uint64_t at = 4 * kRate; at < end; at += 4 * kRate) {
            auto again = first;
            again.start_time.samples = at;
            track.arrangement.clips.push_back(again);
        }
    }
    ASSERT_GT(end / (stretch_blocks * max_block_frames), 2 * stretches_in_flight(project.tracks.size()));

    const Rendered reference = render(project, 1, RenderSchedule::BlockByBlock, end);
    ASSERT_EQ(reference.samples.size(), 2 * (end - kStart));
    float tail = 0.0f;
    for (std::size_t i = reference.samples.size() - 2 * kRate; i < reference.samples.size(); ++i)
        tail = std::max(tail, std::abs(reference.samples[i]));
    ASSERT_GT(tail, 0.01f) << "the song's last second must sound";
    for (const unsigned threads : {2u, 8u}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        const Rendered r = render(project, threads, RenderSchedule::Stretches, end);
        EXPECT_EQ(r.facts.stretched_tracks, 2u);
        EXPECT_FALSE(r.facts.rendered_again);
        EXPECT_EQ(first_difference(r.samples, reference.samples), -1);
    }
}

// The tracks render ahead up to the song's end and no further: past it the mix renders only the
// tail its limiter holds back, a stretch that starts there is rendered once the mix comes to it,
// and nothing is rendered that the mix never takes. A window that ends within a stretch, and one
// that ends where a stretch starts, whose tail is all in a stretch past the end.
TEST(StretchRender, TheTracksRenderAheadNoFurtherThanTheSongsEndAndItsTail) {
    const auto project = mixed_project();
    const std::uint64_t stretch_frames = stretch_blocks * max_block_frames;
    // The stretches start 16 blocks in, from the preroll's first frame (0).
    const std::uint64_t at_a_stretch = 16 * max_block_frames + 6 * stretch_frames;
    ASSERT_NE(kEnd % stretch_frames, at_a_stretch % stretch_frames);
    for (const std::uint64_t end : {kEnd, at_a_stretch}) {
        SCOPED_TRACE("end " + std::to_string(end));
        const Rendered reference = render(project, 1, RenderSchedule::BlockByBlock, end);
        ASSERT_EQ(reference.samples.size(), 2 * (end - kStart));
        for (const unsigned threads : {2u, 8u}) {
            SCOPED_TRACE("threads " + std::to_string(threads));
            const Rendered r = render(project, threads, RenderSchedule::Stretches, end);
            EXPECT_GT(r.facts.stretched_tracks, 0u);
            EXPECT_FALSE(r.facts.rendered_again);
            EXPECT_EQ(r.facts.stretches_unheard, 0u);
            EXPECT_EQ(first_difference(r.samples, reference.samples), -1);
        }
    }
}

// The engine that renders ahead is made beside the mix's first blocks: an export that ends
// before the tracks would render ahead (a window of a few blocks, with no preroll) has it made
// for nothing and still ends cleanly with the mix's own file.
TEST(StretchRender, AnExportThatEndsBeforeTheTracksRenderAheadIsTheSame) {
    auto project = mixed_project();
    project.tracks.resize(3);
    const settings::BrowserSettings trust;
    for (const std::uint64_t blocks : {1, 5, 15}) {
        SCOPED_TRACE(std::to_string(blocks) + " blocks");
        const std::uint64_t end = blocks * 512;
        auto once = [&](unsigned threads, RenderSchedule schedule) {
            auto capture = std::make_shared<commands::CaptureBuffer>();
            capture->samples.reserve(offline_reservation(end));
            RenderFacts facts;
            const auto st = render_master(project, std::make_shared<assets::SharedAudioPool>(), kRate,
                                          nodes::PluginHostMode::InProcess, 0, end, 0, capture,
                                          std::make_shared<std::atomic<std::uint64_t>>(0),
                                          std::make_shared<std::atomic<bool>>(false), trust, {}, threads, schedule,
                                          &facts);
            EXPECT_TRUE(st.ok()) << (st.ok() ? "" : st.error());
            EXPECT_EQ(facts.stretched_tracks, 0u);
            std::lock_guard lock(capture->mutex);
            return capture->samples;
        };
        const auto reference = once(1, RenderSchedule::BlockByBlock);
        ASSERT_EQ(reference.size(), 2 * end);
        EXPECT_EQ(first_difference(once(4, RenderSchedule::Stretches), reference), -1);
    }
}

struct Kind {
    const char* what;
    std::vector<model::Track> tracks;
    std::size_t apart;
};

// Each kind of track on its own, then all of them together with a synth and a tied pair (a drum
// synthesizer keying the compressor of a track of audio clips), sending into a return: on 1, 2
// and 8 threads and block by block, the export is the same to the bit as the one made block by
// block on one thread.
void expect_the_same_export(std::vector<Kind> kinds, const std::shared_ptr<assets::SharedAudioPool>& pool,
                            const settings::BrowserSettings& trust = settings::BrowserSettings{}) {
    {
        Kind all{"all of them, a synth and a tied pair", {}, 1};
        for (const auto& kind : kinds) {
            all.tracks.insert(all.tracks.end(), kind.tracks.begin(), kind.tracks.end());
            all.apart += kind.apart;
        }
        all.tracks.push_back(synth_track("Pad", true, 60, 4));
        // A drum synthesizer keys the compressor of a track of audio clips: both meet the mix.
        all.tracks.push_back(drum_track("Kick", 0));
        all.tracks.push_back(clip_track(*pool, "Ducked", 550.0, true));
        all.tracks.back().fx_slots[1].sidechain_source = model::SidechainTrack{all.tracks.size() - 2};
        kinds.push_back(std::move(all));
    }
    for (auto& kind : kinds) {
        SCOPED_TRACE(kind.what);
        auto project = mixed_project();
        project.tracks = std::move(kind.tracks);
        const Rendered reference = render(project, 1, RenderSchedule::BlockByBlock, kEnd, pool, trust);
        ASSERT_EQ(reference.samples.size(), 2 * (kEnd - kStart));
        float peak = 0.0f;
        for (const float v : reference.samples) peak = std::max(peak, std::abs(v));
        ASSERT_GT(peak, 0.01f) << "the tracks must sound";
        struct Case {
            unsigned threads;
            RenderSchedule schedule;
            std::size_t stretched;
        };
        const Case cases[] = {
            {1, RenderSchedule::Stretches, 0},
            {2, RenderSchedule::Stretches, kind.apart},
            {8, RenderSchedule::Stretches, kind.apart},
            {8, RenderSchedule::BlockByBlock, 0},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE("threads " + std::to_string(c.threads) +
                         (c.schedule == RenderSchedule::Stretches ? ", stretches" : ", block by block"));
            const Rendered r = render(project, c.threads, c.schedule, kEnd, pool, trust);
            EXPECT_EQ(r.facts.stretched_tracks, c.stretched);
            EXPECT_FALSE(r.facts.rendered_again);
            EXPECT_EQ(first_difference(r.samples, reference.samples), -1);
        }
    }
}

TEST(StretchRender, DrumSynthesizersAndAudioClipsRenderAheadAndTheExportIsTheSameToTheBit) {
    auto pool = std::make_shared<assets::SharedAudioPool>();
    expect_the_same_export(
        {{"drum synthesizers", {drum_track("Kit", 3), drum_track("Toms", 5)}, 2},
         {"warped audio clips", {clip_track(*pool, "Warped", 220.0, true), clip_track(*pool, "Slowed", 330.0, true)}, 2},
         {"plain audio clips", {clip_track(*pool, "Plain", 440.0, false)}, 1}},
        pool);
}

// The same table with the project's CLAP test synthesizer, through its gain insert and, on one
// track, its latency insert, which the mix compensates on every other track.
TEST(StretchRender, ClapInstrumentsAndInsertsRenderAheadAndTheExportIsTheSameToTheBit) {
    settings::BrowserSettings trust;
    trust.allow(PLIX_TEST_CLAP_PATH);
    const auto clap_track = [](const std::string& name, int root, int step, const char* insert) {
        auto t = synth_track(name, true, root, step);
        t.plugin_path = std::string(PLIX_TEST_CLAP_PATH) + "::plix.test.synth";
        model::FxSlotData fx;
        fx.fx_type = "Clap";
        fx.plugin_path = std::string(PLIX_TEST_CLAP_PATH) + "::" + insert;
        t.fx_slots.insert(t.fx_slots.begin() + 1, fx);
        return t;
    };
    auto pool = std::make_shared<assets::SharedAudioPool>();
    expect_the_same_export({{"CLAP synthesizers, one behind a latency",
                             {clap_track("Gain", 60, 5, "plix.test.gain"), clap_track("Late", 48, 7, "plix.test.latency")},
                             2}},
                           pool, trust);
}

// The directory of a packaged LV2 bundle, or empty when it is not installed.
std::string lv2_bundle(const std::string& name) {
    for (const char* root : {"/usr/lib/x86_64-linux-gnu/lv2/", "/usr/lib/lv2/", "/usr/local/lib/lv2/"}) {
        const std::string dir = std::string(root) + name;
        if (std::filesystem::exists(dir + "/manifest.ttl")) return dir;
    }
    return {};
}

// The same table with tracks of packaged LV2 instruments: mda synthesizers, one of them through
// an mda delay as its insert, and eg-metro, which clicks on the beats of the transport its
// thread reads, so that a stretch played by another block's transport (or by none) is heard.
TEST(StretchRender, Lv2InstrumentsAndInsertsRenderAheadAndTheExportIsTheSameToTheBit) {
    const std::string mda = lv2_bundle("mda.lv2");
    const std::string metro = lv2_bundle("eg-metro.lv2");
    if (mda.empty()) GTEST_SKIP() << "LV2 bundle mda.lv2 is not installed (package mda-lv2 missing)";
    if (metro.empty()) GTEST_SKIP() << "LV2 bundle eg-metro.lv2 is not installed (package lv2-examples missing)";
    // Resident, so that its own leak is named (see the suppression at the end).
    ASSERT_NE(dlopen((metro + "/metro.so").c_str(), RTLD_NOW | RTLD_NODELETE), nullptr);
    settings::BrowserSettings trust;
    trust.allow(mda);
    trust.allow(metro);
    const auto lv2_track = [&](const std::string& name, const std::string& synth, int root, int step) {
        auto t = synth_track(name, true, root, step);
        t.plugin_path = mda + "::http://drobilla.net/plugins/mda/" + synth;
        return t;
    };
    auto delayed = lv2_track("DX", "DX10", 48, 5);
    model::FxSlotData delay;
    delay.plugin_path = mda + "::http://drobilla.net/plugins/mda/Delay";
    delayed.fx_slots.insert(delayed.fx_slots.begin() + 1, delay);
    auto clicks = synth_track("Metro", true, 60, 1);
    clicks.plugin_path = metro;
    auto pool = std::make_shared<assets::SharedAudioPool>();
    expect_the_same_export({{"LV2 synthesizers and an LV2 insert",
                             {delayed, lv2_track("JX", "JX10", 60, 7), lv2_track("EP", "EPiano", 55, 3)},
                             3},
                            {"an LV2 metronome that plays by the transport", {clicks}, 1}},
                           pool, trust);
}

}  // namespace
}  // namespace plix::ftr_export

// Leaks of packaged peers, for the whole program: eg-metro allocates its click table when it is
// instantiated and its cleanup never frees it (the test keeps its library resident so that the
// leak can be named).
extern "C" const char* __lsan_default_suppressions() { return "leak:eg-metro.lv2/metro.so\n"; }

namespace plix::ftr_export {
namespace {

// Return buses that only tracks rendering ahead send into render ahead of the mix too, from
// those tracks' signals at their sends' shares (pre- or post-fader, muted, soloed), through
// chains that follow the tempo and have latency of their own; a bus a tied track also sends
// into, or whose effect is automated, stays with the mix. The file is the one a block-by-block
// render makes, on every thread count.
TEST(StretchRender, ReturnBusesFedOnlyByStretchedTracksRenderAheadTheSameToTheBit) {
    const auto apart = [] {
        auto p = mixed_project();
        p.tracks = {synth_track("Pad", true, 60, 4), synth_track("Bass", false, 36, 7), synth_track("Arp", true, 72, 5),
                    synth_track("Lead", true, 79, 9)};
        p.return_buses = {model::ReturnBusData{"Reverb", 0.7f, {slot("Reverb")}, {}, {}},
                          model::ReturnBusData{"Echo", 0.5f, {slot("Delay"), slot("Limiter")}, {}, {}}};
        for (std::size_t t = 0; t < p.tracks.size(); ++t) p.tracks[t].send_levels = {0.3f + 0.1f * t, 0.5f - 0.1f * t};
        return p;
    };
    struct Case {
        const char* name;
        model::Project project;
        std::size_t ahead;
    };
    std::vector<Case> cases;
    cases.push_back({"post-fader sends into two returns", apart(), 2});
    {
        auto p = apart();
        p.tracks[0].send_pre_fader = {true, false};
        p.tracks[1].send_pre_fader = {false, true};
        p.tracks[1].mute = true;
        p.tracks[3].solo = true;
        cases.push_back({"pre-fader sends, a muted and a soloed track", std::move(p), 2});
    }
    {
        auto p = apart();
        p.tracks.push_back(mixed_project().tracks[9]);  // its insert automated: tied to the mix
        p.tracks.back().send_levels = {0.0f, 0.6f};
        cases.push_back({"a tied track sends into the second return", std::move(p), 1});
    }
    {
        auto p = apart();
        p.return_buses[0].automation.lanes.push_back(
            sweep(model::autom_target::FxParam{0, 1}, 0.0f, 1.0f, 8.0));
        cases.push_back({"a return's effect is automated", std::move(p), 0});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Rendered reference = render(c.project, 1, RenderSchedule::BlockByBlock);
        ASSERT_EQ(reference.samples.size(), 2 * (kEnd - kStart));
        for (const unsigned threads : {1u, 2u, 8u}) {
            SCOPED_TRACE("threads " + std::to_string(threads));
            const Rendered r = render(c.project, threads, RenderSchedule::Stretches);
            EXPECT_FALSE(r.facts.rendered_again);
            EXPECT_EQ(r.facts.returns_ahead, threads > 1 ? c.ahead : 0u);
            EXPECT_EQ(first_difference(r.samples, reference.samples), -1);
        }
    }
}

}  // namespace
}  // namespace plix::ftr_export
