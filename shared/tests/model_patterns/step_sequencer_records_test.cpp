// File form of the step-sequencer pattern and its sub-records: defaults of a minimal object, the
// positional form and the errors with their positions, and random round trips.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/step_sequencer.hpp"
#include "record_test_support.hpp"

namespace plix::model {
namespace {

using testing::ReadCase;

// The three lane texts differ on purpose in more than step type: the i8 lane runs Backward and the
// f32 lane is inactive. The checks after a read can therefore tell whether performance_octave and
// gate received their own lane and not a neighbour's.
const std::string kU8Lane = R"({"steps": [1, 2], "loop_start": 0, "loop_end": 16, "direction": "Forward", "active": true})";
const std::string kI8Lane = R"({"steps": [-1], "loop_start": 0, "loop_end": 16, "direction": "Backward", "active": true})";
const std::string kF32Lane = R"({"steps": [0.5], "loop_start": 0, "loop_end": 16, "direction": "Forward", "active": false})";

// The ten required lanes in keyed form, without the closing brace.
std::string required_members(std::string_view skip = "") {
    // Keys are paired with a lane text of the step type the member needs: f32 for gate, i8 for
    // performance_octave, u8 for the rest. random_mask_global is absent because it may be left
    // out, whereas in the positional form it takes the place just before modulation.
    const std::pair<const char*, const std::string*> lanes[] = {
        {"pitch", &kU8Lane},           {"velocity", &kU8Lane},         {"gate", &kF32Lane},
        {"probability", &kU8Lane},     {"performance_octave", &kI8Lane}, {"performance_bend", &kU8Lane},
        {"performance_chord", &kU8Lane}, {"performance_roll", &kU8Lane}, {"performance_random", &kU8Lane},
        {"modulation", &kU8Lane},
    };
    std::string s = "{";
    for (const auto& [key, lane] : lanes) {
        // skip is a string_view, so this compares the text of the names and not pointers.
        if (key == skip) continue;
        // The size exceeds 1 once a member follows the opening brace. Testing the text instead of
        // a loop index keeps the commas right when pitch, the first lane, is the one skipped.
        if (s.size() > 1) s += ", ";
        s += std::string("\"") + key + "\": " + *lane;
    }
    return s;
}

// The first elements of the positional form, one per line.
std::string positional(std::size_t count, const std::string& extra = "") {
    // Elements 0 to 8 in declared order, pitch to performance_random. Index 9 is
    // random_mask_global and index 10 is modulation, both added in the loop below. Reordering
    // these entries would put the f32 or i8 lane under a member of another step type.
    const std::string* elems[] = {&kU8Lane, &kU8Lane, &kF32Lane, &kU8Lane, &kI8Lane, &kU8Lane,
                                  &kU8Lane, &kU8Lane, &kU8Lane};
    std::string s = "[";
    // count must not exceed 11, because a higher index would add a separator with no value after
    // it. Later elements go in through extra, which has to bring its own leading comma.
    for (std::size_t i = 0; i < count; ++i) {
        s += i ? ",\n  " : "\n  ";
        if (i < 9) s += *elems[i];
        else if (i == 9) s += "0";
        else if (i == 10) s += kU8Lane;
    }
    s += extra + "\n]";
    return s;
}

// " at line 1 column N" for the last character of a one-line text.
std::string at_end(const std::string& text) { return " at line 1 column " + std::to_string(text.size()); }

// Holds for objects that give just the ten required lanes and for the eleven-element array. In the
// latter random_mask_global is written out as 0, which equals its value when absent.
void expect_absent_member_defaults(const char* what, const StepSequencerData& d) {
    // The expectations below carry no message of their own, so the trace is what names the failing
    // case.
    SCOPED_TRACE(what);
    EXPECT_EQ(d.random_mask_global, 0);
    EXPECT_TRUE(d.modulation_targets.empty());
    EXPECT_TRUE(d.muted.empty());
    EXPECT_EQ(d.active_modulation_target_index, 0u);
    EXPECT_EQ(d.root_key, 60);
    EXPECT_EQ(d.scale, Scale::Chromatic);
    EXPECT_EQ(d.step_resolution, StepResolution::Sixteenth);
    // Generic because the lanes checked with it have different step types. An absent lane is not
    // all zeros: it loops to 16, runs Forward and is active.
    const auto empty_lane_ok = [](const auto& lane) {
        return lane.steps.empty() && lane.loop_start == 0 && lane.loop_end == 16 &&
               lane.direction == LaneDirection::Forward && lane.active;
    };
    EXPECT_TRUE(empty_lane_ok(d.conditions));
    EXPECT_TRUE(empty_lane_ok(d.nudge));
    EXPECT_TRUE(empty_lane_ok(d.slide));
    EXPECT_TRUE(empty_lane_ok(d.ratchet));
    EXPECT_TRUE(empty_lane_ok(d.accent));
    EXPECT_TRUE(empty_lane_ok(d.note_length));
    EXPECT_EQ(d.accent_amount, 30);
    EXPECT_EQ(d.humanize, HumanizeSettings{});
    EXPECT_FALSE(d.fill_active);
    EXPECT_FALSE(d.mod_interpolation);
    EXPECT_FALSE(d.scale_lock);
    EXPECT_TRUE(d.auto_randomize.empty());
    EXPECT_TRUE(d.auto_randomize_state.empty());
}

// Each case pairs a text with the expected error, and the value checks at the end fit the texts
// that read successfully. Expected columns are mostly computed from the text itself, so editing a
// lane constant does not shift them out of place.
TEST(StepSequencerRecord, TableOfForms) {
    // required_members leaves the object open, so each text here adds its extra members, if any,
    // and then the closing brace. A missing field is expected at that brace, since absence is
    // known only when the object ends.
    const std::string minimal = required_members() + "}";
    const std::string no_modulation = required_members("modulation") + "}";
    const std::string no_pitch = required_members("pitch") + "}";
    // The second pitch comes last, so rfind locates it. Its zero-based offset plus 7, the length
    // of the quoted key, is the one-based column of the closing quote: the repeat is reported at
    // the key, before its value.
    const std::string duplicate = required_members() + ", \"pitch\": " + kU8Lane + "}";
    // The unknown member holds an object, an array and a null, so skipping it means passing over a
    // whole nested value and not just one token.
    const std::string unknown_key = required_members() + R"(, "future": {"a": [1, {"b": null}]}})";
    // The text ends in three braces: entry, map, pattern. The missing field belongs to the entry,
    // whose brace is at column size - 2.
    const std::string no_cycle =
        required_members() + R"(, "auto_randomize": {"3": {"enabled": true, "range_min_pct": 0, "range_max_pct": 1}}})";
    const std::string bad_lane_key =
        required_members() + R"(, "auto_randomize": {"x": {"enabled": true, "cycle_count": 1, "range_min_pct": 0, "range_max_pct": 1}}})";
    const std::string lowercase_scale = required_members() + R"(, "scale": "chromatic"})";
    // The extras fill modulation_targets, muted and active_modulation_target_index, so the null
    // falls on root_key. It is an error there: a member that may be absent still does not accept
    // null as a request for its default.
    const std::string null_root = positional(11, ",\n  [],\n  [],\n  0,\n  null");
    // Nine and ten elements both expect length 10. A missing element 9 is no error because
    // random_mask_global has a default, so the first required element not found is modulation at
    // index 10. The 29 in the message counts optional members too.
    const std::vector<ReadCase> cases = {
        {"minimal object", minimal, ""},
        {"unknown key skipped", unknown_key, ""},
        {"missing modulation", no_modulation, "missing field `modulation`" + at_end(no_modulation)},
        {"missing pitch first", no_pitch, "missing field `pitch`" + at_end(no_pitch)},
        {"duplicate pitch", duplicate,
         "duplicate field `pitch` at line 1 column " + std::to_string(duplicate.rfind("\"pitch\"") + 7)},
        {"nine elements", positional(9), "invalid length 10, expected struct StepSequencerData with 29 elements at line 11 column 1"},
        {"ten elements", positional(10), "invalid length 10, expected struct StepSequencerData with 29 elements at line 12 column 1"},
        {"eleven elements", positional(11), ""},
        {"null root key", null_root, "invalid type: null, expected u8 at line 16 column 6"},
        {"empty array", "[]", "invalid length 0, expected struct StepSequencerData with 29 elements at line 1 column 2"},
        {"null pattern", "null", "invalid type: null, expected struct StepSequencerData at line 1 column 4"},
        {"cycle_count missing", no_cycle, "missing field `cycle_count`" + std::string(" at line 1 column ") +
                                              std::to_string(no_cycle.size() - 2)},
        {"lane key not a number", bad_lane_key,
         "invalid type: string \"x\", expected u64 at line 1 column " + std::to_string(bad_lane_key.find("\"x\"") + 3)},
        {"lower-case scale", lowercase_scale,
         "unknown variant `chromatic`, expected one of `Chromatic`, `Major`, `Minor`, `Dorian`, `Phrygian`, `Lydian`, "
         "`Mixolydian`, `Locrian`, `HarmonicMinor`, `MelodicMinor`, `MajorLocrian`, `SuperLocrian`, `MajorPentatonic`, "
         "`MinorPentatonic`, `Blues`, `MajorBlues`, `WholeTone`, `DiminishedWholeHalf`, `DiminishedHalfWhole`, "
         "`Augmented`, `HungarianMinor`, `Enigmatic`, `Persian`, `Hirojoshi`, `Iwato`, `Kumoi`, `InSen`, `Pelog`, "
         "`Hirajoshi`, `BebopDominant`, `BebopMajor` at line 1 column " + std::to_string(lowercase_scale.size() - 1)},
    };
    testing::run_read_cases<StepSequencerData>(cases, [](const char* what, const StepSequencerData& d) {
        expect_absent_member_defaults(what, d);
        // The inner parentheses keep the comma between the braces from splitting the macro
        // argument.
        EXPECT_EQ(d.pitch.steps, (std::vector<std::uint8_t>{1, 2})) << what;
        EXPECT_EQ(d.performance_octave.direction, LaneDirection::Backward) << what;
        EXPECT_FALSE(d.gate.active) << what;
    });
}


// The tables pin three rules besides the values. Of several missing members the first in declared
// order is reported: loop_start, although active is absent too. An extra array element is an
// error, while an unknown key is skipped. A number out of range is reported at its last digit, so
// 256 in "[[256]" gives column 5.
TEST(StepSequencerRecord, SubRecordTables) {
    // Lanes of the six step types share one reader.
    testing::run_read_cases<SequencerLane<std::uint8_t>>({
        {"keyed", R"({"loop_end": 3, "steps": [0, 255], "active": false, "loop_start": 9, "direction": {"Each3rd": null}, "x": 1})", ""},
        {"positional", R"([[0, 255], 9, 3, "Each3rd", false])", ""},
        {"four elements", R"([[], 0, 16, "Forward"])",
         "invalid length 4, expected struct SequencerLane with 5 elements at line 1 column 22"},
        {"six elements", R"([[], 0, 16, "Forward", true, 1])", "trailing characters at line 1 column 30"},
        {"missing loop_start first", R"({"steps": [], "loop_end": 16, "direction": "Forward"})",
         "missing field `loop_start` at line 1 column 53"},
        {"second steps", R"({"steps": [], "steps": []})", "duplicate field `steps` at line 1 column 21"},
        {"step 256", R"([[256], 0, 16, "Forward", true])", "invalid value: integer `256`, expected u8 at line 1 column 5"},
        {"step -1", R"([[-1], 0, 16, "Forward", true])", "invalid value: integer `-1`, expected u8 at line 1 column 4"},
        {"step 1.0", R"([[1.0], 0, 16, "Forward", true])",
         "invalid type: floating point `1.0`, expected u8 at line 1 column 5"},
        {"loop_start -1", R"([[], -1, 16, "Forward", true])", "invalid value: integer `-1`, expected u32 at line 1 column 7"},
        {"PingPong", R"([[], 0, 16, "PingPong", true])",
         "unknown variant `PingPong`, expected one of `Forward`, `Backward`, `Pingpong`, `Random`, `Each2nd`, "
         "`Each3rd`, `Each4th` at line 1 column 22"},
        {"steps not an array", R"([7, 0, 16, "Forward", true])", "invalid type: integer `7`, expected a sequence at line 1 column 2"},
    }, [](const char* what, const SequencerLane<std::uint8_t>& l) {
        // Both accepted texts must give this one value, although the keyed one shuffles its
        // members and writes the direction as a one-key object. loop_start 9 lies beyond loop_end
        // 3, so reading does not demand an ordered loop.
        EXPECT_EQ(l, (SequencerLane<std::uint8_t>{{0, 255}, 9, 3, LaneDirection::Each3rd, false})) << what;
    });
    // No value check here: the table settles which numbers are accepted, with -128 and 127 as the
    // limits and 128 as the first one refused.
    testing::run_read_cases<SequencerLane<std::int8_t>>({{"i8 bounds", R"([[-128, 127], 0, 16, "Forward", true])", ""},
                                                          {"i8 128", R"([[128], 0, 16, "Forward", true])",
                                                           "invalid value: integer `128`, expected i8 at line 1 column 5"}});
    // A float step may be written as an integer, whereas 1.0 is refused for a u8 step above. Both
    // values are exact in binary, so plain equality works.
    testing::run_read_cases<SequencerLane<float>>({{"float from integer", R"([[1, 0.25], 0, 16, "Forward", true])", ""}},
                                                  [](const char*, const SequencerLane<float>& l) {
                                                      EXPECT_EQ(l.steps, (std::vector<float>{1.0f, 0.25f}));
                                                  });

    // Step conditions: names, one-key objects, Iteration in both inner forms.
    testing::run_read_cases<SequencerLane<StepCondition>>({
        {"forms", R"([["Always", {"Always": null}, {"Iteration": [3, 4]}, {"Iteration": {"denominator": 4, "numerator": 3, "z": 0}}, "NotFirst"], 0, 16, "Forward", true])", ""},
        {"Iteration as a string", R"([["Iteration"], 0, 16, "Forward", true])",
         "invalid type: unit variant, expected struct variant*"},
        {"short Iteration", R"([[{"Iteration": [3]}], 0, 16, "Forward", true])",
         "invalid length 1, expected struct variant StepCondition::Iteration with 2 elements at line 1 column 19"},
        {"Iteration missing denominator", R"([[{"Iteration": {"numerator": 1}}], 0, 16, "Forward", true])",
         "missing field `denominator` at line 1 column 32"},
        {"Always with a value", R"([[{"Always": 1}], 0, 16, "Forward", true])",
         "invalid type: integer `1`, expected unit at line 1 column 14"},
        {"two members", R"([[{"Always": null, "Coin": null}], 0, 16, "Forward", true])", "expected value at line 1 column 18"},
        {"unknown name", R"([["Sometimes"], 0, 16, "Forward", true])",
         "unknown variant `Sometimes`, expected one of `Always`, `Iteration`, `Pre`, `NotPre`, `Fill`, `NotFill`, "
         "`Coin`, `First`, `NotFirst` at line 1 column 13"},
        {"number", R"([[3], 0, 16, "Forward", true])", "expected value at line 1 column 3"},
    }, [](const char*, const SequencerLane<StepCondition>& l) {
        using K = StepCondition::Kind;
        // The first two steps compare equal to a default-constructed condition, which makes Always
        // the default kind. The array form of Iteration puts the numerator first; the object form
        // gives the denominator first plus an unknown member, and still yields 3 and 4.
        EXPECT_EQ(l.steps, (std::vector<StepCondition>{{}, {}, StepCondition::iteration(3, 4),
                                                         StepCondition::iteration(3, 4), {K::NotFirst}}));
    });

    // The keyed text lists its members in reverse, so equal results show that names decide there
    // and position decides in the array. Neither member has a default.
    testing::run_read_cases<RatchetSettings>({
        {"keyed", R"({"velocity_curve": 2, "count": 3})", ""},
        {"positional", "[3, 2]", ""},
        {"missing velocity_curve", R"({"count": 3})", "missing field `velocity_curve` at line 1 column 12"},
        {"short", "[3]", "invalid length 1, expected struct RatchetSettings with 2 elements at line 1 column 3"},
    }, [](const char* what, const RatchetSettings& r) { EXPECT_EQ(r, (RatchetSettings{3, 2})) << what; });

    // timing_amount takes the integer 1 as a float, but velocity_amount is a u8 and refuses 0.5. A
    // pattern may omit humanize altogether, yet a humanize array that is cut short is an error.
    testing::run_read_cases<HumanizeSettings>({
        {"integer float", R"({"timing_amount": 1, "velocity_amount": 5, "gate_amount": 0.5})", ""},
        {"fractional velocity", R"({"timing_amount": 1, "velocity_amount": 0.5, "gate_amount": 0.5})",
         "invalid type: floating point `0.5`, expected u8 at line 1 column 43"},
        {"short", "[1, 5]", "invalid length 2, expected struct HumanizeSettings with 3 elements at line 1 column 6"},
    }, [](const char*, const HumanizeSettings& h) { EXPECT_EQ(h, (HumanizeSettings{1.0f, 5, 0.5f})); });

    testing::run_read_cases<LaneAutoRandomizeConfig>({
        {"required only", R"({"enabled": true, "cycle_count": 2, "range_min_pct": 10, "range_max_pct": 90})", ""},
        {"positional", "[true, 2.0, 10, 90]", ""},
        {"missing cycle_count", R"({"enabled": true, "range_min_pct": 10, "range_max_pct": 90})",
         "missing field `cycle_count` at line 1 column 59"},
        {"short", "[true, 2.0, 10]",
         "invalid length 3, expected struct LaneAutoRandomizeConfig with 7 elements at line 1 column 15"},
    }, [](const char* what, const LaneAutoRandomizeConfig& c) {
        // The first four members are required and the last three fall back to 25, 1 and 0. Hence
        // three elements fail with length 3, the index of range_max_pct, while the message still
        // counts all 7.
        EXPECT_EQ(c, (LaneAutoRandomizeConfig{true, 2.0f, 10, 90, 25, 1, 0})) << what;
    });

    testing::run_read_cases<ModulationTarget>({
        {"no range", R"({"param_id": 7, "name": "Cutoff", "lane": [[], 0, 16, "Forward", true]})", ""},
        {"missing name", R"({"param_id": 7, "lane": [[], 0, 16, "Forward", true]})", "missing field `name` at line 1 column 53"},
        {"short", R"([7, "Cutoff"])", "invalid length 2, expected struct ModulationTarget with 5 elements at line 1 column 13"},
    }, [](const char*, const ModulationTarget& t) {
        // The two trailing floats become 0 when left out. The lane in the text spells out the
        // default lane, so it equals an empty SequencerLane.
        EXPECT_EQ(t, (ModulationTarget{7, "Cutoff", SequencerLane<std::uint8_t>{}, 0.0f, 0.0f}));
    });

    // The auto_randomize map: numeric keys, the later of two equal keys wins.
    const std::string entry = R"({"enabled": true, "cycle_count": 1, "range_min_pct": 0, "range_max_pct": 1})";
    // Key 3 appears first as an object and again as an array after key 14. Unlike a repeated
    // struct member, which is an error, this overwrites: cycle_count ends as 8, not 1.
    const std::string twice = required_members() + R"(, "auto_randomize": {"3": )" + entry + R"(, "14": [false, 4, 5, 6], "3": [true, 8, 1, 2]}})";
    testing::run_read_cases<StepSequencerData>({{"repeated lane key", twice, ""},
                                                {"negative lane key", required_members() + R"(, "auto_randomize": {"-1": )" + entry + "}}", "invalid *"}},
                                               [](const char*, const StepSequencerData& d) {
                                                   // Two entries, not three, since the repeated key is
                                                   // merged. The later at() calls throw if a key is
                                                   // missing, so a wrong size stops the check here
                                                   // first.
                                                   ASSERT_EQ(d.auto_randomize.size(), 2u);
                                                   EXPECT_EQ(d.auto_randomize.at(3), (LaneAutoRandomizeConfig{true, 8.0f, 1, 2, 25, 1, 0}));
                                                   EXPECT_EQ(d.auto_randomize.at(14).cycle_count, 4.0f);
                                               });

    // Hirojoshi and Hirajoshi differ by one letter but are separate enumerators, so each name must
    // keep its own value. Counting from 0 in the name list of the scale error, Hirajoshi is number
    // 28; inserting a scale before it would break the check below.
    EXPECT_EQ(json::read<Scale>(R"("Hirojoshi")").value(), Scale::Hirojoshi);
    EXPECT_EQ(json::read<Scale>(R"("Hirajoshi")").value(), Scale::Hirajoshi);
    EXPECT_EQ(static_cast<int>(json::read<Scale>(R"({"Hirajoshi": null})").value()), 28);
    EXPECT_EQ(json::read<StepResolution>(R"("EighthDotted")").value(), StepResolution::EighthDotted);
    // Names must match in case and in full: a lower-case letter, a longer text starting with a
    // valid name and an unlisted letter are all refused.
    for (const char* bad : {R"("a")", R"("AB")", R"("E")"}) {
        auto bank = json::read<PatternBank>(bad);
        ASSERT_FALSE(bank.ok());
        EXPECT_NE(bank.error().find("expected one of `A`, `B`, `C`, `D`"), std::string::npos) << bank.error();
    }
    EXPECT_EQ(json::write(PatternBank::C), R"("C")");
}

TEST(StepSequencerRecord, WritesEveryMemberInOrderAndRoundTrips) {
    // A default pattern is not the same as a minimal text read back: here random_mask_global is
    // 255, while an absent member reads as 0.
    auto fresh = StepSequencerData::make_default();
    const std::string text = json::write(fresh);
    const char* order[] = {"pitch", "velocity", "gate", "probability", "performance_octave", "performance_bend",
                           "performance_chord", "performance_roll", "performance_random", "random_mask_global",
                           "modulation", "modulation_targets", "muted", "active_modulation_target_index", "root_key",
                           "scale", "step_resolution", "conditions", "nudge", "slide", "ratchet", "accent",
                           "accent_amount", "note_length", "humanize", "fill_active", "mod_interpolation",
                           "scale_lock", "auto_randomize"};
    std::size_t at = 0;
    for (const char* key : order) {
        // Searching from the previous hit makes the order count, not just the presence. The
        // newline and exactly two spaces exclude keys nested deeper, and the closing quote keeps
        // modulation from matching modulation_targets.
        const auto found = text.find("\n  \"" + std::string(key) + "\": ", at);
        ASSERT_NE(found, std::string::npos) << key;
        at = found;
    }
    EXPECT_NE(text.find(R"("random_mask_global": 255)"), std::string::npos);
    // An empty map is written out, not omitted.
    EXPECT_NE(text.find(R"("auto_randomize": {})"), std::string::npos);
    testing::expect_round_trip(fresh, "default pattern");

    // The same pattern without random_mask_global reads back with 0.
    auto without = text;
    // The whole line goes, with its comma and newline, so the rest remains valid JSON. If the
    // writer's layout changed and find failed, erase would throw instead of leaving the text
    // untouched.
    without.erase(without.find("  \"random_mask_global\": 255,\n"), std::string("  \"random_mask_global\": 255,\n").size());
    EXPECT_EQ(json::read<StepSequencerData>(without).value().random_mask_global, 0);

    // Created outside the loop because a generator rebuilt from the same seed in each round would
    // start from the same state and repeat the pattern.
    testing::Filler f(20261218);
    for (int round = 0; round < 40; ++round) {
        // Braced initialisers are evaluated left to right, so the draws happen in a fixed order
        // whatever the compiler. The loop bounds are drawn independently and may be reversed,
        // which reading accepts. The 7 matches the number of direction names; a new direction
        // needs it raised to be covered.
        auto u8_lane = [&] {
            return SequencerLane<std::uint8_t>{f.list(20, [&] { return f.u8(); }), f.u32(), f.u32(),
                                               f.pick<LaneDirection>(7), f.boolean()};
        };
        auto i8_lane = [&] {
            return SequencerLane<std::int8_t>{f.list(20, [&] { return f.i8(); }), f.u32(), f.u32(),
                                              f.pick<LaneDirection>(7), f.boolean()};
        };
        auto f32_lane = [&] {
            return SequencerLane<float>{f.list(20, [&] { return f.f32(); }), f.u32(), f.u32(), f.pick<LaneDirection>(7),
                                        f.boolean()};
        };
        // A fresh pattern per round, so map entries from an earlier round do not pile up.
        StepSequencerData d;
        d.pitch = u8_lane();
        d.velocity = u8_lane();
        d.gate = f32_lane();
        d.probability = u8_lane();
        d.performance_octave = i8_lane();
        d.performance_bend = u8_lane();
        d.performance_chord = u8_lane();
        d.performance_roll = u8_lane();
        d.performance_random = u8_lane();
        d.random_mask_global = f.u8();
        d.modulation = u8_lane();
        d.modulation_targets = f.list(3, [&] { return ModulationTarget{f.u32(), f.text(), u8_lane(), f.f32(), f.f32()}; });
        d.muted = f.list(20, [&] { return f.boolean(); });
        // Drawn without regard to the number of modulation targets: the index has to survive the
        // round trip even when it points past the list.
        d.active_modulation_target_index = f.u64();
        d.root_key = f.u8();
        // 31 is the number of scale names in the error text above and has to grow with the
        // enumeration.
        d.scale = f.pick<Scale>(31);
        d.step_resolution = f.pick<StepResolution>(9);
        d.conditions = {f.list(20, [&] {
                            auto c = StepCondition{f.pick<StepCondition::Kind>(9), 0, 0};
                            // Numbers are set just for Iteration. The text of a plain kind has no
                            // place for them, so nonzero values there would be lost on writing and
                            // the comparison would fail.
                            if (c.kind == StepCondition::Kind::Iteration) c = StepCondition::iteration(f.u8(), f.u8());
                            return c;
                        }),
                        f.u32(), f.u32(), f.pick<LaneDirection>(7), f.boolean()};
        d.nudge = i8_lane();
        d.slide = u8_lane();
        d.ratchet = {f.list(20, [&] { return RatchetSettings{f.u8(), f.u8()}; }), f.u32(), f.u32(),
                     f.pick<LaneDirection>(7), f.boolean()};
        d.accent = {f.list(20, [&] { return f.boolean(); }), f.u32(), f.u32(), f.pick<LaneDirection>(7), f.boolean()};
        d.accent_amount = f.u8();
        d.note_length = f32_lane();
        d.humanize = {f.f32(), f.u8(), f.f32()};
        d.fill_active = f.boolean();
        d.mod_interpolation = f.boolean();
        d.scale_lock = f.boolean();
        // The count is drawn once and counted down; drawing it in the loop condition would give a
        // new limit on each pass.
        for (std::size_t i = f.count(5); i > 0; --i) {
            // Keys mix the full u64 range with small numbers. Small ones can repeat and then
            // overwrite, so the map may hold fewer entries than were drawn. The right side of an
            // assignment is evaluated first, so the config is drawn before its key.
            d.auto_randomize[f.count(2) == 0 ? f.u64() : f.count(15)] =
                LaneAutoRandomizeConfig{f.boolean(), f.f32(), f.u8(), f.u8(), f.u8(), f.u8(), f.u8()};
        }
        testing::expect_round_trip(d, "random pattern");
    }
}

}  // namespace
}  // namespace plix::model
