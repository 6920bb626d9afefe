/*
 * Draws the searchable list from which a modulator card picks what to modulate, and adds the
 * routing when an entry is clicked. mod_routing_picker_body keeps the search text and the list's
 * height between frames, lowers the text and calls routing_target_list, which chooses sections by
 * the kind of rack. The sections of List read the names held in RoutingTargetInputs, filter them
 * and pass a target to List::entry, the one place where a routing is added. The list is rebuilt in
 * each frame, and `added` carries a successful click back to the caller.
 */
#include "device_chain/routing_targets.hpp"

#include "app/update_logic/modulator_requests.hpp"
#include "builtin_fx/factory.hpp"
#include "commands/areas/modulation_rack.hpp"
#include "commands/areas/queries.hpp"
#include "device_chain/return_fx_targets.hpp"
#include "midi_fx/descriptors.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/icons.hpp"
#include "ui/painting.hpp"
#include "devices/param_interactions.hpp"
#include "ui/widgets.hpp"

#include <imgui.h>

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>

namespace plix::device_chain {

namespace {

using Kind = model::LiveModTarget::Kind;
namespace at = model::autom_target;

constexpr ImU32 kFxColour = ui::rgb(0xFF, 0xA0, 0x50);
constexpr ImU32 kMasterColour = ui::rgb(0xC8, 0x82, 0xFF);
constexpr ImU32 kMidiColour = ui::rgb(0x6E, 0xDC, 0xC8);
constexpr char32_t kFxGlyph = 0xE2DE;
constexpr char32_t kMidiGlyph = 0xE340;

std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// An empty filter lets everything through. Only `text` is lowered here; mod_routing_picker_body
// has already lowered the filter.
bool passes(std::string_view text, const std::string& filter) {
    return filter.empty() || lower(text).find(filter) != std::string::npos;
}

// Decides where a slot's entries come from: with a path they are taken from the chain's parameter
// list, without one from the built-in table.
bool is_plugin(const model::FxSlotData& fx) { return fx.plugin_path && !fx.plugin_path->empty(); }

// The numbers after `kind` are id, slot, parameter and bus, and those a kind has no use for stay
// 0. They are all integers, so a swapped pair still compiles: target_of(Kind::ReturnFxParam, 0, 1,
// 4, 2) means parameter 4 of slot 1 on bus 2.
model::LiveModTarget target_of(Kind kind, std::uint32_t id = 0, std::uint64_t slot = 0, std::uint64_t param = 0,
                               std::uint64_t bus = 0) {
    model::LiveModTarget t;
    t.kind = kind;
    t.param_id = id;
    t.slot_index = slot;
    t.param_index = param;
    t.return_index = bus;
    return t;
}

// A synth or plug-in parameter's target, none for any other descriptor.
std::optional<model::LiveModTarget> instrument_target(const commands::AutomatableParam& d) {
    if (const auto* s = std::get_if<at::SynthParam>(&d.target)) return target_of(Kind::SynthParam, s->id);
    if (const auto* p = std::get_if<at::PluginParam>(&d.target)) return target_of(Kind::PluginParam, p->id);
    return std::nullopt;
}

// The slot and parameter of an effect parameter in a chain's own list (the engine names a bus's
// and the master's effects as plain effect parameters; the lists may also carry the full form).
std::optional<std::pair<std::uint64_t, std::uint64_t>> fx_param_of(const commands::AutomatableParam& d) {
    if (const auto* f = std::get_if<at::FxParam>(&d.target)) return std::pair{f->slot_index, f->param_index};
    if (const auto* m = std::get_if<at::MasterFxParam>(&d.target)) return std::pair{m->slot_index, m->param_index};
    // The bus number is dropped here, so a caller must pass the list of the one bus it is drawing
    // and add the bus to the target itself.
    if (const auto* r = std::get_if<at::ReturnFxParam>(&d.target)) return std::pair{r->slot_index, r->param_index};
    return std::nullopt;
}

std::string entry_text(const commands::AutomatableParam& d) {
    return d.detail.empty() ? fmt::format("    {}", d.name) : fmt::format("    {} ({})", d.name, d.detail);
}

// Lives for one call of routing_target_list and refers to that call's inputs, so it must not
// outlive them.
struct List {
    RoutingTargetInputs& in;
    bool added = false;
    // Numbers the buttons in drawing order, so that two parameters of the same name, say "Mix" in
    // two effects, get the IDs "Mix##rt4" and "Mix##rt9" and do not answer to each other's clicks.
    int serial = 0;

