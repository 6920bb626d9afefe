// The lane chooser's data: categories in display order, lane ids by target, the per-clip
// marking, and the values a new lane starts from.

#include "arrangement/lane_targets.hpp"

#include <gtest/gtest.h>

namespace plix::arrangement {
namespace {

namespace at = model::autom_target;

// Builds parameter descriptions in memory and compares what the lane functions derive from them:
// category names, numeric ids and the fields of a new lane. The builder gives every parameter the
// range -60 to 6, so a test can recognise that range in the lane made from it. The tests share no
// state, and each calls the functions directly.
commands::AutomatableParam param(std::string name, std::string group, model::AutomTarget target, float value = 0.5f) {
    commands::AutomatableParam p;
    p.name = std::move(name);
    p.group = std::move(group);
    p.target = target;
    p.min = -60.0f;
    p.max = 6.0f;
    p.value = value;
    return p;
}

TEST(AutomationChooser, CategoriesPutTrackFirstAndMidiCcSecond) {
    const std::vector<commands::AutomatableParam> list = {
        param("Cutoff", "Synth", at::SynthParam{4}), param("Volume", "Track", at::TrackVolume{}),
        param("Mix", "Reverb", at::FxParam{0, 1}), param("Pan", "Track", at::TrackPan{})};
    // Synth leads the list, yet Track comes out first, and once for its two parameters. An
    // effect's group gains a prefix, so Reverb turns into FX: Reverb.
    EXPECT_EQ(lane_categories(list), (std::vector<std::string>{"Track", "MIDI CC", "Synth", "FX: Reverb"}));
    // MIDI CC needs no listed parameter, while Track is left out when the list has none.
    EXPECT_EQ(lane_categories({list[0]}), (std::vector<std::string>{"MIDI CC", "Synth"}));
    EXPECT_EQ(lane_categories({}), (std::vector<std::string>{"MIDI CC"}));
}

TEST(AutomationChooser, LaneIdsByTarget) {
    struct Case {
        model::AutomTarget target;
        std::uint32_t track_id, clip_id;
    };
    // The effect row fits 3000 + 2 x 100 + 3 = 3203. Synth and plugin parameters keep their own
    // number in both columns.
    const Case cases[] = {
        {at::TrackVolume{}, 0, 0},          {at::TrackPan{}, 1, 0},
        {at::TrackTrim{}, 2, 0},            {at::SynthParam{42}, 42, 42},
        {at::FxParam{2, 3}, 3203, 0},       {at::PluginParam{9}, 9, 9},
        {at::MidiCC{7}, 5007, 5007},        {at::MasterFxParam{1, 4}, 6104, 0},
        {at::ReturnFxParam{1, 2, 3}, 17203, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(track_lane_param_id(c.target), c.track_id) << c.track_id;
        EXPECT_EQ(clip_lane_param_id(c.target), c.clip_id) << c.track_id;
    }
}

TEST(AutomationChooser, APerClipLaneIsMarkedWithItsSlot) {
    auto lane = lane_for_param(param("Cutoff", "Synth", at::SynthParam{4}), true, nullptr);
    const auto track_wide = lane_for_param(param("Cutoff", "Synth", at::SynthParam{4}), false, nullptr);
    scope_lane_to_slot(lane, 2);
    EXPECT_EQ(lane.param_name, "[C3] Cutoff");
    EXPECT_EQ(lane.clip_scope, std::optional<std::uint64_t>(2));
    // Slot 2 gives the mask 0x80020000 and so the id 0x80020004. The high bit keeps the mask
    // nonzero even for slot 0.
    EXPECT_EQ(lane.param_id, 4u ^ ((2u << 16) | 0x80000000u));
    EXPECT_NE(lane.param_id, track_wide.param_id);
}

TEST(AutomationChooser, ANewLaneStartsFromTheListedValueOrTheStoredParameter) {
    project::TrackState track;
    track.data.parameters[4] = 0.25f;
    const auto vol = lane_for_param(param("Volume", "Track", at::TrackVolume{}, 0.7f), false, &track);
    EXPECT_FLOAT_EQ(vol.default_value, 0.7f);
    EXPECT_TRUE(vol.visible);
    EXPECT_FLOAT_EQ(vol.value_min, -60.0f);
    // The listed value is the builder's 0.5, so 0.25 can only come from the stored parameter 4.
    EXPECT_FLOAT_EQ(lane_for_param(param("Cutoff", "Synth", at::SynthParam{4}), false, &track).default_value, 0.25f);
    const auto cc = midi_cc_lane(7);
    EXPECT_EQ(cc.param_id, 5007u);
    // rfind from position 0 is a prefix test; the name after the dash stays open.
    EXPECT_EQ(cc.param_name.rfind("CC7 \u2013 ", 0), 0u);
    EXPECT_FLOAT_EQ(cc.default_value, 64.0f);
    EXPECT_FLOAT_EQ(cc.value_max, 127.0f);
}

}  // namespace
}  // namespace plix::arrangement
