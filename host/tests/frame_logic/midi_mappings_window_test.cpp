// The MIDI mappings window drawn headless: what it shows for a snapshot, the requests its
// controls queue, and the feedback port, with a MIDI output that records what it is sent.

#include "frame_fixture.hpp"

#include "app/update_logic/midi_steps.hpp"
#include "app/windows/midi_mappings_window.hpp"
#include "commands/areas/queries.hpp"
#include "devices/learn_menu.hpp"
#include "devices/learn_queue.hpp"
#include "devices/param_interactions.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>

namespace plix::app::update_logic::test {
namespace {

using namespace std::chrono_literals;
namespace ml = midi_learn;
namespace t = ml::target;
using ui::test::HeadlessUi;

// Ports by name; what every connection is sent, and which connections are open.
class FakeOutput final : public MidiOutputDevice {
public:
    // Device and connections hold this record through a shared_ptr, so a test can move the device
    // into the app, keep its own copy of the pointer, and still read what was sent after a
    // connection has been closed.
    struct Log {
        std::vector<std::array<std::uint8_t, 3>> sent;
        std::vector<std::string> opened;
        // Raised in the connection's constructor and lowered in its destructor, so it is the
        // number of connections alive at this moment, while opened only grows.
        int open_now = 0;
    };
    class Connection final : public MidiOutConnection {
    public:
        Connection(std::shared_ptr<Log> log, std::string port) : log_(std::move(log)), port_(std::move(port)) { ++log_->open_now; }
        ~Connection() override { --log_->open_now; }
        Status send(std::span<const std::uint8_t> bytes) override {
            // "Broken" is in the list of ports and opens normally; only sending fails. That lets a
            // test reach the send error with a live connection, which a port missing from the list
            // cannot do.
            if (port_ == "Broken") return fail(std::string("device gone"));
            // Reads exactly three bytes, so the caller must pass at least that many; anything
            // after the third is not recorded.
            log_->sent.push_back({bytes[0], bytes[1], bytes[2]});
            return {};
        }

    private:
        std::shared_ptr<Log> log_;
        std::string port_;
    };

    std::vector<std::string> ports = {"Ctl A", "Ctl B", "Broken"};
    std::shared_ptr<Log> log = std::make_shared<Log>();

    std::vector<std::string> list_outputs() override { return ports; }
    Result<std::unique_ptr<MidiOutConnection>> open(const std::string& port, const std::string& client,
                                                    const std::string& connection) override {
        // The text matters: it comes back at the end of the "[midi_out] connect" line that the
        // port test compares in full.
        if (std::find(ports.begin(), ports.end(), port) == ports.end()) return fail("Output port '" + port + "' not found");
        // Written only after the name was found, so a refused open leaves no entry. The form is
        // client:connection->port, for example "plix-out:plix-out-conn->Ctl B".
        log->opened.push_back(client + ":" + connection + "->" + port);
        return std::unique_ptr<MidiOutConnection>(std::make_unique<Connection>(log, port));
    }
};

class MidiMappingsWindow : public ::testing::Test {
protected:
    // The fixed position and size keep widgets where they were in the frame before, so a pointer
    // position taken from one frame still holds in the next. The rows are built from ctx again on
    // each call, so a test edits ctx and draws; requests the window queues are not applied to ctx
    // here.
    void body() {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(900, 500));
        ImGui::Begin("MIDI Mappings");
        app::show_midi_mappings_window(app::cc_rows(ctx), app::note_rows(ctx), ctx.takeover_mode, ctx.awaiting_pickup, out, &device);
        ImGui::End();
    }
    void draw() { ui.frame([&] { body(); }); }
    // Tables and popups settle their layout over their first frames: the click goes where the
    // widget stays.
    bool click(const std::string& label) {
        draw();
        draw();
        // The click draws its own frames through the callback, so a popup it opens can be looked
        // up straight away without another draw().
        return ui.click(label, [&] { body(); });
    }
    // A widget of the frame drawn last.
    const ui::WidgetRecord* shown(const std::string& label) {
        // Matches the whole label, and the first match wins. The records belong to the latest
        // frame, so look the label up again after a draw instead of keeping the pointer.
        for (const auto& w : ui.window().widgets.this_frame())
            if (w.label == label) return &w;
        return nullptr;
    }
    // Taking empties the queue: a second call returns only the requests made since the first.
    std::vector<ml::MidiLearnRequest> queued() { return devices::take_midi_learn_requests(ui.shared().memory); }
    void bind(const ml::LearnTarget& target, std::uint8_t cc) {
        // Channel 0 (shown as ch1), no 14-bit partner, absolute mode, range 0 to 1, feedback off.
        // Binding a target that is already there replaces its entry, so a test that needs other
        // settings changes the stored binding afterwards.
        ctx.bindings[target] = ml::StoredBinding{{0, cc, std::nullopt, ml::CcMode::Absolute}, 0, 1, std::nullopt, false};
    }

