// JSON form of the drum synthesizer's step pattern, as preset files carry it.
#include "model/drum_pattern.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace plix::zirkan;

namespace {

// A complete step object with the fields given by `over` replacing (or, with an empty value,
// removing) the neutral ones.
std::string step_text(std::initializer_list<std::pair<const char*, const char*>> over) {
    // Values are raw JSON text, so strings carry their own quotes and a case can supply malformed
    // or mistyped input.
    const std::pair<const char*, const char*> base[] = {
        {"trigger", "true"}, {"accent", "false"}, {"probability", "0.5"}, {"reverse", "false"},
        {"volume", "1"}, {"pan", "0"}, {"pitch_offset", "0"}, {"micro_offset", "-25"},
        {"ratchet_count", "2"}, {"ratchet_velocity_curve", "1"}, {"gate", "50"}, {"mutation", "0"},
        {"condition", "\"Always\""}, {"slide", "false"}, {"note_value", "60"}};
    std::string s = "{";
    bool first = true;
    for (auto [k, v] : base) {
        const char* value = v;
        // Only names listed in `base` can be overridden; another name in `over` has no effect. The
        // replacement is pasted in verbatim, which is how one case slips a second `slide` key into
        // the object.
        for (auto [ok, ov] : over)
            if (std::string(ok) == k) value = ov;
        if (!*value) continue;
        // The comma depends on what has been written so far, not on the index, because the leading
        // `trigger` may itself be removed.
        if (!first) s += ", ";
        first = false;
        s += std::string("\"") + k + "\": " + value;
    }
    return s + "}";
}

// An empty argument leaves its key out; other text is inserted as it stands. The size test works
// because the string holds just the opening brace until a field has been added.
std::string channel_text(const char* steps, const char* length, const char* lanes, const char* swing,
                         const char* rate) {
    std::string s = "{";
    auto add = [&](const char* k, const char* v) {
        if (!*v) return;
        if (s.size() > 1) s += ", ";
        s += std::string("\"") + k + "\": " + v;
    };
    add("steps", steps);
    add("length", length);
    add("lane_lengths", lanes);
    add("swing", swing);
    add("step_rate", rate);
    return s + "}";
}

// Nine entries with distinct values, so that checking the last one also shows that the order was
// kept.
constexpr const char* kLanes = "[1, 2, 3, 4, 5, 6, 7, 8, 9]";

}  // namespace

TEST(ZirkaRecordsPattern, StepFieldForms) {
    // The list in `over` is only a handle on an array that lives as long as `cases`. Copying a
    // Case out of this function would leave that handle dangling.
    struct Case {
        const char* name;
        std::initializer_list<std::pair<const char*, const char*>> over;
        bool ok;
        const char* error;  // part of the message when the read fails
    };
    // Only `gate` and `note_value` may be absent or null. Integer fields reject both out-of-range
    // values and `1.0`, whereas `probability` takes an integer. When two fields are missing, the
    // error names the first in record order, so `trigger` is reported and not `slide`. `Iteration`
    // needs both of its numbers, as an object or an array. An empty error text matches any
    // message, so the numeric condition is checked for failure alone.
    const Case cases[] = {
        {"complete", {}, true, ""},
        {"no gate and no note value", {{"gate", ""}, {"note_value", ""}}, true, ""},
        {"gate null", {{"gate", "null"}}, true, ""},
        {"note value -128", {{"note_value", "-128"}}, true, ""},
        {"note value 128", {{"note_value", "128"}}, false, "invalid value"},
        {"ratchet count 256", {{"ratchet_count", "256"}}, false, "invalid value"},
        {"ratchet count 1.0", {{"ratchet_count", "1.0"}}, false, "invalid type"},
        {"probability integer", {{"probability", "1"}}, true, ""},
        {"no mutation", {{"mutation", ""}}, false, "missing field `mutation`"},
        {"no trigger and no slide", {{"trigger", ""}, {"slide", ""}}, false, "missing field `trigger`"},
        {"condition Iteration bare", {{"condition", "\"Iteration\""}}, false, "invalid type"},
        {"condition Iteration 1:4", {{"condition", R"({"Iteration": {"numerator": 1, "denominator": 4}})"}}, true, ""},
        {"condition Iteration array", {{"condition", R"({"Iteration": [3, 4]})"}}, true, ""},
        {"condition Iteration short", {{"condition", R"({"Iteration": [3]})"}}, false,
         "struct variant StepCondition::Iteration with 2 elements"},
        {"condition Fill as object", {{"condition", R"({"Fill": null})"}}, true, ""},
        {"condition fill lower case", {{"condition", "\"fill\""}}, false,
         "unknown variant `fill`, expected one of `Always`, `Pre`, `NotPre`, `Fill`, `NotFill`, `Coin`, `First`, "
         "`NotFirst`, `Iteration`"},
        {"condition as number", {{"condition", "3"}}, false, ""},
        {"duplicate key", {{"slide", "false, \"slide\": true"}}, false, "duplicate field `slide`"},
    };
    for (const auto& c : cases) {
        auto r = read_step_json(step_text(c.over));
        // error() is asked for only when the read failed, also while building the message.
        EXPECT_EQ(r.ok(), c.ok) << c.name << ": " << (r.ok() ? "" : r.error());
        if (!r.ok()) {
            EXPECT_NE(r.error().find(c.error), std::string::npos) << c.name << ": " << r.error();
        }
    }
    // Null and a missing key must lead to the same unset state.
    auto none = read_step_json(step_text({{"gate", "null"}, {"note_value", ""}}));
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none->gate.has_value());
    EXPECT_FALSE(none->note_value.has_value());
    EXPECT_EQ(*read_step_json(step_text({{"note_value", "-128"}}))->note_value, -128);
    EXPECT_EQ(read_step_json(step_text({{"probability", "1"}}))->probability, 1.0f);
    const auto iter = read_step_json(step_text({{"condition", R"({"Iteration": {"numerator": 1, "denominator": 4}})"}}));
    EXPECT_EQ(iter->condition, (StepCondition{ConditionKind::Iteration, 1, 4}));
    EXPECT_EQ(read_step_json(step_text({{"condition", R"({"Fill": null})"}}))->condition.kind, ConditionKind::Fill);
}

