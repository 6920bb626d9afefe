// The LFO's section and the hand-drawn shape's editor, drawn alone with their commands landing in
// a channel the test reads (or in an engine on its test back end): drawing, smoothing, resetting
// and presets of the table, the shape, division and polarity choices, each control's parameter
// index, a short list's padding and how out-of-range stored values are shown.

#include "../../../engine/tests/commands/command_rig.hpp"
#include "../ui/headless_ui.hpp"

#include "base/log.hpp"
#include "commands/areas/modulation_rack.hpp"
#include "commands/engine_command.hpp"
#include "rt/channel.hpp"
#include "ui/icons.hpp"
#include "devices/modulators/handmade_table.hpp"
#include "devices/modulators/lfo_values.hpp"
#include "devices/modulators/sections.hpp"
#include "ui/painting.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace plix::devices::modulators::test {
namespace {

namespace cmd = commands::cmd;
using handmade::default_sine;

// Used in two ways: as a bad stored value given to the section, and in ControlCase as the mark of
// a value the test leaves unchecked.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Clicks find a widget by its whole label, so the icon's characters belong to the text looked up.
std::string expand_editor() { return ui::icons::text(ui::icons::arrows_out) + " Expand Editor"; }

// The section (or the large window's content) of one LFO in a track's rack, in a window of its own.
class LfoRig {
public:
    // Without an engine the commands go to the rig's own channel, where sent() reads them; with
    // one they go to that sender, and sent() finds nothing. The body lambda holds this, and sender
    // may point at the member tx, so a rig must stay where it was built. A sender passed in has to
    // outlive the frames drawn.
    explicit LfoRig(std::vector<float> params = {}, std::optional<std::vector<float>> table = std::nullopt,
                    commands::CommandSender* engine = nullptr)
        : ui(ImVec2(900, 800)) {
        auto [t, r] = rt::unbounded<commands::EngineCommand>();
        tx = std::move(t);
        rx = std::move(r);
        sender = engine ? engine : &tx;
        // A new id per rig keeps state looked up by modulator id, such as handmade_window_open,
        // from carrying over from one test to the next.
        lfo.id = Uuid::new_v4();
        lfo.source_kind = model::ModSourceKind::Lfo;
        lfo.name = "LFO";
        lfo.params = std::move(params);
        lfo.handmade_table = std::move(table);
        body = [this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
            ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration);
            // Fixed at 1 so that heights such as the compact canvas's 80 points can be compared
            // directly.
            ui::set_panel_zoom(1.0f);
            // The section edits lfo in place, which lets a test compare the model with the
            // commands sent. The arguments are built again on each frame, so changes to owner,
            // large_window or the table between frames take effect at the next one.
            const SectionArgs args{lfo, owner, 0, *sender, monitor, std::nullopt};
            if (large_window) handmade_window_content(args);
            else lfo_section(args);
            ImGui::End();
        };
    }

    void frame() { ui.frame(body); }
    bool click(const std::string& label) { return ui.click(label, body); }
    const ui::WidgetRecord* widget(const std::string& label) { return ui.window().widgets.find(label); }
    // Opens a drop-down showing `shown` and picks `entry`.
    bool choose(const std::string& shown, const std::string& entry) {
        // The closed drop-down must be in the widget log before it can be clicked, and its entries
        // are logged once it has been drawn open. Hence a settle before each of the two clicks.
        settle();
        if (!click(shown)) return false;
        settle();
        return click(entry);
    }
    // Two frames: the widget log's last finished frame then shows the current state.
    void settle() {
        frame();
        frame();
    }
    // Presses the widget, moves the pointer by `move` in one frame, releases.
    bool drag(const std::string& label, ImVec2 move) {
        frame();
        const auto* w = widget(label);
        if (!w) return false;
        // The centre is copied before the next frame, because w points into the widget log, which
        // later frames write again.
        const ImVec2 c = w->center();
        ui.move_pointer(c);
        // Hover, press, move and release each get a frame of their own, so the control sees them
        // as separate input states. The whole move falls into one frame, which is why a knob
        // dragged this way is expected to send one command.
        frame();
        ui.press(true);
        frame();
        ui.move_pointer(ImVec2(c.x + move.x, c.y + move.y));
        frame();
        ui.press(false);
        frame();
        // Parks the pointer in the corner, so later frames do not hover the control just dragged.
        ui.move_pointer(ImVec2(2, 2));
        frame();
        return true;
    }

