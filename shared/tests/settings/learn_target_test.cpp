/*
 * Checks the texts a learn target can turn into: JSON for storage, a debug text that also serves
 * as sort key, and a short label for display. One table with a target of every kind feeds both the
 * round-trip test and the note test, so a new kind is entered there once. Reading is tested more
 * widely than writing, because it accepts several JSON forms that serialize does not produce and
 * must explain each refusal.
 */
#include "settings/learn_target.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace plix::midi_learn {
namespace {

namespace t = target;

// Dereferences the parse result unchecked, so it may only be given literals that are well-formed
// ids.
Uuid uuid(const char* text) { return *Uuid::parse(text); }

struct Kind {
    LearnTarget target;
    const char* text;
    const char* label;
};

// One target of every kind, with its text form and label.
std::vector<Kind> every_kind() {
    // Labels count tracks, returns, scenes and clips from one but leave slots and parameters
    // counted from zero: track_index 2 shows as T3, while slot 0 and parameter 3 show as fx0.3. Of
    // the modulator id only the first four digits, a1b2, reach the label.
    const Uuid mod = uuid("a1b2c3d4-0000-4000-8000-00000000000f");
    return {
        {t::PluginParam{0, 7}, "PluginParam { track_index: 0, param_id: 7 }", "T1 plug #7"},
        {t::ModulatorParam{2, mod, 4},
         "ModulatorParam { track_index: 2, modulator_id: a1b2c3d4-0000-4000-8000-00000000000f, param_id: 4 }", "T3 mod a1b2 p4"},
        {t::FxParam{1, 0, 0}, "FxParam { track_index: 1, slot_index: 0, param_index: 0 }", "T2 fx0.0"},
        {t::ReturnFxParam{0, 2, 5}, "ReturnFxParam { return_index: 0, slot_index: 2, param_index: 5 }", "R1 fx2.5"},
        {t::MasterFxParam{0, 3}, "MasterFxParam { slot_index: 0, param_index: 3 }", "M fx0.3"},
        {t::MidiFxParam{4, 1, 2}, "MidiFxParam { track_index: 4, slot_index: 1, param_index: 2 }", "T5 mfx1.2"},
        {t::TrackVolume{3}, "TrackVolume { track_index: 3 }", "T4 vol"},
        {t::TrackPan{0}, "TrackPan { track_index: 0 }", "T1 pan"},
        {t::TrackMute{1}, "TrackMute { track_index: 1 }", "T2 mute"},
        {t::TrackSolo{1}, "TrackSolo { track_index: 1 }", "T2 solo"},
        {t::TrackArm{1}, "TrackArm { track_index: 1 }", "T2 arm"},
        {t::TrackStop{9}, "TrackStop { track_index: 9 }", "T10 stop"},
        {t::MasterVolume{}, "MasterVolume", "Master vol"},
        {t::Bpm{}, "Bpm", "BPM"},
        {t::Swing{}, "Swing", "Swing"},
        {t::SceneLaunch{0}, "SceneLaunch { scene_index: 0 }", "Scene 1"},
        {t::ClipLaunch{1, 3}, "ClipLaunch { track_index: 1, clip_index: 3 }", "T2 Clip 4"},
        {t::StopAllClips{}, "StopAllClips", "Stop all"},
        {t::TransportPlay{}, "TransportPlay", "Play"},
        {t::TransportStop{}, "TransportStop", "Stop"},
        {t::TransportRecord{}, "TransportRecord", "Record"},
        {t::TransportRecordStop{}, "TransportRecordStop", "Stop Rec"},
    };
}

TEST(LearnTarget, EveryKindRoundTripsThroughJsonWithItsTextAndLabel) {
    const auto kinds = every_kind();
    // Fails as soon as the variant gains an alternative that the table lacks.
    ASSERT_EQ(kinds.size(), std::variant_size_v<LearnTarget>);
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        const auto& k = kinds[i];
        // The rows must stand in the order of the variant's alternatives. With the size check
        // above, this proves that each kind occurs exactly once.
        EXPECT_EQ(k.target.index(), i);
        const std::string json = serialize(k.target);
        auto back = deserialize_target(json);
        ASSERT_TRUE(back) << json << ": " << back.error();
        EXPECT_EQ(*back, k.target) << json;
        EXPECT_EQ(debug_text(k.target), k.text);
        EXPECT_EQ(short_label(k.target), k.label);
    }
    EXPECT_EQ(serialize(t::Bpm{}), "\"Bpm\"");
    EXPECT_EQ(serialize(t::FxParam{0, 1, 12}), R"({"FxParam":{"track_index":0,"slot_index":1,"param_index":12}})");
}

