// The instrument editor dispatch, the subtractive synthesizers' editor frame, the PolySynth page
// and the envelope display: which editor a URI gets, the zoom keys and column widths, the id and
// value each control sends, and the drawn envelope against the envelopes the voices play.

#include "../param_controls/commands_fixture.hpp"
#include "../param_controls/fixture.hpp"

#include "synth_panels/bass_synth_page.hpp"
#include "synth_panels/envelope_display.hpp"
#include "synth_panels/instrument_dispatch.hpp"
#include "synth_panels/polysynth_fx.hpp"
#include "synth_panels/polysynth_page.hpp"
#include "synth_panels/subtractive_frame.hpp"
#include "synths/bass_synth/dsp.hpp"
#include "synths/bass_synth/params.hpp"
#include "synths/polysynth/params.hpp"
#include "synths/polysynth/voice.hpp"
#include "ui/context.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace plix::synth_panels::test {
namespace {

using devices::test::HeadlessUi;
using devices::test::in_window;
using devices::test::RecordingChannel;
namespace cmd = commands::cmd;

std::vector<devices::InstrumentParamDescriptor> polysynth_descriptors() {
    std::vector<devices::InstrumentParamDescriptor> out;
    for (const auto& p : synths::polysynth::param_table()) out.push_back({p.id, p.min, p.max, p.default_value});
    return out;
}

std::vector<devices::InstrumentParamDescriptor> bass_descriptors() {
    std::vector<devices::InstrumentParamDescriptor> out;
    const auto& t = synths::bass_synth::param_table();
    // The Bass Synth's table is indexed by id, and a slot without a name gets no descriptor. The
    // id comes from the slot, not from the place in the output, so a skipped slot does not shift
    // the ids behind it.
    for (std::uint32_t id = 0; id < t.size(); ++id)
        if (!t[id].name.empty()) out.push_back({id, t[id].min, t[id].max, t[id].default_value});
    return out;
}

std::string_view polysynth_name(std::uint32_t id) {
    // A linear search, because entries of this table carry their own id. An unknown id gives an
    // empty view, which then fails the comparison with the engine name in the tests below.
    for (const auto& p : synths::polysynth::param_table())
        if (p.id == id) return p.name;
    return {};
}

struct Rig {
    // Other URIs leave the descriptors empty, and without descriptors a built-in instrument gets
    // no editor.
    explicit Rig(std::string u) : uri(std::move(u)) {
        if (uri == "builtin://polysynth") descriptors = polysynth_descriptors();
        if (uri == "builtin://bass-synth") descriptors = bass_descriptors();
    }
    std::function<void()> body() {
        // The closure holds `this`, so the rig must outlive it and stay where it is. The arguments
        // are rebuilt in each call, so a test can change overrides, descriptors, zoom or detached
        // between two frames and the next one sees it.
        return [this] {
            in_window(
                [&] {
                    // The 3 is the track number that the tests expect in the sent commands. The
                    // panel works on the rig's own overrides and channel, so an edit can be
                    // checked twice: as a command and as an entry in overrides.
                    InstrumentPanelArgs args{overrides, descriptors, ch.tx, 3, uri, detached, zoom, {}};
                    args.track_id = track_id;
                    kind = instrument_panel(args);
                },
                ImVec2(1500, 800));
        };
    }
    std::string uri;
    // A fresh id for each rig keeps tab choices, which are stored by track, from carrying over
    // from one rig to the next.
    Uuid track_id = Uuid::new_v4();
    std::map<std::uint32_t, float> overrides;
    std::vector<devices::InstrumentParamDescriptor> descriptors;
    RecordingChannel ch;
    bool detached = false;
    float zoom = 1.0f;
    EditorKind kind = EditorKind::None;
};

// Empties the channel as it reads, so successive calls split the commands by the step that sent
// them. Commands of other kinds are dropped without notice.
std::vector<cmd::SetInstrumentParam> params_sent(RecordingChannel& ch) {
    std::vector<cmd::SetInstrumentParam> out;
    for (auto& c : ch.sent())
        if (const auto* p = c.get_if<cmd::SetInstrumentParam>()) out.push_back(*p);
    return out;
}

// The first widget with this label drawn after the one labelled `after` ("Sync" is a toggle of the
// generators and a knob of an LFO tab); the first of all without `after`.
const ui::WidgetRecord* find_after(HeadlessUi& ui, const std::string& label, const char* after) {
    bool seen = after == nullptr;
    // The label is compared before `seen` is updated, so the widget that `after` names is not
    // itself returned, even when both labels are the same. The result points into the log of the
    // last frame, so read it before drawing another.
    for (const auto& w : ui.window().widgets.last_frame()) {
        if (seen && w.label == label) return &w;
        if (after && w.label == after) seen = true;
    }
    return nullptr;
}

// Presses the logged widget, moves the pointer by `move` in one frame and releases.
void drag(HeadlessUi& ui, const std::function<void()>& body, const std::string& label, ImVec2 move,
          const char* after = nullptr) {
    ui.frame(body);
    ui.frame(body);
    const auto* w = find_after(ui, label, after);
    // A failed ASSERT leaves this helper but not the test that called it. The callers notice
    // through their own checks of what was sent.
    ASSERT_NE(w, nullptr) << label;
    const ImVec2 c = w->center();
    ui.move_pointer(c);
    ui.frame(body);
    ui.press(true);
    ui.frame(body);
    ui.move_pointer(ImVec2(c.x + move.x, c.y + move.y));
    ui.frame(body);
    ui.press(false);
    ui.frame(body);
}

TEST(InstrumentDispatch, TheUriPicksTheEditorExactlyAndAnythingElseIsAPlugin) {
    struct Case {
        const char* uri;
        bool descriptors;
        EditorKind kind;
    } cases[] = {
        {"builtin://polysynth", true, EditorKind::PolySynth},
        {"builtin://bass-synth", true, EditorKind::BassSynth},
        {"builtin://iris", true, EditorKind::Iris},
        {"builtin://zirka", true, EditorKind::Zirka},
        {"builtin://alchemy", true, EditorKind::Alchemy},
        {"builtin://scratch-deck", true, EditorKind::ScratchDeck},
        {"builtin://piano-synth", true, EditorKind::Piano},
        {"builtin://violin-synth", true, EditorKind::Violin},
        {"builtin://reed-synth", true, EditorKind::Reed},
        {"builtin://flute-synth", true, EditorKind::Flute},
        {"builtin://harp-synth", true, EditorKind::Harp},
        {"builtin://guitar-synth", true, EditorKind::Guitar},
        {"builtin://plucked-synth", true, EditorKind::Plucked},
        {"builtin://modal-synth", true, EditorKind::Modal},
        {"builtin://polysynth", false, EditorKind::None},
        {"builtin://polysynthx", true, EditorKind::None},
        {"builtin://", true, EditorKind::None},
        {"builtin://sampler", true, EditorKind::None},
        {"builtin:/polysynth", true, EditorKind::Plugin},
        {"Builtin://polysynth", true, EditorKind::Plugin},
        {"/plugins/synth.clap", false, EditorKind::Plugin},
        {"", true, EditorKind::Plugin},
    };
    for (const auto& c : cases) EXPECT_EQ(editor_for(c.uri, c.descriptors), c.kind) << c.uri << " " << c.descriptors;
}

TEST(InstrumentDispatch, APolySynthWithoutDescriptorsDrawsNothingAndWithThemItsEditor) {
    HeadlessUi ui(ImVec2(1500, 800));
    Rig rig("builtin://polysynth");
    const auto descriptors = rig.descriptors;
    rig.descriptors.clear();
    ui.frame(rig.body());
    ui.frame(rig.body());
    EXPECT_EQ(rig.kind, EditorKind::None);
    EXPECT_EQ(ui.window().widgets.find("Cutoff"), nullptr);
    rig.descriptors = descriptors;
    ui.frame(rig.body());
    ui.frame(rig.body());
    EXPECT_EQ(rig.kind, EditorKind::PolySynth);
    EXPECT_NE(ui.window().widgets.find("Cutoff"), nullptr);
}

TEST(SubtractiveFrame, ZoomKeysActOnlyWhileDetachedOneStepPerKeyAndFrame) {
    using frame_io::FrameInput;
    // The first flag is Ctrl and the fourth is Command; either one is enough for the zoom keys to
    // act.
    const frame_io::Modifiers ctrl{true, false, false, false};
    const frame_io::Modifiers command{false, false, false, true};
    const auto input = [](std::vector<frame_io::KeyPress> keys) {
        FrameInput in;
        in.key_presses = std::move(keys);
        return in;
    };
    // A step is 0.1 and the range is 0.5 to 4, so 3.95 stops at 4.0 and 0.55 at 0.5. Two presses
    // of = in one frame still make one step, 1.5 to 1.6. The 0 key sets 1.0 and wins over a =
    // pressed before it in the same frame. Without a modifier, or while attached, the zoom stays
    // as it was.
    struct Case {
        float zoom;
        bool detached;
        std::vector<frame_io::KeyPress> keys;
        float expected;
    } cases[] = {
        {1.5f, false, {{SDLK_EQUALS, ctrl}}, 1.5f},
        {1.5f, true, {{SDLK_EQUALS, ctrl}, {SDLK_EQUALS, ctrl}}, 1.6f},
        {1.5f, true, {{SDLK_EQUALS, command}}, 1.6f},
        {1.5f, true, {{SDLK_EQUALS, {}}}, 1.5f},
        {3.95f, true, {{SDLK_EQUALS, ctrl}}, 4.0f},
        {0.55f, true, {{SDLK_MINUS, ctrl}}, 0.5f},
        {2.0f, true, {{SDLK_MINUS, ctrl}}, 1.9f},
        {2.5f, true, {{SDLK_0, ctrl}}, 1.0f},
        {2.5f, true, {{SDLK_EQUALS, ctrl}, {SDLK_0, ctrl}}, 1.0f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(zoom_after_keys(c.zoom, c.detached, input(c.keys)), c.expected, 1e-5f)
            << c.zoom << " detached " << c.detached;
}

TEST(SubtractiveFrame, FrameWidthClampsAndColumnWidthsFollowEachInstrument) {
    // The limits 720 and 1280 grow with the zoom. At zoom 2 they are 1440 and 2560, so a width of
    // 1000 is raised to 1440 and one of 3000 is cut to 2560.
    EXPECT_FLOAT_EQ(editor_frame_width(600, 1), 720);
    EXPECT_FLOAT_EQ(editor_frame_width(2000, 1), 1280);
    EXPECT_FLOAT_EQ(editor_frame_width(1000, 2), 1440);
    EXPECT_FLOAT_EQ(editor_frame_width(3000, 2), 2560);
    for (float z : {1.0f, 2.0f}) {
        const float g = 5 * z;
        // Four spaces of 5 z come off the width first. PolySynth then gives the output a fixed 86
        // z and splits the remaining 914 z by 33, 23, 17 and 27 per cent, for example 0.33 x 914 =
        // 301.62 for the generators.
        const ColumnWidths p = column_widths(Subtractive::PolySynth, 1000 * z + 4 * g, z);
        EXPECT_NEAR(p.output, 86 * z, 1e-3f);
        EXPECT_NEAR(p.generators, 301.62f * z, 1e-2f);
        EXPECT_NEAR(p.filter, 210.22f * z, 1e-2f);
        EXPECT_NEAR(p.effects, 155.38f * z, 1e-2f);
        EXPECT_NEAR(p.modulation, 246.78f * z, 1e-2f);
        EXPECT_FLOAT_EQ(p.gap, 2 * z);
        // The Bass Synth shares out the full 800 z, output included, by 31, 21, 16, 25 and 7 per
        // cent: 0.31 x 800 = 248 and 0.07 x 800 = 56. The total counts the output as 64 z instead
        // of 56 z, so it comes out 8 z above the width passed in: 808 + 20 = 828 at zoom 1.
        const ColumnWidths b = column_widths(Subtractive::BassSynth, 800 * z + 4 * g, z);
        EXPECT_NEAR(b.generators, 248 * z, 1e-2f);
        EXPECT_NEAR(b.filter, 168 * z, 1e-2f);
        EXPECT_NEAR(b.effects, 128 * z, 1e-2f);
        EXPECT_NEAR(b.modulation, 200 * z, 1e-2f);
        EXPECT_NEAR(b.output, 56 * z, 1e-2f);
        EXPECT_NEAR(b.total, 800 * z + 4 * g + 8 * z, 1e-2f) << "the output counts 64z";
    }
}

TEST(SubtractiveFrame, BassPolyButtonIsUnlitForMonoAndAClickSendsZeroForMonoMode) {
    HeadlessUi ui(ImVec2(1500, 800));
    Rig rig("builtin://bass-synth");
    // The button is the inverse of its parameter: lit stands for a Mono Mode of 0. The name is
    // checked first because the two engines number some parameters differently; 48 is Unison
    // Voices in PolySynth.
    ASSERT_EQ(synths::bass_synth::param_table()[48].name, "Mono Mode");
    ASSERT_TRUE(ui.click("Poly", rig.body()));
    const auto sent = params_sent(rig.ch);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].track, 3u);
    EXPECT_EQ(sent[0].param_id, 48u);
    EXPECT_EQ(sent[0].value, 0.0f);
    EXPECT_EQ(rig.overrides.at(48), 0.0f);
    ASSERT_TRUE(ui.click("Poly", rig.body()));
    const auto again = params_sent(rig.ch);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].value, 1.0f) << "lit now, so the next click returns to mono";
}

