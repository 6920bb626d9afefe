// The image synthesizer's editor panel: the id and value each control sends, the layout table,
// the IMAGE card's buttons, preview and error line, and the scan-head request that never makes a
// frame wait for the engine.

#include "../../../engine/tests/commands/command_rig.hpp"
#include "../param_controls/commands_fixture.hpp"
#include "../param_controls/fixture.hpp"
#include "synth_test_support.hpp"

#include "synth_panels/instrument_dispatch.hpp"
#include "synth_panels/iris_image.hpp"
#include "synth_panels/iris_panel.hpp"
#include "synths/iris/engine.hpp"
#include "synths/iris/table.hpp"
#include "synths/signal_probe.hpp"
#include "ui/context.hpp"
#include "ui/icons.hpp"
#include "frame_io/textures.hpp"
#include "ui/track_memory.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <cstdint>
#include <iterator>
#include <span>
#include <optional>
#include <string>
#include <vector>

namespace plix::synth_panels::test {
namespace {

using devices::test::HeadlessUi;
using devices::test::in_window;
using devices::test::RecordingChannel;
namespace cmd = commands::cmd;
namespace fs = std::filesystem;

// Holds what must outlast a frame: the overrides and zoom a control writes in one frame are read
// by the next, and by the test afterwards. Each test case makes its own rig, so one case's values
// and sent commands don't reach another.
struct Rig {
    // The function returned captures this rig by its address, so the rig must stay in place and
    // alive for as long as frames are drawn with it.
    std::function<void()> body() {
        return [this] {
            in_window(
                [&] {
                    InstrumentPanelArgs args{overrides, descriptors, ch.tx,    track, "builtin://iris",
                                             detached,  zoom,        {},       &dialogs, &picks};
                    // Two names for one track go in: the index, which the commands carry, and the
                    // identity, under which the panel keeps its memory of the track.
                    args.track_id = track_id;
                    kind = instrument_panel(args);
                },
                ImVec2(1500, 800));
            // As the window's frame does: an open file chooser is polled.
            (void)picks.poll(&dialogs);
        };
    }
    // Presses Load, then draws the frame that takes the dialog's answer.
    bool click_load(HeadlessUi& ui, const std::function<void()>& body) {
        if (!ui.click(ui::icons::label(ui::icons::folder_open, "Load"), body)) return false;
        ui.frame(body);
        return true;
    }
    // Holds values by parameter id. The tests read it with at(), so a control that was never
    // moved, and so wrote nothing, ends the test with an exception instead of passing as 0.
    std::map<std::uint32_t, float> overrides;
    std::vector<devices::InstrumentParamDescriptor> descriptors = iris_descriptor_list();
    RecordingChannel ch;
    // Each press of Load uses up the next entry of dialogs.answers, in order, and the filter the
    // panel asked with is kept in dialogs.asked.
    ScriptedDialogs dialogs;
    app::FilePicks picks;
    std::uint64_t track = 2;
    Uuid track_id = Uuid::new_v4();
    bool detached = false;
    float zoom = 1.0f;
    EditorKind kind = EditorKind::None;
};

// The first widget with this label drawn after the one labelled `after` (both heads have an "On").
const ui::WidgetRecord* find_after(HeadlessUi& ui, const std::string& label, const char* after) {
    // Without an `after` label the first match wins. With one, matches before it are passed over:
    // "On" after "HEAD B" skips head A's "On", which is drawn earlier.
    bool seen = after == nullptr;
    for (const auto& w : ui.window().widgets.last_frame()) {
        // The match is tested before `seen` is set, so the widget that carries the `after` label
        // can't be returned itself, even when both labels are the same.
        if (seen && w.label == label) return &w;
        if (after && w.label == after) seen = true;
    }
    return nullptr;
}

// Presses on a widget, moves by dy points and lets go, with a frame for each step so that the
// panel sees each change. Screen y grows downwards, so a negative dy turns a knob up. The ASSERT
// inside leaves this helper alone; the calling test goes on and must check the result itself.
void drag(HeadlessUi& ui, const std::function<void()>& body, const std::string& label, const char* after,
          float dy = -15) {
    // The search below reads the log of the last frame, so the panel has to be drawn before there
    // is anything to find.
    ui.frame(body);
    ui.frame(body);
    const auto* w = find_after(ui, label, after);
    ASSERT_NE(w, nullptr) << label;
    // The centre is copied now because the record belongs to a frame's log and the calls below
    // draw new frames.
    const ImVec2 c = w->center();
    ui.move_pointer(c);
    // One frame with the pointer resting on the widget lets it become hovered before the button
    // goes down.
    ui.frame(body);
    ui.press(true);
    ui.frame(body);
    ui.move_pointer(ImVec2(c.x, c.y + dy));
    ui.frame(body);
    ui.press(false);
    ui.frame(body);
}

// Clicks at a position instead of a label, for widgets whose label occurs more than once. Moving,
// pressing and releasing each get their own frame.
void click_at(HeadlessUi& ui, const std::function<void()>& body, ImVec2 at) {
    ui.move_pointer(at);
    ui.frame(body);
    ui.press(true);
    ui.frame(body);
    ui.press(false);
    ui.frame(body);
}

std::vector<cmd::SetInstrumentParam> params(RecordingChannel& ch) { return params_sent(ch); }

// Covers the knobs; the toggles, the selectors and the fader (ids 2, 12, 15, 16, 18, 21, 22 and
// 24) have the next test. A new UI and rig for each case make the single command found the work of
// that one drag.
TEST(ImageSynthPanel, EveryKnobSendsOneValueOfItsOwnId) {
    struct Case {
        const char* label;
        // The label that must come first in the drawing order, or null where the first match is
        // the right one. "Amt" is id 8 after "Tilt (G)" and id 10 after "Width (B)".
        const char* after;
        std::uint32_t id;
    } cases[] = {
        {"Min", nullptr, 0},      {"Max", nullptr, 1},          {"Parts", nullptr, 5},     {"Gamma", nullptr, 6},
        {"Floor", nullptr, 7},    {"Amt", "Tilt (G)", 8},       {"Pol", nullptr, 9},       {"Amt", "Width (B)", 10},
        {"Base", nullptr, 11},    {"Rate", "HEAD A", 13},       {"Off", "HEAD A", 14},     {"Lvl", "HEAD A", 17},
        {"Rate", "HEAD B", 19},   {"Off", "HEAD B", 20},        {"Lvl", "HEAD B", 23},     {"Attack", nullptr, 25},
        {"Decay", nullptr, 26},   {"Sustain", nullptr, 27},     {"Release", nullptr, 28},  {"Poly", nullptr, 29},
        {"Gain", nullptr, 30},
    };
    for (const auto& c : cases) {
        HeadlessUi ui(ImVec2(1500, 800));
        Rig rig;
        // Knobs that start at their maximum are turned down, the others up.
        const bool at_max = c.id == 9 || c.id == 17;
        // Turning a knob up at its maximum would leave the value at the default, which the last
        // check of the loop refuses. Head A's Lvl (17) starts there, while head B's (23) has room
        // to go up.
        drag(ui, rig.body(), c.label, c.after, at_max ? 15.0f : -15.0f);
        const auto sent = params(rig.ch);
        // One command for the whole gesture: the frames in which the pointer rests, presses or
        // lets go without moving must send nothing.
        ASSERT_EQ(sent.size(), 1u) << c.label << " " << (c.after ? c.after : "");
        EXPECT_EQ(sent[0].param_id, c.id) << c.label;
        EXPECT_EQ(sent[0].track, 2u);
        // The panel stores the new value itself in the same gesture and sends that same value, so
        // what it shows doesn't depend on an answer from the engine.
        EXPECT_EQ(rig.overrides.at(c.id), sent[0].value) << c.label;
        // Using the id as an index relies on the descriptor list being in id order without gaps.
        EXPECT_NE(sent[0].value, static_cast<float>(rig.descriptors[c.id].default_value)) << c.label;
    }
}

TEST(ImageSynthPanel, TogglesSelectorsAndTheMixFaderSendTheirIds) {
    struct Toggle {
        const char* label;
        const char* after;
        std::uint32_t id;
        float value;  // the opposite of the default
    } toggles[] = {{"On", "HEAD A", 12, 0}, {"Loop", "HEAD A", 16, 0}, {"On", "HEAD B", 18, 1}, {"Loop", "HEAD B", 22, 0}};
    for (const auto& t : toggles) {
        HeadlessUi ui(ImVec2(1500, 800));
        Rig rig;
        const auto body = rig.body();
        ui.frame(body);
        ui.frame(body);
        const auto* w = find_after(ui, t.label, t.after);
        ASSERT_NE(w, nullptr) << t.label;
        click_at(ui, body, w->center());
        const auto sent = params(rig.ch);
        ASSERT_EQ(sent.size(), 1u) << t.label << " " << t.after;
        EXPECT_EQ(sent[0].param_id, t.id);
        EXPECT_EQ(sent[0].value, t.value);
    }
    struct Pick {
        const char* button;
        const char* after;
        const char* option;
        std::uint32_t id;
        // The number of the option in its list, sent as a float: "H.Snap" and "Spiral" are 2,
        // "PingPong" is 1. The button is found by the option it shows at the start, so a changed
        // default breaks the search here too.
        float value;
    } picks[] = {{"Log", nullptr, "H.Snap", 2, 2}, {"Linear", "HEAD A", "Spiral", 15, 2},
                 {"Linear", "HEAD B", "PingPong", 21, 1}};
    for (const auto& p : picks) {
        HeadlessUi ui(ImVec2(1500, 800));
        Rig rig;
        const auto body = rig.body();
        // The selector's button has to be in the log of a drawn frame before it can be looked up;
        // the click on it then opens the list that holds the option.
        ui.frame(body);
        ui.frame(body);
        const auto* w = find_after(ui, p.button, p.after);
        ASSERT_NE(w, nullptr) << p.button;
        click_at(ui, body, w->center());
        ASSERT_TRUE(ui.click(p.option, body)) << p.option;
        const auto sent = params(rig.ch);
        ASSERT_EQ(sent.size(), 1u) << p.option;
        EXPECT_EQ(sent[0].param_id, p.id);
        EXPECT_EQ(sent[0].value, p.value);
    }
    HeadlessUi ui(ImVec2(1500, 800));
    Rig rig;
    ASSERT_TRUE(ui.click("Mix A/B", rig.body()));
    const auto sent = params(rig.ch);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].param_id, 24u);
    EXPECT_NEAR(sent[0].value, 0.5f, 0.02f) << "a click in the middle of the fader";
    EXPECT_EQ(rig.overrides.at(24), sent[0].value);
}

