// The map file: its exact text, what reads and what does not, the temporary file, and that a map
// which did not load survives a start and a quit until a new binding replaces it.

#include "frame_fixture.hpp"

#include "app/update_logic/learn_requests.hpp"
#include "app/update_logic/midi_steps.hpp"
#include "midi_learn/midi_learn_state.hpp"
#include "base/log.hpp"
#include "devices/learn_queue.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include <sys/stat.h>

namespace plix::app::update_logic::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace ml = midi_learn;
namespace t = ml::target;

// Here bindings are learned the way the running app does it, through the request queue and frames,
// because what is tested is when the map file is written and what it then holds.
class MidiMapFile : public FrameLogicTest {
protected:
    void SetUp() override {
        FrameLogicTest::SetUp();
        map = config() / "midi_map.json";
        add_tracks(2);
    }
    // The frame between the two steps applies the queued request. Without it the message would
    // find nothing armed.
    void learn(const ml::LearnTarget& target, std::uint8_t controller, std::uint8_t value) {
        devices::queue_midi_learn_request(memory(), ml::request::Arm{0, 1, target});
        frame();
        handle_midi_message(*app, midi_msg::ControlChange{0, controller, value});
    }
    // Frames for `d` of test time.
    void run_for(std::chrono::milliseconds d) {
        // Steps of 100 ms, so a duration that is no multiple of that is rounded up: 250 ms runs
        // for 300.
        for (auto left = d; left > 0ms; left -= 100ms) {
            frame();
            advance(100ms);
        }
        // One more frame after the last step, so that a save falling due exactly at the end still
        // happens.
        frame();
    }
    fs::path map;
};

TEST_F(MidiMapFile, TheWrittenTextIsFixedAndReadsBack) {
    learn(t::TrackVolume{0}, 41, 64);
    devices::queue_midi_learn_request(memory(), ml::request::Arm{0, 1, t::TransportPlay{}});
    frame();
    handle_midi_message(*app, midi_msg::NoteOn{36, 90});
    // Long enough for the half-second save delay to pass after the last binding.
    run_for(600ms);
    // A target without fields is written as a bare name, one with fields as an object under its
    // name. The last value is 64/127, rounded to 0.503937. A note binding is a flat list of
    // target, channel and note.
    const std::string golden = R"({
  "schema_version": 1,
  "bindings": [
    [
      {
        "TrackVolume": {
          "track_index": 0
        }
      },
      {
        "binding": {
          "channel": 0,
          "cc": 41,
          "cc_lsb": null,
          "mode": "Absolute"
        },
        "min": 0.0,
        "max": 1.0,
        "last_value_norm": 0.503937,
        "feedback": false
      }
    ]
  ],
  "takeover_mode": "Jump",
  "note_bindings": [
    [
      "TransportPlay",
      0,
      36
    ]
  ]
})";
    EXPECT_EQ(read(map), golden);
    auto loaded = ml::load_midi_map(map);
    ASSERT_FALSE(loaded.error) << *loaded.error;
    EXPECT_EQ(loaded.state.bindings, app->windows.frame_logic.shared.midi_learn.bindings);
    EXPECT_EQ(loaded.state.note_bindings, app->windows.frame_logic.shared.midi_learn.note_bindings);
    // Writing what was read gives the same text again, so loading and saving does not alter the
    // file.
    EXPECT_EQ(loaded.state.serialize(), golden);
    EXPECT_EQ(ml::MidiLearnState{}.serialize(),
              "{\n  \"schema_version\": 1,\n  \"bindings\": [],\n  \"takeover_mode\": \"Jump\",\n  \"note_bindings\": []\n}");
}

