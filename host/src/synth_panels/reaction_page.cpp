// The chemistry synthesizer's reaction page: six cards in one row (the recipe with its periodic
// table and tray, the animated reactor, oscillator and filter, the modulation pages, the output
// and the nine ampoules). Every edit goes into the override map first and then to the engine.

#include "synth_panels/reaction_recipe.hpp"
#include "synth_panels/reactor.hpp"

#include "commands/areas/track_level.hpp"
#include "document/edit_inlet.hpp"
#include "document/record_difference.hpp"
#include "document/undo_history.hpp"
#include "synths/alchemy/element_table.hpp"
#include "ui/app_memory.hpp"
#include "ui/context.hpp"
#include "ui/filter_response_plot.hpp"
#include "ui/painting.hpp"
#include "devices/param_controls.hpp"
#include "devices/synth_previews.hpp"
#include "ui/widgets.hpp"

#include <fmt/format.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <numbers>
#include <random>
#include <string>

namespace plix::synth_panels::alchemy {

void recessed_frame(ImDrawList* painter, ImVec2 min, ImVec2 max, float z) {
    // Shadows fall from the top and the left edges, as on a panel set into the surface.
    const ImU32 dark = IM_COL32(0, 0, 0, 150), clear = IM_COL32(0, 0, 0, 0);
    painter->AddRectFilledMultiColor(min, ImVec2(max.x, min.y + 3 * z), dark, dark, clear, clear);
    painter->AddRectFilledMultiColor(min, ImVec2(min.x + 3 * z, max.y), dark, clear, clear, dark);
    ui::stroke_rect(painter, min, max, IM_COL32(55, 58, 65, 255), 0, z, ui::StrokePlace::Inside);
}

namespace {

namespace ids = synth_panels::alchemy_ids;
using devices::InstrumentParamContext;
using devices::ParamSpec;

constexpr float two_pi = 2.0f * std::numbers::pi_v<float>;
constexpr ImU32 title_white = IM_COL32(0xEB, 0xEB, 0xF0, 255);
constexpr ImU32 highlight_green = IM_COL32(76, 255, 140, 255);
constexpr ImU32 cyan = IM_COL32(108, 220, 240, 255);
constexpr ImU32 idle_outline = IM_COL32(60, 64, 72, 255);
constexpr ImU32 muted_text = IM_COL32(140, 146, 158, 255);
constexpr ImU32 light_text = IM_COL32(230, 232, 238, 255);
constexpr ImU32 tile_text = IM_COL32(20, 22, 26, 255);
constexpr ImU32 refusal_red = IM_COL32(255, 110, 100, 255);
// One colour per ampoule slot, for its liquid and its hover outline.
constexpr std::array<ImU32, 9> ampoule_colours = {
    IM_COL32(255, 80, 100, 255),  IM_COL32(255, 170, 80, 255), IM_COL32(255, 230, 80, 255),
    IM_COL32(120, 240, 100, 255), IM_COL32(80, 220, 200, 255), IM_COL32(108, 220, 240, 255),
    IM_COL32(150, 130, 255, 255), IM_COL32(220, 100, 240, 255), IM_COL32(255, 130, 180, 255),
};

ImU32 rgb(Rgb c, int alpha = 255) { return IM_COL32(c.r, c.g, c.b, std::clamp(alpha, 0, 255)); }
ImU32 green(int alpha) { return IM_COL32(76, 217, 100, std::clamp(alpha, 0, 255)); }
ImU32 grey(int alpha) { return IM_COL32(155, 160, 170, std::clamp(alpha, 0, 255)); }

// sRGB to linear light and back, for the brighter and fainter versions of element colours.
float to_linear(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }
float to_srgb(float c) { return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f; }
ImU32 scaled(Rgb c, float k) {
    const auto ch = [&](std::uint8_t v) {
        return static_cast<int>(std::clamp(to_srgb(std::min(to_linear(v / 255.0f) * k, 1.0f)), 0.0f, 1.0f) * 255.0f + 0.5f);
    };
    return IM_COL32(ch(c.r), ch(c.g), ch(c.b), std::clamp(static_cast<int>(255 * k + 0.5f), 0, 255));
}

float snap32(float v) { return std::round(v * 32.0f) / 32.0f; }

// `logged` names the line in the widget log when its text alone would read like a control's.
void sized_text(std::string_view text, float size, ImU32 colour, std::string_view logged = {}, ImFont* face = nullptr,
                bool italic = false) {
    ImFont* font = face ? face : ImGui::GetFont();
    const ImVec2 extent = font->CalcTextSizeA(size, 1e9f, 0.0f, text.data(), text.data() + text.size());
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(extent);
    ImDrawList* painter = ImGui::GetWindowDrawList();
    const int first = painter->VtxBuffer.Size;
    painter->AddText(font, size, at, colour, text.data(), text.data() + text.size());
    // The atlas holds no slanted cut: italics are the upright glyphs leaned about their foot.
    if (italic) {
        const float foot = at.y + extent.y;
        for (int i = first; i < painter->VtxBuffer.Size; ++i)
            painter->VtxBuffer[i].pos.x += (foot - painter->VtxBuffer[i].pos.y) * 0.2f;
    }
    ui::log_last_item(logged.empty() ? text : logged);
    // A line cut by the card's edge shows in full on hovering.
    if (ImGui::IsItemHovered() && at.x + extent.x > ImGui::GetCurrentWindow()->WorkRect.Max.x)
        ImGui::SetTooltip("%.*s", static_cast<int>(text.size()), text.data());
}

void centred_text(ImDrawList* painter, ImVec2 centre, float size, ImU32 colour, std::string_view text) {
    const ImVec2 extent = ui::text_size(size, text);
    ui::paint_text(painter, ImVec2(centre.x - extent.x * 0.5f, centre.y - extent.y * 0.5f), size, colour, text);
}

ImGuiID refusal_key(const Uuid& track) { return ui::memory_id(fmt::format("alchemy_recipe_refusal#{}", track.to_string())); }

// Sends the recipe and keeps what the decoder said about a text it refused, for the line under
// the formula; a recipe that goes through clears the line.
void send_and_note(InstrumentParamContext& ctx) {
    auto refusal = send_recipe(ctx.overrides, ctx.command_tx, ctx.track);
    if (refusal) ui::memory().insert_persisted(refusal_key(ctx.track_id), *refusal);
    else ui::memory().remove<std::string>(refusal_key(ctx.track_id));
}

// The instrument's values that differ between `from` and `to`, as the document takes a change of
// them: a value that has none of its own on one side is the other side's, until the recipe says.
document::action::RecordChange value_change(const Uuid& track, const ParamMap& from, const ParamMap& to) {
    document::RecordFields was, now;
    const auto add = [&](std::uint32_t id) {
        const auto b = from.find(id);
        const auto n = to.find(id);
        const bool had = b != from.end(), has = n != to.end();
        if (had == has && (!had || b->second == n->second)) return;
        const document::ValueAt at{document::ParamAddress::Owner::Instrument, 0, {}, id};
        was.values.push_back({at, had ? document::ParamValue{b->second, true} : document::ParamValue{n->second, false}});
        now.values.push_back({at, has ? document::ParamValue{n->second, true} : document::ParamValue{b->second, false}});
    };
    for (const auto& [id, v] : to) add(id);
    for (const auto& [id, v] : from)
        if (!to.contains(id)) add(id);
    return {track, std::move(was), std::move(now)};
}

// The instrument's values become `after` as one step of the document, each value that differs
// written and sent, then the recipe, which alone carries the ingredients. False without a
// document: nothing is written.
bool hand_over(InstrumentParamContext& ctx, const ParamMap& after) {
    if (!ctx.edits || ctx.track_id.is_nil()) return false;
    (void)ctx.edits->apply(value_change(ctx.track_id, ctx.overrides, after));
    return true;
}

// A click's edit of the recipe (an ingredient, a weather seed, an ampoule stored or recalled): one
// step of the song, so that it can be taken back and is never lost unsaved. Without a document the
// map is written as it is; the recipe is sent either way, so that a refused one says why.
void write_recipe(InstrumentParamContext& ctx, const ParamMap& after) {
    if (!hand_over(ctx, after)) ctx.overrides = after;
    send_and_note(ctx);
}

std::string element_text(std::uint8_t z) {
    const auto info = synths::alchemy::element_info(z);
    return fmt::format("{}  ({})  \u00b7  Z = {}\n\n    formula: {}\n\n{}", info.name, info.symbol, z, info.formulas,
                       info.description);
}

// ---------------------------------------------------------------------------------------------
// The reaction area: formula, name, periodic table, tray.

struct Pending {
    enum class Kind { none, toggle, nudge, move } kind = Kind::none;
    std::uint8_t z = 0;
    float delta = 0;
    std::size_t from = 0, to = 0;
};

bool clicked_without_drag() {
    const ImGuiIO& io = ImGui::GetIO();
    const float t = io.MouseDragThreshold;
    return io.MouseDragMaxDistanceSqr[0] < t * t;
}

void periodic_grid(InstrumentParamContext& ctx, const IngredientSlots& slots, float z, Pending& pending) {
    const ImVec2 o = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(275.4f * z, 131.7f * z));
    const ImVec2 after = ImGui::GetCursorScreenPos();
    std::array<std::uint8_t, 119> stoichiometry{};
    for (const auto& s : slots)
        if (s) stoichiometry[s->atomic_number] = s->stoichiometry;
    ImDrawList* painter = ImGui::GetWindowDrawList();
    const float dy = ImGui::GetIO().MouseDelta.y;
    for (int e = 1; e <= 118; ++e) {
        const GridCell cell = grid_cell(e);
        const ImVec2 min(o.x + static_cast<float>(cell.column) * 15.3f * z, o.y + static_cast<float>(cell.row) * 14.3f * z);
        const ImVec2 max(min.x + 14.2f * z, min.y + 13.2f * z);
        ImGui::SetCursorScreenPos(min);
        ImGui::PushID(e);
        const bool pressed = ImGui::InvisibleButton("##tile", ImVec2(max.x - min.x, max.y - min.y));
        ImGui::PopID();
        const std::string_view symbol = element_symbol(e);
        ui::log_last_item(symbol);
        const bool hovered = ImGui::IsItemHovered();
        const std::uint8_t n = stoichiometry[static_cast<std::size_t>(e)];
        const auto colours = element_colours(static_cast<std::uint8_t>(e));
        if (n > 0) {
            painter->AddRectFilled(ImVec2(min.x - 1.2f * z, min.y - 1.2f * z), ImVec2(max.x + 1.2f * z, max.y + 1.2f * z),
                                   (highlight_green & 0x00FFFFFF) | (60u << 24), std::round(3 * z));
            painter->AddRectFilled(min, max, scaled(colours.highlight, 0.28f), std::round(1.8f * z));
            painter->AddRectFilled(ImVec2(min.x, max.y - static_cast<float>(n) / 16.0f * 13.2f * z), max,
                                   rgb(colours.highlight), std::round(1.8f * z));
            ui::stroke_rect(painter, min, max, highlight_green, std::round(1.8f * z), 1.4f * z,
                                 ui::StrokePlace::Inside);
        } else {
            painter->AddRectFilled(min, max, scaled(colours.body, hovered ? 1.4f : 0.7f), std::round(1.8f * z));
            ui::stroke_rect(painter, min, max, hovered ? rgb(colours.highlight) : idle_outline,
                                 std::round(1.8f * z), hovered ? z : 0.6f * z, ui::StrokePlace::Inside);
        }
        // A chosen tile is dark above its power bar and bright within it: the number and the
        // symbol are light until the bar reaches up behind them. The element colours of the idle
        // tiles are too bright for the muted grey, so their numbers are light too.
        const float bar_top = max.y - static_cast<float>(n) / 16.0f * 13.2f * z;
        auto text_at = [&](float centre_y) { return n > 0 && bar_top <= centre_y ? tile_text : light_text; };
        const ImU32 symbol_text = text_at((min.y + max.y) * 0.5f + 1.5f);
        ui::paint_text(painter, ImVec2(min.x + 1.2f, min.y + 0.8f), 5 * z, text_at(min.y + 0.8f + 2.5f * z),
                            std::to_string(e));
        centred_text(painter, ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f + 1.5f), 8.2f * z, symbol_text,
                     symbol);
        if (n > 0) {
            const std::string count = std::to_string(n);
            const ImVec2 extent = ui::text_size(6.4f * z, count);
            ui::paint_text(painter, ImVec2(max.x - 2 - extent.x, max.y - 1 - extent.y), 6.4f * z,
                                text_at(max.y - 1 - extent.y * 0.5f), count);
        }
        if (hovered) {
            std::string tip = element_text(static_cast<std::uint8_t>(e));
            if (n > 0) tip += "\n\n\u2014 drag UP/DOWN on this tile to change blend power \u2014";
            ImGui::SetTooltip("%s", tip.c_str());
        }
        if (pressed && clicked_without_drag()) pending = {Pending::Kind::toggle, static_cast<std::uint8_t>(e)};
        else if (n > 0 && ImGui::IsItemActive() && dy != 0.0f)
            pending = {Pending::Kind::nudge, static_cast<std::uint8_t>(e), -0.125f * dy};
    }
    ImGui::SetCursorScreenPos(after);
    ImGui::Dummy(ImVec2(0, 0));
    (void)ctx;
}

