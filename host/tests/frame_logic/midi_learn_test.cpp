// Learning from controllers and notes, the controller modes, the requests of the learnable
// controls, the map file's save timing, bytes and start-up reading, the controllers' queued
// actions and their feedback.

#include "frame_fixture.hpp"

#include "commands/engine_command.hpp"
#include "midi_learn/midi_learn_state.hpp"
#include "app/update_logic/learn_requests.hpp"
#include "app/update_logic/midi_steps.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace plix::app::update_logic::test {
namespace {

using namespace std::chrono_literals;
namespace cmd = commands::cmd;
namespace ml = midi_learn;
using ml::LearnTarget;

// The state alone, with the commands it sends.
class MidiLearnUnit : public ::testing::Test {
protected:
    // Builds a command channel of its own and hands the state a context that points at it, so what
    // a controller sends can be read back without an app.
    MidiLearnUnit() {
        auto [t, r] = rt::unbounded<commands::EngineCommand>();
        // The ends are moved into members because the context keeps the sender's address, which
        // has to stay valid after the constructor returns.
        tx = std::move(t);
        rx = std::move(r);
        ctx.command_tx = &tx;
        ctx.selected_track = 0;
        // Track 0 is the selected one, and its parameter values land in this map; the plugin
        // parameter test reads them there.
        ctx.selected_params = &params;
    }
    // Arms the target and completes it with one message on channel 0. That message is also
    // applied, so learning leaves a stored value of value/127 and may send a command or queue an
    // action.
    void learn(const LearnTarget& target, std::uint8_t cc, std::uint8_t value, float min = 0, float max = 1) {
        s.apply_request(ml::request::Arm{min, max, target});
        s.handle_control_change(0, cc, value, ctx);
    }
    void cc(std::uint8_t number, std::uint8_t value, std::uint8_t channel = 0) { s.handle_control_change(channel, number, value, ctx); }
    // For a bound target with a stored value: at() throws for an unbound one, and the optional is
    // read without a check.
    float norm(const LearnTarget& t) { return *s.bindings.at(t).last_value_norm; }
    // Empties the channel without waiting. Calling it and ignoring the result is how the tests
    // discard the commands of their setup.
    std::vector<commands::EngineCommand> sent() {
        std::vector<commands::EngineCommand> out;
        while (auto c = rx.try_recv()) out.push_back(std::move(*c));
        return out;
    }