    void entry(const std::string& text, const model::LiveModTarget& target, ImU32 colour = 0) {
        if (colour) ImGui::PushStyleColor(ImGuiCol_Text, colour);
        const bool clicked = ImGui::Button(fmt::format("{}##rt{}", text, serial++).c_str());
        if (colour) ImGui::PopStyleColor();
        ui::log_last_item(text);
        // add_mod_routing runs only on a click, and `added` is set only if it returns true; later
        // entries never set it back.
        if (clicked && app::update_logic::add_mod_routing(in.routings, in.modulator, in.owner, target, in.tx)) added = true;
    }

    // A header line: the open/close arrow and the coloured title; the body is drawn while open.
    static bool section(const std::string& header, const std::string& id, ImU32 colour) {
        // Font and colour are popped before the return whether the section is open or not, so the
        // entries below keep the normal style.
        ImGui::PushFont(ui::current_window().shared().fonts.font(11, ui::FontFamily::Bold));
        ImGui::PushStyleColor(ImGuiCol_Text, colour);
        // After "###" only `id` counts for the identity, so a header whose title changes keeps its
        // open state. An `id` must therefore be unique in the list.
        const bool open =
            ImGui::TreeNodeEx(fmt::format("{}###{}", header, id).c_str(), ImGuiTreeNodeFlags_NoTreePushOnOpen);
        ImGui::PopStyleColor();
        ImGui::PopFont();
        ui::log_last_item(header);
        return open;
    }

    static void separator() {
        ImGui::Dummy(ImVec2(0, 3));
        ImGui::Separator();
        ImGui::Dummy(ImVec2(0, 3));
    }

    // Entries of one section grouped by their group text, groups in order of first appearance.
    void grouped(const std::vector<const commands::AutomatableParam*>& params,
                 const std::function<model::LiveModTarget(const commands::AutomatableParam&)>& target) {
        // The first pass collects the group names, the second draws. With groups A, B, A the
        // result is a caption A with two entries, then B with one. The parameters come in already
        // filtered, and the pointers must stay valid during the call.
        std::vector<std::string> groups;
        for (const auto* p : params)
            if (std::find(groups.begin(), groups.end(), p->group) == groups.end()) groups.push_back(p->group);
        for (const auto& g : groups) {
            ui::caption_label_fmt(g);
            for (const auto* p : params)
                if (p->group == g) entry(entry_text(*p), target(*p));
        }
    }

    // A built-in slot's parameters: the first 16 of its value list, named by its table.
    void builtin_body(const model::FxSlotData& fx, bool filtered,
                      const std::function<model::LiveModTarget(std::uint64_t)>& target) {
        const auto table = builtin_fx::param_table_for_name(fx.fx_type);
        // With 20 values p runs from 0 to 15, with 3 values from 0 to 2.
        for (std::uint64_t p = 0; p < std::min<std::uint64_t>(fx.values.size(), 16); ++p) {
            std::string name;
            // The table is searched by its `index` field, not by position, so its order does not
            // matter. A value without an entry keeps an empty name and is shown by number, as
            // "P3".
            for (const auto& d : table)
                if (d.index == p) name = std::string(d.name);
            // A filter that fits the effect's type keeps all its parameters; otherwise the
            // parameter's own name must fit. With `filtered` false the filter is not consulted.
            if (filtered && !passes(name, in.filter) && !passes(fx.fx_type, in.filter) && !in.filter.empty()) continue;
            entry(name.empty() ? fmt::format("  P{}", p) : fmt::format("  {}", name), target(p));
        }
    }

    // A plug-in slot's parameters from its chain's list; "Loading params..." until it arrives.
    void plugin_body(std::span<const commands::AutomatableParam> list, std::uint64_t slot,
                     const std::function<model::LiveModTarget(std::uint64_t)>& target) {
        bool any = false;
        for (const auto& d : list) {
            const auto fp = fx_param_of(d);
            if (!fp || fp->first != slot) continue;
            // Set before the filter is applied: a slot whose parameters are all filtered out has
            // still had its list arrive and must not say it is loading.
            any = true;
            if (!passes(d.name, in.filter) && !passes(d.group, in.filter)) continue;
            entry(fmt::format("  {}", d.name), target(fp->second));
        }
        // A lighter grey than the first one (#50555F, 2.2 to 2.6:1 on the panels), so that it reads at 4.5:1.
        if (!any) ui::label_sized("  Loading params...", 10, ui::rgb(0x8A, 0x90, 0x9C));
    }