std::size_t drawn(HeadlessUi& ui, const std::string& label) {
    std::size_t n = 0;
    for (const auto& w : ui.window().widgets.last_frame()) n += w.label == label;
    return n;
}

// Both pages draw a waveform preview in each oscillator box, the mix preview and the response
// display; a drag on the display applies a clamped cutoff to id 16 before a clamped resonance to 17.
TEST(SubtractiveFrame, BothPagesDrawThePreviewsAndTheFilterDisplayEditsCutoffThenResonance) {
    // Horizontal movement edits the cutoff and vertical movement the resonance, and an axis that
    // does not move sends nothing. A move of 1500 points is as wide as the whole window, so it
    // runs into the limits, 20 and 20000 for the cutoff and 1 for the resonance, and the values
    // can be compared exactly.
    struct Drag {
        ImVec2 move;
        std::vector<std::pair<std::uint32_t, float>> sent;
    } drags[] = {
        {{-1500, 0}, {{16, 20.0f}}},
        {{1500, 0}, {{16, 20000.0f}}},
        {{0, -1500}, {{17, 1.0f}}},
        {{-1500, -1500}, {{16, 20.0f}, {17, 1.0f}}},
    };
    for (const char* uri : {"builtin://polysynth", "builtin://bass-synth"}) {
        {
            HeadlessUi ui(ImVec2(1500, 800));
            Rig rig(uri);
            ui.frame(rig.body());
            ui.frame(rig.body());
            EXPECT_EQ(drawn(ui, "oscillator_preview"), 2u) << uri;
            EXPECT_EQ(drawn(ui, "osc_mix_preview"), 1u) << uri;
            EXPECT_EQ(drawn(ui, "filter_plot"), 1u) << uri;
        }
        for (const auto& d : drags) {
            // A new UI and rig for each drag make it start from the defaults and not from the
            // limit that the previous drag reached.
            HeadlessUi ui(ImVec2(1500, 800));
            Rig rig(uri);
            drag(ui, rig.body(), "filter_plot", d.move);
            const auto sent = params_sent(rig.ch);
            ASSERT_EQ(sent.size(), d.sent.size()) << uri << " " << d.move.x << "," << d.move.y;
            for (std::size_t i = 0; i < sent.size(); ++i) {
                EXPECT_EQ(sent[i].param_id, d.sent[i].first) << uri;
                EXPECT_EQ(sent[i].value, d.sent[i].second) << uri;
            }
        }
    }
    EXPECT_EQ(polysynth_name(16), "Filter Cutoff");
    EXPECT_EQ(polysynth_name(17), "Filter Reso");
    EXPECT_EQ(synths::bass_synth::param_table()[16].name, "Filter Cutoff");
    EXPECT_EQ(synths::bass_synth::param_table()[17].name, "Filter Reso");
}

