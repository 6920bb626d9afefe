// The reverb panel: it edits the reverb's own six values (the decay display reads them too),
// and its header turns the slot into a convolution reverb and back.

#include "fx_fixture.hpp"

#include "builtin_fx/factory.hpp"

#include <algorithm>

namespace plix::devices::fx::test {
namespace {

// reverb_panel takes further arguments, as the impulse response test shows, so it does not fit the
// one-argument function type that the rig's body is given elsewhere.
void plain_reverb(FxPanelArgs& a) { reverb_panel(a); }

std::vector<float> reverb_values() { return new_effect_values("Reverb"); }
// What a kind starts from when the switch makes it: the new effect's values, filled up to its
// table's length with the table's defaults.
std::vector<float> starting_values(const char* fx_type) {
    auto v = new_effect_values(fx_type);
    // A default is added only when its index is the next free place: two values and a table of 0
    // to 4 gain entries 2, 3 and 4. This relies on the table rising by index, since an entry met
    // too early is passed over.
    for (const auto& d : builtin_fx::value_table_for_name(fx_type))
        if (v.size() == d.index) v.push_back(d.default_value);
    return v;
}

TEST(ReverbPanelDisplay, DecayFollowsTheReverbsOwnValues) {
    auto v = reverb_values();
    ASSERT_EQ(v.size(), 6u) << "room size, damping, width, mix, pre-delay (ms), freeze";
    v[0] = 1.0f;  // size
    v[1] = 0.0f;  // damping
    v[4] = 50.0f;
    auto d = reverb_decay(v);
    // The slot holds milliseconds and the display seconds, so 50 becomes 0.05. The curve starts at
    // that moment, not at zero.
    EXPECT_FLOAT_EQ(d.pre_delay, 0.05f);
    EXPECT_FLOAT_EQ(d.t.front(), 0.05f);
    EXPECT_FLOAT_EQ(d.level.front(), 0.65f);
    EXPECT_FLOAT_EQ(d.level.back(), 0.65f) << "a full room without damping does not decay";
    v[1] = 1.0f;
    v[0] = 0.0f;
    d = reverb_decay(v);
    // The smallest room with full damping is the other extreme: the expected level is about
    // 1.3e-8, practically silence.
    EXPECT_NEAR(d.level.back(), 0.65f * std::exp(-6.0f * 2.95f), 1e-6f);
    v[4] = 150.0f;
    EXPECT_FLOAT_EQ(reverb_decay(v).pre_delay, 0.1f) << "the effect plays pre-delay to its table's 100 ms";
    v[4] = 900.0f;
    EXPECT_FLOAT_EQ(reverb_decay(v).pre_delay, 0.1f);
    // Size 0 and damping 1 are still set, the fastest decay tried above, so a flat curve shows
    // that freeze overrides both. Its level is 0.6, not the usual starting 0.65.
    v[5] = 1.0f;
    d = reverb_decay(v);
    EXPECT_TRUE(d.frozen);
    EXPECT_TRUE(std::all_of(d.level.begin(), d.level.end(), [](float l) { return l == 0.6f; }));
}

TEST(ReverbPanelBody, EachControlSendsTheReverbsOwnIndex) {
    const struct {
        const char* label;
        std::uint64_t index;
    } knobs[] = {{"Size", 0}, {"Damp", 1}, {"Width", 2}, {"Mix", 3}, {"PreDly", 4}};
    HeadlessUi ui;
    for (const auto& k : knobs) {
        // Every knob starts mid-range, which leaves the upward drag room to change it. A new rig
        // for each knob keeps earlier commands out of the count.
        PanelRig rig("Reverb", {0.5f, 0.5f, 0.5f, 0.5f, 50, 0});
        drag(ui, rig.body(plain_reverb), k.label, ImVec2(0, -10));
        const auto sent = rig.ch.sent();
        ASSERT_EQ(sent.size(), 1u) << k.label;
        EXPECT_EQ(single_param(sent[0])->param, k.index) << k.label;
    }
    PanelRig rig("Reverb");
    auto body = rig.body(plain_reverb);
    ASSERT_TRUE(click(ui, body, "Freeze"));
    ASSERT_EQ(rig.slot.values.size(), 6u);
    const auto sent = rig.ch.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(single_param(sent[0])->param, 5u);
    EXPECT_FLOAT_EQ(rig.slot.values[5], 1);
    ui.frame(body);
    ui.frame(body);
    EXPECT_NE(ui.window().widgets.find("decay:frozen"), nullptr);
}

TEST(ReverbPanelMode, TheTrimmedImpulseResponseTravelsToTheConvolutionReverb) {
    // A tenth of 1001 is about 100 and is raised to the minimum of 256, but the minimum gives way
    // when only 100 samples exist. Odd results drop to even ones: 1001 becomes 1000, and half of
    // 9999 becomes 4998.
    EXPECT_EQ(trimmed_ir_length(1001, 0.1f), 256u);
    EXPECT_EQ(trimmed_ir_length(1001, 1.0f), 1000u);
    EXPECT_EQ(trimmed_ir_length(100, 0.5f), 100u) << "never more than there is";
    EXPECT_EQ(trimmed_ir_length(9999, 0.5f), 4998u);
    EXPECT_EQ(trimmed_ir_length(0, 0.5f), 0u);

    HeadlessUi ui;
    PanelRig rig("Reverb", reverb_values());
    rig.slot.ir_path = "/tmp/hall.wav";
    const std::vector<float> ir(1001, 0.25f);
    // The body is built by hand because the impulse response and the trim have to be passed in.
    // The 1001 samples at 0.1 are the first case above, hence the 256 expected below.
    auto body = [&] {
        in_window([&] {
            auto a = rig.args();
            reverb_panel(a, &ir, 0.1f);
        });
    };
    ASSERT_TRUE(click(ui, body, "Convolution"));
    const auto sent = rig.ch.sent();
    ASSERT_EQ(sent.size(), 2u);
    // The order matters: the impulse response is meant for the convolution reverb, so the replace
    // that puts it into the slot has to come first.
    const auto* replace = sent[0].get_if<cmd::ReplaceEffect>();
    ASSERT_NE(replace, nullptr);
    EXPECT_EQ(replace->kind, model::FxKind::ConvolutionReverb);
    EXPECT_EQ(replace->slot, 2u);
    EXPECT_EQ(replace->target.index, 1u);
    // The new effect travels inside the command, already built by the panel.
    EXPECT_NE(replace->prepared.effect, nullptr);
    const auto* install = sent[1].get_if<cmd::SetEffectImpulseResponse>();
    ASSERT_NE(install, nullptr);
    EXPECT_EQ(install->name, "/tmp/hall.wav");
    ASSERT_NE(install->impulse, nullptr);
    EXPECT_EQ(install->impulse->size(), 256u);
    EXPECT_EQ(rig.slot.fx_type, "ConvolutionReverb");
    EXPECT_EQ(rig.slot.values, starting_values("ConvolutionReverb")) << "the new kind starts from its own values";

    // Back again: a replace to the algorithmic reverb and no impulse response.
    PanelRig conv("ConvolutionReverb", {1, 0});
    // The header is drawn alone here, since the switch needs nothing from the rest of the panel.
    ASSERT_TRUE(click(ui, conv.body([](FxPanelArgs& a) { (void)reverb_mode_header(a); }), "Algorithmic"));
    const auto back = conv.ch.sent();
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].get_if<cmd::ReplaceEffect>()->kind, model::FxKind::Reverb);
    EXPECT_EQ(conv.slot.fx_type, "Reverb");
    EXPECT_EQ(conv.slot.values, starting_values("Reverb"));
}

TEST(ReverbPanelMode, ARowReverbKeepsItsKind) {
    HeadlessUi ui;
    PanelRig rig("Reverb", reverb_values());
    // A reverb that is a row of the sequenced effect is not offered the switch. The button found
    // in the previous test must be missing once the target is a row.
    rig.target = {FxParamTarget::Tag::SequencedTrackRow, 1, 2, 0};
    auto body = rig.body(plain_reverb);
    ui.frame(body);
    ui.frame(body);
    EXPECT_EQ(ui.window().widgets.find("Convolution"), nullptr);
}

}  // namespace
}  // namespace plix::devices::fx::test
