// What learning does to the bindings and their keys, what each request changes, and the frame's
// order: requests applied next frame, in the order queued.

#include "frame_fixture.hpp"

#include "app/update_logic/learn_requests.hpp"
#include "app/update_logic/midi_steps.hpp"
#include "midi_learn/midi_learn_state.hpp"
#include "devices/learn_queue.hpp"

#include <gtest/gtest.h>

namespace plix::app::update_logic::test {
namespace {

namespace cmd = commands::cmd;
namespace ml = midi_learn;
namespace t = ml::target;
using ml::LearnTarget;

// These tests act on the learn state that the app itself holds. Requests go straight into it
// through arm() and apply_request(), while messages go through handle_midi_message(), so most
// tests need no frame. The last test is the one that uses the request queue.
class MidiLearnStateTest : public FrameLogicTest {
protected:
    void SetUp() override {
        FrameLogicTest::SetUp();
        // The map path is moved under the test's root so that a save made by a frame stays in
        // there.
        app->windows.frame_logic.midi_map_path = (root / "midi_map.json").string();
        // The targets below name tracks 0 and 1, so both must exist before a message is handled.
        add_tracks(2);
    }
    ml::MidiLearnState& state() { return app->windows.frame_logic.shared.midi_learn; }
    // Takes effect at once, without the queue and without a frame, so the next message can already
    // complete the learning.
    void arm(const LearnTarget& target, float min = 0, float max = 1) { state().apply_request(ml::request::Arm{min, max, target}); }
    void cc(std::uint8_t number, std::uint8_t value) { handle_midi_message(*app, midi_msg::ControlChange{0, number, value}); }
    void note(std::uint8_t n) { handle_midi_message(*app, midi_msg::NoteOn{n, 100}); }
    // Reading takes the commands out of the channel: a second call reports only what was sent
    // since the first. The pickup test relies on this when it reads one volume and then expects
    // none.
    std::vector<float> volumes() {
        std::vector<float> out;
        for (auto& v : sent_of<cmd::SetTrackVolume>()) out.push_back(v.volume);
        return out;
    }
};

TEST_F(MidiLearnStateTest, LearningAControllerAppliesAtOnceAndMovesTheKeys) {
    const LearnTarget a = t::TrackVolume{0};
    const LearnTarget b = t::TrackVolume{1};
    // With nothing armed or bound a message is only remembered.
    cc(41, 9);
    // Remembered values are keyed by channel and controller number, here channel 0 and CC 41.
    EXPECT_EQ(state().last_cc_values.at({0, 41}), 9);
    EXPECT_TRUE(state().bindings.empty());
    // The exchange reads the flag and resets it, so the check after the learning sees that step's
    // change and no earlier one.
    EXPECT_FALSE(std::exchange(state().changed, false));

    arm(a);
    // The message that completes the learning is also applied: 127/127 is 1.0, which the range 0
    // to 1 leaves at volume 1.0.
    cc(41, 127);
    EXPECT_EQ(volumes(), std::vector<float>{1.0f});
    EXPECT_EQ(state().bindings.at(a).last_value_norm, 1.0f);
    EXPECT_TRUE(state().pickup.at(a).engaged);
    // One request learns one controller; the next message must not be learned as well.
    EXPECT_FALSE(state().armed);
    EXPECT_TRUE(std::exchange(state().changed, false));

    // Learned again on CC 20: CC 41 drives nothing any more.
    arm(a);
    cc(20, 0);
    // Drops the volume that learning CC 20 has just sent, so that what is read next can come from
    // CC 41 alone.
    sent();
    cc(41, 50);
    EXPECT_TRUE(volumes().empty());
    // The whole map is compared, so a leftover key for CC 41 would fail here even if it moved
    // nothing.
    EXPECT_EQ(state().by_controller, (std::map<ml::ControllerKey, LearnTarget>{{{0, 20}, a}}));

    // A second target learned on CC 20 takes it: the first has no binding left at all.
    arm(b);
    // A controller drives one target. Taking CC 20 for the second track must also remove the first
    // track's binding and pickup entry, not just redirect the key.
    cc(20, 64);
    EXPECT_EQ(state().bindings.count(a), 0u);
    EXPECT_EQ(state().pickup.count(a), 0u);
    EXPECT_EQ(state().by_controller, (std::map<ml::ControllerKey, LearnTarget>{{{0, 20}, b}}));
}

TEST_F(MidiLearnStateTest, NotesLearnOnlyForSwitchesAndTriggersAndToggleFromOff) {
    const LearnTarget mute = t::TrackMute{0};
    arm(t::TrackVolume{0});
    note(60);
    EXPECT_TRUE(state().armed) << "a volume cannot take a note: it stays armed";
    EXPECT_TRUE(state().note_bindings.empty());
    EXPECT_EQ(sent_of<cmd::LiveNoteOn>().size(), 1u) << "and the note plays";
    cc(7, 0);
    EXPECT_EQ(state().bindings.count(t::TrackVolume{0}), 1u) << "the next controller completes the learning";

    arm(mute);
    // Gives the mute a controller binding first, so there is one for the note to replace.
    cc(9, 0);
    ASSERT_EQ(state().bindings.count(mute), 1u);
    sent();
    app->document.state.tracks[0].data.mute = true;  // whatever the track's state, the toggle starts off
    arm(mute);
    note(36);
    EXPECT_EQ(state().bindings.count(mute), 0u) << "learning a note drops the controller binding";
    // The learning press has already sent true; these two presses give false and then true, which
    // makes the three values expected below.
    for (int i = 0; i < 2; ++i) note(36);
    std::vector<bool> mutes;
    for (auto& m : sent_of<cmd::SetTrackMute>()) mutes.push_back(m.muted);
    EXPECT_EQ(mutes, (std::vector<bool>{true, false, true}));
    EXPECT_TRUE(sent_of<cmd::LiveNoteOn>().empty()) << "bound notes are not played";

    // A controller learned afterwards keeps the note binding: both work.
    arm(mute);
    cc(10, 127);
    EXPECT_EQ(state().note_bindings.count(mute), 1u);
    EXPECT_EQ(state().bindings.count(mute), 1u);
    sent();
    note(36);
    cc(10, 0);
    // One command comes from the note and one from CC 10, so neither way of muting has displaced
    // the other.
    EXPECT_EQ(sent_of<cmd::SetTrackMute>().size(), 2u);
}

TEST_F(MidiLearnStateTest, ClearingAFourteenBitBindingLeavesNeitherKey) {
    const LearnTarget v = t::TrackVolume{0};
    arm(v);
    cc(7, 0);
    // Gives the binding a second key: CC 39 now leads to the same target as CC 7.
    state().apply_request(ml::request::SetLsb{39, v});
    state().apply_request(ml::request::Unbind{v});
    // The volume is bound again, on CC 8, before the old controllers are tried. A key left behind
    // for CC 39 or CC 7 would then find a live binding and move the volume, where with no binding
    // it could go unnoticed.
    arm(v);
    cc(8, 0);
    sent();
    cc(39, 100);
    cc(7, 100);
    EXPECT_TRUE(volumes().empty());
}

TEST_F(MidiLearnStateTest, EachRequestChangesWhatItNamesAndMarksTheMap) {
    const LearnTarget v = t::TrackVolume{0};
    const LearnTarget other = t::TrackPan{1};
    const float inf = std::numeric_limits<float>::infinity();
    // Every row starts from the volume learned on CC 7 at 64. The first row stores a reversed
    // range, 0.8 to 0.2, as given. A range change forgets the control's last position as well as
    // its engagement, while a takeover change keeps the position. Rows whose check simply returns
    // true test the changed flag alone.
    const struct {
        const char* what;
        std::function<ml::MidiLearnRequest()> make;
        bool changed;
        std::function<bool(const ml::MidiLearnState&)> holds;
    } cases[] = {
        {"range", [&] { return ml::request::SetRange{0.8f, 0.2f, v}; }, true,
         [&](const ml::MidiLearnState& s) { return s.bindings.at(v).min == 0.8f && s.bindings.at(v).max == 0.2f && !s.pickup.at(v).engaged && !s.pickup.at(v).last; }},
        {"range not finite", [&] { return ml::request::SetRange{0, inf, v}; }, false,
         [&](const ml::MidiLearnState& s) { return s.bindings.at(v).max == 1.0f; }},
        {"range unbound", [&] { return ml::request::SetRange{0, 1, other}; }, false, [](const ml::MidiLearnState&) { return true; }},
        {"mode", [&] { return ml::request::SetMode{ml::CcMode::RelTwosComp, v}; }, true,
         [&](const ml::MidiLearnState& s) { return s.relative_values.at(v) == s.bindings.at(v).last_value_norm && !s.pickup.at(v).engaged; }},
        {"same mode", [&] { return ml::request::SetMode{ml::CcMode::Absolute, v}; }, false, [](const ml::MidiLearnState&) { return true; }},
        {"lsb", [&] { return ml::request::SetLsb{39, v}; }, true,
         [&](const ml::MidiLearnState& s) { return s.by_controller.count({0, 39}) && !s.pickup.at(v).engaged; }},
        {"feedback", [&] { return ml::request::SetFeedback{true, v}; }, true, [&](const ml::MidiLearnState& s) { return s.bindings.at(v).feedback; }},
        {"same feedback", [&] { return ml::request::SetFeedback{false, v}; }, false, [](const ml::MidiLearnState&) { return true; }},
        {"takeover", [&] { return ml::request::SetTakeover{ml::TakeoverMode::Pickup}; }, true,
         [&](const ml::MidiLearnState& s) { return s.takeover_mode == ml::TakeoverMode::Pickup && !s.pickup.at(v).engaged && s.pickup.at(v).last; }},
        {"same takeover", [&] { return ml::request::SetTakeover{ml::TakeoverMode::Jump}; }, false, [](const ml::MidiLearnState&) { return true; }},
        {"clear other", [&] { return ml::request::Unbind{other}; }, false, [](const ml::MidiLearnState&) { return true; }},
        {"clear", [&] { return ml::request::Unbind{v}; }, true,
         [&](const ml::MidiLearnState& s) { return s.bindings.empty() && s.by_controller.empty() && !s.pickup.count(v); }},
        {"clear all", [&] { return ml::request::ClearAll{}; }, true,
         [&](const ml::MidiLearnState& s) { return s.bindings.empty() && s.note_bindings.empty() && s.last_cc_values.empty(); }},
    };
    for (const auto& c : cases) {
        // A fresh state for each row, so no row depends on what an earlier request left.
        state() = {};
        arm(v);
        cc(7, 64);
        // Learning marks the map changed by itself; without this reset the rows that expect no
        // change would fail.
        state().changed = false;
        state().apply_request(c.make());
        EXPECT_EQ(state().changed, c.changed) << c.what;
        EXPECT_TRUE(c.holds(state())) << c.what;
    }
    state() = {};
    // A remembered controller value is not a binding, so having one to clear does not make the map
    // worth saving.
    state().last_cc_values[{0, 1}] = 3;
    state().apply_request(ml::request::ClearAll{});
    EXPECT_FALSE(state().changed) << "clearing nothing is no change";
}

TEST_F(MidiLearnStateTest, PickupFollowsAFreshLearnButWaitsAfterARangeChange) {
    const LearnTarget v = t::TrackVolume{0};
    state().apply_request(ml::request::SetTakeover{ml::TakeoverMode::Pickup});
    arm(v);
    cc(7, 64);
    sent();
    // Drops from 64 to 0 in one move. A binding that still had to be picked up could ignore that,
    // but one just learned follows it.
    cc(7, 0);
    EXPECT_EQ(volumes().size(), 1u) << "a learned binding starts engaged";
    state().apply_request(ml::request::SetRange{0, 1, v});
    // The range change disengaged the binding and forgot the last position, so this first move has
    // nothing to cross from and is held back, even at the top.
    cc(7, 127);
    EXPECT_TRUE(volumes().empty());
    EXPECT_EQ(state().ui_context().awaiting_pickup, (std::set<LearnTarget>{v}));
}

TEST_F(MidiLearnStateTest, WithoutTracksNoControllerLearnsButNotesStillFire) {
    const LearnTarget play = t::TransportPlay{};
    arm(play);
    // Binds note 40 while there are still tracks. The press also queues a play action, which is
    // cleared further down.
    note(40);
    app->document.state.tracks.clear();
    app->document.state.selected_track = 0;
    arm(t::Bpm{});
    cc(7, 100);
    EXPECT_TRUE(state().armed) << "the request stays armed";
    EXPECT_TRUE(state().bindings.empty());
    // The message is not even remembered, so without tracks it leaves no trace in the state.
    EXPECT_TRUE(state().last_cc_values.empty());
    // Empties the queue of the action from the learning press, so the count at the end belongs to
    // the last note.
    state().action_queue.clear();
    state().armed.reset();
    note(40);
    EXPECT_EQ(state().action_queue.size(), 1u);
}

TEST_F(MidiLearnStateTest, RequestsQueuedInOneFrameApplyInOrderInTheNext) {
    const LearnTarget v = t::TrackVolume{0};
    devices::queue_midi_learn_request(memory(), ml::request::Arm{0, 1, v});
    // A queued request waits for a frame, so this one must run before the message or there would
    // be nothing armed to learn it.
    frame();
    cc(7, 10);
    frame();
    devices::queue_midi_learn_request(memory(), ml::request::SetMode{ml::CcMode::RelSignedBit, v});
    devices::queue_midi_learn_request(memory(), ml::request::SetFeedback{true, v});
    devices::queue_midi_learn_request(memory(), ml::request::Unbind{v});
    // Armed after the unbind: the frame must leave the target both unbound and waiting for a new
    // controller.
    devices::queue_midi_learn_request(memory(), ml::request::Arm{0, 1, v});
    ASSERT_EQ(state().bindings.at(v).binding.mode, ml::CcMode::Absolute) << "nothing before the next frame";
    frame();
    EXPECT_TRUE(state().bindings.empty()) << "cleared after the edits before it";
    EXPECT_TRUE(state().armed);
    // The same frame also publishes the context, already without the binding. The pointer is
    // checked first because the next line reads through it.
    ASSERT_NE(devices::published_learn_context(memory()), nullptr);
    EXPECT_TRUE(devices::published_learn_context(memory())->bindings.empty());
}

}  // namespace
}  // namespace plix::app::update_logic::test
