/*
 * Draws the narrow master strip: meters, volume knob, effect list, add button and the button that
 * opens the full console. Rows and menus don't act on the spot; they note a move, removal, switch
 * or wish to open the chain, and compact_panel or effect_list carries it out once the drawing that
 * produced it is over. Edits reach the document along two paths: a click on the list goes through
 * the hand_over function, while other changes to the chain are found by comparing it with a copy
 * taken earlier in the frame. Both the chain and the modulation racks take part in that
 * comparison.
 */
#include "master_panel/master_panel.hpp"

#include "master_panel/chain_io.hpp"

#include "commands/areas/queries.hpp"
#include "document/chain_steps.hpp"
#include "document/modulation_racks.hpp"
#include "commands/areas/transport.hpp"
#include "commands/effect_chain_commands.hpp"
#include "commands/engine_command.hpp"
#include "mixbus/meters.hpp"
#include "devices/add_fx_menu.hpp"
#include "ui/buttons.hpp"
#include "ui/context.hpp"
#include "devices/fx_chain_view.hpp"
#include "devices/fx_rows.hpp"
#include "devices/param_gestures.hpp"
#include "ui/icons.hpp"
#include "ui/knobs.hpp"
#include "ui/meters.hpp"
#include "ui/widgets.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace plix::master_panel {

namespace {

using Kind = devices::fx::FxTarget::Kind;
constexpr devices::fx::FxTarget master_target{Kind::Master, 0};

constexpr ImU32 green = IM_COL32(76, 217, 100, 255);
constexpr ImU32 blue = IM_COL32(90, 150, 255, 255);
constexpr ImU32 over_red = IM_COL32(255, 80, 80, 255);
constexpr ImU32 grey = IM_COL32(155, 160, 170, 255);
constexpr ImU32 dark_grey = IM_COL32(80, 85, 95, 255);
constexpr ImU32 weak = IM_COL32(140, 140, 150, 255);
constexpr float small_text = 10.0f;

void tooltip(const char* text) {
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text);
}

float engine_rate(const app::MasterPanelContext& app) {
    return app.engine.sample_rate();
}

// The callbacks hold references to the context and to the caller's open_request, a local of
// compact_panel, so the result must not be kept beyond the frame. add_fx_button builds a fresh one
// each time.
devices::fx::AddFxServices add_fx_services(const app::MasterPanelContext& app, bool& open_request) {
    devices::fx::AddFxServices s;
    s.sample_rate = engine_rate(app);
    s.scanned = &app.prefs.browser.scanned_plugins;
    s.factories = app.plugin_factories ? &*app.plugin_factories : nullptr;
    s.pick_plugin_file = app.pick_plugin_file;
    s.pick_lv2_folder = app.pick_lv2_bundle;
    s.pick_script_file = app.pick_script_fx_file;
    s.plugins_unavailable = plugin_effects_refusal(app.prefs);
    // Once an effect is added, the project is marked changed, the parameter list is asked for
    // again and the bottom panel is told to open on the chain.
    s.on_added = [&app, &open_request] {
        app.edits.mark_dirty();
        ask_param_list(app);
        open_request = true;
    };
    s.on_load_started = [&app](devices::fx::PluginFxLoad load) {
        // The loader asks for the chain's list once its plug-in stands in the chain.
        if (load.answer) {
            app.engine.await_param_list({engine_link::ParamChain::Kind::Master, {}}, std::move(*load.answer));
            // Moving the content out leaves the optional itself engaged. The reset empties it, so
            // the load queued below no longer claims to hold an answer.
            load.answer.reset();
        }
        devices::fx_chain_view::pending_plugin_loads().push_back(std::move(load));
    };
    return s;
}

