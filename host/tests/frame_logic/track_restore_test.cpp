// A deleted track brought back by undo plays as it did: the project is opened into an engine on
// the test back end and played, a track is deleted and the deletion undone, and the song played
// again sounds the same, the restored track and the track it was put back before alike.

#include "frame_fixture.hpp"

#include "assets/shared_audio_pool.hpp"
#include "app/session_context.hpp"
#include "audio_engine/engine_core.hpp"
#include "commands/areas/clip_launch.hpp"
#include "commands/areas/transport.hpp"
#include "core/callback_state.hpp"
#include "export/wav_export.hpp"
#include "mixbus/mix_bus.hpp"
#include "project/command_sink.hpp"
#include "project/project_loader.hpp"
#include "project_io/asset_paths.hpp"
#include "session/sample_loading.hpp"
#include "support/test_backend.hpp"
#include "synths/polysynth/polysynth.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace plix::app::update_logic::test {
namespace {

namespace fs = std::filesystem;
namespace cmd = commands::cmd;

// Plays a song block by block through an engine core on the test back end, and compares the
// samples heard before an edit, with the edit in force and after its undo. Edits go through the
// app's document; the commands they send are carried to the engine ahead of the test's own
// commands and ahead of each block. A project has to be opened before it is played. Each playing
// ends with the engine stopped and its tails run out, so that the next one starts from the same
// silence and the two can be compared sample by sample.
constexpr std::uint32_t kRate = 48000;
constexpr std::size_t kBlock = 512;
constexpr std::size_t kPlayed = 180;  // blocks: almost two seconds, four beats at 120 BPM

// The assertion at the end leaves only this helper: a failed write marks the test as failed, but
// the set-up goes on. The length is cut to whole frames, so 0.5 s gives 24000 frames, or 48000
// interleaved values.
void write_sound(const fs::path& file, double seconds, const std::function<float(double)>& wave) {
    std::vector<float> samples;
    for (std::size_t i = 0; i < static_cast<std::size_t>(seconds * kRate); ++i) {
        const float v = wave(static_cast<double>(i) / kRate);
        samples.push_back(v);
        // The right channel is quieter than the left, so a restore that swapped or merged the
        // channels would change the samples compared.
        samples.push_back(0.8f * v);
    }
    wav_export::WavExportOptions o;
    o.sample_rate = kRate;
    o.sample_format = 2;
    ASSERT_TRUE(wav_export::write_wav(file.string(), samples, o).ok());
}

model::FxSlotData effect(std::string type) {
    model::FxSlotData s;
    s.fx_type = std::move(type);
    return s;
}

model::Note note(double start, double length, std::uint8_t key) {
    model::Note n = model::Note::make_default();
    n.start = start;
    n.duration = length;
    n.key = key;
    n.velocity = 100;
    return n;
}

model::SamplerData sound(const std::string& file) {
    auto s = model::SamplerData::make_default();
    s.source_id = 5;  // the saving run's id: the load gives it the pool's
    s.source_path = file;
    return s;
}

model::Clip audio_clip(const std::string& file) {
    auto c = model::Clip::make_default();
    c.clip_type = model::ClipType::Audio;
    c.sampler = sound(file);
    c.length = 4.0;
    return c;
}

// Start and length are counted in samples at the engine's rate: a start of 6000 is an eighth of a
// second.
model::ArrangementClip timeline_audio(const std::string& file, std::uint64_t start, std::uint64_t length) {
    auto c = model::ArrangementClip::make_default();
    c.clip_type = model::ArrangementClipType::Audio;
    c.start_time.samples = start;
    c.length.samples = length;
    c.source_id = 5;
    c.source_path = file;
    return c;
}

model::Track track(std::string name, std::string instrument = "") {
    auto t = model::Track::make_default();
    t.id = Uuid::new_v4();
    t.name = std::move(name);
    t.plugin_path = std::move(instrument);
    t.volume = 0.7f;
    // Eight default slots, so that the cases can fill slot 0 by index.
    t.clips.assign(8, model::Clip::make_default());
    return t;
}

// The track the restored one is put back before: a sampler playing a hit from its launcher slot
// and its timeline, through an effect of its own.
model::Track after_track(const fs::path& audio) {
    auto t = track("After");
    t.sampler = sound((audio / "hit.wav").string());
    t.clips[0] = audio_clip((audio / "hit.wav").string());
    // Heard from sample 6000 to 30000, well inside the 92160 frames that are played.
    t.arrangement.clips.push_back(timeline_audio((audio / "hit.wav").string(), 6000, 24000));
    t.fx_slots = {effect("Saturator")};
    return t;
}

// One song for the deletion test. `make` gets a project that already holds the \"After\" track and
// must insert its own at index 0, since that is the index the test deletes; what it adds besides,
// such as a return bus, is up to the case.
struct RestoreCase {
    const char* name;
    bool arrangement = false;  // the song plays its timeline; else the launcher's first slots
    std::function<void(model::Project&, const fs::path& audio)> make;
};

class TrackRestore : public FrameLogicTest {
protected:
    void SetUp() override {
        FrameLogicTest::SetUp();
        file = root / "song.plix";
        // The folder is derived from the project's path, so the path is set first and the sounds
        // are written where the project's audio belongs.
        audio = project_io::audio_dir_for(file.string());
        fs::create_directories(audio);
        write_sound(audio / "hit.wav", 0.5, [](double t) {
            // A 600 Hz tone that dies away: after its half second the factor exp(-3) leaves about
            // 0.03 of the starting 0.6.
            return static_cast<float>(0.6 * std::exp(-6 * t) * std::sin(2 * std::numbers::pi * 600 * t));
        });
        write_sound(audio / "loop.wav", 2.0, [](double t) {
            // 150 Hz for 2 s is exactly 300 cycles, so the file's end meets its start without a
            // jump.
            return static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 150 * t));
        });

