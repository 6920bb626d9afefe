// The sections of the generator modulators drawn alone, as the detail editor hands them a
// modulator of a track's rack, with their commands landing in a channel the test reads.

#include "../ui/headless_ui.hpp"

#include "commands/engine_command.hpp"
#include "midi_learn/midi_learn_state.hpp"
#include "nodes/modulator_source.hpp"
#include "rt/channel.hpp"
#include "devices/modulators/generator_tables.hpp"
#include "devices/modulators/sections.hpp"
#include "ui/painting.hpp"

#include <gtest/gtest.h>

#include <bit>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plix::devices::modulators {
namespace {

namespace cmd = commands::cmd;
using K = model::ModSourceKind;

// Stored in parameter lists to stand for a value that is not a number. NaN is unequal even to
// itself, so the cases that store it check the text shown, the button marked or the value sent
// afterwards, not the stored element.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Labels the failure traces, and also names the instances of the parameterised suite once spaces
// are stripped. Every kind in control_table() therefore needs a distinct name here: "?" would
// strip to an empty string, which GoogleTest refuses.
const char* kind_name(K kind) {
    switch (kind) {
        case K::Granular: return "Granular";
        case K::Marbles: return "Random Steps";
        case K::Cellular: return "Cellular";
        case K::Markov: return "Markov";
        case K::Lorenz: return "Lorenz Chaos";
        case K::Orbital: return "Orbital Physics";
        case K::Chladni: return "Chladni Field";
        case K::Tidal: return "Tidal Drift";
        default: return "?";
    }
}

// A kind without a case draws nothing, so its tests would fail on a widget that is not found
// rather than here. Add the case together with the one in kind_name().
void draw_section(K kind, const SectionArgs& args) {
    switch (kind) {
        case K::Granular: granular_section(args); break;
        case K::Marbles: marbles_section(args); break;
        case K::Cellular: cellular_section(args); break;
        case K::Markov: markov_section(args); break;
        case K::Lorenz: lorenz_section(args); break;
        case K::Orbital: orbital_section(args); break;
        case K::Chladni: chladni_section(args); break;
        case K::Tidal: tidal_section(args); break;
        default: break;
    }
}

// One modulator, its section and both ends of the command channel, alive for one test case.
// frame() draws the section and logs its widgets, click() and drag() find a widget in that log and
// play the pointer over several frames, and sent() empties the channel. Tests change mod, monitor
// or preview directly between frames, and the next frame draws from the new values.
class SectionRig {
public:
    // The list is taken as given and may be shorter than the kind needs, because the section
    // itself completes it on the first draw. The default owner {0, 3} is the rack address the
    // control tests expect back in every command.
    SectionRig(K kind, std::vector<float> params, commands::RackLocation owner = {0, 3}) : ui(ImVec2(500, 760)), owner(owner) {
        mod.source_kind = kind;
        mod.id = Uuid::new_v4();
        mod.params = std::move(params);
        auto [t, r] = rt::unbounded<commands::EngineCommand>();
        tx = std::move(t);
        rx = std::move(r);
        // The closure keeps the rig's address and reads the members anew on each frame, so a rig
        // has to stay where it was built: a copied or moved one would still draw the old object.
        body = [this] {
            // The panel covers the display from its origin with no decoration, so no title bar or
            // border handling comes between the pointer and the section.
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
            ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration);
            // At zoom 1 the fixed sizes the tests compare with, such as the 40-point knob and the
            // ring radius of 27, come out unscaled.
            ui::set_panel_zoom(1.0f);
            // The editor is 320 wide in a display of 500, which leaves an empty strip at the right
            // where drag() can put the pointer down.
            ImGui::BeginChild("editor", ImVec2(320, 720), false, ImGuiWindowFlags_NoBackground);
            // The constructor's parameter is also called owner and is not captured, so the member
            // has to be reached through this.
            draw_section(mod.source_kind, SectionArgs{mod, this->owner, 2, tx, monitor, preview});
            ImGui::EndChild();
            ImGui::End();
        };
    }

    void frame() { ui.frame(body); }
    // The nth widget of the frame just drawn logged as `label`, in drawing order.
    const ui::WidgetRecord* widget(const std::string& label, std::size_t nth = 0) {
        // nth counts down only on a matching label, because && stops before it otherwise: with nth
        // = 1 the first match fails 1 == 0 and leaves 0, and the second is returned. The pointer
        // leads into the log of the frame just drawn, so take what you need from it before drawing
        // again.
        for (const auto& w : ui.window().widgets.this_frame())
            if (w.label == label && nth-- == 0) return &w;
        return nullptr;
    }
    bool shows(const std::string& label) { return widget(label) != nullptr; }

    // Plays a full click over four frames and returns false, with nothing pressed, when the label
    // is not drawn. The last frame drawn is the one that handles the release, so a test that looks
    // at the resulting state draws one more.
    bool click(const std::string& label, std::size_t nth = 0) {
        // The lookup needs a log that matches the current parameters, also when the test has just
        // changed them.
        frame();
        const auto* w = widget(label, nth);
        if (!w) return false;
        // Copied out here because the next frame replaces the log that w points into.
        const ImVec2 c = w->center();
        // The pointer rests on the widget for one frame before the button goes down, so that
        // hovering and pressing do not fall in the same frame.
        ui.move_pointer(c);
        frame();
        ui.press(true);
        frame();
        ui.press(false);
        frame();
        return true;
    }
    // Presses the widget, moves the pointer by `move` in one frame, releases.
    bool drag(const std::string& label, ImVec2 move, std::size_t nth = 0) {
        frame();
        const auto* w = widget(label, nth);
        if (!w) return false;
        const ImVec2 c = w->center();
        ui.move_pointer(c);
        frame();
        ui.press(true);
        frame();
        // The whole distance is covered in one frame, so a control that sends once per changed
        // frame sends once per drag, however far it goes. A move of (0, 0) makes this a press and
        // release in place.
        ui.move_pointer(ImVec2(c.x + move.x, c.y + move.y));
        frame();
        ui.press(false);
        frame();
        // Parks the pointer at a spot inside the 500 by 760 display but outside the 320 by 720
        // editor, so that no control stays hovered in the frames the test inspects next.
        ui.move_pointer(ImVec2(490, 750));
        frame();
        return true;
    }