// Every knob and slider of the default page edits the id whose engine name the control stands for.
TEST(PolySynthPage, EachKnobAndSliderSendsItsOwnParameter) {
    // The engine name is looked up by id, so a renumbered engine table fails here even while page
    // and test still agree on the number. Master and Vol are two controls of the same parameter,
    // 54. Where a label occurs more than once the first widget is meant, so Oct, Semi and Fine
    // stand for oscillator 1.
    struct Case {
        const char* label;
        std::uint32_t id;
        const char* engine_name;
    } cases[] = {
        {"Unison", 48, "Unison Voices"}, {"Glide", 47, "Glide Time"},     {"Master", 54, "Master Vol"},
        {"Warmth", 105, "Osc Warmth"},   {"Oct", 1, "Osc1 Octave"},       {"Semi", 2, "Osc1 Semi"},
        {"Fine", 3, "Osc1 Fine"},        {"PW", 57, "Osc1 PWM"},          {"Sub", 13, "Sub Level"},
        {"Noise", 14, "Noise Level"},    {"Blend", 9, "Osc Mix"},         {"Cutoff", 16, "Filter Cutoff"},
        {"Res", 17, "Filter Reso"},      {"Drive", 18, "Filter Drive"},   {"Env", 20, "Filter EnvDep"},
        {"Key", 19, "Filter KeyTrk"},    {"Vel", 61, "Vel→Filter"},       {"FM", 108, "Filter FM"},
        {"Acc", 109, "Acid Accent"},      {"Attack", 21, "Amp Attack"},    {"Decay", 22, "Amp Decay"},
        {"Sustain", 23, "Amp Sustain"},  {"Release", 24, "Amp Release"},  {"Attack Curve", 25, "Amp Atk Crv"},
        {"Decay Curve", 26, "Amp Dec Crv"}, {"Release Curve", 27, "Amp Rel Crv"}, {"Pan", 56, "Master Pan"},
        {"Vol", 54, "Master Vol"},       {"Width", 55, "Stereo Width"},   {"PB", 69, "PB Range"},
        {"Mod", 71, "Mod Wheel"},
    };
    for (const auto& c : cases) {
        HeadlessUi ui(ImVec2(1500, 800));
        Rig rig("builtin://polysynth");
        EXPECT_EQ(polysynth_name(c.id), c.engine_name) << c.label;
        drag(ui, rig.body(), c.label, ImVec2(0, -15));
        const auto sent = params_sent(rig.ch);
        ASSERT_FALSE(sent.empty()) << c.label;
        for (const auto& s : sent) {
            EXPECT_EQ(s.param_id, c.id) << c.label;
            EXPECT_EQ(s.track, 3u);
        }
        EXPECT_EQ(rig.overrides.at(c.id), sent.back().value) << c.label;
    }
}