    std::vector<commands::EngineCommand> sent() {
        // Takes everything waiting, so each call returns what was sent since the last one. Tests
        // also call it and drop the result to start from an empty channel.
        std::vector<commands::EngineCommand> out;
        while (auto c = rx.try_recv()) out.push_back(std::move(*c));
        return out;
    }

    ui::test::HeadlessUi ui;
    model::LiveModulator lfo;
    commands::RackLocation owner{0, 2};
    MonitorReading monitor;
    bool large_window = false;
    commands::CommandSender tx;
    commands::CommandReceiver rx;
    commands::CommandSender* sender = nullptr;
    std::function<void()> body;
};

// Keeps the commands of one type, in the order they were sent. The others are dropped, so a test
// that cares about the order between types has to look at the full list.
template <class T>
std::vector<T> only(const std::vector<commands::EngineCommand>& cmds) {
    std::vector<T> out;
    for (const auto& c : cmds)
        if (const auto* x = c.get_if<T>()) out.push_back(*x);
    return out;
}

// The plot area of a canvas: its rectangle inset by 4.
struct Plot {
    float left, right, top, bottom;
    // The constants must match the inset the canvas itself uses, or the values computed here drift
    // from those it writes.
    explicit Plot(const ui::WidgetRecord& w) : left(w.min.x + 4), right(w.max.x - 4), top(w.min.y + 4), bottom(w.max.y - 4) {}
    float centre() const { return top + (bottom - top) / 2; }
    // The value a pointer at height y writes (the toolkit places the pointer on whole points).
    float value_at(float y) const { return std::clamp((centre() - y) / ((bottom - top) / 2), -1.0f, 1.0f); }
};

std::vector<float> sine_with(std::size_t at, float v) {
    auto t = default_sine();
    t[at] = v;
    return t;
}

// --- Drawing ------------------------------------------------------------------------------------

