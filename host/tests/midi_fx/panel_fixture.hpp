#pragma once
// A MIDI-effect panel drawn alone, as the chain draws it (the record for the hooks stored first,
// inside a card-sized area), with its commands landing in a channel the test reads; and the
// table checks every kind's panel must pass, one row per kind:
//   - a short list is padded with the kind's defaults and nothing is sent;
//   - turning each named knob (or clicking each named button) sends exactly one
//     SetMidiEffectParam, with the slot's address and the index the row gives, and stores the
//     sent value in the list.
// A kind's own test file adds its rows with check_kind_row().

#include "../ui/headless_ui.hpp"

#include "commands/engine_command.hpp"
#include "rt/channel.hpp"
#include "devices/midi_fx/mod.hpp"
#include "devices/midi_fx/panels.hpp"
#include "ui/painting.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace plix::devices::midi_fx_panels::test {

namespace cmd = commands::cmd;

class PanelRig {
public:
    explicit PanelRig(model::MidiFxSlotData s, std::uint64_t track = 3, std::uint64_t slot_index = 1,
                      ImVec2 window = ImVec2(900, 700))
        : ui(window), slot(std::move(s)), track(track), slot_index(slot_index) {
        auto [t, r] = rt::unbounded<commands::EngineCommand>();
        tx = std::move(t);
        rx = std::move(r);
        body = [this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
            ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration);
            ui::set_panel_zoom(1.0f);
            const float w = midi_fx_card_width(slot.fx_type.kind);
            ImGui::BeginChild("card", ImVec2(w - 8, 264 - 33), false, ImGuiWindowFlags_NoBackground);
            MidiFxPanelCtx::store({slot.fx_type, this->track, this->slot_index});
            kind_panel(slot, tx, this->track, this->slot_index);
            ImGui::EndChild();
            ImGui::End();
        };
    }

    void frame() { ui.frame(body); }
    bool click(const std::string& label) { return ui.click(label, body); }
    const ui::WidgetRecord* widget(const std::string& label) { return ui.window().widgets.find(label); }
    // The nth widget of the frame just drawn logged as `label`, in drawing order (a knob's caption, or
    // an option button showing the same word, is logged under the knob's label too).
    const ui::WidgetRecord* widget(const std::string& label, std::size_t nth) {
        for (const auto& w : ui.window().widgets.this_frame())
            if (w.label == label && nth-- == 0) return &w;
        return nullptr;
    }
    // Clicks the nth widget logged as `label` over three frames; false when none was drawn.
    bool click(const std::string& label, std::size_t nth) {
        frame();
        const auto* w = widget(label, nth);
        if (!w) return false;
        ui.move_pointer(w->center());
        frame();
        ui.press(true);
        frame();
        ui.press(false);
        frame();
        return true;
    }

    std::vector<commands::EngineCommand> sent() {
        std::vector<commands::EngineCommand> out;
        while (auto c = rx.try_recv()) out.push_back(std::move(*c));
        return out;
    }
    std::vector<cmd::SetMidiEffectParam> param_sends() {
        std::vector<cmd::SetMidiEffectParam> out;
        for (auto& c : sent())
            if (const auto* p = c.get_if<cmd::SetMidiEffectParam>()) out.push_back(*p);
        return out;
    }

    // Presses the widget logged as `label`, moves the pointer by `move` in one frame, releases.
    // False when no such widget was drawn.
    bool drag(const std::string& label, ImVec2 move, std::size_t nth = 0) {
        frame();
        const auto* w = widget(label, nth);
        if (!w) return false;
        const ImVec2 c = w->center();
        ui.move_pointer(c);
        frame();
        ui.press(true);
        frame();
        ui.move_pointer(ImVec2(c.x + move.x, c.y + move.y));
        frame();
        ui.press(false);
        frame();
        ui.move_pointer(ImVec2(2, 2));
        frame();
        return true;
    }

    ui::test::HeadlessUi ui;
    model::MidiFxSlotData slot;
    std::uint64_t track;
    std::uint64_t slot_index;
    commands::CommandSender tx;
    commands::CommandReceiver rx;
    std::function<void()> body;
};

inline model::MidiFxSlotData slot_of(model::MidiFxKind kind, std::vector<float> values = {}) {
    return {model::MidiFxType::of(kind), false, std::move(values)};
}

// One control of a kind's panel and the parameter index its change must carry.
struct ControlCase {
    const char* label;  // as the widget log names it
    std::uint64_t index;
    // Turned by a drag up of this many points, or clicked when 0.
    float drag_up = 60.0f;
    // Values to start the list from (the kind's defaults when empty), e.g. a mode that shows the
    // control.
    std::vector<float> start = {};
    // Which of the widgets logged under the label, in drawing order.
    std::size_t nth = 0;
};

struct KindRow {
    model::MidiFxKind kind;
    std::vector<float> short_list;  // fewer values than the kind has
    std::vector<ControlCase> controls;
};

// The checks of one row; failures name the kind and the control.
inline void check_kind_row(const KindRow& row) {
    const std::string kind_name = slot_display_name(model::MidiFxType::of(row.kind)).name;
    SCOPED_TRACE(kind_name);
    {
        PanelRig rig(slot_of(row.kind, row.short_list));
        rig.frame();
        rig.frame();
        std::vector<float> expected = row.short_list;
        const auto defaults = kind_defaults(row.kind);
        for (std::size_t i = expected.size(); i < defaults.size(); ++i) expected.push_back(defaults[i]);
        EXPECT_EQ(rig.slot.parameters, expected) << "padded with the kind's defaults";
        EXPECT_TRUE(rig.sent().empty()) << "padding sends nothing";
    }
    for (const auto& c : row.controls) {
        SCOPED_TRACE(c.label);
        std::vector<float> start = c.start;
        if (start.empty()) start.assign(kind_defaults(row.kind).begin(), kind_defaults(row.kind).end());
        PanelRig rig(slot_of(row.kind, start));
        rig.frame();
        rig.sent();
        const bool found = c.drag_up != 0 ? rig.drag(c.label, ImVec2(0, -c.drag_up), c.nth) : rig.click(c.label, c.nth);
        ASSERT_TRUE(found) << "no control " << c.label;
        const auto sends = rig.param_sends();
        ASSERT_EQ(sends.size(), 1u);
        EXPECT_EQ(sends[0].track, rig.track);
        EXPECT_EQ(sends[0].slot, rig.slot_index);
        EXPECT_EQ(sends[0].param, c.index);
        ASSERT_LT(c.index, rig.slot.parameters.size());
        EXPECT_EQ(rig.slot.parameters[c.index], sends[0].value) << "the list holds what was sent";
    }
}

}  // namespace plix::devices::midi_fx_panels::test
