// The "🔊 Audio" page: host, output device, rate, buffer and JACK auto-connect, the latency and
// the format the running engine uses (the settings' latency while none runs). A change waits for
// "Restart Engine", which starts the new engine and, when it runs, writes audio_settings.json.

#include "app/plix_app.hpp"
#include "main_window/settings_page_parts.hpp"
#include "main_window/settings_window.hpp"
#include "audio_engine/audio_engine.hpp"
#include "audio_engine/backend_choice.hpp"
#include "settings_dialog/asio_section.hpp"
#include "ui/icons.hpp"
#include "ui/widgets.hpp"

#include <fmt/core.h>
#include <imgui.h>

#include <algorithm>
#include <cctype>

namespace plix::main_window {

namespace {

// Draws the audio page and holds the helpers that turn device lists, rates and latencies into what
// its rows show. Each frame audio_tab reads app.engine_link afresh and the rows write a pick
// straight back into it, so that struct is the state they all share. A pick does not touch the
// running engine: it raises audio_settings_changed, the flag brings up the notice, and the
// notice's button calls restart_engine. The chosen host shapes the grid, since a JACK host turns
// the rate and buffer rows into plain text and adds the auto-connect row. In the host and device
// lists an empty value stands for the default, which the link keeps as an empty optional.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The result points into the caller's vector, so it must not outlive a refresh of the list. It is
// null when no name matches, and the first of several devices with the same name wins.
const backend::AudioDeviceInfo* find_device(const std::vector<backend::AudioDeviceInfo>& devices, std::string_view name) {
    for (const auto& d : devices)
        if (d.name == name) return &d;
    return nullptr;
}

// Null when the list is empty or flags no default; the callers turn that into a fallback text or
// rate list.
const backend::AudioDeviceInfo* default_device(const std::vector<backend::AudioDeviceInfo>& devices) {
    for (const auto& d : devices)
        if (d.is_default) return &d;
    return nullptr;
}

// The value is what combo compares and returns; the label is only shown, so it can carry marks and
// host names without affecting the choice.
struct Entry {
    std::string label;
    std::string value;
    bool separator_before = false;
};

// A drop-down of entries with values; the chosen value when the user picked one this frame.
std::optional<std::string> combo(const char* id, float width, const std::string& face, const std::vector<Entry>& entries,
                                 std::string_view current) {
    ImGui::SetNextItemWidth(width);
    std::optional<std::string> picked;
    // The "##" prefix keeps the id out of the display and gives the widget an identity that stays
    // the same while its face changes.
    const bool open = ImGui::BeginCombo((std::string("##") + id).c_str(), face.c_str());
    // Logged by what it chooses: the face changes with the choice.
    ui::log_last_item(id);
    if (open) {
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const Entry& e = entries[i];
            if (e.separator_before) ImGui::Separator();
            // The index scopes the ImGui id, so two entries with the same label remain separate
            // items.
            ImGui::PushID(static_cast<int>(i));
            // A click on the entry that is already current also counts as a pick; the callers
            // compare it with the current value before they change anything.
            if (ImGui::Selectable(e.label.c_str(), e.value == current)) picked = e.value;
            ui::log_last_item(e.label);
            ImGui::PopID();
        }
        // EndCombo belongs to an open list only, so it stays inside the branch.
        ImGui::EndCombo();
    }
    return picked;
}

// Leaves the cursor in the second column, where the caller's next widget lands. It needs the
// two-column table of audio_device_grid to be open.
void row_label(const char* text) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ui::label(text, colours::text);
    ImGui::TableNextColumn();
}

void audio_device_header(PlixApp& app) {
    heading("Audio Device");
    ImGui::SameLine(0, 8);
    // Re-reading the lists changes no setting.
    if (ui::button("\u27F3 Refresh")) {
        // Both vectors are replaced before the grid is drawn, so this frame's rows already use the
        // new lists. The chosen host and device stay, even when the new lists no longer hold them.
        app.engine_link.output_devices = backend::list_output_devices();
        app.engine_link.audio_hosts = backend::list_audio_hosts();
    }
    tooltip("Re-scan available devices");
}