void ingredient_tray(InstrumentParamContext& ctx, const IngredientSlots& slots, float z, Pending& pending) {
    std::vector<IngredientSlot> chips;
    for (const auto& s : slots)
        if (s) chips.push_back(*s);
    const int c = static_cast<int>(chips.size());
    const float pitch = 31 * z;
    const ImVec2 o = ImGui::GetCursorScreenPos();
    const float width = std::min(static_cast<float>(c) * 28 * z + static_cast<float>(c - 1) * 3 * z,
                                 std::max(ImGui::GetContentRegionAvail().x, 1.0f));
    ImGui::Dummy(ImVec2(width, 26 * z));
    const ImVec2 after = ImGui::GetCursorScreenPos();
    const ImGuiID drag_key = ui::memory_id(fmt::format("alchemy_tray_drag#{}", ctx.track_id.to_string()));
    const int* held = ui::memory().get_persisted<int>(drag_key);
    const int d0 = held ? *held : -1;
    int d = d0;
    const ImGuiIO& io = ImGui::GetIO();
    int over = -1;
    if (ImGui::IsMousePosValid() && io.MousePos.y >= o.y && io.MousePos.y <= o.y + 26 * z && io.MousePos.x >= o.x) {
        const float u = io.MousePos.x - o.x;
        const int k = static_cast<int>(u / pitch);
        if (u - pitch * static_cast<float>(k) <= 28 * z && k < c) over = k;
    }
    const bool drop_pending = d0 >= 0 && over >= 0 && over != d0;
    ImDrawList* painter = ImGui::GetWindowDrawList();
    for (int i = 0; i < c; ++i) {
        const auto& chip = chips[static_cast<std::size_t>(i)];
        const ImVec2 min(o.x + pitch * static_cast<float>(i), o.y), max(min.x + 28 * z, o.y + 26 * z);
        ImGui::SetCursorScreenPos(min);
        ImGui::PushID(i);
        const bool pressed = ImGui::InvisibleButton("##chip", ImVec2(28 * z, 26 * z));
        ImGui::PopID();
        const std::string_view symbol = element_symbol(chip.atomic_number);
        ui::log_last_item(fmt::format("chip {}", symbol));
        const auto colours = element_colours(chip.atomic_number);
        painter->AddRectFilled(min, max, scaled(colours.highlight, 0.28f), std::round(3 * z));
        painter->AddRectFilled(ImVec2(min.x, max.y - static_cast<float>(chip.stoichiometry) / 16.0f * 26 * z), max,
                               d0 == i ? scaled(colours.highlight, 0.45f) : rgb(colours.highlight), std::round(3 * z));
        if (d0 == i)
            painter->AddRectFilled(ImVec2(min.x - 2 * z, min.y - 2 * z), ImVec2(max.x + 2 * z, max.y + 2 * z),
                                   (highlight_green & 0x00FFFFFF) | (40u << 24), std::round(4 * z));
        const bool hovered = ImGui::IsItemHovered();
        ImU32 outline = idle_outline;
        float outline_w = 0.7f * z;
        if (d0 >= 0 && d0 != i && over == i) outline = cyan, outline_w = 2.5f * z;
        else if (d0 < 0 && hovered) outline = rgb(colours.highlight), outline_w = 1.5f * z;
        ui::stroke_rect(painter, min, max, outline, std::round(3 * z), outline_w, ui::StrokePlace::Inside);
        // As on the tiles: a text is dark where the bright power bar stands behind it and light
        // above the bar, on the chip's dark face (and on the dimmed bar of the chip dragged).
        const float bar_top = max.y - static_cast<float>(chip.stoichiometry) / 16.0f * 26 * z;
        auto chip_text_at = [&](float centre_y) { return d0 != i && bar_top <= centre_y ? tile_text : light_text; };
        ui::paint_text(painter, ImVec2(min.x + 2 * z, min.y + z), 7 * z, chip_text_at(min.y + z + 3.5f * z),
                       std::to_string(chip.atomic_number));
        const ImVec2 symbol_at((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f + 2 * z);
        centred_text(painter, symbol_at, 13 * z, chip_text_at(symbol_at.y), symbol);
        if (chip.stoichiometry >= 2) {
            const std::string count = std::to_string(chip.stoichiometry);
            const ImVec2 extent = ui::text_size(8.5f * z, count);
            ui::paint_text(painter, ImVec2(max.x - 2 * z - extent.x, max.y - 1.5f * z - extent.y), 8.5f * z,
                           chip_text_at(max.y - 1.5f * z - extent.y * 0.5f), count);
        }
        if (hovered)
            ImGui::SetTooltip("%s", (element_text(chip.atomic_number) +
                                     "\n\n\u2014 drag \u2195 to change blend power \u00b7 drag \u2194 to reorder \u00b7 "
                                     "click to remove \u2014")
                                        .c_str());
        if (ImGui::IsItemActive() && ImGui::IsMouseDragging(0) && d < 0) d = i;
        if (ImGui::IsItemDeactivated() && d0 == i) {
            if (drop_pending) pending = {Pending::Kind::move, 0, 0, static_cast<std::size_t>(d0), static_cast<std::size_t>(over)};
            d = -1;
            continue;
        }
        if (pressed && clicked_without_drag()) pending = {Pending::Kind::toggle, chip.atomic_number};
        else if (ImGui::IsItemActive() && std::fabs(io.MouseDelta.y) > std::fabs(io.MouseDelta.x) && io.MouseDelta.y != 0)
            pending = {Pending::Kind::nudge, chip.atomic_number, -0.125f * io.MouseDelta.y};
    }
    if (ImGui::IsMousePosValid() && d0 >= 0 && d0 < c) {
        const auto& chip = chips[static_cast<std::size_t>(d0)];
        const auto colours = element_colours(chip.atomic_number);
        ImDrawList* top = ImGui::GetForegroundDrawList();
        const ImVec2 min(io.MousePos.x - 17.5f * z, io.MousePos.y - 16.25f * z);
        const ImVec2 max(io.MousePos.x + 17.5f * z, io.MousePos.y + 16.25f * z);
        top->AddRectFilled(min, max, scaled(colours.highlight, 0.8f), std::round(4 * z));
        ui::stroke_rect(top, min, max, cyan, std::round(4 * z), 2 * z, ui::StrokePlace::Inside);
        centred_text(top, ImVec2(io.MousePos.x, io.MousePos.y + 2 * z), 16.25f * z, tile_text, element_symbol(chip.atomic_number));
    }
    ui::memory().insert_persisted(drag_key, d);
    ImGui::SetCursorScreenPos(after);
    ImGui::Dummy(ImVec2(0, 0));
}

// A track with no recipe of its own plays the synthesizer's first one, water: H2 + O. The panel
// shows it so without writing it; the first edit of the recipe starts from it.
void with_first_recipe(std::map<std::uint32_t, float>& m) {
    if (m.contains(ids::ingredient)) return;
    m[ids::ingredient] = 1, m[ids::stoichiometry] = 2, m[ids::ingredient + 1] = 8, m[ids::stoichiometry + 1] = 1;
}

// A drag of a blend power, from its press to its release: the values at the press, which the
// release's step puts back, and the part of a whole step the pointer has moved it since the power
// last changed.
struct BlendDrag {
    ParamMap at_press;
    float carried = 0;
};
ImGuiID blend_drag_key(const Uuid& track) { return ui::memory_id(fmt::format("alchemy_blend_drag#{}", track.to_string())); }

// The drag reaches the song and the engine at each whole step of the power, as the engine hears
// the power only whole; the release makes the drag one step back to its press.
void drag_blend_power(InstrumentParamContext& ctx, const Pending& p) {
    if (!ctx.edits || ctx.track_id.is_nil()) {
        with_first_recipe(ctx.overrides);
        if (nudge_stoichiometry(ctx.overrides, p.z, p.delta)) send_and_note(ctx);
        return;
    }
    const ImGuiID key = blend_drag_key(ctx.track_id);
    auto* drag = ui::memory().get_persisted<BlendDrag>(key);
    if (!drag) {
        ui::memory().insert_persisted(key, BlendDrag{ctx.overrides});
        drag = ui::memory().get_persisted<BlendDrag>(key);
    }
    auto now = ctx.overrides;
    with_first_recipe(now);
    auto after = now;
    if (!nudge_stoichiometry(after, p.z, drag->carried + p.delta)) {
        // What the power's limits let through is kept, so that a drag back turns at once.
        drag->carried = 0;
        for (const auto& [at, v] : after) {
            if (at < ids::stoichiometry || at >= ids::stoichiometry + ids::ingredient_places) continue;
            const auto was = now.find(at);
            const float held = was != now.end() ? was->second : 1.0f;
            if (v != held) drag->carried = v - held;
        }
        return;
    }
    drag->carried = 0;
    (void)ctx.edits->live(value_change(ctx.track_id, ctx.overrides, after));
    send_and_note(ctx);
}

// Once the pointer is up, a drag of a blend power that moved it becomes its one step.
void finish_blend_drag(InstrumentParamContext& ctx) {
    if (!ctx.edits || ctx.track_id.is_nil() || ImGui::IsMouseDown(ImGuiMouseButton_Left)) return;
    const ImGuiID key = blend_drag_key(ctx.track_id);
    const auto* drag = ui::memory().get_persisted<BlendDrag>(key);
    if (!drag) return;
    auto step = value_change(ctx.track_id, drag->at_press, ctx.overrides);
    ui::memory().remove<BlendDrag>(key);
    if (!step.after.values.empty()) ctx.edits->record(std::move(step));
}

void apply(InstrumentParamContext& ctx, const Pending& p) {
    if (p.kind == Pending::Kind::none) return;
    if (p.kind == Pending::Kind::nudge) {
        drag_blend_power(ctx, p);
        return;
    }
    auto after = ctx.overrides;
    with_first_recipe(after);
    if (p.kind == Pending::Kind::toggle) toggle_ingredient(after, p.z);
    else move_ingredient(after, p.from, p.to);
    write_recipe(ctx, after);
}

void reaction_body(InstrumentParamContext& ctx, float z) {
    finish_blend_drag(ctx);
    const auto shown = [&] {
        auto m = ctx.overrides;
        with_first_recipe(m);
        return read_ingredient_slots(m);
    };
    auto slots = shown();
    const std::string formula = formula_text(slots);
    sized_text(formula, 8.5f * z, cyan, "Formula: " + formula,
               ui::current_window().shared().fonts.font(8.5f * z, ui::FontFamily::Monospace));
    if (const auto* refusal = ui::memory().get_persisted<std::string>(refusal_key(ctx.track_id)))
        sized_text(fmt::format("Recipe refused: {}", *refusal), 7 * z, refusal_red);
    std::vector<std::uint8_t> zs;
    for (const auto& s : slots)
        if (s) zs.push_back(s->atomic_number);
    // An empty recipe keeps the name's line, so the table does not jump under the pointer when
    // the last element leaves.
    if (!zs.empty()) sized_text(fmt::format("\u00ab {} \u00bb", reaction_name(zs)), 8 * z, highlight_green, {}, nullptr, true);
    else ImGui::Dummy(ImVec2(1, ImGui::GetFont()->CalcTextSizeA(8 * z, 1e9f, 0.0f, "\u00ab").y));
    Pending grid_action;
    periodic_grid(ctx, slots, z, grid_action);
    apply(ctx, grid_action);
    const float h = ImGui::GetContentRegionAvail().y;
    // The spacer's own item spacing comes on top of it, so the tray ends a spacing above the foot.
    if (h > 28 * z) ImGui::Dummy(ImVec2(0, snap32(h - 28 * z - ImGui::GetStyle().ItemSpacing.y)));
    slots = shown();
    if (std::ranges::none_of(slots, [](const auto& s) { return s.has_value(); })) {
        sized_text("\u2014 no elements selected \u2014", 7 * z, muted_text);
        return;
    }
    Pending tray_action;
    ingredient_tray(ctx, slots, z, tray_action);
    apply(ctx, tray_action);
}

// ---------------------------------------------------------------------------------------------
// The reactor view.

struct Atom {
    ElementColours colours;
    float speed, orbit, shells, lobes, phase, tilt, petals, n;
};

float frac(float x) { return x - std::floor(x); }

std::vector<Atom> atoms_of(const ParamMap& shown) {
    std::vector<Atom> out;
    auto m = shown;
    with_first_recipe(m);
    for (const auto& s : read_ingredient_slots(m)) {
        if (!s) continue;
        const int zn = s->atomic_number;
        const auto zf = static_cast<float>(zn);
        const auto in = [&](int a, int b) { return zn >= a && zn <= b; };
        float tilt = 0.6f * frac(0.031f * zf);
        if (in(5, 10) || in(13, 18) || in(31, 36) || in(49, 54)) tilt = 0.45f;
        else if (in(21, 30) || in(39, 48) || in(71, 80)) tilt = 0.1f;
        out.push_back({element_colours(s->atomic_number), 0.4f + 2.2f * frac(0.137f * zf), 0.3f + 0.55f * frac(0.061f * zf),
                       static_cast<float>((zn / 7) % 5 + 1), static_cast<float>((zn / 11) % 4 + 1) + (zn % 2 ? 0.5f : 0.0f),
                       std::fmod(1.618034f * zf, two_pi), tilt, static_cast<float>(zn % 7 + 2),
                       static_cast<float>(s->stoichiometry)});
    }
    return out;
}

bool within(ImVec2 p, ImVec2 min, ImVec2 max) { return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y; }

void reactor_picture(const ParamMap& m, ImVec2 min, ImVec2 max, float t) {
    ImDrawList* p = ImGui::GetWindowDrawList();
    const ImVec2 c((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f);
    const float R = std::min(max.x - min.x, max.y - min.y) * 0.5f - 2;
    const ImVec2 cmin(min.x + 2, min.y + 2), cmax(max.x - 2, max.y - 2);
    p->AddCircleFilled(c, R, IM_COL32(10, 11, 14, 255), 64);
    p->AddCircle(c, R, IM_COL32(180, 90, 255, 115), 64, 1.5f);
    const auto atoms = atoms_of(m);
    if (atoms.empty()) {
        const float pulse = 0.5f + 0.5f * std::sin(0.8f * t);
        p->AddCircle(c, 0.5f * R, IM_COL32(100, 90, 140, static_cast<int>(40 * pulse)), 48, 1.0f);
        p->AddCircleFilled(c, 4, IM_COL32(160, 100, 255, static_cast<int>(60 * pulse)));
        p->AddCircleFilled(ImVec2(c.x - 0.32f * R, c.y - 0.32f * R), 0.18f * R, IM_COL32(255, 255, 255, 18));
        return;
    }
    for (const auto& a : atoms) {
        const float pulse = 0.5f + 0.5f * std::sin(2 * (a.speed * t + a.phase));
        const int alpha = static_cast<int>(30 + 25 * pulse);
        const float r = (0.65f * a.orbit + 0.12f * pulse) * R;
        p->AddCircle(c, r, rgb(a.colours.body, alpha), 48, 1.2f);
        if (2 * r < 0.95f * R && alpha / 3 > 0) p->AddCircle(c, 2 * r, rgb(a.colours.body, alpha / 3), 48, 0.6f);
    }
    std::vector<ImVec2> line;
    const auto flush = [&](ImU32 colour, float width) {
        if (line.size() >= 2) p->AddPolyline(line.data(), static_cast<int>(line.size()), colour, 0, width);
        line.clear();
    };
    for (std::size_t k = 0; k < atoms.size(); ++k) {
        const auto& a = atoms[k];
        const float d = std::min(0.12f * static_cast<float>(k) * R, 0.22f * R);
        const ImVec2 q(c.x + d * std::cos(a.phase), c.y + d * std::sin(a.phase));
        const float rho = 0.18f * a.speed * t + a.phase;
        const ImU32 colour = rgb(a.colours.body, 55 + (a.n < 4 ? static_cast<int>(18 * a.n) : 65));
        for (int i = 0; i <= 240; ++i) {
            const float th = two_pi * static_cast<float>(i) / 240.0f;
            const float rr = std::fabs(std::cos(a.petals * th)) * 0.38f * R;
            const ImVec2 pt(q.x + rr * std::cos(th + rho), q.y + rr * std::sin(th + rho));
            if (within(pt, cmin, cmax)) line.push_back(pt);
            else flush(colour, 0.9f);
        }
        flush(colour, 0.9f);
    }
    if (atoms.size() >= 2) {
        float total = 0, fx = 0, fy = 0, cr = 0, cg = 0, cb = 0;
        for (const auto& a : atoms) total += a.n;
        for (const auto& a : atoms) {
            const float u = a.n / total;
            fx += u * a.shells, fy += u * a.lobes;
            cr += u * a.colours.highlight.r, cg += u * a.colours.highlight.g, cb += u * a.colours.highlight.b;
        }
        fx += 0.03f * std::sin(0.07f * t), fy -= 0.03f * std::sin(0.07f * t);
        const auto ch = [](float v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f)); };
        const ImU32 colour = rgb({ch(cr), ch(cg), ch(cb)}, 180);
        for (int i = 0; i <= 360; ++i) {
            const float th = two_pi * static_cast<float>(i) / 360.0f;
            const ImVec2 pt(c.x + 0.54f * R * std::sin(fx * th + 0.31f * t),
                            c.y + 0.54f * R * (1 - 0.4f * atoms[0].tilt) * std::sin(fy * th));
            if (within(pt, cmin, cmax)) line.push_back(pt);
        }
        if (line.size() >= 3) p->AddPolyline(line.data(), static_cast<int>(line.size()), colour, 0, 1.5f);
        line.clear();
    }
    float fastest = atoms[0].speed, slowest = atoms[0].speed;
    for (const auto& a : atoms) {
        const auto at = [&](float al) {
            return ImVec2(c.x + std::cos(al) * (1 - a.tilt) * a.orbit * R, c.y + std::sin(al) * a.orbit * R);
        };
        const float al = a.speed * t + a.phase;
        fastest = std::max(fastest, a.speed), slowest = std::min(slowest, a.speed);
        if (!within(at(al), cmin, cmax)) continue;
        p->AddCircleFilled(at(al), 4, rgb(a.colours.highlight, 55));
        p->AddCircleFilled(at(al), 2.5f, rgb(a.colours.highlight));
        for (int j = 1; j <= 3; ++j) {
            const ImVec2 trail = at(al - 0.18f * static_cast<float>(j));
            if (within(trail, cmin, cmax))
                p->AddCircleFilled(trail, 1.8f - 0.4f * static_cast<float>(j), rgb(a.colours.highlight, 80 / j));
        }
    }
    const float spread = atoms.size() == 1 ? atoms[0].speed : fastest - slowest;
    const float r = 5 + 4 * (0.5f + 0.5f * std::sin(spread * t));
    p->AddCircleFilled(c, 2.2f * r, rgb(atoms[0].colours.highlight, 28));
    p->AddCircleFilled(c, r, rgb(atoms[0].colours.highlight));
    p->AddCircleFilled(ImVec2(c.x - 0.3f * R, c.y - 0.3f * R), 0.16f * R, IM_COL32(255, 255, 255, 20));
}

