// The value rules of a binding, as tables: the four controller modes, 14-bit pairs, pickup,
// switches and triggers at the middle, ranges, and the value echoed back.

#include "commands/engine_command.hpp"
#include "midi_learn/midi_learn_state.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace plix::midi_learn {
namespace {

namespace cmd = commands::cmd;

// A state with one binding on channel 0, the commands it sends read back.
class Binding {
public:
    Binding(LearnTarget target, MidiBinding source, float min = 0, float max = 1, std::optional<float> last = std::nullopt,
            bool feedback = false)
        : target_(target) {
        auto [t, r] = rt::unbounded<commands::EngineCommand>();
        tx_ = std::move(t);
        rx_ = std::move(r);
        ctx_.command_tx = &tx_;
        state.rebuild_indexes({{target, StoredBinding{source, min, max, last, feedback}}});
    }
    // A message; the volume the engine was sent, if any.
    std::optional<float> cc(std::uint8_t controller, std::uint8_t value) {
        state.handle_control_change(0, controller, value, ctx_);
        std::optional<float> out;
        while (auto c = rx_.try_recv()) {
            if (auto* v = c->get_if<cmd::SetTrackVolume>()) out = v->volume;
            if (auto* m = c->get_if<cmd::SetTrackMute>()) mutes_.push_back(m->muted);
        }
        return out;
    }
    std::vector<bool> mutes() { return std::exchange(mutes_, {}); }
    float norm() const { return *state.bindings.at(target_).last_value_norm; }

