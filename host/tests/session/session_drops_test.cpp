// Drops carried out: files dropped on the window, MIDI clips and chord progressions onto tracks,
// slots and the empty area, samples onto one slot, notes from plug-in editors, and the undo step
// that takes a drop back.

#include "session_fixture.hpp"

#include "app/drag_label.hpp"
#include "base/log.hpp"
#include "commands/areas/clip_slot.hpp"
#include "commands/areas/mixer.hpp"
#include "commands/areas/track_setup.hpp"
#include "session/sample_loading.hpp"
#include "session/session_drops.hpp"
#include "plugin_hosting/vst3_dnd.hpp"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace plix::session::test {
namespace {

using namespace commands;

// A 16-bit stereo WAV of `frames` frames of a quiet square wave.
void write_wav(const std::filesystem::path& path, std::uint32_t frames, std::uint32_t rate = 48000) {
    std::ofstream out(path, std::ios::binary);
    // Copies the integer's bytes as they lie in memory. WAV fields are little-endian, so the files
    // come out right on a little-endian host.
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    // The RIFF size counts what follows this field: 4 bytes of "WAVE", 24 of the fmt chunk, 8 of
    // the data chunk's header, then 4 bytes a frame (two channels of two bytes). For 1000 frames
    // that is 4036.
    u32(36 + frames * 4);
    out.write("WAVEfmt ", 8);
    u32(16);
    // Format tag 1 is uncompressed PCM; the next field is the channel count.
    u16(1);
    u16(2);
    u32(rate);
    // Bytes per second, then bytes per frame and bits per sample. These must agree with the
    // channel count and sample width above, or a reader may refuse the file or misjudge its
    // length.
    u32(rate * 4);
    u16(4);
    u16(16);
    out.write("data", 4);
    u32(frames * 4);
    for (std::uint32_t i = 0; i < frames; ++i) {
        // The sign flips every 50 frames, so a full period takes 100 frames, which is 480 Hz at
        // the default rate.
        const std::int16_t v = (i / 50) % 2 ? 4000 : -4000;
        u16(static_cast<std::uint16_t>(v));
        u16(static_cast<std::uint16_t>(v));
    }
}

// A format 0 MIDI file at 100 ticks per quarter note with one note from `on` to `off` ticks.
void write_midi(const std::filesystem::path& path, std::uint32_t on, std::uint32_t off) {
    // MIDI's variable-length number: seven bits a byte, highest group first, with the top bit set
    // on each byte but the last. 400 is 3 * 128 + 16, so the list starts as 0x10 and 0x83 is put
    // before it. Zero still gives one byte.
    auto vlq = [](std::uint32_t v) {
        std::vector<std::uint8_t> b{static_cast<std::uint8_t>(v & 0x7F)};
        while (v >>= 7) b.insert(b.begin(), static_cast<std::uint8_t>(0x80 | (v & 0x7F)));
        return b;
    };
    std::vector<std::uint8_t> track = vlq(on);
    track.insert(track.end(), {0x90, 60, 100});
    // Event times in a track are relative to the event before, so the note-off carries the
    // duration and not its own tick. The subtraction is unsigned: `off` must not be less than
    // `on`.
    const auto d = vlq(off - on);
    track.insert(track.end(), d.begin(), d.end());
    // Note-off for key 60, then a delta of zero and the end-of-track event that closes the chunk.
    track.insert(track.end(), {0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00});
    // The fields are big-endian: a header of 6 bytes, format 0, one track, 100 ticks per quarter.
    // Of the four bytes of the track's length just the lowest is filled, so the track must stay
    // below 256 bytes; a single note is far below that.
    std::vector<std::uint8_t> f = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 100, 'M', 'T', 'r', 'k', 0, 0,
                                   0, static_cast<std::uint8_t>(track.size())};
    f.insert(f.end(), track.begin(), track.end());
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before a test hands its path on.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
}

