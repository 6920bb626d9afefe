// Samples loaded into tracks and clips: the decoded frames at the engine's rate, the clip length
// from the played part and the tempo, the engine commands in their order, the track's name from
// the file, points that always lie inside the new sample, and the slot a drop names.

#include "session_fixture.hpp"

#include "assets/audio_pool.hpp"
#include "assets/shared_audio_pool.hpp"
#include "base/log.hpp"
#include "commands/areas/clip_slot.hpp"
#include "commands/areas/mixer.hpp"
#include "commands/areas/note_clip.hpp"
#include "session/sample_loading.hpp"
#include "session/session_drops.hpp"
#include "shell/window_shell.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace plix::session::test {
namespace {

using namespace commands;

// The shell's own lookup answers: it exits with 0 when sox is on the PATH, and system() hands that
// status back as 0.
bool have_sox() { return std::system("command -v sox > /dev/null 2>&1") == 0; }

// A stereo sine made by sox.
bool make_wav(const std::filesystem::path& path, double seconds, int rate = 44100) {
    // The path stands in single quotes so that the shell keeps a name such as "Kick 01.wav" as one
    // argument. The exit status becomes the result, so a test stops at its ASSERT when no file
    // could be written.
    const std::string cmd = "sox -n -r " + std::to_string(rate) + " -c 2 '" + path.string() + "' synth " +
                            std::to_string(seconds) + " sine 220 vol 0.5 2>/dev/null";
    return std::system(cmd.c_str()) == 0;
}

// Two tracks at 120 BPM with the engine at 48000 Hz, the ground for the numbers expected below:
// one beat is half a second, or 24000 frames.
class SampleLoading : public SessionFixture {
protected:
    void SetUp() override {
        SessionFixture::SetUp();
        // GTEST_SKIP returns from SetUp and keeps the test body from running, so a machine without
        // sox reports these tests as skipped, not failed. That includes the file stem test, which
        // makes no sound file.
        if (!have_sox()) GTEST_SKIP() << "sox missing";
        add_tracks(2);
        app->document.state.bpm = 120;
        // Differs from make_wav's default of 44100 Hz on purpose: a file made without a rate has
        // to be resampled on loading, while one made at 48000 keeps its frame count.
        app->engine_link.sample_rate = 48000;
    }
    // GoogleTest builds a new fixture for each test, so the asset counts below start from an empty
    // pool.
    assets::SharedAudioPool pool;
};

TEST_F(SampleLoading, ATwoSecondFileAt44kBecomes96000FramesAndFourBeatsWithItsCommandsInOrder) {
    const auto file = root / "Kick 01.wav";
    ASSERT_TRUE(make_wav(file, 2.0));
    // The empty clip shorter than the sample, so that the load moves its length (a length
    // that stays is not told again).
    app->document.state.tracks[0].slots.at(0).clip.length = 1.0;
    // No slot is passed. On this fresh track the clip is expected in slot 0; a second load of this
    // kind on one track is looked for in slot 1 further down.
    ASSERT_TRUE(session::sample_loading::load_audio_clip(ctx(), &pool, 0, file.string()));
    const auto& t = app->document.state.tracks[0];
    ASSERT_TRUE(t.data.sampler);
    const auto* asset = pool.load()->find(t.data.sampler->source_id);
    ASSERT_NE(asset, nullptr);
    // 2 s at 48000 Hz. The file itself holds 2 x 44100 = 88200 frames, so that count here would
    // mean the rate was not converted.
    EXPECT_EQ(asset->frames, 96000u);
    EXPECT_EQ(t.data.name, "Kick 01");
    EXPECT_EQ(t.slots[0].clip.clip_type, model::ClipType::Audio);
    // 2 s at 120 BPM is 2 x 120 / 60 = 4 beats.
    EXPECT_DOUBLE_EQ(t.slots[0].clip.length, 4.0);
    ASSERT_TRUE(t.slots[0].audio_cache && t.sampler_cache);
    // The cache counts single samples, not frames: 96000 frames x 2 channels.
    EXPECT_EQ(t.slots[0].audio_cache->size(), 192000u);

    // Only the three commands whose order matters are collected. The track name's command is
    // checked for its text, but may come anywhere among them.
    std::vector<std::string> order;
    for (const auto& c : sent()) {
        if (const auto* u = c.get_if<cmd::UpdateTrackSampler>()) {
            EXPECT_EQ(u->sampler->source_id, t.data.sampler->source_id);
            order.push_back("track sampler");
        } else if (const auto* s = c.get_if<cmd::SetClipSampler>()) {
            EXPECT_EQ(s->slot, 0u);
            order.push_back("clip sampler");
        } else if (const auto* l = c.get_if<cmd::SetClipLength>()) {
            EXPECT_DOUBLE_EQ(l->length, 4.0);
            order.push_back("clip length");
        } else if (const auto* n = c.get_if<cmd::SetTrackName>()) {
            EXPECT_EQ(n->name, "Kick 01");
        }
    }
    EXPECT_EQ(order, (std::vector<std::string>{"track sampler", "clip sampler", "clip length"}));

    // The same path again: the same asset, decoded once.
    ASSERT_TRUE(session::sample_loading::load_sample_for_clip_sampler(ctx(), &pool, 0, 4, file.string()));
    EXPECT_EQ(app->document.state.tracks[0].slots[4].clip.sampler.source_id, t.data.sampler->source_id);
    EXPECT_EQ(pool.load()->assets.size(), 1u);
}

// The sound-generation window hands its file to the clip; the file's name is the generator's, so
// the track keeps its own while it takes its first sample. A file dropped on a slot still names it.
TEST_F(SampleLoading, AGeneratedFirstSampleLeavesTheTracksNameAndADroppedOneGivesIt) {
    const auto file = root / "generated_1798758000.wav";
    ASSERT_TRUE(make_wav(file, 1.0));
    ui->frame([this] {
        shell::ShellFrame f(nullptr, ui->window());
        app->update(f);
    });
    // The hook is looked for after one whole update of the app has run, and a missing one ends the
    // test here instead of at the call.
    ASSERT_TRUE(app->generation.sound_window_hooks.load_clip);
    auto& tracks = app->document.state.tracks;
    tracks[0].data.name = "Lead";
    tracks[1].data.name = "Drums";
    // Starts empty so that a callback that never came is told apart from one that reported a
    // failure. The callback writes to it by reference, so it has to outlive finish_loads().
    std::optional<bool> landed;
    app->generation.sound_window_hooks.load_clip(0, 2, file.string(), [&](bool loaded) { landed = loaded; });
    ASSERT_TRUE(finish_loads());
    ASSERT_EQ(landed, std::optional(true));
    ASSERT_TRUE(tracks[0].data.sampler.has_value()) << "the track took the sample";
    EXPECT_EQ(tracks[0].data.name, "Lead");
    // This track has no sample yet either, so the two loads differ in the way in, not in the
    // track's state.
    ASSERT_TRUE(session::sample_loading::load_sample_for_clip_sampler(ctx(), &pool, 1, 2, file.string()));
    EXPECT_EQ(tracks[1].data.name, "generated_1798758000");
}

TEST_F(SampleLoading, TheClipLengthFollowsPitchAndStartAndIsAQuarterBeatAtLeast) {
    const auto file = root / "loop.wav";
    ASSERT_TRUE(make_wav(file, 2.0));
    struct Case {
        std::int8_t pitch;
        std::uint64_t start;
        model::PlaybackMode mode;
        double beats;  // 0: the clip keeps its length
    };
    // The file plays for 2 s, 4 beats. Twelve semitones up doubles the speed, leaving 1 s or 2
    // beats. A start at 500000 is beyond the 96000 frames, so nothing is left to play and the
    // quarter-beat minimum applies. Slice mode leaves the length alone.
    const Case cases[] = {
        {0, 0, model::PlaybackMode::OneShot, 4.0},
        {12, 0, model::PlaybackMode::OneShot, 2.0},
        {0, 500000, model::PlaybackMode::OneShot, 0.25},  // the start lies past the end
        {0, 0, model::PlaybackMode::Slice, 0.0},
    };
    std::size_t slot = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(slot);
        auto& track = app->document.state.tracks[1];
        // The settings go on the track's sampler although the load is for a clip: the clip's
        // expected length follows from them. A fresh sampler for each case keeps one case's pitch
        // or start out of the next.
        track.data.sampler = model::SamplerData::make_default();
        track.data.sampler->pitch_shift = c.pitch;
        track.data.sampler->sample_start = c.start;
        track.data.sampler->playback_mode = c.mode;
        // 3.0 is none of the expected lengths, so a case that sets the length must send a command,
        // and the Slice case shows that it was left alone.
        track.slots[slot].clip.length = 3.0;
        (void)sent();
        ASSERT_TRUE(session::sample_loading::load_sample_for_clip_sampler(ctx(), &pool, 1, slot, file.string()));
        const auto cmds = sent();
        const auto& clip = app->document.state.tracks[1].slots[slot].clip;
        if (c.beats == 0.0) {
            EXPECT_DOUBLE_EQ(clip.length, 3.0);
            EXPECT_TRUE(of<cmd::SetClipLength>(cmds).empty());
        } else {
            EXPECT_DOUBLE_EQ(clip.length, c.beats);
            ASSERT_EQ(of<cmd::SetClipLength>(cmds).size(), 1u);
            EXPECT_DOUBLE_EQ(of<cmd::SetClipLength>(cmds)[0]->length, c.beats);
        }
        ++slot;
    }
    // The rule itself: 1.01 beats round up to the next quarter.
    model::SamplerData s = model::SamplerData::make_default();
    // 24240 frames at 48000 Hz are 0.505 s, which at 120 BPM makes the 1.01 beats.
    EXPECT_DOUBLE_EQ(*session::sample_loading::clip_length_beats(s, 24240, 48000, 120), 1.25);
}

