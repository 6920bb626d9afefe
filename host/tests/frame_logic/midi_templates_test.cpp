// Controller templates: which files of the user's folder are read, what is reported, and what
// applying one leaves.

#include "frame_fixture.hpp"

#include "app/update_logic/midi_steps.hpp"
#include "midi_learn/device_templates.hpp"
#include "devices/learn_queue.hpp"

#include <gtest/gtest.h>

namespace plix::app::update_logic::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace ml = midi_learn;
namespace t = ml::target;

// The name goes in without escaping, so a test can place a raw byte in the file. The bindings text
// lands between the brackets as it is, and a caller with several bindings supplies the commas.
std::string template_text(const std::string& name, int schema = 1, const std::string& bindings = "") {
    return R"({"schema_version": )" + std::to_string(schema) + R"(, "name": ")" + name + R"(", "bindings": [)" + bindings + "]}";
}

std::vector<std::string> names(const std::vector<ml::DeviceTemplate>& list) {
    std::vector<std::string> out;
    for (const auto& t : list) out.push_back(t.name);
    return out;
}

class MidiTemplates : public FrameLogicTest {
protected:
    // Joins the path and creates nothing, so a test can tell whether listing the templates made
    // the folder.
    fs::path folder() const { return config() / "device_templates"; }
};

TEST_F(MidiTemplates, TheFolderGivesItsJsonFilesAfterTheBuiltInOnes) {
    // Schema 0 is accepted: only a number above 1 is refused, as newer.json shows.
    write(folder() / "mine.json", template_text("My pads", 0, R"({"target": "TransportPlay", "channel": 0, "cc": 1, "min": 0, "max": 1})"));
    // Shares its name with a built-in template. Names are not keys in the list, so both are
    // expected in the result.
    write(folder() / "twin.json", template_text("Generic 8-Fader"));
    // A leading dot is part of the name and not an extension, so ".json" has none; the match is
    // case-sensitive, and only the last extension counts. The contents are valid templates, so a
    // file read by mistake would show up in the list.
    for (const char* ignored : {".json", "A.JSON", "a.json.bak", "notes.txt"}) write(folder() / ignored, template_text(ignored));
    // A directory with a matching name, to show that the extension alone is not enough.
    fs::create_directories(folder() / "b.json");
    write(folder() / "dup.json", R"({"schema_version": 1, "name": "x", "name": "y", "bindings": []})");
    write(folder() / "newer.json", template_text("Newer", 2));
    write(folder() / "tail.json", template_text("Tail") + " x");
    // The byte 0xE9 alone is Latin-1 and not valid UTF-8, so the parse fails.
    write(folder() / "latin1.json", template_text("caf\xe9"));

    testing::internal::CaptureStderr();
    const auto list = ml::list_device_templates(config());
    const std::string err = testing::internal::GetCapturedStderr();
    auto got = names(list);
    // An assertion and not an expectation, because the begin() + 3 below needs at least three
    // entries.
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 3),
              (std::vector<std::string>{"Generic 8-Fader", "Generic 8-Knob", "Transport + Master"}));
    std::sort(got.begin() + 3, got.end());  // the folder's own order
    EXPECT_EQ(std::vector<std::string>(got.begin() + 3, got.end()), (std::vector<std::string>{"Generic 8-Fader", "My pads"}));
    for (const char* file : {"dup.json", "tail.json", "latin1.json"})
        EXPECT_NE(err.find("[midi_learn] failed to parse " + (folder() / file).string() + ": "), std::string::npos) << err;
    EXPECT_NE(err.find("[midi_learn] " + (folder() / "newer.json").string() + " schema 2 > 1 -- ignoring"), std::string::npos) << err;
    EXPECT_NE(err.find("duplicate field `name`"), std::string::npos) << err;
    int lines = 0;
    for (char ch : err) lines += ch == '\n';
    // One line for each of dup.json, tail.json, latin1.json and newer.json.
    EXPECT_EQ(lines, 4) << "the ignored names are passed over silently: " << err;
}

TEST_F(MidiTemplates, WithoutAFolderOrAConfigurationOnlyTheBuiltInOnesAreListedSilently) {
    // First a configuration folder with no template folder in it, then no configuration folder at
    // all.
    for (const std::optional<fs::path>& dir : {std::optional<fs::path>(config()), std::optional<fs::path>()}) {
        testing::internal::CaptureStderr();
        const auto list = ml::list_device_templates(dir);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(names(list), (std::vector<std::string>{"Generic 8-Fader", "Generic 8-Knob", "Transport + Master"}));
        ASSERT_EQ(list.size(), 3u);
        EXPECT_FALSE(list[0].description.empty());
    }
    EXPECT_FALSE(fs::exists(folder())) << "the folder is never made";
}

