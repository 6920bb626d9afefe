// The modelled instruments' editor: the generic body's grouping, captions and scaling rule, the
// frame's size and zoom, what every knob, preset and choice sends, and that every designed knob
// and preset edits a parameter the engine's instrument really has (a preset inside its range).

#include "../param_controls/commands_fixture.hpp"
#include "../param_controls/fixture.hpp"
#include "synth_test_support.hpp"

#include "shell/renderer.hpp"
#include "synth_panels/drum_host.hpp"
#include "synth_panels/instrument_dispatch.hpp"
#include "synth_panels/model_panel.hpp"
#include "synth_panels/reactor.hpp"
#include "synths/flute_synth/flute_synth.hpp"
#include "synths/guitar_synth/guitar_synth.hpp"
#include "synths/harp_synth/harp_synth.hpp"
#include "synths/modal_synth/modal_synth.hpp"
#include "synths/piano/piano_synth.hpp"
#include "synths/plucked_synth/plucked_synth.hpp"
#include "synths/reed_synth/reed_synth.hpp"
#include "synths/violin/violin_synth.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/painting.hpp"
#include "ui/style.hpp"

#include <SDL.h>
#include <SDL_opengl.h>
#include <fmt/format.h>
#include <imgui_impl_opengl3.h>
#include <stb/stb_image_write.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace plix::synth_panels::test {
namespace {

using devices::test::HeadlessUi;
using devices::test::in_window;
using devices::test::RecordingChannel;

// Builds the real engine instrument and copies out its parameter list, so the tests compare the
// panel with the engine and not with a second table. Kinds without a modelled synth give an empty
// list; draw_all fills in descriptors for those by hand.
std::vector<nodes::InstrumentParameter> engine_params(EditorKind kind) {
    const float sr = 48000.0f;
    // The view lives as long as the instrument, which here is the call's own temporary.
    auto copy = [](const auto& synth) {
        // The temporary synth lives until the whole call to copy has ended, so the view is still
        // valid while the vector is filled from it.
        const auto params = synth.parameters();
        return std::vector<nodes::InstrumentParameter>(params.begin(), params.end());
    };
    switch (kind) {
        case EditorKind::Piano: return copy(synths::piano::PianoSynth(sr));
        case EditorKind::Violin: return copy(synths::violin::ViolinSynth(sr));
        case EditorKind::Reed: return copy(synths::reed_synth::ReedSynth(sr));
        case EditorKind::Flute: return copy(synths::flute_synth::FluteSynth(sr));
        case EditorKind::Harp: return copy(synths::harp_synth::HarpSynth(sr));
        case EditorKind::Guitar: return copy(synths::guitar_synth::GuitarSynth(sr));
        case EditorKind::Plucked: return copy(synths::plucked_synth::PluckedSynth(sr));
        case EditorKind::Modal: return copy(synths::modal_synth::ModalSynth(sr));
        default: return {};
    }
}

// Holds everything the panel reads or edits between frames: values, detached flag, zoom and the
// channel that records what is sent. The kind must be a modelled one, because the constructor uses
// the table entry without testing for null.
struct Rig {
    explicit Rig(EditorKind k, std::uint64_t t = 2) : kind(k), track(t) {
        uri = std::string(physical_model_instrument(k)->uri);
        named = engine_params(k);
        // The descriptors are derived from the engine's list, so ids, ranges and defaults agree in
        // the two forms that the panel receives.
        for (const auto& p : named) descriptors.push_back({p.index, p.min, p.max, p.default_value});
    }
    // The returned function keeps a pointer to this rig and works on its fields, so the rig must
    // stay in place for as long as frames are drawn with it.
    std::function<void()> body() {
        return [this] {
            in_window(
                [&] {
                    // Built anew for each frame, while overrides, detached and zoom belong to the
                    // rig. A change made by the panel in one frame is therefore there in the next,
                    // and a test can set the fields between frames.
                    InstrumentPanelArgs args{overrides, descriptors, ch.tx, track, uri, detached, zoom, {}};
                    args.named_params = named;
                    args.track_id = track_id;
                    instrument_panel(args);
                },
                ImVec2(1500, 800));
        };
    }
    EditorKind kind;
    std::uint64_t track;
    // The chosen preset is looked up by this id, so a new id per rig keeps a choice made in one
    // test out of the next.
    Uuid track_id = Uuid::new_v4();
    std::string uri;
    std::vector<nodes::InstrumentParameter> named;
    std::vector<devices::InstrumentParamDescriptor> descriptors;
    std::map<std::uint32_t, float> overrides;
    RecordingChannel ch;
    bool detached = false;
    float zoom = 1.0f;
};

// Captions repeat between sections, so the search starts behind the first widget labelled with the
// section's title; an empty title starts at once. It does not end at the next title but returns
// the first match that follows. The pointer leads into the frame log, so callers copy the record
// before they draw again.
const ui::WidgetRecord* find_after(HeadlessUi& ui, const std::string& label, const std::string& after) {
    bool seen = after.empty();
    for (const auto& w : ui.window().widgets.last_frame()) {
        // Tested before the flag is set, so the title's own record cannot be the match, even where
        // title and caption are the same text.
        if (seen && w.label == label) return &w;
        if (!after.empty() && w.label == after) seen = true;
    }
    return nullptr;
}

// Clicks the last widget with this label (an open list's entry is drawn after the face that shows
// the same text).
bool click_last(HeadlessUi& ui, const std::function<void()>& body, const std::string& label) {
    // Draws once first, so that the log is filled even when the caller has just changed something.
    ui.frame(body);
    const ui::WidgetRecord* found = nullptr;
    for (const auto& w : ui.window().widgets.last_frame())
        if (w.label == label) found = &w;
    if (!found) return false;
    // Movement, press and release each get a frame of their own, so the widget sees the pointer
    // over it first, then the button going down, then the button coming up.
    ui.move_pointer(found->center());
    ui.frame(body);
    ui.press(true);
    ui.frame(body);
    ui.press(false);
    ui.frame(body);
    return true;
}

// Presses the widget, moves the pointer up by 15 points in one frame and releases.
void drag_up(HeadlessUi& ui, const std::function<void()>& body, const ui::WidgetRecord& w) {
    // The centre is taken before the first frame. The record passed in has to be a copy as well,
    // since these frames renew the log.
    const ImVec2 c = w.center();
    ui.move_pointer(c);
    ui.frame(body);
    ui.press(true);
    ui.frame(body);
    // A smaller y is further up. The whole distance is covered in one frame, so the knob sees a
    // single movement.
    ui.move_pointer(ImVec2(c.x, c.y - 15));
    ui.frame(body);
    ui.press(false);
    ui.frame(body);
    // Parks the pointer far outside, so that no widget is hovered when the next one is looked up.
    ui.move_pointer(ImVec2(-1000, -1000));
    ui.frame(body);
}

// Ids 9 and 10 stand on either side of the border between EXCITER and RESONATOR. 0xFFFFFFFF would
// be -1 as a signed number and fall below 10; compared as unsigned it goes to OUTPUT, with 40 and
// 1000.
TEST(ModelPanels, GenericBodyGroupsByUnsignedIdAndKeepsDescriptorOrder) {
    std::vector<nodes::InstrumentParameter> params = {
        {"A", 0, 1, 0, 10}, {"B", 0, 1, 0, 9}, {"C", 0, 1, 0, 1000}, {"D", 0, 1, 0, 0xFFFFFFFFu},
        {"E", 0, 1, 0, 40}, {"F", 0, 1, 0, 3},
    };
    // The sections hold pointers to parameters, so the list stays in a named variable for as long
    // as they are read.
    const auto sections = generic_sections(params);
    ASSERT_EQ(sections.size(), 3u) << "BODY and MOD are empty and dropped";
    EXPECT_STREQ(sections[0].title, "EXCITER");
    ASSERT_EQ(sections[0].params.size(), 2u);
    EXPECT_EQ(sections[0].params[0]->name, "B") << "descriptor order inside a section";
    EXPECT_EQ(sections[0].params[1]->name, "F");
    EXPECT_STREQ(sections[1].title, "RESONATOR");
    EXPECT_STREQ(sections[2].title, "OUTPUT");
    ASSERT_EQ(sections[2].params.size(), 3u) << "1000 and a negative id land in OUTPUT";
    EXPECT_EQ(sections[2].params[0]->name, "C");
    EXPECT_EQ(sections[2].params[1]->name, "D");
    EXPECT_TRUE(generic_sections({}).empty());
}

// A caption is shortened when the whole name matches, capitals included. Other names come back
// unchanged, as "brightness" and "Brightness 2" do.
TEST(ModelPanels, ShortLabelsNeedTheWholeNameAndTheLogRuleNeedsAPositiveMinimum) {
    const std::pair<const char*, const char*> labels[] = {
        {"Brightness", "Bright"}, {"Gain (dB)", "Gain"},         {"Bow Pressure", "Press"},
        {"Vibrato Delay", "Delay"}, {"brightness", "brightness"}, {"Brightness 2", "Brightness 2"},
        {"Breath", "Breath"},
    };
    for (const auto& [name, label] : labels) EXPECT_EQ(generic_short_label(name), label) << name;
    struct Case {
        const char* name;
        double min, max;
        bool log;
    } cases[] = {
        {"Decay", 0.1, 8, true},        // the name decides although 8 / 0.1 falls below 80 in floats
        {"Vel Curve", 0.1, 4, false},   {"Trem Rate", 0, 12, false}, {"Vib Rate", 0.5, 12, true},
        {"LP Cutoff", 100, 8000, true}, {"LP Cutoff", 100, 5000, false}, {"A4 Freq", 420, 460, true},
        {"Release", -1, 1, false},      {"decay", 0.1, 5, false},
    };
    // Either the name or the range can ask for a logarithmic scale. LP Cutoff gets it from the
    // range alone: 8000 / 100 is 80 and passes, 5000 / 100 is 50 and does not. Vib Rate gets it by
    // name, with a ratio of only 24. Trem Rate starts at 0 and Release below it, where no
    // logarithm exists, so both stay linear.
    for (const auto& c : cases) EXPECT_EQ(generic_log_flag(c.name, c.min, c.max), c.log) << c.name << " " << c.max;
}

TEST(ModelPanels, FrameWidthAndColumnSharesFollowTheWeights) {
    // The width follows the content between 720 and 1260 points, and both limits grow with the
    // zoom. At zoom 2 they are 1440 and 2520, so a content width of 1000 is raised to 1440 and one
    // of 6000 cut to 2520.
    const struct {
        float content, z, width;
    } frames[] = {{2000, 1, 1260}, {500, 1, 720}, {1000, 1, 1000}, {1000, 2, 1440}, {6000, 2, 2520}};
    for (const auto& f : frames) EXPECT_FLOAT_EQ(model_frame_width(f.content, f.z), f.width) << f.content;

    // Without MOD the four generic columns fill 86 % of the row; the gaps come off first.
    const float four[] = {0.23f, 0.25f, 0.20f, 0.18f};
    // Four columns have three gaps of 3 points: 1009 - 9 leaves 1000 to share, of which the second
    // column gets 0.25, or 250.
    const auto w = model_column_widths(four, 1009, 1);
    ASSERT_EQ(w.size(), 4u);
    float sum = 0;
    for (float x : w) sum += x;
    EXPECT_NEAR(sum, 0.86f * 1000, 0.01f);
    EXPECT_NEAR(w[1], 250, 0.01f);
    // The reed's six weights add up to one: all six count.
    const float reed[] = {0.15f, 0.17f, 0.21f, 0.16f, 0.15f, 0.16f};
    // At zoom 2 the five gaps take 6 points each: 2030 - 30 leaves 2000, and the third column gets
    // 420.
    const auto r = model_column_widths(reed, 1015 * 2, 2);
    EXPECT_NEAR(r[2], 0.21f * 2000, 0.05f);
    // A row narrower than its gaps still gets one point to share.
    EXPECT_NEAR(model_column_widths(four, 2, 1)[0], 0.23f, 1e-5f);
}

// Every generic knob of the five generic instruments sends its own id, once per step.
TEST(ModelPanels, EveryGenericKnobSendsItsOwnParameter) {
    for (EditorKind kind : {EditorKind::Flute, EditorKind::Harp, EditorKind::Guitar, EditorKind::Plucked,
                            EditorKind::Modal}) {
        // A new window and a new rig for each instrument, so no widget, value or message carries
        // over from the one before.
        HeadlessUi ui(ImVec2(1500, 800));
        Rig rig(kind);
        const auto body = rig.body();
        // Two frames, because the log that find_after reads is one frame behind the drawing.
        ui.frame(body);
        ui.frame(body);
        std::size_t knobs = 0;
        // Uses the panel's own grouping function on the same list, so the titles and captions
        // looked up here follow from the engine's names.
        for (const auto& section : generic_sections(rig.named)) {
            for (const auto* p : section.params) {
                const std::string label(generic_short_label(p->name));
                const auto* w = find_after(ui, label, section.title);
                ASSERT_NE(w, nullptr) << rig.uri << " " << p->name;
                // Copied because the drag draws new frames. Taking the sent messages once before
                // it empties the channel, so what is read afterwards comes from this knob alone.
                const ui::WidgetRecord copy = *w;
                (void)rig.ch.sent();
                drag_up(ui, body, copy);
                const auto sent = params_sent(rig.ch);
                ASSERT_FALSE(sent.empty()) << rig.uri << " " << p->name;
                for (const auto& s : sent) {
                    EXPECT_EQ(s.param_id, p->index) << rig.uri << " " << p->name;
                    EXPECT_EQ(s.track, 2u);
                }
                // The stored value must be exactly the last one sent, otherwise the knob would
                // show something other than what the engine was told.
                EXPECT_EQ(rig.overrides.at(p->index), sent.back().value);
                // The limits are doubles and the sent value is a float. Casting the limit first
                // keeps a knob that stands on its minimum of, say, 0.1 from failing through
                // rounding.
                EXPECT_GE(sent.back().value, static_cast<float>(p->min));
                EXPECT_LE(sent.back().value, static_cast<float>(p->max));
                ++knobs;
            }
        }
        // The knobs were counted one by one, so a parameter that the grouping lost would show up
        // here as a smaller number.
        EXPECT_EQ(knobs, rig.named.size()) << rig.uri << ": every reported parameter has a knob";
    }
}

TEST(ModelPanels, EveryDesignedKnobSendsItsOwnParameter) {
    for (EditorKind kind : {EditorKind::Piano, EditorKind::Violin, EditorKind::Reed}) {
        HeadlessUi ui(ImVec2(1500, 800));
        Rig rig(kind);
        const auto body = rig.body();
        ui.frame(body);
        ui.frame(body);
        // Labels, titles and ids come from the designed table here, since its captions need not
        // match the engine's names. The loop turns knobs only; the choice rows in the same
        // sections have a test further down.
        for (const auto& section : physical_model_instrument(kind)->sections) {
            for (const auto& knob : section.knobs) {
                const auto* w = find_after(ui, knob.label, section.title);
                ASSERT_NE(w, nullptr) << rig.uri << " " << knob.label;
                const ui::WidgetRecord copy = *w;
                (void)rig.ch.sent();
                drag_up(ui, body, copy);
                const auto sent = params_sent(rig.ch);
                ASSERT_FALSE(sent.empty()) << rig.uri << " " << knob.label;
                for (const auto& s : sent) EXPECT_EQ(s.param_id, knob.id) << rig.uri << " " << knob.label;
                EXPECT_EQ(rig.overrides.at(knob.id), sent.back().value);
            }
        }
    }
}

// The designed tables are written by hand: each knob must name a parameter the instrument reports
// (whose range it takes), and each preset may only set parameters it has.
TEST(ModelPanels, DesignedKnobsAndPresetValuesNameTheInstrumentsParameters) {
    for (const auto& instrument : physical_model_instruments()) {
        const auto params = engine_params(instrument.kind);
        ASSERT_FALSE(params.empty()) << instrument.uri;
        // Gives null for an id that the engine does not report, so a wrong entry in a table ends
        // in a message that names the instrument and the entry.
        const auto find = [&](std::uint32_t id) -> const nodes::InstrumentParameter* {
            for (const auto& p : params)
                if (p.index == id) return &p;
            return nullptr;
        };
        float weights = 0;
        for (const auto& section : instrument.sections) {
            weights += section.weight;
            for (const auto& knob : section.knobs) {
                const auto* p = find(knob.id);
                ASSERT_NE(p, nullptr) << instrument.uri << " knob " << knob.label;
            }
            for (const auto& choice : section.choices) {
                const auto* p = find(choice.id);
                ASSERT_NE(p, nullptr) << instrument.uri << " choice " << choice.label;
                // A choice sends the index of its option, so the last index has to lie within the
                // parameter's range: three options need a maximum of at least 2. An empty list
                // fails too, because the unsigned 0 - 1 wraps to a huge number.
                EXPECT_LE(static_cast<double>(choice.options.size() - 1), p->max) << choice.label;
            }
        }
        // The weights are the columns' shares of the row, so a designed panel fills it exactly
        // when they add up to one. Instruments with the generic body have no sections here and are
        // left out.
        if (!instrument.sections.empty()) {
            EXPECT_NEAR(weights, 1.0f, 1e-5f) << instrument.uri;
        }
        for (const auto& preset : instrument.presets)
            for (const auto& [id, value] : preset.values) {
                const auto* p = find(id);
                ASSERT_NE(p, nullptr) << instrument.uri << " preset " << preset.name << " id " << id;
                // Preset values are floats, so the limits are cast to float before comparing; a
                // value that sits exactly on a limit then passes.
                EXPECT_GE(value, static_cast<float>(p->min)) << preset.name << " id " << id;
                EXPECT_LE(value, static_cast<float>(p->max)) << preset.name << " id " << id;
            }
    }
    // Fixed numbers, so a preset that is lost or added by mistake is noticed.
    EXPECT_EQ(physical_model_instrument(EditorKind::Piano)->presets.size(), 10u);
    EXPECT_EQ(physical_model_instrument(EditorKind::Violin)->presets.size(), 8u);
    EXPECT_EQ(physical_model_instrument(EditorKind::Reed)->presets.size(), 8u);
}

TEST(ModelPanels, PickingPreparedSendsItsTwentyValuesInOrderAndLeavesTheVoices) {
    HeadlessUi ui(ImVec2(1500, 800));
    Rig rig(EditorKind::Piano, 4);
    // The preset has no value for id 42, so this one must still be 12 after it is picked.
    rig.overrides[42] = 12.0f;
    const auto body = rig.body();
    // The order in which the preset lists its values, which is also the order of sending. Position
    // 14 is id 25 and position 18 is id 40; the single values checked below use these positions.
    const std::uint32_t order[] = {0, 1, 2, 3, 10, 11, 12, 13, 14, 20, 21, 22, 23, 24, 25, 26, 30, 31, 40, 41};
    // The second round picks the preset that is already selected and expects all twenty messages
    // again.
    for (int round = 0; round < 2; ++round) {
        // The first click opens the list, and only then is there an entry to click.
        ASSERT_TRUE(ui.click("Preset selector", body));
        ASSERT_TRUE(ui.click("Prepared", body)) << "round " << round;
        const auto sent = params_sent(rig.ch);
        ASSERT_EQ(sent.size(), 20u) << "round " << round << ": picking it again sends it again";
        for (std::size_t i = 0; i < 20; ++i) {
            EXPECT_EQ(sent[i].param_id, order[i]);
            EXPECT_EQ(sent[i].track, 4u);
        }
        EXPECT_EQ(sent[0].value, 0.95f);
        EXPECT_EQ(sent[14].value, 2000.0f);
        EXPECT_EQ(sent[18].value, -1.0f);
        EXPECT_EQ(rig.overrides.at(42), 12.0f) << "the voices stay";
        EXPECT_EQ(rig.overrides.at(25), 2000.0f);
        ui.frame(body);
        ui.frame(body);  // the log holds the frame before the last
        EXPECT_EQ(ui.window().widgets.find("Prepared"), nullptr) << "the list closed";
    }
    // The selection is an index from 0, so 8 is the ninth preset. A track that has never picked
    // one reads as 0.
    EXPECT_EQ(physical_model_preset_selection("piano_solaris", rig.track_id), 8u);
    EXPECT_EQ(physical_model_preset_selection("piano_solaris", Uuid::new_v4()), 0u) << "another track keeps its own";
}

TEST(ModelPanels, GenericHeaderHasNoPresetSelectorButKeepsTheWindowButtons) {
    HeadlessUi ui(ImVec2(1500, 800));
    Rig rig(EditorKind::Harp);
    ui.frame(rig.body());
    ui.frame(rig.body());
    EXPECT_EQ(ui.window().widgets.find("Preset selector"), nullptr);
    EXPECT_EQ(ui.window().widgets.find("Preset"), nullptr);
    // The same button is called "Detach" while the panel is docked and "Attach" afterwards, which
    // is why the last click of this test looks for the other name.
    ASSERT_TRUE(ui.click("Detach", rig.body()));
    EXPECT_TRUE(rig.detached);
    // The zoom is put on its upper limit directly, so one click is enough to show that it does not
    // go past 4; the lower limit of 0.5 is tested in the same way.
    rig.zoom = 4.0f;
    ASSERT_TRUE(ui.click("Zoom In", rig.body()));
    EXPECT_FLOAT_EQ(rig.zoom, 4.0f);
    rig.zoom = 0.5f;
    ASSERT_TRUE(ui.click("Zoom Out", rig.body()));
    EXPECT_FLOAT_EQ(rig.zoom, 0.5f);
    ASSERT_TRUE(ui.click("Attach", rig.body()));
    EXPECT_FALSE(rig.detached);
}

TEST(ModelPanels, ChoiceRowsShowTheTruncatedOptionAndSendThePick) {
    // The stored value is a float and serves as an index: 1.7 shows option 1, 5.0 stops at the
    // last option and -1.0 at the first.
    const struct {
        float value;
        const char* shown;
    } cases[] = {{1.7f, "Legato"}, {5.0f, "Legato"}, {-1.0f, "Poly"}, {0.0f, "Poly"}};
    for (const auto& c : cases) {
        HeadlessUi ui(ImVec2(1500, 800));
        Rig rig(EditorKind::Reed);
        rig.overrides[16] = c.value;
        ui.frame(rig.body());
        ui.frame(rig.body());
        EXPECT_NE(find_after(ui, c.shown, "Mode"), nullptr) << c.value;
    }
    HeadlessUi ui(ImVec2(1500, 800));
    Rig rig(EditorKind::Reed);
    const auto body = rig.body();
    // The first pass changes Clarinet to Sax, the second picks Sax while it is already the current
    // option.
    for (const char* pick : {"Sax", "Sax"}) {
        // The closed row shows the current option, so the label to click depends on whether the
        // first pass has already stored a value for id 14.
        ASSERT_TRUE(ui.click(rig.overrides.count(14) ? "Sax" : "Clarinet", body));
        ASSERT_TRUE(click_last(ui, body, pick)) << "the open list offers it";
        const auto sent = params_sent(rig.ch);
        ASSERT_EQ(sent.size(), 1u) << "the current option is sent again too";
        EXPECT_EQ(sent[0].param_id, 14u);
        EXPECT_EQ(sent[0].value, 1.0f);
        ui.frame(body);
        ui.frame(body);  // the log holds the frame before the last
        // The row itself now reads Sax, so a widget called "Clarinet" behind the Bore caption
        // could only be an entry of a list that is still open.
        EXPECT_EQ(find_after(ui, "Clarinet", "Bore"), nullptr) << "the list closed";
    }
}

TEST(ModelPanels, GenericSectionsOfFiveOrMoreGetSmallerKnobs) {
    HeadlessUi ui(ImVec2(1500, 800));
    Rig rig(EditorKind::Guitar);
    ui.frame(rig.body());
    ui.frame(rig.body());
    // A knob's widget is 1.35 times as wide as its size: 27 points for size 20 and 29.7 for size
    // 22. The tolerance of half a point keeps the two apart.
    const struct {
        const char* label;
        const char* section;
        float size;
    } cases[] = {{"Inharm", "RESONATOR", 20}, {"Pickup", "RESONATOR", 20}, {"Pos", "EXCITER", 22}, {"Vel", "OUTPUT", 22}};
    for (const auto& c : cases) {
        const auto* w = find_after(ui, c.label, c.section);
        ASSERT_NE(w, nullptr) << c.label;
        EXPECT_NEAR(w->max.x - w->min.x, 1.35f * c.size, 0.5f) << c.label;
    }
}

TEST(ModelPanels, DockedDrawsAtOneAndDetachedZoomKeysShowFromTheNextFrame) {
    // A missing knob gives -1, which fails the comparison with a readable number and avoids
    // reading through a null pointer.
    const auto knob_width = [](HeadlessUi& ui) {
        const auto* w = find_after(ui, "Stiff", "REED");
        return w ? w->max.x - w->min.x : -1.0f;
    };
    HeadlessUi ui(ImVec2(1500, 800));
    Rig rig(EditorKind::Reed);
    // Stored while the panel is docked, where it must have no effect: the knob stays 35.1 points
    // wide. The same value counts as soon as the panel is detached, and the width becomes 70.2.
    rig.zoom = 2.0f;
    ui.frame(rig.body());
    ui.frame(rig.body());
    EXPECT_NEAR(knob_width(ui), 1.35f * 26, 0.5f) << "docked: zoom 1 whatever is stored";
    ui.key(SDLK_EQUALS, {true, false, false, false});
    ui.frame(rig.body());
    EXPECT_FLOAT_EQ(rig.zoom, 2.0f) << "a docked panel reads no keys";

    rig.detached = true;
    ui.frame(rig.body());
    ui.frame(rig.body());
    EXPECT_NEAR(knob_width(ui), 1.35f * 52, 0.5f) << "the reed's knobs get size 52 at zoom 2";
    // One key press adds 0.1. At zoom 2.1 the knob would be 73.7 points wide against 70.2 before,
    // so half a point of tolerance shows which zoom a frame used.
    ui.key(SDLK_EQUALS, {true, false, false, false});
    ui.frame(rig.body());
    EXPECT_NEAR(rig.zoom, 2.1f, 1e-5f);
    EXPECT_NEAR(knob_width(ui), 1.35f * 52, 0.5f) << "this frame still drew at the zoom read before the keys";
    ui.frame(rig.body());
    ui.frame(rig.body());  // the log holds the frame before the last
    EXPECT_NEAR(knob_width(ui), 1.35f * 26 * 2.1f, 0.5f);
}

// --- Pictures -------------------------------------------------------------------------------
// The eight modelled instruments, the Reactor frame and the drum host drawn by the OpenGL
// renderer on a virtual display, written as PNGs into "model-panel-shots" beside this program to
// be looked at, and read back for the frame's and header's colours. The two hosted pages are
// stand-ins that show the space and columns they are given. Without Xvfb the test is skipped; it
// runs itself again on a private virtual display with a window manager.

namespace shots {

namespace fs = std::filesystem;

// Taken from the program's own path, so the child that writes the pictures and the parent that
// looks for them agree whatever the working directory is.
fs::path dir() { return fs::read_symlink("/proc/self/exe").parent_path() / "model-panel-shots"; }

void outlined_box(ImVec2 min, ImVec2 max, ImU32 colour, const char* text) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(min, max, IM_COL32(0x16, 0x18, 0x1c, 255), 4);
    dl->AddRect(min, max, colour, 4, 0, 1.5f);
    dl->AddText(ImVec2(min.x + 6, min.y + 4), colour, text);
}

void stand_in_reaction_page(alchemy::ReactionPageContext& page) {
    const auto& c = page.columns;
    // Widths and names are two lists in the same order, with F between C and D. An entry moved in
    // one has to be moved in the other, or a box gets the wrong letter.
    const float widths[] = {c.a, c.b, c.c, c.f, c.d, c.e};
    const char* names[] = {"A", "B", "C", "F", "D", "E"};
    ImVec2 at = ImGui::GetCursorScreenPos();
    const float h = 222 * ui::panel_zoom();
    for (int i = 0; i < 6; ++i) {
        outlined_box(at, ImVec2(at.x + widths[i], at.y + h), ui::colours::accent_green, names[i]);
        at.x += widths[i] + c.gap;
    }
    // Drawing into the list does not move ImGui's cursor, so the distance from it to the running x
    // is the width of all six columns with their gaps. The dummy claims that space, and the frame
    // around the page can take it into account.
    ImGui::Dummy(ImVec2(at.x - ImGui::GetCursorScreenPos().x, h));
}

void stand_in_drum_page(synth_panels::zirka_ui::PageContext& page) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float z = page.zoom;
    for (int ch = 0; ch < 8; ++ch) {
        // The first channel has the accent and the other seven go through six colours, so the
        // eighth channel starts again with colours[0].
        const ImU32 colour = ch == 0 ? page.accent : page.colours[(ch - 1) % 6];
        const ImVec2 min(at.x, at.y + ch * 30 * z);
        const std::string label = fmt::format("Channel {}  ({} macros)", ch + 1, page.state.macro_lists[ch].size());
        outlined_box(min, ImVec2(min.x + 1200 * z, min.y + 26 * z), colour, label.c_str());
        for (int s = 0; s < 16; ++s) {
            const bool on = page.state.pattern.channels[ch].steps[s].trigger;
            // Steps begin 260 points in and stand 56 apart. The last one ends at 260 + 840 + 48 =
            // 1148, inside the row's 1200.
            const ImVec2 p(min.x + 260 * z + s * 56 * z, min.y + 5 * z);
            ImGui::GetWindowDrawList()->AddRectFilled(p, ImVec2(p.x + 48 * z, p.y + 16 * z),
                                                      on ? colour : IM_COL32(0x26, 0x29, 0x2f, 255), 3);
        }
    }
    // Eight rows of 30 points make the 240 claimed here; as above, drawing alone would reserve
    // nothing.
    ImGui::Dummy(ImVec2(1200 * z, 240 * z));
}

