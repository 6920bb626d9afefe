// The modelled instruments' editor: the generic body's grouping, captions and scaling rule, the
// frame's size and zoom, what every knob, preset and choice sends, and that every designed knob
// and preset edits a parameter the engine's instrument really has, inside its range.

#include "../param_controls/commands_fixture.hpp"
#include "../param_controls/fixture.hpp"
#include "synth_test_support.hpp"

#include "synth_panels/instrument_dispatch.hpp"
#include "synth_panels/model_panel.hpp"
#include "synths/flute_synth/flute_synth.hpp"
#include "synths/guitar_synth/guitar_synth.hpp"
#include "synths/harp_synth/harp_synth.hpp"
#include "synths/modal_synth/modal_synth.hpp"
#include "synths/piano/piano_synth.hpp"
#include "synths/plucked_synth/plucked_synth.hpp"
#include "synths/reed_synth/reed_synth.hpp"
#include "synths/violin/violin_synth.hpp"
#include "ui/context.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace plix::synths::test {
namespace {

using widgets::test::HeadlessUi;
using widgets::test::in_window;
using widgets::test::RecordingChannel;

std::vector<nodes::InstrumentParameter> engine_params(EditorKind kind) {
    const float sr = 48000.0f;
    switch (kind) {
        case EditorKind::Piano: return piano::PianoSynth(sr).parameters();
        case EditorKind::Violin: return violin::ViolinSynth(sr).parameters();
        case EditorKind::Reed: return reed_synth::ReedSynth(sr).parameters();
        case EditorKind::Flute: return flute_synth::FluteSynth(sr).parameters();
        case EditorKind::Harp: return harp_synth::HarpSynth(sr).parameters();
        case EditorKind::Guitar: return guitar_synth::GuitarSynth(sr).parameters();
        case EditorKind::Plucked: return plucked_synth::PluckedSynth(sr).parameters();
        case EditorKind::Modal: return modal_synth::ModalSynth(sr).parameters();
        default: return {};
    }
}

struct Rig {
    explicit Rig(EditorKind k, std::uint64_t t = 2) : kind(k), track(t) {
        uri = std::string(physical_model_instrument(k)->uri);
        named = engine_params(k);
        for (const auto& p : named) descriptors.push_back({p.index, p.min, p.max, p.default_value});
    }
    std::function<void()> body() {
        return [this] {
            in_window(
                [&] {
                    InstrumentPanelArgs args{overrides, descriptors, ch.tx, track, uri, detached, zoom, {}};
                    args.named_params = named;
                    instrument_panel(args);
                },
                ImVec2(1500, 800));
        };
    }
    EditorKind kind;
    std::uint64_t track;
    std::string uri;
    std::vector<nodes::InstrumentParameter> named;
    std::vector<widgets::InstrumentParamDescriptor> descriptors;
    std::map<std::uint32_t, float> overrides;
    RecordingChannel ch;
    bool detached = false;
    float zoom = 1.0f;
};

const ui::WidgetRecord* find_after(HeadlessUi& ui, const std::string& label, const std::string& after) {
    bool seen = after.empty();
    for (const auto& w : ui.window().widgets.last_frame()) {
        if (seen && w.label == label) return &w;
        if (!after.empty() && w.label == after) seen = true;
    }
    return nullptr;
}

// Clicks the last widget with this label (an open list's entry is drawn after the face that shows
// the same text).
bool click_last(HeadlessUi& ui, const std::function<void()>& body, const std::string& label) {
    ui.frame(body);
    const ui::WidgetRecord* found = nullptr;
    for (const auto& w : ui.window().widgets.last_frame())
        if (w.label == label) found = &w;
    if (!found) return false;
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
    const ImVec2 c = w.center();
    ui.move_pointer(c);
    ui.frame(body);
    ui.press(true);
    ui.frame(body);
    ui.move_pointer(ImVec2(c.x, c.y - 15));
    ui.frame(body);
    ui.press(false);
    ui.frame(body);
    ui.move_pointer(ImVec2(-1000, -1000));
    ui.frame(body);
}

TEST(ModelPanels, GenericBodyGroupsByUnsignedIdAndKeepsDescriptorOrder) {
    std::vector<nodes::InstrumentParameter> params = {
        {"A", 0, 1, 0, 10}, {"B", 0, 1, 0, 9}, {"C", 0, 1, 0, 1000}, {"D", 0, 1, 0, 0xFFFFFFFFu},
        {"E", 0, 1, 0, 40}, {"F", 0, 1, 0, 3},
    };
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
    for (const auto& c : cases) EXPECT_EQ(generic_log_flag(c.name, c.min, c.max), c.log) << c.name << " " << c.max;
}

TEST(ModelPanels, FrameWidthAndColumnSharesFollowTheWeights) {
    const struct {
        float content, z, width;
    } frames[] = {{2000, 1, 1260}, {500, 1, 720}, {1000, 1, 1000}, {1000, 2, 1440}, {6000, 2, 2520}};
    for (const auto& f : frames) EXPECT_FLOAT_EQ(model_frame_width(f.content, f.z), f.width) << f.content;

    // Without MOD the four generic columns fill 86 % of the row; the gaps come off first.
    const float four[] = {0.23f, 0.25f, 0.20f, 0.18f};
    const auto w = model_column_widths(four, 1009, 1);
    ASSERT_EQ(w.size(), 4u);
    float sum = 0;
    for (float x : w) sum += x;
    EXPECT_NEAR(sum, 0.86f * 1000, 0.01f);
    EXPECT_NEAR(w[1], 250, 0.01f);
    // The reed's six weights add up to one: all six count.
    const float reed[] = {0.15f, 0.17f, 0.21f, 0.16f, 0.15f, 0.16f};
    const auto r = model_column_widths(reed, 1015 * 2, 2);
    EXPECT_NEAR(r[2], 0.21f * 2000, 0.05f);
    // A row narrower than its gaps still gets one point to share.
    EXPECT_NEAR(model_column_widths(four, 2, 1)[0], 0.23f, 1e-5f);
}

// Every generic knob of the five generic instruments sends its own id, once per step.
TEST(ModelPanels, EveryGenericKnobSendsItsOwnParameter) {
    for (EditorKind kind : {EditorKind::Flute, EditorKind::Harp, EditorKind::Guitar, EditorKind::Plucked,
                            EditorKind::Modal}) {
        HeadlessUi ui(ImVec2(1500, 800));
        Rig rig(kind);
        const auto body = rig.body();
        ui.frame(body);
        ui.frame(body);
        std::size_t knobs = 0;
        for (const auto& section : generic_sections(rig.named)) {
            for (const auto* p : section.params) {
                const std::string label(generic_short_label(p->name));
                const auto* w = find_after(ui, label, section.title);
                ASSERT_NE(w, nullptr) << rig.uri << " " << p->name;
                const ui::WidgetRecord copy = *w;
                (void)rig.ch.sent();
                drag_up(ui, body, copy);
                const auto sent = params_sent(rig.ch);
                ASSERT_FALSE(sent.empty()) << rig.uri << " " << p->name;
                for (const auto& s : sent) {
                    EXPECT_EQ(s.param_id, p->index) << rig.uri << " " << p->name;
                    EXPECT_EQ(s.track, 2u);
                }
                EXPECT_EQ(rig.overrides.at(p->index), sent.back().value);
                EXPECT_GE(sent.back().value, static_cast<float>(p->min));
                EXPECT_LE(sent.back().value, static_cast<float>(p->max));
                ++knobs;
            }
        }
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

// The designed tables are written by hand: each must name a parameter the instrument reports, with
// a range the instrument accepts, and each preset may only set parameters it has.
TEST(ModelPanels, DesignedKnobsAndPresetValuesNameTheInstrumentsParameters) {
    for (const auto& instrument : physical_model_instruments()) {
        const auto params = engine_params(instrument.kind);
        ASSERT_FALSE(params.empty()) << instrument.uri;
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
                EXPECT_GE(knob.min, static_cast<float>(p->min)) << instrument.uri << " " << knob.label;
                EXPECT_LE(knob.max, static_cast<float>(p->max)) << instrument.uri << " " << knob.label;
                EXPECT_LT(knob.min, knob.max);
            }
            for (const auto& choice : section.choices) {
                const auto* p = find(choice.id);
                ASSERT_NE(p, nullptr) << instrument.uri << " choice " << choice.label;
                EXPECT_LE(static_cast<double>(choice.options.size() - 1), p->max) << choice.label;
            }
        }
        if (!instrument.sections.empty()) EXPECT_NEAR(weights, 1.0f, 1e-5f) << instrument.uri;
        for (const auto& preset : instrument.presets)
            for (const auto& [id, value] : preset.values) {
                const auto* p = find(id);
                ASSERT_NE(p, nullptr) << instrument.uri << " preset " << preset.name << " id " << id;
                EXPECT_GE(value, static_cast<float>(p->min)) << preset.name << " id " << id;
                EXPECT_LE(value, static_cast<float>(p->max)) << preset.name << " id " << id;
            }
    }
    EXPECT_EQ(physical_model_instrument(EditorKind::Piano)->presets.size(), 10u);
    EXPECT_EQ(physical_model_instrument(EditorKind::Violin)->presets.size(), 8u);
    EXPECT_EQ(physical_model_instrument(EditorKind::Reed)->presets.size(), 8u);
}

TEST(ModelPanels, PickingPreparedSendsItsTwentyValuesInOrderAndLeavesTheVoices) {
    HeadlessUi ui(ImVec2(1500, 800));
    Rig rig(EditorKind::Piano, 4);
    rig.overrides[42] = 12.0f;
    const auto body = rig.body();
    const std::uint32_t order[] = {0, 1, 2, 3, 10, 11, 12, 13, 14, 20, 21, 22, 23, 24, 25, 26, 30, 31, 40, 41};
    for (int round = 0; round < 2; ++round) {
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
    EXPECT_EQ(physical_model_preset_selection("piano_solaris", 4), 8u);
    EXPECT_EQ(physical_model_preset_selection("piano_solaris", 5), 0u) << "another track keeps its own";
}

TEST(ModelPanels, GenericHeaderHasNoPresetSelectorButKeepsTheWindowButtons) {
    HeadlessUi ui(ImVec2(1500, 800));
    Rig rig(EditorKind::Harp);
    ui.frame(rig.body());
    ui.frame(rig.body());
    EXPECT_EQ(ui.window().widgets.find("Preset selector"), nullptr);
    EXPECT_EQ(ui.window().widgets.find("Preset"), nullptr);
    ASSERT_TRUE(ui.click("Detach", rig.body()));
    EXPECT_TRUE(rig.detached);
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
    for (const char* pick : {"Sax", "Sax"}) {
        ASSERT_TRUE(ui.click(rig.overrides.count(14) ? "Sax" : "Clarinet", body));
        ASSERT_TRUE(click_last(ui, body, pick)) << "the open list offers it";
        const auto sent = params_sent(rig.ch);
        ASSERT_EQ(sent.size(), 1u) << "the current option is sent again too";
        EXPECT_EQ(sent[0].param_id, 14u);
        EXPECT_EQ(sent[0].value, 1.0f);
        ui.frame(body);
        ui.frame(body);  // the log holds the frame before the last
        EXPECT_EQ(find_after(ui, "Clarinet", "Bore"), nullptr) << "the list closed";
    }
}

TEST(ModelPanels, DockedDrawsAtOneAndDetachedZoomKeysShowFromTheNextFrame) {
    const auto knob_width = [](HeadlessUi& ui) {
        const auto* w = find_after(ui, "Stiff", "REED");
        return w ? w->max.x - w->min.x : -1.0f;
    };
    HeadlessUi ui(ImVec2(1500, 800));
    Rig rig(EditorKind::Reed);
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
    ui.key(SDLK_EQUALS, {true, false, false, false});
    ui.frame(rig.body());
    EXPECT_NEAR(rig.zoom, 2.1f, 1e-5f);
    EXPECT_NEAR(knob_width(ui), 1.35f * 52, 0.5f) << "this frame still drew at the zoom read before the keys";
    ui.frame(rig.body());
    ui.frame(rig.body());  // the log holds the frame before the last
    EXPECT_NEAR(knob_width(ui), 1.35f * 26 * 2.1f, 0.5f);
}

}  // namespace
}  // namespace plix::synths::test