TEST(ImageSynthPanel, LayoutFollowsTheWindowTheZoomAndTheMapping) {
    struct Frame {
        float content, z, width;
    } frames[] = {{800, 1, 950}, {2000, 1, 1280}, {1100, 1, 1100}, {800, 2, 1900}, {3000, 2, 2560}};
    // The frame takes the content width, held between 950 and 1280 points times the zoom. At zoom
    // 2 a content of 800 is raised to 950 * 2 = 1900 and one of 3000 is cut to 1280 * 2 = 2560.
    for (const auto& f : frames) EXPECT_FLOAT_EQ(iris_layout(f.content, 0, f.z).frame_width, f.width) << f.content;
    struct Mapping {
        float value;
        bool snap;
        // The mapping value is a float and counts as its nearest option: 1.6 and 2.4 both mean 2
        // and get the taller card, 2.6 means 3 and doesn't. NaN must fall back to the plain layout
        // too.
        float mapping_h;
    } mappings[] = {{0, false, 104}, {1, false, 104}, {2, true, 152}, {1.6f, true, 152}, {2.4f, true, 152},
                    {2.6f, false, 104}, {NAN, false, 104}};
    for (float z : {1.0f, 2.0f})
        for (const auto& m : mappings) {
            const IrisLayout l = iris_layout(1200, m.value, z);
            EXPECT_EQ(l.harmonic_snap, m.snap) << m.value;
            EXPECT_FLOAT_EQ(l.mapping_height, m.mapping_h * z) << m.value;
            EXPECT_FLOAT_EQ(l.row_height, 248 * z);
            EXPECT_FLOAT_EQ(l.frame_height, 264 * z);
            // SPECTRAL takes what the mapping card leaves of the row after a gap of 3 points: 248
            // - 104 - 3 = 141, or 248 - 152 - 3 = 93 with the taller card.
            EXPECT_FLOAT_EQ(l.row_height - l.mapping_height - 3 * z, (m.snap ? 93 : 141) * z) << "SPECTRAL";
        }
    // With 2000 points to share out, the columns get 33, 15, 12 and 40 percent: 660, 300, 240 and
    // 800.
    const IrisColumns wide = iris_columns(2015, 1);  // A = 2000
    EXPECT_FLOAT_EQ(wide.image, 660);
    EXPECT_FLOAT_EQ(wide.mapping, 300);
    EXPECT_FLOAT_EQ(wide.routing, 240);
    EXPECT_NEAR(wide.heads, 800, 1e-3);
    // Here the minimum widths win. Shares of even the full 500 points would be 165, 75, 60 and
    // 200, all below 200, 80, 90 and 360 times the zoom of 2. The columns then add up to more than
    // the width given.
    const IrisColumns narrow = iris_columns(500, 2);
    EXPECT_FLOAT_EQ(narrow.image, 400);
    EXPECT_FLOAT_EQ(narrow.mapping, 160);
    EXPECT_FLOAT_EQ(narrow.routing, 180);
    EXPECT_FLOAT_EQ(narrow.heads, 720);
}