// The height is the number of pixel rows kept from the top of the window, and the file name has no
// extension yet.
struct Shot {
    std::string file;
    EditorKind kind;
    int height;
};

// The child draws from this list and the parent checks the files from it, so an entry added here
// is covered on both sides.
std::vector<Shot> list() {
    std::vector<Shot> out;
    for (const auto& i : physical_model_instruments())
        out.push_back({fmt::format("model_{}", std::string(i.uri.substr(10))), i.kind, 290});
    out.push_back({"alchemy_reactor", EditorKind::Alchemy, 320});
    out.push_back({"drum_host", EditorKind::Zirka, 260});
    return out;
}

struct Picture {
    int w = 0, h = 0;
    std::vector<unsigned char> rgba;
    // Counts the pixels whose red, green and blue all lie within the tolerance. Alpha is ignored,
    // and an empty picture gives 0.
    std::size_t count(ImU32 c, int tolerance = 0) const {
        const int r = c & 0xff, g = (c >> 8) & 0xff, b = (c >> 16) & 0xff;
        std::size_t n = 0;
        for (std::size_t i = 0; i + 3 < rgba.size(); i += 4)
            if (std::abs(rgba[i] - r) <= tolerance && std::abs(rgba[i + 1] - g) <= tolerance &&
                std::abs(rgba[i + 2] - b) <= tolerance)
                ++n;
        return n;
    }
};