TEST(LfoEditorCanvas, ADragFromTheLeftToTheRightEdgeInTwoFramesDrawsAStraightLine) {
    // Shape 6 is the hand-drawn one; with another shape the section shows the preview instead of
    // this canvas.
    LfoRig rig({6}, default_sine());
    rig.frame();
    const auto* canvas = rig.widget("Handmade canvas");
    ASSERT_NE(canvas, nullptr);
    EXPECT_FLOAT_EQ(canvas->max.y - canvas->min.y, 80.0f) << "the compact canvas";
    const Plot plot(*canvas);
    // Rounded inwards to whole points, so the pointer stays inside the plot while still landing in
    // the first and the last column.
    const ImVec2 from(std::ceil(plot.left), std::floor(plot.top + 10));
    const ImVec2 to(std::floor(plot.right), std::floor(plot.bottom - 8));
    rig.ui.move_pointer(from);
    rig.frame();
    // Drops whatever was sent so far, so the counts below cover the stroke alone.
    rig.sent();
    rig.ui.press(true);
    rig.frame();
    rig.ui.move_pointer(to);
    rig.frame();
    rig.ui.press(false);
    rig.frame();
    rig.frame();

    const auto tables = only<cmd::SetModulatorTable>(rig.sent());
    ASSERT_EQ(tables.size(), 2u) << "one table per frame of the drag, none after it";
    // The expected values come from the rounded pointer positions, not from the offsets 10 and 8.
    // They are about 0.72 and -0.78.
    const float a = plot.value_at(from.y), b = plot.value_at(to.y);
    ASSERT_GT(a, 0.5f);
    ASSERT_LT(b, -0.5f);
    // A reference to the live table, not a copy: the checks after the second stroke read the new
    // state through it.
    const auto& drawn = *rig.lfo.handmade_table;
    ASSERT_EQ(drawn.size(), 256u);
    // The pointer was seen at just two places, so the points between them must have been filled
    // in: point i lies i / 255 of the way from a to b.
    for (std::size_t i = 0; i < drawn.size(); ++i)
        ASSERT_NEAR(drawn[i], a + (b - a) * static_cast<float>(i) / 255.0f, 1e-5f) << "point " << i;
    // The press alone already writes the column under the pointer and sends a table; the move
    // sends the second one.
    EXPECT_EQ(tables[0].table[0], a);
    EXPECT_EQ(tables[1].table, drawn) << "the whole table goes out";
    EXPECT_EQ(tables[1].modulator, rig.lfo.id);
    EXPECT_EQ(tables[1].rack.kind, 0u);
    EXPECT_EQ(tables[1].rack.index, 2u);

    // A new stroke starts afresh: pressing above the plot writes +1 into one column only.
    rig.ui.move_pointer(ImVec2(std::floor(plot.left + (plot.right - plot.left) * (128.5f / 256)), std::ceil(canvas->min.y + 1)));
    rig.frame();
    rig.ui.press(true);
    rig.frame();
    rig.ui.press(false);
    rig.frame();
    EXPECT_EQ(only<cmd::SetModulatorTable>(rig.sent()).size(), 1u);
    EXPECT_EQ(drawn[128], 1.0f);
    // Had the new press been joined to the end of the last stroke, the neighbouring column would
    // have left the old line.
    EXPECT_NEAR(drawn[127], a + (b - a) * 127.0f / 255.0f, 1e-5f);
}

TEST(LfoEditorCanvas, TheLargeWindowDrawsATallCanvasAndOpensFromTheCompactRow) {
    LfoRig rig({6}, default_sine());
    rig.frame();
    EXPECT_FALSE(handmade_window_open(rig.lfo.id));
    ASSERT_TRUE(rig.click(expand_editor()));
    EXPECT_TRUE(handmade_window_open(rig.lfo.id));
    rig.frame();
    EXPECT_NE(rig.widget("\u25BC Close Editor"), nullptr);
    // From here the body draws the large window's content in place of the section. Two frames
    // follow, so that last_frame() holds that content.
    rig.large_window = true;
    rig.frame();
    rig.frame();
    // Every button and caption of the compact row and the large window in characters the font has.
    const ImFont* font = rig.ui.shared().fonts.font(9);
    for (const auto& w : rig.ui.window().widgets.last_frame())
        EXPECT_TRUE(ui::test::glyphs_missing(font, w.label).empty()) << w.label;
    // The large canvas is logged under a label of its own, so the compact one cannot be found by
    // mistake.
    const auto* canvas = rig.widget("Handmade editor canvas");
    ASSERT_NE(canvas, nullptr);
    EXPECT_FLOAT_EQ(canvas->max.y - canvas->min.y, 200.0f);
    EXPECT_NE(rig.widget("256 points"), nullptr);
    EXPECT_TRUE(rig.sent().empty()) << "showing the editor sends nothing";
}

// --- Smooth, reset and presets ------------------------------------------------------------------