TEST(ZirkaRecordsPattern, ChannelFieldForms) {
    const std::string step = step_text({});
    const std::string steps = "[" + step + ", " + step + "]";
    struct Case {
        const char* name;
        std::string text;
        bool ok;
        const char* error;
    };
    // `step_rate` is the only field that may be left out, which is also why an array of four is
    // complete and one of three is not. Too few lanes are reported as a length, too many as
    // trailing input. A channel without steps and with length 0 is valid.
    const Case cases[] = {
        {"without step rate", channel_text(steps.c_str(), "16", kLanes, "0", ""), true, ""},
        {"without swing", channel_text(steps.c_str(), "16", kLanes, "", "\"Eighth\""), false, "missing field `swing`"},
        {"without steps and length", channel_text("", "", kLanes, "0", ""), false, "missing field `steps`"},
        {"eight lanes", channel_text("[]", "16", "[1, 2, 3, 4, 5, 6, 7, 8]", "0", ""), false,
         "invalid length 8, expected an array of length 9"},
        {"ten lanes", channel_text("[]", "16", "[1, 2, 3, 4, 5, 6, 7, 8, 9, 10]", "0", ""), false, "trailing"},
        {"no steps", channel_text("[]", "0", kLanes, "0", ""), true, ""},
        {"array of four", "[[], 16, " + std::string(kLanes) + ", 12.5]", true, ""},
        {"array of three", "[[], 16, " + std::string(kLanes) + "]", false, "struct ChannelPattern with 5 elements"},
        {"negative length", channel_text("[]", "-1", kLanes, "0", ""), false, "invalid value"},
        {"rate in lower case", channel_text("[]", "16", kLanes, "0", "\"sixteenth\""), false, "unknown variant"},
    };
    for (const auto& c : cases) {
        auto r = read_channel_pattern_json(c.text);
        EXPECT_EQ(r.ok(), c.ok) << c.name << ": " << (r.ok() ? "" : r.error());
        if (!r.ok()) {
            EXPECT_NE(r.error().find(c.error), std::string::npos) << c.name << ": " << r.error();
        }
    }
    auto r = read_channel_pattern_json(channel_text(steps.c_str(), "16", kLanes, "0", ""));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->step_rate, StepRate::Sixteenth);
    // Two steps are accepted beside a length of 16: the reader does not compare the two.
    EXPECT_EQ(r->steps.size(), 2u);
    EXPECT_EQ(r->lane_lengths[8], 9u);
    // 16 steps at four per beat give 4 beats; eighth triplets run at three per beat, hence 16 / 3.
    EXPECT_DOUBLE_EQ(static_cast<double>(r->length) / steps_per_beat(r->step_rate), 4.0);
    EXPECT_NEAR(16.0 / steps_per_beat(StepRate::EighthTriplet), 5.3333333, 1e-6);
}

