/*
 * Each choice in this menu leaves through the caller's services; nothing here changes a track.
 * Built-in entries come from a fixed table and can be clicked where the instrument factory knows
 * their URI, while scanned plug-ins go to the loader on the click. A plug-in file takes two steps:
 * the menu opens the chooser, and instrument_menu_answers, called each frame outside the menu,
 * hands the chosen path to the loader.
 */
#include "devices/instrument_menu.hpp"

#include "nodes/instrument_factory.hpp"
#include "ui/icons.hpp"
#include "ui/widgets.hpp"

#include <imgui.h>

#include <fmt/format.h>

#include <algorithm>

namespace plix::devices {

// The modal synthesizer is "Modal" here as in the browser and the device chain, one name everywhere.
const std::vector<BuiltinMenuEntry>& builtin_menu_entries() {
    static const std::vector<BuiltinMenuEntry> entries = {
        {0xEA8A, "Bass Synth", "builtin://bass-synth"},     {0xE9C8, "Polysynth", "builtin://polysynth"},
        {0xE9C8, "Piano", "builtin://piano-synth"},         {0xE33C, "Violin", "builtin://violin-synth"},
        {0xE5D2, "Reed", "builtin://reed-synth"},           {0xE340, "Flute", "builtin://flute-synth"},
        {0xEA8A, "Guitar", "builtin://guitar-synth"},       {0xEA8A, "Plucked", "builtin://plucked-synth"},
        {0xE340, "Harp", "builtin://harp-synth"},           {0xE0CE, "Modal", "builtin://modal-synth"},
        {0xE3EE, "Scratch Deck", "builtin://scratch-deck"}, {0xE79E, "Alchemy", "builtin://alchemy"},
        {0xE6A2, "Iris", "builtin://iris"},                 {0, "ZIRKAN", "builtin://zirka"},
    };
    return entries;
}

std::string builtin_menu_label(const BuiltinMenuEntry& e) {
    return e.glyph ? ui::icons::text(e.glyph) + " " + e.label : std::string(e.label);
}

namespace {

// The key that joins the two halves of a file choice: the menu opens the chooser under it and
// instrument_menu_answers asks for the answer under it, so both must build it the same way. The
// index keeps the tracks' choices apart; track 3 gives "instrument plugin 3".
std::string plugin_purpose(std::uint64_t track_index) { return fmt::format("instrument plugin {}", track_index); }

}  // namespace

void instrument_menu_answers(std::uint64_t track_index, const InstrumentMenuServices& services) {
    if (!services.pick_plugin_file) return;
    // A chosen file brings no display name, so none is passed and the loader names the instrument;
    // a scanned plug-in passes its own name instead.
    if (auto path = services.pick_plugin_file(plugin_purpose(track_index)).taken(); path && services.load_plugin)
        services.load_plugin(track_index, *path, std::nullopt);
}

void instrument_creation_menu(std::uint64_t track_index, const InstrumentMenuServices& services) {
    ImGui::TextDisabled("\u2500 Built-in \u2500");
    const auto& builtins = nodes::instrument_constructors().builtins;
    for (const auto& e : builtin_menu_entries()) {
        const std::string label = builtin_menu_label(e);
        // The URI is the key into the factory's table: an entry whose URI is not found there stays
        // visible, but greyed and without effect.
        const bool available = builtins.contains(e.uri);
        if (!available) ImGui::BeginDisabled();
        const bool clicked = ImGui::Button(label.c_str());
        if (!available) ImGui::EndDisabled();
        ui::log_last_item(label);
        // ImGui reports no hover on a disabled item without this flag. The test means the last
        // item drawn, so no other widget may come between the button and this line.
        if (!available && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip("Not available in this build");
        // The document builds the instrument, hands it to the engine and records the step.
        if (clicked && available) {
            if (services.builtin_placed) services.builtin_placed(track_index, e);
            ImGui::CloseCurrentPopup();
        }
    }
    ImGui::Separator();
    ImGui::TextDisabled("\u2500 External \u2500");
    const std::string load_label = ui::icons::text(ui::icons::folder) + " Load CLAP/VST3...";
    const bool load = ImGui::Button(load_label.c_str());
    ui::log_last_item(load_label);
    if (load) {
        ImGui::CloseCurrentPopup();
        if (services.pick_plugin_file) services.pick_plugin_file(plugin_purpose(track_index)).open();
    }
    // These pointers lead into the caller's scan list, which must therefore stay unchanged until
    // the submenu below is drawn.
    std::vector<const settings::ScannedPlugin*> instruments;
    if (services.scanned)
        for (const auto& p : *services.scanned)
            if (p.category == settings::PluginCategory::Instrument) instruments.push_back(&p);
    if (instruments.empty()) return;
    ImGui::Separator();
    const std::string scanned_label = ui::icons::text(ui::icons::magnifying_glass) + " Scanned Instruments";
    const bool open = ImGui::BeginMenu(scanned_label.c_str());
    ui::log_last_item(scanned_label);
    if (open) {
        scanned_instruments_menu(instruments, track_index, services);
        ImGui::EndMenu();
    }
}

void scanned_instruments_menu(const std::vector<const settings::ScannedPlugin*>& instruments,
                              std::uint64_t track_index, const InstrumentMenuServices& services) {
    // A long scan scrolls inside at most 260 points.
    const float rows = ImGui::GetFrameHeightWithSpacing() * static_cast<float>(instruments.size());
    // The height follows the number of rows between 64 and 260 points: with rows of 25 points, 2
    // plug-ins ask for 50 and get 64, while 20 ask for 500 and get 260.
    ImGui::BeginChild("scanned_instruments", ImVec2(320, std::max(64.0f, std::min(260.0f, rows))), false);
    for (const auto* p : instruments) {
        const std::string label = fmt::format("{}  [{}]", p->name, p->format);
        const bool clicked = ImGui::Button(label.c_str());
        ui::log_last_item(label);
        if (clicked) {
            if (services.load_plugin) services.load_plugin(track_index, p->path, p->name);
            ImGui::CloseCurrentPopup();
        }
    }
    // ImGui wants this call whatever BeginChild returned, unlike EndMenu, which is called only for
    // an open menu.
    ImGui::EndChild();
}

}  // namespace plix::devices
