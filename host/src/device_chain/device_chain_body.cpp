/*
 * Draws the device chain of one track from left to right: MIDI effects, the instrument slot, the
 * effect cards and a column for adding effects. device_chain_body runs the row and picks what the
 * instrument slot shows: an empty slot, a notice that the editor is detached, or the editor
 * itself. BodyContext carries the track, the command sender and flags that the pieces set, such as
 * instrument_changed. Whether the instrument's modulator drawer is open lives in the persisted
 * interface memory, written by the slot's title and read by the body in the next frame.
 */
#include "device_chain/device_chain_body.hpp"

#include "base/utf8.hpp"
#include "commands/areas/track_level.hpp"
#include "devices/fx_chain_view.hpp"
#include "devices/param_gestures.hpp"
#include "document/record_difference.hpp"
#include "device_chain/effect_panels.hpp"
#include "device_chain/midi_fx_chain.hpp"
#include "device_chain/modulator_drawer.hpp"
#include "device_chain/plain_controls.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/icons.hpp"
#include "ui/painting.hpp"
#include "ui/widgets.hpp"

#include <imgui.h>

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

namespace plix::device_chain {

namespace {

constexpr ImU32 kSlotFill = ui::rgb(0x18, 0x1A, 0x1E);
constexpr ImU32 kLight = ui::rgb(0xEB, 0xEB, 0xF0);
constexpr ImU32 kMuted = ui::rgb(0x9B, 0xA0, 0xAA);
constexpr char32_t kSine = 0xEA9A;

// The instrument drawer's open state, under the key the drawer itself keeps it by: the track's
// id, so a drawer stays with its track when tracks above it are deleted or moved.
ImGuiID drawer_id(const Uuid& track) {
    return ui::memory_id(fmt::format("mod_drawer_open/0/{}/instrument/0", track.to_string()));
}

bool is_builtin(std::string_view path) { return path.size() > 9 && path.rfind("builtin://", 0) == 0; }

// A frame drawn behind a group of at least `min` points, filled and stroked.
void framed_group_begin() { ImGui::BeginGroup(); }
// Needs the draw list split in two by the caller, with the content drawn on channel 1. The frame's
// size is known only once the content is laid out, so it is painted last, but on channel 0, which
// the merge puts behind the content.
void framed_group_end(ImVec2 start, ImVec2 min, ImU32 fill, ImU32 stroke, float rounding) {
    const ImVec2 now = ImGui::GetItemRectMax();
    (void)now;
    ImGui::EndGroup();
    // After EndGroup the last item is the group itself, so this is the lower right corner of all
    // its content.
    ImVec2 end = ImGui::GetItemRectMax();
    // The minimum only widens: content 200 wide and 120 high with a minimum of 180 by 244 ends up
    // 200 by 244.
    end.x = std::max(end.x, start.x + min.x);
    end.y = std::max(end.y, start.y + min.y);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->ChannelsSetCurrent(0);
    dl->AddRectFilled(start, end, fill, rounding);
    dl->AddRect(start, end, stroke, rounding, 0, 1.0f);
    dl->ChannelsMerge();
    // Submits the whole frame as one item, so that what follows is placed after the padded size
    // and not after the smaller content.
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy(ImVec2(end.x - start.x, end.y - start.y));
}

// The slot of a track without an instrument. It splits the draw list for framed_group_end, so no
// path between the two may return early, or the list would stay split.
void empty_slot(BodyContext& ctx) {
    const ImVec2 start = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->ChannelsSplit(2);
    dl->ChannelsSetCurrent(1);
    framed_group_begin();
    ImGui::Dummy(ImVec2(180, 60));
    const char* label = "+ Instrument";
    // Centres the button in the 180 points of the slot, less 4 for the space around its text: a
    // label 80 wide starts at 50 - 4 = 46.
    ImGui::SetCursorScreenPos(ImVec2(start.x + (180 - ImGui::CalcTextSize(label).x) * 0.5f - 4,
                                     ImGui::GetCursorScreenPos().y));
    if (ui::button(label)) ImGui::OpenPopup("instrument_menu");
    if (ImGui::BeginPopup("instrument_menu")) {
        // The menu writes the chosen plugin into the track directly; comparing the path before and
        // after shows whether a choice was made in this frame.
        const std::string before = ctx.track.data.plugin_path;
        devices::instrument_creation_menu(ctx.track_index, ctx.instrument_menu);
        if (ctx.track.data.plugin_path != before) ctx.instrument_changed = true;
        ImGui::EndPopup();
    }
    // Called outside the popup, so an answer that comes after the menu has closed is still taken.
    devices::instrument_menu_answers(ctx.track_index, ctx.instrument_menu);
    ImGui::Dummy(ImVec2(0, 6));
    const char* browse = "Browse plugins\u2026";
    ImGui::SetCursorScreenPos(ImVec2(start.x + (180 - ImGui::CalcTextSize(browse).x) * 0.5f - 4,
                                     ImGui::GetCursorScreenPos().y));
    if (ui::button(browse)) ctx.browse_plugins_requested = true;
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Open the plugin browser (drag a plugin onto the track)");
    framed_group_end(start, ImVec2(180, 244), kSlotFill, ui::rgba(0x4C, 0xD9, 0x64, 120), 10.0f);
}

// Stands in the panel for an editor shown in its own window. The button only clears the flag; the
// body reads it again in the next frame and draws the editor here.
void detached_notice(BodyContext& ctx) {
    const ImVec2 start = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->ChannelsSplit(2);
    dl->ChannelsSetCurrent(1);
    framed_group_begin();
    ImGui::Dummy(ImVec2(220, 6));
    ImGui::SetCursorScreenPos(ImVec2(start.x + 6, ImGui::GetCursorScreenPos().y));
    ui::label(ui::icons::text(ui::icons::guitar) + " Device is open in a detached window");
    ImGui::SetCursorScreenPos(ImVec2(start.x + 6, ImGui::GetCursorScreenPos().y));
    if (ui::button("Re-attach to Panel") && ctx.view) ctx.view->editor_detached = false;
    // The fill is fully transparent, so only the border shows, in the style's own colour and
    // rounding.
    framed_group_end(start, ImVec2(232, 132), IM_COL32(0, 0, 0, 0), ImGui::GetColorU32(ImGuiCol_Border),
                     ImGui::GetStyle().FrameRounding);
}

// Unlike the framed slots, this column has a fixed size of 28 by 264, so its background can be
// painted first and needs no split draw list.
void add_fx_column(BodyContext& ctx) {
    const ImVec2 start = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 end(start.x + 28, start.y + 264);
    dl->AddRectFilled(start, end, kSlotFill, 3.0f);
    dl->AddRect(start, end, ui::rgba(0x4C, 0xD9, 0x64, 100), 3.0f, 0, 1.0f);
    ImGui::BeginGroup();
    ImGui::SetCursorScreenPos(ImVec2(start.x + 2, start.y + 4));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(4, 3));
    const std::string plus = ui::icons::label(ui::icons::plus, "+") + "##add_fx";
    if (ImGui::Button(plus.c_str(), ImVec2(24, 0))) ImGui::OpenPopup("add_fx_menu");
    ImGui::PopStyleVar();
    ui::log_last_item("Add FX");
    if (ImGui::BeginPopup("add_fx_menu")) {
        devices::fx::add_fx_menu({devices::fx::FxTarget::Kind::Track, ctx.track_index}, ctx.track.data.fx_slots, ctx.tx, ctx.add_fx);
        ImGui::EndPopup();
    }
    // Runs whether or not the menu is open, so answers that arrive after it closes still reach the
    // track's effect slots.
    devices::fx::add_fx_answers({devices::fx::FxTarget::Kind::Track, ctx.track_index}, ctx.track.data.fx_slots, ctx.tx, ctx.add_fx);
    // Goes back to the top and covers the full column, so the group measures 28 by 264 however
    // small the button is.
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy(ImVec2(28, 264));
    ImGui::EndGroup();
    // The hint belongs to the whole column, not just the button, and is held back while the menu
    // is open so as not to cover it.
    if (ImGui::IsMouseHoveringRect(start, end) && !ImGui::IsPopupOpen("add_fx_menu")) ImGui::SetTooltip("Add FX");
}

}  // namespace