TEST(ImageSynthPanel, TheDrawnCardsHaveTheTableHeightsAndHSnapAddsScaleAndRoot) {
    for (float mapping : {0.0f, 2.0f}) {
        HeadlessUi ui(ImVec2(1500, 800));
        Rig rig;
        // The mapping is put straight into the overrides, since the layout reads it from there and
        // no click on the selector is needed.
        rig.overrides[2] = mapping;
        ui.frame(rig.body());
        ui.frame(rig.body());
        const auto& log = ui.window().widgets;
        const auto height = [&](const char* name) {
            // A card that wasn't drawn gives -1, which matches none of the heights below, so the
            // test reports a wrong height instead of reading through a null pointer.
            const auto* w = log.find(name);
            return w ? w->max.y - w->min.y : -1.0f;
        };
        const bool snap = mapping == 2.0f;
        EXPECT_FLOAT_EQ(height("iris_frame"), 264);
        EXPECT_FLOAT_EQ(height("IMAGE card"), 248);
        EXPECT_FLOAT_EQ(height("Y-MAPPING card"), snap ? 152 : 104);
        EXPECT_FLOAT_EQ(height("SPECTRAL card"), snap ? 93 : 141);
        // The right-hand column stacks two cards to the same row height: 157 + 88 and the gap of 3
        // make 248.
        EXPECT_FLOAT_EQ(height("SCAN HEADS card"), 157);
        EXPECT_FLOAT_EQ(height("ENVELOPE card"), 88);
        // The scale and root selectors show their current options, "Major" and "C", so these
        // labels stand for the two controls and must be absent in the other mapping.
        EXPECT_EQ(log.find("Major") != nullptr, snap);
        EXPECT_EQ(log.find("C") != nullptr, snap);
        const auto* frame = log.find("iris_frame");
        ASSERT_NE(frame, nullptr);
        EXPECT_FLOAT_EQ(frame->max.x - frame->min.x, 1280) << "a 1500-point window";
        // The cards fill the content region exactly: 4z inside the frame on the left and right.
        EXPECT_NEAR(log.find("IMAGE card")->min.x - frame->min.x, 4, 1e-3);
        EXPECT_NEAR(frame->max.x - log.find("ENVELOPE card")->max.x, 4, 1e-3);
    }
}

TEST(ImageSynthPanel, ZoomKeysWorkOnlyWhileDetached) {
    for (bool detached : {false, true}) {
        HeadlessUi ui(ImVec2(1500, 800));
        Rig rig;
        rig.detached = detached;
        ui.frame(rig.body());
        // Both presses come between two frames of the panel and together bring the zoom from 1.0
        // to 1.1. In the docked panel the same keys must leave it at 1.0.
        ui.key(SDLK_EQUALS, frame_io::Modifiers{true, false, false, false});
        ui.key(SDLK_EQUALS, frame_io::Modifiers{true, false, false, false});
        ui.frame(rig.body());
        EXPECT_FLOAT_EQ(rig.zoom, detached ? 1.1f : 1.0f);
    }
}