TEST(PolySynthPage, TogglesSendOneAndTheirIdsCarryTheEngineNames) {
    // The expected value of 1 also fixes the defaults: these switches start off. A click must send
    // exactly one command.
    struct Case {
        const char* label;
        std::uint32_t id;
        const char* engine_name;
    } cases[] = {{"On", 10, "Sub Enable"},
                 {"Sqr", 11, "Sub Shape"},
                 {"-2 Oct", 12, "Sub Octave"},
                 {"Sync", 8, "Osc2 Sync"},
                 {"Rand", 104, "Osc Rnd Phase"}};
    for (const auto& c : cases) {
        HeadlessUi ui(ImVec2(1500, 800));
        Rig rig("builtin://polysynth");
        EXPECT_EQ(polysynth_name(c.id), c.engine_name);
        ASSERT_TRUE(ui.click(c.label, rig.body())) << c.label;
        const auto sent = params_sent(rig.ch);
        ASSERT_EQ(sent.size(), 1u) << c.label;
        EXPECT_EQ(sent[0].param_id, c.id);
        EXPECT_EQ(sent[0].value, 1.0f);
    }
}

TEST(PolySynthPage, TimbreAndColorAppearFromModelSixOn) {
    // The model value is cut to a whole number, not rounded: 5.9 still counts as 5 and shows no
    // row. A value of 200 lies past the end of the list and keeps the row, because it is held to
    // the last model. The 40 further down shows that model's name.
    struct Case {
        float model;
        bool row;
    } cases[] = {{5.9f, false}, {6.0f, true}, {31.0f, true}, {200.0f, true}};
    for (const auto& c : cases) {
        HeadlessUi ui(ImVec2(1500, 800));
        Rig rig("builtin://polysynth");
        rig.overrides[0] = c.model;
        ui.frame(rig.body());
        ui.frame(rig.body());
        EXPECT_EQ(ui.window().widgets.find("Timb") != nullptr, c.row) << c.model;
    }
    HeadlessUi ui(ImVec2(1500, 800));
    Rig rig("builtin://polysynth");
    rig.overrides[0] = 40.0f;
    ui.frame(rig.body());
    ui.frame(rig.body());
    EXPECT_NE(ui.window().widgets.find("ResBP"), nullptr) << "the last model for a value past the list";
}

TEST(PolySynthPage, ModulationTabsAreKeptPerTrackAndLfoChipsEditTheMask) {
    HeadlessUi ui(ImVec2(1500, 800));
    Rig rig("builtin://polysynth");
    ASSERT_TRUE(ui.click("LFO 2", rig.body()));
    EXPECT_EQ(polysynth_mod_tab(rig.track_id), 4u);
    EXPECT_EQ(polysynth_mod_tab(Uuid::new_v4()), 0u) << "another track keeps its own tab";
    EXPECT_EQ(polysynth_name(46), "LFO2 Target");
    // A chip flips its own bit in the mask. 5 is binary 101, so Vol (bit 2) leaves 1 and Cut (bit
    // 0) leaves 4. The stored float is cut to a whole number first: 2.7 becomes 2, and Cut makes
    // it 3. 300 is limited to 255, from which Nse (bit 7) takes 128, leaving 127.
    struct Case {
        float mask;
        const char* chip;
        float expected;
    } cases[] = {{5, "Vol", 1}, {5, "Cut", 4}, {2.7f, "Cut", 3}, {300, "Nse", 127}};
    for (const auto& c : cases) {
        rig.overrides[46] = c.mask;
        (void)rig.ch.sent();
        ASSERT_TRUE(ui.click(c.chip, rig.body())) << c.chip;
        const auto sent = params_sent(rig.ch);
        ASSERT_EQ(sent.size(), 1u) << c.chip;
        EXPECT_EQ(sent[0].param_id, 46u);
        EXPECT_EQ(sent[0].value, c.expected) << c.mask << " " << c.chip;
    }
    // Labels and engine names cross over here: the Sync knob edits LFO2 SRate, while the BPM
    // button further down edits LFO2 Sync. Go by the id when changing either.
    struct Knob {
        const char* label;
        std::uint32_t id;
        const char* engine_name;
    } knobs[] = {{"Rate", 42, "LFO2 Rate"}, {"Sync", 45, "LFO2 SRate"}, {"Amount", 43, "LFO2 Depth"}};
    for (const auto& k : knobs) {
        EXPECT_EQ(polysynth_name(k.id), k.engine_name);
        drag(ui, rig.body(), k.label, ImVec2(0, -15), "LFO 2");
        const auto sent = params_sent(rig.ch);
        ASSERT_FALSE(sent.empty()) << k.label;
        EXPECT_EQ(sent.back().param_id, k.id) << k.label;
    }
    for (const auto& [label, id, name] : {std::tuple{"BPM", 44u, "LFO2 Sync"}, std::tuple{"Retrig", 65u, "LFO2 Retrig"}}) {
        EXPECT_EQ(polysynth_name(id), name);
        ASSERT_TRUE(ui.click(label, rig.body()));
        const auto sent = params_sent(rig.ch);
        ASSERT_EQ(sent.size(), 1u) << label;
        EXPECT_EQ(sent[0].param_id, id);
    }
}

