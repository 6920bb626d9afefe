/*
 * These tests pin the JSON form of the Euclidean sequencer and its parts: channels, snapshots,
 * lfos and modulation slots. channel_object and sequencer_with build the smallest accepted texts,
 * to which a test appends the one key it is about. From there the tests cover defaults for missing
 * keys, key order, lane lengths, error messages and enumeration names. The last one builds whole
 * sequencers with random_sequencer and sends them through a round trip.
 */
#include "model/euclidean.hpp"

#include "test_support.hpp"

#include <limits>

namespace plix::model {
namespace {

using namespace testing;

// These eight keys are the ones a channel cannot do without. solo is left out on purpose, as it
// has a default. There are no braces, so that channel_object can add keys before closing the
// object.
constexpr const char* kRequired =
    R"("steps": 16, "pulses": 4, "offset": 1, "velocity": 90, "probability": 80, "target_note": 40, "mute": false, "gate_length": 0.5)";

// The extra text goes after the required keys, so naming one of them again gives a duplicate field
// error, which the Errors test uses.
std::string channel_object(const std::string& extra = "") {
    return std::string("{") + kRequired + (extra.empty() ? "" : ", " + extra) + "}";
}

// The same channel text is repeated eight times, the exact number the reader demands. The list is
// closed before the extra text, which therefore adds keys to the sequencer and not to a channel.
std::string sequencer_with(const std::string& channel, const std::string& extra = "") {
    std::string s = R"({"channels": [)";
    for (int i = 0; i < 8; ++i) s += (i ? ", " : "") + channel;
    return s + "]" + (extra.empty() ? "" : ", " + extra) + "}";
}

TEST(EuclideanRecord, ChannelWithOnlyRequiredKeys) {
    auto c = read_ok<EuclideanChannelState>(channel_object());
    auto expected = EuclideanChannelState::make_default();
    expected.steps = 16;
    expected.pulses = 4;
    expected.offset = 1;
    expected.velocity = 90;
    expected.probability = 80;
    expected.target_note = 40;
    expected.gate_length = 0.5f;
    EXPECT_EQ(c, expected);
    EXPECT_FALSE(c.solo);
    EXPECT_EQ(c.ratchet, (RatchetSettings{1, 0}));
    EXPECT_EQ(c.humanize, HumanizeSettings{});
    EXPECT_EQ(c.direction, LaneDirection::Forward);
    EXPECT_EQ(c.step_resolution, StepResolution::Sixteenth);
    EXPECT_EQ(c.active_modifier, EuclideanModifier::None);
    EXPECT_EQ(c.step_ratchet_mod, std::vector<std::uint8_t>(64, 1));
    EXPECT_EQ(c.step_cond_mod, std::vector<StepCondition>(64, StepCondition{}));
    EXPECT_EQ(c.step_slide_mod, std::vector<bool>(64, false));
    EXPECT_EQ(c.accent_amount, 20);
    EXPECT_EQ(c.pattern_op, PatternOp::None);
    for (const auto& b : c.pattern_banks) EXPECT_FALSE(b);
    EXPECT_FLOAT_EQ(c.morph_pos, 0.0f);

    // The positional form of the first nine values reads the same, solo included.
    auto positional = read_ok<EuclideanChannelState>("[16, 4, 1, 90, 80, 40, false, false, 0.5]");
    EXPECT_EQ(positional, c);
}

TEST(EuclideanRecord, SequencerWithOnlyChannelsIsNotANewSequencer) {
    auto d = read_ok<EuclideanSequencerData>(sequencer_with(channel_object()));
    EXPECT_EQ(d.step_resolution, StepResolution::Sixteenth);
    EXPECT_EQ(d.scale, Scale::Chromatic);
    EXPECT_EQ(d.root_note, 0);
    EXPECT_EQ(d.swing, 0);  // a new sequencer has 50
    for (const auto& lfo : d.lfos) EXPECT_EQ(lfo, (EuclideanLfo{LfoShape::Sine, 4.0f, 0.0f, false}));
    EXPECT_TRUE(d.mod_matrix.empty());
}

TEST(EuclideanRecord, NewSequencerRoundTrip) {
    const auto fresh = EuclideanSequencerData::make_default();
    expect_round_trip(fresh);
    const std::string text = json::write(fresh);
    EXPECT_NE(text.find("\"swing\": 50"), std::string::npos);
    EXPECT_NE(text.find("\"mod_matrix\": []"), std::string::npos);
    // Keys of the sequencer in table order.
    std::size_t at = 0;
    for (const char* k : {"\"channels\"", "\"step_resolution\"", "\"scale\"", "\"root_note\"", "\"swing\"", "\"lfos\"",
                          "\"mod_matrix\""}) {
        // The line break and two spaces match only keys at the outermost level. Without them
        // step_resolution would be found inside the first channel, which has a key of the same
        // name. Searching from the last hit is what enforces the order.
        auto found = text.find(std::string("\n  ") + k, at);
        ASSERT_NE(found, std::string::npos) << k;
        at = found;
    }
    // All 33 channel keys, in order, in the first channel.
    const char* channel_keys[] = {
        "steps", "pulses", "offset", "velocity", "probability", "target_note", "mute", "solo", "gate_length",
        "ratchet", "humanize", "direction", "step_resolution", "rotate_reverse", "active_modifier",
        "step_pitch_mod", "step_vel_mod", "step_prob_mod", "step_ratchet_mod", "step_gate_mod", "step_tie_mod",
        "choke_group", "step_accent_mod", "step_slide_mod", "step_nudge_mod", "step_bend_mod", "accent_amount",
        "target_midi_channel", "step_cond_mod", "pattern_op", "pattern_op_source", "pattern_banks", "morph_pos"};
    const std::string channel = json::write(fresh.channels[0], json::Layout::compact);
    at = 0;
    for (const char* k : channel_keys) {
        // The closing quote and colon keep a key from matching a longer one, such as pattern_op
        // inside pattern_op_source. The assertion below stops the test before at could become
        // npos.
        auto found = channel.find(std::string("\"") + k + "\":", at);
        ASSERT_NE(found, std::string::npos) << k;
        at = found;
    }
    EXPECT_NE(channel.find(R"("pattern_banks":[null,null,null,null])"), std::string::npos);
}

TEST(EuclideanRecord, LanesKeepTheirStoredLength) {
    // A stored lane is neither padded nor cut: 16 values stay 16 and an empty list stays empty.
    // Only a lane whose key is missing gets the default 64.
    auto lane16 = read_ok<EuclideanChannelState>(channel_object(R"("step_vel_mod": [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16], "step_cond_mod": [])"));
    EXPECT_EQ(lane16.step_vel_mod.size(), 16u);
    EXPECT_TRUE(lane16.step_cond_mod.empty());
    EXPECT_EQ(lane16.step_pitch_mod.size(), 64u);
    const std::string text = json::write(lane16, json::Layout::compact);
    EXPECT_NE(text.find(R"("step_vel_mod":[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16],)"), std::string::npos);
    EXPECT_NE(text.find(R"("step_cond_mod":[],)"), std::string::npos);
}

TEST(EuclideanRecord, BanksSnapshotsLfosAndRoutings) {
    auto ch = EuclideanChannelState::make_default();
    ch.steps = 8;
    ch.step_cond_mod[3] = StepCondition::iteration(2, 4);
    // The bank text comes from the writer itself, so this checks that a snapshot written alone can
    // be read as an element of pattern_banks.
    const std::string snap = json::write(ch.snapshot(), json::Layout::compact);
    auto with_bank = read_ok<EuclideanChannelState>(channel_object("\"pattern_banks\": [null, " + snap + ", null, null]"));
    EXPECT_FALSE(with_bank.pattern_banks[0]);
    ASSERT_TRUE(with_bank.pattern_banks[1]);
    EXPECT_EQ(*with_bank.pattern_banks[1], ch.snapshot());
    EXPECT_NE(json::write(with_bank, json::Layout::compact).find("\"pattern_banks\":[null,{\"steps\":8,"), std::string::npos);

    // Only shape and rate_beats are required, so the last two values fall back to 0 and false.
    EXPECT_EQ(read_ok<EuclideanLfo>(R"({"shape": "Saw", "rate_beats": 2})"), (EuclideanLfo{LfoShape::Saw, 2.0f, 0.0f, false}));
    EXPECT_EQ(read_ok<EuclideanLfo>(R"(["Square", 1, 0.25, true])"), (EuclideanLfo{LfoShape::Square, 1.0f, 0.25f, true}));
    // Source 4 and channel 9 are past the last indexes of four lfos and eight channels, yet they
    // are read as stored. A slot that has been read successfully need not point at an existing lfo
    // or channel.
    EXPECT_EQ(read_ok<EuclideanModSlot>(R"({"source_lfo": 4, "target_channel": 9, "target_param": "MorphPos", "amount": -1})"),
              (EuclideanModSlot{4, 9, EuclideanModTarget::MorphPos, -1.0f}));
    EXPECT_EQ(read_ok<EuclideanModSlot>(R"([0, 1, "Pitch", 0.5])"), (EuclideanModSlot{0, 1, EuclideanModTarget::Pitch, 0.5f}));
}

TEST(EuclideanRecord, Errors) {
    // Cuts the text from the pattern_op_source key onward and closes the object again. The search
    // string has no space after the comma, so it depends on the compact layout.
    const std::string snap_without_source = [] {
        std::string s = json::write(EuclideanChannelState::make_default().snapshot(), json::Layout::compact);
        return s.substr(0, s.find(",\"pattern_op_source\"")) + "}";
    }();
    // A short positional record reports the index of the first required value it lacks. Seven
    // values give length 8, just as eight do: solo has a default, so reading moves on to
    // gate_length at index 8. Missing keys are reported in field order, so velocity is named
    // before mute. A bad value stops the reading at once, which is why a steps of -1 is reported
    // ahead of the missing keys. The c_str pointers stay valid because the temporary strings live
    // until the whole call ends.
    expect_errors<EuclideanChannelState>({
        {R"({"steps": 16, "pulses": 0, "offset": 0, "velocity": 1, "probability": 1, "target_note": 1, "mute": false})",
         "missing field `gate_length`"},
        {R"({"steps": 16, "pulses": 0, "offset": 0, "probability": 1, "target_note": 1, "gate_length": 1})",
         "missing field `velocity`"},
        {R"({"steps": 16, "pulses": 0, "offset": 0, "velocity": 1, "probability": 1, "target_note": 1, "gate_length": 1})",
         "missing field `mute`"},
        {"[16, 4, 1, 90, 80, 40, false, false]", "invalid length 8, expected struct EuclideanChannelState with 33 elements"},
        {"[16, 4, 1, 90, 80, 40, false]", "invalid length 8, expected struct EuclideanChannelState with 33 elements"},
        {"[16, 4]", "invalid length 2, expected struct EuclideanChannelState with 33 elements"},
        {channel_object(R"("velocity": 1)").c_str(), "duplicate field `velocity`"},
        {channel_object(R"("pattern_banks": [null, null, null])").c_str(), "invalid length 3, expected an array of length 4"},
        {channel_object(R"("pattern_banks": [null, null, null, null, null])").c_str(), "trailing characters"},
        {channel_object("\"pattern_banks\": [null, " + snap_without_source + ", null, null]").c_str(),
         "missing field `pattern_op_source`"},
        {channel_object(R"("pattern_op": "andnot")").c_str(),
         "unknown variant `andnot`, expected one of `None`, `And`, `Or`, `Xor`, `AndNot`"},
        {channel_object(R"("active_modifier": "Swing")").c_str(), "unknown variant `Swing`"},
        {channel_object(R"("step_pitch_mod": [128])").c_str(), "invalid value: integer `128`, expected i8"},
        {channel_object(R"("step_ratchet_mod": [-1])").c_str(), "invalid value: integer `-1`, expected u8"},
        {channel_object(R"("morph_pos": null)").c_str(), "invalid type: null, expected f32"},
        {R"({"steps": -1})", "invalid value: integer `-1`, expected u64"},
        {R"({"velocity": 256})", "invalid value: integer `256`, expected u8"},
        {R"({"steps": 1.5})", "invalid type: floating point `1.5`, expected u64"},
        {"null", "invalid type: null, expected struct EuclideanChannelState"},
    });
    expect_errors<EuclideanChannelSnapshot>({
        {"[16, 0]", "invalid length 2, expected struct EuclideanChannelSnapshot with 18 elements"},
    });
    expect_errors<EuclideanLfo>({
        {R"({"rate_beats": 1})", "missing field `shape`"},
        {R"({"shape": "Sine"})", "missing field `rate_beats`"},
        {R"(["Sine"])", "invalid length 1, expected struct EuclideanLfo with 4 elements"},
        {"[]", "invalid length 0, expected struct EuclideanLfo with 4 elements"},
    });
    expect_errors<EuclideanModSlot>({
        {R"({"target_channel": 0, "target_param": "Pitch", "amount": 0})", "missing field `source_lfo`"},
        {R"({"source_lfo": 0, "target_param": "Pitch", "amount": 0})", "missing field `target_channel`"},
        {R"({"source_lfo": 0, "target_channel": 0, "amount": 0})", "missing field `target_param`"},
        {R"({"source_lfo": 0, "target_channel": 0, "target_param": "Pitch"})", "missing field `amount`"},
        {R"([0, 0, "Pitch"])", "invalid length 3, expected struct EuclideanModSlot with 4 elements"},
        {R"([0, 0, "pitch", 1])",
         "unknown variant `pitch`, expected one of `Pulses`, `Steps`, `Offset`, `Velocity`, `Probability`, "
         "`GateLength`, `Pitch`, `Ratchet`, `MorphPos`"},
    });
    const std::string ch = channel_object();
    std::string seven = R"({"channels": [)";
    for (int i = 0; i < 7; ++i) seven += (i ? ", " : "") + ch;
    seven += "]}";
    // The ninth channel is inserted by replacing the first closing bracket, which ends the
    // channels list because ch contains no list of its own. After eight elements the reader then
    // meets a comma where the bracket must be, hence trailing characters.
    expect_errors<EuclideanSequencerData>({
        {R"({"swing": 50})", "missing field `channels`"},
        {seven.c_str(), "invalid length 7, expected an array of length 8"},
        {sequencer_with(ch).replace(sequencer_with(ch).find("]"), 1, ", " + ch + "]").c_str(), "trailing characters"},
        {sequencer_with(ch, R"("lfos": [["Sine", 4], ["Sine", 4], ["Sine", 4]])").c_str(),
         "invalid length 3, expected an array of length 4"},
        {sequencer_with(ch, R"("mod_matrix": {})").c_str(), "invalid type: map"},
        {sequencer_with(ch, R"("scale": "chromatic")").c_str(), "unknown variant `chromatic`"},
        {sequencer_with(ch, R"("swing": 1, "swing": 2)").c_str(), "duplicate field `swing`"},
    });
}

TEST(EuclideanRecord, NonFiniteGateIsWrittenAsNullAndThenRefused) {
    auto d = EuclideanSequencerData::make_default();
    d.channels[2].gate_length = std::numeric_limits<float>::infinity();
    const std::string text = json::write(d);
    // Infinity has no JSON form, so null stands in its place, and gate_length does not accept
    // null. The space after the colon belongs to the default layout; the compact one has none.
    EXPECT_NE(text.find("\"gate_length\": null"), std::string::npos);
    EXPECT_FALSE(json::read<EuclideanSequencerData>(text).ok());
}

TEST(EuclideanRecord, EnumerationsByName) {
    int i = 0;
    for (const char* n : {"None", "Pitch", "Velocity", "Probability", "Ratchet", "Gate", "Tie", "Accent", "Slide",
                          "Nudge", "Bend", "StepCond"}) {
        // The position in the list must equal the enumerator's number, so inserting or reordering
        // enumerators fails here even when the names still read. The macro evaluates its arguments
        // once, so the increment is sound.
        EXPECT_EQ(static_cast<int>(read_ok<EuclideanModifier>(std::string("\"") + n + "\"")), i++) << n;
    }
    i = 0;
    for (const char* n : {"None", "And", "Or", "Xor", "AndNot"}) {
        // A variant is also accepted as an object with its name as the key and null as the value.
        // The writer uses the plain string, as checked below.
        EXPECT_EQ(static_cast<int>(read_ok<PatternOp>(std::string("{\"") + n + "\": null}")), i++) << n;
    }
    EXPECT_EQ(json::write(PatternOp::AndNot), "\"AndNot\"");
    EXPECT_EQ(json::write(EuclideanModTarget::GateLength), "\"GateLength\"");
}

EuclideanSequencerData random_sequencer(Filler& f) {
    auto i8_lane = [&] { return f.list<std::int8_t>(70, [&] { return f.integer<std::int8_t>(); }); };
    auto bool_lane = [&] { return f.list<bool>(70, [&] { return f.boolean(); }); };
    // Iteration is the one kind given random numbers. The others are built with zeros, so the
    // round trip makes no claim that numbers attached to them would survive.
    auto cond_lane = [&] {
        return f.list<StepCondition>(20, [&] {
            auto k = static_cast<StepCondition::Kind>(f.below(9));
            return k == StepCondition::Kind::Iteration
                       ? StepCondition::iteration(f.integer<std::uint8_t>(), f.integer<std::uint8_t>())
                       : StepCondition{k, 0, 0};
        });
    };
    EuclideanSequencerData d;
    for (auto& c : d.channels) {
        c.steps = f.integer<std::uint64_t>();
        c.pulses = f.integer<std::uint64_t>();
        c.offset = f.integer<std::uint64_t>();
        c.velocity = f.integer<std::uint8_t>();
        c.probability = f.integer<std::uint8_t>();
        c.target_note = f.integer<std::uint8_t>();
        c.mute = f.boolean();
        c.solo = f.boolean();
        c.gate_length = f.f32();
        c.ratchet = {f.integer<std::uint8_t>(), f.integer<std::uint8_t>()};
        c.humanize = {f.f32(), f.integer<std::uint8_t>(), f.f32()};
        // The number passed to below has to match the number of enumerators: 12 for the modifiers
        // and 5 for the pattern operations, as in the name lists of EnumerationsByName. If it is
        // too large, the cast can give a value without a name; if it is too small, the later
        // variants are never tried.
        c.direction = static_cast<LaneDirection>(f.below(7));
        c.step_resolution = static_cast<StepResolution>(f.below(9));
        c.rotate_reverse = f.boolean();
        c.active_modifier = static_cast<EuclideanModifier>(f.below(12));
        c.step_pitch_mod = i8_lane();
        c.step_vel_mod = i8_lane();
        c.step_prob_mod = i8_lane();
        c.step_ratchet_mod = f.list<std::uint8_t>(70, [&] { return f.integer<std::uint8_t>(); });
        c.step_gate_mod = i8_lane();
        c.step_tie_mod = bool_lane();
        c.choke_group = f.integer<std::uint8_t>();
        c.step_accent_mod = bool_lane();
        c.step_slide_mod = bool_lane();
        c.step_nudge_mod = i8_lane();
        c.step_bend_mod = i8_lane();
        c.accent_amount = f.integer<std::uint8_t>();
        c.target_midi_channel = f.integer<std::uint8_t>();
        c.step_cond_mod = cond_lane();
        c.pattern_op = static_cast<PatternOp>(f.below(5));
        c.pattern_op_source = f.integer<std::uint8_t>();
        // This has to come after the pattern fields are filled, because each bank starts as a
        // snapshot of the channel as it stands. New steps and a new velocity lane then set the
        // bank apart from its channel, so a mix-up of the two would show.
        for (auto& b : c.pattern_banks) {
            b = f.maybe<EuclideanChannelSnapshot>([&] {
                auto s = c.snapshot();
                s.steps = f.integer<std::uint64_t>();
                s.step_vel_mod = i8_lane();
                return s;
            });
        }
        c.morph_pos = f.f32();
    }
    d.step_resolution = static_cast<StepResolution>(f.below(9));
    d.scale = static_cast<Scale>(f.below(31));
    d.root_note = f.integer<std::uint8_t>();
    d.swing = f.integer<std::uint8_t>();
    for (auto& l : d.lfos) l = {static_cast<LfoShape>(f.below(6)), f.f32(), f.f32(), f.boolean()};
    d.mod_matrix = f.list<EuclideanModSlot>(4, [&] {
        return EuclideanModSlot{f.integer<std::uint8_t>(), f.integer<std::uint8_t>(),
                                static_cast<EuclideanModTarget>(f.below(9)), f.f32()};
    });
    return d;
}

TEST(EuclideanRecord, RandomRoundTrip) {
    Filler f(0xe0c11d);
    // One Filler serves all the passes, so each sequencer carries on from where the last one left
    // it.
    for (int i = 0; i < 15; ++i) expect_round_trip(random_sequencer(f));
}

}  // namespace
}  // namespace plix::model