// The engine may not answer for a long time: each frame looks at the one request on its way and
// goes on, and the answer is picked up whenever it comes.
TEST(ImageSynthPanel, TheScanHeadRequestIsPolledWithoutWaitingOneAtATime) {
    HeadlessUi ui(ImVec2(1500, 800));
    Rig rig;
    using Reply = std::optional<std::pair<nodes::SharedUiState, nodes::SharedUiState>>;
    // The requests are kept because each one carries the sender for its answer; the test answers
    // when it chooses, in the engine's place.
    std::vector<commands::EngineCommand> requests;
    // Empties the channel and keeps the scan-head requests alone. sent() hands over what has
    // gathered since the last call, so the count grows by new requests and not by old ones read
    // again.
    const auto take_requests = [&] {
        for (auto& c : rig.ch.sent())
            if (c.is<cmd::GetImageSynthState>()) requests.push_back(std::move(c));
    };
    ui.frame(rig.body());
    for (int i = 0; i < 4; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        ui.frame(rig.body());
        // The old wait was 80 ms a frame; a frame that waits for nothing stays far below it.
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(80)) << "frame " << i;
    }
    take_requests();
    // Five frames have been drawn without an answer by now. A request for each frame would make
    // five here.
    ASSERT_EQ(requests.size(), 1u) << "one request while its answer is on its way";
    EXPECT_EQ(requests[0].get_if<cmd::GetImageSynthState>()->track, 2u);

    // An answer without cells (no instrument yet): the next frame asks again.
    (void)requests[0].get_if<cmd::GetImageSynthState>()->reply.send(Reply{});
    // Gives the panel frames in which to take the empty answer and to send the next request.
    ui.frame(rig.body());
    ui.frame(rig.body());
    take_requests();
    ASSERT_EQ(requests.size(), 2u);

    // The test plays the instrument that owns the cells. As long as it holds these pointers the
    // cells have an owner besides the panel, which is how the panel knows that the instrument
    // lives.
    auto a = std::make_shared<std::atomic<float>>(0.25f);
    auto b = std::make_shared<std::atomic<float>>(0.0f);
    (void)requests[1].get_if<cmd::GetImageSynthState>()->reply.send(Reply{{a, b}});
    for (int i = 0; i < 4; ++i) ui.frame(rig.body());
    take_requests();
    EXPECT_EQ(requests.size(), 2u) << "a stored handle is not asked for again while its instrument lives";
    const auto* handle = ui.shared().memory.get_temp<IrisScanHeadHandle>(iris_scan_heads_key(rig.track_id));
    ASSERT_NE(handle, nullptr);
    // The panel's handle shares the cell and doesn't copy its number, so a new position shows at
    // once without another request.
    a->store(0.75f);
    EXPECT_FLOAT_EQ(handle->position(0), 0.75f);
    EXPECT_FLOAT_EQ(handle->position(1), 0.0f);

    // The instrument went (the track got a new one): only the panel holds its cells now, and the
    // new instrument's are asked for.
    a.reset();
    // With both pointers dropped the panel's handle is the last owner of the cells, and the next
    // frame must notice that. The handle found above isn't read again, since that frame may
    // replace it.
    b.reset();
    ui.frame(rig.body());
    take_requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[2].get_if<cmd::GetImageSynthState>()->track, 2u);
}

TEST(ImageSynthPanel, ARefusedRequestIsDroppedAndAskedAgainNextFrame) {
    HeadlessUi ui(ImVec2(1500, 800));
    Rig rig;
    // A channel with a single place, so one command nobody takes is enough to make the panel's own
    // sends fail.
    auto [tx, rx] = rt::bounded<commands::EngineCommand>(1);
    // try_send gives back something that tests true when it fails, so false means this command
    // went in and now takes up the only place.
    ASSERT_FALSE(tx.try_send(commands::EngineCommand(cmd::ClearImageSynthImage{0})));  // full
    std::map<std::uint32_t, float> overrides;
    bool detached = false;
    float zoom = 1;
    const auto descriptors = iris_descriptor_list();
    const auto body = [&] {
        in_window([&] {
            // This panel has its own arguments because the rig's channel records what it is sent,
            // whereas the test needs one that refuses. No dialogs are passed, as Load isn't
            // pressed.
            InstrumentPanelArgs args{overrides, descriptors, tx, 0, "builtin://iris", detached, zoom, {}, nullptr};
            instrument_panel(args);
        }, ImVec2(1500, 800));
    };
    ui.frame(body);
    ui.frame(body);
    // Taking the filler out frees the place, so the next frame's request can be accepted.
    auto first = rx.try_recv();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->is<cmd::ClearImageSynthImage>());
    EXPECT_FALSE(rx.try_recv()) << "the refused requests were dropped";
    ui.frame(body);
    // A request arrives just one frame after the channel has room. A refused send must therefore
    // not be remembered as on its way, or the panel would wait for an answer that can't come.
    auto again = rx.try_recv();
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->is<cmd::GetImageSynthState>());
}

