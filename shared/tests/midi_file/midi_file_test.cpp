// The Standard MIDI File reader against files written by other programs (mido, abc2midi) and
// against hand-built byte sequences: running status, meta-only first tracks, the RMID wrapper,
// and every kind of broken file, which must end in the error text and never read past the buffer.

#include "midi_file/midi_file.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace plix::midi_file {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes file(const std::string& name) {
    std::ifstream in(std::string(PLIX_TEST_DATA_DIR) + "/files/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

Bytes be32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v)};
}

// A whole file: header (format, division) and the given track bodies, each chunk's length exact.
Bytes smf(std::uint16_t format, std::uint16_t division, const std::vector<Bytes>& tracks) {
    Bytes out = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, static_cast<std::uint8_t>(format), 0,
                 static_cast<std::uint8_t>(tracks.size()), static_cast<std::uint8_t>(division >> 8),
                 static_cast<std::uint8_t>(division)};
    for (const Bytes& t : tracks) {
        out.insert(out.end(), {'M', 'T', 'r', 'k'});
        const Bytes len = be32(static_cast<std::uint32_t>(t.size()));
        out.insert(out.end(), len.begin(), len.end());
        out.insert(out.end(), t.begin(), t.end());
    }
    return out;
}

struct Want {
    std::uint8_t key;
    double start, duration;
    std::uint8_t velocity, release;
};

void expect_notes(const Result<std::vector<model::Note>>& got, const std::vector<Want>& want) {
    ASSERT_TRUE(got.ok()) << got.error();
    ASSERT_EQ(got->size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ((*got)[i].key, want[i].key);
        EXPECT_DOUBLE_EQ((*got)[i].start, want[i].start);
        EXPECT_DOUBLE_EQ((*got)[i].duration, want[i].duration);
        EXPECT_EQ((*got)[i].velocity, want[i].velocity);
        EXPECT_EQ((*got)[i].release_velocity, want[i].release);
        EXPECT_EQ((*got)[i].condition.kind, model::NoteCondition::Kind::Always);
    }
}

TEST(MidiFile, NotesOfEveryTrackOfAFormatOneFileAreMergedInTimeOrder) {
    // mido: tempo track with meta events only, notes in tracks two and three.
    expect_notes(parse_midi_file(file("tempo_track_first.mid")), {{60, 0, 1, 90, 0}, {48, 0.5, 0.5, 90, 0}, {64, 1, 2, 90, 64}});
    // abc2midi: two voices after its tempo track.
    expect_notes(parse_midi_file(file("abc_two_voices.mid")),
                 {{72, 1.0 / 480, 959.0 / 480, 105, 0}, {76, 961.0 / 480, 959.0 / 480, 95, 0}, {48, 1.0 / 480, 1919.0 / 480, 105, 0}});
}

TEST(MidiFile, FormatZeroFilesOfBothWritersGiveTheirNotesInBeats) {
    // 96 ticks per quarter: note-on at 192, note-off at 288, a controller in between.
    expect_notes(parse_midi_file(file("format0_96ppq.mid")), {{72, 2.0, 1.0, 1, 0}});
    auto scale = parse_midi_file(file("abc_scale.mid"));
    ASSERT_TRUE(scale.ok());
    ASSERT_EQ(scale->size(), 4u);
    EXPECT_EQ((*scale)[3].key, 65);
    EXPECT_EQ((*scale)[0].velocity, 105);
    EXPECT_EQ((*scale)[3].velocity, 80);
    EXPECT_DOUBLE_EQ((*scale)[3].start, 1441.0 / 480);
}

TEST(MidiFile, RunningStatusRetriggersAndNotesWithoutAnEnd) {
    // Note-on 60 at 0, again at 10 (the first is dropped), note-off at 20 and a stray one at 30,
    // all after one status byte; then key 61 on channel 1 ended by a note-off on channel 2, a
    // zero-length note, and a note never ended.
    const Bytes track = {0x00, 0x90, 60, 100, 0x0A, 60, 100, 0x0A, 60, 0, 0x0A, 60, 0,
                         0x00, 0x91, 61, 90, 0x10, 0x82, 61, 0, 0x00, 0x90, 62, 80, 0x00, 62, 0,
                         0x00, 63, 70, 0x00, 0xFF, 0x2F, 0x00};
    expect_notes(parse_midi_file(smf(0, 480, {track})),
                 {{60, 10.0 / 480, 10.0 / 480, 100, 64}, {61, 30.0 / 480, 16.0 / 480, 90, 0}, {62, 46.0 / 480, 0, 80, 64}});
}

