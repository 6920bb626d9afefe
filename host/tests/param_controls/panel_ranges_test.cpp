// Every built-in effect and instrument panel turns each parameter over the range the engine's own
// table gives it: the ranges a panel draws its knobs, sliders and curve boxes with, read from the
// widget log over each of the panel's pages, against the table of the effect or instrument.

#include "commands_fixture.hpp"
#include "fixture.hpp"

#include "builtin_fx/factory.hpp"
#include "nodes/instrument_factory.hpp"
#include "synth_panels/instrument_dispatch.hpp"
#include "ui/context.hpp"
#include "devices/fx/panels.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace plix::devices {
namespace {

using test::HeadlessUi;
using test::in_window;
using test::RecordingChannel;

// The headless display and the window drawn inside it share this one size, so a panel is laid out
// in the same area on each frame that is logged.
const ImVec2 kDisplay(1900, 1200);

// Both bounds are floats because the widget log is compared with them exactly; a wider type here
// would make equal bounds differ after rounding.
struct Range {
    float min = 0.0f;
    float max = 0.0f;
};
using EngineTable = std::map<std::uint32_t, Range>;
using Drawn = std::vector<ui::ParamRangeRecord>;

// Two frames, so that the log holds the body's controls as this state draws them.
void collect(HeadlessUi& ui, const std::function<void()>& body, Drawn& drawn) {
    ui.frame(body);
    ui.frame(body);
    // The log keeps the ranges of the last frame drawn, so they have to be read before another
    // frame runs.
    const auto& ranges = ui.window().widgets.last_frame_ranges();
    // Appending lets one list gather several states or pages. Controls that show on more than one
    // of them appear repeatedly, and expect_engine_ranges drops the repeats.
    drawn.insert(drawn.end(), ranges.begin(), ranges.end());
}

// --- Effects -------------------------------------------------------------------------------------

// A change to a new effect's values that brings up controls the first state hides.
using FxState = std::function<void(std::vector<float>&)>;

// An empty function in states means the effect's own default values. At least one entry is needed:
// with no states nothing is drawn, and the check fails for want of a ranged control.
struct FxCase {
    const char* fx_type;
    void (*panel)(devices::fx::FxPanelArgs&);
    std::vector<FxState> states;
};

// FxCase stores a plain pointer to a void function of one argument, so this panel and the next are
// reached through wrappers of exactly that shape.
void conv_page(devices::fx::FxPanelArgs& a) { devices::fx::conv_reverb_panel(a); }
void reverb_page(devices::fx::FxPanelArgs& a) { devices::fx::reverb_panel(a); }

// The index and value are captured by copy, so the change can be stored in the static table and
// run later. A short list grows with zeros: set(6, 5) on four values leaves seven, with 0 at 4 and
// 5 and 5 at 6.
FxState set(std::size_t index, float v) {
    return [=](std::vector<float>& values) {
        if (values.size() <= index) values.resize(index + 1, 0.0f);
        values[index] = v;
    };
}

// Eight bands, one of each shape and a second peak, so that every band knob shows.
void eight_bands(std::vector<float>& v) {
    // One leading count plus eight bands of four values makes 33. Band b fills 4b+1 to 4b+4, so
    // band 7 ends at index 32, the last one.
    v.assign(33, 0.0f);
    v[0] = 8;
    for (std::size_t b = 0; b < 8; ++b) {
        v[4 * b + 1] = 100.0f * static_cast<float>(b + 1);
        v[4 * b + 2] = 0.0f;
        v[4 * b + 3] = 1.0f;
        // The remainder gives shapes 0 to 6 for the first seven bands and 0 again for the eighth.
        v[4 * b + 4] = static_cast<float>(b % 7);
    }
}

const std::vector<FxCase>& fx_cases() {
    // The inner braces in {{}} make a list of one empty function, which is one pass over the
    // defaults; {} alone would be no pass at all. Delay has no default pass: its four states put 0
    // to 3 into value 5 in turn.
    static const std::vector<FxCase> cases = {
        {"EQ", devices::fx::eq_panel, {{}, eight_bands}},
        {"Compressor", devices::fx::compressor_panel, {{}}},
        {"Noise Gate", devices::fx::gate_panel, {{}}},
        {"Limiter", devices::fx::limiter_panel, {{}}},
        {"MultibandDynamics", devices::fx::multiband_panel, {{}}},
        {"Filter", devices::fx::filter_panel, {{}, set(6, 5)}},
        {"Delay", devices::fx::delay_panel, {set(5, 0), set(5, 1), set(5, 2), set(5, 3)}},
        {"Chorus", devices::fx::chorus_panel, {{}}},
        {"Phaser", devices::fx::phaser_panel, {{}}},
        {"Saturator", devices::fx::saturator_panel, {{}}},
        {"Transient Shaper", devices::fx::transient_shaper_panel, {{}}},
        {"Reverb", reverb_page, {{}}},
        {"ConvolutionReverb", conv_page, {{}}},
        {"Granular Clouds", devices::fx::clouds_panel, {{}}},
        {"Modal Resonator", devices::fx::resonator_panel, {{}}},
    };
    return cases;
}

// Keyed by parameter index rather than by table position, because the log names a control by its
// id. If two entries shared an index, the later one would replace the earlier.
EngineTable fx_table(std::string_view fx_type) {
    EngineTable t;
    for (const auto& d : builtin_fx::value_table_for_name(fx_type)) t[static_cast<std::uint32_t>(d.index)] = {d.min, d.max};
    return t;
}

// One UI serves all states of an effect, while the slot and the command channel are made anew for
// each, so a state starts from the effect's defaults and not from the previous state's values.
Drawn draw_fx(const FxCase& c) {
    HeadlessUi ui(kDisplay);
    Drawn drawn;
    for (std::size_t k = 0; k < c.states.size(); ++k) {
        RecordingChannel ch;
        model::FxSlotData slot;
        slot.fx_type = c.fx_type;
        slot.values = devices::fx::new_effect_values(c.fx_type);
        // Calling an empty std::function throws, so the default state is skipped here and draws
        // the values as they were filled in above.
        if (c.states[k]) c.states[k](slot.values);
        // Each state its own slot, so that no page keeps what the previous state drew.
        const devices::fx::FxParamTarget target{devices::fx::FxParamTarget::Tag::Track, 1, 0, 0};
        // The lambda captures the loop's locals by reference; that holds because collect runs it
        // before the iteration ends.
        const auto body = [&] {
            in_window(
                [&] {
                    // The state's number k goes in as the slot, which is what keeps the states
                    // apart within the shared UI.
                    devices::fx::FxPanelArgs a{slot, ch.tx, target, k, nullptr, std::nullopt, 48000.0f};
                    c.panel(a);
                },
                kDisplay);
        };
        collect(ui, body, drawn);
    }
    return drawn;
}

// --- Instruments ---------------------------------------------------------------------------------

struct InstrumentRig {
    // An unknown uri, or a constructor that returns no node, leaves named empty instead of failing
    // here. The test asserts that named is filled before it draws anything.
    explicit InstrumentRig(std::string u) : uri(std::move(u)) {
        const auto& builtins = nodes::instrument_constructors().builtins;
        if (auto it = builtins.find(uri); it != builtins.end())
            if (auto node = it->second(48000.0f)) {
                const auto params = node->parameters();
                // The node dies at the end of this if, so its parameters are copied into the rig
                // for the panel and the engine table to use afterwards.
                named.assign(params.begin(), params.end());
            }
        // The panel takes the parameters in two forms, by name and as plain ranges; building the
        // second from the first keeps their order and bounds the same.
        for (const auto& p : named) descriptors.push_back({p.index, p.min, p.max, p.default_value});
    }
    // The returned function holds a pointer to this rig, so the rig must stay in place while it is
    // used. It reads overrides at the time of drawing, so a step's change shows in the next frame
    // without a new body.
    std::function<void()> body() {
        return [this] {
            in_window(
                [&] {
                    synth_panels::InstrumentPanelArgs args{overrides, descriptors, ch.tx, 3, uri, detached, zoom, {}};
                    args.named_params = named;
                    synth_panels::instrument_panel(args);
                },
                kDisplay);
        };
    }
    std::string uri;
    std::vector<nodes::InstrumentParameter> named;
    std::vector<InstrumentParamDescriptor> descriptors;
    std::map<std::uint32_t, float> overrides;
    RecordingChannel ch;
    bool detached = false;
    float zoom = 1.0f;
};

// One step towards controls the panel's first page hides: a value or a click on a tab. A step
// that cannot find its tab fails the test.
using InstrumentStep = std::function<void(HeadlessUi&, InstrumentRig&)>;

// Writes the override directly, without touching the UI; the panel picks it up when collect draws
// next.
InstrumentStep value(std::uint32_t id, float v) {
    return [=](HeadlessUi&, InstrumentRig& rig) { rig.overrides[id] = v; };
}
InstrumentStep tab(const char* label) {
    return [=](HeadlessUi& ui, InstrumentRig& rig) { EXPECT_TRUE(ui.click(label, rig.body())) << rig.uri << " " << label; };
}

// Steps run in order on one rig and one UI, so their effects add up: what an earlier step set or
// opened is still there for the later ones.
struct InstrumentCase {
    const char* uri;
    std::vector<InstrumentStep> steps;
};

// Yields nine steps with fx_tabs and seven without. The first is empty and draws the opening page;
// the tabs come after both model values, so they are drawn with those still set.
std::vector<InstrumentStep> subtractive_steps(bool fx_tabs) {
    // Models from 6 on show their timbre and colour knobs.
    std::vector<InstrumentStep> steps = {{}, value(0, 6), value(4, 6)};
    for (const char* t : {"FILTER ENV", "MOD ENV", "LFO 1", "LFO 2"}) steps.push_back(tab(t));
    if (fx_tabs)
        for (const char* t : {"CHR", "REV"}) steps.push_back(tab(t));
    return steps;
}

const std::vector<InstrumentCase>& instrument_cases() {
    static const std::vector<InstrumentCase> cases = {
        {"builtin://polysynth", subtractive_steps(true)},
        {"builtin://bass-synth", subtractive_steps(false)},
        {"builtin://iris", {{}}},
        {"builtin://alchemy", {{}}},
        {"builtin://piano-synth", {{}}},
        {"builtin://violin-synth", {{}}},
        {"builtin://reed-synth", {{}}},
        {"builtin://flute-synth", {{}}},
        {"builtin://harp-synth", {{}}},
        {"builtin://guitar-synth", {{}}},
        {"builtin://plucked-synth", {{}}},
        {"builtin://modal-synth", {{}}},
    };
    return cases;
}

// Unlike draw_fx, this keeps the same state throughout, since a tab opened by a click must remain
// open while collect draws it.
Drawn draw_instrument(InstrumentRig& rig, const InstrumentCase& c) {
    HeadlessUi ui(kDisplay);
    Drawn drawn;
    for (const auto& step : c.steps) {
        if (step) step(ui, rig);
        collect(ui, rig.body(), drawn);
    }
    return drawn;
}

// --- The check -----------------------------------------------------------------------------------

void expect_engine_ranges(const std::string& panel, const Drawn& drawn, const EngineTable& table) {
    // Without this, a panel that logged nothing would pass, because the loop below would have
    // nothing to compare.
    EXPECT_FALSE(drawn.empty()) << panel << " drew no ranged control";
    std::set<std::tuple<std::uint32_t, float, float>> seen;  // a control drawn on several pages
    for (const auto& r : drawn) {
        // The bounds are part of the key, so an id drawn over 0 to 1 on one page and 0 to 2 on
        // another is checked twice, while an exact repeat is skipped.
        if (!seen.insert({r.id, r.min, r.max}).second) continue;
        const auto it = table.find(r.id);
        if (it == table.end()) {
            ADD_FAILURE() << panel << " '" << r.label << "' (id " << r.id << ") has no entry in the engine's table";
            // The iterator is at the end here, so the comparison below must not be reached.
            continue;
        }
        // Equality is exact, with no tolerance. The check goes from drawn controls to the table,
        // so a table entry without a control on the visited pages is not reported.
        EXPECT_TRUE(r.min == it->second.min && r.max == it->second.max)
            << panel << " '" << r.label << "' (id " << r.id << ") turns over " << r.min << " .. " << r.max
            << ", the engine's table over " << it->second.min << " .. " << it->second.max;
    }
}

TEST(PanelRanges, EveryBuiltInPanelTurnsEachParameterOverTheEnginesRange) {
    for (const auto& c : fx_cases()) expect_engine_ranges(c.fx_type, draw_fx(c), fx_table(c.fx_type));
    for (const auto& c : instrument_cases()) {
        InstrumentRig rig(c.uri);
        // A fatal check: an instrument without parameters ends the whole test, and those after it
        // in the list are not drawn.
        ASSERT_FALSE(rig.named.empty()) << c.uri << " reports no parameters";
        EngineTable table;
        // Narrowed to float before the comparison, so that a bound such as 0.1 matches the float
        // the panel logged.
        for (const auto& p : rig.named) table[p.index] = {static_cast<float>(p.min), static_cast<float>(p.max)};
        expect_engine_ranges(c.uri, draw_instrument(rig, c), table);
    }
}

}  // namespace
}  // namespace plix::devices