// Reads the upper h rows of the window. OpenGL counts from the bottom, so they start at window_h -
// h: for 290 rows of an 800 high window that is row 510.
Picture read_back(int w, int h, int window_h) {
    Picture p{w, h, std::vector<unsigned char>(static_cast<std::size_t>(w) * h * 4)};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, window_h - h, w, h, GL_RGBA, GL_UNSIGNED_BYTE, p.rgba.data());
    for (std::size_t i = 3; i < p.rgba.size(); i += 4) p.rgba[i] = 255;
    // Rows from the top, as the picture is looked at.
    std::vector<unsigned char> flipped(p.rgba.size());
    const std::size_t row = static_cast<std::size_t>(w) * 4;
    // Row 0 of the result comes from row h - 1 of what was read. The PNG writer in draw_all
    // therefore gets the rows in the right order and needs no flip.
    for (int y = 0; y < h; ++y)
        std::copy_n(p.rgba.begin() + static_cast<std::ptrdiff_t>((h - 1 - y) * row), row,
                    flipped.begin() + static_cast<std::ptrdiff_t>(y * row));
    p.rgba = std::move(flipped);
    return p;
}

void draw_all() {
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    shell::prepare_window_attributes(shell::RendererKind::OpenGl);
    const int W = 1280, H = 800;
    SDL_Window* window = SDL_CreateWindow("shots", 0, 0, W, H, shell::window_flags(shell::RendererKind::OpenGl));
    ASSERT_NE(window, nullptr) << SDL_GetError();
    // Both calls replace a page for the whole process and return the one that was installed, which
    // is put back at the end.
    const auto previous_page = alchemy::install_reaction_page(stand_in_reaction_page);
    const auto previous_drum = synth_panels::zirka_ui::install_main_page(stand_in_drum_page);
    {
        ui::UiShared shared;
        ui::WindowContext context(shared);
        ImGui::SetCurrentContext(context.imgui());
        auto renderer = shell::make_opengl_renderer(window, false);
        ASSERT_TRUE(renderer) << renderer.error();
        fs::create_directories(dir());
        for (const Shot& shot : list()) {
            // Channel, values and descriptors are new for every picture, so nothing set for one
            // instrument appears in the next.
            RecordingChannel ch;
            std::map<std::uint32_t, float> overrides;
            std::vector<nodes::InstrumentParameter> named = engine_params(shot.kind);
            std::vector<devices::InstrumentParamDescriptor> descriptors;
            for (const auto& p : named) descriptors.push_back({p.index, p.min, p.max, p.default_value});
            // The engine list is empty for this kind, so the descriptors are made here: ids 0 to
            // 37, with a default of 1 for id 10 and 0 for the others.
            if (shot.kind == EditorKind::Alchemy) {
                for (std::uint32_t id = 0; id < 38; ++id) descriptors.push_back({id, 0, 2, id == 10 ? 1.0 : 0.0});
                overrides[8176] = 1.0f;
                overrides[13] = 4.0f;
            }
            if (shot.kind == EditorKind::Zirka) descriptors.push_back({0, 0, 1, 0});
            std::vector<project::ClipState> clips(1, project::ClipState{model::Clip::make_default(), nullptr});
            // The first channel gets steps 0, 4, 8 and 12, the second 4 and 12, the third 2, 6, 10
            // and 14. The colour counts below rely on the first and third having lit steps.
            std::optional<zirkan::Pattern> pending = zirkan::Pattern::make_default();
            for (int s = 0; s < 16; s += 4) pending->channels[0].steps[s].trigger = true;
            pending->channels[1].steps[4].trigger = pending->channels[1].steps[12].trigger = true;
            for (int s = 2; s < 16; s += 4) pending->channels[2].steps[s].trigger = true;
            std::vector<model::MacroAssignment> macros = {{0, 3, "Pitch", 0, 1, false}, {2, 4, "Decay", 0, 1, false}};
            ZirkaHostInputs drum{&clips, 0, &macros, &pending};
            // The two hosted panels are not in the table of modelled instruments, so their
            // addresses are written out; looking them up there would give no entry to read.
            const std::string uri = shot.kind == EditorKind::Alchemy ? "builtin://alchemy"
                                    : shot.kind == EditorKind::Zirka ? "builtin://zirka"
                                                                     : std::string(physical_model_instrument(shot.kind)->uri);
            bool detached = false;
            float zoom = 1.0f;
            // Each frame clears the buffer and draws over the last, so only the sixth is saved.
            for (int f = 0; f < 6; ++f) {
                if (shared.fonts.rebuild_if_needed()) (*renderer)->reload_fonts();
                (*renderer)->new_frame();
                // Keeps the pointer away from the panel, so that no hover colour gets into the
                // picture.
                ImGui::GetIO().MousePos = ImVec2(-1000, -1000);
                ui::begin_frame(context, ImVec2(W, H), 1.0f / 60);
                ImGui::SetNextWindowPos(ImVec2(0, 0));
                ImGui::SetNextWindowSize(ImVec2(W, H));
                ImGui::Begin("shot", nullptr, ImGuiWindowFlags_NoDecoration);
                ImGui::SetCursorScreenPos(ImVec2(8, 8));
                InstrumentPanelArgs args{overrides, descriptors, ch.tx, 0, uri, detached, zoom, {}};
                args.named_params = named;
                args.drum_host = &drum;
                instrument_panel(args);
                ImGui::End();
                ImDrawData* draw = ui::end_frame();
                const ImVec4 clear = ui::to_vec4(ui::dark_visuals().window_fill);
                glViewport(0, 0, W, H);
                glClearColor(clear.x, clear.y, clear.z, 1.0f);
                glClear(GL_COLOR_BUFFER_BIT);
                ImGui_ImplOpenGL3_RenderDrawData(draw);
                context.input.begin_frame();
            }
            glReadBuffer(GL_BACK);
            // No swap has taken place in the loop, so the back buffer still has the last frame.
            // Just the top rows are kept, as the panel does not fill the window.
            const Picture picture = read_back(W, shot.height, H);
            const fs::path png = dir() / (shot.file + ".png");
            ASSERT_TRUE(stbi_write_png(png.c_str(), picture.w, picture.h, 4, picture.rgba.data(), picture.w * 4))
                << png;
            if (shot.kind == EditorKind::Zirka) {
                // The first channel's four lit steps are 48 x 16 points each, about 3000 pixels in
                // its colour, so 500 leaves ample room for the rounded corners.
                EXPECT_GT(picture.count(zirka_palette[0], 1), 500u) << "the first channel in the host's accent";
                EXPECT_GT(picture.count(zirka_palette[2], 1), 500u) << "the third in the palette's next colour";
                continue;
            }
            // The header bar's fill, the frame's outline and the bright title and captions.
            EXPECT_GT(picture.count(IM_COL32(0x18, 0x1a, 0x1e, 255)), 20000u) << shot.file;
            // The outline must match exactly, while the text below is allowed 48 per channel
            // because letter edges blend with the background; few of its pixels carry the full
            // colour.
            EXPECT_GT(picture.count(ui::colours::outline), 2000u) << shot.file;
            EXPECT_GT(picture.count(ui::colours::light_text, 48), 20u) << shot.file;
            if (shot.kind == EditorKind::Alchemy) {
                EXPECT_GT(picture.count(IM_COL32(0x4c, 0xff, 0x8c, 255), 8), 20u) << "the tool row's accent";
            }
        }
    }
    // Puts the earlier pages back, since they outlive this function.
    alchemy::install_reaction_page(previous_page);
    synth_panels::zirka_ui::install_main_page(previous_drum);
    SDL_DestroyWindow(window);
    SDL_Quit();
}