void meters_and_readouts(const mixbus::MasterMeters& m) {
    // Relaxed loads suffice for a display: each figure is atomic by itself, but values read
    // together may stem from different moments of the audio thread, so don't derive anything exact
    // from a pair.
    constexpr auto relaxed = std::memory_order_relaxed;
    const float peak_l = m.peak_left.load(relaxed), peak_r = m.peak_right.load(relaxed);
    const float rms_l = m.rms_left.load(relaxed), rms_r = m.rms_right.load(relaxed);
    const float momentary = m.momentary.load(relaxed), short_term = m.short_term.load(relaxed);
    const float integrated = m.integrated.load(relaxed);
    const float tp = std::max(m.true_peak_left.load(relaxed), m.true_peak_right.load(relaxed));

    // The two bars and their letters, centred.
    const float lead = (ImGui::GetContentRegionAvail().x - 52.0f) / 2.0f;
    // In a strip narrower than the 52 points allowed for the bars and letters, the lead is
    // negative and they simply start at the left edge.
    if (lead > 0) {
        ImGui::Dummy(ImVec2(lead, 0));
        ImGui::SameLine(0, 0);
    }
    const float meter_h = std::clamp(ImGui::GetContentRegionAvail().y, 80.0f, 200.0f);
    ui::label_sized("L", small_text, weak);
    ImGui::SameLine();
    ui::level_meter(meter_h, 12, rms_l, peak_l);
    ImGui::SameLine(0, 4);
    ui::level_meter(meter_h, 12, rms_r, peak_r);
    ImGui::SameLine();
    ui::label_sized("R", small_text, weak);
    ImGui::Dummy(ImVec2(0, 4));

    // The louder channel is chosen while still linear, then converted. A peak of 0.75 gives -2.5
    // dB, which is above -3 and shows red; 0.5 gives -6.0 and stays grey.
    const float peak = level_db(std::max(peak_l, peak_r));
    const std::string peak_text = fmt::format("{:.1f}", peak);
    ui::label_sized(peak_text, 13, peak > -3.0f ? over_red : grey);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Peak: %s dB", peak_text.c_str());
    ImGui::SameLine();
    // The master's meters hold true peak as a linear level, unlike the LoudnessReading of the
    // console's top bar, hence the conversion. A level of 0.9 is about -0.9 dB and already red, as
    // the limit is -1.
    const float tp_db = level_db(tp);
    ui::label_sized(fmt::format("TP {:.1f}", tp_db), small_text, tp_db > -1.0f ? over_red : dark_grey);
    tooltip("True Peak (ITU-R BS.1770)");
    ImGui::Dummy(ImVec2(0, 2));

    // The integrated value decides for all three lines: until it rises above -120, the short-term
    // and momentary figures stay hidden as well. These values are in LUFS already and need no
    // conversion.
    if (integrated > -120.0f) {
        ui::label_sized(fmt::format("I {:.1f}", integrated), small_text, blue);
        tooltip("Integrated LUFS (EBU R128)");
        ui::label_sized(fmt::format("S {:.1f}", short_term), small_text, weak);
        tooltip("Short-term LUFS (3s)");
        ui::label_sized(fmt::format("M {:.1f}", momentary), small_text, weak);
        tooltip("Momentary LUFS (400ms)");
    } else {
        ui::label_sized("-\u221e", small_text, weak);
        tooltip("LUFS (no signal)");
    }
    ImGui::Dummy(ImVec2(0, 4));
}

void spaced_separator(float before, float after) {
    ImGui::Dummy(ImVec2(0, before));
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0, after));
}

void volume_row(const app::MasterPanelContext& app) {
    const float shown = app.master_volume;
    float volume = shown;
    ui::label_sized("Vol", small_text, weak);
    ImGui::SameLine();
    const bool turned = ui::mini_knob("master volume", volume, 0.0f, 1.0f).changed;
    const devices::GestureEdges edges = devices::gesture_edges();
    // While the knob turns, the document writes and sends each level; the whole turn is one step,
    // back to the level at the press.
    if (turned) app.edits.live(document::action::RecordChange{{}, {.master_volume = shown}, {.master_volume = volume}});
    if (const auto before = devices::finished_drag(edges, shown, app.master_volume))
        app.edits.record(document::action::RecordChange{{}, {.master_volume = *before}, {.master_volume = app.master_volume}});
    // Read back from the document, so that the text shows the level actually in force rather than
    // the knob's copy.
    volume = app.master_volume;
    // The value has a line of its own: beside the label and the knob it would run past the strip.
    ui::label_sized(fmt::format("{:.1f}dB", level_db(volume)), small_text);
}

