/*
 * Draws the learn and modulation part of a control's context menu from state published in the UI
 * memory, and turns clicks into queued requests. learn_menu_section looks up the armed target and
 * the binding, then midi_learn_popup draws them and goes on to the modulation submenu where
 * mod_target_of finds a counterpart. MIDI learn requests and modulator requests go to separate
 * queues, and the popup closes with each choice. The script picker is the only state kept here.
 */
#include "devices/learn_menu.hpp"

#include "commands/areas/modulation_rack.hpp"
#include "devices/learn_queue.hpp"
#include "base/utf8.hpp"
#include "devices/mod_requests.hpp"
#include "ui/context.hpp"
#include "ui/buttons.hpp"
#include "ui/icons.hpp"
#include "devices/modulator_kinds.hpp"
#include "ui/painting.hpp"
#include "devices/param_interactions.hpp"
#include "ui/widgets.hpp"

#include <imgui.h>

#include <string>

namespace plix::devices::learnable {

namespace {

namespace t = midi_learn::target;
using K = model::LiveModTarget::Kind;

constexpr ImU32 caption_grey = IM_COL32(155, 160, 170, 255);
constexpr ImU32 listening_green = IM_COL32(76, 217, 100, 255);
// A lighter grey than the first one (#50555F, 2.2 to 2.6:1 on the panels), so that it reads at 4.5:1.
constexpr ImU32 refusal_grey = IM_COL32(0x8a, 0x90, 0x9c, 255);

// Null until set_script_picker is called; the script entry then behaves as if its dialog had been
// cancelled.
ScriptPicker g_script_picker = nullptr;

std::string n(std::uint64_t v) { return std::to_string(v); }

// A menu button that notes itself in the widget log under its visible label.
bool menu_button(const std::string& label) {
    const bool clicked = ImGui::Button(label.c_str());
    ui::log_last_item(label);
    return clicked;
}

// The track a target belongs to, decided at compile time for each alternative of the variant: one
// with a track_index member answers it, one without answers none. A new target type is thus
// handled by its members alone, with no list to extend here.
std::optional<std::uint64_t> owner_track(const midi_learn::LearnTarget& target) {
    return std::visit(
        [](const auto& v) -> std::optional<std::uint64_t> {
            if constexpr (requires { v.track_index; }) return v.track_index;
            else return std::nullopt;
        },
        target);
}

// Queues a modulator request and closes the menu in one step, so that a click leaves one request
// and no open popup. It must be called while the popup is being drawn, since ImGui closes the
// popup it is in.
void queue(devices::ModulatorRequest r) {
    devices::queue_modulator_request(ui::memory(), std::move(r));
    ImGui::CloseCurrentPopup();
}

}  // namespace

// Translates by type, filling just the fields that the kind uses and leaving the others at their
// defaults. The kind has to be set with the numbers, because slot 2, parameter 5 names different
// controls for FxParam, MidiFxParam and MasterFxParam. A target type without a branch here gets no
// "Add Modulation" entry.
std::optional<model::LiveModTarget> mod_target_of(const midi_learn::LearnTarget& target) {
    model::LiveModTarget m;
    if (auto* p = std::get_if<t::PluginParam>(&target)) {
        m.kind = K::SynthParam;
        m.param_id = p->param_id;
    } else if (auto* p = std::get_if<t::ModulatorParam>(&target)) {
        m.kind = K::ModulatorParam;
        m.param_id = p->param_id;
        m.modulator_id = p->modulator_id;
    } else if (auto* p = std::get_if<t::FxParam>(&target)) {
        m.kind = K::FxParam;
        m.slot_index = p->slot_index;
        m.param_index = p->param_index;
    } else if (auto* p = std::get_if<t::ReturnFxParam>(&target)) {
        m.kind = K::ReturnFxParam;
        m.return_index = p->return_index;
        m.slot_index = p->slot_index;
        m.param_index = p->param_index;
    } else if (auto* p = std::get_if<t::MasterFxParam>(&target)) {
        m.kind = K::MasterFxParam;
        m.slot_index = p->slot_index;
        m.param_index = p->param_index;
    } else if (auto* p = std::get_if<t::MidiFxParam>(&target)) {
        m.kind = K::MidiFxParam;
        m.slot_index = p->slot_index;
        m.param_index = p->param_index;
    } else if (std::holds_alternative<t::TrackVolume>(target)) {
        m.kind = K::TrackVolume;
    } else if (std::holds_alternative<t::TrackPan>(target)) {
        m.kind = K::TrackPan;
    } else {
        return std::nullopt;
    }
    return m;
}

// `listening` means that this very target is armed, and swaps the learn button for a cancel
// button. `min` and `max` are not used for drawing; they travel in the Arm request as the range
// for the binding to be made.
void midi_learn_popup(const midi_learn::LearnTarget& target, bool listening,
                      const std::optional<midi_learn::StoredBinding>& binding, bool show_add_modulation, float min,
                      float max) {
    const auto* published = ui::has_current_window() ? devices::published_learn_context(ui::memory()) : nullptr;
    // The short label is followed by the parameter's name where the frame knows it, so a binding
    // reads as more than a slot number ("T2 fx0.1 \u00b7 Filter \u2192 Resonance").
    ui::label_sized("MIDI \u00b7 " + (published ? midi_learn::named_label(*published, target) : short_label(target)), 11,
                    caption_grey);
    ImGui::Separator();
    if (listening) {
        ui::label("\u25c9 Listening\u2026 move any CC", listening_green);
        if (menu_button("Cancel")) {
            devices::queue_midi_learn_request(ui::memory(), midi_learn::request::CancelArm{});
            ImGui::CloseCurrentPopup();
        }
    } else {
        if (menu_button(ui::icons::text(ui::glyph::faders) + " MIDI Learn \u2014 next CC")) {
            devices::queue_midi_learn_request(ui::memory(), midi_learn::request::Arm{min, max, target});
            ImGui::CloseCurrentPopup();
        }
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Then move any hardware CC to bind it to this control.");
    }
    if (binding) {
        ImGui::Separator();
        // Channels are stored from 0 and shown from 1, so a stored channel 0 reads "ch 1".
        ui::label("Bound: CC " + n(binding->binding.cc) + " \u00b7 ch " + n(binding->binding.channel + 1u),
                  caption_grey);
        if (menu_button("\u2716 Clear binding")) {
            devices::queue_midi_learn_request(ui::memory(), midi_learn::request::Unbind{target});
            ImGui::CloseCurrentPopup();
        }
    }
    if (!show_add_modulation) return;
    const auto mod_target = mod_target_of(target);
    if (!mod_target) return;
    ImGui::Separator();
    add_modulation_submenu(*mod_target, target);
}

void learn_menu_section(const midi_learn::LearnTarget& target) {
    const auto ctx = learn_context();
    // The binding is copied out of the looked-up context; a target without an entry leaves it
    // empty, which hides the "Bound" row and its clear button.
    std::optional<midi_learn::StoredBinding> binding;
    if (auto it = ctx.bindings.find(target); it != ctx.bindings.end()) binding = it->second;
    const bool listening = ctx.armed && *ctx.armed == target;
    midi_learn_popup(target, listening, binding, true, 0.0f, 1.0f);
}

void add_modulation_submenu(const model::LiveModTarget& mod_target, const midi_learn::LearnTarget& target) {
    const char* label = "Add Modulation \u25b8";
    if (ImGui::BeginMenu(label)) {
        // Noted before the content is drawn, because the submenu's own buttons would otherwise be
        // the last item. The other branch notes the closed entry, so the log has it in both
        // states.
        ui::log_last_item(label);
        add_modulation_menu(mod_target, target);
        ImGui::EndMenu();
    } else {
        ui::log_last_item(label);
    }
}

void add_modulation_menu(const model::LiveModTarget& mod_target, const midi_learn::LearnTarget& target) {
    const auto track = owner_track(target);
    if (!track) {
        ui::label_sized("Not available for master-bus parameters", 10, refusal_grey);
        return;
    }
    const commands::RackLocation rack{0, *track};
    const auto* lists = devices::published_modulator_lists(ui::memory());
    // The row may lie outside the published lists, or no lists may be published yet; both give
    // null, which drops the "Existing" part and still draws the "New" one.
    const devices::TrackModulators* shown = lists && *track < lists->size() ? &(*lists)[*track] : nullptr;
    // A new modulator is made in a later frame, on the track that stands at this row now; with no
    // list for the row it names no track, and none is made.
    const Uuid track_id = shown ? shown->track : Uuid::nil();
    if (shown && !shown->modulators.empty()) {
        ui::section_caption("Existing");
        for (const auto& m : shown->modulators) {
            // The element's address serves as ID, so that two modulators with the same icon and
            // name remain separate buttons.
            ImGui::PushID(&m);
            const std::string label = ui::icons::text(devices::modulator_glyph(m.source_kind)) + " " + m.name;
            // An existing modulator is named by its own id together with the rack it sits in,
            // whereas the new ones below carry the track's id.
            if (menu_button(label)) queue(devices::mod_request::AddRouting{m.id, mod_target, rack});
            ImGui::PopID();
        }
        ImGui::Separator();
    }
    ui::section_caption("New");
    for (const auto& k : devices::MODULATOR_KINDS) {
        const std::string label = ui::icons::text(k.glyph) + " " + std::string(k.name);
        if (menu_button(label)) queue(devices::mod_request::NewModulator{k.kind, track_id, mod_target});
    }
    if (menu_button(ui::icons::text(ui::icons::scroll) + " Script...")) {
        // The picker answers within this call, so the path can be queued at once. Without a path
        // nothing is queued, but the popup closes all the same.
        std::optional<std::string> path = g_script_picker ? g_script_picker() : std::nullopt;
        // A path the file system gives in another encoding cannot be stored in the project.
        if (path && !utf8::valid(*path)) path.reset();
        if (path) devices::queue_modulator_request(
            ui::memory(), devices::mod_request::NewScriptModulator{track_id, mod_target, std::move(*path)});
        ImGui::CloseCurrentPopup();
    }
}

// Replaces the picker for all later menus; null is accepted and turns the script entry into one
// that only closes the menu.
void set_script_picker(ScriptPicker picker) { g_script_picker = picker; }

}  // namespace plix::devices::learnable