TEST(LfoEditorTools, SmoothOnTheDefaultSineScalesEveryPointOnce) {
    LfoRig rig({6}, default_sine());
    rig.large_window = true;
    ASSERT_TRUE(rig.click("\ue802 Smooth"));
    rig.frame();  // the request is carried out in the frame after the click
    rig.frame();
    const auto tables = only<cmd::SetModulatorTable>(rig.sent());
    ASSERT_EQ(tables.size(), 1u);
    // Averaging a point with its two neighbours turns sin(x) into sin(x) * (1 + 2 cos d) / 3,
    // where d is the step 2 pi / 256; that is a factor of about 0.9998. It holds at points 0 and
    // 255 only when the neighbours wrap round the table's ends. Smoothing twice would square the
    // factor, so the check also shows that one click smooths once.
    const double factor = (1.0 + 2.0 * std::cos(2.0 * std::numbers::pi / 256.0)) / 3.0;
    const auto sine = default_sine();
    const auto& smoothed = *rig.lfo.handmade_table;
    ASSERT_EQ(smoothed.size(), 256u);
    for (std::size_t i = 0; i < 256; ++i)
        ASSERT_NEAR(smoothed[i], sine[i] * factor, 1e-6) << "point " << i;
    EXPECT_EQ(tables[0].table, smoothed);
}

TEST(LfoEditorTools, ResetGivesTheSineOf256PointsFromAnyLength) {
    // Covers an empty table, very short ones, and lengths on both sides of 256.
    for (const std::size_t length : {0u, 1u, 2u, 100u, 300u}) {
        LfoRig rig({6}, std::vector<float>(length, 0.5f));
        ASSERT_TRUE(rig.click("\u21BA Reset")) << length;
        rig.frame();
        const auto tables = only<cmd::SetModulatorTable>(rig.sent());
        ASSERT_EQ(tables.size(), 1u) << length;
        EXPECT_EQ(tables[0].table, default_sine()) << length;
        EXPECT_EQ(*rig.lfo.handmade_table, default_sine()) << length;
    }
}

TEST(LfoEditorTools, SmoothingAShortTableSendsItUnchanged) {
    // Two points are too few to smooth, yet the click still sends one command carrying the table
    // as it is.
    LfoRig rig({6}, std::vector<float>{0.25f, -0.5f});
    ASSERT_TRUE(rig.click("\ue802 Smooth"));
    rig.frame();
    const auto tables = only<cmd::SetModulatorTable>(rig.sent());
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0].table, (std::vector<float>{0.25f, -0.5f}));
}

TEST(LfoEditorTools, ThePresetsFillTheTableAndMakeTheSineFirst) {
    LfoRig rig({6});  // no table yet
    rig.large_window = true;
    ASSERT_TRUE(rig.click("\u2293 Sqr"));
    // Read straight after the click, without the further frame the Smooth test needs.
    const auto tables = only<cmd::SetModulatorTable>(rig.sent());
    ASSERT_EQ(tables.size(), 1u);
    ASSERT_EQ(tables[0].table.size(), 256u) << "the absent table became the 256-point sine first";
    for (std::size_t i = 0; i < 256; ++i) ASSERT_EQ(tables[0].table[i], i < 128 ? 1.0f : -1.0f) << i;
    EXPECT_EQ(*rig.lfo.handmade_table, tables[0].table);
}

// --- The stored table reaches the engine ----------------------------------------------------------