fs::path write_qoi_fixture(const fs::path& dir, std::uint32_t w, std::uint32_t h, int bright_row = -1) {
    // Raw QOI: every pixel an RGBA operation, opaque grey.
    std::vector<std::uint8_t> b = {'q', 'o', 'i', 'f'};
    // QOI keeps its sizes as 32-bit big-endian numbers, highest byte first: a width of 8 becomes
    // 0, 0, 0, 8.
    for (std::uint32_t v : {w, h})
        for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
    // The end of the header: four channels, and colour space 0.
    b.insert(b.end(), {4, 0});
    for (std::uint32_t i = 0; i < w * h; ++i) {
        // i / w is the pixel's row, counted from the top. With w = 16 and bright_row = 55, pixels
        // 880 to 895 are lit: pure red on black. The default of -1 matches no row and gives the
        // patterned picture instead.
        const bool lit = static_cast<int>(i / w) == bright_row;
        if (bright_row >= 0) b.insert(b.end(), {0xff, static_cast<std::uint8_t>(lit ? 255 : 0), 0, 0, 255});
        else b.insert(b.end(), {0xff, 90, 90, static_cast<std::uint8_t>(i % 7), 255});
    }
    // The eight bytes with which a QOI stream ends.
    b.insert(b.end(), {0, 0, 0, 0, 0, 0, 0, 1});
    // The sizes and the row are part of the name, so different fixtures can lie in one folder; 8
    // by 4 without a bright row is p8x4r-1.qoi.
    const fs::path p = dir / ("p" + std::to_string(w) + "x" + std::to_string(h) + "r" + std::to_string(bright_row) + ".qoi");
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // when the path is returned.
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    return p;
}

// A folder of the test's own, removed with all its files when the object goes out of scope, also
// when an ASSERT leaves the test early.
struct Dir {
    Dir() {
        // mkdtemp writes the chosen name over the X's, so this must be an array that can be
        // changed and not a pointer to a literal.
        char name[] = "/tmp/plix-iris-panel-XXXXXX";
        path = mkdtemp(name);
    }
    ~Dir() { fs::remove_all(path); }
    fs::path path;
};

TEST(ImageSynthPanel, TheLoadButtonAsksForTheElevenFormatsAndShowsErrorsUntilALoadSucceeds) {
    Dir dir;
    HeadlessUi ui(ImVec2(1500, 800));
    Rig rig;
    const fs::path good = write_qoi_fixture(dir.path, 8, 4);
    // Three presses, three answers: a file that isn't there, a folder, and a real picture. The
    // first two must fail in different ways and still end in the same message.
    rig.dialogs.answers = {(dir.path / "missing.png").string(), (dir.path / "..").string(), good.string()};
    ASSERT_TRUE(rig.click_load(ui, rig.body()));
    ASSERT_EQ(rig.dialogs.asked.size(), 1u);
    // This refers to an entry inside dialogs.asked, so it is used up before the next load adds
    // another entry there.
    const auto& filter = rig.dialogs.asked[0];
    EXPECT_EQ(filter.name, "Image");
    EXPECT_EQ(filter.title, "Load image for Iris");
    std::vector<std::string> extensions{filter.extension};
    extensions.insert(extensions.end(), filter.more_extensions.begin(), filter.more_extensions.end());
    EXPECT_EQ(extensions, (std::vector<std::string>{"png", "jpg", "jpeg", "gif", "bmp", "tif", "tiff", "webp", "ico",
                                                    "tga", "qoi"}));
    // Looks for a label that starts with the warning sign in the frame just drawn; an empty string
    // means that no error line is shown.
    const auto shown_error = [&]() -> std::string {
        for (const auto& w : ui.window().widgets.this_frame())
            if (w.label.starts_with("\u26a0 ")) return w.label;
        return {};
    };
    EXPECT_TRUE(shown_error().starts_with("\u26a0 Failed to read file: ")) << shown_error();
    EXPECT_NE(ui.window().widgets.find("No image \u2014 AI or Load"), nullptr);

    ASSERT_TRUE(rig.click_load(ui, rig.body()));  // a folder: read fails too
    EXPECT_TRUE(shown_error().starts_with("\u26a0 Failed to read file: ")) << shown_error();

    ASSERT_TRUE(rig.click_load(ui, rig.body()));
    EXPECT_EQ(shown_error(), "") << "a successful load clears the error line";
    EXPECT_NE(ui.window().widgets.find("p8x4r-1.qoi"), nullptr) << "the file name under the picture";
    EXPECT_NE(ui.window().widgets.find("iris_preview"), nullptr);
    // The checks in the loop run for the commands it finds, so without this flag a panel that sent
    // no picture would pass.
    bool set = false;
    // The channel wasn't read before this, so the loop also sees what the two failed loads sent. A
    // picture sent by one of them would fail the path check.
    for (auto& c : rig.ch.sent())
        if (auto* s = c.get_if<cmd::SetImageSynthImage>()) {
            set = true;
            EXPECT_EQ(s->track, 2u);
            const auto* msg = dynamic_cast<const synths::iris::IrisPictureMessage*>(s->image.get());
            ASSERT_NE(msg, nullptr);
            EXPECT_EQ(msg->path, good.string());
        }
    EXPECT_TRUE(set);

    // Clear: the command goes, the entry goes; clearing again still sends and removes nothing.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(ui.click("\u2715", rig.body()));
        // Counted afresh in each round: the second press finds no picture in the panel and must
        // still send its one command.
        int clears = 0;
        for (auto& c : rig.ch.sent())
            if (auto* cl = c.get_if<cmd::ClearImageSynthImage>()) clears += cl->track == 2u;
        EXPECT_EQ(clears, 1);
        EXPECT_EQ(iris_image_cache(ui.shared().memory, rig.track_id), nullptr);
        EXPECT_NE(ui.window().widgets.find("No image \u2014 AI or Load"), nullptr);
    }
    ASSERT_TRUE(ui.click(ui::icons::prefixed(ui::icons::sparkle, "AI"), rig.body()));
    const auto* request = ui.shared().memory.get_temp<app::ai::IrisImageRequest>(ui::memory_id(app::ai::image_request_key));
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->target, 2u) << "the track by its index";
}

