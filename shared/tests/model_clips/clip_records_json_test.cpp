// File records of session clips, drum racks and pattern banks: defaults of absent keys, the
// positional form and the failures.
#include <gtest/gtest.h>

#include <string>

#include "json/record.hpp"
#include "model/clip.hpp"
#include "model/drum_rack.hpp"

using namespace plix;
using namespace plix::model;

namespace {

// Compact default sequencer data, spliced into the hand-written pad and bank texts below, where
// `seq` and the patterns have no default.
std::string seq() { return json::write(StepSequencerData::make_default(), json::Layout::compact); }

// The message is matched by substring, so text around the expected part may vary. The ASSERT
// leaves only this helper: it keeps error() from being called on a successful read, while the
// caller's loop goes on to its next case.
template <class T>
void expect_fails(const std::string& text, const std::string& part, const char* what) {
    auto got = json::read<T>(text);
    ASSERT_FALSE(got) << what;
    EXPECT_NE(got.error().find(part), std::string::npos) << what << ": " << got.error();
}

}  // namespace

TEST(ClipJson, MinimalObjectReadsEveryDefault) {
    auto c = json::read<Clip>(R"({"name": "A", "notes": [], "length": 4})");
    ASSERT_TRUE(c) << c.error();
    Clip want = Clip::make_default();
    want.name = "A";
    EXPECT_EQ(*c, want);
    EXPECT_EQ(c->length, 4.0);
    // The positional form with the three required values reads the same.
    auto p = json::read<Clip>(R"(["A", [], 4.0])");
    ASSERT_TRUE(p) << p.error();
    EXPECT_EQ(*p, want);
}