    MidiLearnState state;

private:
    LearnTarget target_;
    commands::CommandSender tx_;
    commands::CommandReceiver rx_;
    ApplyContext ctx_;
    std::vector<bool> mutes_;
};

const LearnTarget volume = target::TrackVolume{0};

TEST(MidiBindings, AbsoluteValuesScaleIntoTheRangeEvenWhenItIsInverted) {
    const struct {
        float min, max;
        std::uint8_t value;
        float applied;
    } cases[] = {
        {0, 1, 0, 0.0f},       {0, 1, 127, 1.0f},     {0, 1, 64, 64 / 127.0f},
        {1, 0, 0, 1.0f},       {1, 0, 127, 0.0f},     {0.25f, 0.75f, 127, 0.75f},
        {-1, 1, 0, -1.0f},     {40, 240, 127, 240.0f},
    };
    for (const auto& c : cases) {
        Binding b(volume, {0, 7, std::nullopt, CcMode::Absolute}, c.min, c.max);
        const auto applied = b.cc(7, c.value);
        ASSERT_TRUE(applied) << c.min << ".." << c.max << " " << int(c.value);
        EXPECT_NEAR(*applied, c.applied, 1e-5) << c.min << ".." << c.max << " " << int(c.value);
        EXPECT_NEAR(b.norm(), c.value / 127.0f, 1e-6) << "the stored value is before scaling";
    }
}

TEST(MidiBindings, FourteenBitPairsCombineTheLatestOfBothHalves) {
    // Messages in order, each followed by the normalised value it applies.
    const struct {
        std::uint8_t controller, value;
        int combined;  // of 16383
    } steps[] = {
        {39, 5, 5},                // the low half alone: the high half counts as 0
        {7, 64, 64 * 128 + 5},     // high half first ...
        {39, 0, 64 * 128},         // ... then the low half: applied twice
        {39, 127, 64 * 128 + 127},
        {7, 127, 16383},
    };
    Binding b(volume, {0, 7, 39, CcMode::Absolute});
    for (const auto& s : steps) {
        ASSERT_TRUE(b.cc(s.controller, s.value)) << int(s.controller);
        EXPECT_FLOAT_EQ(b.norm(), s.combined / 16383.0f) << int(s.controller) << " " << int(s.value);
    }
    // The other channel's controllers are other keys.
    b.state.handle_control_change(1, 7, 0, {});
    EXPECT_FLOAT_EQ(b.norm(), 1.0f);
}

TEST(MidiBindings, RelativeModesStepFromTheRunningValue) {
    const float step = 1 / 127.0f;
    const struct {
        CcMode mode;
        std::optional<float> last;  // seeds the running value; none: the middle
        std::uint8_t value;
        float want;
    } cases[] = {
        {CcMode::RelSignedBit, 0.5f, 65, 0.5f + step},      {CcMode::RelSignedBit, 0.5f, 1, 0.5f - step},
        {CcMode::RelSignedBit, 0.5f, 64, 0.5f},             {CcMode::RelSignedBit, 0.5f, 0, 0.5f},
        {CcMode::RelSignedBit, 0.5f, 0x45, 0.5f + 5 * step}, {CcMode::RelTwosComp, 0.5f, 127, 0.5f - step},
        {CcMode::RelTwosComp, 0.5f, 3, 0.5f + 3 * step},    {CcMode::RelTwosComp, 1.0f, 1, 1.0f},
        {CcMode::RelTwosComp, 0.0f, 64, 0.0f},              {CcMode::RelBinaryOffset, 0.5f, 63, 0.5f - step},
        {CcMode::RelBinaryOffset, 0.5f, 64, 0.5f},          {CcMode::RelBinaryOffset, std::nullopt, 70, 0.5f + 6 * step},
        {CcMode::RelBinaryOffset, 0.2f, 0, 0.0f},
    };
    for (const auto& c : cases) {
        Binding b(volume, {0, 7, 39, c.mode}, 0, 1, c.last, true);
        ASSERT_TRUE(b.cc(7, c.value)) << "a relative step is always applied";
        EXPECT_NEAR(b.norm(), c.want, 1e-6) << int(c.mode) << " " << int(c.value);
        ASSERT_EQ(b.state.feedback_queue.size(), 1u) << "and echoed, even without a step";
        EXPECT_EQ(b.state.feedback_queue.back().value, std::lround(c.want * 127));
        // The low-half controller of a relative binding steps it too.
        EXPECT_TRUE(b.cc(39, c.value));
    }
}

TEST(MidiBindings, PickupEngagesOnlyWhenTheControllerReachesTheStoredValue) {
    const struct {
        std::optional<float> stored;
        std::vector<std::pair<std::uint8_t, bool>> moves;  // value, applied
    } cases[] = {
        {0.5f, {{25, false}, {57, false}, {70, true}, {10, true}}},  // rising across
        {0.5f, {{63, true}, {0, true}}},                             // the first message within a step
        {0.5f, {{110, false}, {90, false}, {40, true}}},             // falling across
        {0.5f, {{62, false}, {62, false}, {64, true}}},              // 62 is more than a step away
        {std::nullopt, {{3, true}}},                                 // nothing stored: engaged at once
    };
    for (const auto& c : cases) {
        Binding b(volume, {0, 7, std::nullopt, CcMode::Absolute}, 0, 1, c.stored);
        b.state.apply_request(request::SetTakeover{TakeoverMode::Pickup});
        for (const auto& [value, applied] : c.moves)
            EXPECT_EQ(b.cc(7, value).has_value(), applied) << int(value) << " stored " << c.stored.value_or(-1);
    }
    // Jump applies everything; a relative binding is never held back.
    Binding jump(volume, {0, 7, std::nullopt, CcMode::Absolute}, 0, 1, 0.5f);
    EXPECT_TRUE(jump.cc(7, 0));
    Binding rel(volume, {0, 7, std::nullopt, CcMode::RelBinaryOffset}, 0, 1, 0.5f);
    rel.state.apply_request(request::SetTakeover{TakeoverMode::Pickup});
    EXPECT_TRUE(rel.cc(7, 0));
}

TEST(MidiBindings, SwitchesFollowAndTriggersFireFromTheMiddle) {
    const struct {
        float min, max;
        std::uint8_t value;
        bool on;
    } cases[] = {{0, 1, 63, false}, {0, 1, 64, true}, {0, 1, 127, true}, {0, 1, 0, false}, {1, 0, 0, true}, {1, 0, 127, false}};
    for (const auto& c : cases) {
        Binding mute(target::TrackMute{2}, {0, 9, std::nullopt, CcMode::Absolute}, c.min, c.max);
        mute.cc(9, c.value);
        EXPECT_EQ(mute.mutes(), std::vector<bool>{c.on}) << int(c.value) << " in " << c.min << ".." << c.max;
        ASSERT_EQ(mute.state.ui_updates.size(), 1u);
        EXPECT_EQ(mute.state.ui_updates.back().kind, LearnMirrorUpdate::Kind::Mute);
        EXPECT_EQ(mute.state.ui_updates.back().flag, c.on);
        EXPECT_EQ(mute.state.ui_updates.back().track, 2u);

        for (const LearnTarget trigger : {LearnTarget(target::TrackStop{1}), LearnTarget(target::TransportPlay{})}) {
            Binding b(trigger, {0, 9, std::nullopt, CcMode::Absolute}, c.min, c.max);
            b.cc(9, c.value);
            EXPECT_EQ(b.state.action_queue.size(), c.on ? 1u : 0u) << int(c.value);
        }
        // A clip launch never fires from a controller, whatever its value.
        Binding clip(target::ClipLaunch{1, 3}, {0, 9, std::nullopt, CcMode::Absolute}, c.min, c.max);
        clip.cc(9, c.value);
        EXPECT_TRUE(clip.state.action_queue.empty()) << int(c.value);
    }
    // A button sending 127 when pressed and 0 when released fires once per press.
    Binding scene(target::SceneLaunch{4}, {0, 9, std::nullopt, CcMode::Absolute});
    for (std::uint8_t v : {127, 0, 127, 0}) scene.cc(9, v);
    ASSERT_EQ(scene.state.action_queue.size(), 2u);
    EXPECT_EQ(scene.state.action_queue.front(), (LearnTrigger{LearnTrigger::Kind::LaunchScene, 4, 0}));
}

TEST(MidiBindings, FeedbackCarriesTheNormalisedValueRoundedHalfAway) {
    const struct {
        float n;
        std::uint8_t sent;
    } cases[] = {{0.5f, 64}, {1.0f, 127}, {0.0f, 0}, {1.3f, 127}, {-0.2f, 0}, {63.4f / 127, 63}};
    for (const auto& c : cases) {
        Binding b(volume, {15, 7, 39, CcMode::Absolute}, 10, 20, std::nullopt, true);
        b.state.apply_value(volume, c.n, {});
        ASSERT_EQ(b.state.feedback_queue.size(), 1u);
        EXPECT_EQ(b.state.feedback_queue.front(), (FeedbackItem{15, 7, c.sent})) << c.n << ": on the high controller only";
    }
}

}  // namespace
}  // namespace plix::midi_learn