// Start and duration are in beats; the velocity is fixed because these tests do not look at it.
model::Note note(double start, double duration, std::uint8_t key = 60) {
    model::Note n;
    n.start = start;
    n.duration = duration;
    n.key = key;
    n.velocity = 100;
    return n;
}

class SessionDrops : public SessionFixture {};

TEST_F(SessionDrops, AnAudioFileDroppedOnTheWindowBecomesASelectedAudioTrack) {
    write_wav(root / "Kick.WAV", 24000);  // half a second: one beat at 120 BPM
    std::ofstream(root / "notes.txt") << "not audio";
    std::ofstream(root / "README") << "no extension";
    // The two unsuitable files come first, so a drop that stopped at the first unknown extension
    // would fail here. The capital letters in "Kick.WAV" check that the extension's case does not
    // matter.
    files_dropped_on_window(ctx(), {(root / "notes.txt").string(), (root / "README").string(), (root / "Kick.WAV").string()});
    // The sample is read on a job. Until finish_loads has put the result in place, the track and
    // clip cannot be relied on.
    ASSERT_TRUE(finish_loads());
    ASSERT_EQ(app->document.state.tracks.size(), 1u) << "only the audio file makes a track";
    const auto& t = app->document.state.tracks[0];
    EXPECT_EQ(t.data.name, "Kick");
    EXPECT_EQ(app->document.state.selected_track, 0u);
    EXPECT_TRUE(app->document.state.project_dirty);
    ASSERT_TRUE(t.data.sampler.has_value());
    EXPECT_EQ(t.data.sampler->source_path, (root / "Kick.WAV").string());
    EXPECT_EQ(t.slots[0].clip.clip_type, model::ClipType::Audio);
    EXPECT_DOUBLE_EQ(t.slots[0].clip.length, 1.0);
    ASSERT_TRUE(t.slots[0].audio_cache);
    // The cache counts samples, not frames: 24000 frames of two channels give 48000.
    EXPECT_EQ(t.slots[0].audio_cache->size(), 48000u);
    const auto cmds = sent();
    // Checked before indexing. The track has to be added before its colour is set, since the
    // colour command refers to a track the engine must already have.
    ASSERT_GE(cmds.size(), 2u);
    EXPECT_TRUE(cmds[0].is<cmd::AddTrack>());
    EXPECT_TRUE(cmds[1].is<cmd::SetTrackColor>());
}

TEST_F(SessionDrops, AMidiFileDroppedOnTheWindowFillsTheSelectedSlotWithWholeBeats) {
    add_tracks(1);
    // Three slots with slot 5 selected, so the first drop has to lengthen the list to six. The
    // later cases find it already long enough.
    app->document.state.tracks[0].slots.resize(3);
    app->document.state.selected_track = 0;
    app->document.state.selected_clip = 5;
    struct Case {
        const char* file;
        std::uint32_t off;  // ticks at 100 per beat
        double length;
    };
    // Lengths round up to whole beats: 725 ticks are 7.25 beats and give 8, 401 are 4.01 and give
    // 5, 50 are half a beat and give 1.
    for (const Case c : {Case{"seven.mid", 725, 8.0}, Case{"four.mid", 401, 5.0}, Case{"short.mid", 50, 1.0}}) {
        SCOPED_TRACE(c.file);
        write_midi(root / c.file, 0, c.off);
        files_dropped_on_window(ctx(), {(root / c.file).string()});
        ASSERT_EQ(app->document.state.tracks[0].slots.size(), 6u) << "the list grows to reach the selected slot";
        const auto& clip = app->document.state.tracks[0].slots[5].clip;
        EXPECT_DOUBLE_EQ(clip.length, c.length);
        // Still one note on the second and third pass: a dropped file replaces the slot's notes,
        // while new_clip_in_slot appends to them.
        ASSERT_EQ(clip.notes.size(), 1u);
        EXPECT_EQ(clip.name, std::filesystem::path(c.file).stem().string());
        // sent() empties the channel, so each pass sees just its own commands. They are kept in a
        // variable because of<>() returns pointers into the vector it is given.
        const auto cmds = sent();
        ASSERT_EQ(of<cmd::SetClip>(cmds).size(), 1u);
        EXPECT_EQ(of<cmd::SetClip>(cmds)[0]->slot, 5u);
    }
    EXPECT_TRUE(app->document.state.project_dirty);
    EXPECT_EQ(app->document.history.undo_count(), 3u) << "a MIDI file replacing a clip can be taken back";
}

