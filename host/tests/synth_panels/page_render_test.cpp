// A patch made by hand on the PolySynth and Bass Synth pages (knobs, sliders, toggles, drop-downs,
// tabs, target chips, the filter and envelope displays) plays, through the engine on the test back
// end, sample for sample what the same values sent straight as parameter commands play: the pages
// send every value they show to the id it belongs to, and nothing else.

#include "../param_controls/fixture.hpp"
#include "synth_test_support.hpp"

#include "support/engine_doubles.hpp"
#include "synth_panels/instrument_dispatch.hpp"
#include "synths/bass_synth/bass_synth.hpp"
#include "synths/polysynth/polysynth.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace plix::synth_panels::test {
namespace {

using devices::test::HeadlessUi;
using devices::test::in_window;
using devices::test::RecordingChannel;
namespace cmd = commands::cmd;

struct Page {
    Page(std::string u, std::vector<devices::InstrumentParamDescriptor> d) : uri(std::move(u)), descriptors(std::move(d)) {}
    std::function<void()> body() {
        return [this] {
            in_window(
                [&] {
                    InstrumentPanelArgs args{overrides, descriptors, ch.tx, 0, uri, detached, zoom, {}};
                    (void)instrument_panel(args);
                },
                ImVec2(1500, 800));
        };
    }
    std::string uri;
    std::vector<devices::InstrumentParamDescriptor> descriptors;
    std::map<std::uint32_t, float> overrides;
    RecordingChannel ch;
    bool detached = false;
    float zoom = 1.0f;
};

// One thing a musician does on the page: a drag of the widget labelled `label` (the first drawn
// after `after`, when given) by `move`, or a click when `move` is zero. Opening a list or a tab
// edits nothing; every other action edits at least one parameter.
struct Action {
    const char* label;
    ImVec2 move;
    const char* after = nullptr;
    bool opens = false;
};

const ui::WidgetRecord* find_after(HeadlessUi& ui, const std::string& label, const char* after) {
    bool seen = after == nullptr;
    for (const auto& w : ui.window().widgets.last_frame()) {
        if (seen && w.label == label) return &w;
        if (after && w.label == after) seen = true;
    }
    return nullptr;
}

void perform(HeadlessUi& ui, Page& page, const Action& a) {
    const auto body = page.body();
    ui.frame(body);
    ui.frame(body);
    const auto* w = find_after(ui, a.label, a.after);
    ASSERT_NE(w, nullptr) << a.label;
    const ImVec2 c = w->center();
    ui.move_pointer(c);
    ui.frame(body);
    ui.press(true);
    ui.frame(body);
    ui.move_pointer(ImVec2(c.x + a.move.x, c.y + a.move.y));
    ui.frame(body);
    ui.press(false);
    ui.frame(body);
    ui.move_pointer(ImVec2(5, 5));  // off every control, so that no hover lingers
    ui.frame(body);
}

// The commands the page sent while the actions were performed, in order.
std::vector<cmd::SetInstrumentParam> drive(Page& page, const std::vector<Action>& actions) {
    HeadlessUi ui(ImVec2(1500, 800));
    std::vector<cmd::SetInstrumentParam> sent;
    for (const auto& a : actions) {
        perform(ui, page, a);
        const auto now = params_sent(page.ch);
        EXPECT_EQ(now.empty(), a.opens) << a.label;
        sent.insert(sent.end(), now.begin(), now.end());
    }
    return sent;
}

// A note of half a second and its release through a fresh instrument on the engine's test back
// end, after the commands.
std::vector<float> render(nodes::InstrumentNodePtr node, const std::vector<cmd::SetInstrumentParam>& commands) {
    plix::test::TestEngine e(false, 256, 1);
    auto& s = e.state();
    auto track = model::Track::make_default();
    track.id = Uuid::new_v4();
    track.volume = 1.0f;
    s.project.tracks.push_back(std::move(track));
    s.track_node_index.push_back(s.rt_pool->add_node(std::move(node)));
    for (const auto& c : commands) e.send(c);
    e.backend.pump(256);
    e.send(cmd::LiveNoteOn{0, 45, 100});
    std::vector<float> out;
    for (int i = 0; i < 140; ++i) {
        if (i == 94) e.send(cmd::LiveNoteOff{0, 45});
        const auto b = e.backend.pump(256);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

double rms(const std::vector<float>& x) {
    double sum = 0;
    for (float v : x) sum += static_cast<double>(v) * v;
    return std::sqrt(sum / static_cast<double>(x.size()));
}

void expect_same_sound(Page& page, const std::vector<Action>& actions,
                       const std::function<nodes::InstrumentNodePtr()>& make) {
    const auto through_page = drive(page, actions);
    std::vector<cmd::SetInstrumentParam> direct;
    for (const auto& [id, v] : page.overrides) direct.push_back({0, id, v});

    const auto a = render(make(), through_page);
    const auto b = render(make(), direct);
    const auto plain = render(make(), {});
    ASSERT_EQ(a.size(), b.size());
    EXPECT_GT(rms(a), 1e-3) << "the patch sounds";
    std::size_t differing = 0, first = a.size();
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) {
            ++differing;
            first = std::min(first, i);
        }
    EXPECT_EQ(differing, 0u) << "first difference at sample " << first;
    std::size_t from_default = 0;
    for (std::size_t i = 0; i < a.size(); ++i) from_default += a[i] != plain[i];
    EXPECT_GT(from_default, a.size() / 2) << "the patch is not the default sound";
}

TEST(PolySynthPage, APatchMadeOnThePageSoundsLikeTheSameValuesSentDirectly) {
    Page page("builtin://polysynth", polysynth_descriptor_list());
    const std::vector<Action> actions = {
        {"Saw", {}, nullptr, true},  // OSC 1's model list
        {"CSaw", {}},
        {"Oct", {0, -20}},
        {"Semi", {0, 12}, "OSC 2"},
        {"Fine", {0, -10}},
        {"PW", {0, -15}, "OSC 2"},
        {"Warmth", {0, -30}},
        {"On", {}},
        {"Sqr", {}},
        {"Sub", {0, -20}},
        {"Noise", {0, -5}},
        {"Blend", {0, 20}},
        {"filter_plot", {-60, -20}},
        {"Drive", {0, -25}},
        {"Env", {0, 15}},
        {"Key", {0, -10}},
        {"Time", {0, -15}},
        {"Mix", {0, -20}, "DELAY"},
        {"Envelope", {40, 0}},
        {"Sustain", {0, 20}},
        {"LFO 1", {}, nullptr, true},
        {"Pit", {}},
        {"Amount", {0, -25}, "LFO 1"},
        {"Rate", {0, -20}, "LFO 1"},
        {"Res", {0, -20}},
        {"Width", {0, 20}},
    };
    expect_same_sound(page, actions, [] { return std::make_unique<synths::polysynth::PolySynth>(48000.0f); });
}

TEST(BassSynthPage, APatchMadeOnThePageSoundsLikeTheSameValuesSentDirectly) {
    Page page("builtin://bass-synth", bass_descriptor_list());
    const std::vector<Action> actions = {
        {"Saw", {}, "OSC 2", true},  // OSC 2's model list
        {"Morph", {}},
        {"Coarse", {0, 15}},
        {"Fine", {0, -10}, "OSC 2"},
        {"Timbre", {0, -20}, "OSC 2"},
        {"Warmth", {0, -25}},
        {"On", {}},
        {"Level", {0, -20}},
        {"Mix", {0, 25}},
        {"filter_plot", {-50, -25}},
        {"Keytrack", {0, -10}},
        {"Post", {0, -20}},
        {"Rate", {0, -20}, "Chorus"},
        {"Mix", {0, -30}, "Chorus"},
        {"Drive", {0, -20}, "Distortion"},
        {"Envelope", {30, 0}},
        {"Decay", {0, -15}, "AMP ENV"},
        {"MOD ENV", {}, nullptr, true},
        {"Pit", {}},
        {"Depth", {0, -20}, "MOD ENV"},
        {"Bass Mono", {}},
        {"Resonance", {0, -20}},
    };
    expect_same_sound(page, actions, [] { return std::make_unique<synths::bass_synth::BassSynth>(48000.0f); });
}

}  // namespace
}  // namespace plix::synth_panels::test
