/*
 * Checks the controller templates and the JSON forms of their learn targets. The built-in list is
 * compared entry by entry, since its order and numbers are fixed. The reader is then fed short,
 * positional and broken texts through DeviceTemplate::deserialize, whose result holds either a
 * template or an error text. The last test goes straight to the JSON layer and takes one value of
 * each learn target through write and read, tying the variant's index to the name table.
 */
#include "settings/device_template.hpp"

#include <gtest/gtest.h>

namespace plix::midi_learn {
namespace {

TEST(BuiltinTemplates, ThreeInFixedOrderWithTheirBindings) {
    // Capturing must start before the call and end right after it, so that a message printed while
    // the built-in templates are put together fails the test.
    testing::internal::CaptureStderr();
    auto list = builtin_templates();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // This has to be an ASSERT, because the lines below index the list and would read past its end
    // if it were shorter.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].name, "Generic 8-Fader");
    EXPECT_EQ(list[1].name, "Generic 8-Knob");
    EXPECT_EQ(list[2].name, "Transport + Master");
    // The text counts channels from 1 while the bindings count from 0, so "channel 1" here is the
    // channel 0 expected in the loop below.
    EXPECT_EQ(list[2].description,
              "Transport buttons on channel 1 CC 51-53 (Play/Stop/Record), master fader on CC 7, BPM on CC 14 (40..240).");
    for (const auto& t : list) {
        EXPECT_EQ(t.schema_version, 1u);
        for (const auto& b : t.bindings) {
            EXPECT_EQ(b.channel, 0);
            EXPECT_FALSE(b.cc_lsb);
            EXPECT_EQ(b.mode, CcMode::Absolute);
        }
    }
    ASSERT_EQ(list[0].bindings.size(), 8u);
    ASSERT_EQ(list[1].bindings.size(), 8u);
    // Faders run from CC 41 to 48 and knobs from CC 21 to 28, so i = 7 gives 48 and 28. The sum is
    // an int, hence the cast back to a byte inside the braces. Volume spans 0 to 1, but pan spans
    // -1 to 1.
    for (std::uint8_t i = 0; i < 8; ++i) {
        EXPECT_EQ(list[0].bindings[i], (TemplateBinding{target::TrackVolume{i}, 0, std::uint8_t(41 + i), std::nullopt,
                                                        CcMode::Absolute, 0.0f, 1.0f}));
        EXPECT_EQ(list[1].bindings[i], (TemplateBinding{target::TrackPan{i}, 0, std::uint8_t(21 + i), std::nullopt,
                                                        CcMode::Absolute, -1.0f, 1.0f}));
    }
    // The order matters, as bindings are matched by position. Bpm sits at index 5, which is the
    // index the range check at the end relies on.
    const std::vector<std::pair<LearnTarget, std::uint8_t>> transport = {
        {target::TransportPlay{}, 51}, {target::TransportStop{}, 52}, {target::TransportRecord{}, 53},
        {target::StopAllClips{}, 54},  {target::MasterVolume{}, 7},   {target::Bpm{}, 14},
        {target::Swing{}, 15},
    };
    ASSERT_EQ(list[2].bindings.size(), transport.size());
    for (std::size_t i = 0; i < transport.size(); ++i) {
        EXPECT_EQ(list[2].bindings[i].target, transport[i].first);
        EXPECT_EQ(list[2].bindings[i].cc, transport[i].second);
    }
    EXPECT_EQ(list[2].bindings[5].min, 40.0f);
    EXPECT_EQ(list[2].bindings[5].max, 240.0f);
}

TEST(DeviceTemplateReader, DefaultsAndFailures) {
    // The first binding leaves out mode and gets Absolute, and its unknown member "feedback" is
    // skipped. Its min of 1 above its max of 0 is kept as written, not swapped or refused. The
    // second binding is an array, read in the order target, channel, cc, cc_lsb, mode, min, max.
    auto minimal = DeviceTemplate::deserialize(
        R"({"schema_version": 0, "name": "Mine", "bindings": [
              {"target": {"Bpm": null}, "channel": 1, "cc": 2, "cc_lsb": null, "min": 1, "max": 0, "feedback": true},
              ["TransportPlay", 0, 3, 35, "RelTwosComp", 0.0, 1.0]]})");
    ASSERT_TRUE(minimal) << minimal.error();
    EXPECT_EQ(minimal->description, "");
    EXPECT_EQ(minimal->bindings[0], (TemplateBinding{target::Bpm{}, 1, 2, std::nullopt, CcMode::Absolute, 1.0f, 0.0f}));
    EXPECT_EQ(minimal->bindings[1].cc_lsb, 35);
    EXPECT_EQ(minimal->bindings[1].mode, CcMode::RelTwosComp);
    // A whole template may also be an array, in the order schema version, name, description,
    // bindings. Here the description has to be present, even if empty, because position alone
    // identifies a field.
    auto positional = DeviceTemplate::deserialize(R"([1, "P", "", []])");
    ASSERT_TRUE(positional) << positional.error();

