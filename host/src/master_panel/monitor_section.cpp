/*
 * Draws the console's row of four cells and fills the first one with the listening controls.
 * Listen mode, dim and mute live in the console state: a click writes the new value there and then
 * sends it as a command. Polarity is only read from the project settings here, and a click becomes
 * a record change handed to the edit inlet.
 */
#include "master_panel/monitor_section.hpp"

#include "commands/areas/mixer.hpp"
#include "document/edit_inlet.hpp"
#include "master_panel/loudness_target.hpp"
#include "master_panel/master_export.hpp"
#include "master_panel/reference_track.hpp"
#include "master_panel/section_frame.hpp"
#include "model/master_console.hpp"
#include "ui/widgets.hpp"

#include <algorithm>
#include <string>

namespace plix::master_panel {

namespace {

template <class C>
void send(commands::CommandSender* tx, C command) {
    // The result is dropped: a command that could not be sent is not retried, and the caller's
    // console state has already changed by then. Without a sender the click changes the console
    // state alone.
    if (tx) (void)tx->try_send(command);
}

void monitor_mode_button(commands::CommandSender* tx, app::MasterConsoleState& console, std::uint8_t mode) {
    // The labels are string views, which promise no terminating null, so a string is made for
    // `c_str()`. `mode` indexes the table unchecked and must stay within 0 to 6.
    const std::string label(listen_mode_labels[mode]);
    if (console_toggle(label.c_str(), console.monitor_mode == mode, console_green, ImVec2(60, 22))) {
        console.monitor_mode = mode;
        send(tx, commands::cmd::SetListenMode{mode});
    }
}

void monitor_mode_grid(commands::CommandSender* tx, app::MasterConsoleState& console) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, 4));
    // Values are listen modes, -1 an empty cell. The first row reads Stereo, Mono, Swap L↔R, which
    // puts mode 6 beside mode 1.
    constexpr int rows[3][3] = {{0, 1, 6}, {2, 3, -1}, {4, 5, -1}};
    for (const auto& row : rows) {
        bool first = true;
        for (int mode : row) {
            if (mode < 0) continue;
            if (!first) ImGui::SameLine();
            first = false;
            monitor_mode_button(tx, console, static_cast<std::uint8_t>(mode));
        }
    }
    ImGui::PopStyleVar();
}

bool monitor_toggle_button(const char* text, bool on, ImU32 accent) { return console_toggle(text, on, accent, ImVec2(80, 22)); }

// ImGui adds its item spacing around each dummy, so the visible gaps are larger than the two
// heights given.
void spaced_separator(float before, float after) {
    ImGui::Dummy(ImVec2(0, before));
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0, after));
}

}  // namespace

void monitor_section(commands::CommandSender* tx, const document::EditInlet* edits, app::MasterConsoleState& console,
                     const model::MasterConsoleSettings& settings) {
    monitor_mode_grid(tx, console);
    spaced_separator(6, 4);
    if (monitor_toggle_button("DIM \u221220 dB", console.monitor_dim, console_blue)) {
        console.monitor_dim = !console.monitor_dim;
        send(tx, commands::cmd::SetMonitorDim{console.monitor_dim});
    }
    if (monitor_toggle_button("MUTE", console.monitor_mute, console_red)) {
        console.monitor_mute = !console.monitor_mute;
        send(tx, commands::cmd::SetMonitorMute{console.monitor_mute});
    }
    spaced_separator(4, 4);
    ui::label_sized("Polarity", 10, console_secondary);
    // The polarity is the project's: each click is one step, which the document writes and sends.
    if (monitor_toggle_button("\u00d8 L", settings.monitor_polarity_l, console_red) && edits)
        edits->apply(document::action::RecordChange{
            {}, {.monitor_polarity_l = settings.monitor_polarity_l}, {.monitor_polarity_l = !settings.monitor_polarity_l}});
    ImGui::SameLine();
    // The button stands left of `&&` so that it is drawn even without an inlet.
    if (monitor_toggle_button("\u00d8 R", settings.monitor_polarity_r, console_red) && edits)
        edits->apply(document::action::RecordChange{
            {}, {.monitor_polarity_r = settings.monitor_polarity_r}, {.monitor_polarity_r = !settings.monitor_polarity_r}});
}

void console_section_row(const app::ConsoleRowInputs& in, float height, const ui::FileChoice& pick_reference) {
    app::MasterConsoleState fallback_console;
    model::MasterConsoleSettings fallback_settings;
    auto& console = in.console ? *in.console : fallback_console;
    auto& settings = in.settings ? *in.settings : fallback_settings;
    // Four cells and the three gaps between them share the row: a quarter each would push the
    // last one past the console's right edge by the gaps.
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    // With 1000 points available and a spacing of 8, each cell gets (1000 - 24) / 4 = 244. With
    // 700 it would be 169, so 200 applies and the row runs wider than the region.
    const float w = std::max((ImGui::GetContentRegionAvail().x - 3 * spacing) / 4, 200.0f);
    console_section("monitor_section", ImVec2(w, height), 0xE2A6, "Monitor",
                    [&] { monitor_section(in.command_tx, in.edits, console, settings); });
    ImGui::SameLine();
    console_section("loudness_target_section", ImVec2(w, height), 0xE47C, "Loudness Target",
                    [&] { loudness_target_section(settings, in.meters); });
    ImGui::SameLine();
    console_section("reference_section", ImVec2(w, height), 0xEA20, "Reference",
                    [&] {
                        // Takes the settings as mutable: a finished decode stores the measured
                        // loudness in them.
                        reference_section(in.command_tx, in.edits, in.reference_player,
                                          in.project_serial, console, settings, pick_reference);
                    });
    ImGui::SameLine();
    console_section("export_section", ImVec2(w, height), 0xEAF0, "Export", [&] { export_section(console, settings); });
}

}  // namespace plix::master_panel