TEST(ClipJson, ValuesAndFailures) {
    // Puts extra fields in front of the closing brace, so `extra` has to start with a comma. Since
    // it is pasted as raw text, it can also repeat a key that is already there.
    auto with = [](const std::string& extra) {
        return std::string(R"({"name": "A", "notes": [], "length": 1.5)") + extra + "}";
    };
    {
        // `tempo` is not a known key, and its nested value is skipped without an error. Null
        // leaves `pattern_banks` unset, whereas an empty array sets `zirka_pattern_bytes` to a
        // present but empty value. `clip_type` shows that a variant without payload may also be
        // written as an object holding null.
        auto c = json::read<Clip>(with(R"(, "color": [255, 0, 0], "follow_action": {"PlaySpecific": 3},
            "pattern_banks": null, "zirka_pattern_bytes": [], "tempo": {"x": [1, 2]},
            "sequencer_mode": "DrumMachine", "clip_type": {"Audio": null})"));
        ASSERT_TRUE(c) << c.error();
        EXPECT_EQ(c->color, (std::array<std::uint8_t, 3>{255, 0, 0}));
        EXPECT_EQ(c->follow_action, FollowAction::play_specific(3));
        EXPECT_FALSE(c->pattern_banks);
        ASSERT_TRUE(c->zirka_pattern_bytes);
        EXPECT_TRUE(c->zirka_pattern_bytes->empty());
        EXPECT_EQ(c->sequencer_mode, SequencerMode::DrumMachine);
        EXPECT_EQ(c->clip_type, ClipType::Audio);
        // Written back: every key, the empty byte pattern stays an empty array.
        std::string text = json::write(*c);
        EXPECT_NE(text.find("\"zirka_pattern_bytes\": []"), std::string::npos);
        EXPECT_NE(text.find("\"PlaySpecific\": 3"), std::string::npos);
        EXPECT_EQ(json::read<Clip>(text).value(), *c);
    }
    {
        auto c = json::read<Clip>(with(R"(, "color": null, "follow_action": "PlayRandom")"));
        ASSERT_TRUE(c) << c.error();
        EXPECT_FALSE(c->color);
        EXPECT_EQ(c->follow_action.kind, FollowAction::Kind::PlayRandom);
        // Unset optional fields are written as null instead of being left out.
        std::string text = json::write(Clip::make_default());
        for (const char* key : {"\"color\": null", "\"pattern_banks\": null", "\"zirka_pattern_bytes\": null",
                                "\"follow_action\": \"Loop\""}) {
            EXPECT_NE(text.find(key), std::string::npos) << key;
        }
    }
    struct Case {
        std::string text;
        const char* error;
    };
    // Null is accepted only for optional fields, so `sampler` rejects it. Variant names are
    // case-sensitive, and `PlaySpecific` needs its number. The repeated `color` fails although its
    // first value was null, so a duplicate is judged by the key having been seen, not by a value
    // being set. The two-element array fails because `length`, the third position, has no default.
    const Case cases[] = {
        {R"({"name": "A", "notes": []})", "missing field `length`"},
        {R"({"length": 4})", "missing field `name`"},
        {with(R"(, "color": [255, 0])"), "invalid length 2"},
        {with(R"(, "sampler": null)"), "invalid type"},
        {with(R"(, "follow_action": "PlaySpecific")"), "invalid type"},
        {with(R"(, "sequencer_mode": "pianoroll")"), "unknown variant `pianoroll`"},
        {with(R"(, "notes": [])"), "duplicate field `notes`"},
        {with(R"(, "color": null, "color": null)"), "duplicate field `color`"},
        {with(R"(, "zirka_pattern_bytes": [256])"), "invalid value"},
        {with(R"(, "follow_action": {"PlaySpecific": -1})"), "invalid"},
        {R"(["A", []])", "invalid length 2, expected struct Clip with 15 elements"},
        {R"("A")", "invalid type"},
    };
    // The input text doubles as the label, so a failure prints the record that caused it.
    for (const Case& k : cases) expect_fails<Clip>(k.text, k.error, k.text.c_str());
}

TEST(DrumRackJson, PadsSamplesAndRack) {
    {
        // Both fields of the rack have defaults, so an empty object and an empty array are valid
        // racks.
        auto rack = json::read<DrumRackData>("{}");
        ASSERT_TRUE(rack) << rack.error();
        EXPECT_TRUE(rack->pads.empty());
        EXPECT_EQ(json::write(*rack, json::Layout::compact), R"({"pads":[],"active_pad":0})");
        EXPECT_TRUE(json::read<DrumRackData>("[]"));
    }
    {
        auto pad = json::read<DrumPad>(R"({"name": "Kick", "note": 36, "seq": )" + seq() + "}");
        ASSERT_TRUE(pad) << pad.error();
        EXPECT_EQ(pad->color, kDefaultPadColor);
        EXPECT_FALSE(pad->mute);
        EXPECT_FALSE(pad->solo);
        EXPECT_FALSE(pad->sample);
        EXPECT_NE(json::write(*pad).find("\"sample\": null"), std::string::npos);
    }
    {
        // An empty object is a present sample with default fields, unlike the missing sample
        // above, which stays unset and is written as null. The distinction has to survive the
        // round trip.
        auto pad = json::read<DrumPad>(R"({"name": "K", "note": 36, "sample": {}, "seq": )" + seq() + "}");
        ASSERT_TRUE(pad) << pad.error();
        ASSERT_TRUE(pad->sample);
        EXPECT_EQ(*pad->sample, DrumPadSample{});
        EXPECT_NE(json::write(*pad, json::Layout::compact).find(R"("sample":{"source_id":0,"source_path":"","gain_db":0.0})"),
                  std::string::npos);
        auto back = json::read<DrumPad>(json::write(*pad));
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ(*back, *pad);
    }
    {
        // Positional pads follow the order name, note, color, mute, solo, sample, seq. The nested
        // sample stops after two of its three values and the gain takes its default.
        auto rack = json::read<DrumRackData>(R"({"active_pad": 12, "pads": [["A", 1, [1, 2, 3], true, false, [7, "x.wav"], )" +
                                             seq() + "]]}");
        ASSERT_TRUE(rack) << rack.error();
        EXPECT_EQ(rack->active_pad, 12u);
        ASSERT_EQ(rack->pads.size(), 1u);
        EXPECT_TRUE(rack->pads[0].mute);
        EXPECT_EQ(rack->pads[0].sample->source_id, 7u);
        EXPECT_EQ(rack->pads[0].sample->source_path, "x.wav");
    }
    struct Case {
        std::string text;
        const char* error;
    };
    // For arrays, the reported length is the position of the first required value that is absent.
    // `["K", 36, [1, 2, 3]]` has three elements but reports 6, because mute, solo and sample fall
    // back to defaults and reading fails at seq. `["K"]` already stops at position 1, the note. A
    // color with too many parts fails as trailing characters, not as a wrong length.
    const Case cases[] = {
        {R"({"name": "K", "note": 36})", "missing field `seq`"},
        {R"({"note": 36})", "missing field `name`"},
        {R"(["K", 36, [1, 2, 3], false, false, null])", "invalid length 6, expected struct DrumPad with 7 elements"},
        {R"(["K", 36, [1, 2, 3]])", "invalid length 6"},
        {R"(["K"])", "invalid length 1"},
        {R"([])", "invalid length 0"},
        {R"({"name": "K", "note": 256, "seq": )" + seq() + "}", "invalid value"},
        {R"({"name": "K", "note": 1, "color": [1, 2, 3, 4], "seq": )" + seq() + "}", "trailing characters"},
        {R"({"name": "K", "note": 1, "color": [1, 2, 256], "seq": )" + seq() + "}", "invalid value"},
    };
    for (const Case& k : cases) expect_fails<DrumPad>(k.text, k.error, k.text.c_str());
    expect_fails<DrumRackData>(R"({"pads": {}})", "invalid type", "pads not an array");
    expect_fails<DrumRackData>(R"({"active_pad": 1.5})", "invalid", "fractional active pad");
}

TEST(PatternBankJson, DefaultsAndFailures) {
    const std::string four = "[" + seq() + "," + seq() + "," + seq() + "," + seq() + "]";
    // `chain_position` and `fill_bank` are left out here and must come back as 0 and bank A. They
    // are also the last two positions, which is why the four-element array below reads the same.
    auto banks = json::read<PatternBankData>(R"({"patterns": )" + four +
                                             R"(, "active_bank": "C", "chain": ["A", "D"], "chain_active": true})");
    ASSERT_TRUE(banks) << banks.error();
    EXPECT_EQ(banks->active_bank, PatternBank::C);
    EXPECT_EQ(banks->chain, (std::vector<PatternBank>{PatternBank::A, PatternBank::D}));
    EXPECT_EQ(banks->chain_position, 0u);
    EXPECT_EQ(banks->fill_bank, PatternBank::A);
    auto positional = json::read<PatternBankData>("[" + four + R"(, "C", ["A", "D"], true])");
    ASSERT_TRUE(positional) << positional.error();
    EXPECT_EQ(*positional, *banks);

    // The pattern array has a fixed size, so three patterns are an error; the reader does not fill
    // up the missing one.
    const std::string three = "[" + seq() + "," + seq() + "," + seq() + "]";
    expect_fails<PatternBankData>(R"({"patterns": )" + three + R"(, "active_bank": "A", "chain": [], "chain_active": false})",
                                  "invalid length 3", "three patterns");
    expect_fails<PatternBankData>(R"({"patterns": )" + four + R"(, "chain": [], "chain_active": false})",
                                  "missing field `active_bank`", "no active bank");
    // Three elements end before `chain_active`, which has no default, so the read fails at
    // position 3.
    expect_fails<PatternBankData>("[" + four + R"(, "A", []])", "invalid length 3", "short array");
    expect_fails<PatternBankData>(R"({"patterns": )" + four + R"(, "active_bank": "E", "chain": [], "chain_active": false})",
                                  "unknown variant `E`", "bank E");
}