void host_row(PlixApp& app) {
    auto& link = app.engine_link;
    // With fewer than two hosts there is nothing to choose, and the row is left out.
    if (link.audio_hosts.size() < 2) return;
    row_label("Host:");
    const std::string current = link.audio_host_id.value_or("");
    std::vector<Entry> entries{{"Default", ""}};
    for (const auto& h : link.audio_hosts) entries.push_back({h, h});
    if (auto picked = combo("audio_host", 250, current.empty() ? "Default" : current, entries, current);
        picked && *picked != current) {
        // The empty value of the "Default" entry goes back to an empty optional, so the default
        // has one form in the link.
        link.audio_host_id = picked->empty() ? std::nullopt : std::optional<std::string>(*picked);
        // The device belongs to the host it was listed under.
        link.audio_device_name.reset();
        // The rows only raise this flag: going from one host to another and back again still
        // leaves the restart notice up.
        link.audio_settings_changed = true;
    }
}

void device_row(PlixApp& app) {
    auto& link = app.engine_link;
    row_label("Output Device:");
    const std::string current = link.audio_device_name.value_or("");
    // The face follows what the running engine plays on, whereas the highlighted entry follows the
    // choice, which may still wait for a restart.
    const EngineOutput running = !link.engine ? EngineOutput::None
                                 : link.engine->on_jack() ? EngineOutput::Jack
                                                          : EngineOutput::Device;
    const std::string face = output_device_face(running, current, link.output_devices);
    const std::string host = link.audio_host_id.value_or("");
    // A star the text face has: the emoji star is not among its glyphs.
    std::vector<Entry> entries{{"\u2605 Default", ""}};
    for (const auto& d : link.output_devices) {
        // With a host chosen, only its devices are listed, compared without regard to case; with
        // the default host, all of them are.
        if (!host.empty() && lower(d.host_name) != lower(host)) continue;
        // The size is read before the entry is added, so it is 1 just for the first device that
        // passes the filter: the separator falls between "Default" and the devices.
        entries.push_back({fmt::format("{} {} [{}]", d.is_default ? "\u25CF" : " ", d.name, d.host_name), d.name,
                           entries.size() == 1});
    }
    if (auto picked = combo("audio_device", 250, face, entries, current); picked && *picked != current) {
        link.audio_device_name = picked->empty() ? std::nullopt : std::optional<std::string>(*picked);
        // The old rate may not suit the new device, so the rate is chosen again: for a device that
        // offers 44100 and 96000 it becomes 44100.
        link.sample_rate = rate_for_device(link.output_devices, *picked);
        link.audio_settings_changed = true;
    }
}

void rate_row(PlixApp& app, bool jack) {
    auto& link = app.engine_link;
    row_label("Sample Rate:");
    // Returning before the drop-down leaves the link's own rate as it was, ready for a host that
    // does use it.
    if (jack) {
        ui::label("controlled by JACK/PipeWire server", colours::dim);
        return;
    }
    std::vector<Entry> entries;
    for (std::uint32_t r : sample_rate_options(link.output_devices, link.audio_device_name.value_or("")))
        entries.push_back({sample_rate_name(r), std::to_string(r)});
    const std::string current = std::to_string(link.sample_rate);
    // The face shows the link's rate even when the device's options lack it; then no entry is
    // highlighted until the user picks one.
    if (auto picked = combo("sample_rate", 150, fmt::format("{} Hz", link.sample_rate), entries, current);
        picked && *picked != current) {
        // The text was made by std::to_string from a 32-bit rate, so the parse cannot fail and the
        // cast loses nothing.
        link.sample_rate = static_cast<std::uint32_t>(std::stoul(*picked));
        link.audio_settings_changed = true;
    }
}

void buffer_size_row(PlixApp& app, bool jack) {
    auto& link = app.engine_link;
    row_label("Buffer Size:");
    if (jack) {
        ui::label("set in JACK/PipeWire server", colours::dim);
        return;
    }
    std::vector<Entry> entries;
    for (std::uint32_t b : buffer_size_options) entries.push_back({std::to_string(b), std::to_string(b)});
    const std::string current = std::to_string(link.buffer_size);
    if (auto picked = combo("buffer_size", 100, current, entries, current); picked && *picked != current) {
        // As with the rate, the text comes from std::to_string, so it always parses back.
        link.buffer_size = static_cast<std::uint32_t>(std::stoul(*picked));
        link.audio_settings_changed = true;
    }
    ImGui::SameLine();
    ui::label("samples", colours::text);
}

