/*
 * Draws one modulator section per frame inside a child region of a headless window and gathers the
 * commands it sends. A test builds a modulator with modulator_of, hands it to a SectionRig, makes
 * gestures by widget label and then reads the channel. Gestures draw their own frames, while
 * widget and shows_prefix look at the frame just drawn, so frame() has to come before them. The
 * section works on the rig's own modulator, so edits remain there between frames.
 */
#pragma once
// One kind section of a modulator's detail editor drawn alone inside a card-sized region, with its
// commands landing in a channel the test reads, and pointer gestures on the controls it logs.

#include "../ui/headless_ui.hpp"

#include "commands/engine_command.hpp"
#include "rt/channel.hpp"
#include "devices/modulators/section_rows.hpp"
#include "devices/modulators/sections.hpp"
#include "ui/painting.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace plix::devices::modulators::test {

namespace cmd = commands::cmd;
using Kind = model::ModSourceKind;

inline model::LiveModulator modulator_of(Kind kind, std::vector<float> params = {},
                                         std::optional<std::string> script_path = std::nullopt) {
    model::LiveModulator m;
    m.id = Uuid::new_v4();
    m.source_kind = kind;
    m.params = std::move(params);
    m.script_path = std::move(script_path);
    return m;
}

// The section of the five kinds these sections serve.
inline void draw_section(Kind kind, const SectionArgs& args) {
    switch (kind) {
        case Kind::Adsr: adsr_section(args); break;
        case Kind::Random: random_section(args); break;
        case Kind::Macro: macro_section(args); break;
        case Kind::Script: script_section(args); break;
        case Kind::Sidechain: sidechain_section(args); break;
        // FAIL ends the function with a plain return, which works only because it returns void.
        // The test is marked as failed and nothing is drawn.
        default: FAIL() << "not a kind drawn here";
    }
}

// The two owners differ in both kind and index, so a command sent to the wrong rack shows up in
// either field.
inline constexpr commands::RackLocation track_rack{0, 3};
inline constexpr commands::RackLocation master_rack{2, 0};

class SectionRig {
public:
    // The body lambda holds this, so the rig must not be moved or copied after it is built.
    explicit SectionRig(model::LiveModulator m, commands::RackLocation owner = track_rack, MonitorReading monitor = {})
        : ui(ImVec2(700, 500)), modulator(std::move(m)), owner(owner), monitor(monitor) {
        auto [t, r] = rt::unbounded<commands::EngineCommand>();
        tx = std::move(t);
        rx = std::move(r);
        body = [this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
            ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration);
            ui::set_panel_zoom(1.0f);
            ImGui::BeginChild("editor", ImVec2(320, 360), false, ImGuiWindowFlags_NoBackground);
            if (before_section) before_section();
            // Written with this-> because the constructor's parameters owner and monitor hide the
            // members, and the lambda captures this alone. Reading the members also lets a test
            // change them between frames.
            draw_section(modulator.source_kind, SectionArgs{modulator, this->owner, 2, tx, this->monitor, std::nullopt});
            if (after_section) after_section();
            ImGui::EndChild();
            ImGui::End();
        };
    }

    void frame() { ui.frame(body); }

    // The nth widget of the frame just drawn logged as `label`, in drawing order.
    const ui::WidgetRecord* widget(const std::string& label, std::size_t nth = 0) {
        // The count drops only on a matching label, as && stops early. With labels A, B, A and nth
        // 1, the first A lowers it to 0 and the second is returned.
        for (const auto& w : ui.window().widgets.this_frame())
            if (w.label == label && nth-- == 0) return &w;
        return nullptr;
    }
    bool shows_prefix(const std::string& prefix) {
        for (const auto& w : ui.window().widgets.this_frame())
            if (w.label.rfind(prefix, 0) == 0) return true;
        return false;
    }

    // Presses the nth widget logged as `label`, moves by `move` (none: a click), releases; false
    // when no such widget was drawn.
    bool gesture(const std::string& label, ImVec2 move = ImVec2(0, 0), std::size_t nth = 0) {
        frame();
        const auto* w = widget(label, nth);
        if (!w) return false;
        // Copied now, since the frames below refill the log that w points into.
        const ImVec2 c = w->center();
        ui.move_pointer(c);
        frame();
        ui.press(true);
        frame();
        // A plain click skips this frame, so press and release happen at the same place.
        if (move.x != 0 || move.y != 0) {
            ui.move_pointer(ImVec2(c.x + move.x, c.y + move.y));
            frame();
        }
        ui.press(false);
        frame();
        // Outside the 320 by 360 region, so no control in the section stays hovered.
        ui.move_pointer(ImVec2(690, 490));
        frame();
        return true;
    }

    std::vector<commands::EngineCommand> sent() {
        std::vector<commands::EngineCommand> out;
        while (auto c = rx.try_recv()) out.push_back(std::move(*c));
        return out;
    }
    std::vector<cmd::SetModulatorParam> param_sends() {
        // Empties the channel like sent(), so commands of other types are lost; call sent()
        // instead when those matter too.
        std::vector<cmd::SetModulatorParam> out;
        for (auto& c : sent())
            if (const auto* p = c.get_if<cmd::SetModulatorParam>()) out.push_back(*p);
        return out;
    }

    ui::test::HeadlessUi ui;
    model::LiveModulator modulator;
    commands::RackLocation owner;
    MonitorReading monitor;
    commands::CommandSender tx;
    commands::CommandReceiver rx;
    // Optional hooks, run inside the child region just before and after the section, for example
    // to read the cursor position there.
    std::function<void()> before_section, after_section;
    std::function<void()> body;
};

}  // namespace plix::devices::modulators::test