void reactor_view(InstrumentParamContext& ctx, float z, float w) {
    const float side = std::clamp(w - 24 * z, 96 * z, 118 * z);
    const ImVec2 min = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(side, side));
    ui::log_last_item("Reactor");
    const ImVec2 max(min.x + side, min.y + side);
    if (ImGui::IsRectVisible(min, max)) {
        reactor_picture(ctx.overrides, min, max, static_cast<float>(ui::input().time));
        // The atoms move without any input: the shell would otherwise sleep until the next event.
        if (ui::has_current_window()) ui::repaint().request_repaint_after(std::chrono::milliseconds(16));
    }
    ImGui::Dummy(ImVec2(0, snap32(4 * z)));
    devices::param_knob_cell_alchemy(ctx, {"Temp", 0, false, 0, 1}, 19 * z);
    ImGui::SameLine();
    devices::param_knob_cell_alchemy(ctx, {"Pres", 1, false, 0, 1}, 19 * z);
    ImGui::SameLine();
    devices::param_knob_cell_alchemy(ctx, {"Magic", 2, false, 0, 1}, 19 * z);
    ImGui::Dummy(ImVec2(0, snap32(2 * z)));
    ImGui::PushFont(ui::current_window().shared().fonts.font(9 * z));
    const bool reroll = ImGui::Button("\ue1ee Reroll", ImVec2(78 * z, 16 * z));
    ImGui::PopFont();
    ui::log_last_item("Reroll");
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("Roll a new weather seed \u2014 the same recipe gets a fresh, subtly different character. "
                          "Saved with the project, so playback and renders stay bit-identical.");
    if (reroll) {
        static thread_local std::mt19937_64 random{std::random_device{}()};
        std::uint64_t seed = random() & 0xFFFFFFu;
        if (seed == 0) seed = 1;
        auto after = ctx.overrides;
        after[ids::weather_seed] = static_cast<float>(seed);
        write_recipe(ctx, after);
    }
}

