// A frozen track sounds as the song played it: frozen by the worker with its song, the track's
// automation lanes (instrument, plug-in and effect parameters), its modulation rack, a sidechain
// keyed by another track and the song's tempo changes are in the render, and the export of the
// song with the track frozen is the export of the song as it was.

#include "app/update_logic/freeze_job.hpp"
#include "commands/engine_command.hpp"
#include "offline_render/render_master.hpp"
#include "project/fx_loading.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace plix::app::update_logic {
namespace {

// Each case builds a song, exports it live, freezes its first track through the real worker,
// exports the result and measures how far the two renders differ. The builders at the top make the
// songs. `exported` renders a whole song, and `frozen` runs the job and copies the answer from the
// command channel into the song. The audio pool links the two halves: the worker stores its render
// there and the song carries only the asset's id, so the second export must be given the same
// pool.
constexpr std::uint32_t kRate = 48000;
// Three seconds, the notes, their releases and a tail, in whole blocks of the export.
constexpr std::uint64_t kFrames = 282 * 512;

// The file path and the plug-in's id are joined by "::"; the trust settings below are given the
// bare path alone.
const std::string clap_synth = std::string(PLIX_TEST_CLAP_PATH) + "::plix.test.synth";

settings::BrowserSettings test_trust() {
    settings::BrowserSettings trust;
    trust.allow(PLIX_TEST_CLAP_PATH);
    return trust;
}

// Five notes of 0.6 beats start 0.9 beats apart, each three keys higher: from key 36 at beat 0
// they are 36, 39, 42, 45 and 48, the last ending at beat 4.2. At 120 BPM that is 2.1 s, inside
// the window of about 3 s.
model::Track synth_track(std::string name, std::uint8_t first_key, double first_beat = 0.0) {
    auto t = model::Track::make_default();
    t.id = Uuid::new_v4();
    t.name = std::move(name);
    t.plugin_path = "builtin://bass-synth";
    t.volume = 0.8f;
    t.playback_source = model::PlaybackSource::Arrangement;
    auto clip = model::ArrangementClip::make_default();
    clip.clip_type = model::ArrangementClipType::Midi;
    clip.length.samples = kFrames + kRate;  // the frozen loop starts again only past the window
    for (int k = 0; k < 5; ++k) {
        model::Note n;
        n.start = first_beat + 0.9 * k;
        n.duration = 0.6;
        n.key = static_cast<std::uint8_t>(first_key + 3 * k);
        n.velocity = 110;
        clip.midi_notes.push_back(n);
    }
    t.arrangement.clips.push_back(clip);
    return t;
}

model::Project song_with(model::Track track) {
    auto p = model::Project::make_default();
    p.bpm = 120.0f;
    p.master_volume = 1.0f;
    p.arrangement_mode = true;
    p.loop_region.enabled = false;
    // The callers count on this track being at index 0: `frozen` freezes `tracks[0]`, and the
    // sidechain case adds its key track after it.
    p.tracks.push_back(std::move(track));
    return p;
}

model::AutomationLane ramp(model::AutomTarget target, float from, float to) {
    model::AutomationLane lane;
    lane.target = target;
    lane.points = {model::AutomationPoint{0.0, from}, model::AutomationPoint{4.0, to}};
    return lane;
}

model::FxSlotData slot(std::string kind, std::vector<float> values = {}) {
    model::FxSlotData s;
    s.fx_type = std::move(kind);
    s.values = std::move(values);
    return s;
}

std::vector<float> exported(const model::Project& p, std::shared_ptr<assets::SharedAudioPool> pool) {
    auto capture = std::make_shared<commands::CaptureBuffer>();
    // Room is reserved before the render starts, through the exporter's own helper for this frame
    // count.
    capture->samples.reserve(ftr_export::offline_reservation(kFrames));
    auto st = ftr_export::render_master(p, std::move(pool), kRate, nodes::PluginHostMode::InProcess, 0, kFrames, 0,
                                        capture, std::make_shared<std::atomic<std::uint64_t>>(0),
                                        std::make_shared<std::atomic<bool>>(false), test_trust());
    // A failed export is recorded but does not stop here, as an ASSERT cannot be used in a
    // function that returns a value; the caller's size checks stop the test.
    EXPECT_TRUE(st.ok()) << (st.ok() ? "" : st.error());
    std::lock_guard lock(capture->mutex);
    return capture->samples;
}

// The song with its first track frozen by the worker, as the window starts the freeze: with the
// song and the trust settings.
model::Project frozen(model::Project p, std::shared_ptr<assets::SharedAudioPool> pool) {
    auto& track = p.tracks[0];
    FreezeJob job;
    // The copy is taken before the track is marked frozen below, so the worker gets the song in
    // its unfrozen state.
    job.song = p;
    job.trust = std::make_shared<const settings::BrowserSettings>(test_trust());
    job.track = track;
    job.track_index = 0;
    job.track_name = track.name;
    job.bpm = p.bpm;
    job.sample_rate = static_cast<float>(kRate);
    job.loop_frames = track.arrangement.clips[0].length.samples;
    job.pool = pool;
    job.make_instrument = project::PluginFactories::make_default().instrument;
    // The job gets the song's own seed, the one the live export also has in its project.
    job.project_seed = p.random_seed;
    auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
    job.command_tx = tx;
    freeze_worker(std::move(job));
    // The worker has returned by now, so its command is already queued and a receive that does not
    // wait is enough. No command, or one of another kind such as an unfreeze, leaves the pointer
    // null, and the song goes back without an asset id.
    auto sent = rx.try_recv();
    const auto* freeze = sent ? sent->get_if<commands::cmd::FreezeTrack>() : nullptr;
    EXPECT_NE(freeze, nullptr);
    if (!freeze) return p;
    track.frozen = true;
    track.freeze_pre_fader = true;
    track.freeze_asset_id = freeze->freeze_asset_id;
    track.freeze_loop_frames = freeze->freeze_loop_frames;
    return p;
}

double energy(const std::vector<float>& x) {
    double sum = 0.0;
    for (float v : x) sum += double(v) * v;
    return sum;
}

// The energy of the difference against that of the reference, in dB.
double difference_db(const std::vector<float>& reference, const std::vector<float>& other) {
    double diff = 0.0;
    for (std::size_t i = 0; i < std::min(reference.size(), other.size()); ++i)
        diff += (double(reference[i]) - other[i]) * (double(reference[i]) - other[i]);
    // Identical renders give -400 instead of the logarithm of zero, and the floor of 1e-300 keeps
    // a silent reference from dividing by zero. Only the common length is compared, so sizes must
    // be checked first.
    return diff == 0.0 ? -400.0 : 10.0 * std::log10(diff / std::max(energy(reference), 1e-300));
}

TEST(FreezeSong, AFrozenTrackSoundsAsTheSongPlayedIt) {
    struct Case {
        const char* name;
        // A builder rather than a finished song; every call draws new track ids, so one result has
        // to serve both exports.
        std::function<model::Project()> song;
    };
    const Case cases[] = {
        {"instrument parameter lane",
         [] {
             auto t = synth_track("Bass", 36);
             t.automation.lanes.push_back(ramp(model::autom_target::SynthParam{54}, 0.05f, 1.0f));  // its volume
             return song_with(t);
         }},
        {"plug-in parameter lane",
         [] {
             auto t = synth_track("Lead", 60);
             t.plugin_path = clap_synth;
             t.automation.lanes.push_back(ramp(model::autom_target::PluginParam{0}, 0.05f, 1.0f));  // its gain
             return song_with(t);
         }},
        {"effect parameter lane",
         [] {
             auto t = synth_track("Bass", 36);
             // The lane below aims at slot 0, parameter 0, which is the first value here.
             t.fx_slots = {slot("Filter", {2000.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f})};
             t.automation.lanes.push_back(ramp(model::autom_target::FxParam{0, 0}, 0.0f, 1.0f));  // its cutoff
             return song_with(t);
         }},
        {"rack LFO on an effect",
         [] {
             auto t = synth_track("Lead", 60);
             t.fx_slots = {slot("Filter", {300.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f})};
             model::ModulatorData lfo;
             lfo.id = Uuid::new_v4().to_string();
             lfo.source_type = "lfo";
             lfo.name = "LFO 1";
             lfo.params = {0.0f, 3.7f};
             model::ModRoutingData to_cutoff;
             to_cutoff.target_type = "fx_param";
             to_cutoff.slot_index = 0;
             to_cutoff.param_index = 0;
             to_cutoff.amount = 1.0f;
             lfo.routings.push_back(to_cutoff);
             t.modulation_rack.push_back(lfo);
             return song_with(t);
         }},
        {"compressor keyed by another track",
         [] {
             auto t = synth_track("Pad", 48);
             auto comp = slot("Compressor", {-40, 10, 0.5f, 80, 0, 0, 1, 0, 1, 0, 0});
             // Index 1 does not exist yet; it is the track pushed below, so the order of the two
             // tracks matters.
             comp.sidechain_source = model::SidechainTrack{1};
             t.fx_slots = {comp};
             auto song = song_with(t);
             // Starting at beat 0.45 puts the key's notes across the pad's: its first sounds from
             // 0.45 to 1.05 while the pad's first lasts until 0.6, so the key enters in the middle
             // of a held note.
             song.tracks.push_back(synth_track("Kick", 30, 0.45));
             song.tracks[1].volume = 0.3f;
             return song;
         }},
        {"tempo change",
         [] {
             auto song = song_with(synth_track("Bass", 36));
             song.tempo_map.points = {model::TempoPoint{0.0, 120.0, model::TempoCurve::Step},
                                      model::TempoPoint{2.3, 90.0, model::TempoCurve::Step}};
             return song;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto song = c.song();
        const auto live = exported(song, std::make_shared<assets::SharedAudioPool>());
        // Two samples a frame, as the export is interleaved stereo: 288768 values. A failed ASSERT
        // ends the whole test, so later cases do not run, whereas the closing EXPECT lets them go
        // on.
        ASSERT_EQ(live.size(), 2 * kFrames);
        // Without this a song that renders silence both times would pass, since equal silence
        // gives -400 dB.
        ASSERT_GT(energy(live), 1.0) << "the track is heard";
        auto pool = std::make_shared<assets::SharedAudioPool>();
        const auto frozen_song = frozen(song, pool);
        ASSERT_TRUE(frozen_song.tracks[0].freeze_asset_id);
        const auto played = exported(frozen_song, pool);
        ASSERT_EQ(played.size(), live.size());
        // -90 dB is a ratio of 1e-9 in energy, so the RMS difference must stay below about 0.00003
        // of the live signal's level.
        EXPECT_LT(difference_db(live, played), -90.0);
    }
}

}  // namespace
}  // namespace plix::app::update_logic
