/*
 * Supplies the pieces the effect panels share: the parameter context, the spectrum and sidechain
 * controls, the padding of short value lists, cards and small number conversions. A panel pads its
 * list, takes a context from param_context and lays out its controls between begin_card and
 * end_card. Those two must be paired, because the first leaves ImGui stacks pushed for the second
 * to pop. The spectrum and sidechain controls act through the command sender in the panel's
 * arguments.
 */
#include "devices/fx/dispatch.hpp"
#include "devices/fx/panels.hpp"
#include "devices/param_owners.hpp"

#include "builtin_fx/factory.hpp"
#include "commands/areas/effect_chain.hpp"
#include "commands/effect_chain_commands.hpp"
#include "ui/buttons.hpp"
#include "ui/context.hpp"
#include "ui/painting.hpp"
#include "ui/widgets.hpp"

#include <fmt/format.h>

#include <cmath>
#include <map>
#include <mutex>

namespace plix::devices::fx {

namespace {
namespace cmd = commands::cmd;
using Tag = FxParamTarget::Tag;
}  // namespace

FxParamContext param_context(FxPanelArgs& a) {
    FxParamContext c{a.target, a.slot.values, a.tx, a.slot_index, {}};
    // The defaults are looked up under the slot's own type name, so the context must be built from
    // the slot whose values it carries.
    c.defaults = builtin_fx::value_table_for_name(a.slot.fx_type);
    c.enabled = !a.slot.bypass;
    return c;
}

mixbus::AnalyserKey spectrum_slot_key(const FxParamTarget& t, std::uint64_t slot) {
    switch (t.tag) {
        case Tag::Track: return {0, t.index, slot};
        case Tag::ReturnBus: return {1, t.index, slot};
        case Tag::Master: return {2, 0, slot};
        // The sequenced cases take the slot from the target and ignore the argument: with an
        // argument of 7 and a target slot of 2, the key has slot 2.
        case Tag::SequencedTrackRow: return {0, t.index, t.slot};
        case Tag::SequencedReturnRow: return {1, t.index, t.slot};
        case Tag::SequencedMasterRow: return {2, 0, t.slot};
    }
    return {};
}

void monitor_spectrum_button(bool& monitored, const mixbus::AnalyserKey& key, commands::CommandSender& tx) {
    const float z = ui::panel_zoom();
    const auto r = ui::bevel_toggle_button("Monitor spectrum", monitored, 110 * z, z);
    if (r.hovered) ImGui::SetTooltip("Enable realtime pre/post spectrum for this FX slot");
    if (r.clicked) {
        // The state before the click picks the command, so the flag may be flipped only after this
        // choice.
        if (monitored) (void)tx.try_send(cmd::ReleaseAnalyzerTap{key.kind, key.owner, key.slot});
        else (void)tx.try_send(cmd::AcquireAnalyzerTap{key.kind, key.owner, key.slot});
        monitored = !monitored;
    }
    ImGui::SameLine();
    ui::label_sized("PRE cyan  \u2022  POST green", 10, IM_COL32(150, 160, 175, 255));
}

bool spectrum_monitor_toggle(commands::CommandSender& tx, const FxParamTarget& target, std::uint64_t slot,
                             const mixbus::SpectrumTapTable* taps) {
    if (!taps) return false;
    const auto key = spectrum_slot_key(target, slot);
    // Asked of the table on each call and held locally: a click's flip shows in this call's
    // result, and the next call goes by the table again.
    bool monitored = taps->holds(key);
    ImGui::PushID("spectrum_row");
    monitor_spectrum_button(monitored, key, tx);
    ImGui::PopID();
    return monitored;
}

std::string sidechain_source_text(const model::SidechainSource& s) {
    if (const auto* t = std::get_if<model::SidechainTrack>(&s)) return fmt::format("Track {}", t->index + 1);
    if (const auto* r = std::get_if<model::SidechainReturnBus>(&s)) return fmt::format("Return {}", r->index + 1);
    return "Off";
}

// The track's own index is skipped, so it is never offered itself. With three tracks, one return
// bus and own_track 1, the list reads Off, Track 1, Track 3, Return 1.
std::vector<model::SidechainSource> sidechain_choices(std::uint64_t own_track, const SidechainSources& sources) {
    std::vector<model::SidechainSource> out{model::SidechainNone{}};
    for (std::uint64_t t = 0; t < sources.track_count; ++t)
        if (t != own_track) out.emplace_back(model::SidechainTrack{t});
    for (std::uint64_t b = 0; b < sources.return_count; ++b) out.emplace_back(model::SidechainReturnBus{b});
    return out;
}

void sidechain_row(FxPanelArgs& a) {
    if (a.target.tag != Tag::Track || !a.sidechain) return;
    // The wider vertical spacing is for the separator alone and is popped before the combo is
    // drawn.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 6));
    ImGui::Separator();
    ImGui::PopStyleVar();
    sidechain_source_combo(a);
}

void sidechain_beside(FxPanelArgs& a) {
    // Tested here as well as in the combo, because SameLine would otherwise affect the next widget
    // even when no picker is drawn.
    if (a.target.tag != Tag::Track || !a.sidechain) return;
    ImGui::SameLine(0, 8);
    ImGui::BeginGroup();
    sidechain_source_combo(a);
    ImGui::EndGroup();
}

void sidechain_source_combo(FxPanelArgs& a) {
    if (a.target.tag != Tag::Track || !a.sidechain) return;
    ui::label_sized("Sidechain:", 11, IM_COL32(200, 205, 215, 255));
    ImGui::SameLine();
    // Track and slot are part of the ID, which keeps the popups of different slots apart.
    const std::string id = fmt::format("##sc_combo_{}_{}", a.target.index, a.slot_index);
    const std::string current = sidechain_source_text(a.slot.sidechain_source);
    ImGui::SetNextItemWidth(110);
    // Taken before the combo moves the cursor, since the recorded rectangle starts here. Its 110
    // must match the item width set above.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const bool open = ImGui::BeginCombo(id.c_str(), current.c_str());
    ui::current_window().widgets.record(ImGui::GetID(id.c_str()), "sc:" + current, at,
                                        ImVec2(at.x + 110, at.y + ImGui::GetFrameHeight()), false, open);
    if (open) {
        for (const auto& choice : sidechain_choices(a.target.index, *a.sidechain)) {
            const std::string text = sidechain_source_text(choice);
            const bool selected = choice == a.slot.sidechain_source;
            if (ImGui::Selectable(text.c_str(), selected)) {
                // Picking the source already in force stores and sends nothing.
                if (choice != a.slot.sidechain_source)
                    choose_sidechain_source(a.slot, a.target.index, a.slot_index, choice, a.tx);
            }
            ui::log_last_item(text);
        }
        // ImGui expects EndCombo only when BeginCombo returned true.
        ImGui::EndCombo();
    }
}

// The returned reference outlives later calls, because std::map does not move its elements on
// insertion. An unknown name is kept too, as an empty list.
const std::vector<float>& new_effect_values(std::string_view fx_type) {
    // Read from the engine's tables once per name; no effect is built for it.
    static std::map<std::string, std::vector<float>, std::less<>> made;
    if (auto it = made.find(fx_type); it != made.end()) return it->second;
    std::vector<float> values;
    std::optional<model::FxKind> kind = builtin_fx::factory_kind_named(fx_type);
    using K = model::FxKind;
    // These three names are matched by hand and override what the factory lookup gave.
    if (fx_type == "EQ") kind = K::Eq;
    if (fx_type == "Granular Clouds") kind = K::GranularClouds;
    if (fx_type == "Modal Resonator") kind = K::ModalResonator;
    if (kind) values = builtin_fx::new_effect_values(*kind);
    return made.emplace(std::string(fx_type), std::move(values)).first->second;
}

void pad_from_new_effect(std::vector<float>& values, std::string_view fx_type, std::size_t count) {
    // The current length doubles as the index of the next value. A list of 6 with a count of 20
    // receives entries 6 to 19, with 0 wherever the new effect's list is shorter. A list already
    // longer than the count is not cut.
    const auto& fresh = new_effect_values(fx_type);
    while (values.size() < count) values.push_back(values.size() < fresh.size() ? fresh[values.size()] : 0.0f);
}

Card begin_card(const char* heading, ImVec2 size, float z) {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    Card c{origin, ImVec2(origin.x + size.x, origin.y + size.y)};
    // Visibility decides the painting alone. The pushes below run regardless, since end_card pops
    // them without a test.
    if (ImGui::IsRectVisible(c.min, c.max)) {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        ui::paint_drop_shadow(dl, c.min, c.max, z);
        ui::paint_panel_background(dl, c.min, c.max, z);
    }
    ImGui::PushID(heading);
    // Pushed after the shadow is painted, so the card's bounds do not cut it off.
    ImGui::PushClipRect(c.min, c.max, true);
    ImGui::SetCursorScreenPos(ImVec2(origin.x + 2 * z, origin.y + 2 * z));
    ImGui::BeginGroup();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2 * z, 2 * z));
    ui::label_sized(heading, 9 * z, ui::colours::light_text);
    return c;
}