        // The sending ends of both garbage channels go to the engine; the fixture keeps the
        // receiving ends as members, so that the channels outlive this method.
        auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
        auto [gtx, grx] = rt::unbounded<rt::Garbage>();
        auto [mtx, mrx] = rt::unbounded<rt::Garbage>();
        engine_tx = std::move(tx);
        garbage = std::move(grx);
        bus_garbage = std::move(mrx);
        core::EngineCoreOptions o;
        o.sample_rate = kRate;
        o.buffer_size = kBlock;
        o.pool_wait_bound = std::chrono::seconds(30);
        // The bus is set up in full before it is moved into the options. Its buffers hold 4096
        // frames, the same figure the back end is made with, and the blocks played take 512.
        auto bus = std::make_unique<mixbus::MixBus>();
        bus->configure(kRate);
        bus->grow_buffers(4096);
        o.mix_bus = std::move(bus);
        // The engine reads the same pool that the project loader and the sample loading fill; with
        // a pool of its own it would not have the sounds they bring in.
        o.audio_pool = pool->holder();
        o.mixbus_gc_tx = std::move(mtx);
        auto built = core::build_core(std::move(rx), std::move(gtx), std::move(o));
        ASSERT_TRUE(built.ok());
        ASSERT_TRUE(backend.start(std::move(built.value().callback)).ok());
        app->engine_link.sample_rate = kRate;
    }
    void TearDown() override {
        // The engine stops before the base fixture takes the app down.
        backend.stop();
        FrameLogicTest::TearDown();
    }

    // What the window sent reaches the engine, in order, before the test's own command.
    void pass_on() {
        for (auto& c : sent()) (void)engine_tx.send(std::move(c));
    }
    void tell(commands::EngineCommand c) {
        pass_on();
        (void)engine_tx.send(std::move(c));
    }
    // Gives two interleaved channels: 180 blocks of 512 frames make 184320 values. Waiting
    // commands are passed on before every block, so those of an edit or an undo are in the engine
    // before the next sound is made.
    std::vector<float> pump(std::size_t blocks) {
        std::vector<float> out;
        for (std::size_t i = 0; i < blocks; ++i) {
            pass_on();
            const auto block = backend.pump(kBlock);
            out.insert(out.end(), block.begin(), block.end());
        }
        return out;
    }

    void open(model::Project project) {
        project::LoadServices services;
        services.sample_rate = kRate;
        services.audio_pool = pool;
        services.asset_wait = std::chrono::milliseconds(0);
        services.return_bus_wait = std::chrono::milliseconds(0);
        // Jobs run at once on the calling thread, so whatever the loader hands over is finished
        // when the call returns.
        services.factories.run_job = [](std::function<void()> job) { job(); };
        // The load sends its commands through the app's own channel, the one the edits use, so
        // load and edits reach the engine in the order they were made.
        project::ChannelSink sink(app->engine_link.command_tx);
        project::load_project(app->document.state, std::move(project), file.string(), services, sink);
        // With the history empty after the load, the one undo in each test can only take back the
        // test's own edit.
        app->document.history.clear();
        (void)pump(8);
    }

    // The song from its start, as the transport plays it after a stop; afterwards every voice and
    // effect tail has died away.
    std::vector<float> play(bool arrangement) {
        tell(cmd::Stop{});
        // Goes by the document as it is now: with the track deleted only the remaining one is
        // launched, and after the undo both are again. The launches come before Play, so all clips
        // start with the transport.
        if (!arrangement)
            for (std::size_t t = 0; t < app->document.state.tracks.size(); ++t) tell(cmd::LaunchClipNow{t, 0});
        tell(cmd::SetPlayheadPosition{0});
        tell(cmd::Play{});
        auto heard = pump(kPlayed);
        // Stopped, with each track's clip stopped as well, the engine runs another 500 blocks,
        // about 5.3 s, whose sound is thrown away. A tail left over would leak into the next
        // playing and count as a difference.
        tell(cmd::Stop{});
        for (std::size_t t = 0; t < app->document.state.tracks.size(); ++t) tell(cmd::StopTrack{t});
        (void)pump(500);
        return heard;
    }

    fs::path file, audio;
    std::shared_ptr<assets::SharedAudioPool> pool = std::make_shared<assets::SharedAudioPool>();
    commands::CommandSender engine_tx;
    rt::GarbageReceiver garbage, bus_garbage;
    core::TestBackend backend{2, 4096};
};