TEST(PolySynthPage, TheEffectPageOpensOnTheDelayAndItsDrawingsReadWhatTheEngineDoes) {
    // A negative delay time is shown as 0. The reverb text is 6 s times the value with a floor of
    // 60 ms, so 0.5 gives 3.0s and 0 gives 60ms and not 0ms.
    EXPECT_EQ(delay_time_text(0.4f), "400ms") << "the engine plays Delay Time x 1000 ms";
    EXPECT_EQ(delay_time_text(-1.0f), "0ms");
    EXPECT_EQ(reverb_time_text(0.5f), "3.0s");
    EXPECT_EQ(reverb_time_text(0.0f), "60ms");
    EXPECT_EQ(reverb_time_text(1.0f), "6.0s");
    // Without feedback there are no echoes to draw. A feedback of 1.2 gives the same nine as 0.9,
    // so a value above 1 does not make the row longer, and the narrower plot of 90 holds one
    // fewer.
    struct Echoes {
        float width, time, feedback, mix;
        std::size_t count;
    } echoes[] = {{150, 1, 0.9f, 1, 9}, {90, 1, 0.9f, 1, 8}, {150, 1, 0, 1, 0}, {150, 1, 1.2f, 1, 9}};
    for (const auto& e : echoes)
        EXPECT_EQ(delay_echo_positions(0, e.width, e.time, e.feedback, e.mix).size(), e.count) << e.width;
    EXPECT_NEAR(delay_echo_positions(0, 150, 1, 0.9f, 1)[0], 27.0f, 1e-4f);

    struct Case {
        const char* tab;
        const char* label;
        std::uint32_t id;
        const char* engine_name;
    } cases[] = {
        {nullptr, "Time", 110, "Delay Time"}, {nullptr, "Fdbk", 111, "Delay Fdbk"}, {nullptr, "Mix", 112, "Delay Mix"},
        {nullptr, "Amt", 52, "Dist Amount"},  {"CHR", "Rate", 66, "Chorus Rate"},   {"CHR", "Depth", 67, "Chorus Depth"},
        {"CHR", "Mix", 68, "Chorus Mix"},     {"REV", "Size", 113, "Reverb Size"},  {"REV", "Decay", 114, "Reverb Decay"},
        {"REV", "Mix", 115, "Reverb Mix"},
    };
    for (const auto& c : cases) {
        HeadlessUi ui(ImVec2(1500, 800));
        Rig rig("builtin://polysynth");
        EXPECT_EQ(polysynth_name(c.id), c.engine_name);
        if (c.tab) ASSERT_TRUE(ui.click(c.tab, rig.body()));
        // The tabs are numbered CHR 0, delay 1 and REV 2. A track without a choice reads 1, which
        // is why the delay rows need no click.
        EXPECT_EQ(polysynth_fx_tab(rig.track_id), c.tab ? (std::string(c.tab) == "CHR" ? 0u : 2u) : 1u);
        drag(ui, rig.body(), c.label, ImVec2(0, -15), c.tab);
        // The channel is not emptied after the tab click, so the check below also requires that
        // changing the tab sends no parameter of its own.
        const auto sent = params_sent(rig.ch);
        ASSERT_FALSE(sent.empty()) << c.label;
        for (const auto& s : sent) EXPECT_EQ(s.param_id, c.id) << c.label;
    }
}

// The effect page and the distortion box are set apart by a vertical line the height of the
// panel row: without it the DIST controls read as part of whichever effect tab is open. The box
// stacks its drop-down and knob on one centre line.
TEST(PolySynthPage, TheDistortionBoxStandsApartWithItsControlsCentred) {
    HeadlessUi ui(ImVec2(1500, 800));
    Rig rig("builtin://polysynth");
    ImU32 line_colour = 0;
    const auto body = rig.body();
    const auto frame = [&] {
        body();
        line_colour = ImGui::GetColorU32(ImGuiCol_Separator);
    };
    ui.frame(frame);
    ui.frame(frame);
    const ui::WidgetRecord* amount = find_after(ui, "Amt", nullptr);
    const ui::WidgetRecord* type = find_after(ui, "Soft", nullptr);
    ASSERT_NE(amount, nullptr);
    ASSERT_NE(type, nullptr);
    EXPECT_NEAR((type->min.x + type->max.x) / 2, (amount->min.x + amount->max.x) / 2, 0.5f);
    // Just left of the distortion box, over the height of the panel row.
    const auto ink = ui.ink(line_colour, ImVec2(type->min.x - 5, amount->min.y - 100),
                            ImVec2(type->min.x - 1.5f, amount->max.y + 200));
    ASSERT_TRUE(ink.any);
    // The strip searched is 3.5 points wide and reaches from 100 above the knob to 200 below it.
    // The least height tells a divider from a short stroke in the same colour, and the greatest
    // width tells it from a filled area.
    EXPECT_GE(ink.drawn_max.y - ink.drawn_min.y, 150.0f) << "the line spans the panel row";
    EXPECT_LE(ink.drawn_max.x - ink.drawn_min.x, 2.0f);
}

std::string_view bass_name(std::uint32_t id) { return synths::bass_synth::param_table()[id].name; }

// Every control of the Bass Synth page edits the id whose engine name it stands for; `after` names
// the tab whose controls are meant when a label appears twice.
// Both pages pinned as they are, at each kind of MODULATION tab and with the models that bring
// the timbre knobs in: the widgets they log under their ids, the ranges noted and what they paint.
TEST(SubtractivePages, EachPageLogsAndPaintsAsPinned) {
    // The fingerprints belong to this exact layout, columns for a width of 1400 at zoom 1 in a
    // window of 1500 by 800. An intended change to the widgets or the drawing of a page needs new
    // values; a failure prints the current one in hexadecimal.
    const struct Case {
        Subtractive kind;
        const char* tab;  // clicked first, or null
        float model;      // of both oscillators, or NaN for the default
        std::uint64_t fingerprint;
    } cases[] = {
        {Subtractive::PolySynth, nullptr, NAN, 0x381ac5297775ba84ull},
        {Subtractive::PolySynth, nullptr, 6, 0x8774edf69d5ebe17ull},
        {Subtractive::PolySynth, "MOD ENV", NAN, 0x89c9dd27be9dc99eull},
        {Subtractive::PolySynth, "LFO 2", NAN, 0x88bd1ac8a6330f34ull},
        {Subtractive::BassSynth, nullptr, NAN, 0x411a41b65933b43cull},
        {Subtractive::BassSynth, nullptr, 6, 0x9defaeddc8bc512bull},
        {Subtractive::BassSynth, "FILTER ENV", NAN, 0xc5d461feb0e29c90ull},
        {Subtractive::BassSynth, "MOD ENV", NAN, 0xd1d9bf8e2262b150ull},
        {Subtractive::BassSynth, "LFO 1", NAN, 0xcbfe52ec3c3f6f29ull},
    };
    for (const auto& c : cases) {
        const bool poly = c.kind == Subtractive::PolySynth;
        SCOPED_TRACE(testing::Message() << (poly ? "PolySynth " : "Bass Synth ") << (c.tab ? c.tab : "-") << " "
                                        << c.model);
        HeadlessUi ui(ImVec2(1500, 800));
        Rig rig(poly ? "builtin://polysynth" : "builtin://bass-synth");
        // NaN does not compare equal to itself, so the default is recognised with isnan. Overrides
        // 0 and 4 are the models of the two oscillators, and leaving them unset keeps the
        // defaults.
        if (!std::isnan(c.model)) rig.overrides[0] = rig.overrides[4] = c.model;
        // The pages are called directly and not through instrument_panel, so the dispatch, the
        // zoom keys and the frame around the page have no part in the fingerprint.
        const auto page = [&] {
            in_window(
                [&] {
                    devices::InstrumentParamContext ctx{rig.overrides, rig.descriptors, rig.ch.tx, 3, {}};
                    const ColumnWidths cols = column_widths(c.kind, 1400, 1);
                    if (poly) polysynth_page(ctx, cols);
                    else bass_synth_page(ctx, cols);
                },
                ImVec2(1500, 800));
        };
        if (c.tab) ASSERT_TRUE(ui.click(c.tab, page));
        ui.frame(page);
        ui.frame(page);
        EXPECT_EQ(devices::test::frame_fingerprint(ui), c.fingerprint)
            << std::hex << devices::test::frame_fingerprint(ui);
    }
}