// The preview fits the card: a wide picture takes the card's width, a tall one the height left,
// and the head lines stand where the cells say (1.5 at the right edge, 0 not at all).
TEST(ImageSynthPanel, PreviewFitsTheCardAndHeadLinesFollowTheCells) {
    Dir dir;
    struct Case {
        std::uint32_t w, h;
        bool wide;
    } cases[] = {{256, 8, true}, {8, 64, false}};
    for (const auto& c : cases) {
        HeadlessUi ui(ImVec2(1500, 800));
        Rig rig;
        rig.dialogs.answers = {write_qoi_fixture(dir.path, c.w, c.h).string()};
        ASSERT_TRUE(rig.click_load(ui, rig.body()));
        // The test keeps both cells alive through its own pointers, so the panel sees an
        // instrument that lives and keeps the handle put into its memory below.
        auto a = std::make_shared<std::atomic<float>>(1.5f);
        auto b = std::make_shared<std::atomic<float>>(0.0f);
        ui.shared().memory.insert_temp(iris_scan_heads_key(rig.track_id), IrisScanHeadHandle{a, b});
        ui.frame(rig.body());
        ui.frame(rig.body());
        const auto* card = ui.window().widgets.find("IMAGE card");
        const auto* box = ui.window().widgets.find("iris_preview");
        ASSERT_TRUE(card && box);
        // The preview is 4 points narrower than the card.
        const float aw = card->max.x - card->min.x - 4;
        EXPECT_NEAR(box->max.x - box->min.x, aw, 0.01f);
        // At 256 by 8 the height is the width divided by 32, so in a card narrower than 960 points
        // it would be under 30 and the minimum applies.
        const float h = box->max.y - box->min.y;
        if (c.wide) EXPECT_NEAR(h, 30, 0.01f) << "the 30-point minimum for a flat picture";
        else EXPECT_GT(h, 150) << "a tall picture takes the height left in the card";
        // The picture's own width inside the box, and head A's green line at its right edge.
        const float pw = std::min(aw, h * c.w / c.h);
        // The picture sits in the middle of the box, with half of the spare width on each side.
        // The tall one is h / 8 wide, so a height of 160 gives 20 points; the flat one fills the
        // box and has nothing to spare.
        const float right = box->min.x + (aw - pw) / 2 + pw;
        // Stays at -1 when no such line is drawn, which can't match the edge and so fails the
        // check.
        float green_x = -1;
        // A line reaches the renderer as triangles. The position test leaves out the same green
        // drawn elsewhere in the panel, and the greatest x of the corners is the outer side of the
        // stroke.
        for (const auto& t : ui.triangles())
            if (t.colour == IM_COL32(0x4c, 0xd9, 0x64, 255) && t.a.y >= box->min.y - 0.01f && t.a.y <= box->max.y + 0.01f &&
                t.a.x >= box->min.x - 2 && t.a.x <= box->max.x + 2)
                green_x = std::max({green_x, t.a.x, t.b.x, t.c.x});
        EXPECT_NEAR(green_x, right + 0.75f, 0.05f) << "half the 1.5-point stroke past the edge";
        EXPECT_FALSE(ui.has_colour(IM_COL32(0xff, 0x5a, 0x5a, 255))) << "head B at 0 draws nothing";
    }
}

// A renderer's texture store as the panel sees it: what was uploaded, freed and drawn.
class FakeTextures final : public frame_io::TextureStore {
public:
    struct Upload {
        std::string name;
        std::uint32_t width, height;
    };
    Result<ImTextureID> upload_rgba(std::string_view name, std::uint32_t width, std::uint32_t height,
                                    std::span<const std::uint8_t> rgba) override {
        // Four bytes for each pixel. The width is made a size_t first so that the product isn't
        // worked out in 32 bits.
        EXPECT_EQ(rgba.size(), std::size_t{width} * height * 4);
        uploads.push_back({std::string(name), width, height});
        // Counting from 1 keeps the ids distinct and non-zero. A second upload under the same name
        // would take a new id and show up in uploads.
        stored[std::string(name)] = reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(++next));
        return stored[std::string(name)];
    }
    // Looking a texture up leaves no trace in uploads, so a test can tell a picture that was found
    // again from one that was sent again.
    std::optional<ImTextureID> find(std::string_view name) const override {
        const auto it = stored.find(std::string(name));
        if (it == stored.end()) return std::nullopt;
        return it->second;
    }
    void free_texture(std::string_view name) override {
        // Notes a name when there was a texture to free, so freeing it a second time doesn't add
        // it to the list twice.
        if (stored.erase(std::string(name))) freed.emplace_back(name);
    }
    std::vector<std::string> texture_names() const override {
        std::vector<std::string> out;
        for (const auto& [name, id] : stored) out.push_back(name);
        return out;
    }
    // Well above the sides of the pictures used here, 64 at the most, so this limit doesn't come
    // into play.
    std::uint32_t max_texture_size() const override { return 4096; }
    void image(ImTextureID id, ImVec2 size) override {
        // The cursor is read before ImGui::Image, which moves it on; afterwards it would no longer
        // be the picture's corner.
        drawn.push_back({id, size, ImGui::GetCursorScreenPos()});
        ImGui::Image(id, size);
    }
    struct Drawn {
        ImTextureID id;
        ImVec2 size, at;
    };
    std::vector<Upload> uploads;
    std::vector<std::string> freed;
    std::vector<Drawn> drawn;
    std::map<std::string, ImTextureID> stored;
    int next = 0;
};