// Sum of squares over one channel, not divided by the length. Over the 92160 frames played, a sum
// of 1.0 is a mean level of about 0.003, so that limit only tells sound from silence.
double energy(const std::vector<float>& x, std::size_t channel) {
    double e = 0.0;
    for (std::size_t i = channel; i < x.size(); i += 2) e += static_cast<double>(x[i]) * x[i];
    return e;
}

// The track at index 0 is deleted and the deletion undone; the song sounds as before.
TEST_F(TrackRestore, AnUndoneDeletionGivesTheEngineTheWholeTrack) {
    const RestoreCase cases[] = {
        {"a built-in synthesizer with its own patch, a launcher clip of notes and an effect", false,
         [](model::Project& p, const fs::path&) {
             auto poly = track("Poly", "builtin://polysynth");
             // This synthesizer is never played: it only turns the parameter values into a saved
             // state, which the project then carries as a plug-in state.
             synths::polysynth::PolySynth patch(static_cast<float>(kRate));
             for (auto [id, v] : {std::pair<std::uint32_t, float>{15, 3}, {16, 900}, {17, 0.55f}, {21, 30}, {24, 200}})
                 patch.set_param(id, v);
             auto state = patch.save_state();
             // A failure leaves only this lambda, before the track is inserted; the check for two
             // tracks then ends the test.
             ASSERT_TRUE(state.ok());
             poly.plugin_state = state.value();
             // Kept beside the saved state rather than in it, so the restore has to bring back
             // both.
             poly.parameters = {{37, 0.4f}};
             poly.clips[0].notes = {note(0.0, 1.0, 57), note(1.5, 1.5, 64), note(1.5, 1.5, 69)};
             poly.clips[0].length = 4.0;
             poly.fx_slots = {effect("Filter")};
             p.tracks.insert(p.tracks.begin(), poly);
         }},
        {"an audio track with a sampled clip in its launcher slot", false,
         [](model::Project& p, const fs::path& audio) {
             auto loops = track("Loops");
             loops.sampler = sound((audio / "loop.wav").string());
             loops.clips[0] = audio_clip((audio / "loop.wav").string());
             loops.pan = -0.6f;
             p.tracks.insert(p.tracks.begin(), loops);
         }},
        {"a track with timeline clips and a send", true,
         [](model::Project& p, const fs::path& audio) {
             auto lines = track("Lines");
             lines.arrangement.clips.push_back(timeline_audio((audio / "loop.wav").string(), 0, 30000));
             // Starts at one second, after a gap, and ends at sample 68000, so a restore that lost
             // the later clip would be heard.
             lines.arrangement.clips.push_back(timeline_audio((audio / "hit.wav").string(), 48000, 20000));
             lines.playback_source = model::PlaybackSource::Arrangement;
             // Send levels go by the bus's index: this one feeds \"Room\", the first bus, added
             // below.
             lines.send_levels = {0.9f};
             lines.volume = 0.3f;
             p.tracks.insert(p.tracks.begin(), lines);
             model::ReturnBusData bus;
             bus.name = "Room";
             bus.volume = 1.0f;
             p.return_buses.push_back(bus);
         }},
    };
    for (const RestoreCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = model::Project::make_default();
        p.bpm = 120.0f;
        p.arrangement_mode = c.arrangement;
        // No loop, so that the song runs straight on from the start for the whole length compared.
        p.loop_region.enabled = false;
        p.tracks.push_back(after_track(audio));
        // The \"After\" track has both a launcher clip and a timeline clip; in a timeline case it
        // has to be switched to the latter as well.
        if (c.arrangement) p.tracks.back().playback_source = model::PlaybackSource::Arrangement;
        c.make(p, audio);
        ASSERT_EQ(p.tracks.size(), 2u);
        // Opens a copy, so `p` still holds the track's name for the check after the undo.
        open(p);
        const auto before = play(c.arrangement);

        // The same song without the track: what the restore must give back is audible.
        ASSERT_TRUE(delete_track(*app, 0));
        const auto without = play(c.arrangement);
        ASSERT_TRUE(app::undo(*app));
        ASSERT_EQ(app->document.state.tracks.size(), 2u);
        EXPECT_EQ(app->document.state.tracks[0].data.name, p.tracks[0].name);
        const auto after = play(c.arrangement);

        // The loop below indexes all three recordings by the length of the first.
        ASSERT_EQ(after.size(), before.size());
        // Both are the largest gap at a single sample. `gone` is the control: if the deletion
        // changed nothing audible, a small `difference` would prove nothing. The limits lie fifty
        // times apart, 0.05 against 0.001.
        double difference = 0.0, gone = 0.0;
        for (std::size_t i = 0; i < before.size(); ++i) {
            difference = std::max(difference, static_cast<double>(std::fabs(after[i] - before[i])));
            gone = std::max(gone, static_cast<double>(std::fabs(without[i] - before[i])));
        }
        EXPECT_GT(energy(before, 0), 1.0) << "the song is heard";
        EXPECT_GT(gone, 0.05) << "the track is heard in it";
        EXPECT_LT(difference, 1e-3) << "the song after the undo sounds as before the deletion";
    }
}