// ---------------------------------------------------------------------------------------------
// The modulation pictures.

// A section set into the card: the content is painted inside an inset frame, padded by `pad`.
template <class Content>
void recessed_section(float width, float z, Content content) {
    const float pad = 3 * z;
    const ImVec2 min = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(min.x + pad, min.y + pad));
    ImGui::BeginGroup();
    content(width - 2 * pad);
    ImGui::EndGroup();
    const ImVec2 max(std::max(min.x + width, ImGui::GetItemRectMax().x + pad), ImGui::GetItemRectMax().y + pad);
    ImGui::SetCursorScreenPos(min);
    ImGui::Dummy(ImVec2(max.x - min.x, max.y - min.y));
    ui::log_last_item("Section");
    if (ImGui::IsRectVisible(min, max)) recessed_frame(ImGui::GetWindowDrawList(), min, max, z);
}

struct DisplayArea {
    ImDrawList* p;
    ImVec2 min, max;
};

DisplayArea begin_display(float w, float z) {
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 size(std::max(w - 18 * z, 150 * z), 52 * z);
    ImGui::Dummy(size);
    const ImVec2 max(min.x + size.x, min.y + size.y);
    ImDrawList* p = ImGui::GetWindowDrawList();
    p->PushClipRect(min, max, true);
    p->AddRectFilled(min, max, IM_COL32(0x0A, 0x0B, 0x0E, 255));
    return {p, min, max};
}