TEST(LearnTarget, ReadingAcceptsTheWrittenAndTheAlternativeForms) {
    const Uuid mod = uuid("a1b2c3d4-0000-4000-8000-00000000000f");
    // A kind without fields may carry null, fields may come in any order or as a bare array in
    // declaration order, and unknown fields are skipped even when nested. The two large numbers
    // are the highest 32-bit and 64-bit values; a reader that went through double would round the
    // second one up to 2^64.
    const std::pair<const char*, LearnTarget> good[] = {
        {R"({"Bpm": null})", t::Bpm{}},
        {R"({"TrackPan": {"track_index": 4, "colour": [1, {"x": 2}]}})", t::TrackPan{4}},
        {R"({"FxParam": {"param_index": 3, "track_index": 1, "slot_index": 2}})", t::FxParam{1, 2, 3}},
        {R"({"FxParam": [1, 2, 3]})", t::FxParam{1, 2, 3}},
        {R"({"ModulatorParam": {"track_index": 0, "modulator_id": "a1b2c3d4-0000-4000-8000-00000000000f", "param_id": 4294967295}})",
         t::ModulatorParam{0, mod, 4294967295u}},
        {R"({"SceneLaunch": {"scene_index": 18446744073709551615}})", t::SceneLaunch{18446744073709551615u}},
    };
    for (const auto& [text, want] : good) {
        auto r = deserialize_target(text);
        ASSERT_TRUE(r) << text << ": " << r.error();
        EXPECT_EQ(*r, want) << text;
    }
    // Each row pairs a text with a fragment that its error must contain. 4294967296 is one more
    // than param_id can hold and has to be refused, not wrapped round to 0.
    const std::pair<const char*, const char*> bad[] = {
        {R"("FxParam")", "invalid type: unit variant"},
        {R"("bpm")", "unknown variant `bpm`"},
        {R"({"TrackPan": {}})", "missing field `track_index`"},
        {R"({"TrackPan": {"track_index": -1}})", "invalid value"},
        {R"({"TrackPan": {"track_index": 1.5}})", "invalid"},
        {R"({"TrackPan": {"track_index": 1, "track_index": 2}})", "duplicate field `track_index`"},
        {R"({"PluginParam": {"track_index": 0, "param_id": 4294967296}})", "invalid value"},
        {R"({"FxParam": [1, 2]})", "invalid length"},
        {R"({"ModulatorParam": {"track_index": 0, "modulator_id": "not-a-uuid", "param_id": 1}})", "invalid"},
        {R"({"Bpm": null, "Swing": null})", ""},
    };
    for (const auto& [text, want] : bad) {
        auto r = deserialize_target(text);
        ASSERT_FALSE(r) << text;
        EXPECT_NE(r.error().find(want), std::string::npos) << text << ": " << r.error();
    }
    // The byte 0xff cannot occur in valid UTF-8, so the file reader must refuse it even inside a
    // string. The next line reads the same text without that byte, which shows that the byte alone
    // is the cause.
    EXPECT_FALSE(deserialize_target_file("\"Bpm\xff\""));
    EXPECT_TRUE(deserialize_target_file("\"Bpm\""));
}

TEST(LearnTarget, ModulatorsDifferingInTheLastDigitAreDifferentKeysWithOneLabel) {
    const LearnTarget a = t::ModulatorParam{0, uuid("a1b2c3d4-0000-4000-8000-00000000000e"), 1};
    const LearnTarget b = t::ModulatorParam{0, uuid("a1b2c3d4-0000-4000-8000-00000000000f"), 1};
    // Both labels are "T1 mod a1b2 p1", so a label can't identify a target; comparison has to use
    // the full id.
    EXPECT_NE(a, b);
    EXPECT_EQ(short_label(a), short_label(b));
}

TEST(LearnTarget, ListsSortByTextByteForByte) {
    std::vector<LearnTarget> list = {t::TransportPlay{}, t::TrackVolume{2}, t::FxParam{0, 0, 0}, t::TrackVolume{9},
                                     t::TrackVolume{10}, t::ClipLaunch{5, 5}};
    // Indexes are compared as text, not as numbers: track 10 comes before track 2 because '1'
    // sorts before '2'. Likewise TrackVolume precedes TransportPlay, as 'c' is less than 'n' at
    // the fourth letter.
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return debug_text(a) < debug_text(b); });
    const std::vector<LearnTarget> want = {t::ClipLaunch{5, 5}, t::FxParam{0, 0, 0}, t::TrackVolume{10},
                                           t::TrackVolume{2},   t::TrackVolume{9},  t::TransportPlay{}};
    EXPECT_EQ(list, want);
}

TEST(LearnTarget, OnlySwitchesAndTriggersTakeNotes) {
    // Labels are gathered in table order, so reordering every_kind also changes the list expected
    // here. Continuous values such as volume, pan, tempo and swing must stay out of it.
    std::vector<std::string> taking;
    for (const auto& k : every_kind())
        if (note_triggerable(k.target)) taking.push_back(k.label);
    EXPECT_EQ(taking, (std::vector<std::string>{"T2 mute", "T2 solo", "T2 arm", "T10 stop", "Scene 1", "T2 Clip 4", "Stop all",
                                                "Play", "Stop", "Record", "Stop Rec"}));
}

}  // namespace
}  // namespace plix::midi_learn