// One effect's row; the move, removal and switch it asks for are carried out after the list.
void effect_row(const app::MasterPanelContext& app, std::size_t i, std::optional<std::pair<std::size_t, std::size_t>>& move,
                std::optional<std::size_t>& removal, std::optional<std::size_t>& switched, bool& open_request) {
    auto& chain = app.master_fx;
    auto& slot = chain[i];
    const std::size_t n = chain.size();
    // The first row has no way up and the last no way down; a single effect has neither.
    const bool up = n > 1 && i > 0, down = n > 1 && i + 1 < n;
    // The buttons carry the same labels in every row, so the row's index has to be part of their
    // IDs.
    ImGui::PushID(static_cast<int>(i));
    const float row_w = ImGui::GetContentRegionAvail().x;
    const float row_h = 14.0f + 4.0f;
    // The background is drawn first and by hand, since the draw list paints in order; the buttons
    // then go over it with a transparent fill, letting the row's colour show through.
    const ImVec2 row_min = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddRectFilled(row_min, ImVec2(row_min.x + row_w, row_min.y + row_h),
                                              devices::fx_row_colour(slot.fx_type, slot.bypass), 3.0f);
    ImGui::SetCursorScreenPos(ImVec2(row_min.x + 3, row_min.y + 2));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, 0));
    ImGui::PushStyleColor(ImGuiCol_Button, 0);

    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(255, 255, 255, 255));
    ImGui::PushFont(ui::current_window().shared().fonts.font(8));
    const bool toggle = ImGui::Button(slot.bypass ? "\u25cb##bypass" : "\u25cf##bypass", ImVec2(10, 14));
    ImGui::PopFont();
    ImGui::PopStyleColor();
    ui::log_last_item(fmt::format("master fx bypass {}", i));
    tooltip(slot.bypass ? "Enable" : "Bypass");
    // Noted, not done: the row still uses its reference into the chain, and the loop still counts
    // over it.
    if (toggle) switched = i;

    ImGui::SameLine();
    // Room kept for the buttons on the right, which differ by row. A lone effect keeps 14 + 12 =
    // 26, a middle one 14 + 26 + 14 = 54. The name takes the rest, though never less than 10.
    const float reserved = 14.0f + (up ? 26.0f : 12.0f) + (down ? 14.0f : 0.0f);
    const float name_w = std::max(ImGui::GetContentRegionAvail().x - reserved, 10.0f);
    ImGui::PushStyleColor(ImGuiCol_Text, slot.bypass ? IM_COL32(160, 160, 160, 255) : IM_COL32(255, 255, 255, 255));
    ImGui::PushFont(ui::current_window().shared().fonts.font(10));
    const std::string shown = devices::fx_row_name(slot.fx_type, name_w);
    const bool open = ImGui::Button((shown + "##name").c_str(), ImVec2(name_w, 14));
    ImGui::PopFont();
    ImGui::PopStyleColor();
    ui::log_last_item(fmt::format("master fx name {}", i));
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s \u2014 click to open Master FX panel", slot.fx_type.c_str());
    if (open) open_request = true;

    if (up) {
        ImGui::SameLine();
        // The pair is the slot's present index and the neighbour's index it goes to. The test for
        // `up` guarantees i > 0, so the subtraction can't wrap round.
        if (ui::icon_button_caret_up(10, "master_fx_up")) move = std::make_pair(i, i - 1);
        ui::log_last_item(fmt::format("master fx up {}", i));
        tooltip("Move up");
    }
    if (down) {
        ImGui::SameLine();
        if (ui::icon_button_caret_down(10, "master_fx_down")) move = std::make_pair(i, i + 1);
        ui::log_last_item(fmt::format("master fx down {}", i));
        tooltip("Move down");
    }
    ImGui::SameLine();
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(200, 200, 200, 255));
    ImGui::PushFont(ui::current_window().shared().fonts.font(10));
    if (ImGui::Button("\u00d7##remove", ImVec2(12, 14))) removal = i;
    ImGui::PopFont();
    ImGui::PopStyleColor();
    ui::log_last_item(fmt::format("master fx remove {}", i));
    tooltip("Remove FX");

    ImGui::PopStyleColor();
    ImGui::PopStyleVar(2);
    // Goes back to the row's corner and covers it with one blank item, so that the list advances
    // by the row's fixed height whatever the buttons inside measured. The height estimate in
    // effect_list counts on this.
    ImGui::SetCursorScreenPos(row_min);
    ImGui::Dummy(ImVec2(row_w, row_h));
    ImGui::Dummy(ImVec2(0, 2));
    ImGui::PopID();
}