    // Empties the channel in sending order and returns at once when nothing waits. A second call
    // sees only what was sent since the first, so each test reads its commands once and keeps the
    // result.
    std::vector<commands::EngineCommand> sent() {
        std::vector<commands::EngineCommand> out;
        while (auto c = rx.try_recv()) out.push_back(std::move(*c));
        return out;
    }
    // Picks the parameter changes out of commands already taken, keeping their order and skipping
    // every other command.
    std::vector<cmd::SetModulatorParam> param_sends(std::vector<commands::EngineCommand> all) {
        std::vector<cmd::SetModulatorParam> out;
        for (auto& c : all)
            if (const auto* p = c.get_if<cmd::SetModulatorParam>()) out.push_back(*p);
        return out;
    }
    // Drains the whole channel, so commands of other types are lost. A test that cares about them,
    // like the kick test, calls sent() instead.
    std::vector<cmd::SetModulatorParam> param_sends() { return param_sends(sent()); }

    ui::test::HeadlessUi ui;
    model::LiveModulator mod;
    commands::RackLocation owner;
    // Filled by the tests as {available, phase bits, output}. In its default state the sections
    // behave as if the engine published no readings.
    MonitorReading monitor;
    // While this is empty the chaos pictures draw no path.
    std::optional<core::TrailPreview> preview;
    commands::CommandSender tx;
    commands::CommandReceiver rx;
    std::function<void()> body;
};

// The complete list of the kind, as a vector so that tests can change single entries, cut it or
// extend it.
std::vector<float> defaults_of(K kind) {
    const auto d = generator_defaults(kind);
    return {d.begin(), d.end()};
}

// --- Parameter lists -----------------------------------------------------------------------------

struct PadCase {
    K kind;
    // The leading values only. They must survive as they are, even when out of range like the 7
    // for Tidal, because padding appends to a list and does not correct it.
    std::vector<float> short_list;
};