    ml::MidiLearnState s;
    commands::CommandSender tx;
    commands::CommandReceiver rx;
    std::map<std::uint32_t, float> params;
    ml::ApplyContext ctx;
};

TEST_F(MidiLearnUnit, RelativeModesMoveFromTheLastValue) {
    // How the bytes read: with a sign bit, 0x41 is +1 and 0x01 is -1; in two's complement, 0x7F is
    // 127 - 128 = -1; with an offset of 64, 0x3E is 62 - 64 = -2 and 0x45 is 69 - 64 = 5.
    const struct {
        ml::CcMode mode;
        std::uint8_t value;
        int steps;  // in 1/127
    } cases[] = {{ml::CcMode::RelSignedBit, 0x41, 1}, {ml::CcMode::RelSignedBit, 0x01, -1}, {ml::CcMode::RelTwosComp, 0x7F, -1},
                 {ml::CcMode::RelTwosComp, 0x03, 3},  {ml::CcMode::RelBinaryOffset, 0x3E, -2}, {ml::CcMode::RelBinaryOffset, 0x45, 5}};
    for (const auto& c : cases) {
        // The mode's number picks the target and the controller, so different modes use different
        // bindings.
        const auto m = static_cast<std::uint8_t>(c.mode);
        const LearnTarget t = ml::target::TrackPan{m};
        learn(t, 20 + m, 64);  // learned at 64/127
        // The switch to a relative mode starts from the stored 64/127, not from the middle.
        s.apply_request(ml::request::SetMode{c.mode, t});
        cc(20 + m, c.value);
        // For 0x03 in two's complement this is 64/127 + 3/127 = 67/127, about 0.528.
        EXPECT_NEAR(norm(t), 64.0f / 127 + c.steps / 127.0f, 1e-6) << int(m) << " " << int(c.value);
        // Two rows share each mode, and with it the target and the controller, so the binding is
        // removed before the next row learns it again.
        s.unbind_target(t);
    }
    // A relative binding without a stored value starts from the middle.
    const LearnTarget fresh = ml::target::Swing{};
    // The binding is put in directly because learning it would have stored a value. One step up
    // from 0.5 then gives about 0.508.
    s.rebuild_indexes({{fresh, ml::StoredBinding{ml::MidiBinding{0, 9, std::nullopt, ml::CcMode::RelSignedBit}, 0, 1, std::nullopt, false}}});
    cc(9, 0x41);
    EXPECT_NEAR(norm(fresh), 0.5f + 1 / 127.0f, 1e-6);
}

TEST_F(MidiLearnUnit, FourteenBitPairsReadBothHalves) {
    const LearnTarget t = ml::target::MasterVolume{};
    learn(t, 7, 0);
    s.apply_request(ml::request::SetLsb{39, t});
    // Nothing has come from CC 39 yet, so the low half counts as 0: 64 * 128 + 0 = 8192 out of
    // 16383.
    cc(7, 64);
    EXPECT_FLOAT_EQ(norm(t), 8192.0f / 16383.0f);
    cc(39, 127);  // the low half alone recomputes from both
    EXPECT_FLOAT_EQ(norm(t), (64 * 128 + 127) / 16383.0f);
    // Turning the pair off drops the low key, and the same number again changes nothing.
    s.apply_request(ml::request::SetLsb{39, t});
    EXPECT_EQ(s.by_controller.count({0, 39}), 1u);
    // Moving the low half to CC 40 has to take the key for CC 39 out, or CC 39 would still lead to
    // this target.
    s.apply_request(ml::request::SetLsb{40, t});
    EXPECT_EQ(s.by_controller.count({0, 39}), 0u);
    EXPECT_EQ(s.by_controller.count({0, 40}), 1u);
    s.apply_request(ml::request::Unbind{t});
    EXPECT_TRUE(s.by_controller.empty()) << "neither key of a 14-bit binding stays";
}

TEST_F(MidiLearnUnit, PickupWaitsForTheControlToCrossTheStoredValue) {
    const LearnTarget t = ml::target::TrackVolume{0};
    learn(t, 1, 0);
    // The stored value is set by hand to 0.5 while the control was last seen at 0, so the control
    // has to travel up to reach it.
    s.bindings.at(t).last_value_norm = 0.5f;
    // Changing the takeover mode disengages the binding, although a freshly learned one starts
    // engaged.
    s.apply_request(ml::request::SetTakeover{ml::TakeoverMode::Pickup});
    ASSERT_EQ(s.takeover_mode, ml::TakeoverMode::Pickup);
    // Discards the volume sent by the learning, so the first move is judged by its own commands.
    sent();
    // As controller values the moves are 13, 38, 76 and 25. The step from 38 (0.299) to 76 (0.598)
    // passes 0.5 and engages the binding; after that the fall to 25 is applied directly, though it
    // is a large jump.
    const struct {
        float x;
        bool applied;
    } moves[] = {{0.1f, false}, {0.3f, false}, {0.6f, true}, {0.2f, true}};
    for (const auto& m : moves) {
        cc(1, static_cast<std::uint8_t>(std::lround(m.x * 127)));
        EXPECT_EQ(!sent().empty(), m.applied) << m.x;
    }
    // Unchanged takeover mode: nothing to save, pickup untouched.
    s.changed = false;
    s.apply_request(ml::request::SetTakeover{ml::TakeoverMode::Pickup});
    EXPECT_FALSE(s.changed);
    // Had the repeated request been applied as a change, it would have disengaged the binding and
    // the control would have to be picked up again.
    EXPECT_TRUE(s.pickup.at(t).engaged);
}

TEST_F(MidiLearnUnit, NoteBindingsToggleStartingOnAndTriggerActions) {
    s.apply_request(ml::request::Arm{0, 1, ml::target::TrackMute{0}});
    // True means the note was taken by the learning or by a binding; false, as for the volume
    // below, leaves it to be played.
    EXPECT_TRUE(s.handle_note_on(36, ctx));
    s.apply_request(ml::request::Arm{0, 1, ml::target::TransportPlay{}});
    EXPECT_TRUE(s.handle_note_on(37, ctx));
    EXPECT_EQ(s.action_queue.size(), 1u) << "the learning press itself starts playback";
    std::vector<bool> mutes;
    // The learning press sent true, so these two send false and true.
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(s.handle_note_on(36, ctx));
    for (auto& c : sent())
        if (auto* m = c.get_if<cmd::SetTrackMute>()) mutes.push_back(m->muted);
    EXPECT_EQ(mutes, (std::vector<bool>{true, false, true}));
    // A target that cannot be learned from a note stays armed and the note plays.
    s.apply_request(ml::request::Arm{0, 1, ml::target::TrackVolume{0}});
    EXPECT_FALSE(s.handle_note_on(40, ctx));
    EXPECT_TRUE(s.armed);
}

TEST_F(MidiLearnUnit, RelearningATargetLeavesNoSecondController) {
    const LearnTarget t = ml::target::TrackVolume{0};
    learn(t, 10, 0);
    // The mute gets a note first and a controller later, to show that learning the controller
    // removes no note.
    s.apply_request(ml::request::Arm{0, 1, ml::target::TrackMute{0}});
    s.handle_note_on(50, ctx);
    learn(t, 11, 0);
    learn(ml::target::TrackMute{0}, 12, 0);
    // Discards what the learning steps sent, so that CC 10 has to answer for any command read
    // next.
    sent();
    cc(10, 100);
    EXPECT_TRUE(sent().empty()) << "the earlier controller no longer drives the volume";
    cc(11, 100);
    EXPECT_EQ(sent().size(), 1u);
    EXPECT_EQ(s.notes_by_key.count({0, 50}), 1u) << "learning a controller leaves the mute's note binding";
}

TEST_F(MidiLearnUnit, ValuesScaleActionsFireFromTheMiddleAndFeedbackFollows) {
    // An action fires from the middle of the controller's travel: 64/127 is 0.504 and launches,
    // while 63/127 below is 0.496 and does not. The learning message counts as the first launch.
    learn(ml::target::SceneLaunch{2}, 5, 64);
    EXPECT_EQ(s.action_queue.size(), 1u);
    cc(5, 63);
    EXPECT_EQ(s.action_queue.size(), 1u);
    // The range scales the value: 10 + 1.0 * (20 - 10) = 20, written to the selected track's
    // parameters and also sent as a command.
    learn(ml::target::PluginParam{0, 42}, 6, 127, 10, 20);
    EXPECT_FLOAT_EQ(params[42], 20.0f);
    const auto set = sent();
    // The last command is read next, which needs at least one to be there.
    ASSERT_FALSE(set.empty());
    const auto* p = set.back().get_if<cmd::SetInstrumentParam>();
    ASSERT_TRUE(p);
    EXPECT_FLOAT_EQ(p->value, 20.0f);
    s.apply_request(ml::request::SetFeedback{true, ml::target::PluginParam{0, 42}});
    cc(6, 0);
    // Feedback starts switched off, so the learning message queued nothing and the one item comes
    // from the move to 0.
    ASSERT_EQ(s.feedback_queue.size(), 1u);
    EXPECT_EQ(s.feedback_queue.front(), (ml::FeedbackItem{0, 6, 0}));
    // A clip launch bound to a controller does nothing, even at the top; a note launches it.
    learn(ml::target::ClipLaunch{0, 1}, 8, 127);
    // Goes from the bottom to the top, so the lack of an action cannot be put down to a value
    // below the middle.
    cc(8, 0);
    cc(8, 127);
    EXPECT_EQ(s.action_queue.size(), 1u);
    s.apply_request(ml::request::Arm{0, 1, ml::target::ClipLaunch{0, 1}});
    EXPECT_TRUE(s.handle_note_on(48, ctx));
    ASSERT_EQ(s.action_queue.size(), 2u);
    // The trigger carries the track and the clip's slot from the target, in that order.
    EXPECT_EQ(s.action_queue.back(), (ml::LearnTrigger{ml::LearnTrigger::Kind::LaunchClip, 0, 1}));
}

TEST_F(MidiLearnUnit, RequestsOnBindings) {
    const LearnTarget t = ml::target::TrackPan{1};
    learn(t, 3, 0);
    s.changed = false;
    // SetMode from absolute to relative without a stored value starts the accumulator at 0.5.
    s.bindings.at(t).last_value_norm.reset();
    s.apply_request(ml::request::SetMode{ml::CcMode::RelTwosComp, t});
    // With no stored value to start from, the accumulator takes the middle.
    EXPECT_EQ(s.relative_values.at(t), 0.5f);
    EXPECT_TRUE(std::exchange(s.changed, false));
    s.apply_request(ml::request::SetMode{ml::CcMode::Absolute, t});
    // An absolute binding keeps no accumulator, so a later switch back to relative starts from the
    // stored value instead of an old sum.
    EXPECT_EQ(s.relative_values.count(t), 0u);
    s.changed = false;
    // Three requests that must leave the map alone are applied in a row; the flag is checked once,
    // after the last.
    s.apply_request(ml::request::SetRange{0, std::numeric_limits<float>::infinity(), t});
    s.apply_request(ml::request::Unbind{ml::target::TrackPan{7}});
    s.apply_request(ml::request::SetFeedback{true, ml::target::Bpm{}});
    EXPECT_FALSE(s.changed) << "non-finite ranges and unbound targets change nothing";
    s.apply_request(ml::request::ClearAll{});
    EXPECT_TRUE(s.changed);
    s.changed = false;
    s.last_cc_values[{0, 1}] = 3;
    s.apply_request(ml::request::ClearAll{});
    EXPECT_FALSE(s.changed) << "clearing nothing is no change";
    // The remembered values are still cleared, even though that does not count as a change to
    // save.
    EXPECT_TRUE(s.last_cc_values.empty());
}

TEST(MidiLearnFeedback, BytesAreMasked) {
    // Channel 17 keeps its low four bits, giving 1 and the status byte 0xB1. Controller 200 keeps
    // seven bits, 72 or 0x48, and value 130 becomes 2. Data bytes above 127 would be read as
    // status bytes in MIDI.
    EXPECT_EQ(feedback_bytes({17, 200, 130}), (std::array<std::uint8_t, 3>{0xB1, 0x48, 0x02}));
}

// The frame: requests from the memory, saves, controller queues.
class MidiLearnFrame : public FrameLogicTest {
protected:
    void SetUp() override {
        FrameLogicTest::SetUp();
        map = root / "cfg" / "midi_map.json";
        app->windows.frame_logic.midi_map_path = map.string();
        // Three tracks, because the save test learns volumes 0 to 2 and the action test expects
        // one stop per track.
        add_tracks(3);
    }
    // Reads in binary so that texts can be compared byte for byte; a file that cannot be opened
    // gives an empty string.
    std::string file_text() {
        std::ifstream in(map, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::filesystem::path map;
};

TEST_F(MidiLearnFrame, ThreeChangesGiveOneSaveHalfASecondAfterTheLast) {
    auto& learn = app->windows.frame_logic.shared.midi_learn;
    std::vector<int> saved_at;
    // Test time runs well past the expected save, so a second write would appear in the list.
    for (int ms = 0; ms <= 1500; ms += 100) {
        if (ms == 0 || ms == 200 || ms == 400) {
            devices::queue_midi_learn_request(memory(), ml::request::Arm{0, 1, ml::target::TrackVolume{std::uint64_t(ms / 200)}});
            // Applies the queued request; the message after it would otherwise find nothing armed.
            frame();
            handle_midi_message(*app, midi_msg::ControlChange{0, std::uint8_t(ms / 100), 10});
        }
        // The file is removed before the frame, so finding it afterwards proves that this very
        // frame wrote it.
        std::filesystem::remove(map);
        frame();
        if (std::filesystem::exists(map)) saved_at.push_back(ms);
        advance(100ms);
    }
    // The changes fall at 0, 200 and 400 ms. Each restarts the wait, so the one save comes at 400
    // + 500 = 900 ms.
    EXPECT_EQ(saved_at, (std::vector<int>{900}));
    EXPECT_EQ(learn.bindings.size(), 3u);
    ASSERT_NE(devices::published_learn_context(memory()), nullptr);
    EXPECT_EQ(devices::published_learn_context(memory())->bindings.size(), 3u);
    // Clearing an empty map saves nothing.
    devices::queue_midi_learn_request(memory(), ml::request::ClearAll{});
    frame();
    advance(600ms);
    frame();
    EXPECT_TRUE(std::filesystem::exists(map)) << "clearing bindings is a change";
    std::filesystem::remove(map);
    devices::queue_midi_learn_request(memory(), ml::request::ClearAll{});
    // Frames for a full second, twice the save delay, so a save that was wrongly scheduled would
    // have run.
    for (int i = 0; i < 10; ++i) {
        advance(100ms);
        frame();
    }
    EXPECT_FALSE(std::filesystem::exists(map));
}

TEST_F(MidiLearnFrame, TheSameBindingsGiveTheSameBytesAndReadBack) {
    ml::MidiLearnState a;
    ml::MidiLearnState b;
    const std::vector<std::pair<LearnTarget, std::uint8_t>> learned = {
        {ml::target::TrackVolume{10}, 1}, {ml::target::TrackVolume{2}, 2}, {ml::target::Bpm{}, 3}};
    // A context with no sender or parameters filled in is enough here, because only the bindings
    // matter.
    ml::ApplyContext none;
    for (const auto& [t, c] : learned) {
        a.apply_request(ml::request::Arm{0, 1, t});
        a.handle_control_change(0, c, 64, none);
    }
    // The second state learns the same pairs backwards, so equal bytes show that the order of
    // learning does not reach the file.
    for (auto it = learned.rbegin(); it != learned.rend(); ++it) {
        b.apply_request(ml::request::Arm{0, 1, it->first});
        b.handle_control_change(0, it->second, 64, none);
    }
    b.apply_request(ml::request::Arm{0, 1, ml::target::TrackMute{4}});
    b.handle_note_on(60, none);
    a.apply_request(ml::request::Arm{0, 1, ml::target::TrackMute{4}});
    a.handle_note_on(60, none);
    a.save_to(map);
    const std::string first = file_text();
    b.save_to(map);
    EXPECT_EQ(file_text(), first);
    EXPECT_NE(first.back(), '\n');
    // Targets are written in the order of their text, not of their numbers: 10 comes before 2.
    EXPECT_LT(first.find("\"track_index\": 10"), first.find("\"track_index\": 2")) << first;
    EXPECT_NE(first.find("\"cc_lsb\": null"), std::string::npos) << first;
    // The text goes through a temporary file first, and a successful save leaves none behind.
    EXPECT_FALSE(std::filesystem::exists(map.string() + ".tmp"));

    auto loaded = ml::load_midi_map(map);
    EXPECT_FALSE(loaded.error);
    EXPECT_EQ(loaded.state.bindings, a.bindings);
    // The controller index is not in the file; loading has to build it again from the bindings.
    EXPECT_EQ(loaded.state.by_controller, a.by_controller);
    EXPECT_EQ(loaded.state.note_bindings, a.note_bindings);
}

TEST_F(MidiLearnFrame, AMapThatDoesNotLoadIsKeptAndNotOverwrittenAtShutdown) {
    // One text is cut off in the middle of a value, the other is complete but has a newer schema.
    // Both must be treated alike.
    for (const std::string& bad : {std::string("{\"schema_version\": 1, \"bindings\": [tru"),
                                  std::string("{\"schema_version\": 2, \"bindings\": [], \"takeover_mode\": \"Jump\", \"note_bindings\": []}")}) {
        std::filesystem::create_directories(map.parent_path());
        // The unnamed stream closes at the end of the statement, so the text is on disk before the
        // map is loaded.
        std::ofstream(map, std::ios::binary) << bad;
        load_midi_map_at_start(*app);
        EXPECT_TRUE(app->windows.frame_logic.shared.midi_learn.bindings.empty());
        std::ifstream kept(map.string() + ".bad", std::ios::binary);
        std::stringstream s;
        s << kept.rdbuf();
        EXPECT_EQ(s.str(), bad);
        // The state is empty after the failed load. Writing it out here would replace the user's
        // bindings with nothing.
        save_midi_map_at_shutdown(*app);
        std::ifstream left(map, std::ios::binary);
        std::stringstream l;
        l << left.rdbuf();
        EXPECT_EQ(l.str(), bad) << "no change, no write";
    }
}

TEST_F(MidiLearnFrame, ControllerActionsRunInQueueOrder) {
    using K = ml::LearnTrigger::Kind;
    auto& q = app->windows.frame_logic.shared.midi_learn.action_queue;
    // Stop comes after Play, so the transport ends up stopped; run the other way round it would be
    // left playing. The two Record actions give a single start command.
    q = {{K::Play}, {K::Stop}, {K::Record}, {K::Record}, {K::StopAllClips}};
    frame();
    EXPECT_FALSE(app->transport.playing);
    const auto cmds = sent();
    std::vector<std::string> kinds;
    for (const auto& c : cmds) {
        if (c.is<cmd::Play>()) kinds.push_back("play");
        if (c.is<cmd::Stop>()) kinds.push_back("stop");
        if (c.is<cmd::StartRecording>()) kinds.push_back("record");
        if (auto* s = c.get_if<cmd::StopTrack>()) kinds.push_back("stop track " + std::to_string(s->track));
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"play", "stop", "record", "stop track 0", "stop track 1", "stop track 2"}));
    for (const auto& t : app->document.state.tracks) EXPECT_TRUE(t.data.queued_stop);

    // Mixer values moved by a controller reach the interface's copy and mark the project changed.
    app->document.state.project_dirty = false;
    // The fields are the kind, a switch, a value and a track. The master volume applies although
    // its track is 99, and the last entry names track 9 of three, which must be passed over and
    // not used as an index.
    app->windows.frame_logic.shared.midi_learn.ui_updates = {{ml::LearnMirrorUpdate::Kind::MasterVolume, false, 0.3f, 99},
                                                 {ml::LearnMirrorUpdate::Kind::Mute, true, 1.0f, 2},
                                                 {ml::LearnMirrorUpdate::Kind::Volume, false, 0.1f, 9}};
    frame();
    EXPECT_EQ(app->document.state.master_volume, 0.3f);
    EXPECT_TRUE(app->document.state.tracks[2].data.mute);
    EXPECT_TRUE(app->document.state.project_dirty);
}

}  // namespace
}  // namespace plix::app::update_logic::test