    // `i` counts from 0 but is matched as shown: slot 0 of type "Delay" is tried as "1 → Delay".
    // When that fails, one fitting parameter is enough to keep the slot. `list` covers the whole
    // chain, so its entries are first narrowed to slot `i`.
    bool slot_passes(const model::FxSlotData& fx, std::uint64_t i, std::span<const commands::AutomatableParam> list) {
        if (in.filter.empty() || passes(fmt::format("{} \u2192 {}", i + 1, fx.fx_type), in.filter)) return true;
        if (is_plugin(fx)) {
            for (const auto& d : list)
                if (auto fp = fx_param_of(d); fp && fp->first == i && (passes(d.name, in.filter) || passes(d.group, in.filter)))
                    return true;
            return false;
        }
        for (const auto& d : builtin_fx::param_table_for_name(fx.fx_type))
            if (passes(d.name, in.filter)) return true;
        return false;
    }

    // The filter is not applied here, so the recent parameters stay in view during a search.
    void recent() {
        const auto ids = devices::recent_mod_params(in.names.track);
        if (ids.empty()) return;
        device_chain::hint_label(fmt::format("{} Recent", ui::icons::text(0xE19A)));
        for (const auto id : ids) {
            for (const auto& d : in.names.track_params) {
                const auto t = instrument_target(d);
                // An id that no current instrument parameter carries draws nothing. The break
                // after the entry keeps an id that occurs twice in the list from being drawn
                // twice.
                if (!t || t->param_id != id) continue;
                entry(entry_text(d), *t, ui::palette::green);
                break;
            }
        }
        ImGui::SetWindowFontScale(9.0f / 13.0f);
        // A lighter grey than the first one (#50555F, 2.2 to 2.6:1 on the panels), so that it reads at 4.5:1.
        ImGui::PushStyleColor(ImGuiCol_Text, ui::rgb(0x8A, 0x90, 0x9C));
        const bool clear = ImGui::SmallButton("Clear recent");
        ImGui::PopStyleColor();
        // The scale belongs to the window, so without this reset the sections below would be drawn
        // at 9/13 of their size too.
        ImGui::SetWindowFontScale(1.0f);
        ui::log_last_item("Clear recent");
        if (clear) devices::clear_recent_mod_params(in.names.track);
        separator();
    }

    void track() {
        // The words are tested singly: "vol" leaves Volume alone, "pan" leaves Pan alone, and a
        // filter that fits neither drops the heading as well.
        const bool vol = passes("volume", in.filter), pan = passes("pan", in.filter);
        if (!vol && !pan) return;
        device_chain::hint_label(fmt::format("{} Track", ui::icons::text(0xE44A)));
        if (vol) entry("  Volume", target_of(Kind::TrackVolume));
        if (pan) entry("  Pan", target_of(Kind::TrackPan));
    }

    void instrument() {
        std::vector<const commands::AutomatableParam*> params;
        for (const auto& d : in.names.track_params)
            if (instrument_target(d) && (passes(d.name, in.filter) || passes(d.group, in.filter))) params.push_back(&d);
        // Leaves before the separator, so that an empty section does not put a stray line in the
        // list.
        if (params.empty()) return;
        separator();
        // The lambda may dereference the optional because `params` holds only descriptors for
        // which instrument_target gave a value.
        if (section(fmt::format("{} Instrument", ui::icons::text(ui::icons::piano_keys)), "mod_instrument", ui::palette::green))
            grouped(params, [](const commands::AutomatableParam& d) { return *instrument_target(d); });
    }