TEST_F(SessionDrops, BrokenOrEmptyMidiFilesAreReportedAndChangeNothing) {
    add_tracks(1);
    // The right four letters followed by nonsense, so the file opens and is recognised but cannot
    // be parsed.
    std::ofstream(root / "broken.mid", std::ios::binary) << "MThd garbage";
    // A well-formed file whose track holds nothing but the end-of-track event: it parses, yet
    // yields no notes. With "missing.mid", which is never written, the three files take three
    // different failure paths.
    std::vector<std::uint8_t> no_notes = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96,
                                          'M', 'T', 'r', 'k', 0, 0, 0, 4, 0x00, 0xFF, 0x2F, 0x00};
    std::ofstream(root / "silent.midi", std::ios::binary)
        .write(reinterpret_cast<const char*>(no_notes.data()), static_cast<std::streamsize>(no_notes.size()));
    // Must exist before the drop, whose messages it collects.
    log::Capture logs;
    files_dropped_on_window(ctx(), {(root / "broken.mid").string(), (root / "silent.midi").string(),
                                   (root / "missing.mid").string()});
    EXPECT_TRUE(logs.contains("Failed to parse MIDI data"));
    EXPECT_TRUE(logs.contains("[DnD] Dropped MIDI file has no notes: "));
    EXPECT_TRUE(logs.contains("Failed to read MIDI file"));
    EXPECT_TRUE(app->document.state.tracks[0].slots[0].clip.notes.empty());
    EXPECT_TRUE(of<cmd::SetClip>(sent()).empty());
}

TEST_F(SessionDrops, NewClipInSlotAppendsAfterTheLastNoteAndGrowsTheList) {
    add_tracks(1);
    auto& slots = app->document.state.tracks[0].slots;
    slots.resize(1);
    slots[0].clip.notes = {note(0, 2), note(4, 2)};  // last note ends at beat 6
    slots[0].clip.length = 8;
    // New notes are moved by the end of the last note, beat 6, and not by the clip's old length of
    // 8. Starts 0 and 3 become 6 and 9, and the length becomes 6 + 4 = 10.
    new_clip_in_slot(ctx(), 0, 0, {note(0, 1), note(3, 1)}, 4.0);
    const auto& c = app->document.state.tracks[0].slots[0].clip;
    ASSERT_EQ(c.notes.size(), 4u);
    EXPECT_DOUBLE_EQ(c.notes[2].start, 6.0);
    EXPECT_DOUBLE_EQ(c.notes[3].start, 9.0);
    EXPECT_DOUBLE_EQ(c.length, 10.0);
    // Onto slot 3 of a one-clip track: slots 1 to 3 appear, slot 3 takes the notes and the length.
    new_clip_in_slot(ctx(), 0, 3, {note(0, 1)}, 4.0);
    ASSERT_EQ(app->document.state.tracks[0].slots.size(), 4u);
    EXPECT_DOUBLE_EQ(app->document.state.tracks[0].slots[3].clip.length, 4.0);
    EXPECT_DOUBLE_EQ(app->document.state.tracks[0].slots[1].clip.length, 4.0);
    const auto cmds = sent();
    const auto sets = of<cmd::SetClip>(cmds);
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[0]->clip->name, app->document.state.tracks[0].slots[0].clip.name) << "the engine's clip is the slot's";
    EXPECT_EQ(sets[0]->clip->notes, app->document.state.tracks[0].slots[0].clip.notes);
    // The command that lengthens the list carries all four clips, so the engine's slot indices
    // stay the same as the song's.
    EXPECT_EQ(sets[1]->grown.clips.size(), 4u) << "the engine grows its list in step";
    new_clip_in_slot(ctx(), 7, 0, {note(0, 1)}, 4.0);
    EXPECT_TRUE(sent().empty()) << "a track past the end changes nothing";
}

