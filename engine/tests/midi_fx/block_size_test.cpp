// What a MIDI-effect chain emits does not depend on the block size it is driven with: the same
// keys played through the same chain at periods of 64, 100, 512, 1024 and 6000 frames give the
// same events on the same frames. The live engine and the export run the chain at different
// block sizes, so any difference here is heard as a difference between playing and exporting.
#include "fx_fixture.hpp"
#include "midi_fx/common.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace plix::midi_fx {
namespace {

using namespace testing;
using model::MidiFxKind;
using model::MidiFxSlotData;
using model::MidiFxType;

constexpr double kFramesPerBeat = 24000.0;  // 120 bpm at 48 kHz
constexpr std::uint32_t kPeriods[] = {64, 100, 512, 1024, 6000};

struct Timed {
    std::uint64_t frame;
    MidiEvent event;
};

struct Heard {
    std::uint64_t frame;
    std::uint8_t note, velocity;
    bool operator==(const Heard&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Heard& h) {
    return os << (h.velocity ? "on " : "off ") << int(h.note) << " @" << h.frame;
}

// Plays `keys` (absolute frames, in time order) through a chain built from `slots`, `period`
// frames a block as the mix bus does, and answers every event before `length` with its absolute
// frame, in the order the instrument would take them.
std::vector<Heard> play(const std::vector<MidiFxSlotData>& slots, const std::vector<Timed>& keys,
                        std::uint64_t length, std::uint32_t period) {
    MidiFxChain chain;
    for (auto& e : make_entries(slots)) add_entry(chain, std::move(e));
    std::vector<Heard> heard;
    std::size_t next = 0;
    for (std::uint64_t at = 0; at < length; at += period) {
        std::vector<MidiEvent> in;
        for (; next < keys.size() && keys[next].frame < at + period; ++next) {
            MidiEvent e = keys[next].event;
            e.offset = static_cast<std::uint32_t>(keys[next].frame - at);
            in.push_back(e);
        }
        MidiEventList out = process_chain(chain, in, playing_at(static_cast<double>(at) / kFramesPerBeat), period,
                                          48000.0f);
        sort_from(out, 0);
        for (const auto& e : out)
            if (at + e.offset < length) heard.push_back({at + e.offset, e.note, e.velocity});
    }
    return heard;
}

std::vector<Timed> held(std::uint8_t note, std::uint64_t from, std::uint64_t to) {
    return {{from, on(note)}, {to, off(note)}};
}

std::vector<Timed> merged(std::vector<std::vector<Timed>> parts) {
    std::vector<Timed> all;
    for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    std::stable_sort(all.begin(), all.end(), [](const Timed& a, const Timed& b) { return a.frame < b.frame; });
    return all;
}

MidiFxSlotData slot(MidiFxKind kind, std::vector<float> params = {}) {
    return MidiFxSlotData{MidiFxType::of(kind), false, std::move(params)};
}

std::string script_file(const std::string& name, const std::string& text) {
    const auto path = std::filesystem::path(::testing::TempDir()) / name;
    std::ofstream(path) << text;
    return path.string();
}

struct Case {
    const char* name;
    std::vector<MidiFxSlotData> slots;
    std::vector<Timed> keys;
};

std::vector<Case> cases() {
    // Keys that start and end off the step grid and off every block boundary, and one that ends
    // on a grid point that is also a boundary of two of the periods.
    const auto two_keys = merged({held(60, 1000, 55200), held(64, 13000, 40000)});
    const auto transpose = script_file("block_size_transpose.plms",
                                       "@mode: midi\n@midi_note_on\nemit_note(note + 12, velocity, sample_offset)\n"
                                       "@midi_note_off\nemit_note(note + 12, 0, sample_offset)\n");
    return {
        {"arpeggiator", {slot(MidiFxKind::Arpeggiator, {0.25f, 1, 0, 0.8f})}, two_keys},
        {"arpeggiator, key released on a shared boundary", {slot(MidiFxKind::Arpeggiator, {0.25f, 1, 0, 0.8f})},
         merged({held(60, 700, 48000), held(67, 30100, 60000)})},
        {"arpeggiator with swing, gate 1, up/down over two octaves",
         {slot(MidiFxKind::Arpeggiator, {0.125f, 2, 2, 1.0f, 0, 0.3f})}, two_keys},
        {"latched arpeggiator", {slot(MidiFxKind::Arpeggiator, {0.25f, 1, 0, 0.5f, 0, 0, 1})},
         merged({held(60, 1000, 2000), held(62, 1500, 2500), held(65, 50000, 51000)})},
        {"strummed chord", {slot(MidiFxKind::Chord, {1, 0, 0, 0, 0, 0, 0, 1, 0.02f})},
         merged({held(60, 500, 30000), held(50, 40030, 40900)})},
        {"chord down into the arpeggiator",
         {slot(MidiFxKind::Chord, {8, 0, 0, 0, 0, 0, 0, 1, 0.01f, 0, 1}),
          slot(MidiFxKind::Arpeggiator, {0.125f, 1, 0, 0.6f})},
         held(48, 3333, 50001)},
        {"scripted transpose into the arpeggiator",
         {MidiFxSlotData{MidiFxType::script(transpose), false, {}}, slot(MidiFxKind::Arpeggiator, {0.25f, 1, 4, 0.7f})},
         two_keys},
        {"note echo shorter than a block", {slot(MidiFxKind::NoteDelay, {0.0625f, 3, 0.8f, 2, 0.5f})},
         merged({held(60, 100, 2000), held(62, 20000, 20300)})},
        {"fixed note length, keys held past it", {slot(MidiFxKind::NoteLength, {0, 0.25f})}, two_keys},
        {"clamped note length", {slot(MidiFxKind::NoteLength, {2, 0.25f, 1, 0.125f, 1.0f})},
         merged({held(60, 1000, 55200), held(64, 13000, 14000), held(67, 20017, 30400)})},
        {"tuplets pulling notes ahead of their keys", {slot(MidiFxKind::Tuplets, {3, 1, 1})}, two_keys},
        {"trill whose notes fall on block boundaries", {slot(MidiFxKind::Ornaments)},
         merged({held(60, 1000, 55200), held(64, 13000, 40000), held(67, 20017, 20400)})},
        {"grace notes", {slot(MidiFxKind::Ornaments, {3, 2, 0.0625f})}, two_keys},
    };
}

TEST(MidiFxBlockSize, EveryPeriodHearsTheSameEventsOnTheSameFrames) {
    constexpr std::uint64_t kLength = 72000;
    for (const auto& c : cases()) {
        const auto reference = play(c.slots, c.keys, kLength, kPeriods[0]);
        ASSERT_FALSE(reference.empty()) << c.name;
        for (std::uint32_t period : kPeriods) EXPECT_EQ(play(c.slots, c.keys, kLength, period), reference) << c.name << ", period " << period;
    }
}

// The frames themselves, at a period that puts the key's release late in its block, as it was
// heard: the step grid of a quarter beat from the first grid point after the key, the last note
// ending with its key.
TEST(MidiFxBlockSize, TheArpeggiatorStartsAfterItsKeyAndStopsWithIt) {
    const auto heard =
        play({slot(MidiFxKind::Arpeggiator, {0.25f, 1, 0, 0.8f})}, held(60, 1000, 55200), 72000, 512);
    std::vector<Heard> expected;
    for (std::uint64_t step = 6000; step < 55200; step += 6000) {
        expected.push_back({step, 60, 100});
        expected.push_back({std::min<std::uint64_t>(step + 4800, 55200), 60, 0});
    }
    EXPECT_EQ(heard, expected);
}

// A strum that reaches past its block sounds its notes in the blocks they fall in; a chord let go
// before its last notes have sounded leaves them out instead of starting them after their note-off.
TEST(MidiFxBlockSize, StrummedNotesLandOnTheirOwnFrames) {
    const auto strum = slot(MidiFxKind::Chord, {1, 0, 0, 0, 0, 0, 0, 1, 0.02f});  // major, 960 frames apart
    EXPECT_EQ(play({strum}, held(60, 500, 30000), 36000, 512),
              (std::vector<Heard>{{500, 60, 100}, {1460, 64, 100}, {2420, 67, 100}, {30000, 60, 0}, {30000, 64, 0},
                                  {30000, 67, 0}}));
    EXPECT_EQ(play({strum}, held(60, 500, 1800), 6000, 512),
              (std::vector<Heard>{{500, 60, 100}, {1460, 64, 100}, {1800, 60, 0}, {1800, 64, 0}}));
}

}  // namespace
}  // namespace plix::midi_fx
