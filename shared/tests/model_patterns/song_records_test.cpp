// File forms of automation, chains, the timing records and the master console settings.

#include <gtest/gtest.h>

#include "model/automation.hpp"
#include "model/chains.hpp"
#include "model/master_console.hpp"
#include "model/project.hpp"
#include "model/timing.hpp"
#include "record_test_support.hpp"

namespace plix::model {
namespace {

using testing::ReadCase;

// Checks how automation, chains, timing records and master console settings are read from JSON and
// written back. Most tables go through run_read_cases, which compares a refused text's message,
// column included, and hands an accepted one to a check lambda. Accepted rows of one table are
// different spellings of the same value, so one expected record serves them all. After the tables,
// most tests compare chosen output text and then send randomly filled records through
// expect_round_trip. The tests share no state, and each random loop starts its own Filler from a
// constant seed, so a failure comes back on the next run.
TEST(AutomationRecords, TableOfForms) {
    // A positional form may stop early once the required elements are there. The length in the
    // message is the index of the first required element not found, not the number given:
    // ["Volume", 3] reports 4, because segments and points (2 and 3) have defaults and visible (4)
    // has none. The column is that of the closing bracket, 13 in this text. The param_id row uses
    // 2^32, one more than a u32 holds.
    testing::run_read_cases<AutomationLane>({
        {"required only", R"({"param_name": "Volume", "param_id": 3, "visible": true, "armed": false})", ""},
        {"positional up to armed", R"(["Volume", 3, [], [], true, false])", ""},
        {"positional two", R"(["Volume", 3])", "invalid length 4, expected struct AutomationLane with 15 elements at line 1 column 13"},
        {"positional five", R"(["Volume", 3, [], [], true])",
         "invalid length 5, expected struct AutomationLane with 15 elements at line 1 column 27"},
        {"missing visible", R"({"param_name": "Volume", "param_id": 3, "armed": false})", "missing field `visible` at line 1 column 55"},
        {"null target", R"({"param_name": "Volume", "param_id": 3, "visible": true, "armed": false, "target": null})",
         "expected value at line 1 column 84"},
        {"null colour", R"({"param_name": "V", "param_id": 3, "visible": true, "armed": false, "color": null})",
         "invalid type: null, expected an array of length 3 at line 1 column 81"},
        {"param_id too large", R"(["V", 4294967296, [], [], true, false])",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 16"},
    }, [](const char* what, const AutomationLane& lane) {
        // Everything after armed comes from defaults: height 60, a blue colour, the range 0 to 1,
        // the TrackVolume target and no clip scope. A changed default in the reader shows up here.
        const AutomationLane expected{"Volume", 3,    {},    {},    true,  false, 60.0f, {80, 140, 255},
                                      0.0f,     1.0f, 0.0f, false, autom_target::TrackVolume{}, false, std::nullopt};
        EXPECT_EQ(lane, expected) << what;
    });

    // Left-out members: lane-level points only when present, collapsed only when true, clip_scope
    // only when set.
    AutomationLane lane;
    lane.param_name = "Pan";
    std::string text = json::write(lane, json::Layout::compact);
    EXPECT_EQ(text.find("\"points\""), std::string::npos);
    EXPECT_EQ(text.find("collapsed"), std::string::npos);
    EXPECT_EQ(text.find("clip_scope"), std::string::npos);
    // Segments are written even when empty, although the reader accepts a lane without them; only
    // the lane-level points are left out.
    EXPECT_NE(text.find(R"("segments":[])"), std::string::npos);
    lane.collapsed = true;
    lane.clip_scope = 3;
    lane.points = {{0.0, 0.5f, 0.0f, CurveKind::Sine, false}};
    text = json::write(lane, json::Layout::compact);
    // The closing brace is part of the searched text, so it also proves that these two members
    // come last and in this order.
    EXPECT_NE(text.find(R"("collapsed":true,"clip_scope":3})"), std::string::npos) << text;
    EXPECT_EQ(json::read<AutomationLane>(text).value(), lane);
    // All 15 elements are given. A null clip_scope reads as unset, whereas null for target or
    // color is an error in the table above.
    auto scoped = json::read<AutomationLane>(R"(["V", 3, [], [], true, false, 60, [1, 2, 3], 0, 1, 0, false, "TrackVolume", false, null])");
    ASSERT_TRUE(scoped.ok()) << scoped.error();
    EXPECT_FALSE(scoped->clip_scope.has_value());

    using namespace autom_target;
    // A variant with members reads from an object or from an array in declaration order. The
    // ReturnFxParam row lists its keys backwards and still gives return 1, slot 2, parameter 3, so
    // object members are matched by key and not by place.
    const std::pair<const char*, AutomTarget> targets[] = {
        {R"({"TrackPan": null})", TrackPan{}},
        {R"({"MidiCC": {"cc_number": 74}})", MidiCC{74}},
        {R"({"MidiCC": [74]})", MidiCC{74}},
        {R"({"FxParam": [2, 5]})", FxParam{2, 5}},
        {R"({"ReturnFxParam": {"param_index": 3, "slot_index": 2, "return_index": 1}})", ReturnFxParam{1, 2, 3}},
    };
    for (const auto& [t, expected] : targets) {
        auto got = json::read<AutomTarget>(t);
        ASSERT_TRUE(got.ok()) << t << ": " << got.error();
        EXPECT_EQ(*got, expected) << t;
    }
    // The reader takes {"TrackPan": null} as well, but a variant without members is written as a
    // bare string.
    EXPECT_EQ(json::write(AutomTarget{TrackPan{}}), R"("TrackPan")");
    EXPECT_EQ(json::write(AutomTarget{FxParam{0, 3}}, json::Layout::compact), R"({"FxParam":{"slot_index":0,"param_index":3}})");
    // When several members are missing, the message names the first in declaration order: with
    // only param_index given, both return_index and slot_index are absent and return_index is
    // reported. The first row's error ends in '*', so only the beginning of that message is
    // compared.
    testing::run_read_cases<AutomTarget>({
        {"bare struct variant", R"("MidiCC")", "invalid type: unit variant, expected struct variant*"},
        {"empty MidiCC", R"({"MidiCC": {}})", "missing field `cc_number` at line 1 column 13"},
        {"cc 300", R"({"MidiCC": [300]})", "invalid value: integer `300`, expected u8 at line 1 column 15"},
        {"short FxParam", R"({"FxParam": [2]})",
         "invalid length 1, expected struct variant AutomTarget::FxParam with 2 elements at line 1 column 15"},
        {"ReturnFxParam order of missing", R"({"ReturnFxParam": {"param_index": 1}})", "missing field `return_index` at line 1 column 36"},
        {"negative index", R"({"FxParam": [-1, 0]})", "invalid value: integer `-1`, expected usize at line 1 column 15"},
        {"unknown", R"("Volume")",
         "unknown variant `Volume`, expected one of `TrackVolume`, `TrackPan`, `TrackTrim`, `SynthParam`, `FxParam`, "
         "`PluginParam`, `MidiCC`, `MasterFxParam`, `ReturnFxParam` at line 1 column 8"},
        {"number", "3", "expected value at line 1 column 1"},
    });

    // Points are required inside a segment, unlike in the lane around it, while a missing id reads
    // as 0 and the remaining flag as false.
    testing::run_read_cases<AutomSegment>({
        {"no id", R"({"start_beat": 0, "length_beats": 4, "points": []})", ""},
        {"no points", R"({"start_beat": 0, "length_beats": 4})", "missing field `points` at line 1 column 36"},
        {"short", "[0, 4]", "invalid length 2, expected struct AutomSegment with 5 elements at line 1 column 6"},
    }, [](const char*, const AutomSegment& s) { EXPECT_EQ(s, (AutomSegment{0.0, 4.0, {}, false, 0})); });
    // The curve kind is accepted as {"Bezier": null} too. Only selected may be left out; three
    // positional elements fail at index 3, the curve kind.
    testing::run_read_cases<AutomationPoint>({
        {"no selected", R"({"time_beats": 1, "value": 0.5, "curve": 0, "curve_kind": {"Bezier": null}})", ""},
        {"no curve", R"({"time_beats": 1, "value": 0.5, "curve_kind": "Linear"})", "missing field `curve` at line 1 column 55"},
        {"short", "[1, 0.5, 0]", "invalid length 3, expected struct AutomationPoint with 5 elements at line 1 column 11"},
        {"unknown kind", R"([1, 0.5, 0, "Cubic"])",
         "unknown variant `Cubic`, expected one of `Linear`, `Bezier`, `Step`, `Sine` at line 1 column 19"},
    }, [](const char*, const AutomationPoint& p) { EXPECT_EQ(p, (AutomationPoint{1.0, 0.5f, 0.0f, CurveKind::Bezier, false})); });
    // The only required member is lanes, and it may be empty.
    testing::run_read_cases<TrackAutomation>({
        {"lanes only", R"({"lanes": []})", ""},
        {"empty object", "{}", "missing field `lanes` at line 1 column 2"},
        {"empty array", "[]", "invalid length 0, expected struct TrackAutomation with 2 elements at line 1 column 2"},
    }, [](const char*, const TrackAutomation& t) { EXPECT_EQ(t, TrackAutomation{}); });

    testing::Filler f(3);
    // Captures the Filler by reference, so each call continues the same random sequence. It gives
    // zero to four points, and pick(4) covers the values 0 to 3, one for each curve kind.
    auto random_points = [&] {
        return f.list(4, [&] { return AutomationPoint{f.f64(), f.f32(), f.f32(), f.pick<CurveKind>(4), f.boolean()}; });
    };
    for (int i = 0; i < 25; ++i) {
        TrackAutomation t;
        t.expanded = f.boolean();
        // Zero to three lanes with zero to two segments each, so empty lists also make the trip.
        t.lanes = f.list(3, [&] {
            AutomationLane l;
            l.param_name = f.text();
            l.param_id = f.u32();
            l.segments = f.list(2, [&] { return AutomSegment{f.f64(), f.f64(), random_points(), f.boolean(), f.u64()}; });
            l.points = random_points();
            l.visible = f.boolean();
            l.armed = f.boolean();
            l.height = f.f32();
            l.color = {f.u8(), f.u8(), f.u8()};
            // The limits are drawn independently, so value_min can exceed value_max; such a lane
            // must come back as it was, neither swapped nor clamped.
            l.value_min = f.f32();
            l.value_max = f.f32();
            l.default_value = f.f32();
            l.is_plugin_param = f.boolean();
            // Braced lists are evaluated from left to right, so the draws happen in a defined
            // order. All nine targets are built and one is then picked, which uses up the same
            // number of values whichever is chosen.
            const AutomTarget all[] = {TrackVolume{}, TrackPan{}, TrackTrim{}, SynthParam{f.u32()}, FxParam{f.u64(), f.u64()},
                                       PluginParam{f.u32()}, MidiCC{f.u8()}, MasterFxParam{f.u64(), f.u64()},
                                       ReturnFxParam{f.u64(), f.u64(), f.u64()}};
            // count includes its upper bound, so 8 reaches the last of the nine entries. A target
            // added to the array needs this number raised as well, or the last entry is never
            // picked.
            l.target = all[f.count(8)];
            l.collapsed = f.boolean();
            // Unset in about half of the lanes, so both the written and the left-out form are read
            // back.
            if (f.boolean()) l.clip_scope = f.u64();
            return l;
        });
        testing::expect_round_trip(t, "random automation");
    }
}

TEST(ChainRecords, TableOfForms) {
    // One step of each kind. RandomFrom has exactly eight slots, with null for the unused ones; a
    // shorter list is refused below.
    const std::string steps = R"([{"Clip": 2}, "Rest", {"Random": null}, {"RandomFrom": [0, 3, null, null, null, null, null, null]}])";
    // Both texts leave out the two per-step lists, which then read as empty. repeat_each has no
    // such default: the next table refuses a chain without it.
    testing::run_read_cases<ClipChain>({
        {"default chain", R"({"steps": [], "mode": "Sequential", "enabled": false, "repeat_each": 1})", ""},
        {"default positional", R"([[], "Sequential", false, 1])", ""},
    }, [](const char* what, const ClipChain& c) {
        EXPECT_EQ(c, ClipChain::make_default()) << what;
        EXPECT_EQ(c.playback, ChainPlayback{}) << what;  // read chains start all zero
    });
    // Names are case sensitive, and a step object holds exactly one member: after {"Clip": 2 the
    // comma at column 13 is already the error. Surplus positional elements are reported where the
    // first one starts, so the seventh element here fails at column 35. With steps and mode both
    // missing, steps is named because it is declared first.
    testing::run_read_cases<ClipChain>({
        {"without repeat_each", R"({"steps": [], "mode": "Sequential", "enabled": false})", "missing field `repeat_each` at line 1 column 53"},
        {"without steps and mode", R"({"enabled": false, "repeat_each": 1})", "missing field `steps` at line 1 column 36"},
        {"positional three", R"([[], "PingPong", true])", "invalid length 3, expected struct ClipChain with 6 elements at line 1 column 22"},
        {"positional seven", R"([[], "PingPong", true, 1, [], [], 0])", "trailing characters at line 1 column 35"},
        {"bare Clip", R"({"steps": ["Clip"], "mode": "Sequential", "enabled": false, "repeat_each": 1})",
         "invalid type: unit variant, expected newtype variant at line 1 column 17"},
        {"short RandomFrom", R"([[{"RandomFrom": [0, 3]}], "Sequential", false, 1])",
         "invalid length 2, expected an array of length 8 at line 1 column 23"},
        {"negative Clip", R"([[{"Clip": -1}], "Sequential", false, 1])", "invalid value: integer `-1`, expected u64 at line 1 column 13"},
        {"fractional Clip", R"([[{"Clip": 1.5}], "Sequential", false, 1])",
         "invalid type: floating point `1.5`, expected u64 at line 1 column 14"},
        {"two members", R"([[{"Clip": 2, "Rest": null}], "Sequential", false, 1])", "expected value at line 1 column 13"},
        {"Scene in a clip chain", R"([[{"Scene": 1}], "Sequential", false, 1])",
         "unknown variant `Scene`, expected one of `Clip`, `Rest`, `Random`, `RandomFrom` at line 1 column 10"},
        {"lower-case mode", R"([[], "pingpong", false, 1])",
         "unknown variant `pingpong`, expected one of `Sequential`, `RandomStep`, `PingPong`, `Reverse`, `Brownian` at line 1 column 15"},
        {"repeat_each 256", R"([[], "Reverse", false, 256])", "invalid value: integer `256`, expected u8 at line 1 column 26"},
        {"null chain", "null", "invalid type: null, expected struct ClipChain at line 1 column 4"},
    });
    // Three repeat counts for four steps: the reader keeps the list as given and neither pads it
    // nor refuses it, and a count of 0 stays 0.
    auto c = json::read<ClipChain>(R"({"steps": )" + steps + R"(, "mode": {"Reverse": null}, "enabled": true, "repeat_each": 2, "per_step_repeats": [0, 2, 5]})");
    ASSERT_TRUE(c.ok()) << c.error();
    EXPECT_EQ(c->mode, ChainMode::Reverse);
    EXPECT_EQ(c->per_step_repeats, (std::vector<std::uint8_t>{0, 2, 5}));
    // The slot holding 0 refers to clip 0 and is not an empty slot; the six nulls become the slots
    // without a value.
    const std::vector<ClipChainStep> expected_steps = {
        chain_step::Clip{2}, chain_step::Rest{}, chain_step::Random{},
        chain_step::RandomFrom{{std::uint64_t{0}, std::uint64_t{3}}}};
    EXPECT_EQ(c->steps, expected_steps);
    // Steps and modes read as {"Random": null} or {"Reverse": null} are written back as bare
    // strings. RandomFrom keeps all eight slots, and the per-step lists are written even when
    // empty.
    EXPECT_EQ(json::write(*c, json::Layout::compact),
              R"({"steps":[{"Clip":2},"Rest","Random",{"RandomFrom":[0,3,null,null,null,null,null,null]}],"mode":"Reverse",)"
              R"("enabled":true,"repeat_each":2,"per_step_repeats":[0,2,5],"per_step_probability":[]})");
    // The two chain types share the record layout but not the step kinds: Scene takes the place of
    // Clip, and each type refuses the other's step by name.
    auto scene = json::read<SceneChain>(R"([[{"Clip": 1}], "Sequential", false, 1])");
    ASSERT_FALSE(scene.ok());
    EXPECT_EQ(scene.error(), "unknown variant `Clip`, expected one of `Scene`, `Rest`, `Random`, `RandomFrom` at line 1 column 9");
    EXPECT_EQ(json::read<SceneChain>("[]").error(), "invalid length 0, expected struct SceneChain with 6 elements at line 1 column 2");

    // write_chain_mode emits the key together with its value, so it needs an object that is
    // already open.
    json::Writer w(json::Layout::compact);
    w.begin_object();
    write_chain_mode(w, ChainMode::Brownian);
    w.end_object();
    EXPECT_EQ(w.take(), R"({"mode":"Brownian"})");

    testing::Filler f(5);
    for (int i = 0; i < 25; ++i) {
        auto chain = SceneChain::make_default();
        // Reading leaves playback all zero, so the source chain gets the same state before it is
        // compared with what was read.
        chain.playback = {};
        // The return type is spelled out because the branches return different step types, from
        // which a lambda cannot deduce a common one.
        chain.steps = f.list(6, [&]() -> SceneChainStep {
            switch (f.count(3)) {
                case 0: return chain_step::Scene{f.u64()};
                case 1: return chain_step::Rest{};
                case 2: return chain_step::Random{};
                default: {
                    chain_step::RandomFrom from;
                    // Each slot is decided separately, so empty slots can lie between filled ones
                    // and their positions must survive.
                    for (auto& slot : from.slots)
                        if (f.boolean()) slot = f.u64();
                    return from;
                }
            }
        });
        chain.mode = f.pick<ChainMode>(5);
        chain.enabled = f.boolean();
        chain.repeat_each = f.u8();
        // The list lengths are drawn without regard to the number of steps, so lists shorter or
        // longer than the steps are tried too.
        chain.per_step_repeats = f.list(5, [&] { return f.u8(); });
        chain.per_step_probability = f.list(5, [&] { return f.u8(); });
        testing::expect_round_trip(chain, "random scene chain");
    }
}

TEST(TimingRecords, TableOfForms) {
    // A missing curve reads as Step, and the integer 120 is accepted for the floating-point tempo.
    // With only two possible names the message reads "`Step` or `Linear`" instead of "one of".
    testing::run_read_cases<TempoPoint>({
        {"without curve", R"({"beat": 0.0, "bpm": 120})", ""},
        {"positional", "[0.0, 120]", ""},
        {"one number", "[0.0]", "invalid length 1, expected struct TempoPoint with 3 elements at line 1 column 5"},
        {"lower-case curve", R"([0.0, 120, "linear"])", "unknown variant `linear`, expected `Step` or `Linear` at line 1 column 19"},
    }, [](const char*, const TempoPoint& p) { EXPECT_EQ(p, (TempoPoint{0.0, 120.0, TempoCurve::Step})); });
    // Whole numbers in floating-point members are written with ".0", and the curve is written even
    // when it has its default value.
    EXPECT_EQ(json::write(TempoPoint{0.0, 120.0, TempoCurve::Step}, json::Layout::compact), R"({"beat":0.0,"bpm":120.0,"curve":"Step"})");

    // The points member must be present, but its list may be empty.
    testing::run_read_cases<TempoMap>({{"no points", "{}", "missing field `points` at line 1 column 2"},
                                       {"empty points", R"({"points": []})", ""}});
    // Only the number's type limits it: a denominator of 0 is kept, while 256 does not fit a u8
    // and 2^32 does not fit a u32. Code that divides by the denominator has to handle 0 itself.
    testing::run_read_cases<TimeSigPoint>({
        {"denominator 0 kept", R"({"bar": 4, "numerator": 3, "denominator": 0})", ""},
        {"numerator 256", R"({"bar": 4, "numerator": 256, "denominator": 4})", "invalid value: integer `256`, expected u8 at line 1 column 27"},
        {"missing bar first", R"({"numerator": 3})", "missing field `bar` at line 1 column 16"},
        {"bar too large", "[4294967296, 3, 4]", "invalid value: integer `4294967296`, expected u32 at line 1 column 11"},
    }, [](const char*, const TimeSigPoint& p) { EXPECT_EQ(p, (TimeSigPoint{4, 3, 0})); });
    // In "[[]]" the outer array is the record and the inner one its points; "[]" is a record whose
    // single element is missing.
    testing::run_read_cases<TimeSigMap>({{"empty", "[[]]", ""}, {"nothing", "[]", "invalid length 0, expected struct TimeSigMap with 1 element at line 1 column 2"}});
    testing::run_read_cases<TimeSignature>({{"short", "[4]", "invalid length 1, expected struct TimeSignature with 2 elements at line 1 column 3"}});
    // The object form gives its keys in reverse order and must equal the positional one.
    testing::run_read_cases<LoopRegion>({
        {"positional", "[0.0, 8.0, true]", ""},
        {"short", "[0.0, 8.0]", "invalid length 2, expected struct LoopRegion with 3 elements at line 1 column 10"},
        {"end before start kept", R"({"enabled": true, "end_beats": 8, "start_beats": 0})", ""},
    }, [](const char*, const LoopRegion& l) { EXPECT_EQ(l, (LoopRegion{0.0, 8.0, true})); });
    testing::run_read_cases<PunchRegion>({{"short", "[1, 2]", "invalid length 2, expected struct PunchRegion with 3 elements at line 1 column 6"}});
    // Sixteen offsets next to an empty velocity list read without complaint, so code using a
    // groove cannot take the two lists to be equally long.
    testing::run_read_cases<GrooveTemplate>({
        {"unequal lists", R"({"name": "MPC", "swing_amount": 0.5, "offsets": [0, 0.1, 0, 0.1, 0, 0.1, 0, 0.1, 0, 0.1, 0, 0.1, 0, 0.1, 0, 0.1], "velocity_scale": []})", ""},
        {"short", R"(["g", 0.5, []])", "invalid length 3, expected struct GrooveTemplate with 4 elements at line 1 column 14"},
    }, [](const char*, const GrooveTemplate& g) {
        EXPECT_EQ(g.offsets.size(), 16u);
        EXPECT_TRUE(g.velocity_scale.empty());
    });
    EXPECT_EQ(GrooveTemplate::make_default(), (GrooveTemplate{"Straight", 0.0f, {}, {}}));
    // An absent end and an explicit null both mean no end. A colour with too few components is a
    // length error, one with too many fails at the fourth.
    testing::run_read_cases<ArrangementMarker>({
        {"end null", R"({"time_beats": 4, "name": "Drop", "color": [1, 2, 3], "end_beats": null})", ""},
        {"no end", R"([4, "Drop", [1, 2, 3]])", ""},
        {"missing name first", R"({"time_beats": 4})", "missing field `name` at line 1 column 17"},
        {"two colour components", R"([4, "Drop", [1, 2]])", "invalid length 2, expected an array of length 3 at line 1 column 18"},
        {"four colour components", R"([4, "Drop", [1, 2, 3, 4]])", "trailing characters at line 1 column 23"},
    }, [](const char*, const ArrangementMarker& m) {
        EXPECT_EQ(m, (ArrangementMarker{4.0, "Drop", {1, 2, 3}, std::nullopt}));
        // Unlike a lane's clip_scope, an unset end is still written, as null. The space after the
        // colon comes from the default layout.
        EXPECT_NE(json::write(m).find("\"end_beats\": null"), std::string::npos);
    });

    testing::Filler f(9);
    for (int i = 0; i < 20; ++i) {
        testing::expect_round_trip(TempoMap{f.list(4, [&] { return TempoPoint{f.f64(), f.f64(), f.pick<TempoCurve>(2)}; })}, "tempo map");
        testing::expect_round_trip(TimeSigMap{f.list(4, [&] { return TimeSigPoint{f.u32(), f.u8(), f.u8()}; })}, "meter map");
        // Both lists get their own length between 0 and 16, so they usually differ.
        testing::expect_round_trip(GrooveTemplate{f.text(), f.f32(), f.list(16, [&] { return f.f32(); }), f.list(16, [&] { return f.f32(); })}, "groove");
        std::optional<double> end;
        if (f.boolean()) end = f.f64();
        // The end is drawn apart from the start and may lie before it; the record has to keep that
        // too.
        testing::expect_round_trip(ArrangementMarker{f.f64(), f.text(), {f.u8(), f.u8(), f.u8()}, end}, "marker");
        testing::expect_round_trip(LoopRegion{f.f64(), f.f64(), f.boolean()}, "loop");
        testing::expect_round_trip(PunchRegion{f.f64(), f.f64(), f.boolean()}, "punch");
        testing::expect_round_trip(TimeSignature{f.u8(), f.u8()}, "signature");
    }
}

// A stored console shows the strips' trim row only when the file says so: a record without the
// key, or a positional form that ends before it, hides it.
TEST(MasterConsoleRecord, TheTrimRowIsShownOnlyWhenTheFileSaysSo) {
    struct Case {
        const char* text;
        bool shown;
    };
    // The two positional rows differ by one element. The first has 13 and its final true is
    // strip_narrow; the second has a 14th, which is strip_show_trim.
    const Case cases[] = {
        {"{}", false},
        {R"({"strip_narrow": true})", false},
        {R"({"strip_show_trim": false})", false},
        {R"({"strip_show_trim": true})", true},
        {"[false, 0, -14, -1, 0, false, false, true, true, false, 0, 1, true]", false},
        {"[false, 0, -14, -1, 0, false, false, true, true, false, 0, 1, true, true]", true},
    };
    for (const auto& c : cases) {
        const auto m = json::read<MasterConsoleSettings>(c.text);
        ASSERT_TRUE(m.ok()) << c.text << ": " << m.error();
        EXPECT_EQ(m->strip_show_trim, c.shown) << c.text;
    }
    EXPECT_FALSE(MasterConsoleSettings::make_default().strip_show_trim);
    EXPECT_FALSE(Project::make_default().master_console.strip_show_trim);
}

TEST(MasterConsoleRecord, TableOfForms) {
    // No member is required, so an empty object and an empty array both give the full default,
    // including its non-zero parts such as the -14 target and the loudness match being on.
    testing::run_read_cases<MasterConsoleSettings>({
        {"empty object", "{}", ""},
        {"empty array", "[]", ""},
    }, [](const char* what, const MasterConsoleSettings& m) { EXPECT_EQ(m, MasterConsoleSettings::make_default()) << what; });
    // The record has 20 members, so the 21st element counts as trailing text. The repeated key is
    // refused at the end of its second appearance, column 29, before its value is read. The gain
    // takes no null, whereas the export targets and the reference path do.
    testing::run_read_cases<MasterConsoleSettings>({
        {"twenty-one elements", "[false, 0, -14, -1, 0, false, false, true, true, false, 0, 1, false, false, null, null, null, null, true, 0, 1]",
         "trailing characters at line 1 column 110"},
        {"k_system 256", R"({"k_system": 256})", "invalid value: integer `256`, expected u8 at line 1 column 16"},
        {"negative index", R"({"loudness_target_index": -1})", "invalid value: integer `-1`, expected u64 at line 1 column 28"},
        {"null gain", R"({"reference_gain_db": null})", "invalid type: null, expected f32 at line 1 column 26"},
        {"duplicate", R"({"expanded": true, "expanded": true})", "duplicate field `expanded` at line 1 column 29"},
    });
    // Members given in the text replace defaults one by one. The target is written as the integer
    // -14 and must arrive as a float, and the path contains non-ASCII letters.
    const auto only_expanded = json::read<MasterConsoleSettings>(R"({"expanded": true, "export_target_lufs": -14, "loudness_target_index": 8, "reference_path": "Référence.wav"})");
    ASSERT_TRUE(only_expanded.ok()) << only_expanded.error();
    auto expected = MasterConsoleSettings::make_default();
    expected.expanded = true;
    expected.export_target_lufs = -14.0f;
    expected.loudness_target_index = 8;
    expected.reference_path = "Référence.wav";
    EXPECT_EQ(*only_expanded, expected);
    // Non-ASCII letters are written as they are, not as escape sequences.
    EXPECT_NE(json::write(expected).find("\"reference_path\": \"Référence.wav\""), std::string::npos);
    // Pins the whole default text: key order, two-space indent, optional members as null and whole
    // floats with ".0". Positional records are read in this same order, so moving a member changes
    // the meaning of stored arrays.
    EXPECT_EQ(json::write(MasterConsoleSettings::make_default()),
              "{\n  \"expanded\": false,\n  \"loudness_target_index\": 0,\n  \"custom_target_lufs\": -14.0,\n"
              "  \"custom_target_tp\": -1.0,\n  \"k_system\": 0,\n  \"monitor_polarity_l\": false,\n"
              "  \"monitor_polarity_r\": false,\n  \"spectrum_show_pre\": true,\n  \"spectrum_show_post\": true,\n"
              "  \"spectrum_peak_hold\": false,\n  \"spectrum_tilt_db_per_oct\": 0.0,\n  \"lufs_window\": 1,\n"
              "  \"strip_narrow\": false,\n  \"strip_show_trim\": false,\n  \"export_target_lufs\": null,\n"
              "  \"export_target_tp_db\": null,\n  \"reference_path\": null,\n  \"reference_integrated_lufs\": null,\n"
              "  \"reference_loudness_match\": true,\n  \"reference_gain_db\": 0.0\n}");

    testing::Filler f(13);
    for (int i = 0; i < 20; ++i) {
        // The initializer goes by member order and stops after the four optional members, which
        // start unset; the last two members are assigned below. A member inserted in the middle
        // shifts every value after it.
        MasterConsoleSettings m{f.boolean(), f.u64(), f.f32(), f.f32(), f.u8(), f.boolean(), f.boolean(), f.boolean(),
                                f.boolean(), f.boolean(), f.f32(), f.u8(), f.boolean(), f.boolean(), {}, {}, {}, {}};
        // Each optional member is set by its own draw, so set and unset ones occur in mixed
        // combinations.
        if (f.boolean()) m.export_target_lufs = f.f32();
        if (f.boolean()) m.export_target_tp_db = f.f32();
        if (f.boolean()) m.reference_path = f.text();
        if (f.boolean()) m.reference_integrated_lufs = f.f32();
        m.reference_loudness_match = f.boolean();
        m.reference_gain_db = f.f32();
        testing::expect_round_trip(m, "random console");
    }
}

}  // namespace
}  // namespace plix::model
