#pragma once
// The master panel's parts without the application: the project, the window's panels and the console
// state of the test, the engine's commands caught on a channel of the test, scripted file
// dialogs, and the toolkit run headless.

#include "../support/scripted_file_dialogs.hpp"
#include "../ui/headless_ui.hpp"

#include "app/master_panel_context.hpp"
#include "commands/engine_command.hpp"
#include "document/project_document.hpp"
#include "engine_link/engine_link.hpp"
#include "mixbus/meters.hpp"
#include "mixbus/mix_bus.hpp"
#include "model/effect_names.hpp"
#include "devices/add_fx_menu.hpp"
#include "document/master_chain.hpp"
#include "ui/context.hpp"
#include "devices/mod_requests.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plix::master_panel::test {

// The add-effect menu's row of a built-in effect.
inline const devices::fx::BuiltinFxRow& row(std::string_view label) {
    for (const auto& r : devices::fx::builtin_fx_rows())
        if (r.label == label) return r;
    throw std::runtime_error(std::string(label));
}

// The ratio of relative luminances of two opaque colours.
inline double contrast(ImU32 a, ImU32 b) {
    const auto luminance = [](ImU32 c) {
        const auto lin = [](unsigned v) {
            const double x = v / 255.0;
            return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * lin((c >> IM_COL32_R_SHIFT) & 0xFF) + 0.7152 * lin((c >> IM_COL32_G_SHIFT) & 0xFF) +
               0.0722 * lin((c >> IM_COL32_B_SHIFT) & 0xFF);
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A glyph of the frame, its ink and the last opaque fill drawn under its middle before it.
struct InkOnGround {
    ImU32 ink = 0;
    std::optional<ImU32> ground;
    ImVec2 at;
};

// The glyphs drawn with their middle inside the rectangle, each with what lies under it.
inline std::vector<InkOnGround> glyphs_on_ground(const ui::test::HeadlessUi& ui, ImVec2 min, ImVec2 max) {
    const ImTextureID font = ImGui::GetIO().Fonts->TexID;
    const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
    const auto covers = [](const ui::test::DrawnTriangle& t, ImVec2 p) {
        const auto side = [](ImVec2 a, ImVec2 b, ImVec2 q) { return (b.x - a.x) * (q.y - a.y) - (b.y - a.y) * (q.x - a.x); };
        const float d1 = side(t.a, t.b, p), d2 = side(t.b, t.c, p), d3 = side(t.c, t.a, p);
        return !((d1 < 0 || d2 < 0 || d3 < 0) && (d1 > 0 || d2 > 0 || d3 > 0));
    };
    const auto& drawn = ui.triangles();
    std::vector<InkOnGround> out;
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        const auto& t = drawn[i];
        if (t.texture != font || (t.uv.x == white.x && t.uv.y == white.y)) continue;
        const ImVec2 mid((t.a.x + t.b.x + t.c.x) / 3, (t.a.y + t.b.y + t.c.y) / 3);
        if (mid.x < min.x || mid.x > max.x || mid.y < min.y || mid.y > max.y) continue;
        InkOnGround g{t.colour, std::nullopt, mid};
        for (std::size_t k = 0; k < i; ++k) {
            const auto& f = drawn[k];
            const bool fill = f.uniform && f.uv.x == white.x && f.uv.y == white.y;
            if (fill && ((f.colour >> IM_COL32_A_SHIFT) & 0xFF) == 255 && covers(f, mid)) g.ground = f.colour;
        }
        out.push_back(g);
    }
    return out;
}

// A slot of that name with no values.
inline model::FxSlotData named_slot(const char* name, bool bypass = false) {
    model::FxSlotData s;
    s.fx_type = name;
    s.bypass = bypass;
    return s;
}

// The engine's chain against the interface's: kinds (`plugin_kind` for the plug-in slots), bypass
// flags, and the values of built-in effects, which lead what the effect's state holds.
inline void expect_engine_follows(const std::vector<model::FxSlotData>& ui, const mixbus::EffectChain& engine,
                                  model::FxKind plugin_kind, const std::string& step) {
    ASSERT_EQ(engine.effects.size(), ui.size()) << step;
    for (std::size_t i = 0; i < ui.size(); ++i) {
        const bool file = document::master_chain::is_file_effect(ui[i]);
        EXPECT_EQ(engine.effects[i]->get_state().fx_type.tag, file ? plugin_kind : model::fx_kind_from_name(ui[i].fx_type))
            << step << " slot " << i;
        EXPECT_EQ(engine.effects[i]->is_bypassed(), ui[i].bypass) << step << " slot " << i;
        if (file) continue;
        auto held = engine.effects[i]->get_state().values;
        held.resize(std::min(held.size(), ui[i].values.size()));
        EXPECT_EQ(held, ui[i].values) << step << " slot " << i;
    }
}

class MasterFixture : public ::testing::Test {
protected:
    MasterFixture() : link(make_tx()) {
        dialogs_owner = std::make_unique<plix::test::ScriptedFileDialogs>();
        dialogs = dialogs_owner.get();
        file_dialogs = std::move(dialogs_owner);
    }

    app::MasterPanelContext ctx() {
        auto& state = document.state;
        return {{state.tracks, state.selected_track}, state.return_buses, state.master_volume, state.master_fx,
                state.master_console, state.metering_mode, state.held_back_plugins, document::EditInlet{document, [this] { return edit_target(); }},
                link.command_tx, link.view(), panels,         prefs,      console,      layout_before,
                plugin_factories, pick_plugin_file, pick_script_fx_file, pick_lv2_bundle, file_dialogs, file_picks, export_jobs, export_settings};
    }

    // What the document's edits change: the test's project and engine channel, the master chain
    // replaced by its own rule.
    document::EditTarget edit_target() {
        document::LoaderPort port;
        port.replace_master_chain = document::master_chain::replacer(link.command_tx, port.sample_rate, &console.parked_master_fx);
        port.mark_clean = [this] { document.state.project_dirty = false; };
        return document::EditTarget{document, link.command_tx, std::move(port)};
    }

    // A window of the panel's size holding `body`.
    std::function<void()> in_window(std::function<void()> body, ImVec2 size = ImVec2(80, 700)) {
        return [this, body = std::move(body), size] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(size);
            ImGui::Begin("master_test", nullptr, ImGuiWindowFlags_NoDecoration);
            body();
            ImGui::End();
            // As the window's frame does: a file chooser opened meanwhile is polled.
            (void)file_picks.poll(file_dialogs.get());
        };
    }

    std::vector<commands::EngineCommand> sent() {
        std::vector<commands::EngineCommand> out;
        while (auto c = rx->try_recv()) out.push_back(std::move(*c));
        return out;
    }
    template <class C>
    std::vector<C*> sent_of(std::vector<commands::EngineCommand>& all) {
        std::vector<C*> out;
        for (auto& c : all)
            if (auto* x = c.get_if<C>()) out.push_back(x);
        return out;
    }
    std::vector<devices::ChainEdit> notices() {
        std::vector<devices::ChainEdit> out;
        ui.frame([&] { out = std::exchange(document.chain_edits, {}); });
        return out;
    }
    bool drawn(const std::string& label) {
        for (const auto& w : ui.window().widgets.this_frame())
            if (w.label == label) return true;
        return false;
    }

    commands::CommandSender make_tx() {
        auto [t, r] = rt::unbounded<commands::EngineCommand>();
        rx = std::make_unique<commands::CommandReceiver>(std::move(r));
        return t;
    }

    ui::test::HeadlessUi ui{ImVec2(1600, 900)};
    std::unique_ptr<commands::CommandReceiver> rx;
    document::Document document;
    engine_link::EngineLink link;
    view_state::PanelsViewState panels;
    settings::SettingsHolder prefs;
    app::MasterConsoleState console;
    std::optional<app::PanelLayout> layout_before;
    std::optional<project::PluginFactories> plugin_factories;
    ui::FileChooser pick_plugin_file;
    ui::FileChooser pick_script_fx_file;
    ui::FileChooser pick_lv2_bundle;
    std::unique_ptr<plix::test::ScriptedFileDialogs> dialogs_owner;
    plix::test::ScriptedFileDialogs* dialogs = nullptr;
    app::FilePicks file_picks;
    std::unique_ptr<app::FileDialogs> file_dialogs;
    export_jobs::ExportJobs export_jobs;
    export_jobs::ExportSettings export_settings;
};

}  // namespace plix::master_panel::test