TEST(GeneratorSections, ShortListsArePaddedWithTheKindsDefaultsWithoutSending) {
    const std::vector<PadCase> cases = {
        {K::Granular, {}},
        {K::Marbles, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 2.0f, 0.0f}},
        {K::Cellular, {110.0f}},
        {K::Markov, {0.9f, 1.0f, 3.0f}},
        {K::Lorenz, {}},
        {K::Orbital, {0.7f, 0.1f, 0.2f}},
        {K::Chladni, {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}},
        {K::Tidal, {7.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(kind_name(c.kind));
        SectionRig rig(c.kind, c.short_list);
        rig.frame();
        // A second frame shows that a completed list is neither extended again nor reported to the
        // engine later.
        rig.frame();
        std::vector<float> expected = c.short_list;
        const auto d = defaults_of(c.kind);
        // Guards the iterator arithmetic below: with a list as long as the defaults or longer, the
        // case would test no padding, or start past the end of d.
        ASSERT_GT(d.size(), c.short_list.size());
        // The defaults join at the position where the short list stops, not from their beginning.
        // Tidal's {7} is thus followed by default 1, default 2 and so on.
        expected.insert(expected.end(), d.begin() + static_cast<std::ptrdiff_t>(c.short_list.size()), d.end());
        EXPECT_EQ(rig.mod.params, expected);
        EXPECT_TRUE(rig.sent().empty()) << "padding sends nothing";

        // A longer list is left as it is.
        std::vector<float> longer = d;
        longer.push_back(42.0f);
        SectionRig long_rig(c.kind, longer);
        long_rig.frame();
        EXPECT_EQ(long_rig.mod.params, longer);
    }
}

// A list padded here must play as the engine's own untouched source of the kind.
TEST(GeneratorSections, DefaultsAreTheEnginesStartingValues) {
    for (K kind : {K::Granular, K::Marbles, K::Cellular, K::Markov, K::Lorenz, K::Orbital, K::Chladni, K::Tidal}) {
        SCOPED_TRACE(kind_name(kind));
        // The kind's numeric value selects the engine source, so the order of the enum and the
        // numbers from_type() understands have to stay in step.
        auto made = nodes::ModulatorSource::from_type(static_cast<std::size_t>(kind));
        ASSERT_TRUE(made.ok());
        const nodes::ModulatorSource source = std::move(made).value();
        const auto d = generator_defaults(kind);
        // Each index is compared on its own, with up to 0.04 of difference allowed, so a reordered
        // default list fails at the index where it departs from the engine.
        for (std::uint32_t i = 0; i < d.size(); ++i) EXPECT_NEAR(source.get_param(i), d[i], 0.04f) << "index " << i;
    }
}

// --- Controls ------------------------------------------------------------------------------------

enum class Act { Up, Down, Right, Click };

// One control and the gesture that moves it. The gesture must lead away from the default: a knob
// already at its top would not change on an upward drag, and the test expects exactly one change.
struct ControlCase {
    const char* label;
    // Position in the kind's parameter list, which is also the param_id the command has to carry.
    std::uint32_t index;
    Act act = Act::Up;
    // Needed where another widget is logged earlier in the frame under the same text, as with the
    // second "Tide".
    std::size_t nth = 0;
};

struct KindControls {
    K kind;
    std::vector<ControlCase> controls;
};

// Each row drags or clicks every control of one kind's section in a rig of its own; the rows are
// tests of their own so that each keeps within its time limit in the sanitizer build on a busy
// machine.
const std::vector<KindControls>& control_table() {
    // Built on the first call, so the table is ready whenever the suite's parameter range asks for
    // its size, whatever the initialisation order of other globals.
    static const std::vector<KindControls> table = {
        {K::Granular,
         {{"Density", 0}, {"\ue492 free", 1, Act::Click}, {"Length", 3}, {"Shape", 6}, {"Dur Jit", 4},
          {"Amp Jit", 5}, {"Depth", 7, Act::Down}, {"+", 8, Act::Click}, {"Seed field", 9, Act::Right}}},
        {K::Marbles,
         {{"Rate", 0}, {"\ue492 free", 6, Act::Click}, {"\u00d74", 5, Act::Click}, {"Spread", 2}, {"Bias", 1},
          {"Smooth", 3}, {"Depth", 4, Act::Down}, {"Jitter", 12}, {"\u2212", 11, Act::Click},
          {"D\u00e9j\u00e0 Vu", 8}, {"steps field", 9, Act::Right}, {"Seed field", 10, Act::Right}}},
        {K::Cellular,
         {{"Rule field", 0, Act::Right}, {"90", 0, Act::Click}, {"Rate", 1}, {"\ue492 free", 2, Act::Click},
          {"Width", 4}, {"Mutate", 5}, {"CoM", 6, Act::Click}, {"Depth", 9, Act::Down}, {"+", 10, Act::Click},
          {"\u21bb off", 7, Act::Click}, {"Seed field", 8, Act::Right}}},
        {K::Markov,
         {{"Rate", 0}, {"\ue492 free", 1, Act::Click}, {"Entropy", 3}, {"Mutate", 6}, {"Glide", 7},
          {"Depth", 8, Act::Down}, {"+", 9, Act::Click}, {"\ue2e4 live", 4, Act::Click},
          {"steps field", 5, Act::Right}, {"Seed field", 10, Act::Right}}},
        {K::Lorenz,
         {{"Rate", 0}, {"Chaos", 1}, {"Damp", 2}, {"Scale", 3, Act::Down}, {"Smooth", 4}, {"Z", 5, Act::Click},
          {"+", 6, Act::Click}, {"Seed field", 7, Act::Right}}},
        {K::Orbital,
         {{"Gravity", 0}, {"Friction", 1}, {"Eccent", 2}, {"Kick", 3}, {"Y", 4, Act::Click}, {"+", 6, Act::Click},
          {"Depth", 5, Act::Down}, {"Seed field", 7, Act::Right}}},
        {K::Chladni,
         {{"Freq A", 0}, {"Freq B", 1}, {"Phase", 4}, {"sources field", 2, Act::Right}, {"Damp", 3},
          {"Y", 5, Act::Click}, {"\u2212", 7, Act::Click}, {"Depth", 6, Act::Down}, {"Seed field", 8, Act::Right}}},
        {K::Tidal,
         {{"Rough", 1}, {"Octaves", 2}, {"Rate", 3}, {"Tide", 4, Act::Down, 1}, {"Wave", 5}, {"Depth", 6, Act::Down},
          {"+", 7, Act::Click}, {"Seed field", 8, Act::Right}}},
    };
    return table;
}

// The parameter is a row number of control_table(), not a kind, so a new row becomes a test of its
// own without further registration.
class GeneratorSectionControls : public ::testing::TestWithParam<std::size_t> {};

TEST_P(GeneratorSectionControls, EachControlSendsOneChangeOfItsOwnIndex) {
    const KindControls& row = control_table().at(GetParam());
    {
        SCOPED_TRACE(kind_name(row.kind));
        for (const auto& c : row.controls) {
            SCOPED_TRACE(c.label);
            // A new rig per control keeps each change measured against untouched defaults and each
            // channel free of the previous control's commands.
            SectionRig rig(row.kind, defaults_of(row.kind));
            rig.frame();
            // Screen y grows downward, so Up is a move of -60. The number fields react to
            // horizontal movement and get 20 points to the right.
            const bool found = c.act == Act::Click   ? rig.click(c.label, c.nth)
                               : c.act == Act::Up    ? rig.drag(c.label, ImVec2(0, -60), c.nth)
                               : c.act == Act::Down  ? rig.drag(c.label, ImVec2(0, 60), c.nth)
                                                     : rig.drag(c.label, ImVec2(20, 0), c.nth);
            ASSERT_TRUE(found) << "no control " << c.label;
            const auto sends = rig.param_sends();
            // Hovering, pressing, releasing and leaving the control must send nothing by
            // themselves; only the frame in which the value changes may do so.
            ASSERT_EQ(sends.size(), 1u);
            EXPECT_EQ(sends[0].rack.kind, 0u);
            EXPECT_EQ(sends[0].rack.index, 3u);
            EXPECT_EQ(sends[0].modulator, rig.mod.id);
            EXPECT_EQ(sends[0].param_id, c.index);
            EXPECT_NE(sends[0].value, defaults_of(row.kind)[c.index]) << "the change is sent";
            // The section edits the list and sends the command separately, so both are compared.
            // If they differed, the panel would show one value while the engine was told another.
            EXPECT_EQ(rig.mod.params[c.index], sends[0].value) << "the list holds what was sent";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryKind, GeneratorSectionControls, ::testing::Range<std::size_t>(0, control_table().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             std::string name;
                             // GoogleTest allows only letters, digits and underscores in a test
                             // name, so "Random Steps" becomes "RandomSteps". The cast matters
                             // because isalnum is undefined for a negative char.
                             for (const char ch : std::string_view(kind_name(control_table().at(info.param).kind)))
                                 if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
                             return name;
                         });

// What a field stores is its own mapping of the number it shows.
TEST(GeneratorSections, FieldsStoreTheirNumbersMapping) {
    struct Case {
        K kind;
        // An empty list is completed with the defaults in the first frame of the drag, so such a
        // case starts from the kind's default number.
        std::vector<float> start;
        const char* field;
        float drag;
        std::uint32_t index;
        float stored;
    };
    // Marbles stores n steps as (n - 1) / 15, so 11 steps give 10 / 15 and 16 give 1. The seed
    // field moves one per 4 points: 48 points lead from 0 to 12, and 4 points take 7.9, cut to 7,
    // up to 8. The drags of 400 points check that the ends hold.
    const std::vector<Case> cases = {
        // 9 steps, two more; 16 steps at most.
        {K::Marbles, {}, "steps field", 20, 9, 10.0f / 15.0f},
        {K::Marbles, {}, "steps field", 400, 9, 1.0f},
        {K::Markov, {}, "steps field", -400, 5, 0.0f},
        {K::Marbles, {}, "Seed field", 48, 10, 12.0f},
        // 4 sources, then 6 at most, stored as (n - 2) / 4.
        {K::Chladni, {}, "sources field", 40, 2, 1.0f},
        // A fraction is dropped before the drag adds to it.
        {K::Orbital, {0.3f, 0.0f, 0.3f, 0.6f, 0.0f, 1.0f, 0.0f, 7.9f}, "Seed field", 4, 7, 8.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(kind_name(c.kind)) + " " + c.field);
        SectionRig rig(c.kind, c.start);
        ASSERT_TRUE(rig.drag(c.field, ImVec2(c.drag, 0)));
        const auto sends = rig.param_sends();
        ASSERT_EQ(sends.size(), 1u);
        EXPECT_EQ(sends[0].param_id, c.index);
        EXPECT_FLOAT_EQ(sends[0].value, c.stored);
    }
}

// The empty lists make each kind start on its default options, and the labels name those. Clicking
// one is no change, unlike in the combo boxes, where choosing the current entry does send.
TEST(GeneratorSections, TheChosenOptionButtonSendsNothing) {
    for (auto [kind, label] : {std::pair{K::Marbles, "\u00d71"}, std::pair{K::Lorenz, "X"}, std::pair{K::Orbital, "R"},
                               std::pair{K::Chladni, "Field"}, std::pair{K::Tidal, "\u00b1"}, std::pair{K::Cellular, "30"},
                               std::pair{K::Cellular, "Dens"}}) {
        SCOPED_TRACE(std::string(kind_name(kind)) + " " + label);
        SectionRig rig(kind, {});
        ASSERT_TRUE(rig.click(label));
        EXPECT_TRUE(rig.sent().empty());
    }
}

// The combo boxes: opened by a click on the text they show, a click on an entry stores its
// position, also when it was the current one.
struct ComboCase {
    K kind;
    std::vector<float> start;
    // The text on the closed box, which is also the label clicked to open it.
    const char* shown;
    const char* entry;
    std::uint32_t index;
    float stored;
    bool none_marked = false;  // the stored choice lies past the list
};

TEST(GeneratorSections, ComboBoxesShowTheStoredChoiceAndSendTheChosenEntry) {
    // An index2 of 0 means there is no second change, so parameter 0 can only be set through the
    // first pair.
    auto with = [](K kind, std::uint32_t index, float v, std::uint32_t index2 = 0, float v2 = 0) {
        auto p = defaults_of(kind);
        p[index] = v;
        if (index2) p[index2] = v2;
        return p;
    };
    // Divisions are stored by position: "4 bars" is 0, "6/4" is 3, "1/4" is 8. A stored 14 lies
    // past the list, so the box falls back to "1/4" with no entry marked, while NaN counts as
    // position 0 and is marked. Tidal has a list of its own, where 7 falls back to "8 bars" at
    // position 2. A sync value of 0.7 already counts as on.
    const std::vector<ComboCase> cases = {
        {K::Granular, with(K::Granular, 1, 1.0f), "1/4", "1/8", 2, 9.0f},
        {K::Granular, with(K::Granular, 1, 1.0f, 2, 14.0f), "1/4", "1/4", 2, 8.0f, true},
        {K::Marbles, with(K::Marbles, 6, 0.7f), "1/4", "1/4", 7, 8.0f},
        {K::Marbles, with(K::Marbles, 6, 0.7f, 7, kNaN), "4 bars", "6/4", 7, 3.0f},
        {K::Cellular, with(K::Cellular, 2, 1.0f, 3, 14.0f), "1/4", "1/32", 3, 11.0f, true},
        {K::Markov, with(K::Markov, 1, 1.0f, 2, 3.0f), "6/4", "2 bars", 2, 2.0f},
        {K::Tidal, {}, "8 bars", "64 bars", 0, 5.0f},
        {K::Tidal, {7.0f}, "8 bars", "8 bars", 0, 2.0f, true},
        {K::Tidal, {}, "8 bars", "8 bars", 0, 2.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(kind_name(c.kind)) + " " + c.shown + " -> " + c.entry);
        SectionRig rig(c.kind, c.start);
        // Has to be read after the rig exists, because the colour comes from the style of the
        // current Dear ImGui context.
        const ImU32 marked_fill = ImGui::GetColorU32(ImGuiCol_Header);
        ASSERT_TRUE(rig.click(c.shown)) << "the box shows " << c.shown;
        // The click's last frame only opens the list; its entries are looked up in a frame drawn
        // after that.
        rig.frame();
        // When the chosen entry has the same text as the closed box, the box is logged first and
        // the entry is the second match.
        const auto* entry = rig.widget(c.entry, std::string(c.shown) == c.entry ? 1 : 0);
        ASSERT_NE(entry, nullptr) << "the list is open";
        EXPECT_EQ(rig.ui.has_colour(marked_fill), !c.none_marked) << "an entry is marked";
        // Opening the list is not a choice. The check also leaves the channel empty, so the single
        // command counted below comes from the entry.
        EXPECT_TRUE(rig.sent().empty());
        // Kept by value, since the frames that follow replace the log entry points into.
        const ImVec2 at = entry->center();
        rig.ui.move_pointer(at);
        rig.frame();
        rig.ui.press(true);
        rig.frame();
        rig.ui.press(false);
        rig.frame();
        const auto sends = rig.param_sends();
        ASSERT_EQ(sends.size(), 1u);
        EXPECT_EQ(sends[0].param_id, c.index);
        EXPECT_EQ(sends[0].value, c.stored);
        EXPECT_EQ(rig.mod.params[c.index], c.stored);
    }
}

TEST(GeneratorSections, SwitchingSyncOnPutsTheDivisionInPlaceOfTheRate) {
    SectionRig rig(K::Granular, {});
    rig.frame();
    EXPECT_TRUE(rig.shows("Density"));
    EXPECT_FALSE(rig.shows("Div"));
    ASSERT_TRUE(rig.click("\ue492 free"));
    const auto sends = rig.param_sends();
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0].param_id, 1u);
    EXPECT_EQ(sends[0].value, 1.0f);
    // The click's last frame may have drawn the rate knob before the switch took effect, so the
    // new layout is judged in a fresh frame.
    rig.frame();
    EXPECT_FALSE(rig.shows("Density"));
    EXPECT_TRUE(rig.shows("Div"));
    EXPECT_TRUE(rig.shows("1/4"));
    EXPECT_TRUE(rig.shows("\ue492 sync"));
}

// What a stored value that is out of range, fractional or not a number shows.
struct ShownCase {
    K kind;
    std::vector<float> start;  // completed with the kind's defaults
    const char* shown;         // a widget logged under this text
};

TEST(GeneratorSections, OutOfRangeValuesShowAsTheirKindSays) {
    auto with = [](K kind, std::uint32_t index, float v) {
        auto p = defaults_of(kind);
        p[index] = v;
        return p;
    };
    // The fallback depends on the parameter: a NaN seed reads "auto" in Marbles but "0" in
    // Granular, and 0 reads "center" in Cellular. Fractions are cut, 7.9 to 7, and 1e12 stops at
    // the largest 32-bit int. A step value of 0.5 means 9 in Marbles and 5 in Markov because their
    // ranges differ, and 0.3 in Chladni is 2 + 4 * 0.3 = 3.2, so 3 sources.
    const std::vector<ShownCase> cases = {
        {K::Marbles, with(K::Marbles, 10, kNaN), "auto"},
        {K::Marbles, with(K::Marbles, 10, 0.0f), "auto"},
        {K::Markov, with(K::Markov, 10, kNaN), "auto"},
        {K::Granular, with(K::Granular, 9, kNaN), "0"},
        {K::Cellular, with(K::Cellular, 8, 0.0f), "center"},
        {K::Cellular, with(K::Cellular, 8, 7.0f), "7"},
        {K::Orbital, with(K::Orbital, 7, 7.9f), "7"},
        {K::Lorenz, with(K::Lorenz, 7, 1e12f), "2147483647"},
        {K::Marbles, with(K::Marbles, 9, 0.5f), "9"},
        {K::Markov, with(K::Markov, 5, 0.5f), "5"},
        {K::Chladni, with(K::Chladni, 2, 0.3f), "3"},
        {K::Chladni, with(K::Chladni, 2, kNaN), "2"},
        {K::Tidal, with(K::Tidal, 0, kNaN), "1 bars"},
        {K::Tidal, with(K::Tidal, 0, 1e30f), "8 bars"},
        {K::Granular, [&] { auto p = with(K::Granular, 1, 1.0f); p[2] = -2.0f; return p; }(), "4 bars"},
        {K::Marbles, [&] { auto p = with(K::Marbles, 6, 1.0f); p[7] = 14.0f; return p; }(), "1/4"},
        {K::Cellular, with(K::Cellular, 7, 0.6f), "\u21bb per-bar"},
        {K::Markov, with(K::Markov, 4, 1.0f), "\ue2fa locked"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(kind_name(c.kind)) + " shows " + c.shown);
        SectionRig rig(c.kind, c.start);
        rig.frame();
        EXPECT_TRUE(rig.shows(c.shown));
    }
}

// Which option button is marked: the stored value truncated, none past the list.
struct MarkCase {
    K kind;
    std::uint32_t index;
    float stored;
    const char* button;
    // The fill expected behind a marked button. It differs between groups of buttons, so each case
    // names its own.
    ImU32 fill;
    bool marked;
    std::size_t nth = 0;  // past the widgets logged under the same text before it
};

TEST(GeneratorSections, OptionButtonsMarkTheTruncatedChoice) {
    constexpr ImU32 green = IM_COL32(0x35, 0x98, 0x46, 179);
    constexpr ImU32 blue = IM_COL32(0x3f, 0x69, 0xb3, 179);
    // 1.9 is cut to 1 and marks "Y"; negative values and NaN mark the first button. A choice past
    // the end, like 3 for Marbles, must leave the buttons unmarked rather than mark the nearest.
    const std::vector<MarkCase> cases = {
        {K::Lorenz, 5, 1.9f, "Y", green, true},
        {K::Lorenz, 5, -3.0f, "X", green, true},
        {K::Lorenz, 5, kNaN, "X", green, true},
        {K::Orbital, 4, 2.7f, "X", green, true},
        {K::Orbital, 4, -1.0f, "R", green, true},
        {K::Marbles, 5, 3.0f, "\u00d74", green, false},
        {K::Marbles, 5, 3.0f, "\u00d7\u00bc", green, false},
        {K::Markov, 9, 5.0f, "\u2212", blue, false},
        {K::Markov, 9, 5.0f, "\u00b1", blue, false},
        {K::Cellular, 6, 2.2f, "WSum", blue, true},
        {K::Cellular, 0, 90.9f, "90", green, true, 1},  // after the rule field showing 90
        {K::Cellular, 0, 300.0f, "150", green, false},
        {K::Tidal, 7, 1.0f, "+", blue, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(kind_name(c.kind)) + " " + c.button);
        auto p = defaults_of(c.kind);
        p[c.index] = c.stored;
        SectionRig rig(c.kind, p);
        rig.frame();
        const auto* w = rig.widget(c.button, c.nth);
        ASSERT_NE(w, nullptr);
        // The search is limited to the button's own rectangle, so the mark of a neighbour in the
        // same colour does not count.
        EXPECT_EQ(rig.ui.has_fill(c.fill, w->min, w->max), c.marked);
    }
}

// --- Pictures ------------------------------------------------------------------------------------

core::TrailPreview ring_on_a_curve(std::uint32_t head, float turn) {
    core::TrailPreview r;
    for (std::size_t i = 0; i < core::trail_points; ++i) {
        const float a = turn + 0.19f * static_cast<float>(i);
        r.x[i] = 0.8f * std::cos(a);
        r.y[i] = 0.6f * std::sin(1.7f * a);
    }
    r.head = head;
    return r;
}

struct Centroid {
    ImVec2 at{0, 0};
    // Vertices found; while this is 0, at means nothing.
    int count = 0;
};
// The middle of the bounding box of the vertices of this colour near a rectangle: the centre of
// a stroked segment or of a filled dot.
Centroid centroid_of(const std::vector<ui::test::DrawnTriangle>& tris, ImU32 colour, ImVec2 mn, ImVec2 mx) {
    Centroid c;
    // Inverted limits, so that the first matching vertex sets both corners.
    ImVec2 lo(1e9f, 1e9f), hi(-1e9f, -1e9f);
    // Colours are compared exactly, alpha included, which is how one trail segment is told from
    // the next. The 3-point margin keeps the vertices of strokes and dots that reach over the
    // picture's edge.
    for (const auto& t : tris)
        for (ImVec2 p : {t.a, t.b, t.c})
            if (t.colour == colour && p.x >= mn.x - 3 && p.x <= mx.x + 3 && p.y >= mn.y - 3 && p.y <= mx.y + 3) {
                lo = ImVec2(std::min(lo.x, p.x), std::min(lo.y, p.y));
                hi = ImVec2(std::max(hi.x, p.x), std::max(hi.y, p.y));
                ++c.count;
            }
    if (c.count) c.at = ImVec2((lo.x + hi.x) / 2, (lo.y + hi.y) / 2);
    return c;
}

// Sample k of the ring, oldest first, as the picture places it: y upward, 48 % of each side.
ImVec2 expected_point(const core::TrailPreview& ring, std::size_t k, ImVec2 centre, float sx, float sy) {
    // With head at 5, k = 0 is slot 5, the oldest, and k = 31 is slot 36 % 32 = 4, the newest. The
    // literal 32 has to equal core::trail_points, which bounds the loops over k.
    const std::size_t at = (ring.head + k) % 32;
    return ImVec2(centre.x + std::clamp(ring.x[at], -1.0f, 1.0f) * sx, centre.y - std::clamp(ring.y[at], -1.0f, 1.0f) * sy);
}

struct TrailCase {
    K kind;
    const char* picture;
    ImU32 colour;
    // Segment k is drawn at an alpha factor of f0 + f1 * k / 32, so older parts are fainter. For
    // Lorenz, segment 16 has 0.15 + 0.85 * 0.5 = 0.575.
    float f0, f1;
};

// Drawn from a scripted ring at two times: between them the engine wrote one sample and moved
// the ring's head. Every segment and the head dot sit where that time's ring puts them.
TEST(GeneratorSections, ChaosPicturesFollowThePreviewRing) {
    const std::vector<TrailCase> cases = {
        {K::Lorenz, "attractor preview", ui::colours::accent_green, 0.15f, 0.85f},
        {K::Orbital, "orbit preview", ui::colours::accent_blue, 0.15f, 0.85f},
        {K::Chladni, "plate picture", IM_COL32(255, 255, 255, 255), 0.2f, 0.6f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(kind_name(c.kind));
        SectionRig rig(c.kind, {});
        core::TrailPreview first = ring_on_a_curve(5, 0.0f);
        core::TrailPreview second = first;
        // Plays the engine's write: the oldest slot, 5, takes the new sample and head moves on to
        // 6, which makes slot (6 + 31) % 32 = 5 the newest. The sample lies far from the old end
        // of the curve, so the head dot has to jump.
        second.x[5] = -0.9f;
        second.y[5] = 3.0f;  // held at the edge
        second.head = 6;
        std::vector<ImVec2> heads;
        for (const auto& ring : {first, second}) {
            rig.preview = ring;
            rig.frame();
            const auto* pic = rig.widget(c.picture);
            ASSERT_NE(pic, nullptr);
            const ImVec2 centre((pic->min.x + pic->max.x) / 2, (pic->min.y + pic->max.y) / 2);
            const float sx = 0.48f * (pic->max.x - pic->min.x), sy = 0.48f * (pic->max.y - pic->min.y);
            for (std::size_t k = 1; k < core::trail_points; ++k) {
                const ImVec2 a = expected_point(ring, k - 1, centre, sx, sy), b = expected_point(ring, k, centre, sx, sy);
                // Each k has an alpha of its own, so the colour alone picks out the segment. The
                // centre of its box must then be the midpoint between samples k - 1 and k.
                const Centroid seg =
                    centroid_of(rig.ui.triangles(), faded(c.colour, c.f0 + c.f1 * k / 32.0f), pic->min, pic->max);
                ASSERT_GT(seg.count, 0) << "segment " << k;
                EXPECT_NEAR(seg.at.x, (a.x + b.x) / 2, 0.5f) << "segment " << k;
                EXPECT_NEAR(seg.at.y, (a.y + b.y) / 2, 0.5f) << "segment " << k;
            }
            const ImVec2 newest = expected_point(ring, 31, centre, sx, sy);
            // Even the last segment stays below full alpha, 0.15 + 0.85 * 31 / 32 = 0.97, so the
            // unfaded colour belongs to the head dot alone.
            const Centroid head = centroid_of(rig.ui.triangles(), c.colour, pic->min, pic->max);
            ASSERT_GT(head.count, 0);
            EXPECT_NEAR(head.at.x, newest.x, 0.5f);
            EXPECT_NEAR(head.at.y, newest.y, 0.5f);
            heads.push_back(head.at);
        }
        EXPECT_GT(std::fabs(heads[0].x - heads[1].x) + std::fabs(heads[0].y - heads[1].y), 20.0f)
            << "the head moved to the new sample";

        // Without a preview source nothing of the path is drawn.
        rig.preview.reset();
        rig.frame();
        const auto* pic = rig.widget(c.picture);
        ASSERT_NE(pic, nullptr);
        EXPECT_EQ(centroid_of(rig.ui.triangles(), c.colour, pic->min, pic->max).count, 0);
    }
}

TEST(GeneratorSections, OrbitKickSendsOneTriggerAndNoParameter) {
    // An owner other than the rig's default shows that the trigger carries the address it was
    // given.
    SectionRig rig(K::Orbital, {}, {1, 2});
    rig.frame();
    const auto before = rig.mod.params;
    ASSERT_TRUE(rig.click("\u25cf Kick"));
    // Takes all commands, not just parameter changes, so an extra command of either sort would
    // fail the count.
    const auto all = rig.sent();
    ASSERT_EQ(all.size(), 1u);
    const auto* trigger = all[0].get_if<cmd::TriggerModulator>();
    ASSERT_NE(trigger, nullptr);
    EXPECT_EQ(trigger->rack.kind, 1u);
    EXPECT_EQ(trigger->rack.index, 2u);
    EXPECT_EQ(trigger->modulator, rig.mod.id);
    EXPECT_EQ(rig.mod.params, before);
}

// The lit state of the Markov ring: the output's place among eight states, the top one first
// and the others clockwise; without readings the bottom one.
TEST(GeneratorSections, MarkovRingLightsTheOutputsState) {
    struct Case {
        bool available;
        float output;
        std::size_t state;
    };
    // The output range -1 to 1 spreads over states 0 to 7: 0.143 gives (0.143 + 1) / 2 * 7 =
    // 4.0005, state 4. An output of 5 is held at the last state, and NaN lands on state 4, the
    // same as missing readings.
    for (const Case& c : {Case{true, -1.0f, 0}, Case{true, 1.0f, 7}, Case{true, 0.143f, 4}, Case{false, -1.0f, 4},
                          Case{true, 5.0f, 7}, Case{true, kNaN, 4}}) {
        SCOPED_TRACE(c.output);
        SectionRig rig(K::Markov, {});
        rig.monitor = {c.available, 0, c.output};
        rig.frame();
        const auto* pic = rig.widget("markov states");
        ASSERT_NE(pic, nullptr);
        const ImVec2 centre((pic->min.x + pic->max.x) / 2, (pic->min.y + pic->max.y) / 2);
        // The ring keeps 8 points clear of the nearer edges, enough for the lit dot at its largest
        // radius of 6.5. A radius of 27 means the shorter side is 70 points.
        const float r = std::min((pic->max.x - pic->min.x) / 2 - 8, (pic->max.y - pic->min.y) / 2 - 8);
        EXPECT_FLOAT_EQ(r, 27.0f);
        // Subtracting a quarter turn puts state 0 at the top, and because y grows downward,
        // increasing angles run clockwise. State 4 comes to +90 degrees, the bottom.
        const float theta = static_cast<float>(c.state) * 2.0f * 3.14159265f / 8.0f - 3.14159265f / 2.0f;
        const Centroid lit = centroid_of(rig.ui.triangles(), ui::colours::accent_green, pic->min, pic->max);
        ASSERT_GT(lit.count, 0);
        EXPECT_NEAR(lit.at.x, centre.x + r * std::cos(theta), 0.5f);
        EXPECT_NEAR(lit.at.y, centre.y + r * std::sin(theta), 0.5f);
    }
}

// The lit state swells with the clock's phase: radius 4.5 at a tick, 6.5 just before the next.
TEST(GeneratorSections, MarkovRingPulsesWithTheClockPhase) {
    for (const float phase : {0.0f, 0.5f, 1.0f}) {
        SCOPED_TRACE(phase);
        SectionRig rig(K::Markov, {});
        // The phase travels as the bit pattern of a float inside a 32-bit integer, so it is
        // bit-cast; converting the number would lose the fraction.
        rig.monitor = {true, std::bit_cast<std::uint32_t>(phase), 1.0f};
        rig.frame();
        const auto* pic = rig.widget("markov states");
        ASSERT_NE(pic, nullptr);
        // Half the horizontal extent of the lit dot is its radius: at phase 0.5 that should be 4.5
        // + 2 * 0.5 = 5.5.
        float lo = 1e9f, hi = -1e9f;
        for (const auto& t : rig.ui.triangles())
            if (t.colour == ui::colours::accent_green && t.uniform)
                for (ImVec2 p : {t.a, t.b, t.c})
                    if (p.x >= pic->min.x && p.x <= pic->max.x && p.y >= pic->min.y && p.y <= pic->max.y) {
                        lo = std::min(lo, p.x);
                        hi = std::max(hi, p.x);
                    }
        EXPECT_NEAR((hi - lo) / 2, 4.5f + 2.0f * phase, 0.3f);
    }
}

// The frame logic publishes the learn context and drains the queue under these keys; the test
// stands in for it.
void publish_learn_mode(ui::test::HeadlessUi& ui) {
    midi_learn::MidiLearnUiContext ctx;
    ctx.learn_mode = true;
    // Persisted, so publishing once holds for all the frames the test draws afterwards. The key
    // has to match the one the widgets look up, as nothing reports a mismatch.
    ui.shared().memory.insert_persisted(ui::memory_id("midi_learn.ui_context"), ctx);
}
std::vector<midi_learn::MidiLearnRequest> take_learn_requests(ui::test::HeadlessUi& ui) {
    auto* list = ui.shared().memory.get_persisted<std::shared_ptr<std::vector<midi_learn::MidiLearnRequest>>>(
        ui::memory_id("midi_learn.requests"));
    // Covers both no entry under the key and an entry whose pointer is null; either counts as no
    // requests.
    if (!list || !*list) return {};
    // Moves the requests out and leaves the shared list empty but in place, so each call returns
    // only what was added since the last one.
    return std::exchange(**list, {});
}

// The generator sections' knobs are hooked one by one: the clocked random generator's loop
// probability takes no learn and no cable, its rate and spread do.
TEST(GeneratorSections, KnobsArmWhereTheirKindSaysAndCarryTheirCaptionBeside) {
    const struct {
        const char* label;
        std::uint32_t index;
        bool hooked;
    } knobs[] = {{"Rate", 0, true}, {"Spread", 2, true}, {"Jitter", 12, true}, {"D\u00e9j\u00e0 Vu", 8, false}};
    SectionRig rig(K::Marbles, defaults_of(K::Marbles));
    publish_learn_mode(rig.ui);
    for (const auto& k : knobs) {
        SCOPED_TRACE(k.label);
        // A drag of zero distance presses the knob and lets go, which is the gesture that arms it
        // in learn mode without turning it.
        ASSERT_TRUE(rig.drag(k.label, ImVec2(0, 0)));
        const auto requests = take_learn_requests(rig.ui);
        if (!k.hooked) {
            EXPECT_TRUE(requests.empty());
            continue;
        }
        ASSERT_EQ(requests.size(), 1u);
        // get_if gives null for any other alternative, so each level is asserted before it is
        // read.
        const auto* arm = std::get_if<midi_learn::request::Arm>(&requests[0]);
        ASSERT_NE(arm, nullptr);
        const auto* target = std::get_if<midi_learn::target::ModulatorParam>(&arm->target);
        ASSERT_NE(target, nullptr);
        EXPECT_EQ(target->param_id, k.index);
    }
    // A 40-point knob with its caption beside it, not under it.
    rig.frame();
    const auto* spread = rig.widget("Spread");
    ASSERT_NE(spread, nullptr);
    // The logged rectangle is the knob alone; with the caption counted in, one of the sides would
    // exceed 40.
    EXPECT_FLOAT_EQ(spread->max.x - spread->min.x, 40.0f);
    EXPECT_FLOAT_EQ(spread->max.y - spread->min.y, 40.0f);
}

// The output plot gains one reading per drawn frame: a line from the second frame on, and none
// while the engine publishes nothing.
TEST(GeneratorSections, TidalPlotGrowsOneReadingPerFrame) {
    SectionRig rig(K::Tidal, {});
    // Looks for the line's colour in the plot of the last frame drawn, so every check below has to
    // follow the frame it is about.
    const auto line_drawn = [&] {
        const auto* pic = rig.widget("tidal plot");
        return pic && centroid_of(rig.ui.triangles(), ui::colours::accent_green, pic->min, pic->max).count > 0;
    };
    rig.frame();
    rig.frame();
    // Two frames would be enough for a line had the missing readings been recorded as zeros.
    EXPECT_FALSE(line_drawn()) << "no readings, no history";
    rig.monitor = {true, 0, 0.5f};
    rig.frame();
    EXPECT_FALSE(line_drawn()) << "one value is not a line";
    rig.frame();
    EXPECT_TRUE(line_drawn());
    const auto* pic = rig.widget("tidal plot");
    ASSERT_NE(pic, nullptr);
    // Both values at the right end: the newest at the right edge, a half-full line 0.45 H up.
    const Centroid c = centroid_of(rig.ui.triangles(), ui::colours::accent_green, pic->min, pic->max);
    // For an output of 0.5 in a plot 36 high, the line lies 0.5 * 0.45 * 36 = 8.1 points above the
    // middle.
    EXPECT_NEAR(c.at.y, (pic->min.y + pic->max.y) / 2 - 0.5f * 0.45f * 36.0f, 1.0f);
    // Neighbouring readings are 1/63 of the width apart. With two readings the line's centre is
    // half a step from the right edge, so it must lie within one step, plus a point of tolerance.
    EXPECT_GT(c.at.x, pic->max.x - (pic->max.x - pic->min.x) / 63.0f - 1.0f);
}

// --- The pictures' arithmetic --------------------------------------------------------------------

TEST(GeneratorSections, CellularPreviewGrowsTheRuleOnARing) {
    // The width parameter runs from 4 to 32 cells: 0.5 gives 4 + 28 * 0.5 = 18. NaN falls to the
    // lower end and huge values stop at the upper one, which keeps a generation within its 32
    // bits.
    EXPECT_EQ(cellular_cells(0.0f), 4);
    EXPECT_EQ(cellular_cells(1.0f), 32);
    EXPECT_EQ(cellular_cells(0.5f), 18);
    EXPECT_EQ(cellular_cells(kNaN), 4);
    EXPECT_EQ(cellular_cells(1e30f), 32);
    // Rule 90 on four cells: 0010, 0101 (cell i is bit i), then every cell dead because the first
    // and last cells are each other's neighbours.
    const auto r90 = cellular_generations(90, 4);
    EXPECT_EQ(r90[0], 0b0100u);
    EXPECT_EQ(r90[1], 0b1010u);
    EXPECT_EQ(r90[2], 0u);
    const auto r0 = cellular_generations(0, 18);
    EXPECT_EQ(r0[0], 1u << 9);
    for (std::size_t g = 1; g < 8; ++g) EXPECT_EQ(r0[g], 0u);
    const auto r255 = cellular_generations(255, 32);
    // Generation 0 is still the single starting cell, so the loop begins at 1.
    for (std::size_t g = 1; g < 8; ++g) EXPECT_EQ(r255[g], 0xFFFFFFFFu);
    // Rule 30 grows one cell to each side per generation from cell 9.
    const auto r30 = cellular_generations(30, 18);
    // Generation g reaches from cell 9 - g to cell 9 + g. The last one, g = 7, covers cells 2 to
    // 16 of 18, so the ring never closes and the edges can be checked exactly: the lowest cell
    // lives, and nothing lies above or below the span.
    for (std::size_t g = 0; g < 8; ++g) {
        EXPECT_TRUE((r30[g] >> (9 - g)) & 1u) << g;
        EXPECT_EQ(r30[g] >> (9 + g + 1), 0u) << g;
        EXPECT_EQ(r30[g] & ((1u << (9 - g)) - 1u), 0u) << g;
    }
    EXPECT_EQ(cellular_rule(300.0f), 255);
    EXPECT_EQ(cellular_rule(-4.0f), 0);
}

// The plate's field, kept between frames, is drawn anew when its sources, damping or seed change,
// whether by the panel's own controls or in the list (a paste, an undo).
TEST(GeneratorSections, ThePlatesFieldFollowsItsSourcesDampingAndSeed) {
    SectionRig rig(K::Chladni, defaults_of(K::Chladni));
    // Cell (i, j) as the picture places it, and the colour its level gives it now.
    const auto cell_shows = [&](int i, int j) {
        const auto* pic = rig.widget("plate picture");
        if (!pic) return false;
        const float w = (pic->max.x - pic->min.x) / 24, h = (pic->max.y - pic->min.y) / 24;
        // j counts from the bottom row while y grows downward, hence 23 - j.
        const ImVec2 a(pic->min.x + static_cast<float>(i) * w, pic->min.y + static_cast<float>(23 - j) * h);
        const auto& p = rig.mod.params;
        const int n = chladni_sources_drawn(p[2]);
        // The same functions the panel draws with, given the seed cut to 0 to 255 and a wave
        // number of 3 + 1.2 n, which is 7.8 for four sources. Cell numbers 0 to 23 map onto plate
        // coordinates -1 to 1.
        const float level = chladni_level(chladni_angles(static_cast<std::uint32_t>(cellular_rule(p[8])), n),
                                          3.0f + 1.2f * static_cast<float>(n), std::clamp(p[3], 0.0f, 1.0f),
                                          2.0f * static_cast<float>(i) / 23.0f - 1.0f,
                                          2.0f * static_cast<float>(j) / 23.0f - 1.0f);
        // The level sets the alpha factor, from 0.15 at level 0 to 1 at level 1. The rectangle is
        // slightly larger than the cell to allow for rounded corner positions.
        return rig.ui.has_fill(faded(ui::colours::accent_green, 0.15f + 0.85f * level), ImVec2(a.x - 0.5f, a.y - 0.5f),
                               ImVec2(a.x + w + 1.0f, a.y + h + 1.0f));
    };
    const auto all_cells_show = [&] {
        // Only one frame is drawn, so a change has to be visible in the very next picture.
        rig.frame();
        // Every fifth cell in both directions, 25 of 576, is enough to notice a field that was not
        // rebuilt.
        for (int i = 0; i < 24; i += 5)
            for (int j = 0; j < 24; j += 5)
                if (!cell_shows(i, j)) return testing::AssertionFailure() << "cell " << i << ", " << j;
        return testing::AssertionSuccess();
    };
    EXPECT_TRUE(all_cells_show());
    const auto before = rig.mod.params;
    ASSERT_TRUE(rig.drag("Damp", ImVec2(0, -40)));
    // If the knob had not moved, the old field would still be right and the check after it would
    // prove nothing.
    ASSERT_NE(rig.mod.params[3], before[3]);
    EXPECT_TRUE(all_cells_show()) << "after the damping knob";
    // Written straight into the list, without a control or a command, as a paste or an undo would.
    rig.mod.params[2] = 1.0f;  // six sources
    EXPECT_TRUE(all_cells_show()) << "after the source count";
    rig.mod.params[8] = 7.0f;
    EXPECT_TRUE(all_cells_show()) << "after the seed";
}

TEST(GeneratorSections, GrainViewAndPlateLayoutFromTheirInputs) {
    // Without readings the other two arguments must not matter, which the second call with
    // different values confirms.
    const GrainView idle = grain_view(false, 0.7f, 0.9f);
    EXPECT_EQ(idle.dots.size(), 6u) << "no readings: six grains";
    EXPECT_EQ(idle.spread, 0.0f);
    const GrainView again = grain_view(false, 0.1f, -0.3f);
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(idle.dots[i].u, again.dots[i].u) << "at fixed places";
    // The number of grains follows 6 + 10 times the size of the output: -1 gives 16, and 0.55
    // gives 11.5, cut to 11.
    EXPECT_EQ(grain_view(true, 0.25f, -1.0f).dots.size(), 16u);
    EXPECT_EQ(grain_view(true, 0.25f, 0.55f).dots.size(), 11u);

    // The mixer maps 0 to 0, which is why seed 0 has a first angle that can be stated outright.
    EXPECT_EQ(fmix32(0), 0u);
    const auto zero = chladni_angles(0, 4);
    EXPECT_NEAR(zero[0], -0.3f, 1e-6f) << "seed 0 puts the first source at -0.3 rad";
    EXPECT_NE(chladni_angles(1, 4), chladni_angles(2, 4));
    // The stored fraction is held between 0 and 1 before it becomes 2 + 4 * value, so 5 stops at
    // six sources and -1 at two.
    EXPECT_EQ(chladni_sources_drawn(5.0f), 6);
    EXPECT_EQ(chladni_sources_drawn(-1.0f), 2);
    // Full damping leaves the rim near the middle level.
    EXPECT_NEAR(chladni_level(zero, 7.8f, 1.0f, 1.0f, 1.0f), 0.5f, 0.02f);
}

}  // namespace
}  // namespace plix::devices::modulators
