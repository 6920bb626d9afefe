// The clip writer: exact bytes, what survives a write and a read, times the format cannot hold
// directly, and an export that fails without leaving a file.

#include "midi_file/midi_file.hpp"
#include "midi_file/midi_writer.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

namespace plix::midi_file {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Checks the clip writer first against literal bytes and then through the reader, so that a note's
// key, time and velocity can be compared after a round trip. Note times are in beats and become
// whole ticks, 960 to the beat, which is why the tests look at rounding, very short notes and very
// large times. The last test exports to disk and looks at the folder afterwards, for both success
// and failure. This helper makes the notes for all of them, with the model's defaults in the
// members it does not set.
model::Note note(double start, std::uint8_t key, double duration, std::uint8_t velocity = 100) {
    model::Note n = model::Note::make_default();
    n.start = start;
    n.key = key;
    n.duration = duration;
    n.velocity = velocity;
    return n;
}

TEST(MidiFileWriter, AThreeNoteClipGivesExactlyTheseBytes) {
    // Velocity 0 and 200 are written within 1..127; at tick 960 the note-off of key 60 comes
    // before the two note-ons, which keep the clip's order.
    const std::vector<model::Note> notes = {note(0, 60, 1), note(1, 64, 0.5, 0), note(1, 67, 1, 200)};
    // 0x03, 0xC0 is the division, 960. Deltas are in groups of seven bits: 0x87, 0x40 is 7 * 128 +
    // 64 = 960 and 0x83, 0x60 is 3 * 128 + 96 = 480. The track length 31 is two lots of nothing
    // but events: six note events with their deltas take 27 bytes and the end event 4.
    const Bytes want = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x03, 0xC0, 'M', 'T', 'r', 'k', 0, 0, 0, 31,
                        0x00, 0x90, 60, 100,  0x87, 0x40, 0x80, 60, 0,  0x00, 0x90, 64, 1,  0x00, 0x90, 67, 127,
                        0x83, 0x60, 0x80, 64, 0,  0x83, 0x60, 0x80, 67, 0,  0x00, 0xFF, 0x2F, 0x00};
    auto got = write_smf(notes);
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(*got, want);
    auto empty = write_smf({});
    ASSERT_TRUE(empty.ok());
    // 14 bytes of header chunk, 8 of track chunk header and 4 for the end event with its delta.
    EXPECT_EQ(empty->size(), 26u) << "header and a track of only the end event";
}