    // Each wanted text is only searched for within the error, so a fragment is enough. An array
    // that is too short reports its length, while one with a fifth element reports trailing
    // characters.
    const std::pair<const char*, const char*> bad[] = {
        {R"({"schema_version": 1, "name": "x"})", "missing field `bindings`"},
        {R"({"schema_version": 1, "bindings": []})", "missing field `name`"},
        {R"({"schema_version": 1, "name": "x", "bindings": [{"target": "Bpm", "channel": 0, "cc": 1, "min": 0}]})",
         "missing field `max`"},
        {R"({"schema_version": 1, "name": "x", "bindings": [{"target": "Bpm", "channel": 256, "cc": 1, "min": 0, "max": 1}]})",
         "invalid value"},
        {R"({"schema_version": 1, "name": "x", "name": "y", "bindings": []})", "duplicate field `name`"},
        {R"({"schema_version": 1, "name": "x", "bindings": []} x)", "trailing characters"},
        {R"([1, "P"])", "invalid length 2, expected struct DeviceTemplate with 4 elements"},
        {R"([1, "P", "", [], 5])", "trailing characters"},
        {R"({"schema_version": 1, "name": "x", "bindings": [["Bpm", 0, 1, null, "Absolute", 0.0]]})", "invalid length"},
        {R"({"schema_version": 1, "name": "x", "bindings": [{"target": "FxParam", "channel": 0, "cc": 1, "min": 0, "max": 1}]})",
         "invalid type: unit variant"},
        {R"({"schema_version": 1, "name": "x", "bindings": [{"target": "bpm", "channel": 0, "cc": 1, "min": 0, "max": 1}]})",
         "unknown variant `bpm`"},
    };
    for (auto [text, want] : bad) {
        auto r = DeviceTemplate::deserialize(text);
        ASSERT_FALSE(r) << text;
        EXPECT_NE(r.error().find(want), std::string::npos) << r.error();
    }
}

TEST(LearnTargetJson, FieldObjectsArraysAndStrictness) {
    // Wraps a target in a template that is otherwise valid, so a failure can only come from the
    // target text itself.
    auto read_target = [](const std::string& target) {
        return DeviceTemplate::deserialize(R"({"schema_version": 1, "name": "t", "bindings": [{"target": )" + target +
                                           R"(, "channel": 0, "cc": 1, "min": 0, "max": 1}]})");
    };
    // The unknown member is skipped together with its nested array, and the known field before it
    // is kept.
    auto pan = read_target(R"({"TrackPan": {"track_index": 2, "other": [1]}})");
    ASSERT_TRUE(pan) << pan.error();
    EXPECT_EQ(pan->bindings[0].target, LearnTarget(target::TrackPan{2}));
    auto mod = read_target(R"({"ModulatorParam": [1, "a1b2c3d4-0000-4000-8000-000000000001", 4]})");
    ASSERT_TRUE(mod) << mod.error();
    auto& m = std::get<target::ModulatorParam>(mod->bindings[0].target);
    EXPECT_EQ(m.modulator_id.to_string(), "a1b2c3d4-0000-4000-8000-000000000001");
    EXPECT_EQ(m.param_id, 4u);
    // In turn: a missing field, a negative index, an array one element too long, a number one
    // above the largest 32-bit unsigned value (4294967295), and an id that does not parse.
    EXPECT_FALSE(read_target(R"({"TrackPan": {}})"));
    EXPECT_FALSE(read_target(R"({"TrackPan": {"track_index": -1}})"));
    EXPECT_FALSE(read_target(R"({"TrackPan": [1, 2]})"));
    EXPECT_FALSE(read_target(R"({"PluginParam": {"track_index": 0, "param_id": 4294967296}})"));
    EXPECT_FALSE(read_target(R"({"ModulatorParam": [1, "not-a-uuid", 4]})"));
}

}  // namespace
}  // namespace plix::midi_learn

#include "settings/midi_learn_json.hpp"

namespace plix::midi_learn {
namespace {

TEST(LearnTargetJson, EveryVariantRoundTrips) {
    const Uuid id = Uuid::parse("a1b2c3d4-0000-4000-8000-00000000000f").value();
    // Listed in the order of the variant's alternatives, which is also the order of
    // kLearnTargetNames. A new alternative needs its place in both lists.
    const std::vector<LearnTarget> all = {
        target::PluginParam{0, 7}, target::ModulatorParam{2, id, 4}, target::FxParam{1, 0, 12},
        target::ReturnFxParam{1, 2, 3}, target::MasterFxParam{0, 3}, target::MidiFxParam{4, 5, 6},
        target::TrackVolume{3}, target::TrackPan{10}, target::TrackMute{1}, target::TrackSolo{2},
        target::TrackArm{3}, target::TrackStop{4}, target::MasterVolume{}, target::Bpm{}, target::Swing{},
        target::SceneLaunch{0}, target::ClipLaunch{1, 3}, target::StopAllClips{}, target::TransportPlay{},
        target::TransportStop{}, target::TransportRecord{}, target::TransportRecordStop{},
    };
    // Stops the test before the loop could index the name table out of range.
    ASSERT_EQ(all.size(), kLearnTargetNames.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].index(), i);
        std::string text = json::write(all[i]);
        EXPECT_NE(text.find(kLearnTargetNames[i]), std::string::npos) << text;
        auto back = json::read<LearnTarget>(text);
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ(*back, all[i]) << text;
    }
    // A target without fields is written as a bare string; one with fields becomes an object with
    // a single member named after it.
    EXPECT_EQ(json::write(LearnTarget(target::Bpm{})), "\"Bpm\"");
    EXPECT_EQ(json::write(LearnTarget(target::TrackVolume{3}), json::Layout::compact), R"({"TrackVolume":{"track_index":3}})");
}

}  // namespace
}  // namespace plix::midi_learn