TEST(BassSynthPage, EachKnobSliderAndToggleSendsItsOwnParameter) {
    // Many ids match PolySynth's, but not all: Unison is 49 here and 48 there, and 111 is Osc1
    // Color here but Delay Fdbk there. A table copied from one page to the other would therefore
    // edit the wrong parameter.
    struct Case {
        const char* tab;  // clicked first, or null
        const char* label;
        std::uint32_t id;
        const char* engine_name;
        bool toggle;
    } cases[] = {
        {nullptr, "Unison", 49, "Unison Count", false},   {nullptr, "Glide", 47, "Glide Time", false},
        {nullptr, "Master", 54, "Volume", false},         {nullptr, "Warmth", 105, "Osc Warmth", false},
        {nullptr, "Coarse", 1, "Osc1 Octave", false},     {nullptr, "Fine", 3, "Osc1 Fine", false},
        {nullptr, "Shape", 57, "Osc1 PW", false},         {nullptr, "Color", 111, "Osc1 Color", false},
        {nullptr, "Level", 13, "Sub Level", false},       {nullptr, "Noise", 14, "Noise Level", false},
        {nullptr, "Mix", 9, "Osc Mix", false},            {nullptr, "Cutoff", 16, "Filter Cutoff", false},
        {nullptr, "Resonance", 17, "Filter Reso", false}, {nullptr, "Drive", 18, "Filter Drive", false},
        {nullptr, "Keytrack", 19, "Filter KeyTrack", false}, {nullptr, "Env", 20, "Filter EnvDepth", false},
        {nullptr, "Post", 60, "Post Drive", false},       {nullptr, "FM", 108, "Filter FM", false},
        {nullptr, "Rate", 66, "Chorus Rate", false},      {nullptr, "Depth", 67, "Chorus Depth", false},
        {nullptr, "Attack", 21, "Amp Attack", false},     {nullptr, "Decay Curve", 26, "Amp Dec Curve", false},
        {nullptr, "Pan", 56, "Master Pan", false},        {nullptr, "Width", 55, "Stereo Width", false},
        {nullptr, "PB", 69, "PB Range", false},           {nullptr, "Mod", 71, "Mod Wheel", false},
        {nullptr, "XOver", 75, "Bass Mono Freq", false},  {nullptr, "Bass Mono", 74, "Bass Mono", true},
        {nullptr, "Sqr", 11, "Sub Shape", true},          {nullptr, "Sync", 8, "Osc2 Sync", true},
        {nullptr, "Rand", 104, "Osc Rand Phase", true},
        {"FILTER ENV", "Release", 31, "Filt Release", false},
        {"MOD ENV", "Release", 100, "Mod Env Release", false},
        {"LFO 1", "Amount", 37, "LFO1 Depth", false},     {"LFO 1", "BPM", 38, "LFO1 Sync", true},
        {"LFO 2", "Retrig", 65, "LFO2 Retrigger", true},
    };
    for (const auto& c : cases) {
        HeadlessUi ui(ImVec2(1500, 800));
        Rig rig("builtin://bass-synth");
        EXPECT_EQ(bass_name(c.id), c.engine_name) << c.label;
        if (c.tab) {
            ASSERT_TRUE(ui.click(c.tab, rig.body())) << c.tab;
            (void)rig.ch.sent();
        }
        // A knob is searched for behind its tab's label, because the tabs reuse labels: Release is
        // 31 under FILTER ENV and 100 under MOD ENV. The ASSERT macro expands to a complete
        // statement, so the else belongs to the test of toggle.
        if (c.toggle) ASSERT_TRUE(ui.click(c.label, rig.body())) << c.label;
        else drag(ui, rig.body(), c.label, ImVec2(0, -15), c.tab);
        const auto sent = params_sent(rig.ch);
        ASSERT_FALSE(sent.empty()) << c.label;
        for (const auto& s : sent) EXPECT_EQ(s.param_id, c.id) << c.label;
    }
}

TEST(SubtractivePages, TargetChipsStandBesideTheirCaptionAndWrapWithinThePanel) {
    struct Case {
        const char* uri;
        const char* tab;
        float zoom;
    } cases[] = {{"builtin://polysynth", "LFO 1", 1.0f},
                 {"builtin://polysynth", "LFO 2", 2.0f},
                 {"builtin://bass-synth", "MOD ENV", 1.0f}};
    for (const auto& c : cases) {
        HeadlessUi ui(ImVec2(1500, 800));
        Rig rig(c.uri);
        // Zoom is set on a detached editor. Sizes and spaces of the chips grow with it: 25 by 13
        // points at zoom 1 become 50 by 26 at zoom 2.
        rig.detached = true;
        rig.zoom = c.zoom;
        ASSERT_TRUE(ui.click(c.tab, rig.body())) << c.tab;
        ui.frame(rig.body());
        const auto& widgets = ui.window().widgets.last_frame();
        const auto at = std::find_if(widgets.begin(), widgets.end(), [](const auto& w) { return w.label == "Target"; });
        ASSERT_NE(at, widgets.end()) << c.uri;
        const ui::WidgetRecord* caption = &*at;
        const ui::WidgetRecord* first = nullptr;
        const ui::WidgetRecord* previous = nullptr;
        auto next = at + 1;
        for (std::string_view label : target_chip_labels) {
            // The search goes on from the previous hit, so the chips must be logged behind the
            // caption and in the order of target_chip_labels. Widgets logged before the caption
            // that share a label are passed over.
            next = std::find_if(next, widgets.end(), [&](const auto& w) { return w.label == label; });
            ASSERT_NE(next, widgets.end()) << label;
            const ui::WidgetRecord* chip = &*next;
            EXPECT_NEAR(chip->max.x - chip->min.x, 25 * c.zoom, 0.01f) << c.uri << " " << label;
            EXPECT_NEAR(chip->max.y - chip->min.y, 13 * c.zoom, 0.01f) << c.uri << " " << label;
            EXPECT_LE(chip->max.x, chip->clip_max.x + 0.01f) << c.uri << " " << label << " runs past the panel";
            if (!first) {
                first = chip;
                EXPECT_GT(chip->min.x, caption->max.x) << c.uri << ": the chips stand right of the caption";
                EXPECT_LT(chip->min.y, caption->max.y) << c.uri << ": on the caption's line";
            } else if (chip->min.y == previous->min.y) {
                // On one line a chip begins 2 points times the zoom after the one before it, so at
                // zoom 1 the left edges are 27 apart. A chip on another line must lie lower and
                // begin at the first chip's left edge, not under the caption.
                EXPECT_NEAR(chip->min.x, previous->max.x + 2 * c.zoom, 0.01f) << c.uri << " " << label;
            } else {
                EXPECT_GT(chip->min.y, previous->min.y) << c.uri << " " << label;
                EXPECT_NEAR(chip->min.x, first->min.x, 0.01f) << c.uri << " " << label << " starts a line under the first";
            }
            previous = chip;
        }
    }
}