TEST_F(SampleLoading, AShortFileAfterALongOneKeepsEveryPointInsideIt) {
    const auto long_file = root / "long.wav";
    const auto short_file = root / "short.wav";
    ASSERT_TRUE(make_wav(long_file, 10.0, 48000));
    ASSERT_TRUE(make_wav(short_file, 1.0, 48000));
    ASSERT_TRUE(session::sample_loading::load_audio_clip(ctx(), &pool, 0, long_file.string()));
    // These points suit the long file's 480000 frames, but each lies past the short file's 48000,
    // so a point carried over unchanged fails a check below.
    auto& s = *app->document.state.tracks[0].data.sampler;
    s.playback_mode = model::PlaybackMode::Loop;
    s.sample_start = 2 * 48000;
    s.sample_end = 9 * 48000;
    s.loop_start = 8 * 48000;
    s.loop_end = 9 * 48000;
    s.slices.push_back(model::SliceMarker{8 * 48000, 9 * 48000, 36, "", 0, 127, 0});
    s.warp_markers.push_back(model::WarpMarker{8 * 48000, 16.0});
    ASSERT_TRUE(session::sample_loading::load_audio_clip(ctx(), &pool, 0, short_file.string()));
    const std::uint64_t n = 48000;
    // Both the track's sampler and the new clip's are checked, as each holds its own points. An
    // end that is not set counts as 0 and passes, since it names no frame outside the sample.
    for (const auto* r : {&*app->document.state.tracks[0].data.sampler, &app->document.state.tracks[0].slots[1].clip.sampler}) {
        EXPECT_LE(r->sample_start, n);
        EXPECT_LE(r->sample_end.value_or(0), n);
        EXPECT_LE(r->loop_start, n);
        EXPECT_LE(r->loop_end.value_or(0), n);
        // Strictly less, unlike the other points: a slice starting at frame n would have no frame
        // to play, whereas an end may equal n.
        for (const auto& m : r->slices) EXPECT_LT(m.start_frame, n);
        for (const auto& w : r->warp_markers) EXPECT_LE(w.source_sample, n);
    }
    EXPECT_GE(app->document.state.tracks[0].slots[1].clip.length, 0.25);
}