TEST(LfoEditorEngine, ATableWithANaNReachesTheEngineFiniteOnceDrawnInto) {
    // Declared before the rig, which keeps a pointer to engine.tx, so the engine is destroyed
    // after it.
    plix::test::CommandRig engine;
    engine.add_track(std::make_unique<plix::test::RecordingInstrument>());
    const commands::RackLocation owner{0, 0};
    LfoRig rig({6}, sine_with(10, kNaN), &engine.tx);
    rig.owner = owner;
    // The engine's modulator gets the rig's id and owner, so the tables sent by the section find
    // it.
    engine.run(commands::prepare_add_modulator(owner, model::OwnerInstrument{}, "LFO", rig.lfo.id, 0));
    auto* rack = dynamic_cast<commands::EditableRack*>(engine.bus().track_racks[0].get());
    ASSERT_NE(rack, nullptr);
    ASSERT_EQ(rack->slots().size(), 1u);
    // Refers to the table inside the rack's slot, so each later read of played shows what the
    // engine holds at that moment.
    const auto& played = std::get<nodes::LfoState>(rack->slots()[0].source).table;

    // As the project's table arrives: refused whole for its one NaN.
    std::vector<float> flat(256, 0.25f);
    // A finite table goes first, to prove that commands arrive. Without it, the unchanged 0.25
    // after the refused table would prove nothing.
    engine.run(cmd::SetModulatorTable{owner, flat, rig.lfo.id});
    ASSERT_EQ(played[0], 0.25f);
    auto stored = flat;
    stored[10] = kNaN;
    engine.run(cmd::SetModulatorTable{owner, stored, rig.lfo.id});
    ASSERT_EQ(played[10], 0.25f) << "the engine refuses a table that is not finite";

    // The model now holds a table the engine has refused. Sending that table again after a stroke
    // would be refused too, so the section has to replace the NaN first.
    rig.lfo.handmade_table = stored;
    // The capture must exist before the frame that draws the table, since that frame writes the
    // message.
    log::Capture capture;
    rig.frame();
    EXPECT_TRUE(capture.contains("1 of its 256 hand-drawn values were not finite numbers"));
    EXPECT_EQ((*rig.lfo.handmade_table)[10], handmade::sine_at(10, 256));
    const auto* canvas = rig.widget("Handmade canvas");
    ASSERT_NE(canvas, nullptr);
    const Plot plot(*canvas);
    // The last column, 20 points above the middle: about 20 / 36, or 0.56, where the table held
    // 0.25.
    rig.ui.move_pointer(ImVec2(std::floor(plot.right), std::floor(plot.centre() - 20)));
    rig.frame();
    rig.ui.press(true);
    rig.frame();
    rig.ui.press(false);
    rig.frame();
    // The stroke's command is still queued after the frames; the engine takes it in while the back
    // end runs blocks.
    for (int i = 0; i < 4; ++i) engine.backend.pump(plix::test::CommandRig::block);

    const auto& shown = *rig.lfo.handmade_table;
    EXPECT_GT(shown[255], 0.0f) << "the stroke was drawn";
    // Compares every point, so it covers the repaired point 10 and the points the stroke left
    // alone as well as the one it drew.
    for (std::size_t i = 0; i < 256; ++i) {
        ASSERT_TRUE(std::isfinite(played[i])) << i;
        ASSERT_EQ(played[i], shown[i]) << "the engine plays what the canvas shows, point " << i;
    }
}

// --- The rows ------------------------------------------------------------------------------------

TEST(LfoEditorRows, AShortListIsPaddedWithTheDefaultsAndNothingIsSent) {
    LfoRig fresh;
    fresh.frame();
    fresh.frame();
    // By index: 0 shape, 1 rate, 2 sync, 3 division, 4 phase, 5 retrigger, 6 fade-in, 7 depth, 8
    // one-shot, 9 polarity, 10 steps. The control cases below rely on the same order.
    EXPECT_EQ(fresh.lfo.params, (std::vector<float>{0, 1, 0, 8, 0, 0, 0, 1, 0, 0, 1}));
    EXPECT_NE(fresh.widget("lfo_preview"), nullptr) << "a 1 Hz bipolar sine";
    EXPECT_EQ(lfo::rate_label(fresh.lfo.params), "1.0 Hz");
    EXPECT_TRUE(fresh.sent().empty());

    // The two stored values stay and the defaults are added from index 2 on.
    LfoRig stored({3, 2.5f});
    stored.frame();
    EXPECT_EQ(stored.lfo.params, (std::vector<float>{3, 2.5f, 0, 8, 0, 0, 0, 1, 0, 0, 1}));
    EXPECT_TRUE(stored.sent().empty());

    LfoRig longer({0, 1, 0, 8, 0, 0, 0, 1, 0, 0, 1, 42});
    longer.frame();
    EXPECT_EQ(longer.lfo.params.size(), 12u) << "stored values are never removed";
}