    // Uses the engine's parameter list if any of its effect parameters is left after the filter,
    // and otherwise falls back to the slots in track_fx with the built-in tables.
    void track_effects() {
        std::vector<const commands::AutomatableParam*> params;
        for (const auto& d : in.names.track_params)
            if (std::holds_alternative<at::FxParam>(d.target) && (passes(d.name, in.filter) || passes(d.group, in.filter)))
                params.push_back(&d);
        const auto fx_target = [](const commands::AutomatableParam& d) {
            const auto& f = std::get<at::FxParam>(d.target);
            return target_of(Kind::FxParam, 0, f.slot_index, f.param_index);
        };
        if (!params.empty()) {
            separator();
            // Sections are made per group text, not per slot: two slots with the same group text
            // share one section, while each entry still points to its own slot through slot_index.
            std::vector<std::string> effects;
            for (const auto* p : params)
                if (std::find(effects.begin(), effects.end(), p->group) == effects.end()) effects.push_back(p->group);
            for (const auto& e : effects) {
                if (!section(fmt::format("{} {}", ui::icons::text(kFxGlyph), e), fmt::format("mod_fx_{}", e), kFxColour))
                    continue;
                std::vector<const commands::AutomatableParam*> mine;
                for (const auto* p : params)
                    if (p->group == e) mine.push_back(p);
                grouped(mine, fx_target);
            }
            // Keeps the fallback below from listing the same effects a second time.
            return;
        }
        if (in.names.track_fx.empty()) return;
        separator();
        for (std::uint64_t i = 0; i < in.names.track_fx.size(); ++i) {
            const auto& fx = in.names.track_fx[i];
            // The title counts from 1, while the ID and the target use `i` from 0: "[1]" leads to
            // slot_index 0.
            if (!section(fmt::format("{} [{}] {}", ui::icons::text(kFxGlyph), i + 1, fx.fx_type),
                         fmt::format("mod_fx_fb_{}", i), kFxColour))
                continue;
            builtin_body(fx, false, [i](std::uint64_t p) { return target_of(Kind::FxParam, 0, i, p); });
        }
    }

    void master_effects() {
        const auto& slots = in.names.master_fx;
        if (slots.empty()) return;
        separator();
        // Drawn as soon as the chain has a slot, before the filter is asked about any of them.
        device_chain::hint_label(fmt::format("{} Master FX", ui::icons::text(kFxGlyph)));
        for (std::uint64_t i = 0; i < slots.size(); ++i) {
            const auto& fx = slots[i];
            if (!slot_passes(fx, i, in.names.master_params)) continue;
            if (!section(fmt::format("{} [M{}] {}", ui::icons::text(kFxGlyph), i + 1, fx.fx_type),
                         fmt::format("mod_mfx_{}", i), kMasterColour))
                continue;
            const auto target = [i](std::uint64_t p) { return target_of(Kind::MasterFxParam, 0, i, p); };
            if (is_plugin(fx)) plugin_body(in.names.master_params, i, target);
            else builtin_body(fx, true, target);
        }
    }

    void return_effects() {
        // A return bus's rack may reach only the effects of its own bus; without a value all the
        // buses are listed.
        const auto only = in.owner.kind == 1 ? std::optional<std::uint64_t>(in.owner.index) : std::nullopt;
        return_fx_targets(in.names.returns, only, in.filter,
                          [this](std::uint64_t bus, std::uint64_t slot, const model::FxSlotData& fx, const std::string&) {
                              const auto target = [bus, slot](std::uint64_t p) {
                                  return target_of(Kind::ReturnFxParam, 0, slot, p, bus);
                              };
                              // `bus` can index names.returns directly because return_fx_targets
                              // was given that same list and reports the bus's place in it, even
                              // when only one bus is drawn.
                              if (is_plugin(fx)) plugin_body(in.names.returns[bus].params, slot, target);
                              else builtin_body(fx, true, target);
                          });
    }