void end_card(const Card& c) {
    // Undoes begin_card's pushes in reverse order; a new push there needs its pop here.
    ImGui::PopStyleVar();
    ImGui::EndGroup();
    ImGui::PopClipRect();
    ImGui::PopID();
    // Going back to the corner and placing a dummy of the card's size makes the next item follow
    // the card, however little its content filled.
    ImGui::SetCursorScreenPos(c.min);
    ImGui::Dummy(ImVec2(c.max.x - c.min.x, c.max.y - c.min.y));
}

// For example, 4.4 times 32 is 140.8, which rounds to 141 and gives 4.40625.
float snap32(float v) { return std::round(v * 32.0f) / 32.0f; }

std::uint64_t whole(float v) {
    // The negated test is what catches NaN; `v <= 0` would let it through to the cast.
    if (!(v > 0)) return 0;
    // The bound is 2 to the 64th, which a float holds exactly; from there on the cast would be
    // undefined. Below it the fraction is dropped, so 3.9 gives 3.
    if (v >= 18446744073709551616.0f) return UINT64_MAX;
    return static_cast<std::uint64_t>(v);
}

// Carries a state key along when a chain's slots are renumbered. A key of another chain, or one
// without an owner, comes back unchanged, and a negative new number yields no key. If renumber
// maps 3 to 2, slot 3 becomes 2 and the other three parts stay.
std::optional<SlotStateKey> followed_slot_key(const SlotStateKey& key, const commands::EffectChainTarget& chain,
                                              const std::function<std::int64_t(std::int64_t)>& renumber) {
    const auto& [tag, index, track, slot] = key;
    const auto owner = chain_owner(FxParamTarget{static_cast<FxParamTarget::Tag>(tag), index, 0, 0});
    if (!owner || *owner != chain) return key;
    const std::int64_t to = renumber(static_cast<std::int64_t>(slot));
    if (to < 0) return std::nullopt;
    return SlotStateKey{tag, index, track, static_cast<std::uint64_t>(to)};
}

}  // namespace plix::devices::fx