TEST_F(MidiMapFile, ReadingRules) {
    // Leaves out the low controller, mode, last value and feedback, to show that these have
    // defaults.
    const std::string binding = R"([{"TrackVolume": {"track_index": 3}}, {"binding": {"channel": 0, "cc": 41}, "min": 0, "max": 1}])";
    // Wraps the bindings in a complete file. Further keys go in through the second argument, which
    // has to bring its own leading comma.
    const auto file = [](const std::string& bindings, const std::string& rest = "") {
        return R"({"schema_version": 1, "bindings": [)" + bindings + "]" + rest + "}";
    };
    // Objects may also be given as lists in field order. Numbers are checked against the size of a
    // byte and not against the MIDI range: channel 16 reads, while 256, -1 and 1.5 do not. Unknown
    // keys are passed over, but a repeated key, trailing text or a target name in the wrong case
    // fails the whole file.
    const struct {
        const char* what;
        std::string text;
        bool reads;
    } cases[] = {
        {"only the required keys", file(""), true},
        {"schema 0", R"({"schema_version": 0, "bindings": []})", true},
        {"no schema", R"({"bindings": []})", false},
        {"no bindings", R"({"schema_version": 1})", false},
        {"schema 2", R"({"schema_version": 2, "bindings": []})", false},
        {"defaults of a binding", file(binding), true},
        {"unknown keys", file(binding, R"(, "extra": {"a": [1]})"), true},
        {"positional file", "[1, [" + binding + "], \"Pickup\"]", true},
        {"positional binding", file(R"(["Bpm", [[0, 14], 40, 240]])"), true},
        {"channel 16", file(R"(["Bpm", {"binding": {"channel": 16, "cc": 14}, "min": 0, "max": 1}])"), true},
        {"channel 256", file(R"(["Bpm", {"binding": {"channel": 256, "cc": 14}, "min": 0, "max": 1}])"), false},
        {"cc -1", file(R"(["Bpm", {"binding": {"channel": 0, "cc": -1}, "min": 0, "max": 1}])"), false},
        {"cc 1.5", file(R"(["Bpm", {"binding": {"channel": 0, "cc": 1.5}, "min": 0, "max": 1}])"), false},
        {"a binding of three", file(R"(["Bpm", {"binding": {"channel": 0, "cc": 1}, "min": 0, "max": 1}, 3])"), false},
        {"a note binding of two", file("", R"(, "note_bindings": [["Bpm", 0]])"), false},
        {"a note above 255", file("", R"(, "note_bindings": [["Bpm", 0, 300]])"), false},
        {"a key twice", R"({"schema_version": 1, "schema_version": 1, "bindings": []})", false},
        {"text after it", file("") + " x", false},
        {"a bad target", file(R"(["bpm", {"binding": {"channel": 0, "cc": 1}, "min": 0, "max": 1}])"), false},
    };
    for (const auto& c : cases) {
        auto r = ml::parse_midi_map(c.text);
        EXPECT_EQ(static_cast<bool>(r), c.reads) << c.what << ": " << (r ? std::string() : r.error());
    }
    auto defaults = ml::parse_midi_map(file(binding));
    // The parsed state is used through the result below, so a failed parse has to end the test
    // here.
    ASSERT_TRUE(defaults);
    const auto& b = defaults->bindings.at(t::TrackVolume{3});
    EXPECT_EQ(b, (ml::StoredBinding{{0, 41, std::nullopt, ml::CcMode::Absolute}, 0, 1, std::nullopt, false}));
    EXPECT_EQ(defaults->takeover_mode, ml::TakeoverMode::Jump);
    EXPECT_TRUE(defaults->note_bindings.empty());
    // Reading is not a change; if it were, starting the app would schedule a write of the file
    // just read.
    EXPECT_FALSE(defaults->changed);
    auto positional = ml::parse_midi_map("[1, [" + binding + "], \"Pickup\"]");
    EXPECT_EQ(positional->takeover_mode, ml::TakeoverMode::Pickup);
    // A channel the handler never receives loads, and matches nothing.
    auto sixteen = ml::parse_midi_map(file(R"(["Bpm", {"binding": {"channel": 16, "cc": 14}, "min": 0, "max": 1}])"));
    // The binding's key is channel 16 with CC 14, so a message on channel 0 with the same number
    // does not find it.
    sixteen->handle_control_change(0, 14, 100, {});
    EXPECT_FALSE(sixteen->bindings.at(t::Bpm{}).last_value_norm);
    // Later note entries for the same target or note replace the earlier ones.
    auto notes = ml::parse_midi_map(file("", R"(, "note_bindings": [["TransportPlay", 0, 36], ["TransportPlay", 0, 37], ["TransportStop", 0, 37]])"));
    ASSERT_TRUE(notes);
    // The second entry moves play from note 36 to 37, and the third gives 37 to stop. Play is left
    // with no note, and 36 must be gone from the index by note as well.
    EXPECT_EQ(notes->note_bindings, (std::map<ml::LearnTarget, ml::ControllerKey>{{t::TransportStop{}, {0, 37}}}));
    EXPECT_EQ(notes->notes_by_key, (std::map<ml::ControllerKey, ml::LearnTarget>{{{0, 37}, t::TransportStop{}}}));
}