// Built on first use and kept for the life of the program, so the returned reference stays valid.
// The addresses are compared whole by instrument_display_name, so an entry's text must match what
// tracks store.
const std::vector<BuiltinInstrument>& builtin_instruments() {
    static const std::vector<BuiltinInstrument> table = {
        {"ZIRKa", "builtin://zirka"},
        {"PolySynth", "builtin://polysynth"},
        {"Bass Synth", "builtin://bass-synth"},
        {"Piano", "builtin://piano-synth"},
        {"Violin", "builtin://violin-synth"},
        {"Reed", "builtin://reed-synth"},
        {"Flute", "builtin://flute-synth"},
        {"Guitar", "builtin://guitar-synth"},
        {"Plucked", "builtin://plucked-synth"},
        {"Harp", "builtin://harp-synth"},
        {"Modal", "builtin://modal-synth"},
        {"Scratch Deck", "builtin://scratch-deck"},
        {"Alchemy", "builtin://alchemy"},
        {"Iris", "builtin://iris"},
    };
    return table;
}

std::string instrument_display_name(std::string_view ref) {
    constexpr std::string_view prefix = "builtin://";
    if (ref.size() >= prefix.size() && ref.substr(0, prefix.size()) == prefix) {
        for (const auto& e : builtin_instruments())
            if (ref == e.uri) return e.name;
        return std::string(ref.substr(prefix.size()));
    }
    std::string_view last = ref;
    // A bundle folder picked as "…/Foo.vst3/" still names its last component.
    while (last.size() > 1 && last.back() == '/') last.remove_suffix(1);
    if (const auto slash = last.rfind('/'); slash != std::string_view::npos) last = last.substr(slash + 1);
    // A path of "/" alone gets here with nothing left, and dots name no file, so both take the
    // general name.
    if (last.empty() || last == "." || last == "..") return "Instrument";
    std::string stem(last);
    // Only the last ending goes, so "Foo.1.vst3" becomes "Foo.1". A dot at the very start doesn't
    // count as an ending: ".synth" keeps its name.
    if (const auto dot = stem.rfind('.'); dot != std::string::npos && dot > 0) stem.resize(dot);
    // Bytes that aren't valid UTF-8 can't be shown as text, so such a name is replaced as a whole.
    if (stem.empty() || !utf8::valid(stem)) return "Instrument";
    return stem;
}