TEST_F(MidiTemplates, Generic8FaderLeavesExactlyEightBindingsAndKeepsNotesAndTakeover) {
    add_tracks(1);
    auto& learn = app->windows.frame_logic.shared.midi_learn;
    devices::queue_midi_learn_request(memory(), ml::request::Arm{0, 1, t::Bpm{}});
    // The frame takes the queued Arm; only then can the next controller or note message be
    // learned. The steps run one after the other so that the controller goes to Bpm and the note
    // to TransportPlay.
    frame();
    handle_midi_message(*app, midi_msg::ControlChange{0, 99, 10});
    devices::queue_midi_learn_request(memory(), ml::request::Arm{0, 1, t::TransportPlay{}});
    frame();
    handle_midi_message(*app, midi_msg::NoteOn{36, 90});
    devices::queue_midi_learn_request(memory(), ml::request::SetTakeover{ml::TakeoverMode::Pickup});
    // The first pass applies the takeover request, and the rest let time go by until the delayed
    // save has written the file, so that the text read next is a settled one.
    for (int i = 0; i < 8; ++i) {
        frame();
        advance(100ms);
    }
    const auto before = read(config() / "midi_map.json");

    auto builtins = ml::list_device_templates(std::nullopt);
    devices::queue_midi_learn_request(memory(), ml::request::LoadTemplate{std::make_unique<ml::DeviceTemplate>(builtins[0])});
    frame();
    // Eight and not nine: the template replaces the CC bindings, so the learned Bpm on controller
    // 99 is gone.
    ASSERT_EQ(learn.bindings.size(), 8u);
    // The faders are controllers 41 to 48: track 0 is on 41 and track 7 on 48.
    for (std::uint8_t i = 0; i < 8; ++i)
        EXPECT_EQ(learn.bindings.at(t::TrackVolume{i}),
                  (ml::StoredBinding{{0, std::uint8_t(41 + i), std::nullopt, ml::CcMode::Absolute}, 0, 1, std::nullopt, false}));
    EXPECT_EQ(learn.by_controller.size(), 8u);
    EXPECT_EQ(learn.note_bindings.count(t::TransportPlay{}), 1u);
    EXPECT_EQ(learn.takeover_mode, ml::TakeoverMode::Pickup);
    EXPECT_EQ(read(config() / "midi_map.json"), before) << "written only after the pause";
    for (int i = 0; i < 7; ++i) {
        advance(100ms);
        frame();
    }
    auto saved = ml::load_midi_map(config() / "midi_map.json");
    // The file is read back through the loader, so this checks saving and loading together.
    EXPECT_EQ(saved.state.bindings, learn.bindings);
}

TEST_F(MidiTemplates, WithinATemplateTheLaterBindingOfATargetOrAControllerWins) {
    auto parsed = ml::DeviceTemplate::deserialize(template_text(
        "Clash",
        1,
        R"({"target": "Bpm", "channel": 0, "cc": 1, "min": 0, "max": 1},
           {"target": "Bpm", "channel": 0, "cc": 2, "min": 0, "max": 1},
           {"target": "Swing", "channel": 0, "cc": 2, "min": 0, "max": 1})"));
    ASSERT_TRUE(parsed) << parsed.error();
    ml::MidiLearnState s;
    // Applied directly to a bare state, with no queue and no frame in between.
    s.apply_request(ml::request::LoadTemplate{std::make_unique<ml::DeviceTemplate>(*parsed)});
    EXPECT_EQ(s.bindings.size(), 2u);
    EXPECT_EQ(s.bindings.at(t::Bpm{}).binding.cc, 2);
    // Bpm first takes controller 1, then moves to 2, which leaves 1 without an entry; Swing then
    // takes controller 2. Both targets keep a stored binding, but the controller leads only to the
    // later one.
    EXPECT_EQ(s.by_controller, (std::map<ml::ControllerKey, ml::LearnTarget>{{{0, 2}, t::Swing{}}}));
    EXPECT_TRUE(s.changed);
}

}  // namespace
}  // namespace plix::app::update_logic::test