TEST_F(MidiMapFile, TheTemporaryFileIsLeftOnlyWhenTheRenameFails) {
    const fs::path temp = config() / "midi_map.json.tmp";
    ml::MidiLearnState s;
    // The state is filled directly, so save_to() can be tested without frames or a learning step.
    s.rebuild_indexes({{t::Bpm{}, ml::StoredBinding{{0, 14, std::nullopt, ml::CcMode::Absolute}, 40, 240, std::nullopt, false}}});
    ASSERT_TRUE(s.save_to(map));
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_EQ(read(map), s.serialize());

    // A folder in the file's place cannot be renamed over.
    fs::remove(map);
    // The folder is given something inside, so the failed save can also be shown to have left its
    // contents alone.
    fs::create_directories(map / "in the way");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(s.save_to(map));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[midi_learn] rename " + map.string() + " failed: "), std::string::npos) << err;
    // After a failed rename the temporary file holds the full new text, so the bindings are still
    // on disk.
    EXPECT_EQ(read(temp), s.serialize());
    EXPECT_TRUE(fs::is_directory(map / "in the way"));

    // A link is written through; a FIFO is left alone.
    fs::remove_all(map);
    write(root / "kept" / "real.json", "{}");
    fs::create_symlink(root / "kept" / "real.json", map);
    ASSERT_TRUE(s.save_to(map));
    // Renaming over the link itself would replace it with a plain file and leave the linked file
    // with its old text.
    EXPECT_TRUE(fs::is_symlink(map));
    EXPECT_EQ(read(root / "kept" / "real.json"), s.serialize());
    fs::remove(map);
    // Opening a FIFO for writing can block until something reads from it, so a save that simply
    // opened the path might hang.
    ASSERT_EQ(::mkfifo(map.c_str(), 0600), 0);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(s.save_to(map));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("not a regular file"), std::string::npos);
    // symlink_status looks at the path itself, which must still be the FIFO and not a file put in
    // its place.
    EXPECT_EQ(fs::symlink_status(map).type(), fs::file_type::fifo);

    // A folder that cannot be made.
    const fs::path blocked = root / "file" / "midi_map.json";
    // A plain file stands where the map's folder would have to be, so the folder cannot be
    // created.
    write(root / "file", "x");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(s.save_to(blocked));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[midi_learn] mkdir " + (root / "file").string() + " failed: "),
              std::string::npos);
}

TEST_F(MidiMapFile, AMapThatDidNotLoadSurvivesAStartAndAQuitUntilABindingIsLearned) {
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"damaged", R"({"schema_version": 1, "bindings": [[{"TrackVolume": {"track_index": 0}}, {"binding": {"channel": 0, "cc": 4)"},
        {"newer", R"({"schema_version": 2, "bindings": [], "takeover_mode": "Pickup", "note_bindings": [], "layers": [1, 2]})"},
    };
    const fs::path bad = map.string() + ".bad";
    for (const auto& c : cases) {
        // Also removes the copy made for the previous row, so each row has to produce its own.
        fs::remove_all(config());
        write(map, c.text);
        // The second run starts with a copy already present, and must leave both the map and that
        // copy as they were.
        for (int run = 0; run < 2; ++run) {
            load_midi_map_at_start(*app);
            EXPECT_TRUE(app->windows.frame_logic.shared.midi_learn.bindings.empty()) << c.what;
            // Twice the save delay, so a write scheduled by the failed load would show before the
            // quit.
            run_for(1000ms);
            save_midi_map_at_shutdown(*app);
            EXPECT_EQ(read(map), c.text) << c.what << ", run " << run << ": nothing changed, nothing written";
            EXPECT_EQ(read(bad), c.text) << c.what;
        }
        // A new binding is a change of the user's own: it replaces the file, the copy stays.
        load_midi_map_at_start(*app);
        learn(t::TrackVolume{1}, 7, 100);
        // Past the save delay, so the file is replaced by an ordinary timed save and not by the
        // one at the quit.
        run_for(600ms);
        auto now = ml::load_midi_map(map);
        ASSERT_FALSE(now.error) << c.what;
        EXPECT_EQ(now.state.bindings.count(t::TrackVolume{1}), 1u) << c.what;
        // The user's old text now survives only in the copy, so the new save must not touch it.
        EXPECT_EQ(read(bad), c.text) << c.what;
    }
}