TEST_F(SessionDrops, AChordProgressionOnTheEmptyAreaMakesItsOwnTrack) {
    // add_tracks discards the commands it causes, so the three counted below come from the drop
    // alone.
    add_tracks(1);
    run_session_drop(ctx(), view_state::launcher_drop::ChordProgressionNewTrack{{note(0, 4), note(4, 4)}, "P", 8.0});
    ASSERT_EQ(app->document.state.tracks.size(), 2u);
    EXPECT_EQ(app->document.state.tracks[1].data.name, "Chords: P");
    EXPECT_FALSE(app->document.state.tracks[1].data.sampler.has_value());
    EXPECT_EQ(app->document.state.tracks[1].slots[0].clip.notes.size(), 2u);
    const auto cmds = sent();
    ASSERT_EQ(cmds.size(), 3u);
    EXPECT_TRUE(cmds[0].is<cmd::AddTrack>());
    EXPECT_TRUE(cmds[1].is<cmd::SetTrackColor>());
    EXPECT_TRUE(cmds[2].is<cmd::SetClip>());
}

TEST_F(SessionDrops, AMidiClipOnATrackTakesItsFirstEmptySlot) {
    add_tracks(1);
    // Slots 0 and 1 are written without a resize, relying on a new track coming with at least
    // three slots. Filling both makes slot 2 the first empty one.
    auto& slots = app->document.state.tracks[0].slots;
    slots[0].clip.notes = {note(0, 1)};
    slots[1].clip.notes = {note(0, 1)};
    run_session_drop(ctx(), view_state::launcher_drop::MidiClipOnTrack{{note(0, 2)}, "M", 0, 4.0});
    EXPECT_EQ(app->document.state.tracks[0].slots[2].clip.notes.size(), 1u);
    EXPECT_EQ(app->document.state.tracks[0].slots[0].clip.notes.size(), 1u);
}

TEST_F(SessionDrops, ASampleDroppedOnASlotFillsThatSlotWithItsPointsInsideTheSample) {
    add_tracks(2);
    // The selection points at another track and slot than the drop, so a load that went by the
    // selection would show up in the last two checks.
    app->document.state.selected_track = 0;
    app->document.state.selected_clip = 0;
    write_wav(root / "loop.wav", 1000);
    // The clip takes the track's sampler settings with the new sample.
    app->document.state.tracks[1].data.sampler = model::SamplerData::make_default();
    auto& target = *app->document.state.tracks[1].data.sampler;
    // Three of the four points lie past the 1000 frames of the new file and must come back as
    // 1000; the loop start of 200 already fits and must stay as it is.
    target.sample_start = 5000;
    target.sample_end = 90000;
    target.loop_start = 200;
    target.loop_end = 70000;
    run_session_drop(ctx(), view_state::launcher_drop::SampleOnSlot{(root / "loop.wav").string(), 1, 3});
    ASSERT_TRUE(finish_loads());
    const auto& s = app->document.state.tracks[1].slots[3].clip.sampler;
    EXPECT_EQ(s.source_path, (root / "loop.wav").string());
    EXPECT_EQ(s.sample_start, 1000u);
    EXPECT_EQ(s.sample_end, 1000u);
    EXPECT_EQ(s.loop_start, 200u);
    EXPECT_EQ(s.loop_end, 1000u);
    EXPECT_TRUE(app->document.state.tracks[1].data.sampler.has_value()) << "the track becomes a sampler track";
    EXPECT_TRUE(app->document.state.tracks[0].slots[0].clip.sampler.source_path.empty()) << "the selected slot is not the target";
    EXPECT_FALSE(app->document.state.tracks[0].data.sampler.has_value());
}