// A sample loaded onto a track that had none gives the track's notes its sound; undone, the
// engine lets the sample go with the record, and the notes are silent again.
TEST_F(TrackRestore, AnUndoneFirstSampleLeavesTheTracksNotesSilent) {
    auto p = model::Project::make_default();
    p.bpm = 120.0f;
    p.arrangement_mode = false;
    p.loop_region.enabled = false;
    // No sampler and no instrument: the note at key 60 has nothing to sound it until the sample is
    // loaded.
    auto drums = track("Drums");
    drums.clips[0].notes = {note(0.0, 1.0, 60)};
    drums.clips[0].length = 4.0;
    p.tracks.push_back(drums);
    open(p);
    auto ctx = app::session_context(*app);
    ASSERT_TRUE(session::sample_loading::load_audio_clip(ctx, pool.get(), 0, (audio / "hit.wav").string()));
    ASSERT_TRUE(app->document.state.tracks[0].data.sampler);
    const auto sampled = play(false);
    ASSERT_TRUE(app::undo(*app));
    ASSERT_FALSE(app->document.state.tracks[0].data.sampler) << "the record lets the sample go";
    const auto undone = play(false);
    EXPECT_GT(energy(sampled, 0), 1.0) << "the note plays the sample";
    EXPECT_LT(energy(undone, 0), 1e-6) << "after the undo the note plays nothing";
}