// A track whose drawer was never toggled has no stored value and counts as closed.
bool instrument_drawer_open(const Uuid& track) {
    const bool* v = ui::memory().get_persisted<bool>(drawer_id(track));
    return v && *v;
}

// Draws the instrument's name and the drawer toggle beside it. The caller passes in the open state
// and the modulator count; the function itself only writes the flipped state.
void instrument_slot_title(std::string_view uri, bool open, std::size_t count, const Uuid& track) {
    ui::label_sized(instrument_display_name(uri), 10, kLight);
    ImGui::SameLine();
    std::string text = ui::icons::label(kSine, "\u223f");
    if (count > 0) text += std::to_string(count);
    // Three states: green while the drawer is open, light when it is closed but holds modulators,
    // grey when it is empty. The number is added only above zero.
    const ImU32 colour = open ? ui::palette::green : count > 0 ? kLight : kMuted;
    // A frameless 10-point toggle: no face, not even while hovered or pressed.
    ImGui::PushFont(ui::current_window().shared().fonts.font(10));
    ImGui::PushStyleColor(ImGuiCol_Button, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    const bool clicked = ImGui::SmallButton((text + "##inst_drawer").c_str());
    // Must match the four colours pushed above.
    ImGui::PopStyleColor(4);
    ImGui::PopFont();
    ui::log_last_item("Instrument modulator drawer");
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Instrument modulator drawer");
    // The body read the state before drawing this title, so the drawer appears or goes in the next
    // frame.
    if (clicked) ui::memory().insert_persisted(drawer_id(track), !instrument_drawer_open(track));
}

// Ends with SameLine, so whatever is drawn next continues the row. It also needs an item before it
// to continue from. Its 264 points match the height of the add column.
void chain_separator() {
    ImGui::SameLine(0, 4);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddRectFilled(p, ImVec2(p.x + 2, p.y + 264), ui::rgba(0x4C, 0xD9, 0x64, 60), 1.0f);
    ImGui::Dummy(ImVec2(2, 264));
    ImGui::SameLine(0, 4);
}

// Offers the track to the instrument's own editor first. When there is none, or it returns false,
// the plugin's parameters are listed as plain controls; without parameters nothing is drawn.
void instrument_editor(const BodyContext& ctx, project::TrackState& track) {
    const auto* params = ctx.instrument_params;
    // Stands in when the caller has no view for the track. It lives only for this call, so what an
    // editor stores in it is gone afterwards.
    project::TrackView unkept;
    if (ctx.instrument_editor &&
        ctx.instrument_editor(track, ctx.view ? *ctx.view : unkept, ctx.track_index, ctx.tx, params, ctx.dialogs,
                              ctx.file_picks, ctx.selected_clip, ctx.reported_pattern, ctx.live.transport,
                              ctx.curve_steps, ctx.edits))
        return;
    if (!params || params->empty()) return;
    ImGui::BeginChild("instrument_params", ImVec2(240, 236), false);
    using Owner = document::ParamAddress::Owner;
    for (const auto& p : *params) {
        const auto it = track.data.parameters.find(p.index);
        // The flag beside the value tells whether the track stores this parameter. An absent one
        // shows the plugin's default with the flag false, so a default is not mistaken for a
        // chosen value.
        const document::ParamValue shown{it != track.data.parameters.end() ? it->second : static_cast<float>(p.default_value),
                                         it != track.data.parameters.end()};
        // The control edits this copy; without ctx.edits the change is dropped and the next frame
        // shows the old value again.
        float value = shown.value;
        // The index after "##" keeps the ids apart when two parameters share a name.
        const std::string label = fmt::format("{}##ip{}", p.name, p.index);
        // The last argument is a two-hundredth of the range: 0.005 for 0 to 1, and 0.5 for 0 to
        // 100.
        const bool changed = plain_value_control(label.c_str(), value, static_cast<float>((p.max - p.min) / 200.0));
        const devices::GestureEdges edges = devices::gesture_edges();
        // While the value moves, the document writes and sends it; the whole drag is one step.
        if (changed && ctx.edits) {
            // The value is held within the parameter's own limits before the document records it.
            value = std::clamp(value, static_cast<float>(p.min), static_cast<float>(p.max));
            const document::ValueAt at{Owner::Instrument, 0, {}, p.index};
            // Carries the state before and after. `shown` goes in with its flag, so the record
            // also tells that the parameter wasn't stored before; the new value counts as stored.
            ctx.edits->live(document::action::RecordChange{track.id, {.values = {{at, shown}}}, {.values = {{at, {value, true}}}}});
        }
        // Looked up afresh, because the edit above may have added or changed the entry since `it`
        // was taken. If there is still none, `left` equals `shown` and nothing has changed.
        const auto now = track.data.parameters.find(p.index);
        const document::ParamValue left = now != track.data.parameters.end() ? document::ParamValue{now->second, true} : shown;
        // Called for each parameter in every frame, moved or not; the edges tell it where a
        // gesture begins and ends.
        devices::follow_param_gesture(edges, {Owner::Instrument, ctx.track_index, 0, {}, p.index}, shown, left);
    }
    ImGui::EndChild();
}

// Draws the whole row for one track. A track with a sampler skips the MIDI effects and the
// instrument slot and starts with its effects.
void device_chain_body(BodyContext& ctx) {
    auto& track = ctx.track;
    const bool sampler_track = track.data.sampler.has_value();
    if (!sampler_track) {
        // Ties each drawer to its owner: the function turns a slot into the modulator owner for
        // that MIDI effect. The host is passed on by address, so it must outlive the panel call
        // below.
        ModDrawerHost midi_drawers{{0, ctx.track_index}, "midifx", track.modulators,
                                   [](std::uint64_t slot) { return model::ModulatorOwner{model::OwnerMidiFx{slot}}; },
                                   ctx.tx, ctx.modulators_changed, ctx.pick_script_file, ctx.routing_names, ctx.live,
                                   ctx.project_seed, track.id, ctx.edit_rack};
        device_chain::MidiFxChainContext midi{ctx.track_index, track.data.midi_fx, ctx.tx, &midi_drawers,
                                         ctx.pick_script_file, ctx.project_seed, track.data.id.to_string(), track.id,
                                         ctx.chain_edits};
        midi.hand_over = ctx.midi_hand_over;
        device_chain::midi_fx_chain_panel(midi);
        chain_separator();
        ImGui::BeginGroup();
        if (track.data.plugin_path.empty()) {
            empty_slot(ctx);
        } else {
            const bool open = instrument_drawer_open(track.id);
            // The track keeps the modulators of its MIDI effects, instrument and effects in one
            // list, so only those owned by the instrument are counted for the title.
            const auto count = static_cast<std::size_t>(
                std::count_if(track.modulators.begin(), track.modulators.end(), [](const model::LiveModulator& m) {
                    return std::holds_alternative<model::OwnerInstrument>(m.owner);
                }));
            if (open) {
                // The slot number is ignored here, since a track has a single instrument; show(0)
                // matches the 0 in the drawer's memory key.
                ModDrawerHost host{{0, ctx.track_index}, "instrument", track.modulators,
                                   [](std::uint64_t) { return model::ModulatorOwner{model::OwnerInstrument{}}; }, ctx.tx,
                                   ctx.modulators_changed, ctx.pick_script_file, ctx.routing_names, ctx.live,
                                   ctx.project_seed, track.id, ctx.edit_rack};
                host.show(0);
                ImGui::SameLine(0, 4);
            }
            ImGui::BeginGroup();
            instrument_slot_title(track.data.plugin_path, open, count, track.id);
            if (is_builtin(track.data.plugin_path) || track.data.plugin_path == "builtin://") {
                // Only built-in instruments give way to the notice when detached; any other plugin
                // keeps its editor in the panel.
                if (ctx.view && ctx.view->editor_detached && track.data.plugin_path.rfind("builtin://", 0) == 0) detached_notice(ctx);
                else instrument_editor(ctx, track);
            } else {
                instrument_editor(ctx, track);
            }
            ImGui::EndGroup();
        }
        ImGui::EndGroup();
        chain_separator();
    }
    ModDrawerHost fx_drawers{{0, ctx.track_index}, "fx", track.modulators,
                             [](std::uint64_t slot) { return model::ModulatorOwner{model::OwnerFx{slot}}; }, ctx.tx,
                             ctx.modulators_changed, ctx.pick_script_file, ctx.routing_names, ctx.live,
                             ctx.project_seed, track.id, ctx.edit_rack};
    // The card function below holds this by reference, and the chain holds the address of
    // `drawers`. Both have to stay alive until chain_row returns, so they are locals of this
    // function and not temporaries.
    const device_chain::EffectPageInputs pages{{devices::fx::FxTarget::Kind::Track, ctx.track_index}, ctx.tx, ctx.sample_rate,
                                     ctx.taps, ctx.sidechain, ctx.pick_audio_file, ctx.dialogs, ctx.file_picks,
                                     ctx.request_generated_ir, ctx.project_seed, track.data.id.to_string(),
                                     ctx.live.transport};
    const auto drawers = slot_drawers(fx_drawers);
    // The generic chain view handles the row of cards, and the function given here fills in the
    // body of each card for its slot.
    devices::fx_chain_view::ChainContext chain{pages.target, ctx.tx, &drawers,
                                      [&pages](std::uint64_t i, model::FxSlotData& s) { device_chain::effect_card_body(pages, i, s); },
                                      ctx.fx_hand_over};
    // The instrument's page drawn before may have left its own zoom behind.
    ui::set_panel_zoom(1.0f);
    ImGui::BeginGroup();
    devices::fx_chain_view::chain_row(chain, track.data.fx_slots);
    ImGui::EndGroup();
    ImGui::SameLine(0, 6);
    // Comes last, so that the column stands at the end of the chain, 6 points after the last card.
    add_fx_column(ctx);
}

}  // namespace plix::device_chain
