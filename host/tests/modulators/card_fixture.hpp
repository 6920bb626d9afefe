#pragma once
// One modulator card drawn alone, as a drawer draws it, with its commands landing in a channel
// the test reads and a routing section that only notes what the body asked of it.

#include "../ui/headless_ui.hpp"

#include "commands/engine_command.hpp"
#include "rt/channel.hpp"
#include "ui/icons.hpp"
#include "devices/modulators/card.hpp"
#include "ui/painting.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace plix::devices::modulators::test {

namespace cmd = commands::cmd;

inline model::LiveModulator named_modulator(model::ModSourceKind kind, std::string name) {
    model::LiveModulator m;
    m.id = Uuid::new_v4();
    m.source_kind = kind;
    m.name = std::move(name);
    return m;
}

inline model::LiveModRouting routing_to(model::LiveModTarget::Kind kind, float amount = 0.5f) {
    model::LiveModRouting r;
    r.target.kind = kind;
    r.amount = amount;
    return r;
}

class CardRig {
public:
    explicit CardRig(model::LiveModulator m, commands::RackLocation rack = {0, 2}, std::size_t position = 0)
        : ui(ImVec2(1400, 600)), modulator(std::move(m)), rack(rack), position(position) {
        auto [t, r] = rt::unbounded<commands::EngineCommand>();
        tx = std::move(t);
        rx = std::move(r);
        routing.header = [this](model::LiveModulator&) { ++headers; };
        routing.columns = [this](model::LiveModulator&, std::optional<std::size_t>& remove) {
            remove = std::exchange(remove_next, std::nullopt);
        };
        body = [this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
            ImGui::Begin("drawer", nullptr, ImGuiWindowFlags_NoDecoration);
            ui::set_panel_zoom(zoom);
            if (before_card) before_card();
            ImGui::SetCursorScreenPos(ImVec2(20, 20));
            modulator_rack_panel({modulator, this->rack, this->position, tx, {}, removal, &routing, [this] { ++changes; }, &switched});
            ImGui::End();
        };
    }

    void frame() { ui.frame(body); }
    bool click(const std::string& label) { return ui.click(label, body); }
    // The widget of this label in the frame drawn last.
    const ui::WidgetRecord* widget(const std::string& label) {
        for (const auto& w : ui.window().widgets.this_frame())
            if (w.label == label) return &w;
        return nullptr;
    }
    std::string uid() const { return modulator.id.to_string(); }
    // The card as the last frame drew it.
    ImVec2 card_extent() {
        const auto* w = widget("mod_card_" + uid());
        return w ? ImVec2(w->max.x - w->min.x, w->max.y - w->min.y) : ImVec2(0, 0);
    }
    // A secondary click at `p` over two frames.
    void secondary_click(ImVec2 p) {
        ui.move_pointer(p);
        frame();
        ImGui::GetIO().MouseDown[1] = true;
        frame();
        ImGui::GetIO().MouseDown[1] = false;
        frame();
    }
    std::vector<commands::EngineCommand> sent() {
        std::vector<commands::EngineCommand> out;
        while (auto c = rx.try_recv()) out.push_back(std::move(*c));
        return out;
    }
    template <class C>
    static std::size_t count_of(const std::vector<commands::EngineCommand>& cmds) {
        std::size_t n = 0;
        for (const auto& c : cmds) n += c.template get_if<C>() ? 1 : 0;
        return n;
    }

    ui::test::HeadlessUi ui;
    model::LiveModulator modulator;
    commands::RackLocation rack;
    std::size_t position;
    commands::CommandSender tx;
    commands::CommandReceiver rx;
    RoutingSection routing;
    std::optional<Uuid> removal;
    std::optional<Uuid> switched;  // the modulator a power click asks the drawer to switch
    std::optional<std::size_t> remove_next;  // the removal the routing columns report next
    float zoom = 1.0f;
    int headers = 0;  // how often the body drew the routing head
    int changes = 0;  // how often the card told of a project change
    std::function<void()> before_card;
    std::function<void()> body;
};

}  // namespace plix::devices::modulators::test