TEST(MidiFile, AnRmidWrapperIsReadThroughItsDataChunk) {
    const Bytes inner = file("format0_96ppq.mid");
    Bytes rmid = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'R', 'M', 'I', 'D', 'L', 'I', 'S', 'T', 1, 0, 0, 0, 'x', 0};
    rmid.insert(rmid.end(), {'d', 'a', 't', 'a', static_cast<std::uint8_t>(inner.size()), 0, 0, 0});
    rmid.insert(rmid.end(), inner.begin(), inner.end());
    expect_notes(parse_midi_file(rmid), {{72, 2.0, 1.0, 1, 0}});
}

TEST(MidiFile, BrokenFilesEndInTheParseErrorAndNeverReadPastTheBuffer) {
    const Bytes good = file("tempo_track_first.mid");
    ASSERT_GT(good.size(), 40u);
    Bytes long_chunk = smf(0, 480, {{0x00, 0x90, 60, 100, 0x10, 0x80, 60, 0}});
    long_chunk[21] = 0xFF;  // the track chunk claims more bytes than follow
    Bytes long_meta = smf(0, 480, {{0x00, 0xFF, 0x03, 0x7F, 'a'}});
    Bytes long_sysex = smf(0, 480, {{0x00, 0xF0, 0x81, 0x00, 0xF7}});
    Bytes endless_vlq = smf(0, 480, {{0xFF, 0xFF, 0xFF, 0xFF, 0x7F}});
    Bytes half_message = smf(0, 480, {{0x00, 0x90, 60}});
    Bytes data_without_status = smf(0, 480, {{0x00, 60, 100}});
    Bytes too_few_tracks = smf(1, 480, {{0x00, 0xFF, 0x2F, 0x00}});
    too_few_tracks[11] = 3;
    Bytes big(max_file_bytes + 1, 0);
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"empty", {}},
        {"not a MIDI file", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '!', '!'}},
        {"truncated header", Bytes(good.begin(), good.begin() + 10)},
        {"truncated track", Bytes(good.begin(), good.end() - 7)},
        {"chunk length past the end", long_chunk},
        {"meta length past the chunk", long_meta},
        {"sysex length past the chunk", long_sysex},
        {"variable-length number without an end", endless_vlq},
        {"half a channel message", half_message},
        {"data byte without status", data_without_status},
        {"fewer tracks than the header says", too_few_tracks},
        {"division 0", smf(0, 0, {{0x00, 0xFF, 0x2F, 0x00}})},
        {"RIFF that is not RMID", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}},
        {"RMID data chunk past the end", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'R', 'M', 'I', 'D', 'd', 'a', 't', 'a', 0xFF, 0, 0, 0}},
        {"larger than 16 MiB", big},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy in a buffer of its exact size, so that the sanitizer sees any read past it.
        std::vector<std::uint8_t> exact(c.bytes);
        exact.shrink_to_fit();
        std::string cause;
        auto r = parse_midi_file(exact, &cause);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), "Failed to parse MIDI data");
        EXPECT_FALSE(cause.empty());
    }
}

TEST(MidiFile, TimeCodeTimingIsRefusedWithItsOwnText) {
    auto r = parse_midi_file(smf(0, 0xE728, {{0x00, 0x90, 60, 100, 0x10, 0x80, 60, 0}}));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Unsupported MIDI timing format (only metrical PPQ is supported)");
}

TEST(MidiFile, AFileWithoutTracksHasNoNotes) {
    auto r = parse_midi_file(smf(1, 480, {}));
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r->empty());
}

}  // namespace
}  // namespace plix::midi_file