void end_display(const DisplayArea& a, std::string_view title, std::string_view value, float z) {
    const float size = 7.5f * z;
    ImFont* mono = ui::current_window().shared().fonts.font(size, ui::FontFamily::Monospace);
    a.p->AddText(mono, size, ImVec2(a.min.x + 4 * z, a.min.y + 3 * z), grey(255), title.data(), title.data() + title.size());
    const ImVec2 extent = mono->CalcTextSizeA(size, FLT_MAX, 0.0f, value.data(), value.data() + value.size());
    a.p->AddText(mono, size, ImVec2(a.max.x - 4 * z - extent.x, a.min.y + 3 * z), title_white, value.data(),
                 value.data() + value.size());
    recessed_frame(a.p, a.min, a.max, z);
    a.p->PopClipRect();
    ui::log_last_item(fmt::format("{}: {}", title, value));
}

void lfo_display(const InstrumentParamContext& ctx, float w, float z) {
    const auto a = begin_display(w, z);
    const float cy = (a.min.y + a.max.y) * 0.5f, h = a.max.y - a.min.y;
    ui::line(a.p, ImVec2(a.min.x, cy), ImVec2(a.max.x, cy), grey(40), 0.5f * z);
    const float l1 = devices::current_value(ctx, 3);
    const float r1 = std::sqrt(std::max(l1, 0.05f)), r2 = std::sqrt(std::max(devices::current_value(ctx, 5), 0.05f));
    const float amp = std::clamp(std::max(devices::current_value(ctx, 4), devices::current_value(ctx, 6)), 0.05f, 1.0f);
    std::array<ImVec2, 99> pts;
    for (int k = 0; k <= 96; ++k) {
        const float t = static_cast<float>(k) / 96.0f;
        const float s = 0.55f * std::sin(two_pi * r1 * t) + 0.45f * std::sin(two_pi * r2 * t + 0.7f);
        pts[static_cast<std::size_t>(k)] = ImVec2((1 - t) * (a.min.x + 3) + t * (a.max.x - 3), cy - 0.34f * h * amp * s);
    }
    pts[97] = ImVec2(a.max.x - 3, cy), pts[98] = ImVec2(a.min.x + 3, cy);
    // The area under the wave, one strip per segment: the outline is not convex.
    for (std::size_t k = 0; k < 96; ++k) {
        const ImVec2 b0(pts[k].x, cy), b1(pts[k + 1].x, cy);
        a.p->AddTriangleFilled(pts[k], pts[k + 1], b1, green(18));
        a.p->AddTriangleFilled(pts[k], b1, b0, green(18));
    }
    a.p->AddPolyline(pts.data(), 97, green(40), 0, 3.5f * z);
    a.p->AddPolyline(pts.data(), 97, green(255), 0, 1.2f * z);
    end_display(a, "LFO 1+2", fmt::format("{:.1f}Hz", l1), z);
}