// With a renderer that takes pictures the preview is the picture itself, uploaded once under
// the track's identity and the picture's hash, fitted to the card as one image; a replaced or cleared picture's
// texture is freed.
TEST(ImageSynthPanel, ThePreviewIsOneTextureUploadedOnceFittedAndFreedWhenReplaced) {
    Dir dir;
    HeadlessUi ui(ImVec2(1500, 800));
    FakeTextures textures;
    frame_io::set_textures(ui.window().imgui(), &textures);
    Rig rig;
    rig.dialogs.answers = {write_qoi_fixture(dir.path, 64, 32).string(), write_qoi_fixture(dir.path, 8, 64).string()};
    ASSERT_TRUE(rig.click_load(ui, rig.body()));
    // More frames than one, because a panel that uploaded the picture each time it drew it would
    // look right after the first.
    for (int i = 0; i < 3; ++i) ui.frame(rig.body());
    const auto* entry = iris_image_cache(ui.shared().memory, rig.track_id);
    ASSERT_TRUE(entry && entry->texture);
    // The name is built now, as a string of its own, because the second load replaces the entry it
    // comes from and the name is needed to check what was freed.
    const std::string first = "iris_image_" + rig.track_id.to_string() + "_" + entry->content_hash;
    ASSERT_EQ(textures.uploads.size(), 1u) << "uploaded once, then found by name";
    EXPECT_EQ(textures.uploads[0].name, first);
    EXPECT_EQ(textures.uploads[0].width, 64u);
    EXPECT_EQ(textures.uploads[0].height, 32u);
    ASSERT_FALSE(textures.drawn.empty());
    const auto* box = ui.window().widgets.find("iris_preview");
    ASSERT_NE(box, nullptr);
    const auto& shown = textures.drawn.back();
    const float aw = box->max.x - box->min.x, ah = box->max.y - box->min.y;
    // The smaller of the two ratios keeps the whole picture inside. A box of 400 by 100 would give
    // min(6.25, 3.125), so 64 by 32 is shown as 200 by 100.
    const float scale = std::min(aw / 64, ah / 32);
    EXPECT_NEAR(shown.size.x, 64 * scale, 0.01f);
    EXPECT_NEAR(shown.size.y, 32 * scale, 0.01f);
    EXPECT_NEAR(shown.at.x, box->min.x + (aw - shown.size.x) / 2, 0.01f) << "centred";
    EXPECT_NEAR(shown.at.y, box->min.y + (ah - shown.size.y) / 2, 0.01f);
    // This is the colour of the fixture's pixels whose number divides by 7, so it would turn up if
    // the picture were also painted cell by cell.
    EXPECT_FALSE(ui.has_colour(IM_COL32(90, 90, 0, 255))) << "no cells painted beside the picture";

    ASSERT_TRUE(rig.click_load(ui, rig.body()));
    ui.frame(rig.body());
    ui.frame(rig.body());
    ASSERT_EQ(textures.uploads.size(), 2u);
    EXPECT_EQ(textures.uploads[1].width, 8u);
    // The list holds exactly the first name: the new picture's texture must not be freed along
    // with it.
    EXPECT_EQ(textures.freed, std::vector<std::string>{first}) << "the replaced picture's texture";
    ASSERT_TRUE(ui.click("\u2715", rig.body()));
    ui.frame(rig.body());
    EXPECT_TRUE(textures.stored.empty()) << "the cleared picture's texture";
    // Locals go in reverse order, so the store is destroyed before the UI; it is taken out of the
    // context first so that no pointer to it stays behind.
    frame_io::set_textures(ui.window().imgui(), nullptr);
}

// What the panel keeps of a track is found by the track's identity, not by where the track sits,
// and goes with the project: a picture never shows on a track it was not loaded into.
TEST(ImageSynthPanel, PerTrackMemoryIsFoundByTheTracksIdentityAndGoesWithTheProject) {
    HeadlessUi ui(ImVec2(1500, 800));
    Dir dir;
    auto& memory = ui.shared().memory;
    RecordingChannel ch;
    const Uuid a = Uuid::new_v4(), b = Uuid::new_v4();
    // Loads without the button or the dialog, so that the test can choose the track's index and
    // identity separately for each picture.
    const auto load = [&](std::uint64_t track, const Uuid& id, std::uint32_t w) {
        const fs::path p = write_qoi_fixture(dir.path, w, 4);
        std::ifstream in(p, std::ios::binary);
        // The extra brackets around the first iterator keep this from being read as the
        // declaration of a function.
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_TRUE(load_iris_image_texture(memory, ch.tx, track, id, std::move(bytes), p.string()));
    };
    load(1, a, 11);
    auto cell = std::make_shared<std::atomic<float>>(0.5f);
    memory.insert_temp(iris_scan_heads_key(a), IrisScanHeadHandle{cell, cell});
    // Set by hand after a load that worked, so that the picture, the scan-head handle and the
    // error line are all there at once for the track to forget.
    set_iris_load_error(memory, a, "Engine did not accept the image");
    ASSERT_NE(iris_image_cache(memory, a), nullptr);
    EXPECT_EQ(iris_image_cache(memory, a)->texture->name, iris_texture_name(a, iris_image_cache(memory, a)->content_hash));
    EXPECT_EQ(iris_image_cache(memory, b), nullptr) << "another track has none of it";
    EXPECT_EQ(iris_load_error(memory, b), nullptr);

    // No track is named in the call: whatever is kept for tracks goes, and the three checks below
    // cover each kind of entry.
    ui::forget_track_memory(memory);
    EXPECT_EQ(iris_image_cache(memory, a), nullptr);
    EXPECT_EQ(iris_load_error(memory, a), nullptr);
    EXPECT_EQ(memory.get_temp<IrisScanHeadHandle>(iris_scan_heads_key(a)), nullptr);
    load(3, b, 33);  // the next project's pictures are kept and forgotten as before
    ui::forget_track_memory(memory);
    EXPECT_EQ(iris_image_cache(memory, b), nullptr);
}

}  // namespace
}  // namespace plix::synth_panels::test

