// The decoding of incoming MIDI, the bounded queue from the library's thread, connecting a port,
// live notes from both sources and the computer keyboard as a piano.

#include "frame_fixture.hpp"

#include "base/log.hpp"
#include "app/update_logic/midi_input.hpp"
#include "app/update_logic/midi_steps.hpp"
#include "commands/areas/live_note.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace plix::app::update_logic::test {
namespace {

using namespace std::chrono_literals;
namespace cmd = commands::cmd;
using B = std::vector<std::uint8_t>;

// Tests MIDI input from the bottom up: decoding bytes and packed words, the bounded queue, then a
// fake port, the engine ring and the computer keyboard driven through the app. The app tests share
// one pattern: change the device, ring or key state, run a frame, then read the commands that
// frame sent. Reading them also empties the list, so each check sees only what came since the last
// one. The helper here builds the expected value for messages that are kept as raw bytes.
midi_msg::Other other(B bytes) {
    midi_msg::Other o;
    o.size = static_cast<std::uint8_t>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), o.bytes.begin());
    return o;
}

TEST(MidiInputDecode, LibraryBytes) {
    // A note-on with velocity 0, or with the velocity missing, counts as a note-off. A control
    // change without its value can't be completed, so it stays raw. Notes lose their channel (0x95
    // gives a plain note 60), while a control change keeps it: 0xB3 gives 3.
    const std::vector<std::pair<B, std::optional<MidiInputMessage>>> cases = {
        {{0x90, 60, 0}, midi_msg::NoteOff{60, 0}},
        {{0x90, 60}, midi_msg::NoteOff{60, 0}},
        {{0x95, 60, 100}, midi_msg::NoteOn{60, 100}},
        {{0x80, 61, 30}, midi_msg::NoteOff{61, 30}},
        {{0xB3, 7, 127}, midi_msg::ControlChange{3, 7, 127}},
        {{0xB3, 7}, other({0xB3, 7})},
        {{0xE0, 0, 64}, other({0xE0, 0, 64})},
        {{0xF8}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& [bytes, expected] : cases) EXPECT_EQ(decode_midi_bytes(bytes), expected) << int(bytes.empty() ? 0 : bytes[0]);
}

TEST(MidiInputDecode, EngineWords) {
    // The byte count sits in the top byte and the status in the lowest: word(3, 0x90, 60, 100) is
    // 0x03643C90.
    const auto word = [](std::uint32_t n, std::uint8_t s, std::uint8_t d1 = 0, std::uint8_t d2 = 0) {
        return s | (std::uint32_t{d1} << 8) | (std::uint32_t{d2} << 16) | (n << 24);
    };
    // The count decides which bytes are read. With a count of 2 the packed velocity 100 is
    // ignored, and the note-on becomes a note-off.
    const std::vector<std::pair<std::uint32_t, std::optional<MidiInputMessage>>> cases = {
        {word(1, 0xF8), std::nullopt},
        {word(0, 0x90, 60, 100), std::nullopt},
        {word(3, 0x90, 60, 100), midi_msg::NoteOn{60, 100}},
        {word(2, 0x90, 60, 100), midi_msg::NoteOff{60, 0}},
        {word(3, 0x90, 60, 0), midi_msg::NoteOff{60, 0}},
        {word(3, 0xB3, 7, 5), midi_msg::ControlChange{3, 7, 5}},
        {word(2, 0xB3, 7), other({0xB3, 7})},
        {word(9, 0xE1, 1, 2), other({0xE1, 1, 2})},  // counts above 3 read as 3
    };
    for (const auto& [w, expected] : cases) EXPECT_EQ(decode_engine_word(w), expected) << std::hex << w;
}

TEST(MidiInputQueue, AFloodLosesTheOldestAndCountsThem) {
    // Room for 4 of the 10 values sent, so 0 to 5 are pushed out and 6 to 9 remain.
    MidiInputQueue q(4);
    std::thread producer([&] {
        for (std::uint8_t v = 0; v < 10; ++v) midi_input_callback(q, B{0xB0, 1, v});
    });
    // Joining before the read makes the result exact: nothing is taken while the producer still
    // writes.
    producer.join();
    std::vector<MidiInputMessage> got;
    q.take_all(got);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got.front(), (MidiInputMessage{midi_msg::ControlChange{0, 1, 6}}));
    EXPECT_EQ(got.back(), (MidiInputMessage{midi_msg::ControlChange{0, 1, 9}}));
    EXPECT_EQ(q.dropped(), 6u);
    got.clear();
    q.take_all(got);
    EXPECT_TRUE(got.empty());
}