TEST(BassSynthPage, TheToneKnobFollowsTheModelAndTheModEnvelopeHasTargetsButNoCurves) {
    // The model is cut to a whole number, so 5.9 keeps Shape and 6.0 brings Timbre. Both
    // oscillators get the model, so the knob found cannot come from one that was left at its
    // default.
    struct Case {
        float model;
        const char* knob;
    } cases[] = {{5.9f, "Shape"}, {6.0f, "Timbre"}, {31.0f, "Timbre"}};
    for (const auto& c : cases) {
        HeadlessUi ui(ImVec2(1500, 800));
        Rig rig("builtin://bass-synth");
        rig.overrides[0] = c.model;
        rig.overrides[4] = c.model;
        ui.frame(rig.body());
        ui.frame(rig.body());
        EXPECT_NE(ui.window().widgets.find(c.knob), nullptr) << c.model;
    }
    HeadlessUi ui(ImVec2(1500, 800));
    Rig rig("builtin://bass-synth");
    ASSERT_TRUE(ui.click("MOD ENV", rig.body()));
    ui.frame(rig.body());
    // Decay is looked for as well, so the absent curve slider cannot be put down to an envelope
    // page that was not drawn.
    EXPECT_EQ(ui.window().widgets.find("Decay Curve"), nullptr);
    EXPECT_NE(ui.window().widgets.find("Decay"), nullptr);
    EXPECT_EQ(mod_tab("bs_solaris_mod_page", rig.track_id), 2u);
    EXPECT_EQ(mod_tab("ps_solaris_mod_page", rig.track_id), 0u) << "the two synthesizers keep their own tabs";
    (void)rig.ch.sent();
    EXPECT_EQ(bass_name(72), "Mod Env Target");
    ASSERT_TRUE(ui.click("Drv", rig.body()));
    auto sent = params_sent(rig.ch);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].param_id, 72u);
    // Cut is bit 0 and Drv is bit 4, so the default of 1 becomes 1 + 16 = 17.
    EXPECT_EQ(sent[0].value, 17.0f) << "the default target is Cut";
    EXPECT_EQ(bass_name(73), "Mod Env Depth");
    // The chorus has a Depth knob too, id 67, so the search has to begin behind the MOD ENV tab.
    drag(ui, rig.body(), "Depth", ImVec2(0, -15), "MOD ENV");
    sent = params_sent(rig.ch);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().param_id, 73u);
}

TEST(EnvelopeDisplay, GeometryLettersAndTotalTime) {
    // The values are attack, decay, sustain and release, then the three curves, with times in
    // milliseconds. The total is 2 + 200 + 100 = 302 and leaves out the hold. The insets leave 400
    // of the 406 points, and the axis covers 1.43 times the total, so this attack takes 2 / 431.9
    // x 400, about 1.9 points.
    const synth_panels::EnvelopeValues bass{2, 200, 0.8f, 100, 0, -2, -2};
    const auto g = synth_panels::envelope_geometry(bass, ImVec2(0, 0), ImVec2(406, 64), 1);
    EXPECT_EQ(synth_panels::envelope_total_text(g.total_ms), "302ms");
    EXPECT_LT(g.attack_end - g.left, 6.0f) << "too narrow for its letter";
    const synth_panels::EnvelopeValues even{1000, 1000, 0.5f, 1000, 0, 0, 0};
    const auto e = synth_panels::envelope_geometry(even, ImVec2(0, 0), ImVec2(406, 64), 1);
    EXPECT_EQ(synth_panels::envelope_total_text(e.total_ms), "3.0s");
    // Three times of 1000 make an axis of 4290 ms. The hold takes the extra 0.43 of the 1.43,
    // about 30 per cent of the width, so it stands for no time of its own.
    EXPECT_NEAR((e.attack_end - e.left) / 400.0f, 1000.0f / 4290.0f, 1e-4f);
    EXPECT_NEAR((e.hold_end - e.decay_end) / 400.0f, 0.43f / 1.43f, 1e-4f);
    const auto pts = synth_panels::envelope_points(even, e);
    // The points are 49 for the attack with both its ends, 48 for the decay and 49 for the
    // release. The loop below and the engine comparison further down index by this layout.
    ASSERT_EQ(pts.size(), 146u);
    for (int i = 0; i <= 48; ++i)  // straight when the curve is 0
        EXPECT_NEAR(pts[i].y, e.bottom - (pts[i].x - e.left) / (e.attack_end - e.left) * e.height, 1e-3f);
}