TEST(MidiFileWriter, WriteThenReadGivesBackKeysTimesAndVelocities) {
    // Velocities stay within 1..127 so that they come back unchanged. The adjacent notes of key 60
    // meet at tick 960, where the note-off must come first: otherwise the second note-on would
    // replace the first note, and the note-off would end the second at once. Beat 300000 is tick
    // 288,000,000, more than the 268,435,455 a four-byte delta can hold, so the gap before it
    // cannot be one delta.
    const struct {
        const char* name;
        std::vector<model::Note> notes;
    } cases[] = {
        {"adjacent notes of one key", {note(0, 60, 1, 1), note(1, 60, 1, 127)}},
        {"a chord and a long rest", {note(0, 60, 2), note(0, 64, 2), note(0, 67, 2), note(40, 72, 0.25, 64)}},
        {"a note past what one delta holds", {note(0, 48, 1), note(300000, 50, 1.5)}},
        {"off-grid times at 1/960 beat", {note(1.0 / 960, 61, 5.0 / 960), note(2.5, 62, 0.75)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto bytes = write_smf(c.notes);
        ASSERT_TRUE(bytes.ok());
        auto back = parse_midi_file(*bytes);
        ASSERT_TRUE(back.ok()) << back.error();
        ASSERT_EQ(back->size(), c.notes.size());
        for (const model::Note& want : c.notes) {
            // Looked up by key and start because the reader's order need not be the clip's. The
            // tolerance is far below one tick, about 0.001 beat, so a note moved by a tick is not
            // matched.
            const auto it = std::find_if(back->begin(), back->end(), [&](const model::Note& n) {
                return n.key == want.key && std::fabs(n.start - want.start) < 1e-9;
            });
            ASSERT_NE(it, back->end()) << int{want.key} << " at " << want.start;
            EXPECT_DOUBLE_EQ(it->duration, want.duration);
            EXPECT_EQ(it->velocity, want.velocity);
        }
    }
}

TEST(MidiFileWriter, ANoteWhoseEndFallsOnItsStartTickIsOneTickLong) {
    // In the second case the end, a third of a tick after tick 1920, rounds back to 1920 and is
    // moved to 1921. The last case starts at tick 4294967295, the largest 32-bit value, where
    // there is no later tick for the end; the note is expected to start one tick earlier instead.
    constexpr double tick = 1.0 / export_ticks_per_quarter;
    const struct {
        const char* name;
        model::Note note;
        double start;
    } cases[] = {
        {"no length", note(1, 60, 0), 1},
        {"a third of a tick", note(2, 61, tick / 3), 2},
        {"a negative length", note(3, 62, -0.5), 3},
        {"no length at the first tick", note(0, 63, 0), 0},
        {"no length at the last tick", note(4294967295.0 * tick, 64, 0), 4294967294.0 * tick},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Beside a longer note of another key, so that the track holds more than the one note.
        const std::vector<model::Note> notes = {note(0, 40, 8), c.note};
        auto bytes = write_smf(notes);
        ASSERT_TRUE(bytes.ok()) << bytes.error();
        auto back = parse_midi_file(*bytes);
        ASSERT_TRUE(back.ok()) << back.error();
        ASSERT_EQ(back->size(), 2u);
        // The longer note has key 40, which no case uses, so the key alone finds the note under
        // test.
        const auto it = std::find_if(back->begin(), back->end(), [&](const model::Note& n) { return n.key == c.note.key; });
        ASSERT_NE(it, back->end());
        EXPECT_NEAR(it->start, c.start, 1e-9);
        EXPECT_NEAR(it->duration, tick, 1e-12);
    }
}

TEST(MidiFileWriter, TimesThatAreNotNumbersAreRefused) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // Covers a start that is not a number, an endless duration and a start at minus infinity:
    // neither the start nor the length may be non-finite.
    for (const auto& n : {note(nan, 60, 1), note(0, 60, inf), note(-inf, 60, 1)}) {
        auto r = write_smf(std::vector<model::Note>{n});
        EXPECT_FALSE(r.ok());
    }
    // Before 0 is written at 0.
    auto r = write_smf(std::vector<model::Note>{note(-2, 60, 3)});
    ASSERT_TRUE(r.ok());
    auto back = parse_midi_file(*r);
    ASSERT_TRUE(back.ok());
    ASSERT_EQ(back->size(), 1u);
    EXPECT_EQ((*back)[0].start, 0);
    EXPECT_EQ((*back)[0].duration, 1);
}

TEST(MidiFileWriter, AnExportWritesTheFileWholeOrNotAtAll) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("plix_midi_export_" + std::to_string(::getpid()));
    // Clears what an earlier run with the same process id may have left, as the count of files
    // below relies on an empty folder.
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::vector<model::Note> notes = {note(0, 60, 1), note(1, 62, 1)};
    ASSERT_TRUE(export_midi_file(dir / "clip.mid", notes).ok());
    std::ifstream in(dir / "clip.mid", std::ios::binary);
    EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(in), {}), *write_smf(notes));
    // Exactly one entry: the clip itself.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << "no temporary file stays";

    std::string cause;
    // The export does not create missing parent folders. The returned error is a fixed text, and
    // the detail goes to the optional cause.
    auto missing = export_midi_file(dir / "no_such_folder" / "clip.mid", notes, &cause);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "Failed to save MIDI file");
    EXPECT_FALSE(cause.empty());
    if (::geteuid() != 0) {  // the owner of every folder may write into it
        const fs::path locked = dir / "locked";
        fs::create_directory(locked);
        // Read and execute still allow the folder to be listed for is_empty(), while the missing
        // write permission stops a new file.
        fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_FALSE(export_midi_file(locked / "clip.mid", notes).ok());
        EXPECT_TRUE(fs::is_empty(locked));
        // Permissions are given back so that remove_all() at the end can clear the folder.
        fs::permissions(locked, fs::perms::owner_all);
    }
    std::string nan_cause;
    // The notes cannot be encoded, and the target name must not appear even as an empty file.
    EXPECT_FALSE(export_midi_file(dir / "nan.mid", std::vector<model::Note>{note(std::nan(""), 60, 1)}, &nan_cause).ok());
    EXPECT_FALSE(fs::exists(dir / "nan.mid"));
    fs::remove_all(dir);
}

}  // namespace
}  // namespace plix::midi_file