// An in-process MIDI library: ports by name, a callback the test drives.
class FakeMidiInput final : public MidiInputDevice {
public:
    std::vector<std::string> ports = {"Keys:Keys MIDI 1 24:0"};
    OnMessage callback;
    int connects = 0;
    std::vector<std::string> list_inputs() override { return ports; }
    Status connect(const std::string& port, OnMessage on_message) override {
        // The old callback goes first, so a failed connect leaves no port open. Only successful
        // connects are counted.
        disconnect();
        if (std::find(ports.begin(), ports.end(), port) == ports.end()) return fail("Port '" + port + "' not found");
        ++connects;
        callback = std::move(on_message);
        return {};
    }
    void disconnect() override { callback = nullptr; }
    // Runs the callback on the test's own thread, so the message has been handed over when this
    // returns. Without a connection the bytes are lost.
    void play(B bytes) {
        if (callback) callback(bytes);
    }
};

class MidiInputTest : public FrameLogicTest {
protected:
    void SetUp() override {
        FrameLogicTest::SetUp();
        auto d = std::make_unique<FakeMidiInput>();
        // The app takes ownership in the next step; this plain pointer stays only so the test can
        // drive the device.
        device = d.get();
        app->windows.frame_logic.shared.midi_input.set_device(std::move(d));
        add_tracks(3);
        app->document.state.selected_track = 1;
    }
    FakeMidiInput* device = nullptr;
};

TEST_F(MidiInputTest, NotesFromThePortAndTheEngineRingPlayTheSelectedTrack) {
    log::Capture logs;
    auto& in = app->windows.frame_logic.shared.midi_input;
    in.choose("Missing:port 30:0");
    EXPECT_FALSE(in.connected());
    EXPECT_TRUE(logs.contains("[MIDI] Connect error: Port 'Missing:port 30:0' not found"));
    in.choose(device->ports[0]);
    ASSERT_TRUE(in.connected());
    EXPECT_TRUE(logs.contains("[MIDI] Connected to 'Keys:Keys MIDI 1 24:0'"));

    frame();  // the selected track's queries go out first
    sent();
    device->play({0x92, 64, 90});
    device->play({0xF8});
    // Same packing as the decoder's words: note 67 at velocity 80 in three bytes, then a two-byte
    // note-off for 64.
    engine.midi_in.push_back(0x90 | (67u << 8) | (80u << 16) | (3u << 24));
    engine.midi_in.push_back(0x80 | (64u << 8) | (2u << 24));
    frame();
    const auto cmds = sent();
    // Four messages went in, but 0xF8 yields no command. The port's note comes before those of the
    // ring, and channel 2 in 0x92 has no say in the track.
    ASSERT_EQ(cmds.size(), 3u);
    const auto* a = cmds[0].get_if<cmd::LiveNoteOn>();
    const auto* b = cmds[1].get_if<cmd::LiveNoteOn>();
    const auto* c = cmds[2].get_if<cmd::LiveNoteOff>();
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->track, 1u);
    EXPECT_EQ(a->pitch, 64);
    EXPECT_EQ(a->velocity, 90);
    EXPECT_EQ(b->pitch, 67);
    EXPECT_EQ(c->pitch, 64);

    // A set MIDI target takes the notes instead of the selection.
    app->windows.frame_logic.shared.midi_target_track = 2;
    device->play({0x90, 50, 10});
    frame();
    const auto on = sent_of<cmd::LiveNoteOn>();
    ASSERT_EQ(on.size(), 1u);
    EXPECT_EQ(on[0].track, 2u);

    // Reconnecting the same port opens it anew.
    in.choose(device->ports[0]);
    // The failed attempt at the start is not in this count.
    EXPECT_EQ(device->connects, 2);
    in.choose_none();
    EXPECT_FALSE(in.connected());
}

TEST_F(MidiInputTest, FloodLossIsLoggedAtMostOncePerSecond) {
    log::Capture logs;
    auto& in = app->windows.frame_logic.shared.midi_input;
    in.choose(device->ports[0]);
    const auto flood = [&] {
        // Ten more than the queue holds, all before a frame can empty it, so exactly ten are lost.
        for (std::size_t i = 0; i < MidiInputQueue::default_capacity + 10; ++i) device->play({0xB0, 1, 1});
    };
    const auto reports = [&] {
        const auto m = logs.messages();
        return std::count_if(m.begin(), m.end(), [](const std::string& l) { return l.rfind("[MIDI] Input overflow:", 0) == 0; });
    };
    flood();
    frame();
    EXPECT_EQ(reports(), 1);
    EXPECT_TRUE(logs.contains("[MIDI] Input overflow: 10 messages dropped"));
    // This loss falls 500 ms after the first report and is held back, not forgotten: at 1100 ms it
    // is reported without any new flood.
    flood();
    advance(500ms);
    frame();
    EXPECT_EQ(reports(), 1);
    advance(600ms);
    frame();
    EXPECT_EQ(reports(), 2);
}