TEST(ZirkaRecordsPattern, PatternHasExactlyEightChannels) {
    const std::string ch = channel_text("[]", "16", kLanes, "0", "");
    auto pattern_of = [&](int n) {
        std::string s = "{\"channels\": [";
        for (int i = 0; i < n; ++i) s += (i ? ", " : "") + ch;
        return s + "]}";
    };
    EXPECT_TRUE(read_pattern_json(pattern_of(8)).ok());
    auto seven = read_pattern_json(pattern_of(7));
    ASSERT_FALSE(seven.ok());
    EXPECT_NE(seven.error().find("invalid length 7, expected an array of length 8"), std::string::npos) << seven.error();
    EXPECT_FALSE(read_pattern_json(pattern_of(9)).ok());
    EXPECT_FALSE(read_pattern_json("{}").ok());
    // The result has two layers: the read can succeed and still hold no pattern. Null means
    // exactly that, while an empty object is an error for lack of channels.
    auto null = read_pattern_json("null");
    ASSERT_TRUE(null.ok());
    EXPECT_FALSE(null->has_value());
    auto bad = read_pattern_json("\"pattern\"");
    ASSERT_FALSE(bad.ok());
    EXPECT_NE(bad.error().find("struct Pattern"), std::string::npos) << bad.error();
}

TEST(ZirkaRecordsPattern, WrittenPatternReadsBackEqual) {
    // The changes are spread over several channels so that unset gates, empty step lists, a
    // condition with payload and other rates are all written in one pass. The fractions used are
    // exact in binary, so strict equality after reading is a fair demand.
    Pattern p = Pattern::make_default();
    Step& s = p.channels[2].steps[5];
    s.trigger = true;
    s.condition = {ConditionKind::Iteration, 3, 4};
    s.gate = 75.0f;
    s.note_value = -12;
    s.micro_offset = -33.25f;
    p.channels[3].steps[1].gate.reset();
    p.channels[4].steps.clear();
    p.channels[5].step_rate = StepRate::ThirtySecond;
    p.channels[6].swing = 54.5f;
    // The last entry is the largest 64-bit unsigned value. It comes back equal only if it is
    // written and read as an integer, since a double can't represent it.
    p.channels[7].lane_lengths = {1, 2, 3, 4, 5, 6, 7, 8, 18446744073709551615u};
    const std::string text = write_pattern_json(p);
    EXPECT_NE(text.find("\"Iteration\": {"), std::string::npos);
    EXPECT_NE(text.find("\"gate\": null"), std::string::npos);
    EXPECT_NE(text.find("\"steps\": []"), std::string::npos);
    auto back = read_pattern_json(text);
    ASSERT_TRUE(back.ok()) << back.error();
    ASSERT_TRUE(back->has_value());
    // The first dereference opens the read result, the second the optional pattern inside it.
    EXPECT_EQ(**back, p);
}

TEST(ZirkaRecordsPattern, NonFiniteValuesAreWrittenAsTheirDefaults) {
    // A NaN written as null would make the pattern, and the preset holding it, unreadable.
    Pattern p = Pattern::make_default();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Only `gate` can be unset, so its NaN comes back as no value. The other fields must hold a
    // number and come back with their defaults; infinity is treated the same way as NaN.
    p.channels[0].swing = nan;
    p.channels[1].steps[0].gate = nan;
    p.channels[1].steps[1].probability = std::numeric_limits<float>::infinity();
    p.channels[1].steps[2].volume = nan;
    auto back = read_pattern_json(write_pattern_json(p));
    ASSERT_TRUE(back.ok()) << back.error();
    // `q` refers into `back`, which has to stay alive for the checks below.
    const Pattern& q = **back;
    EXPECT_EQ(q.channels[0].swing, 0.0f);
    EXPECT_FALSE(q.channels[1].steps[0].gate.has_value());
    EXPECT_EQ(q.channels[1].steps[1].probability, Step::make_default().probability);
    EXPECT_EQ(q.channels[1].steps[2].volume, Step::make_default().volume);
}