namespace plix::synth_panels::test {
namespace {

// From the panel to the sound: the picture loaded with the file button and the Min, Max and mapping
// set with the panel's own controls reach the instrument through the engine as the commands the
// panel sent, and the note sounds at the frequency those values give the bright row.
TEST(ImageSynthPanel, ABrightRowLoadedThroughThePanelSoundsAtTheFrequencyItsSettingsGiveIt) {
    // Both mappings get the same row, so the sound also shows that the selector's command arrived:
    // the two formulas give quite different frequencies.
    for (bool linear : {false, true}) {
        Dir dir;
        HeadlessUi ui(ImVec2(1500, 800));
        Rig rig;
        const auto body = rig.body();
        // Partials count from the bottom of the picture and rows from the top, so partial 40 is
        // row 95 - 40 = 55.
        const std::size_t k = 40;  // 96 rows for the 96 partials: row 95 - k is partial k's band alone
        rig.dialogs.answers = {write_qoi_fixture(dir.path, 16, 96, static_cast<int>(95 - k)).string()};
        ASSERT_TRUE(rig.click_load(ui, body));
        // Min goes up and Max goes down, which moves both ends of the range off their defaults.
        drag(ui, body, "Min", nullptr, -10);
        drag(ui, body, "Max", nullptr, 10);
        if (linear) {
            ASSERT_TRUE(ui.click("Log", body));
            ui.frame(body);
            // The open list's entries follow the selector's button in the log.
            const ui::WidgetRecord* option = nullptr;
            // "Linear" is also what the two scan-head selectors show, so a click by that label
            // could land on the wrong widget. The first "Linear" after the "Log" button is the
            // entry of the open list.
            bool after_button = false;
            for (const auto& w : ui.window().widgets.this_frame()) {
                if (after_button && w.label == "Linear" && !option) option = &w;
                after_button = after_button || w.label == "Log";
            }
            ASSERT_NE(option, nullptr);
            click_at(ui, body, option->center());
            // Confirms that the mapping's own list was hit, before the formula for the linear case
            // is relied on.
            ASSERT_EQ(rig.overrides.at(2), 1.0f);
        }
        // The values are read back from the panel, so the test needn't know how far a drag of 10
        // points turns a knob.
        const float fmin = rig.overrides.at(0), fmax = rig.overrides.at(1);
        // With a value still at its default the note could sound right even if the panel's
        // commands had been lost.
        ASSERT_NE(fmin, 55.0f);
        ASSERT_NE(fmax, 8000.0f);

        // The panel's commands go through the engine's command processor on its test back end to
        // the instrument on the panel's track, and the note is played live.
        plix::test::CommandRig engine;
        while (engine.project().tracks.size() < rig.track)
            engine.add_track(std::make_unique<plix::test::RecordingInstrument>());
        auto node = std::make_unique<synths::iris::IrisSynth>(48000.0f);
        // Taken before the node is handed over: the engine owns it from then on, and the pointer
        // is good for as long as the engine keeps the track.
        auto* synth = node.get();
        engine.add_track(std::move(node));
        // The recorded commands are replayed in the order in which the panel sent them, the
        // picture first and then the settings.
        for (auto& c : rig.ch.sent()) engine.send(std::move(c));
        engine.backend.pump(plix::test::CommandRig::block);
        // The tables are worked out apart from the audio blocks: the first pump hands over the
        // commands, this waits for the result, and the second pump gives the instrument a block in
        // which to take it up.
        synth->wait_for_tables(std::chrono::seconds(5));
        engine.backend.pump(plix::test::CommandRig::block);
        // The height of the loaded picture, so this shows that it has arrived before a note is
        // played on it.
        ASSERT_EQ(synth->tables().height, 96u);
        engine.send(cmd::LiveNoteOn{rig.track, 60, 100});
        std::vector<float> all;
        // 80 blocks of 256 are 20480 frames, enough for the 2048 skipped and the 16384 measured
        // below.
        for (int i = 0; i < 80; ++i) {
            const auto out = engine.backend.pump(256);
            all.insert(all.end(), out.begin(), out.end());
        }
        // The middle of partial 40's band, 40.5 / 96 = 0.421875. Over the default range of 55 to
        // 8000 that would be about 450 Hz on the logarithmic scale and about 3407 Hz on the linear
        // one.
        const double t = (k + 0.5) / 96.0;
        const double expected = linear ? fmin + t * (fmax - fmin) : fmin * std::pow(double{fmax} / fmin, t);
        const auto left = synths::test::left_channel(all);
        // The first 2048 frames, about 43 ms, are left out so that the start of the note doesn't
        // blur the peak. The 1 percent allowed is far less than the distance between the two
        // mappings.
        EXPECT_NEAR(synths::test::peak_frequency(std::span(left).subspan(2048, 16384), 48000.0), expected, 0.01 * expected)
            << (linear ? "linear" : "logarithmic") << " " << fmin << " to " << fmax;
    }
}

}  // namespace
}  // namespace plix::synth_panels::test