TEST(EnvelopeDisplay, DragsScaleTimesClampAndKeepTheirSegment) {
    const synth_panels::EnvelopeValues v{10, 200, 0.0f, 100, 0, -2, -2};
    const float h = 52;
    // Segment and field use the same numbers. Times are scaled, not shifted: 100 points to the
    // right turn a release of 100 ms into 160. They stop at 0.1 ms at the low end, and at 5000 for
    // the attack or 10000 for decay and release. The sustain adds the upward move divided by the
    // height, so one height takes 0 to 1 and three heights still give 1.
    struct Case {
        std::uint8_t segment;
        ImVec2 delta;
        int field;  // 0 attack .. 3 release
        float expected;
    } cases[] = {
        {3, {100, 0}, 3, 160},     {0, {-1000, 0}, 0, 0.1f},   {0, {100000, 0}, 0, 5000},
        {1, {-1000, 0}, 1, 0.1f},  {1, {100000, 0}, 1, 10000}, {3, {100000, 0}, 3, 10000},
        {2, {0, -h}, 2, 1.0f},     {2, {0, -3 * h}, 2, 1.0f},  {1, {0, 0}, 1, 200},
    };
    for (const auto& c : cases) {
        const auto e = synth_panels::envelope_drag(v, c.segment, c.delta, h);
        const std::optional<float> got[4] = {e.attack, e.decay, e.sustain, e.release};
        // Just the dragged segment's field may hold a value; the others stay empty so that one
        // drag edits one parameter. The last row still sets the decay, at its old 200, although
        // the pointer has not moved.
        for (int f = 0; f < 4; ++f) EXPECT_EQ(got[f].has_value(), f == c.field);
        ASSERT_TRUE(got[c.field]);
        EXPECT_NEAR(*got[c.field], c.expected, 1e-3f) << int(c.segment);
    }
}

TEST(EnvelopeDisplay, ADecayDragKeepsEditingTheDecayBeyondItsSpan) {
    HeadlessUi ui(ImVec2(1500, 800));
    Rig rig("builtin://polysynth");
    rig.overrides[21] = 1000;
    rig.overrides[22] = 1000;
    rig.overrides[24] = 1000;
    const auto body = rig.body();
    ui.frame(body);
    ui.frame(body);
    const auto* w = ui.window().widgets.find("Envelope");
    ASSERT_NE(w, nullptr);
    // The geometry is worked out again from the widget's rectangle to find where the decay lies on
    // screen. Its three times must match the overrides set above, where 21, 22 and 24 are the amp
    // attack, decay and release.
    const auto g = synth_panels::envelope_geometry({1000, 1000, 0.7f, 1000, 0, 0, 0}, w->min, w->max, 1);
    const float y = (w->min.y + w->max.y) * 0.5f;
    ui.move_pointer(ImVec2((g.attack_end + g.decay_end) * 0.5f, y));
    ui.frame(body);
    ui.press(true);
    ui.frame(body);
    // The segment is settled at the press. The pointer first jumps over the hold and the release
    // to the end of the curve, then goes 5 points beyond it, and the edits must stay with the
    // decay.
    ui.move_pointer(ImVec2(g.release_end, y));
    ui.frame(body);
    ui.move_pointer(ImVec2(g.release_end + 5, y));
    ui.frame(body);
    ui.press(false);
    ui.frame(body);
    const auto sent = params_sent(rig.ch);
    ASSERT_FALSE(sent.empty());
    for (const auto& s : sent) EXPECT_EQ(s.param_id, 22u) << "the decay, wherever the pointer went";
    EXPECT_GT(rig.overrides.at(22), 1000.0f);
}

// The drawn curve is the level the voices reach at the same time, stepped at 48 kHz.
TEST(EnvelopeDisplay, DrawnPointsFollowBothSynthesizersEnvelopes) {
    constexpr float rate = 48000.0f;
    const float attack = 40, decay = 120, sustain = 0.6f, release = 200;
    for (int engine = 0; engine < 2; ++engine) {
        for (float c : {-5.0f, -2.0f, -0.5f, 0.0f, 1.0f, 2.0f, 5.0f}) {
            const synth_panels::EnvelopeValues v{attack, decay, sustain, release, c, c, c};
            std::vector<float> held, released;
            // Attack and decay take 160 ms, 7680 samples at 48 kHz, and 480 more record 10 ms of
            // the held sustain. The release gets its 9600 samples and two to spare.
            const int on = static_cast<int>((attack + decay) * rate / 1000) + 480;
            const int off = static_cast<int>(release * rate / 1000) + 2;
            if (engine == 0) {
                synths::polysynth::Envelope env;
                // This envelope takes its values and the rate in start, whereas the Bass Synth's
                // takes them in configure, called before start. Both then run the same number of
                // samples, so one comparison serves the two.
                env.start({attack, decay, sustain, release, c, c, c}, rate);
                for (int i = 0; i < on; ++i) held.push_back(env.next());
                env.release();
                for (int i = 0; i < off; ++i) released.push_back(env.next());
            } else {
                synths::bass_synth::BassEnvelope env;
                env.configure(attack, decay, sustain, release, c, c, c, rate);
                env.start();
                for (int i = 0; i < on; ++i) held.push_back(env.step());
                env.release();
                for (int i = 0; i < off; ++i) released.push_back(env.step());
            }
            const auto g = synth_panels::envelope_geometry(v, ImVec2(0, 0), ImVec2(1006, 206), 1);
            const auto pts = synth_panels::envelope_points(v, g);
            ASSERT_EQ(pts.size(), 146u);
            // The box of 1006 by 206 leaves 1000 points for the time axis, which covers 1.43 x 360
            // = 514.8 ms. A point 100 to the right of the left edge stands for 51.48 ms, which is
            // sample 2471.
            const float span = 1.43f * (attack + decay + release);
            const float inner = 1000;
            for (std::size_t i = 0; i < pts.size(); ++i) {
                const float level = (g.bottom - pts[i].y) / g.height;
                float expected = 0;
                // Points 0 to 96 are the attack and decay, timed from the start of the note. The
                // rest are the release, timed from hold_end, because the drawn hold has no
                // counterpart among the envelope's times.
                if (i < 97) {
                    const float ms = (pts[i].x - g.left) / inner * span;
                    const auto n = static_cast<std::size_t>(std::lround(ms * rate / 1000));
                    expected = held[std::min(n, held.size() - 1)];
                } else {
                    const float ms = (pts[i].x - g.hold_end) / inner * span;
                    const auto n = static_cast<std::size_t>(std::lround(ms * rate / 1000));
                    // released[0] is the level after the first step of the release, so n samples
                    // into it is entry n - 1, and n = 0 is the sustain level itself. Without that
                    // case n - 1 would wrap round, and the min would pick the last entry.
                    expected = n == 0 ? sustain : released[std::min(n - 1, released.size() - 1)];
                }
                EXPECT_NEAR(level, expected, 0.01f) << "engine " << engine << " curve " << c << " point " << i;
            }
        }
    }
}

}  // namespace
}  // namespace plix::synth_panels::test