// One control: the list to start from, the gesture, and the index and value its single command
// must carry. The act returns false when the control was not found.
struct ControlCase {
    const char* what;
    std::vector<float> start;
    std::function<bool(LfoRig&)> act;
    std::uint32_t index;
    float value;  // NaN: any value
};

TEST(LfoEditorRows, EachControlSendsItsOwnIndexOnce) {
    const auto knob = [](const char* label) { return [=](LfoRig& r) { return r.drag(label, ImVec2(0, -40)); }; };
    const auto press = [](const char* label) { return [=](LfoRig& r) { return r.click(label); }; };
    // The start lists bring each control into a state where its gesture changes something.
    // One-Shot starts at 1, so a click gives 0. Div starts with sync on, and the padding puts 8 at
    // index 3, which is shown as "1/4"; choosing "1/8" sends 9. Rate needs sync off, since a
    // synced section has no Rate knob.
    const std::vector<ControlCase> cases = {
        {"Rate", {}, knob("Rate"), 1, kNaN},
        {"Depth", {0, 1, 0, 8, 0, 0, 0, 0.5f}, knob("Depth"), 7, kNaN},
        {"Phase", {}, knob("Phase"), 4, kNaN},
        {"Fade In", {}, knob("Fade In"), 6, kNaN},
        {"Sync", {}, press("Sync"), 2, 1.0f},
        {"Retrigger", {}, press("Retrigger"), 5, 1.0f},
        {"One-Shot", {0, 1, 0, 8, 0, 0, 0, 1, 1}, press("One-Shot"), 8, 0.0f},
        {"+", {}, press("+"), 9, 1.0f},
        {"\u2212", {}, press("\u2212"), 9, 2.0f},
        {"Steps", {}, [](LfoRig& r) { return r.drag("lfo_steps", ImVec2(60, 0)); }, 10, kNaN},
        {"Shape", {}, [](LfoRig& r) { return r.choose("Sine", "Saw"); }, 0, 2.0f},
        {"Div", {0, 1, 1}, [](LfoRig& r) { return r.choose("1/4", "1/8"); }, 3, 9.0f},
    };
    for (const auto& c : cases) {
        LfoRig rig(c.start);
        rig.frame();
        // Drops anything sent by the first frame, so that the count of one belongs to the gesture.
        rig.sent();
        ASSERT_TRUE(c.act(rig)) << c.what << " was not drawn";
        const auto params = only<cmd::SetModulatorParam>(rig.sent());
        ASSERT_EQ(params.size(), 1u) << c.what;
        EXPECT_EQ(params[0].param_id, c.index) << c.what;
        EXPECT_EQ(params[0].modulator, rig.lfo.id) << c.what;
        EXPECT_EQ(params[0].rack.index, 2u) << c.what;
        // NaN equals nothing, itself included, so the mark has to be found with isnan.
        if (!std::isnan(c.value)) {
            EXPECT_EQ(params[0].value, c.value) << c.what;
        }
        EXPECT_EQ(rig.lfo.params[c.index], params[0].value) << c.what << ": the list holds what was sent";
    }
}