// The shell's own "command -v" answers with status 0 when the program is found.
bool have(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace shots

// The test is its own child: the environment variable set in the command below sends the second
// run into draw_all, and the parent judges the exit status and the files.
TEST(ModelPanelsScreenshots, EveryModelTheReactorAndTheDrumHostAreDrawn) {
    if (std::getenv("PLIX_MODEL_SHOTS_CHILD")) {
        shots::draw_all();
        return;
    }
    if (!shots::have("Xvfb")) GTEST_SKIP() << "Xvfb missing (tools/install-deps.sh)";
    namespace fs = std::filesystem;
    // A writable array, because mkdtemp replaces the six X's in place.
    char tmpl[] = "/tmp/plix-model-shots-XXXXXX";
    // Serves the child as HOME and as its configuration folder, so that neither the user's
    // settings affect the pictures nor the run changes them. The log goes there as well.
    const fs::path home = mkdtemp(tmpl);
    const fs::path tools = fs::path(PLIX_TEST_DATA_DIR) / ".." / ".." / ".." / "tools";
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    // Without WAYLAND_DISPLAY the child is left with the X display that the script provides. The
    // timeout ends it after 170 seconds and kills it 5 seconds later if it is still running, so a
    // hanging child cannot block the test.
    const std::string cmd =
        "env -u WAYLAND_DISPLAY PLIX_MODEL_SHOTS_CHILD=1 ASAN_OPTIONS=detect_leaks=0 XDG_CONFIG_HOME='" +
        home.string() + "' HOME='" + home.string() + "' timeout -k 5 170 '" +
        (tools / "run-in-xvfb.sh").lexically_normal().string() + "' --size 1280x800 -- '" + self +
        "' --gtest_filter=ModelPanelsScreenshots.* >'" + (home / "log.txt").string() + "' 2>&1";
    const int rc = std::system(cmd.c_str());
    // Read before the folder is removed, since the log lies inside it.
    std::ifstream log(home / "log.txt");
    const std::string text{std::istreambuf_iterator<char>(log), {}};
    // Removed before the first check that can leave the test, so a skipped or failed run does not
    // leave the folder behind.
    fs::remove_all(home);
    // A display that could not be started says nothing about the panels, so this is a skip; any
    // other status that is not 0 fails with the child's whole output.
    if (rc != 0 && text.find("Xvfb did not start") != std::string::npos) GTEST_SKIP() << text;
    ASSERT_EQ(rc, 0) << text;
    for (const auto& shot : shots::list()) {
        const fs::path png = shots::dir() / (shot.file + ".png");
        ASSERT_TRUE(fs::exists(png)) << png;
        EXPECT_GT(fs::file_size(png), 1000u) << png;
    }
}

}  // namespace
}  // namespace plix::synth_panels::test
