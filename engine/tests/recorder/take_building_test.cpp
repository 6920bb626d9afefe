// The pure steps of take building: cutting at markers, events to notes, cleaning and folding.

#include "recorder/recorder.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace plix::recorder {
namespace {

using core::RecordedEvent;
using model::Note;

constexpr uint64_t S = 10'000;  // recording start

// ---------------------------------------------------------------- segments_from_markers

struct SegmentCase {
    std::string what;
    std::vector<RecordMarker> markers;
    uint64_t total;
    std::vector<RecordSegment> expected;
};

TEST(RecorderSegments, CutsTheRecordingAtTheMarkers) {
    const std::vector<SegmentCase> cases = {
        {"no markers", {}, 500, {}},
        {"one marker at the start", {{1, S}}, 500, {{0, 500, 1}}},
        {"markers before the start count from frame 0",
         {{1, S - 300}, {2, S + 100}},
         300,
         {{0, 100, 1}, {100, 300, 2}}},
        {"a first marker after the start gets a leading segment without slot",
         {{4, S + 50}},
         200,
         {{0, 50, std::nullopt}, {50, 200, 4}}},
        {"two markers at one position give no empty segment",
         {{1, S}, {2, S + 40}, {3, S + 40}, {std::nullopt, S + 90}},
         100,
         {{0, 40, 1}, {40, 90, 3}, {90, 100, std::nullopt}}},
        {"a last marker beyond the end adds nothing", {{1, S}, {2, S + 900}}, 100, {{0, 900, 1}}},
        {"two markers before the start", {{1, S - 20}, {2, S - 10}}, 100, {{0, 100, 2}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(segments_from_markers(c.markers, S, c.total), c.expected) << c.what;
    }
}

// ---------------------------------------------------------------- notes_from_events

struct Expected {
    double start;
    double duration;
    uint8_t key;
    uint8_t velocity;
};

struct NotesCase {
    std::string what;
    std::vector<RecordedEvent> events;  // times relative to S
    uint64_t from, to, origin;          // relative to S
    std::vector<Expected> expected;
};

TEST(RecorderNotes, TurnsEventsInsideTheWindowIntoNotes) {
    // 100 samples per beat.
    const std::vector<NotesCase> cases = {
        {"on and off", {{0, 60, 100}, {50, 60, 0}}, 0, 400, 0, {{0.0, 0.5, 60, 100}}},
        {"a second note-on of a sounding key ends the first",
         {{0, 60, 90}, {100, 60, 80}, {300, 60, 0}},
         0, 400, 0,
         {{0.0, 1.0, 60, 90}, {1.0, 2.0, 60, 80}}},
        {"without any note-off every note lasts at most a quarter beat",
         {{0, 60, 100}, {10, 60, 100}, {200, 62, 100}},
         0, 400, 0,
         {{0.0, 0.1, 60, 100}, {0.1, 0.25, 60, 100}, {2.0, 0.25, 62, 100}}},
        {"a note still held at the end runs to the window end when some note-off exists",
         {{0, 60, 100}, {100, 62, 100}, {150, 62, 0}},
         0, 400, 0,
         {{0.0, 4.0, 60, 100}, {1.0, 0.5, 62, 100}}},
        {"very short notes last a hundredth of a beat", {{20, 60, 100}, {20, 60, 0}}, 0, 400, 0,
         {{0.2, 0.01, 60, 100}}},
        {"events outside the window and stray note-offs are ignored",
         {{-5, 61, 100}, {10, 61, 0}, {20, 62, 0}, {400, 63, 100}, {30, 64, 100}, {60, 64, 0}},
         0, 400, 0,
         {{0.3, 0.3, 64, 100}}},
        {"beats count from the origin", {{150, 60, 70}, {250, 60, 0}}, 100, 300, 100, {{0.5, 1.0, 60, 70}}},
        {"a note-off after the window end leaves the note capped", {{150, 60, 70}, {350, 60, 0}}, 100, 300, 100,
         {{0.5, 0.25, 60, 70}}},
    };
    for (const auto& c : cases) {
        std::vector<RecordedEvent> events;
        for (auto e : c.events) events.push_back({e.time + static_cast<int64_t>(S), e.key, e.velocity});
        const auto notes = notes_from_events(events, S + c.from, S + c.to, S + c.origin, 100.0f);
        ASSERT_EQ(notes.size(), c.expected.size()) << c.what;
        for (size_t i = 0; i < notes.size(); ++i) {
            EXPECT_NEAR(notes[i].start, c.expected[i].start, 1e-9) << c.what << " #" << i;
            EXPECT_NEAR(notes[i].duration, c.expected[i].duration, 1e-9) << c.what << " #" << i;
            EXPECT_EQ(notes[i].key, c.expected[i].key) << c.what << " #" << i;
            EXPECT_EQ(notes[i].velocity, c.expected[i].velocity) << c.what << " #" << i;
            EXPECT_EQ(notes[i].release_velocity, 64);
            EXPECT_EQ(notes[i].probability, 1.0);
            EXPECT_EQ(notes[i].volume, 1.0f);
            EXPECT_EQ(notes[i].condition, model::NoteCondition::make_default());
        }
    }
}

// ---------------------------------------------------------------- clean_notes

Note note(double start, uint8_t key, double duration = 0.5, uint8_t velocity = 100) {
    auto n = Note::make_default();
    n.start = start;
    n.key = key;
    n.duration = duration;
    n.velocity = velocity;
    return n;
}

struct Short {
    double start;
    uint8_t key;
};

std::vector<Short> shorts(const std::vector<Note>& notes) {
    std::vector<Short> out;
    for (const auto& n : notes) out.push_back({n.start, n.key});
    return out;
}

struct CleanCase {
    std::string what;
    double loop;
    std::vector<Short> in;
    std::vector<Short> out;
};

TEST(RecorderCleanNotes, DropsLoopEdgeNotesAndDoubles) {
    const std::vector<CleanCase> cases = {
        {"a note 1/128 beat before the loop end is dropped, 1/32 before is kept",
         4.0,
         {{4.0 - 1.0 / 128, 60}, {8.0 - 1.0 / 32, 61}},
         {{8.0 - 1.0 / 32, 61}}},
        {"a note just before zero wraps into the end of the pass", 4.0, {{-1.0 / 128, 60}, {0.0, 62}}, {{0.0, 62}}},
        {"same key 1/100 beat apart becomes one, other keys stay",
         4.0,
         {{1.0 + 1.0 / 100, 60}, {1.0, 60}, {1.0 + 1.0 / 100, 62}},
         {{1.0, 60}, {1.0 + 1.0 / 100, 62}}},
        {"same key 1/32 beat apart stays twice", 4.0, {{1.0, 60}, {1.0 + 1.0 / 32, 60}},
         {{1.0, 60}, {1.0 + 1.0 / 32, 60}}},
        {"sorted by start then key", 4.0, {{2.0, 64}, {1.0, 70}, {2.0, 60}}, {{1.0, 70}, {2.0, 60}, {2.0, 64}}},
        {"loops of a tenth of a beat leave the notes alone",
         0.1,
         {{0.1 - 1.0 / 128, 60}, {0.0, 60}, {0.001, 60}},
         {{0.1 - 1.0 / 128, 60}, {0.0, 60}, {0.001, 60}}},
    };
    for (const auto& c : cases) {
        std::vector<Note> in;
        for (auto s : c.in) in.push_back(note(s.start, s.key));
        const auto out = shorts(clean_notes(in, c.loop));
        ASSERT_EQ(out.size(), c.out.size()) << c.what;
        for (size_t i = 0; i < out.size(); ++i) {
            EXPECT_DOUBLE_EQ(out[i].start, c.out[i].start) << c.what << " #" << i;
            EXPECT_EQ(out[i].key, c.out[i].key) << c.what << " #" << i;
        }
    }
}

// ---------------------------------------------------------------- fold_loop_passes

// Pattern of one 4-beat pass: three notes.
std::vector<Note> pattern_passes(int passes, double pass = 4.0) {
    std::vector<Note> notes;
    for (int p = 0; p < passes; ++p) {
        notes.push_back(note(p * pass + 0.0, 60, 0.5));
        notes.push_back(note(p * pass + 1.0, 62, 0.5));
        notes.push_back(note(p * pass + 2.5, 64, 1.0));
    }
    return notes;
}

TEST(RecorderFold, IdenticalPassesFoldIntoTheFirst) {
    auto notes = pattern_passes(4);
    std::swap(notes[0], notes[7]);  // input order does not matter
    const auto folded = fold_loop_passes(notes, 4, 4.0);
    ASSERT_TRUE(folded);
    ASSERT_EQ(folded->size(), 3u);
    EXPECT_EQ((*folded)[0].key, 60);
    EXPECT_DOUBLE_EQ((*folded)[1].start, 1.0);
    EXPECT_DOUBLE_EQ((*folded)[2].start, 2.5);
    EXPECT_DOUBLE_EQ((*folded)[2].duration, 1.0);
}

struct FoldCase {
    std::string what;
    std::vector<Note> notes;
    uint64_t passes;
    double pass;
    std::optional<size_t> folded_count;  // none: no fold
};

TEST(RecorderFold, DecidesWhetherEveryPassRepeatsTheFirst) {
    auto shifted = [](double by) {
        auto n = pattern_passes(4);
        n[7].start += by;  // pass 2, second note
        return n;
    };
    auto longer = [](double by) {
        auto n = pattern_passes(4);
        n[4].duration += by;
        return n;
    };
    auto changed_velocity = pattern_passes(4);
    changed_velocity[10].velocity = 90;
    auto last_short = pattern_passes(4);
    last_short.resize(10);  // last pass has only its first note
    auto last_lacks_first = pattern_passes(4);
    last_lacks_first.erase(last_lacks_first.begin() + 9);
    last_lacks_first.resize(10);  // last pass has only the second note
    auto middle_short = pattern_passes(4);
    middle_short.erase(middle_short.begin() + 5);
    auto last_extra = pattern_passes(4);
    last_extra.push_back(note(15.0, 70));
    auto first_empty = pattern_passes(4);
    first_empty.erase(first_empty.begin(), first_empty.begin() + 3);

    const std::vector<FoldCase> cases = {
        {"a start within 1/32 beat still folds", shifted(1.0 / 64), 4, 4.0, 3},
        {"a start off by more than 1/32 beat does not", shifted(1.0 / 16), 4, 4.0, std::nullopt},
        {"a duration within 1/8 beat still folds", longer(1.0 / 16), 4, 4.0, 3},
        {"a duration off by more than 1/8 beat does not", longer(0.25), 4, 4.0, std::nullopt},
        {"another velocity does not fold", changed_velocity, 4, 4.0, std::nullopt},
        {"a last pass cut short folds", last_short, 4, 4.0, 3},
        {"a last pass that lacks an earlier note does not", last_lacks_first, 4, 4.0, std::nullopt},
        {"a middle pass with a note missing does not", middle_short, 4, 4.0, std::nullopt},
        {"a last pass with an extra note does not", last_extra, 4, 4.0, std::nullopt},
        {"notes beyond the last pass count in the last pass", pattern_passes(4), 3, 4.0, std::nullopt},
        {"an empty first pass folds only when all are empty", first_empty, 4, 4.0, std::nullopt},
        {"no notes fold into none", {}, 4, 4.0, 0},
        {"one pass counts as folded", pattern_passes(2), 1, 4.0, 6},
        {"a pass length of zero never folds", pattern_passes(1), 4, 1e-7, std::nullopt},
        {"far more passes than notes cannot fold", pattern_passes(1), 1'000'000'000'000ull, 4.0, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto folded = fold_loop_passes(c.notes, c.passes, c.pass);
        ASSERT_EQ(folded.has_value(), c.folded_count.has_value()) << c.what;
        if (folded) {
            EXPECT_EQ(folded->size(), *c.folded_count) << c.what;
        }
    }
}

}  // namespace
}  // namespace plix::recorder