void random_display(const InstrumentParamContext& ctx, float w, float z) {
    const auto a = begin_display(w, z);
    const float spread = devices::current_value(ctx, 22);
    const auto levels = random_step_levels(devices::current_value(ctx, 20), spread, devices::current_value(ctx, 26));
    const float L = a.min.x + 4 * z, R = a.max.x - 4 * z, T = a.min.y + 4 * z, B = a.max.y - 4 * z;
    std::array<ImVec2, 16> pts;
    for (std::size_t i = 0; i < 16; ++i) {
        const float t = static_cast<float>(i) / 15.0f;
        pts[i] = ImVec2(L + t * (R - L), B + levels[i] * (T - B));
        a.p->AddRectFilled(ImVec2(pts[i].x - 2 * z, pts[i].y), ImVec2(pts[i].x + 2 * z, a.max.y - 2 * z), green(15));
        if (i > 0) {
            ui::line(a.p, pts[i - 1], pts[i], green(25), 2 * z);
            ui::line(a.p, pts[i - 1], pts[i], green(255), 0.8f * z);
        }
    }
    for (const auto& pt : pts) {
        ui::fill_circle(a.p, pt, 5 * z, green(30));
        ui::fill_circle(a.p, pt, 2.2f * z, green(255));
    }
    end_display(a, "RANDOM", fmt::format("spread {:.2f}", spread), z);
}

void grain_display(const InstrumentParamContext& ctx, float w, float z) {
    const auto a = begin_display(w, z);
    const int n = cloud_grain_count(devices::current_value(ctx, 31));
    const float text = devices::current_value(ctx, 32);
    const float phi = 2.1f * text, size = std::max(text, 0.1f);
    const int alpha = static_cast<int>(std::clamp(std::clamp(devices::current_value(ctx, 33), 0.0f, 1.0f) * 120 + 70, 0.0f, 255.0f));
    for (int i = 0; i < n; ++i) {
        const float g = 1.618f * static_cast<float>(i);
        const float u = std::clamp(0.5f * std::sin(g) + 0.5f, 0.0f, 1.0f);
        const float v = std::clamp(0.5f * std::cos(1.37f * g + phi) + 0.5f, 0.0f, 1.0f);
        const ImVec2 c((1 - u) * (a.min.x + 5 * z) + u * (a.max.x - 5 * z), (1 - v) * (a.max.y - 5 * z) + v * (a.min.y + 5 * z));
        const float rho = (0.5f * std::sin(0.77f * g) + 0.5f) * 2.8f * size + 1.4f;
        a.p->AddCircle(c, 1.8f * rho * z, green(35), 0, 0.8f * z);
        ui::fill_circle(a.p, c, rho * z, green(alpha));
    }
    end_display(a, "GRAINS", fmt::format("{} grains", n), z);
}

// ---------------------------------------------------------------------------------------------
// Control groups.

void knob_row(InstrumentParamContext& ctx, std::initializer_list<ParamSpec> specs, float size) {
    bool first = true;
    for (const auto& s : specs) {
        if (!first) ImGui::SameLine();
        first = false;
        devices::param_knob_cell_alchemy(ctx, s, size);
    }
}

// The page's knob groups, each in table order in the current layout.
void oscillator_knobs(InstrumentParamContext& ctx, float z) {
    knob_row(ctx, {{"Color", 18, false, -0.5f, 0.5f}, {"Timbre", 19, false, -0.5f, 0.5f}, {"Env", 7, false, 0, 1}}, 21 * z);
}
void filter_knobs(InstrumentParamContext& ctx, float z) {
    knob_row(ctx, {{"Cutoff", 12, false, -24, 24}, {"Res", 14, false, 0, 1}, {"Drive", 17, false, 0, 2}}, 22 * z);
}
void lfo_knobs(InstrumentParamContext& ctx, float z) {
    knob_row(ctx, {{"L1 Hz", 3, true, 0.05f, 20}, {"L1 Amt", 4, false, 0, 1}, {"L2 Hz", 5, true, 0.05f, 20},
                   {"L2 Amt", 6, false, 0, 1}}, 23 * z);
}
void width_tension_knobs(InstrumentParamContext& ctx, float z) {
    knob_row(ctx, {{"Width", 8, false, 0, 1}, {"Tension", 9, false, 0, 1}, {"Env", 7, false, 0, 1}}, 22 * z);
}
void marbles_knobs(InstrumentParamContext& ctx, float z) {
    knob_row(ctx, {{"Rate", 20, true, 0.05f, 20}, {"Depth", 21, false, 0, 1}, {"Spread", 22, false, 0, 1},
                   {"Bias", 26, false, 0, 1}}, 22 * z);
}
void marbles_shape_knobs(InstrumentParamContext& ctx, float z) {
    knob_row(ctx, {{"Smooth", 27, false, 0, 1}, {"Deja", 28, false, 0, 1}, {"Jitter", 29, false, 0, 1}}, 21 * z);
}
// The four grain knobs and then the Freeze toggle.
void grain_knobs(InstrumentParamContext& ctx, float z) {
    knob_row(ctx, {{"Mix", 23, false, 0, 1}, {"Pos", 30, false, 0, 1}, {"Size", 24, false, 0.01f, 0.5f},
                   {"Pitch", 25, false, -24, 24}}, 21 * z);
    ImGui::SameLine();
    devices::param_toggle_alchemy(ctx, 36, "Freeze", 48 * z);
}
void cloud_knobs(InstrumentParamContext& ctx, float z) {
    knob_row(ctx, {{"Dens", 31, false, 0, 1}, {"Text", 32, false, 0, 1}, {"Spread", 33, false, 0, 1},
                   {"Feed", 34, false, 0, 0.85f}, {"Reverb", 35, false, 0, 1}}, 20 * z);
}

// The body of a slot's target list: the table's entries, the current one shown selected. Choosing
// another writes it and sends it; choosing the current one does nothing.
void target_list(InstrumentParamContext& ctx, std::uint32_t current, std::uint32_t target_id) {
    for (const auto& target : modulation_targets) {
        const bool picked = ImGui::Selectable(target.label, target.id == current);
        ui::log_last_item(target.label);
        if (picked && target.id != current) {
            devices::choose_value(ctx, target_id, static_cast<float>(target.id));
            ImGui::CloseCurrentPopup();
        }
    }
}