TEST_F(SessionDrops, UndoOfADropEmptiesTheSlotAgainInTheInterfaceAndTheEngine) {
    add_tracks(1);
    run_session_drop(ctx(), view_state::launcher_drop::MidiClipOnSlot{{note(0, 1), note(1, 1)}, "M", 0, 2, 4.0});
    ASSERT_EQ(app->document.state.tracks[0].slots[2].clip.notes.size(), 2u);
    (void)sent();
    ASSERT_TRUE(app::undo(*app));
    EXPECT_TRUE(app->document.state.tracks[0].slots[2].clip.notes.empty());
    const auto cmds = sent();
    const auto sets = of<cmd::SetClip>(cmds);
    // Undo has to tell the engine too. A song restored without this command would leave the engine
    // playing the dropped notes.
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0]->slot, 2u);
    EXPECT_TRUE(sets[0]->clip->notes.empty());
    ASSERT_TRUE(app::redo(*app));
    EXPECT_EQ(app->document.state.tracks[0].slots[2].clip.notes.size(), 2u);
}

TEST_F(SessionDrops, ActionsNamingATrackPastTheEndDoNothing) {
    add_tracks(1);
    run_session_drop(ctx(), view_state::launcher_drop::MidiClipOnSlot{{note(0, 1)}, "M", 4, 0, 4.0});
    run_session_drop(ctx(), view_state::launcher_drop::AudioFileOnTrack{"/nowhere.wav", 9});
    // With one track, index 1 is the first one past the end, which catches a bounds check that is
    // off by one; the drops above use indices far outside.
    run_session_drop(ctx(), view_state::launcher_drop::EffectOnTrack{"/fx.so", "FX", 1});
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(app->document.state.tracks.size(), 1u);
}

TEST_F(SessionDrops, NotesDroppedOnAPluginEditorFillTheSelectedSlot) {
    add_tracks(1);
    app->document.state.tracks[0].slots.resize(1);
    app->document.state.selected_track = 0;
    app->document.state.selected_clip = 3;
    // The drop brings notes but no length or target. plugin_midi_drops takes the slot from the
    // selection and the length from the notes: an end at 4.01 rounds up to 5.
    push_plugin_midi_drop({note(0, 4.01)});
    plugin_midi_drops(ctx());
    ASSERT_EQ(app->document.state.tracks[0].slots.size(), 4u);
    EXPECT_DOUBLE_EQ(app->document.state.tracks[0].slots[3].clip.length, 5.0);
    const auto cmds = sent();
    const auto sets = of<cmd::SetClip>(cmds);
    ASSERT_EQ(sets.size(), 1u);
    // The engine plays the clip the song keeps, as undo and redo give it.
    const auto& kept = app->document.state.tracks[0].slots[3].clip;
    EXPECT_EQ(sets[0]->slot, 3u);
    EXPECT_EQ(sets[0]->clip->name, kept.name);
    EXPECT_EQ(sets[0]->clip->notes.size(), 1u);
    EXPECT_DOUBLE_EQ(sets[0]->clip->length, 5.0);
    EXPECT_EQ(app->document.history.undo_count(), 1u) << "one step";
    // The queue is reached without a context, so the test also checks that the drop was taken out
    // and cannot be carried out a second time.
    EXPECT_FALSE(try_take_plugin_midi_drop().has_value());
}