TEST_F(MidiMapFile, AMapThatDoesNotLoadIsNamedOnceOnTheErrorStream) {
    const struct {
        const char* what;
        std::string text;
        std::string reason;
    } cases[] = {
        {"damaged", R"({"schema_version": 1, "bindings": [)", ""},
        {"no bindings", R"({"schema_version": 1})", ""},
        {"newer", R"({"schema_version": 2, "bindings": []})", "has schema 2 (host expects <= 1) -- ignoring"},
    };
    for (const auto& c : cases) {
        fs::remove_all(config());
        write(map, c.text);
        // In place before the load, so that any log event the load raised would be recorded.
        log::Capture logged;
        testing::internal::CaptureStderr();
        const auto loaded = ml::load_midi_map(map);
        const std::string err = testing::internal::GetCapturedStderr();
        // Searching backwards from position 0 can match only at the start, so the message must
        // open the output.
        EXPECT_EQ(err.rfind("[midi_learn] Failed to parse " + map.string() + ": ", 0), 0u) << c.what << ": " << err;
        // For the newer file the line has to give both the schema found and the highest one
        // accepted.
        EXPECT_NE(err.find(c.reason), std::string::npos) << c.what << ": " << err;
        // Exactly one line end, so the failure is reported once and the reason does not spread
        // over several lines.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.what << ": " << err;
        EXPECT_TRUE(logged.messages().empty()) << c.what << ": the line is not a log event";
        EXPECT_TRUE(loaded.error) << c.what;
        EXPECT_TRUE(loaded.state.bindings.empty()) << c.what;
        EXPECT_EQ(read(map.string() + ".bad"), c.text) << c.what << ": the copy is still kept";
    }
}

TEST_F(MidiMapFile, AQuitWritesALoadedMapOnlyWhenItsValuesMoved) {
    ml::MidiLearnState s;
    s.rebuild_indexes({{t::TrackVolume{0}, ml::StoredBinding{{0, 7, std::nullopt, ml::CcMode::Absolute}, 0, 1, 0.25f, false}}});
    // Written by hand, in a layout of its own: a quit without a change leaves it so.
    const std::string by_hand = "{\"schema_version\": 1, \"bindings\": [[{\"TrackVolume\": {\"track_index\": 0}}, "
                                "{\"binding\": {\"channel\": 0, \"cc\": 7}, \"min\": 0, \"max\": 1, \"last_value_norm\": 0.25}]]}";
    write(map, by_hand);
    load_midi_map_at_start(*app);
    ASSERT_EQ(app->windows.frame_logic.shared.midi_learn.bindings.size(), 1u);
    run_for(700ms);
    save_midi_map_at_shutdown(*app);
    // The quit decides by whether the values differ from those loaded, not by the time that has
    // passed or the file's layout.
    EXPECT_EQ(read(map), by_hand);
    // A fader moved: its last value reaches the file at the quit, though it is no change of the
    // bindings.
    handle_midi_message(*app, midi_msg::ControlChange{0, 7, 127});
    // Longer than the save delay, so a write scheduled by the fader would have happened by now.
    run_for(700ms);
    EXPECT_EQ(read(map), by_hand) << "moving a fader schedules no write";
    save_midi_map_at_shutdown(*app);
    auto after = ml::load_midi_map(map);
    // The fader went to 127, so the stored 0.25 has become 127/127 = 1.0.
    EXPECT_EQ(after.state.bindings.at(t::TrackVolume{0}).last_value_norm, 1.0f);
}

}  // namespace
}  // namespace plix::app::update_logic::test