    void midi_effects() {
        const auto& slots = in.names.midi_fx;
        if (slots.empty()) return;
        separator();
        device_chain::hint_label(fmt::format("{} MIDI FX", ui::icons::text(kMidiGlyph)));
        for (std::uint64_t i = 0; i < slots.size(); ++i) {
            const auto kind = slots[i].fx_type.kind;
            const std::string name(midi_fx_display_name(kind));
            const auto descs = midi_fx::param_descriptors(kind);
            // An effect with no modulatable parameter is left out even if its name fits the
            // filter, since its section could only be empty.
            const bool any = std::any_of(descs.begin(), descs.end(), [](const auto& d) { return d.modulatable; });
            if (!any) continue;
            bool show = in.filter.empty() || passes(fmt::format("{} \u2192 {}", i + 1, name), in.filter);
            // Parameters that cannot be modulated do not count, so a search for one of them does
            // not bring up the slot.
            for (const auto& d : descs) show = show || (d.modulatable && passes(d.name, in.filter));
            if (!show) continue;
            if (!section(fmt::format("{} [F#{}] {}", ui::icons::text(kMidiGlyph), i + 1, name),
                         fmt::format("mod_midifx_{}", i), kMidiColour))
                continue;
            for (const auto& d : descs) {
                if (!d.modulatable || (!passes(d.name, in.filter) && !passes(name, in.filter))) continue;
                // The target takes the descriptor's own `index`; a count of the drawn entries
                // would go wrong once a parameter had been skipped.
                entry(fmt::format("  {}", d.name), target_of(Kind::MidiFxParam, 0, i, d.index));
            }
        }
    }
};

}  // namespace

void routing_filter_row(std::string& search) {
    ui::label_sized(ui::icons::text(ui::icons::magnifying_glass), 11, ui::rgb(0x9B, 0xA0, 0xAA));
    ImGui::SameLine();
    char buffer[256] = {};
    // At most 255 bytes are copied, which leaves the zeroed last byte as the terminator. A longer
    // search is cut in the field, but `search` itself keeps its length until the user edits it.
    const std::size_t n = std::min(search.size(), sizeof(buffer) - 1);
    std::copy_n(search.data(), n, buffer);
    ImGui::SetNextItemWidth(240);
    // The picker opens to be searched: what is typed goes to its field without a click first.
    if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
    if (ImGui::InputTextWithHint("##mod_routing_search", "Filter parameters\u2026", buffer, sizeof(buffer)))
        search = buffer;
    ui::log_last_item("Filter parameters\u2026");
}

// The order of the calls is the order on screen. Kind 0, a track's rack, gets all the sections,
// kind 1 only return effects, and any other kind only the master's. Returns true in the frame in
// which a click added a routing.
bool routing_target_list(RoutingTargetInputs& in) {
    List list{in};
    switch (in.owner.kind) {
        case 0:
            list.recent();
            list.track();
            list.instrument();
            list.track_effects();
            list.master_effects();
            list.return_effects();
            list.midi_effects();
            break;
        case 1: list.return_effects(); break;
        default: list.master_effects(); break;
    }
    return list.added;
}

bool mod_routing_picker_body(model::LiveModulator& m, const commands::RackLocation& rack, const RoutingNames& names,
                             commands::CommandSender& tx, float height) {
    ImGui::Dummy(ImVec2(320, 0));
    // The modulator's id is part of the key, so each one keeps its own search text.
    const ImGuiID search_id = ui::memory_id(fmt::format("mod_routing_search_{}", m.id.to_string()));
    std::string search = ui::memory().persisted_or<std::string>(search_id, [] { return std::string(); });
    routing_filter_row(search);
    ui::memory().insert_persisted(search_id, search);
    // The scroll area is as tall as the list was in the last frame, at most `height`.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    // The ID and the storage are both taken before BeginChild and so belong to the surrounding
    // window, where the next frame looks for them again.
    const ImGuiID list_height_id = ImGui::GetID("mod_routing_list_height");
    const float last = storage->GetFloat(list_height_id, height);
    // The lower bound is 1 because BeginChild takes a height of 0 as "use the room that is left".
    // With `height` 300 a list of 120 gets 120 and one of 900 gets 300 and scrolls. `height` must
    // be at least 1 for the clamp to be valid.
    ImGui::BeginChild("mod_routing_targets", ImVec2(0, std::clamp(last, 1.0f, height)));
    // The filter goes in lowered, as passes() and the return section need it, while the stored
    // text keeps the capitals the user typed.
    RoutingTargetInputs in{rack, m.routings, m.id, names, tx, lower(search)};
    const bool added = routing_target_list(in);
    // Read before EndChild, while the cursor is still the child's; after the last entry it gives
    // the full length of the list, including what is scrolled out of view.
    const float content = ImGui::GetCursorPosY();
    ImGui::EndChild();
    // The unclamped length is stored and compared, so a list longer than `height` settles too: 900
    // against 900 asks for no further frame. The tolerance of half a pixel keeps rounding from
    // causing endless repaints.
    if (std::fabs(content - last) > 0.5f) {
        storage->SetFloat(list_height_id, content);
        ui::repaint().request_repaint();
    }
    return added;
}

}  // namespace plix::device_chain