TEST_F(SessionDrops, AMidiFileDroppedOnAVst3EditorFillsTheSelectedSlot) {
    add_tracks(1);
    app->document.state.selected_track = 0;
    app->document.state.selected_clip = 0;
    // 96 ticks per quarter: key 72 from beat 2 to beat 3.
    const std::vector<std::uint8_t> bytes = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 13,
                                             0x81, 0x40, 0x90, 72, 100, 0x60, 0x80, 72, 0, 0x00, 0xFF, 0x2F, 0x00};
    // The process id keeps test processes running side by side from sharing the file.
    const auto path = std::filesystem::temp_directory_path() / ("plix_vst3_drop_" + std::to_string(::getpid()) + ".mid");
    {
        // The inner block closes the stream, so the bytes are on disk before the editor's drop
        // handler reads them.
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // The text has the form of a URI list, with a file URI and a CRLF line end. The result counts
    // the drops accepted.
    ASSERT_EQ(vst3::handle_dropped_text("file://" + path.string() + "\r\n"), 1u);
    // Deleting the file before the queue is worked off shows that the notes were read when the
    // text was handled; the queue holds notes, not a path.
    std::filesystem::remove(path);
    plugin_midi_drops(ctx());
    ASSERT_EQ(app->document.state.tracks[0].slots[0].clip.notes.size(), 1u);
    EXPECT_EQ(app->document.state.tracks[0].slots[0].clip.notes[0].key, 72);
    // The first delta, 0x81 0x40, is 128 + 64 = 192 ticks, or 2 beats at 96 ticks each.
    EXPECT_DOUBLE_EQ(app->document.state.tracks[0].slots[0].clip.notes[0].start, 2.0);
    EXPECT_EQ(of<cmd::SetClip>(sent()).size(), 1u);
}

TEST(SessionDropsLength, WholeBeatsForTheLastNoteEnd) {
    // The end of the last note is rounded up: 6 + 1.25 gives 8, while an exact 4.0 stays 4 and
    // does not gain a beat. Without notes the result is 1, so a clip never gets a length of zero
    // from here.
    const struct {
        std::vector<model::Note> notes;
        double want;
    } cases[] = {{{note(6, 1.25)}, 8.0}, {{note(0, 4.01)}, 5.0}, {{note(0, 4.0)}, 4.0}, {{note(0, 0.5)}, 1.0}, {{}, 1.0}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(whole_beats_for(c.notes), c.want);
}

}  // namespace
}  // namespace plix::session::test

namespace plix::session::test {
namespace {

TEST_F(SessionDrops, AnInstrumentOnTheEmptyAreaMakesItsTrackBeforeTheLoadStarts) {
    std::vector<std::pair<std::size_t, std::string>> loads;
    // Stands in for the real loader: it records the request and checks the track list at the
    // moment of the call, which a check after the drop could not do.
    app->files.spawn_instrument_plugin_load = [&](app::PlixApp& a, std::size_t track, const std::string& path,
                                            const std::string&, bool immediate) {
        EXPECT_TRUE(immediate);
        // The new track is the last one, so its index plus one equals the number of tracks; a load
        // started too early would find one track fewer.
        EXPECT_EQ(a.document.state.tracks.size(), track + 1) << "the track exists when its load starts";
        loads.emplace_back(track, path);
    };
    add_tracks(2);
    run_session_drop(ctx(), view_state::launcher_drop::InstrumentNewTrack{"builtin://bass-synth", "Bass Synth", true});
    ASSERT_EQ(app->document.state.tracks.size(), 3u);
    EXPECT_EQ(app->document.state.tracks[2].data.name, "Bass Synth");
    EXPECT_EQ(app->document.state.tracks[2].data.color, (std::array<std::uint8_t, 3>{100, 150, 200}));
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0].first, 2u);
    const auto cmds = sent();
    // The instrument goes through the hook above, so just the track and its colour reach the
    // engine's channel.
    ASSERT_EQ(cmds.size(), 2u);
    EXPECT_TRUE(cmds[0].is<cmd::AddTrack>());
    EXPECT_TRUE(cmds[1].is<cmd::SetTrackColor>());
}

