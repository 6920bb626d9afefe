#pragma once
// The "⚙ Settings" window: a row of tab buttons over one scrolling page and a "Close" button that
// stays below it. The pages edit the live settings of the application in place; the window keeps
// nothing of its own, so closing it neither saves nor drops anything.

#include "app/file_dialogs.hpp"
#include "backend/device_listing.hpp"
#include "settings/key_bindings.hpp"
#include "view_state/view_state.hpp"

#include <imgui.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace plix::app {
class PlixApp;
}

namespace plix::main_window {

using app::PlixApp;
using view_state::SettingsTab;

// The pages the tab bar shows, in its order.
std::span<const view_state::SettingsTab> shown_tabs();
std::string tab_label(view_state::SettingsTab tab);

// The window, while its flag is set.
void settings_window(PlixApp& app);
void window_contents(PlixApp& app);
void tab_bar(PlixApp& app);
void tab_body(PlixApp& app);

void audio_tab(PlixApp& app);
void plugins_tab(PlixApp& app);
void autosave_tab(PlixApp& app);
void general_tab(PlixApp& app);
void shortcuts_tab(PlixApp& app);

// What the audio page computes from the live settings.
// JACK sets rate and period itself: a host whose name holds "jack" or "pipewire".
bool jack_mode(std::string_view host_id);
std::string sample_rate_name(std::uint32_t rate);
// What plays the engine's output: nothing, a device of the list, or a JACK server.
enum class EngineOutput : std::uint8_t { None, Device, Jack };
// The closed face of the Output Device drop-down: the device chosen, else the default one listed,
// and "JACK server" while the engine plays through one, whatever device the list holds.
std::string output_device_face(EngineOutput running, const std::string& chosen,
                               const std::vector<backend::AudioDeviceInfo>& devices);
double latency_ms(std::uint32_t buffer_size, std::uint32_t sample_rate);
ImU32 latency_colour(double ms);
// The rates the Sample Rate drop-down offers for the chosen device (empty name: the default one).
std::vector<std::uint32_t> sample_rate_options(const std::vector<backend::AudioDeviceInfo>& devices,
                                               std::string_view device_name);
// The rate a newly chosen device starts at: 48 kHz when it has it, else its lowest.
std::uint32_t rate_for_device(const std::vector<backend::AudioDeviceInfo>& devices, std::string_view device_name);
inline constexpr std::uint32_t buffer_size_options[] = {64, 128, 256, 512, 1024, 2048, 4096};

// The shortcuts page: one row per action, showing the first of its keys the map yields, sorted
// by label in byte order.
struct ShortcutRow {
    settings::ShortcutAction action;
    std::string key_text;
};
std::vector<ShortcutRow> shortcut_rows(const settings::GlobalBindings& global);
std::string clip_action_text(const settings::ClipAction& action);

// The file row's dialogs.
app::FileFilter shortcuts_export_filter();
app::FileFilter shortcuts_import_filter();

}  // namespace plix::main_window