    HeadlessUi ui{ImVec2(1000, 700)};
    ml::MidiLearnUiContext ctx;
    // Declared before device and therefore destroyed after it. A connection still open at that
    // point is unaffected, because it holds the log by its own shared_ptr and never refers back to
    // the device.
    MidiFeedbackOutput out;
    FakeOutput device;
};

TEST_F(MidiMappingsWindow, WithoutBindingsItShowsTheEmptyStateAndClearAllDoesNothing) {
    draw();
    for (const char* label : {"0 binding(s)", "Takeover Jump", "Load template", "Clear all", "Feedback port:", "Feedback port (none)",
                              "No bindings yet.", "Enable LEARN, click a parameter, then move a CC to bind it."})
        EXPECT_TRUE(shown(label)) << label;
    EXPECT_FALSE(shown("CC bindings"));
    // The button is present and takes the click, yet with no bindings nothing is queued. With rows
    // present the same click queues a ClearAll, as EachControlQueuesItsRequest checks.
    EXPECT_TRUE(click("Clear all"));
    EXPECT_TRUE(queued().empty());
}

TEST_F(MidiMappingsWindow, RowsFollowTheTextOrderAndNoteRowsStandAlone) {
    bind(t::TrackVolume{2}, 1);
    bind(t::TrackVolume{10}, 2);
    bind(t::FxParam{0, 0, 0}, 3);
    bind(t::ClipLaunch{0, 0}, 4);
    draw();
    // Rows sort by their text and not by track number: 'C' comes before 'f', and "T11" before "T3"
    // because '1' is less than '3'. Track indexes count from zero, so TrackVolume{10} reads "T11
    // vol", while the effect slot and parameter in "fx0.0" are shown as they are.
    const std::vector<std::string> order = {"T1 Clip 1", "T1 fx0.0", "T11 vol", "T3 vol"};
    for (std::size_t i = 1; i < order.size(); ++i) {
        ASSERT_TRUE(shown(order[i]) && shown(order[i - 1])) << order[i];
        // A smaller y is higher in the window, so comparing neighbours pair by pair fixes the
        // whole order.
        EXPECT_LT(shown(order[i - 1])->min.y, shown(order[i])->min.y) << order[i - 1] << " above " << order[i];
    }
    EXPECT_TRUE(shown("4 binding(s)"));
    // This is the row of TrackVolume{10}: channel 0 is shown from one as ch1, and controller
    // number 2 is shown unchanged.
    EXPECT_TRUE(shown("ch1 #2"));

    // Removing the CC bindings and adding only notes shows that the two grids are independent: the
    // heading of the empty one goes away.
    ctx.bindings.clear();
    ctx.note_bindings[t::TrackMute{0}] = {0, 60};
    ctx.note_bindings[t::SceneLaunch{1}] = {0, 12};
    draw();
    EXPECT_FALSE(shown("CC bindings"));
    EXPECT_TRUE(shown("Note bindings"));
    EXPECT_TRUE(shown("ch1 #60 (C4)"));
    EXPECT_TRUE(shown("ch1 #12 (C0)"));
    EXPECT_TRUE(click("Clear note T1 mute"));
    auto q = queued();
    ASSERT_EQ(q.size(), 1u);
    // A note row's Clear queues the same Unbind as a CC row's. The request names only the target,
    // not which kind of binding it had.
    EXPECT_EQ(std::get<ml::request::Unbind>(q[0]).target, ml::LearnTarget(t::TrackMute{0}));
}

TEST_F(MidiMappingsWindow, NoteTextsAndLsbPartners) {
    // The octave is note / 12 - 1, but not below 0. Note 60 gives 60 / 12 - 1 = 4, so C4; note 127
    // gives 10 - 1 = 9 with remainder 7, so G9; note 0 would give -1 and is shown as C0, the same
    // name as note 12.
    const std::pair<std::pair<int, int>, const char*> notes[] = {
        {{0, 60}, "ch1 #60 (C4)"}, {{0, 0}, "ch1 #0 (C0)"}, {{0, 12}, "ch1 #12 (C0)"}, {{15, 127}, "ch16 #127 (G9)"}, {{2, 61}, "ch3 #61 (C#4)"}};
    for (const auto& [in, text] : notes) EXPECT_EQ(app::note_binding_text(in.first, in.second), text);
    // The partner is the controller plus 32, capped at 119: 10 gives 42, 86 gives 118, 87 gives
    // exactly 119, and 100 gives 132 and so 119. The case 250 guards the width of the sum: 282 is
    // capped to 119, where a sum wrapped to eight bits would give 26.
    const std::pair<int, int> partners[] = {{10, 42}, {0, 32}, {87, 119}, {100, 119}, {250, 119}, {86, 118}};
    for (const auto& [cc, lsb] : partners) EXPECT_EQ(app::lsb_partner(cc), lsb) << cc;
}

TEST_F(MidiMappingsWindow, EachControlQueuesItsRequest) {
    const ml::LearnTarget v = t::TrackVolume{0};
    const ml::LearnTarget p = t::TrackPan{1};
    bind(v, 10);
    bind(p, 87);
    // With a partner already stored, the 14b box of this row starts ticked, so the click on it
    // below asks for removal instead of adding one.
    ctx.bindings[p].binding.cc_lsb = 119;
    draw();

    EXPECT_TRUE(click("14b T1 vol"));
    EXPECT_TRUE(click("14b T2 pan"));
    EXPECT_TRUE(click("LED T1 vol"));
    EXPECT_TRUE(click("Clear T2 pan"));
    // ctx still holds both bindings here, since the requests queued above were not applied to it,
    // so Clear all has something to clear.
    EXPECT_TRUE(click("Clear all"));
    auto q = queued();
    ASSERT_EQ(q.size(), 5u);
    // Controller 10 plus 32 gives the partner 42. The entries are read in click order, and
    // std::get throws if a request of another type stands in that place.
    EXPECT_EQ(std::get<ml::request::SetLsb>(q[0]).lsb, std::optional<std::uint8_t>(42));
    EXPECT_EQ(std::get<ml::request::SetLsb>(q[1]).lsb, std::nullopt) << "unticking removes the partner";
    EXPECT_TRUE(std::get<ml::request::SetFeedback>(q[2]).on);
    EXPECT_EQ(std::get<ml::request::Unbind>(q[3]).target, p);
    EXPECT_TRUE(std::holds_alternative<ml::request::ClearAll>(q[4]));

    // A mode and a takeover mode from their lists; the current one queues nothing.
    EXPECT_TRUE(click("Mode T1 vol"));
    EXPECT_TRUE(click("Rel: 2's comp"));
    EXPECT_TRUE(click("Takeover Jump"));
    EXPECT_TRUE(click("Jump"));
    EXPECT_TRUE(click("Takeover Jump"));
    EXPECT_TRUE(click("Pickup"));
    q = queued();
    // Three list entries were chosen but only two requests came: opening a list queues nothing,
    // and choosing Jump while Jump is current queues nothing either.
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(std::get<ml::request::SetMode>(q[0]).mode, ml::CcMode::RelTwosComp);
    EXPECT_EQ(std::get<ml::request::SetTakeover>(q[1]).mode, ml::TakeoverMode::Pickup);
}

TEST_F(MidiMappingsWindow, DraggingARangeQueuesBothEndsEvenMinAboveMax) {
    const ml::LearnTarget v = t::TrackVolume{0};
    bind(v, 10);
    draw();
    const auto* min = shown("Min T1 vol");
    ASSERT_TRUE(min);
    draw();
    draw();
    // Looked up again after two more frames, because the first position may still move while the
    // table settles, and the press has to land on the widget's final place.
    const ImVec2 at = shown("Min T1 vol")->center();
    // The pointer rests on the widget for a frame before the button goes down, so that the press
    // finds it hovered.
    ui.move_pointer(at);
    draw();
    ui.press(true);
    draw();
    // Fifteen steps of 20 pixels with a frame after each: a drag widget reads the pointer's
    // movement once per frame, so a jump without frames between would not act as a drag.
    for (int dx = 20; dx <= 300; dx += 20) {
        ui.move_pointer(ImVec2(at.x + dx, at.y));
        draw();
    }
    ui.press(false);
    draw();
    auto q = queued();
    ASSERT_FALSE(q.empty());
    // Only the last request counts, as a drag may queue several. SetRange carries both ends, so
    // the untouched maximum comes back as 1, and a minimum above it is passed on without being
    // clamped.
    const auto& last = std::get<ml::request::SetRange>(q.back());
    EXPECT_GT(last.min, 1.0f) << "dragged past the maximum";
    EXPECT_EQ(last.max, 1.0f);
    EXPECT_EQ(last.target, v);
}

TEST_F(MidiMappingsWindow, OnlyPickupDrawsWaitingRowsRed) {
    bind(t::TrackVolume{0}, 10);
    // The target is waiting in both halves of the test, so the takeover mode is the only thing
    // that differs between the two frames.
    ctx.awaiting_pickup = {t::TrackVolume{0}};
    const ImU32 red = IM_COL32(255, 59, 48, 255);
    ctx.takeover_mode = ml::TakeoverMode::Jump;
    draw();
    const auto* label = shown("T1 vol");
    ASSERT_TRUE(label);
    // Kept in a variable before the next draw, because has_fill looks at the frame drawn last.
    const bool red_in_jump = ui.has_fill(red, label->min, label->max);
    ctx.takeover_mode = ml::TakeoverMode::Pickup;
    draw();
    label = shown("T1 vol");
    EXPECT_FALSE(red_in_jump);
    EXPECT_TRUE(ui.has_fill(red, label->min, label->max));
}

// The two grid headings and the grids' column heads are set in the bold face.
TEST_F(MidiMappingsWindow, HeadingsAndColumnHeadsAreBold) {
    const std::string bold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
    // The test compares text widths of real fonts, so without the bold file there is nothing to
    // measure and it is skipped instead of failing.
    if (!std::filesystem::exists(bold)) GTEST_SKIP() << "the bold face is not installed";
    ui.shared().fonts.set_bold_path(bold);
    // One binding of either kind, so that both headings and both grids are drawn.
    bind(t::TrackVolume{0}, 10);
    ctx.note_bindings[t::TrackMute{0}] = {0, 60};
    draw();
    draw();
    for (const auto& [text, size] : {std::pair<std::string, float>{"CC bindings", 10}, {"Note bindings", 10},
                                     {"Target", 11}, {"Mode", 11}, {"Min", 11}, {"Note", 11}}) {
        const ImFont* strong = ui.shared().fonts.font(size, ui::FontFamily::Bold);
        const ImFont* regular = ui.shared().fonts.font(size);
        // The huge maximum width and the wrap width of 0 keep the text on one line, so x is its
        // full width at the font's own size.
        const auto width = [&](const ImFont* f) { return f->CalcTextSizeA(f->FontSize, 1e9f, 0, text.c_str()).x; };
        // Guards the comparison below: if both faces measured the same, being nearer to the bold
        // width would prove nothing.
        ASSERT_GT(width(strong), width(regular) + 0.5f) << text;
        const auto* w = shown(text);
        ASSERT_NE(w, nullptr) << text;
        const float drawn = w->max.x - w->min.x;
        // A widget record gives a rectangle and not a font, so the face is told from the width.
        // Asking which width is nearer leaves room for rounding in the layout.
        EXPECT_LT(std::fabs(drawn - width(strong)), std::fabs(drawn - width(regular))) << text;
    }
}

TEST_F(MidiMappingsWindow, TheTemplateMenuListsTheTemplatesAndQueuesTheChosenOne) {
    EXPECT_TRUE(click("Load template"));
    for (const char* name : {"Generic 8-Fader", "Generic 8-Knob", "Transport + Master"}) EXPECT_TRUE(shown(name)) << name;
    EXPECT_TRUE(click("Generic 8-Knob"));
    auto q = queued();
    ASSERT_EQ(q.size(), 1u);
    const auto& chosen = std::get<ml::request::LoadTemplate>(q[0]);
    ASSERT_TRUE(chosen.device);
    EXPECT_EQ(chosen.device->name, "Generic 8-Knob");
    EXPECT_EQ(chosen.device->bindings.size(), 8u);
    // The records looked up so far come from the click's own frames; this one is drawn after the
    // choice, so it shows whether the menu is still there.
    draw();
    EXPECT_FALSE(shown("Generic 8-Fader")) << "the menu closed";
}

TEST_F(MidiMappingsWindow, ChoosingAPortReconnectsAndNoneCloses) {
    EXPECT_TRUE(click("Feedback port (none)"));
    EXPECT_TRUE(shown("Ctl B"));
    EXPECT_TRUE(click("Ctl B"));
    EXPECT_EQ(out.chosen_port, "Ctl B");
    EXPECT_EQ(device.log->opened, (std::vector<std::string>{"plix-out:plix-out-conn->Ctl B"}));
    // The same port again is a new connection.
    EXPECT_TRUE(click("Feedback port Ctl B"));
    EXPECT_TRUE(click("Ctl B"));
    EXPECT_EQ(device.log->opened.size(), 2u);
    // Two opens so far but one live connection: choosing the port again lets go of the old
    // connection as well as opening a new one.
    EXPECT_EQ(device.log->open_now, 1);
    EXPECT_TRUE(click("Feedback port Ctl B"));
    EXPECT_TRUE(click("(none)"));
    EXPECT_FALSE(out.chosen_port);
    EXPECT_EQ(device.log->open_now, 0);
    draw();
    EXPECT_TRUE(shown("Feedback port (none)"));

    // A port that went away: the line, and no port.
    choose_feedback_port(out, &device, std::string("Ctl A"));
    testing::internal::CaptureStderr();
    choose_feedback_port(out, &device, std::string("Gone"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[midi_out] connect 'Gone' failed: Output port 'Gone' not found\n");
    EXPECT_FALSE(out.chosen_port);
    // The failed choice also ends the connection to "Ctl A" that was open before it, so a failure
    // does not leave the earlier port in use.
    EXPECT_FALSE(out.connection);
    EXPECT_EQ(device.log->open_now, 0);
}

// The whole path: a bound controller with feedback on, through the frame, to the port's bytes.
class MidiFeedbackFrame : public FrameLogicTest {};

TEST_F(MidiFeedbackFrame, TheFrameSendsOneControlChangePerEntryToTheChosenPort) {
    add_tracks(1);
    auto fake = std::make_unique<FakeOutput>();
    // Copied before the device moves into the app, since fake is null afterwards.
    auto log = fake->log;
    app->windows.frame_logic.shared.midi_output = std::move(fake);
    auto& learn = app->windows.frame_logic.shared.midi_learn;
    // Both bindings have feedback on. The first is absolute on channel 15, controller 7; the
    // second is relative, and its controller number 200 is above the seven-bit range, so the bytes
    // below show the masking.
    learn.rebuild_indexes({{t::TrackVolume{0}, ml::StoredBinding{{15, 7, std::nullopt, ml::CcMode::Absolute}, 0, 1, std::nullopt, true}},
                           {t::TrackPan{0}, ml::StoredBinding{{0, 200, std::nullopt, ml::CcMode::RelBinaryOffset}, 0, 1, 0.5f, true}}});
    handle_midi_message(*app, midi_msg::ControlChange{15, 7, 64});
    frame();
    EXPECT_TRUE(log->sent.empty()) << "without a port the entries are dropped";
    EXPECT_TRUE(learn.feedback_queue.empty());

    choose_feedback_port(app->windows.frame_logic.midi_feedback_out, app->windows.frame_logic.shared.midi_output.get(), std::string("Ctl A"));
    frame();
    EXPECT_TRUE(log->sent.empty()) << "nor sent later";
    handle_midi_message(*app, midi_msg::ControlChange{15, 7, 127});
    handle_midi_message(*app, midi_msg::ControlChange{0, 200, 70});  // a relative step: its position goes back
    handle_midi_message(*app, midi_msg::ControlChange{15, 7, 0});
    frame();
    using Bytes = std::array<std::uint8_t, 3>;
    // The status byte is 0xB0 with the channel in its low four bits, so channel 15 gives 0xBF, and
    // 200 & 0x7F is 72. The two entries for controller 7 are both sent, in order of arrival: 127
    // is not replaced by the later 0 in the same frame.
    EXPECT_EQ(log->sent, (std::vector<Bytes>{{0xBF, 7, 127}, {0xB0, 200 & 0x7F, 70}, {0xBF, 7, 0}}));

    // A failing send is reported and the rest still go.
    choose_feedback_port(app->windows.frame_logic.midi_feedback_out, app->windows.frame_logic.shared.midi_output.get(), std::string("Broken"));
    handle_midi_message(*app, midi_msg::ControlChange{15, 7, 1});
    testing::internal::CaptureStderr();
    frame();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[midi_out] send_cc failed: device gone\n");
    EXPECT_TRUE(app->windows.frame_logic.midi_feedback_out.connection) << "the connection stays";
}

// Bindings as the frame names them, with no device view ever drawn: the instrument's parameter
// by the engine's answer for the selected track, an effect's by the built-in effect's own table.
class MidiMappingNames : public FrameLogicTest {};

TEST_F(MidiMappingNames, BoundParametersShowTheirNamesInTheListAndTheLearnPopup) {
    add_tracks(2);
    app->document.state.tracks[0].data.plugin_path = "builtin://polysynth";
    model::FxSlotData filter;
    filter.fx_type = "Filter";
    app->document.state.tracks[1].data.fx_slots.push_back(filter);
    app->document.state.selected_track = 0;
    frame();
    nodes::ParameterTable table;
    table.parameters = {{"Osc Mix", 0.0, 1.0, 0.5, 0, 0}, {"Cutoff", 20.0, 20000.0, 1000.0, 5, 0}};
    // The test stands in for the engine: the frame above sent the request for the selected track's
    // parameters, and the table goes back through that command's reply.
    for (auto& c : sent())
        if (auto* p = c.get_if<commands::cmd::GetInstrumentParams>())
            (void)p->reply.try_send(std::make_shared<const nodes::ParameterTable>(table));
    std::vector<std::pair<ml::LearnTarget, ml::StoredBinding>> bindings;
    std::uint8_t cc = 1;
    // A parameter is found by its number and not by its place in the table: Cutoff is the second
    // entry but carries the number 5, so PluginParam{0, 5} finds it. The effect on the second
    // track is named without an answer from the engine.
    const std::pair<ml::LearnTarget, const char*> cases[] = {
        {t::PluginParam{0, 5}, "T1 plug #5 \u00b7 Cutoff"},
        {t::FxParam{1, 0, 1}, "T2 fx0.1 \u00b7 Filter \u2192 Resonance"},
        {t::PluginParam{1, 3}, "T2 plug #3"},  // a track no table describes keeps its place alone
        {t::TrackVolume{0}, "T1 vol"},
    };
    for (const auto& [target, text] : cases)
        bindings.push_back({target, ml::StoredBinding{{0, cc++, std::nullopt, ml::CcMode::Absolute}, 0, 1, std::nullopt, false}});
    app->windows.frame_logic.shared.midi_learn.rebuild_indexes(std::move(bindings));
    // The answer is taken in one frame; the names are published by the frames after it.
    frame();
    frame();

    MidiFeedbackOutput out;
    const auto draw = [&](const ml::LearnTarget& popup_target) {
        ui->frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(900, 500));
            ImGui::Begin("MIDI Mappings");
            // Read inside the frame from what the app's own frames published, unlike the window
            // fixture above, which fills its context by hand.
            const auto context = devices::learnable::learn_context();
            app::show_midi_mappings_window(app::cc_rows(context), app::note_rows(context), context.takeover_mode,
                                           context.awaiting_pickup, out, nullptr);
            ImGui::End();
            ImGui::Begin("Popup");
            devices::learnable::midi_learn_popup(popup_target, false, std::nullopt, false, 0, 1);
            ImGui::End();
        });
    };
    const auto shown = [&](const std::string& label) {
        for (const auto& w : ui->window().widgets.this_frame())
            if (w.label == label) return true;
        return false;
    };
    // The list holds all the rows in each pass, while the popup shows one target at a time and so
    // has to be drawn again for the next.
    for (const auto& [target, text] : cases) {
        draw(target);
        EXPECT_TRUE(shown(text)) << text;
        EXPECT_TRUE(shown(std::string("MIDI \u00b7 ") + text)) << text;
    }
    EXPECT_TRUE(shown("Clear T1 plug #5")) << "the controls keep their short names";
}