TEST_F(SessionDrops, AFileReleasedOverATrackHeaderBecomesADropOnThatTrack) {
    add_tracks(2);
    // Widgets can be looked up by label only once a frame has drawn them, so the grid is drawn
    // before the header is sought.
    ui->frame(grid());
    ui->frame(grid());
    const ui::WidgetRecord* header = widget("header Track 2");
    ASSERT_NE(header, nullptr);
    ui->frame([] { app::set_drag_payload(app::drag::AudioFile{"/music/snare.wav", "snare"}); });
    ui->move_pointer(header->center());
    // Press and release each need a frame of their own: the grid has to see the button held over
    // the header before it can see it let go.
    ui->press(true);
    ui->frame(grid());
    ui->press(false);
    ui->frame(grid());
    // The grid merely leaves a request behind. run_pending_requests is not called here, so the
    // file need not exist.
    ASSERT_TRUE(app->view.session.pending_session_drop.has_value());
    const auto* d = std::get_if<view_state::launcher_drop::AudioFileOnTrack>(&*app->view.session.pending_session_drop);
    ASSERT_NE(d, nullptr);
    // Header labels count from 1 and track indices from 0, so "Track 2" is index 1.
    EXPECT_EQ(d->track, 1u);
    EXPECT_EQ(d->path, "/music/snare.wav");
    EXPECT_FALSE(app::get_drag_payload().has_value());
}

TEST_F(SessionDrops, AFileDroppedFromOutsideOnASlotFillsThatSlotWhateverIsSelected) {
    add_tracks(2);
    app->document.state.selected_track = 0;
    app->document.state.selected_clip = 5;
    write_wav(root / "loop.wav", 1000);
    write_midi(root / "riff.mid", 0, 400);
    struct Case {
        const char* file;
        std::size_t slot;
        bool sample;
    };
    for (const Case c : {Case{"loop.wav", 3, true}, Case{"riff.mid", 2, false}}) {
        SCOPED_TRACE(c.file);
        ui->frame(grid());
        ui->frame(grid());
        // Slot labels hold the track and slot index, both from 0: this is the second track, which
        // is not the selected one.
        const ui::WidgetRecord* slot = widget("slot 1 " + std::to_string(c.slot));
        ASSERT_NE(slot, nullptr);
        ui->move_pointer(slot->center());
        // Draws the grid with the pointer in its new place before the path arrives, as a drop from
        // outside has no press or drag that would show the target earlier.
        ui->frame(grid());
        ui->window().input.dropped_paths.push_back((root / c.file).string());
        ui->frame(grid());
        ASSERT_TRUE(app->view.session.pending_session_drop.has_value());
        // Drawing only recorded the drop; this carries it out. The sample then still has to be
        // loaded, while for the MIDI file finish_loads has nothing to wait for.
        run_pending_requests(ctx());
        ASSERT_TRUE(finish_loads());
        const auto& t = app->document.state.tracks[1];
        ASSERT_GT(t.slots.size(), c.slot);
        if (c.sample) EXPECT_EQ(t.slots[c.slot].clip.sampler.source_path, (root / c.file).string());
        else EXPECT_EQ(t.slots[c.slot].clip.notes.size(), 1u);
        EXPECT_EQ(app->document.state.tracks.size(), 2u) << "no new track";
        // The selected slot must hold no sample. The size is tested first because the list of
        // track 0 may not reach slot 5 at all.
        EXPECT_TRUE(app->document.state.tracks[0].slots.size() <= 5 ||
                    app->document.state.tracks[0].slots[5].clip.sampler.source_path.empty());
    }
    EXPECT_FALSE(app->document.state.tracks[0].data.sampler.has_value()) << "the selected track is not the target";
}

}  // namespace
}  // namespace plix::session::test