TEST_F(SampleLoading, AFileDroppedOnASlotFillsThatSlotOnlyWhateverIsSelected) {
    const auto file = root / "hit.wav";
    ASSERT_TRUE(make_wav(file, 0.5, 48000));
    // The selection points at another track and slot, and the note there gives that clip content,
    // so a load that followed the selection would show in its type or its notes.
    app->document.state.selected_track = 0;
    app->document.state.selected_clip = 5;
    app->document.state.tracks[0].slots[5].clip.notes.push_back(model::Note{});
    run_session_drop(ctx(), view_state::launcher_drop::SampleOnSlot{file.string(), 1, 3});
    // The load is carried to its end before the slots are looked at.
    ASSERT_TRUE(finish_loads());
    EXPECT_EQ(app->document.state.tracks[1].slots[3].clip.clip_type, model::ClipType::Audio);
    EXPECT_EQ(app->document.state.tracks[1].slots[3].clip.sampler.source_path, file.string());
    EXPECT_EQ(app->document.state.tracks[0].slots[5].clip.clip_type, model::ClipType::Midi);
    EXPECT_EQ(app->document.state.tracks[0].slots[5].clip.notes.size(), 1u);
    // Runs before the second drop, which fills slot 0 of this same track.
    for (std::size_t i = 0; i < app->document.state.tracks[1].slots.size(); ++i)
        if (i != 3) {
            EXPECT_TRUE(app->document.state.tracks[1].slots[i].clip.sampler.source_path.empty()) << i;
        }
    // A drop on the track that names no slot takes the track's first empty slot, not the selection.
    run_session_drop(ctx(), view_state::launcher_drop::AudioFileOnTrack{file.string(), 1});
    ASSERT_TRUE(finish_loads());
    EXPECT_EQ(app->document.state.tracks[1].slots[0].clip.sampler.source_path, file.string());
    EXPECT_EQ(app->document.state.tracks[0].slots[5].clip.clip_type, model::ClipType::Midi);
}