class ComputerKeyboardTest : public FrameLogicTest {
protected:
    void SetUp() override {
        FrameLogicTest::SetUp();
        add_tracks(1);
        app->windows.frame_logic.shared.qwerty_midi_enabled = true;
    }
    // Held keys and key presses are separate lists: notes follow the first, octave steps the
    // second.
    frame_io::FrameInput& input() { return ui->window().input; }
    void hold(SDL_Keycode k) { input().keys_down.push_back(k); }
    void release(SDL_Keycode k) { std::erase(input().keys_down, k); }
    void press(SDL_Keycode k) { input().key_presses.push_back({k, {}, false}); }
};

TEST_F(ComputerKeyboardTest, HeldNotesKeepTheirPitchAcrossOctaveChanges) {
    hold(SDLK_z);
    frame();
    auto on = sent_of<cmd::LiveNoteOn>();
    ASSERT_EQ(on.size(), 1u);
    // At the starting octave 4 the lowest key gives 12 * (4 + 1) = 60.
    EXPECT_EQ(on[0].pitch, 60);
    EXPECT_EQ(on[0].velocity, 100);
    press(SDLK_UP);
    press(SDLK_UP);  // one step a frame at most
    frame();
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(app->windows.frame_logic.shared.qwerty_octave, 5);
    release(SDLK_z);
    frame();
    auto off = sent_of<cmd::LiveNoteOff>();
    ASSERT_EQ(off.size(), 1u);
    // The note-off carries the pitch that was started. Working it out again at octave 5 would give
    // 72 and leave 60 sounding.
    EXPECT_EQ(off[0].pitch, 60);
    hold(SDLK_2);  // C# of the upper octave, now one octave higher
    frame();
    on = sent_of<cmd::LiveNoteOn>();
    ASSERT_EQ(on.size(), 1u);
    // Octave 5 starts at 72; one octave and a semitone above that is 72 + 12 + 1 = 85.
    EXPECT_EQ(on[0].pitch, 85);
}

TEST_F(ComputerKeyboardTest, OctaveLimitsClampNotes) {
    const struct {
        std::int32_t octave;
        SDL_Keycode key;
        std::uint8_t note;
    } cases[] = {{0, SDLK_z, 12}, {8, SDLK_z, 108}, {8, SDLK_i, 127}, {8, SDLK_7, 127}, {4, SDLK_m, 71}};
    for (const auto& c : cases) {
        app->windows.frame_logic.shared.qwerty_octave = c.octave;
        hold(c.key);
        frame();
        const auto on = sent_of<cmd::LiveNoteOn>();
        ASSERT_EQ(on.size(), 1u);
        EXPECT_EQ(on[0].pitch, c.note) << c.octave;
        // Let go and drain before the next case, or the held key would carry over into it.
        release(c.key);
        frame();
        sent();
    }
}

TEST_F(ComputerKeyboardTest, FocusKeepsNotesAndSwitchingOffSilencesThem) {
    hold(SDLK_z);
    hold(SDLK_x);
    frame();
    EXPECT_EQ(sent_of<cmd::LiveNoteOn>().size(), 2u);
    input().widget_has_keyboard_focus = true;
    release(SDLK_z);
    press(SDLK_UP);
    frame();
    // The release of the first key goes unnoticed while a widget has focus, so its note sounds on.
    // The octave press is dropped for good: the octave is still 4.
    EXPECT_TRUE(sent().empty()) << "a text field has the keys";
    EXPECT_EQ(app->windows.frame_logic.shared.qwerty_octave, 4);
    input().widget_has_keyboard_focus = false;
    frame();
    // With focus gone, the held notes are compared with the keys again, and the missed release is
    // sent now.
    EXPECT_EQ(sent_of<cmd::LiveNoteOff>().size(), 1u);
    app->windows.frame_logic.shared.qwerty_midi_enabled = false;
    frame();
    const auto off = sent_of<cmd::LiveNoteOff>();
    ASSERT_EQ(off.size(), 1u);
    // The second key is still down, so this note-off comes from the switch alone: 60 + 2 = 62.
    EXPECT_EQ(off[0].pitch, 62);
    EXPECT_TRUE(app->windows.frame_logic.qwerty_held.empty());
}

}  // namespace
}  // namespace plix::app::update_logic::test