// Each click on the list goes to the document through `hand_over`, one step of its own.
void effect_list(const app::MasterPanelContext& app, bool& open_request, const document::ChainHandover& hand_over) {
    auto& chain = app.master_fx;
    std::optional<std::pair<std::size_t, std::size_t>> move;
    std::optional<std::size_t> removal;
    std::optional<std::size_t> switched;
    // Each row is its frame, 2 points of space and the spacing after both; the list scrolls only
    // beyond 200 points, so that a short list keeps its full width.
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    // With a spacing of 4 a row takes 28 points: seven effects need 196 and fit, eight need 224
    // and scroll. An empty chain still gets a height of 1, because ImGui takes a child height of 0
    // to mean all the space left.
    const float rows = static_cast<float>(chain.size()) * (18.0f + 2.0f + 2 * spacing);
    ImGui::BeginChild("master_fx_list", ImVec2(0, std::min(200.0f, std::max(rows, 1.0f))), false,
                      rows <= 200.0f ? ImGuiWindowFlags_NoScrollbar : 0);
    for (std::size_t i = 0; i < chain.size(); ++i) effect_row(app, i, move, removal, switched, open_request);
    ImGui::EndChild();
    // A switch, then moves before removals, each handed to the document and kept in step with the
    // plug-ins still loading into the chain.
    devices::fx_chain_view::ChainContext ctx{master_target, app.command_tx, nullptr, {}, hand_over};
    // Taken before the edits, so that the test at the end sees a removal that really shortened the
    // chain. A move leaves the size alone and is tested by itself. A switch on its own asks for no
    // new parameter list.
    const std::size_t count = chain.size();
    if (switched) devices::fx_chain_view::switch_slot(ctx, chain, *switched);
    if (move) devices::fx_chain_view::move_slot(ctx, chain, move->first, move->second);
    if (removal) devices::fx_chain_view::remove_slot(ctx, chain, *removal);
    if (move || chain.size() != count) ask_param_list(app);
}

void add_fx_button(const app::MasterPanelContext& app, bool& open_request, const document::ChainHandover& hand_over) {
    auto services = add_fx_services(app, open_request);
    // Gives the menu the same route to the document that the effect list uses.
    services.hand_over = hand_over;
    ImGui::PushFont(ui::current_window().shared().fonts.font(small_text));
    const bool clicked = ImGui::Button("+ Add FX");
    ImGui::PopFont();
    ui::log_last_item("master add fx");
    if (clicked) ImGui::OpenPopup("master_add_fx");
    if (ImGui::BeginPopup("master_add_fx")) {
        devices::fx::add_fx_menu(master_target, app.master_fx, app.command_tx, services);
        ImGui::EndPopup();
    }
    // Stands outside the popup's block, so it runs each frame, also after the menu has closed; a
    // plug-in may finish loading long after it was chosen.
    devices::fx::add_fx_answers(master_target, app.master_fx, app.command_tx, services);
}

void expand_button(const app::MasterPanelContext& app) {
    ImGui::PushStyleColor(ImGuiCol_Button, IM_COL32(38, 40, 46, 255));
    ImGui::PushStyleColor(ImGuiCol_Text, green);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.5f);
    ImGui::PushStyleColor(ImGuiCol_Border, IM_COL32(55, 58, 65, 255));
    ImGui::PushFont(ui::current_window().shared().fonts.font(16));
    const bool clicked = ImGui::Button((ui::icons::text(0xE534) + "##expand_master").c_str(), ImVec2(64, 24));
    ImGui::PopFont();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(2);
    ui::log_last_item("Expand Master");
    tooltip("Expand Master \u2014 opens the full mastering console");
    // Acts after the pushed styles are popped. The flags carry the expanded state, the layout
    // remembered for the way back and the visibility of the two side panels, and go through the
    // same toggle as the console's collapse button.
    if (clicked) {
        app::ConsoleLayoutFlags flags{app.master_console.expanded, app.layout_before_master_expand, app.panels.show_return_panel,
                                      app.panels.show_browser};
        app::toggle_master_expanded(flags);
    }
}

}  // namespace

