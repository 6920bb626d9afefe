// File forms of notes and controller lanes.

#include <gtest/gtest.h>

#include "model/cc_lane.hpp"
#include "model/note.hpp"
#include "record_test_support.hpp"

namespace plix::model {
namespace {

using testing::ReadCase;

TEST(NoteRecord, TableOfForms) {
    // Every default spelled out: probability 1, deviation 0, Always, pan 0, pitch offset 0,
    // release velocity 64, timing offset 0, pressure 0, volume 1.
    const Note minimal{0.0, 1.0, 60, 100, 1.0, 0, NoteCondition{NoteCondition::Kind::Always, 0, 0}, 0.0f, 0, 64, 0.0, 0.0f, 1.0f};
    // Rows with an empty last text must read, and the lambda compares their result with minimal;
    // the others must fail with the given message. Only the first four fields are required. When
    // several are missing, the first in field order is named, so a note without start and key
    // reports `start`. Errors point at the byte where reading stopped: the closing brace for a
    // missing field, the last digit for a number out of range.
    testing::run_read_cases<Note>({
        {"required only", R"({"start": 0.0, "duration": 1, "key": 60, "velocity": 100})", ""},
        {"positional", "[0.0, 1.0, 60, 100]", ""},
        {"missing velocity", R"({"start": 0.0, "duration": 1.0, "key": 60})", "missing field `velocity` at line 1 column 42"},
        {"missing key and start", R"({"duration": 1.0, "velocity": 9})", "missing field `start` at line 1 column 32"},
        {"three elements", "[0.0, 1.0, 60]", "invalid length 3, expected struct Note with 13 elements at line 1 column 14"},
        {"duplicate key", R"({"key": 1, "key": 2})", "duplicate field `key` at line 1 column 16"},
        {"fourteen elements", "[0, 1, 60, 100, 1, 0, \"Always\", 0, 0, 64, 0, 0, 1, 5]", "trailing characters at line 1 column 52"},
        {"key 256", "[0, 1, 256, 100]", "invalid value: integer `256`, expected u8 at line 1 column 10"},
        {"deviation -129", "[0, 1, 60, 100, 1.0, -129]", "invalid value: integer `-129`, expected i8 at line 1 column 25"},
    }, [&](const char* what, const Note& n) { EXPECT_EQ(n, minimal) << what; });

    // Conditions: both inner forms and any key order read alike and write back keyed.
    for (const char* text : {R"({"Iteration": {"expected": 1, "cycle": 4}})", R"({"Iteration": [1, 4]})",
                             R"({"Iteration": {"cycle": 4, "expected": 1}})"}) {
        auto c = json::read<NoteCondition>(text);
        ASSERT_TRUE(c.ok()) << c.error();
        EXPECT_EQ(*c, NoteCondition::iteration(1, 4));
        EXPECT_EQ(json::write(*c, json::Layout::compact), R"({"Iteration":{"expected":1,"cycle":4}})");
    }
    // Column 29 is the inner closing brace: the missing field is reported as soon as the
    // condition's own object ends, not at the end of the whole text.
    EXPECT_EQ(json::read<NoteCondition>(R"({"Iteration": {"expected": 1}})").error(),
              "missing field `cycle` at line 1 column 29");
    // Iteration needs its two numbers, so the bare name is refused. A kind without numbers also
    // reads from an object with a null value, and is written back as the bare name.
    EXPECT_FALSE(json::read<NoteCondition>(R"("Iteration")").ok());
    EXPECT_EQ(json::write(json::read<NoteCondition>(R"({"Always": null})").value()), R"("Always")");
    EXPECT_EQ(json::read<NoteCondition>(R"("PreviousNoteSilenced")").value().kind, NoteCondition::Kind::PreviousNoteSilenced);
    // Null does not stand for an empty list; a list without notes is written as [] and must be
    // read as an array.
    EXPECT_FALSE(json::read<std::vector<Note>>("null").ok());
    EXPECT_EQ(json::write(std::vector<Note>{}), "[]");

    testing::Filler f(7);
    for (int i = 0; i < 50; ++i) {
        // Braced initialisers are evaluated left to right, so the draws happen in field order. The
        // condition starts at its default and is set afterwards.
        Note n{f.f64(), f.f64(), f.u8(), f.u8(), f.f64(), f.i8(), {}, f.f32(), f.i8(), f.u8(), f.f64(), f.f32(), f.f32()};
        // Kinds other than Iteration are written by name alone, so their two numbers must be 0;
        // other values would be lost in the text and the note would not equal what is read back.
        n.condition = f.boolean() ? NoteCondition::iteration(f.u8(), f.u8())
                                  : NoteCondition{f.pick<NoteCondition::Kind>(4), 0, 0};
        if (n.condition.kind != NoteCondition::Kind::Iteration) n.condition.expected = n.condition.cycle = 0;
        testing::expect_round_trip(n, "random note");
    }
}

TEST(CcLaneRecord, TableOfForms) {
    // Keyed and positional forms may be mixed at each level: a keyed lane can hold a positional
    // point and the other way round. Both valid rows stop after the points, so the lambda also
    // checks the defaults of the remaining fields. Variant names are case-sensitive.
    testing::run_read_cases<MidiCCLane>({
        {"required only", R"({"cc_number": 74, "name": "Cutoff", "points": [{"time_beats": 1, "value": 200}, [0.5, 3]]})", ""},
        {"positional", R"([74, "Cutoff", [[1, 200], {"value": 3, "time_beats": 0.5}]])", ""},
        {"missing name", R"({"cc_number": 74, "points": []})", "missing field `name` at line 1 column 31"},
        {"short", "[74]", "invalid length 1, expected struct MidiCCLane with 7 elements at line 1 column 4"},
        {"point without value", R"([1, "x", [{"time_beats": 0}]])", "missing field `value` at line 1 column 27"},
        {"short point", R"([1, "x", [[0]]])", "invalid length 1, expected struct MidiCCPoint with 2 elements at line 1 column 13"},
        {"value 256", R"([1, "x", [[0, 256]]])", "invalid value: integer `256`, expected u8 at line 1 column 17"},
        {"points not an array", R"([1, "x", {}])", "invalid type: map, expected a sequence at line 1 column 10"},
        {"lower-case interpolation", R"([1, "x", [], "linear"])",
         "unknown variant `linear`, expected `Step` or `Linear` at line 1 column 21"},
    }, [](const char* what, const MidiCCLane& lane) {
        // kept in file order, not sorted
        EXPECT_EQ(lane.points, (std::vector<MidiCCPoint>{{1.0, 200}, {0.5, 3}})) << what;
        // Neither valid text names these four fields, so the values come from the lane's defaults.
        EXPECT_EQ(lane.interpolation, CcInterpolation::Step);
        EXPECT_TRUE(lane.enabled);
        EXPECT_EQ(lane.height_px, 72.0f);
        EXPECT_EQ(lane.loop_beats, 0.0);
    });
    EXPECT_EQ(json::read<CcInterpolation>(R"("Linear")").value(), CcInterpolation::Linear);

    testing::Filler f(11);
    for (int i = 0; i < 30; ++i) {
        // The random point times are not sorted. That is fine for a round trip, since the record
        // keeps points in the order of the file.
        MidiCCLane lane{f.u8(), f.text(), f.list(6, [&] { return MidiCCPoint{f.f64(), f.u8()}; }),
                        f.pick<CcInterpolation>(2), f.boolean(), f.f32(), f.f64()};
        testing::expect_round_trip(lane, "random lane");
    }
    // The default layout is pretty, with two spaces per level, yet an empty list stays on one
    // line. Fields at their default are written too, and whole floating-point values keep a ".0",
    // which tells them from integers such as cc_number.
    const std::string text = json::write(MidiCCLane{1, "x", {}});
    EXPECT_EQ(text, "{\n  \"cc_number\": 1,\n  \"name\": \"x\",\n  \"points\": [],\n  \"interpolation\": \"Step\",\n"
                    "  \"enabled\": true,\n  \"height_px\": 72.0,\n  \"loop_beats\": 0.0\n}");
}

}  // namespace
}  // namespace plix::model