TEST(LfoEditorRows, ChoosingHandmadeMakesTheSineOnceAndShowsTheCanvas) {
    LfoRig rig;
    ASSERT_TRUE(rig.choose("Sine", "Handmade"));
    // The full list is kept here, because the order of two commands of different types is what is
    // checked.
    auto cmds = rig.sent();
    ASSERT_EQ(cmds.size(), 2u);
    const auto* shape = cmds[0].get_if<cmd::SetModulatorParam>();
    ASSERT_NE(shape, nullptr) << "the shape goes first";
    EXPECT_EQ(shape->param_id, 0u);
    EXPECT_EQ(shape->value, 6.0f);
    const auto* table = cmds[1].get_if<cmd::SetModulatorTable>();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->table, default_sine());
    ASSERT_TRUE(rig.lfo.handmade_table.has_value());
    EXPECT_EQ(*rig.lfo.handmade_table, default_sine());
    rig.settle();
    EXPECT_NE(rig.widget("Handmade canvas"), nullptr);
    EXPECT_EQ(rig.widget("lfo_preview"), nullptr);

    // Leaving the shape and coming back sends two shape commands and no table, so a curve drawn
    // earlier is not replaced by the sine.
    ASSERT_TRUE(rig.choose("Handmade", "Saw"));
    ASSERT_TRUE(rig.choose("Saw", "Handmade"));
    cmds = rig.sent();
    EXPECT_EQ(only<cmd::SetModulatorParam>(cmds).size(), 2u);
    EXPECT_TRUE(only<cmd::SetModulatorTable>(cmds).empty()) << "the table exists now";
}

TEST(LfoEditorRows, APolarityButtonSendsOnlyWhenItIsNotLit) {
    LfoRig rig;
    ASSERT_TRUE(rig.click("Bi"));
    EXPECT_TRUE(rig.sent().empty()) << "bipolar is lit";
    ASSERT_TRUE(rig.click("+"));
    auto params = only<cmd::SetModulatorParam>(rig.sent());
    ASSERT_EQ(params.size(), 1u);
    EXPECT_EQ(params[0].value, 1.0f);
    // The list now holds 1 at index 9, so this button is lit and a second click has nothing to
    // change.
    ASSERT_TRUE(rig.click("+"));
    EXPECT_TRUE(rig.sent().empty());

    // The tenth value, index 9, is the polarity, here 5.
    LfoRig odd({0, 1, 0, 8, 0, 0, 0, 1, 0, 5});
    ASSERT_TRUE(odd.click("Bi"));
    EXPECT_TRUE(odd.sent().empty()) << "a polarity of 3 or more lights Bi";
}

// --- How stored values are shown -------------------------------------------------------------------

TEST(LfoEditorDisplay, OutOfRangeValuesAreShownFolded) {
    struct Case {
        std::vector<float> params;
        const char* shown;     // a label drawn as a widget
        bool preview;          // the shape's preview, else the canvas
    };
    // A fraction is cut off, not rounded: 2.7 shows entry 2, Saw. Negative numbers and NaN show
    // the first entry. The division list has sync on at index 2, and its odd value sits at index
    // 3.
    const std::vector<Case> cases = {
        {{9}, "Sine", true},          // past the list: the sine the engine plays
        {{6}, "Handmade", false},
        {{-3}, "Sine", true},
        {{kNaN}, "Sine", true},
        {{2.7f}, "Saw", true},
        {{0, 1, 1, 14}, "1/32", true},  // the division drop-down stops at the last entry
        {{0, 1, 1, 3}, "1.5 bars", true},
        {{0, 1, 1, -2}, "4 bars", true},
    };
    for (const auto& c : cases) {
        LfoRig rig(c.params);
        rig.frame();
        rig.frame();
        EXPECT_NE(rig.widget(c.shown), nullptr) << c.shown;
        EXPECT_EQ(rig.widget("lfo_preview") != nullptr, c.preview) << c.shown;
        EXPECT_EQ(rig.widget("Handmade canvas") != nullptr, !c.preview) << c.shown;
        // The odd value is folded for display only; drawing it must not send a correction.
        EXPECT_TRUE(rig.sent().empty()) << c.shown;
    }

    // The preview's rate corner; an index past the division list counts one beat.
    const auto label = [](std::vector<float> p) {
        // Fills short lists first, so that the sync and division entries exist when the label is
        // made.
        lfo::complete_params(p);
        return lfo::rate_label(p);
    };
    EXPECT_EQ(label({0, 0.5f}), "0.50 Hz");
    EXPECT_EQ(label({0, 2}), "2.0 Hz");
    // The label gives up on division 14, although the drop-down shows its last entry and the
    // preview counts one beat for the same value.
    EXPECT_EQ(label({0, 1, 1, 14}), "?");
    EXPECT_EQ(label({0, 1, 1, 9}), "1/8");
    EXPECT_EQ(lfo::preview_division_beats(14), 1.0);

    EXPECT_EQ(lfo::steps_suffix(1), "  (off)");
    EXPECT_EQ(lfo::steps_suffix(0), "  (off)");
    EXPECT_EQ(lfo::steps_suffix(12), "  (12 tones)");
    // Converting a float outside the range of an unsigned integer is undefined in C++, as is
    // converting NaN, so the function must settle these inputs before it casts.
    EXPECT_EQ(lfo::whole_u32(1e12f), UINT32_MAX);
    EXPECT_EQ(lfo::whole_u32(-4), 0u);
    EXPECT_EQ(lfo::whole_u32(kNaN), 0u);

    LfoRig synced({0, 1, 1});
    synced.frame();
    synced.frame();
    EXPECT_EQ(synced.widget("Rate"), nullptr) << "synced: three knobs";
    EXPECT_NE(synced.widget("Depth"), nullptr);
    EXPECT_NE(synced.widget("Fade In"), nullptr);
}