TEST_F(SampleLoading, TrackNamesComeFromTheFileStem) {
    struct Case {
        const char* path;
        const char* stem;
    };
    // Only the last extension is cut, and a leading dot belongs to the name. A path ending in ".."
    // and a stem that is not valid UTF-8 both give an empty text.
    for (const Case c : {Case{"/x/Kick 01.wav", "Kick 01"}, Case{"/x/take.2.flac", "take.2"}, Case{"/x/.hidden", ".hidden"},
                         Case{"/x/..", ""}, Case{"/x/\xff\xfe.wav", ""}}) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(session::sample_loading::file_stem_text(c.path), c.stem);
    }
}

TEST_F(SampleLoading, APathThatIsNotTextLoadsFromItsOwnBytesAndKeepsTheTrackName) {
    // The bytes FF and FE occur in no UTF-8 text, so this name yields no stem to call the track
    // by.
    const std::string name = std::string("\xff\xfe") + "loop.wav";
    const auto file = root / name;
    ASSERT_TRUE(make_wav(file, 0.5, 48000));
    const std::string before = app->document.state.tracks[0].data.name;
    ASSERT_TRUE(session::sample_loading::load_audio_clip(ctx(), &pool, 0, file.string()));
    const auto& t = app->document.state.tracks[0];
    ASSERT_TRUE(t.slots[0].audio_cache);
    // 0.5 s x 48000 Hz x 2 channels.
    EXPECT_EQ(t.slots[0].audio_cache->size(), 48000u);
    EXPECT_EQ(t.data.sampler->source_path, file.string()) << "the bytes are kept for reading it again";
    EXPECT_EQ(t.data.name, before);
}

TEST_F(SampleLoading, AFileThatCannotBeReadChangesNothingAndIsLogged) {
    log::Capture capture;
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the first load opens the file.
    std::ofstream(root / "bad.wav") << "not audio";
    EXPECT_FALSE(session::sample_loading::load_audio_clip(ctx(), &pool, 0, (root / "bad.wav").string()));
    EXPECT_FALSE(session::sample_loading::load_sample_for_clip_sampler(ctx(), &pool, 0, 2, (root / "bad.wav").string()));
    EXPECT_TRUE(capture.contains("[UI] Failed to load sample: "));
    EXPECT_TRUE(capture.contains("[UI] Failed to load sample for clip: "));
    // Both loads have to fail before they touch anything: no command to the engine, no asset in
    // the pool, no sampler on the track.
    EXPECT_TRUE(sent().empty());
    EXPECT_TRUE(pool.load()->assets.empty());
    EXPECT_FALSE(app->document.state.tracks[0].data.sampler.has_value());
}

}  // namespace
}  // namespace plix::session::test