void auto_connect_row(PlixApp& app) {
    auto& link = app.engine_link;
    row_label("Auto-connect:");
    // The checkbox writes into the link itself; its result is needed only to raise the flag. The
    // log and the tooltip refer to the last item, so they have to follow it directly.
    const bool changed = ImGui::Checkbox("Connect outputs to system playback on start", &link.jack_auto_connect);
    ui::log_last_item("Connect outputs to system playback on start");
    tooltip("When off, Plix's out_L/out_R wait for manual patching in qjackctl / Helvum / Carla.");
    if (changed) link.audio_settings_changed = true;
}

void latency_rows(PlixApp& app) {
    auto& link = app.engine_link;
    row_label("Latency:");
    // The running engine's period, not the saved one: a JACK server keeps its own whatever the
    // settings ask for.
    const double ms = link.engine ? latency_ms(link.engine->buffer_size, link.engine->sample_rate)
                                  : latency_ms(link.buffer_size, link.sample_rate);
    ui::label(fmt::format("{:.2f} ms", ms), latency_colour(ms));
    ImGui::SameLine();
    ui::label(link.engine ? "(running engine)" : "(from settings)", colours::dim);
    row_label("Active:");
    // What the running engine opened: on JACK the server's rate and period, whatever was asked.
    if (!link.engine) ui::label("No engine", colours::soft_red);
    else ui::label(fmt::format("{} Hz, {} samples", link.engine->sample_rate, link.engine->buffer_size), colours::dim);
}

void audio_device_grid(PlixApp& app) {
    // Taken from the chosen host, not from the running engine, so the rows change before any
    // restart. It is read before host_row draws, so a host picked in this frame reshapes the rate
    // and buffer rows in the next one.
    const bool jack = jack_mode(app.engine_link.audio_host_id.value_or(""));
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(4, 3));
    if (ImGui::BeginTable("##audio_grid", 2, ImGuiTableFlags_SizingFixedFit)) {
        ImGui::TableSetupColumn("label", ImGuiTableColumnFlags_WidthFixed, 110);
        host_row(app);
        device_row(app);
        rate_row(app, jack);
        buffer_size_row(app, jack);
        if (jack) auto_connect_row(app);
        latency_rows(app);
        ImGui::EndTable();
    }
    // Outside the branch, because the style was pushed whether or not the table opened.
    ImGui::PopStyleVar();
}

void restart_notice(PlixApp& app) {
    ImGui::Dummy(ImVec2(0, 6));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The box's height is known only once its contents are laid out, yet its fill must lie beneath
    // them. The contents go to channel 1, the fill and border later to channel 0, and the merge
    // puts channel 0 underneath.
    dl->ChannelsSplit(2);
    dl->ChannelsSetCurrent(1);
    const ImVec2 top = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    // The group makes the whole content one item, so that GetItemRectMax below gives the bottom of
    // the box rather than that of the last widget.
    ImGui::BeginGroup();
    ImGui::Dummy(ImVec2(0, 6));
    ImGui::Indent(8);
    ImGui::AlignTextToFramePadding();
    ui::label("\u26A0  Settings changed \u2014 restart engine to apply", colours::amber);
    const std::string restart = ui::icons::text(ui::icons::arrow_counter_clockwise) + " Restart Engine";
    const float button_w = ImGui::CalcTextSize(restart.c_str()).x + ImGui::GetStyle().FramePadding.x * 2;
    // Places the button at the right edge with a gap of 8: in a width of 600, a button 140 wide
    // starts at 452.
    ImGui::SameLine(std::max(ImGui::GetCursorPosX(), width - button_w - 8));
    const bool clicked = ui::button(restart.c_str());
    ImGui::Unindent(8);
    ImGui::Dummy(ImVec2(0, 2));
    ImGui::EndGroup();
    const ImVec2 bottom(top.x + width, ImGui::GetItemRectMax().y);
    dl->ChannelsSetCurrent(0);
    dl->AddRectFilled(top, bottom, ui::rgba(255, 200, 80, 20), 4);
    dl->AddRect(top, bottom, colours::amber, 4, 0, 1);
    dl->ChannelsMerge();
    // After the box is drawn: the restart waits on the old engine and replaces the one drawn from.
    if (clicked) restart_engine(app);
}

