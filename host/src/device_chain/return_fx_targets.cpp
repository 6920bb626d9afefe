/*
 * Lists the effects on the return buses as modulation targets and draws their entries.
 * return_fx_targets walks buses and slots in order, keeps the slots that matches() accepts, draws
 * a header for each and hands an open one to the caller's body, which draws the parameters.
 * listed_return_fx makes the same choice without drawing. A click on a caption leaves a bus number
 * in the ui memory, where take_return_chain_request picks it up. Bus and slot numbers count from 0
 * in the code and from 1 on screen, and the filter must arrive in lower case.
 */
#include "device_chain/return_fx_targets.hpp"

#include "builtin_fx/factory.hpp"
#include "commands/areas/queries.hpp"
#include "devices/fx_chain_view.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/icons.hpp"
#include "ui/widgets.hpp"

#include <imgui.h>

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cfloat>

namespace plix::device_chain {

void hint_label(std::string_view text) { ui::bold_label(text, 11, ui::rgb(0xEB, 0xEB, 0xF0)); }

}  // namespace plix::device_chain

namespace plix::device_chain {

namespace {

// Works byte by byte; the cast to unsigned char is needed because tolower is undefined for the
// negative values a UTF-8 byte can have as a plain char.
std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Only `text` is lowered, so a filter with a capital, such as "Rev", would not be found in
// "Reverb".
bool contains(std::string_view text, const std::string& filter) { return lower(text).find(filter) != std::string::npos; }

bool is_plugin(const model::FxSlotData& fx) {
    if (!fx.plugin_path || fx.plugin_path->empty()) return false;
    const std::string_view p = *fx.plugin_path;
    // The length is tested first: for a path under 5 characters size() - 5 would wrap round and
    // substr would throw.
    const bool script = p.size() >= 5 && p.substr(p.size() - 5) == ".plfx";
    return !script && p.rfind("builtin://", 0) != 0;
}

// `j` must be below bus.fx.size(). The caption is tried before the parameters: for j = 1 and the
// type "Delay" the text is "2 → Delay", so the filters "2" and "del" both keep the slot.
bool matches(const RoutingNames::Bus& bus, std::uint64_t j, const std::string& filter) {
    if (filter.empty()) return true;
    const auto& fx = bus.fx[j];
    if (contains(fmt::format("{} \u2192 {}", j + 1, fx.fx_type), filter)) return true;
    if (is_plugin(fx)) {
        // The engine lists a bus's effect parameters as plain effect parameters of its chain.
        for (const auto& p : bus.params) {
            // Stays empty for a target of another type, and an empty optional never equals `j`, so
            // that parameter is passed over.
            std::optional<std::uint64_t> slot;
            if (const auto* t = std::get_if<model::autom_target::ReturnFxParam>(&p.target)) slot = t->slot_index;
            if (const auto* t = std::get_if<model::autom_target::FxParam>(&p.target)) slot = t->slot_index;
            if (slot == j && (contains(p.name, filter) || contains(p.group, filter) || contains(p.detail, filter)))
                return true;
        }
        return false;
    }
    for (const auto& d : builtin_fx::param_table_for_name(fx.fx_type))
        if (contains(d.name, filter)) return true;
    return false;
}

}  // namespace

std::string return_fx_slot_caption(std::uint64_t bus, std::uint64_t slot, const model::FxSlotData& fx) {
    return fmt::format("[R{}\u00b7{}] {}", bus + 1, slot + 1, fx.fx_type);
}

bool return_fx_slot_header(std::uint64_t bus, std::uint64_t slot, const model::FxSlotData& fx, ImU32 fill) {
    // The arrow opens and closes the section; the caption beside it names the effect and, when
    // clicked, asks the device chain to show the bus.
    const std::string id = fmt::format("mod_rfx_{}_{}", bus, slot);
    // The text after "###" alone makes the ID and nothing of it is shown, so the open state
    // belongs to the bus and slot position, not to the effect's name. With NoTreePushOnOpen the
    // caller owes no TreePop.
    const bool open = ImGui::TreeNodeEx(("###" + id).c_str(), ImGuiTreeNodeFlags_NoTreePushOnOpen);
    ui::log_last_item(id);
    ImGui::SameLine(0, 0);
    const std::string caption = return_fx_slot_caption(bus, slot, fx);
    ImFont* font = ui::current_window().shared().fonts.font(10, ui::FontFamily::Bold);
    if (!font) font = ImGui::GetFont();
    const ImVec2 text = font->CalcTextSizeA(10, FLT_MAX, 0, caption.c_str());
    // Taken before the button moves the cursor, since the frame and text are painted afterwards at
    // this place. The 8 by 2 added to the size leaves the text a margin of 4 at the sides and 1
    // above and below.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 size(text.x + 8, text.y + 2);
    const bool clicked = ImGui::InvisibleButton(("##caption_" + id).c_str(), size);
    ui::log_last_item(caption);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(at, ImVec2(at.x + size.x, at.y + size.y), fill, 3);
    dl->AddText(font, 10, ImVec2(at.x + 4, at.y + 1), IM_COL32(255, 255, 255, 255), caption.c_str());
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s \u2014 click to open", fx.fx_type.c_str());
    if (clicked) request_return_chain(bus);
    return open;
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> listed_return_fx(std::span<const RoutingNames::Bus> buses,
                                                                      std::optional<std::uint64_t> only_bus,
                                                                      const std::string& filter) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
    for (std::uint64_t b = 0; b < buses.size(); ++b) {
        if (only_bus && *only_bus != b) continue;
        for (std::uint64_t j = 0; j < buses[b].fx.size(); ++j)
            if (matches(buses[b], j, filter)) out.emplace_back(b, j);
    }
    return out;
}

// A bus that has effects keeps its heading even when the filter rejects all of its slots.
void return_fx_targets(std::span<const RoutingNames::Bus> buses, std::optional<std::uint64_t> only_bus,
                       const std::string& filter, const ReturnFxBody& body) {
    for (std::uint64_t b = 0; b < buses.size(); ++b) {
        if (only_bus && *only_bus != b) continue;
        const auto& bus = buses[b];
        if (bus.fx.empty()) continue;
        ImGui::Spacing();
        ImGui::Separator();
        device_chain::hint_label(fmt::format("{} {} FX", ui::icons::text(0xE2DE), bus.name));
        for (std::uint64_t j = 0; j < bus.fx.size(); ++j) {
            if (!matches(bus, j, filter)) continue;
            const auto& fx = bus.fx[j];
            const bool open = return_fx_slot_header(b, j, fx, devices::fx_chain_view::card_colour(fx.fx_type));
            // The test of `body` lets a caller pass none and get headers alone; calling an empty
            // std::function would throw.
            if (open && body) body(b, j, fx, filter);
        }
    }
}

void request_return_chain(std::uint64_t bus) { ui::memory().insert_persisted(ui::memory_id("mod_show_return_chain"), bus); }

std::optional<std::uint64_t> take_return_chain_request() {
    const ImGuiID id = ui::memory_id("mod_show_return_chain");
    const auto* v = ui::memory().get_persisted<std::uint64_t>(id);
    if (!v) return std::nullopt;
    // Copied before the removal, because `v` points into the memory's own entry. Removing it makes
    // a request count once: the next call returns nothing until another click.
    const std::uint64_t bus = *v;
    ui::memory().remove<std::uint64_t>(id);
    return bus;
}

}  // namespace plix::device_chain
