#pragma once
// What the effect-panel tests share: a headless window, a recording command channel, a slot
// with its panel arguments and the open project that holds it, and drags on logged widgets.

#include "../param_controls/commands_fixture.hpp"
#include "../param_controls/fixture.hpp"
#include "../param_controls/panel_document.hpp"

#include "builtin_fx/factory.hpp"

#include "devices/fx/panels.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace plix::devices::fx::test {

using devices::test::HeadlessUi;
using devices::test::in_window;
using devices::test::PanelDocument;
using devices::test::RecordingChannel;
namespace cmd = commands::cmd;

inline FxParamTarget track_target(std::uint64_t track) { return {FxParamTarget::Tag::Track, track, 0, 0}; }
inline FxParamTarget return_target(std::uint64_t bus) { return {FxParamTarget::Tag::ReturnBus, bus, 0, 0}; }
inline FxParamTarget master_target() { return {FxParamTarget::Tag::Master, 0, 0, 0}; }

// One slot on track 1, slot 2 (unless the test says otherwise), with its panel's arguments. The
// project's record holds the slot as the panel shows it at each frame, so that the panel's edits
// reach the engine through the document, as in the window.
struct PanelRig {
    explicit PanelRig(std::string fx_type, std::vector<float> values = {}) {
        slot.fx_type = std::move(fx_type);
        slot.values = std::move(values);
    }
    FxPanelArgs args() {
        project.hold(target, slot_index, slot, builtin_fx::value_table_for_name(slot.fx_type));
        project.hand_over();
        return {slot, ch.tx, target, slot_index, taps, sidechain, rate, project_seed, track_id};
    }
    std::function<void()> body(void (*panel)(FxPanelArgs&), ImVec2 size = ImVec2(1000, 700)) {
        return [this, panel, size] {
            in_window(
                [&] {
                    auto a = args();
                    panel(a);
                },
                size);
        };
    }
    model::FxSlotData slot;
    RecordingChannel ch;
    PanelDocument project{ch.tx};
    FxParamTarget target = track_target(1);
    std::uint64_t slot_index = 2;
    const mixbus::SpectrumTapTable* taps = nullptr;
    std::optional<SidechainSources> sidechain;
    float rate = 48000.0f;
    std::uint64_t project_seed = model::kDefaultRandomSeed;
    std::string track_id;
};

// Clicks a widget of `body` once the log has caught up with it.
inline bool click(HeadlessUi& ui, const std::function<void()>& body, const std::string& label) {
    ui.frame(body);
    return ui.click(label, body);
}

// Presses the widget logged as `label`, moves the pointer by `move` in one frame and releases.
inline void drag(HeadlessUi& ui, const std::function<void()>& body, const std::string& label, ImVec2 move) {
    // Two frames: the log then holds this body's widgets, not the previous body's.
    ui.frame(body);
    ui.frame(body);
    const auto* w = ui.window().widgets.find(label);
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

// The parameter index and value of a single-parameter effect command of any location.
struct SentParam {
    std::uint64_t param = 0;
    float value = 0.0f;
};
inline std::optional<SentParam> single_param(const commands::EngineCommand& c) {
    if (const auto* t = c.get_if<cmd::SetTrackEffectParam>()) return SentParam{t->param, t->value};
    if (const auto* r = c.get_if<cmd::SetReturnBusEffectParam>()) return SentParam{r->param, r->value};
    if (const auto* m = c.get_if<cmd::SetMasterEffectParam>()) return SentParam{m->param, m->value};
    if (const auto* s = c.get_if<cmd::SetSequencedFxRowBaseValue>()) return SentParam{s->param, s->value};
    return std::nullopt;
}

}  // namespace plix::devices::fx::test