void asio_row(PlixApp& app) {
    ImGui::Dummy(ImVec2(0, 10));
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0, 8));
    heading("ASIO");
    ImGui::SameLine(0, 4);
    ui::label("Windows low-latency driver", colours::dim);
    ImGui::Dummy(ImVec2(0, 4));
    // The Windows build always lists the ASIO host, installed driver or not.
    const auto& hosts = app.engine_link.audio_hosts;
    // The list in the link decides, not a platform macro, and the name must match exactly, case
    // included.
    if (std::find(hosts.begin(), hosts.end(), "Asio") != hosts.end())
        settings_dialog::asio_section(app.view.settings_window.asio_panel_message, app.files.launch_asio_panel);
    else
        ui::label("ASIO is Windows-only (WASAPI / JACK on Linux/Mac)", colours::dim);
}

}  // namespace

bool jack_mode(std::string_view host_id) { return audio_engine::names_jack_host(std::string(host_id)); }

// The running state comes first, and the choice counts only when the engine plays on a device.
// There a chosen name is shown as it is, and an empty one with a default device called "Speakers"
// gives "Default — Speakers".
std::string output_device_face(EngineOutput running, const std::string& chosen,
                               const std::vector<backend::AudioDeviceInfo>& devices) {
    switch (running) {
        case EngineOutput::None: return "No device";
        // The server owns the sound card: no device of the list is the one that plays.
        case EngineOutput::Jack: return "JACK server";
        case EngineOutput::Device: break;
    }
    if (!chosen.empty()) return chosen;
    if (const auto* d = default_device(devices)) return fmt::format("Default \u2014 {}", d->name);
    return "No device";
}

std::string sample_rate_name(std::uint32_t rate) {
    switch (rate) {
        case 44100: return "44 100 Hz  (CD)";
        case 48000: return "48 000 Hz  (Studio)";
        case 88200: return "88 200 Hz  (2\u00D7 CD)";
        case 96000: return "96 000 Hz  (Hi-Res)";
        case 176400: return "176 400 Hz (4\u00D7 CD)";
        case 192000: return "192 000 Hz (Hi-Res Pro)";
        default: return fmt::format("{} Hz", rate);
    }
}

double latency_ms(std::uint32_t buffer_size, std::uint32_t sample_rate) {
    // A rate of zero gives 0 ms instead of a division by zero. Otherwise 512 frames at 48000 Hz
    // make 512 / 48000 * 1000, about 10.67 ms.
    if (sample_rate == 0) return 0.0;
    return static_cast<double>(buffer_size) / static_cast<double>(sample_rate) * 1000.0;
}

ImU32 latency_colour(double ms) {
    if (ms <= 5.0) return colours::green;
    if (ms <= 15.0) return colours::amber;
    return colours::soft_red;
}

std::vector<std::uint32_t> sample_rate_options(const std::vector<backend::AudioDeviceInfo>& devices,
                                               std::string_view device_name) {
    // An empty name means the default device. When neither lookup finds a device, a fixed list
    // keeps the drop-down usable; a found device's own list is returned unchanged, in its order.
    const auto* d = device_name.empty() ? default_device(devices) : find_device(devices, device_name);
    if (!d) return {44100, 48000, 88200, 96000, 192000};
    return d->sample_rates;
}

std::uint32_t rate_for_device(const std::vector<backend::AudioDeviceInfo>& devices, std::string_view device_name) {
    const auto* d = find_device(devices, device_name);
    // An unknown name or a device without rates gets 48000. A known device gets 48000 if it lists
    // it, else the first rate of its list.
    if (!d || d->sample_rates.empty()) return 48000;
    if (std::find(d->sample_rates.begin(), d->sample_rates.end(), 48000u) != d->sample_rates.end()) return 48000;
    return d->sample_rates.front();
}

void audio_tab(PlixApp& app) {
    audio_device_header(app);
    ImGui::Dummy(ImVec2(0, 6));
    audio_device_grid(app);
    // Comes after the grid, so a change made in this frame shows the notice at once.
    if (app.engine_link.audio_settings_changed) restart_notice(app);
    asio_row(app);
}

}  // namespace plix::main_window