// The first of two return buses, each with an effect, a level and a send from the track, is
// removed as the return panel removes it and the removal undone: the engine, which adds buses
// only at the end, must hold both where they were, and the song sounds as before.
TEST_F(TrackRestore, AnUndoneReturnBusRemovalSoundsAsBefore) {
    auto p = model::Project::make_default();
    p.bpm = 120.0f;
    p.arrangement_mode = true;
    p.loop_region.enabled = false;
    auto lines = track("Lines");
    lines.arrangement.clips.push_back(timeline_audio((audio / "loop.wav").string(), 0, 30000));
    lines.arrangement.clips.push_back(timeline_audio((audio / "hit.wav").string(), 48000, 20000));
    lines.playback_source = model::PlaybackSource::Arrangement;
    // 0.9 goes to \"Room\" and 0.5 to \"Hall\". With different levels, volumes and effects, buses
    // that came back in the wrong order or with each other's sends would change the sound.
    lines.send_levels = {0.9f, 0.5f};
    lines.volume = 0.2f;
    p.tracks.push_back(lines);
    model::ReturnBusData room;
    room.name = "Room";
    room.volume = 0.8f;
    room.fx = {effect("Saturator")};
    model::ReturnBusData hall = room;
    hall.name = "Hall";
    hall.volume = 0.5f;
    hall.fx = {effect("Filter")};
    p.return_buses = {room, hall};
    open(p);
    const auto before = play(true);

    // Copied, not referenced, since the removal takes the entry out of the list.
    const Uuid id = app->document.state.return_buses.at(0).id;
    auto ctx = app::session_context(*app);
    // The edit names both sides, the bus present before and absent after, and this pair is what
    // the undo turns round.
    ASSERT_TRUE(ctx.edits.apply({Uuid{}, {.bus_presence = document::BusPresence{true, id}},
                                 {.bus_presence = document::BusPresence{false, id}}}));
    ASSERT_EQ(app->document.state.return_buses.size(), 1u);
    const auto without = play(true);
    ASSERT_TRUE(app::undo(*app));
    ASSERT_EQ(app->document.state.return_buses.size(), 2u);
    // The name at index 0 shows that the bus came back in front of \"Hall\" in the document; the
    // sound compared below shows the same for the engine.
    EXPECT_EQ(app->document.state.return_buses[0].name, "Room");
    const auto after = play(true);

    ASSERT_EQ(after.size(), before.size());
    double difference = 0.0, gone = 0.0;
    for (std::size_t i = 0; i < before.size(); ++i) {
        difference = std::max(difference, static_cast<double>(std::fabs(after[i] - before[i])));
        gone = std::max(gone, static_cast<double>(std::fabs(without[i] - before[i])));
    }
    EXPECT_GT(energy(before, 0), 1.0) << "the song is heard";
    EXPECT_GT(gone, 0.05) << "the bus is heard in it";
    EXPECT_LT(difference, 1e-3) << "the song after the undo sounds as before the removal";
}

}  // namespace
}  // namespace plix::app::update_logic::test