// One slot: its number, the box that shows its target and opens the list, and its amount.
void matrix_row(InstrumentParamContext& ctx, int k, const char* label, float z, float width, std::uint32_t current,
                std::uint32_t target_id, std::uint32_t amount_id) {
    ImGui::PushID(k);
    ui::caption_label_muted(fmt::format("{:02}", k + 1));
    ImGui::SameLine();
    ImGui::PushFont(ui::current_window().shared().fonts.font(8 * z));
    const bool open = ImGui::Button(fmt::format("{}##target", label).c_str(), ImVec2(std::max(width - 54 * z, 76 * z), 0));
    ImGui::PopFont();
    ui::log_last_item(fmt::format("Slot {}: {}", k + 1, label));
    if (ImGui::IsItemHovered()) {
        ImGui::BeginTooltip();
        ui::label("Random modulation target");
        ImGui::EndTooltip();
    }
    const ImGuiID popup = ImGui::GetID("##targets");
    if (open) ImGui::OpenPopupEx(popup);
    if (ImGui::BeginPopupEx(popup, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar |
                                       ImGuiWindowFlags_NoSavedSettings)) {
        target_list(ctx, current, target_id);
        ImGui::EndPopup();
    }
    ImGui::SameLine();
    devices::param_knob_cell_alchemy(ctx, {"Amt", amount_id, false, -1, 1}, 16 * z);
    ImGui::PopID();
}

// Four slots of the matrix, 4 × column to 4 × column + 3, top to bottom, each with the target it has.
void matrix_column(InstrumentParamContext& ctx, int column, float z, float width) {
    ImGui::BeginGroup();
    for (int r = 0; r < 4; ++r) {
        const int k = column * 4 + r;
        const auto target_id = static_cast<std::uint32_t>(ids::matrix + 2 * k);
        const std::uint32_t current = saturating_u32(devices::current_value(ctx, target_id));
        const auto row = target_row(current);
        // A target that is none of the table's drives nothing (the recipe sends it as 0): a dash says so.
        const char* label = row ? modulation_targets[*row].label : "\u2014";
        matrix_row(ctx, k, label, z, width, current, target_id, target_id + 1);
    }
    ImGui::EndGroup();
}

void store_ampoule(InstrumentParamContext& ctx, std::size_t t) {
    auto after = ctx.overrides;
    synth_panels::write_ampoule_params(after, t, snapshot_patch(ctx.overrides));
    write_recipe(ctx, after);
}

// A recall is one step of the document: it writes the ampoule's values, sends each and then the
// recipe, which alone carries the ingredients.
void recall_ampoule(InstrumentParamContext& ctx, const model::AlchemyAmpoule& a) {
    auto after = ctx.overrides;
    apply_ampoule(after, a);
    if (!ctx.edits || ctx.track_id.is_nil()) {
        ctx.overrides = after;
        send_and_note(ctx);
        // Parameters outside the recipe reach the engine only one by one.
        for (const std::uint32_t id : ampoule_param_order)
            if (auto it = ctx.overrides.find(id); it != ctx.overrides.end()) devices::write_value(ctx, id, it->second);
        for (std::uint32_t k = 0; k < 16; ++k) devices::write_value(ctx, ids::matrix + k, ctx.overrides[ids::matrix + k]);
        return;
    }
    write_recipe(ctx, after);
}

void ampoule_slot(InstrumentParamContext& ctx, std::size_t t, float z) {
    const auto held = read_ampoule(ctx.overrides, t);
    const ImVec2 min = ImGui::GetCursorScreenPos();
    ImGui::PushID(static_cast<int>(t));
    const bool clicked = ImGui::InvisibleButton("##ampoule", ImVec2(24 * z, 46 * z));
    ImGui::PopID();
    ui::log_last_item(fmt::format("Ampoule {}", t + 1));
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip(held ? "Ampoule %d: click recall, Shift-click overwrite" : "Ampoule %d: Shift-click save current patch",
                          static_cast<int>(t + 1));
    if (clicked) {
        if (ui::input().modifiers.shift) store_ampoule(ctx, t);
        else if (held) recall_ampoule(ctx, *held);
    }
    const ImVec2 max(min.x + 24 * z, min.y + 46 * z);
    if (!ImGui::IsRectVisible(min, max)) return;
    ImDrawList* p = ImGui::GetWindowDrawList();
    // A vial: glass, the liquid in the slot's own colour (high when it holds a patch), the neck.
    const ImU32 colour = ampoule_colours[t % ampoule_colours.size()];
    const auto radius = [](float r) { return std::clamp(std::round(r), 0.0f, 255.0f); };
    const ImVec2 glass_min(min.x + 4 * z, min.y + 6 * z), glass_max(max.x - 4 * z, max.y - 6 * z);
    p->AddRectFilled(glass_min, glass_max, IM_COL32(38, 40, 46, 255), radius(1.5f * z));
    const float level = (held ? 0.72f : 0.24f) * (glass_max.y - glass_min.y);
    p->AddRectFilled(ImVec2(glass_min.x + 2 * z, glass_max.y - level), ImVec2(glass_max.x - 2 * z, glass_max.y - 2 * z),
                     colour, radius(z));
    p->AddRectFilled(ImVec2(min.x + 7 * z, min.y + z), ImVec2(max.x - 7 * z, min.y + 7 * z), IM_COL32(55, 58, 65, 255),
                     radius(z));
    const bool hovered = ImGui::IsItemHovered();
    const std::string number = std::to_string(t + 1);
    const ImVec2 extent = ui::text_size(7 * z, number);
    ui::paint_text(p, ImVec2((min.x + max.x) * 0.5f - extent.x * 0.5f, max.y - z - extent.y), 7 * z,
                        hovered ? title_white : grey(255), number);
    if (hovered) ui::stroke_rect(p, min, max, colour, radius(z), z, ui::StrokePlace::Inside);
}

// ---------------------------------------------------------------------------------------------
// The page.

// Three slider cells across `inner`; wider than the narrowest card, they share its width, the
// cells' empty margins overlapping, so that the third slider is not cut off.
void output_sliders(InstrumentParamContext& ctx, float z, float inner) {
    const float cell = devices::slider_cell_size(18 * z, 76 * z, z).x;
    const float pitch = std::min(cell + ImGui::GetStyle().ItemSpacing.x, std::max((inner - cell) / 2, 0.0f));
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ParamSpec sliders[] = {{"Vol", 10, false, 0, 2}, {"Rev", 11, false, 0, 1}, {"Damp", 37, false, 0, 1}};
    for (int i = 0; i < 3; ++i) {
        ImGui::SetCursorScreenPos(ImVec2(at.x + static_cast<float>(i) * pitch, at.y));
        devices::param_slider_cell_by_id_alchemy(ctx, sliders[i], 18 * z, 76 * z);
    }
}

// The eight matrix slots in two columns of four, slots 0 to 3 then 4 to 7.
void matrix_columns(InstrumentParamContext& ctx, float z, float w, float inner) {
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const float column = (inner - spacing) / 2;
    const float slot_w = std::max((w - 18 * z) / 2, 130 * z);
    const ImVec2 top = ImGui::GetCursorScreenPos();
    for (int c = 0; c < 2; ++c) {
        ImGui::SetCursorScreenPos(ImVec2(top.x + static_cast<float>(c) * (column + spacing), top.y));
        matrix_column(ctx, c, z, std::min(slot_w, column));
    }
}

// Slots 3 × row to 3 × row + 2, centred across `width`, z apart and nothing after the last.
void ampoule_row(InstrumentParamContext& ctx, std::size_t row, float z, float width) {
    const float gap = snap32(z);
    const float row_width = 3 * 24 * z + 2 * gap;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(at.x + std::max((width - row_width) * 0.5f, 0.0f), at.y));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(gap, 0));
    ImGui::BeginGroup();
    for (std::size_t c = 0; c < 3; ++c) {
        if (c > 0) ImGui::SameLine();
        ampoule_slot(ctx, row * 3 + c, z);
    }
    ImGui::EndGroup();
    ImGui::PopStyleVar();
}