TEST(MidiFeedbackBytes, StatusControllerAndValueAreMasked) {
    // Values are masked, not clamped: channel 17 keeps its low four bits and becomes 1, so 0xB1;
    // controller 200 becomes 0x48; value 130 becomes 2 and not 127.
    const std::pair<ml::FeedbackItem, std::array<std::uint8_t, 3>> cases[] = {
        {{0, 7, 64}, {0xB0, 7, 64}}, {{15, 7, 127}, {0xBF, 7, 127}}, {{17, 200, 130}, {0xB1, 0x48, 0x02}}};
    for (const auto& [item, bytes] : cases) EXPECT_EQ(feedback_bytes(item), bytes);
}


// Tracks that send their notes to hardware ports: a port opens on the first note for it, two
// tracks on one port share the connection, a port that is not there is tried once, and the
// engine's all-notes-off silences every open port on all sixteen channels.
TEST_F(MidiFeedbackFrame, TrackPortsOpenOnTheirFirstNoteAndAreSharedOrGivenUpOnce) {
    add_tracks(3);
    auto fake = std::make_unique<FakeOutput>();
    auto log = fake->log;
    app->windows.frame_logic.shared.midi_output = std::move(fake);
    const auto port = [&](std::size_t t, const char* name) {
        model::MidiOutputConfig cfg;
        cfg.port_name = name;
        app->document.state.tracks[t].data.midi_output = cfg;
    };
    port(0, "Ctl B");
    port(1, "Ctl B");
    port(2, "Missing");
    using R = core::MidiOutRecord;
    // The first number is the track index, followed by the three MIDI bytes. Track 2 gets a
    // note-on and a note-off, so its missing port is met twice within one frame.
    engine.midi_out = {R::make(0, 0x90, 60, 100), R::make(1, 0x90, 64, 90), R::make(2, 0x90, 67, 80), R::make(2, 0x80, 67, 0)};
    frame();
    EXPECT_EQ(log->opened, (std::vector<std::string>{"plix-play-out:plix-play-out-conn->Ctl B"}));
    EXPECT_EQ(log->sent, (std::vector<std::array<std::uint8_t, 3>>{{0x90, 60, 100}, {0x90, 64, 90}}));
    EXPECT_EQ(app->windows.frame_logic.midi_play_out_failed.count("Missing"), 1u);

    // Emptied so that the count below covers only the second frame.
    log->sent.clear();
    engine.midi_out = {R::make(2, 0x90, 67, 80), R::marker()};
    frame();
    EXPECT_EQ(log->opened.size(), 1u) << "a port that failed to open is not tried again";
    // Sixteen and not thirty-two: silencing goes by open port, and the two tracks on "Ctl B" share
    // one. Track 2's note adds nothing, as its port never opened.
    ASSERT_EQ(log->sent.size(), 16u);
    // One control change per channel in ascending order. Controller 123 is All Notes Off in the
    // MIDI standard.
    for (std::uint8_t ch = 0; ch < 16; ++ch)
        EXPECT_EQ(log->sent[ch], (std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(0xB0 | ch), 123, 0}));
}

}  // namespace
}  // namespace plix::app::update_logic::test