TEST(LfoEditorDisplay, ThePreviewFollowsTheShapesCyclesAndPointCounts) {
    struct Shape {
        std::size_t shape;
        double x;
        float value;
    };
    // Each pair of x values pins a shape's course: shape 1 climbs from -1 to 1 at half the cycle,
    // shape 2 follows 2x - 1 (0.75 gives 0.5), and shape 3 flips exactly at 0.5.
    for (const auto& s : std::vector<Shape>{{0, 0.25, 1}, {1, 0, -1}, {1, 0.5, 1}, {2, 0, -1}, {2, 0.75, 0.5f},
                                           {3, 0.49, 1}, {3, 0.5, -1}, {4, 0.0, -1}, {5, 0.0, -1}})
        EXPECT_NEAR(lfo::shape_value(s.shape, s.x), s.value, 1e-6) << s.shape << " at " << s.x;
    // Polarity 1 lifts the lowest value, -1, to 0; polarity 2 brings the highest, 1, down to 0.
    EXPECT_EQ(lfo::with_polarity(-1, 1), 0.0f);
    EXPECT_EQ(lfo::with_polarity(1, 2), 0.0f);

    const auto cycles = [](std::vector<float> p) {
        lfo::complete_params(p);
        return lfo::preview_cycles(p);
    };
    // Free-running, 1 Hz gives two cycles, so 0.1 Hz would give 0.2 and is raised to 1, while 50
    // Hz would give 100 and is cut to 32.
    EXPECT_EQ(cycles({0, 1}), 2.0);
    EXPECT_EQ(cycles({0, 0.1f}), 1.0) << "at least one";
    EXPECT_EQ(cycles({0, 50}), 32.0) << "at most 32";
    EXPECT_EQ(cycles({0, kNaN}), 1.0);
    // Synced, the count is 4 beats divided by the division's beats: entry 8 is one beat, so 4
    // cycles. Entry 14 also counts as one beat. Entry 0 is longer than a bar and is raised to one
    // cycle.
    EXPECT_EQ(cycles({0, 1, 1, 8}), 4.0) << "a quarter note: four per bar";
    EXPECT_EQ(cycles({0, 1, 1, 14}), 4.0);
    EXPECT_EQ(cycles({0, 1, 1, 0}), 1.0);
    // The number of points grows with the cycles, though more slowly: 32 times the cycles get 5
    // times the points.
    EXPECT_EQ(lfo::preview_point_count(1), 80u);
    EXPECT_EQ(lfo::preview_point_count(4), 130u);
    EXPECT_EQ(lfo::preview_point_count(32), 400u);
}

}  // namespace
}  // namespace plix::devices::modulators::test