// Three rows with a space of z between them. Each row is placed from the last one's top: the
// toolkit's own line advance would round the space down to whole points.
void ampoule_rows(InstrumentParamContext& ctx, float z, float width) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    float top = at.y;
    for (std::size_t r = 0; r < 3; ++r) {
        ImGui::SetCursorScreenPos(ImVec2(at.x, top));
        ampoule_row(ctx, r, z, width);
        top += 46 * z + snap32(z);  // a row is one vial high
    }
}

template <class Content>
void card(const char* title, float w, float z, Content content) {
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 max(min.x + w, min.y + 222 * z);
    ImGui::Dummy(ImVec2(w, 222 * z));
    // The shadow and the background as one: a software renderer then blends the card's area once.
    if (ImGui::IsRectVisible(min, max)) ui::paint_raised_panel(ImGui::GetWindowDrawList(), min, max, z);
    const ImVec2 inner_min(min.x + 2 * z, min.y + 2 * z), inner_max(max.x - 2 * z, max.y - 2 * z);
    ImGui::SetCursorScreenPos(inner_min);
    ImGui::PushClipRect(inner_min, inner_max, true);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2 * z, 2 * z));
    ImGui::BeginGroup();
    // Rows inside the card see the card's width as what is left.
    ImGui::PushItemWidth(inner_max.x - inner_min.x);
    {
        ImGuiWindow* window = ImGui::GetCurrentWindow();
        const float saved_work = window->WorkRect.Max.x, saved_content = window->ContentRegionRect.Max.x;
        window->WorkRect.Max.x = inner_max.x;
        window->ContentRegionRect.Max.x = inner_max.x;
        sized_text(title, 9 * z, title_white, {}, ui::current_window().shared().fonts.font(9 * z, ui::FontFamily::Bold));
        content(inner_max.x - inner_min.x, inner_max.y);
        window->WorkRect.Max.x = saved_work;
        window->ContentRegionRect.Max.x = saved_content;
    }
    ImGui::PopItemWidth();
    ImGui::EndGroup();
    ImGui::PopStyleVar();
    ImGui::PopClipRect();
}

ImGuiID page_key(const Uuid& track) { return ui::memory_id(fmt::format("alchemy_solaris_page#{}", track.to_string())); }

void built_page(ReactionPageContext& page) {
    InstrumentParamContext& ctx = page.ctx;
    if (!ctx.send_recipe) ctx.send_recipe = [&ctx] { send_and_note(ctx); };
    const auto& col = page.columns;
    const ImVec2 start = ImGui::GetCursorScreenPos();
    float x = start.x;
    const auto place = [&](float w) {
        ImGui::SetCursorScreenPos(ImVec2(x, start.y));
        x += w + snap32(col.gap);
        return ui::panel_zoom();
    };
    float z = place(col.a);
    card("CHEMISTRY MATRIX", col.a, z, [&](float, float bottom) {
        // The tray sits at the card's foot: the room left is measured against the card, not the window.
        ImGuiWindow* window = ImGui::GetCurrentWindow();
        const float saved = window->ContentRegionRect.Max.y, saved_work = window->WorkRect.Max.y;
        window->ContentRegionRect.Max.y = bottom;
        window->WorkRect.Max.y = bottom;
        reaction_body(ctx, z);
        window->ContentRegionRect.Max.y = saved;
        window->WorkRect.Max.y = saved_work;
    });
    z = place(col.b);
    card("ATOM & REACTION", col.b, z, [&](float, float) { reactor_view(ctx, z, col.b); });
    z = place(col.c);
    card("CORE", col.c, z, [&](float inner, float) {
        const float w = std::max(col.c - 16 * z, 140 * z);
        (void)inner;
        const float shape = devices::current_value(ctx, ids::osc_shape);
        const auto model = static_cast<std::uint8_t>(std::clamp(shape, 0.0f, 255.0f));
        devices::oscillator_preview_labeled(model, synth_panels::alchemy_osc_model_name(shape), 0.5f,
                                            std::clamp(devices::current_value(ctx, 19) + 0.5f, 0.0f, 1.0f),
                                            std::clamp(devices::current_value(ctx, 18) + 0.5f, 0.0f, 1.0f), w, 44 * z);
        oscillator_knobs(ctx, z);
        const float cutoff = 1000.0f * std::exp2(devices::current_value(ctx, 12) / 12.0f);
        const auto plot = ui::filter_response_plot(
            static_cast<std::uint8_t>(std::clamp(devices::current_value(ctx, ids::filter_model), 0.0f, 255.0f)), cutoff,
            devices::current_value(ctx, 14), devices::current_value(ctx, 17), w, 60 * z);
        ui::log_last_item("Filter plot");
        // A drag on the plot sends its values live, as a knob's drag does.
        if (plot.cutoff) devices::write_value(ctx, 12, cutoff_to_semitones(*plot.cutoff));
        if (plot.resonance) devices::write_value(ctx, 14, *plot.resonance);
        filter_knobs(ctx, z);
    });
    z = place(col.f);
    card("REACTION MODULATION", col.f, z, [&](float inner, float) {
        const ImGuiID key = page_key(ctx.track_id);
        const unsigned* stored = ui::memory().get_persisted<unsigned>(key);
        int selected = static_cast<int>(std::min(stored ? *stored : 0u, 3u));
        static constexpr const char* tabs[] = {"LFO", "RANDOM", "GRAINS", "MATRIX"};
        ImGui::PushFont(ui::current_window().shared().fonts.font(8 * z));
        for (int i = 0; i < 4; ++i) {
            if (i > 0) ImGui::SameLine(0, 8 * z);
            const ImVec2 size = ImGui::CalcTextSize(tabs[i]);
            // The chosen section shows in this frame already, and the tabs after it are drawn with it.
            // Without the half spacing each side a tab would take, the first stays inside the card.
            if (ImGui::Selectable(tabs[i], selected == i, ImGuiSelectableFlags_NoPadWithHalfSpacing, size)) {
                selected = i;
                ui::memory().insert_persisted(key, static_cast<unsigned>(i));
            }
            ui::log_last_item(tabs[i]);
        }
        ImGui::PopFont();
        const float w = col.f;
        switch (selected) {
            // The three sources' pages are set into the card; the matrix fills it.
            case 0:
                recessed_section(inner, z, [&](float) {
                    lfo_display(ctx, w, z);
                    lfo_knobs(ctx, z);
                    width_tension_knobs(ctx, z);
                });
                break;
            case 1:
                recessed_section(inner, z, [&](float) {
                    random_display(ctx, w, z);
                    marbles_knobs(ctx, z);
                    marbles_shape_knobs(ctx, z);
                });
                break;
            case 2:
                recessed_section(inner, z, [&](float) {
                    grain_display(ctx, w, z);
                    grain_knobs(ctx, z);
                    cloud_knobs(ctx, z);
                });
                break;
            default: matrix_columns(ctx, z, w, inner); break;
        }
    });
    z = place(col.d);
    card("OUTPUT", col.d, z, [&](float inner, float) {
        // Width and tension are the LFO section's; the output card holds the level and the reverb.
        output_sliders(ctx, z, inner);
    });
    z = place(col.e);
    card("AMPOULES", col.e, z, [&](float inner, float) {
        ImGui::Dummy(ImVec2(0, snap32(5 * z)));
        ampoule_rows(ctx, z, inner);
    });
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy(ImVec2(std::max(x - start.x - snap32(col.gap), 0.0f), 222 * ui::panel_zoom()));
}

}  // namespace

void draw_reaction_page(ReactionPageContext& page) { built_page(page); }

}  // namespace plix::synth_panels::alchemy