// No value means that plug-in effects may be added; the sandbox is the one hosting mode that
// refuses. The text is meant for the user and reaches the add menu through add_fx_services.
std::optional<std::string> plugin_effects_refusal(const settings::SettingsHolder& prefs) {
    if (prefs.plugin_host_mode != settings::app::PluginHostMode::Sandbox) return std::nullopt;
    return "Plug-in effects cannot run in the sandbox (it hosts instruments only). Choose in-process plug-in "
           "hosting in the settings to add one here.";
}

// Zero and negative levels, for which the logarithm has no finite result, give the floor of -144,
// so callers can print and compare the result without a special case. Full scale, 1.0, gives 0 dB
// and 0.5 about -6.
float level_db(float linear) { return linear > 0.0f ? 20.0f * std::log10(linear) : -144.0f; }

void open_master_effects(const app::MasterPanelContext& app) {
    // The master's focus number follows those of the return buses, so it has to be worked out at
    // the time of opening: with two returns it is 3.
    app.panels.device_focus = app.return_buses.size() + 1;
    app.panels.bottom_view = view_state::BottomView::DeviceChain;
    app.panels.bottom_panel_open = true;
}

void compact_panel(const app::MasterPanelContext& app, const mixbus::MasterMeters* meters) {
    // Raised by a click on an effect's name or by an added effect, and read once at the very end
    // of the panel.
    bool open_request = false;
    ui::bold_label("Master FX", 12, green);
    spaced_separator(0, 4);
    if (meters) meters_and_readouts(*meters);
    spaced_separator(0, 4);
    volume_row(app);
    spaced_separator(4, 4);
    ui::bold_label("FX", small_text);
    ImGui::Dummy(ImVec2(0, 2));
    {
        // The chain and every rack as they were, so that a move, removal or addition below is one
        // step that brings the chain back with the modulators and routings that
        // followed it.
        std::vector<model::FxSlotData> before = app.master_fx;
        // These entries point at the live racks, so the contents are copied below. Both lists keep
        // the same order, and the index k in hand_over pairs them.
        const auto racks = document::racks_of(app.tracks.all(), app.return_buses, app.master_modulators);
        std::vector<std::vector<model::LiveModulator>> racks_before;
        racks_before.reserve(racks.size());
        for (const auto& r : racks) racks_before.push_back(*r.rack);
        // A click on the chain is a step of its own, made by the document: what the panel compares
        // at the end starts from it, and what reshaped the chain before it this frame goes first.
        const document::ChainHandover hand_over = [&app, &before, &racks, &racks_before](std::vector<model::FxSlotData> after) {
            // Changes already made to the chain this frame become a step first, so that undo meets
            // the click before them.
            if (auto step = document::shared_chain_step(document::EditedChain::Master, {}, 0, before, app.master_fx, racks, racks_before))
                app.edits.push(std::move(*step));
            const bool made = app.edits.apply_chain(document::EditedChain::Master, {}, std::move(after));
            // The copies move on to the state after the click. Without this, the comparison at the
            // end would find the same change again and record it a second time.
            before = app.master_fx;
            for (std::size_t k = 0; k < racks.size(); ++k) racks_before[k] = *racks[k].rack;
            return made;
        };
        effect_list(app, open_request, hand_over);
        ImGui::Dummy(ImVec2(0, 2));
        add_fx_button(app, open_request, hand_over);
        // Catches what did not pass through hand_over; if no step comes back, nothing is recorded.
        if (auto step = document::shared_chain_step(document::EditedChain::Master, {}, 0, before, app.master_fx, racks, racks_before))
            app.edits.record(std::move(*step));
    }
    // Fills the height left over, less 30 points for the separator and button, so they sit at the
    // bottom of the strip. In a short strip the filler shrinks to nothing.
    ImGui::Dummy(ImVec2(0, std::max(ImGui::GetContentRegionAvail().y - 30.0f, 0.0f)));
    ImGui::Separator();
    expand_button(app);
    // Opened here under the timeline too, not only under the clip launcher: an effect's hover
    // text promises its chain, and the bottom panel shows it under either view.
    if (open_request) open_master_effects(app);
}

// Without track meters from the engine it passes null, and the strip is drawn without its level
// and loudness read-outs.
void compact_panel(const app::MasterPanelContext& app) {
    const auto* meters = app.engine.track_meters();
    compact_panel(app, meters ? &meters->master : nullptr);
}

}  // namespace plix::master_panel
