/*
 * Draws a plug-in's parameter panel with ImGui and decides which parameters it shows and how.
 * plugin_param_panel runs the frame: it paints the background, draws the header, settles a list of
 * at most sixteen ids with plugin_param_order and passes it on eight at a time to
 * plugin_param_row, which looks up each descriptor and draws a toggle or a knob. Knob bounds,
 * logarithmic travel and short labels come from functions that depend on their arguments alone.
 * The id order outlasts the frame: it is kept in ui::memory() per track, so controls hold their
 * places while a mouse button is down.
 */
#include "synth_panels/plugin_panel.hpp"

#include "commands/areas/track_level.hpp"
#include "ui/app_memory.hpp"
#include "ui/buttons.hpp"
#include "ui/context.hpp"
#include "ui/icons.hpp"
#include "ui/painting.hpp"
#include "devices/param_controls.hpp"
#include "devices/param_interactions.hpp"
#include "ui/widgets.hpp"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace plix::synth_panels {

namespace {

constexpr ImU32 light = IM_COL32(0xeb, 0xeb, 0xf0, 255);
constexpr ImU32 muted = IM_COL32(0x9b, 0xa0, 0xaa, 255);
constexpr ImU32 outline = IM_COL32(0x37, 0x3a, 0x41, 255);

// Entries in these three lists must be lower case, because names are lowered before the search. A
// match may start anywhere in the name, so the trailing space in "q " matters: "Q Width" matches,
// "Quality" does not.
constexpr std::array<std::string_view, 14> filter_words = {"cutoff", "freq", "frequency", "filter", "resonan",
                                                           "q ",     "lp",   "hp",        "bp",     "lpf",
                                                           "hpf",    "bpf",  "tilt",      "fcutoff"};
constexpr std::array<std::string_view, 7> envelope_words = {"attack", "decay", "sustain", "release",
                                                            "adsr",   "envelope", "env"};
constexpr std::array<std::string_view, 24> level_words = {
    "drive", "gain",  "volume", "level",   "mix",    "wet",     "dry",     "pitch",
    "tune",  "detune", "pan",   "rate",    "depth",  "feedback", "delay",  "reverb",
    "chorus", "vibrato", "tremolo", "lfo", "mod",    "amount",  "width",   "stereo"};

// Changes ASCII letters only, so the bytes of multi-byte UTF-8 characters pass through untouched
// and the result does not depend on the locale.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool contains_any(const std::string& name, std::span<const std::string_view> words) {
    for (auto w : words)
        if (name.find(w) != std::string::npos) return true;
    return false;
}

// Linear search that returns the first descriptor with this id, or null. The pointer refers into
// the caller's span and is valid only as long as that storage is.
const PluginParamDescriptor* find(std::span<const PluginParamDescriptor> descriptors, std::int32_t id) {
    for (const auto& d : descriptors)
        if (d.id == id) return &d;
    return nullptr;
}

// Rounds to the nearest 1/32, for example 10.02 to 10.03125.
float round32(float v) { return std::round(v * 32.0f) / 32.0f; }

// Keyed by the track's id, as every per-track panel entry is: a moved track keeps its own order.
ImGuiID order_key(const Uuid& track) { return ImHashStr(fmt::format("clap_panel_order{}", track.to_string()).c_str()); }

// Reduces each descriptor to id, range and default for the parameter controls, keeping the order.
// The signed id is cast to the unsigned type that the controls and the override map use.
std::vector<devices::InstrumentParamDescriptor> value_descriptors(std::span<const PluginParamDescriptor> ds) {
    std::vector<devices::InstrumentParamDescriptor> out;
    out.reserve(ds.size());
    for (const auto& d : ds) out.push_back({static_cast<std::uint32_t>(d.id), d.min, d.max, d.default_value});
    return out;
}

void header(PluginPanelArgs& args, float z) {
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    const ImVec2 max(min.x + width, min.y + 32 * z);
    ImGui::Dummy(ImVec2(width, 32 * z));
    // Taken right after the bar's space is reserved, while the caller's item spacing is in force.
    // The widgets drawn over the bar move the cursor, so the function ends by returning here and
    // later content starts below the bar.
    const ImVec2 after = ImGui::GetCursorScreenPos();
    if (width > 0 && ImGui::IsRectVisible(min, max)) {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        dl->AddRectFilled(min, max, IM_COL32(0x18, 0x1a, 0x1e, 255));
        ui::stroke_rect(dl, min, max, outline, 0, z, ui::StrokePlace::Inside);
    }
    ImGui::SetCursorScreenPos(ImVec2(min.x + 3 * z, min.y + 3 * z));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4 * z, 0));
    ui::label_sized("CLAP / VST3 Plugin", 13 * z, light);
    ImGui::SameLine();
    {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        ImGui::Dummy(ImVec2(68 * z, 15 * z));
        ImFont* font = ImGui::GetFont();
        const ImVec2 extent = font->CalcTextSizeA(8 * z, 1e9f, 0.0f, "External");
        ImGui::GetWindowDrawList()->AddText(font, 8 * z,
                                            ImVec2(at.x + (68 * z - extent.x) / 2, at.y + (15 * z - extent.y) / 2),
                                            muted, "External");
    }
    // The button sits at the right end of the bar.
    const std::string show_text = ui::icons::text(ui::icons::monitor) + " Show GUI";
    const char* show = show_text.c_str();
    // The small font has to be current before CalcTextSize, or the width would be measured in
    // another font than the button is drawn in and its right edge would miss the bar's end.
    ImGui::PushFont(ui::current_window().shared().fonts.font(10 * z));
    const float button_width = ImGui::CalcTextSize(show).x + 2 * ImGui::GetStyle().FramePadding.x;
    // SameLine takes a window-relative x, while the bar's end is known in screen coordinates.
    // Adding the distance from the cursor's screen x to its window x converts between them, and
    // the max keeps the button from starting left of the line's start in a narrow bar.
    ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetCursorPosX() + (max.x - 3 * z) -
                                                        ImGui::GetCursorScreenPos().x - button_width));
    const bool clicked = ImGui::Button(show);
    ImGui::PopFont();
    ui::log_last_item(show_text);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Open the plug-in's own editor window");
    if (clicked) (void)args.command_tx.try_send(commands::cmd::OpenInstrumentEditor{args.track});
    ImGui::PopStyleVar();
    ImGui::SetCursorScreenPos(after);
}

}  // namespace

// The engine's index becomes the descriptor's id, so later steps can filter and reorder by id
// without caring about list position.
std::vector<PluginParamDescriptor> plugin_descriptors(std::span<const nodes::InstrumentParameter> params) {
    std::vector<PluginParamDescriptor> out;
    out.reserve(params.size());
    for (const auto& p : params)
        out.push_back({p.name, p.min, p.max, p.default_value, static_cast<std::int32_t>(p.index), (p.flags & 1u) != 0});
    return out;
}

// A group other than 1 or 2 selects the level words. A name can match several groups: "Filter Env
// Amount" is found by all three, and the caller has to remove the repeats.
std::vector<std::int32_t> params_matching_keywords(std::span<const PluginParamDescriptor> descriptors, int group) {
    std::span<const std::string_view> words = group == 1   ? std::span<const std::string_view>(filter_words)
                                              : group == 2 ? std::span<const std::string_view>(envelope_words)
                                                           : std::span<const std::string_view>(level_words);
    std::vector<std::int32_t> out;
    for (const auto& d : descriptors)
        if (contains_any(lower(d.name), words)) out.push_back(d.id);
    return out;
}

std::vector<std::int32_t> plugin_param_order(std::span<const PluginParamDescriptor> descriptors,
                                             std::span<const std::int32_t> preferred_ids) {
    std::vector<std::int32_t> out;
    // Both limits live in this one step, so the sources below can offer ids freely: the first
    // offer fixes an id's place, and offers after the sixteenth entry are ignored.
    const auto add = [&](std::int32_t id) {
        if (out.size() < 16 && std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
    };
    // Preferred ids come from outside and may name parameters the plug-in lacks, so they are
    // checked here; the later ids come from the descriptors themselves.
    for (auto id : preferred_ids)
        if (find(descriptors, id)) add(id);
    for (int group = 1; group <= 3; ++group)
        for (auto id : params_matching_keywords(descriptors, group)) add(id);
    // Fills the remaining places in descriptor order. With ids 1 to 20, no keyword matches and
    // preferred ids 9 and 4, the result is 9, 4, 1, 2, 3, 5 and so on up to 16.
    for (const auto& d : descriptors) add(d.id);
    return out;
}

// Tests the bounds after narrowing to float, since a large double can become infinite there. An
// infinite or NaN bound on either side gives 0 to 1.
KnobBounds plugin_knob_range(double min, double max) {
    const auto lo = static_cast<float>(min);
    const auto hi = static_cast<float>(max);
    if (!std::isfinite(lo)) return {0.0f, 1.0f};
    if (std::isfinite(hi) && hi > lo) return {lo, hi};
    if (!std::isfinite(hi)) return {0.0f, 1.0f};
    // Reached only with finite bounds where hi is not above lo. The range starts at the smaller
    // one and is 1 wide: 5 to 5 gives 5 to 6, and 3 to 1 gives 1 to 2.
    const float m = std::min(lo, hi);
    return {m, m + 1.0f};
}

bool plugin_knob_logarithmic(std::string_view name, double min, double max) {
    const std::string n = lower(name);
    const bool frequency_like = n.find("freq") != std::string::npos || n.find("cutoff") != std::string::npos ||
                                n.find("hz") != std::string::npos;
    // A logarithmic scale needs a positive lower bound, so a range from 0 stays linear. 20 to
    // 20000 has a ratio of 1000 and qualifies; 100 to 1000 is exactly 10 and does not.
    return frequency_like && min > 0.0 && max / std::max(min, 1e-6) > 10.0;
}

std::string_view plugin_param_label(std::string_view name) {
    if (name.size() <= 8) return name;
    // Byte 8 is the first one cut off. If it is a UTF-8 continuation byte, the cut moves back to
    // the start of that character: a two-byte character in bytes 7 and 8 is dropped whole, leaving
    // seven bytes. The view still points into the caller's name.
    std::size_t cut = 8;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    return name.substr(0, cut);
}

void plugin_param_row(std::span<const std::int32_t> ids, std::span<const PluginParamDescriptor> descriptors,
                      devices::InstrumentParamContext& ctx, float cell_width, float z, float knob_size) {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    float row_height = 0;
    // The column follows from the index and not from a running position, so an id without a
    // descriptor leaves its column empty and the others stay put.
    for (std::size_t i = 0; i < ids.size() && i < 8; ++i) {
        const PluginParamDescriptor* d = find(descriptors, ids[i]);
        if (!d) continue;
        const auto id = static_cast<std::uint32_t>(d->id);
        const std::string label(plugin_param_label(d->name));
        ImGui::SetCursorScreenPos(ImVec2(origin.x + cell_width * static_cast<float>(i), origin.y));
        // Scopes the widgets by parameter id, because two shortened labels can be equal and ImGui
        // would otherwise take both controls for the same one.
        ImGui::PushID(d->id);
        ImGui::BeginGroup();
        // The flag alone is not enough: a stepped parameter with another range, such as 0 to 4,
        // has more than two values and gets a knob.
        if (d->switch_flag && d->min == 0.0 && d->max == 1.0) {
            const float v = devices::synth_param_value_clamped(ctx.overrides, ctx.descriptors, id);
            const float width = std::clamp(cell_width - 10 * z, 44.0f, 72.0f);
            ImGui::SetCursorScreenPos(ImVec2(origin.x + cell_width * static_cast<float>(i) + (cell_width - width) / 2,
                                             origin.y));
            ui::Response r = ui::bevel_toggle_button(label.c_str(), v > 0.5f, width, z);
            r = devices::attach_param_interactions(r, midi_learn::target::PluginParam{ctx.track, id}, 0.0f, 1.0f);
            // Writes the opposite of the value read for this frame's drawing, with 0.5 as the
            // threshold, so an override between the ends also lands on exactly 0 or 1.
            if (r.clicked) devices::choose_value(ctx, id, v > 0.5f ? 0.0f : 1.0f);
            devices::solaris::mod_indicator(r.min, r.max, devices::mod_routes_for_target(devices::ModOverlayKey::synth(id)));
        } else {
            const KnobBounds range = plugin_knob_range(d->min, d->max);
            const bool log = plugin_knob_logarithmic(d->name, d->min, d->max);
            const float s = 1.35f * knob_size;
            // Estimates the knob cell's width in order to centre it. With z 1 and a knob size of
            // 58 the box is 82.3, so a 156-wide column starts it 36.85 in; the max below stops a
            // wide box from reaching into the column on its left.
            const float box = std::max(4 * z + s, 22 * z);
            ImGui::SetCursorScreenPos(
                ImVec2(origin.x + cell_width * static_cast<float>(i) + std::max(0.0f, (cell_width - box) / 2), origin.y));
            devices::param_knob_cell(ctx, {label.c_str(), id, log, range.lo, range.hi}, knob_size);
        }
        ImGui::EndGroup();
        // After EndGroup the last item is the whole group, so this measures the control with its
        // label, and the tallest one sets the row's height.
        row_height = std::max(row_height, ImGui::GetItemRectSize().y);
        ImGui::PopID();
    }
    // The cells were placed by hand, so the cursor returns to the row's start and one item covers
    // all eight columns. A short row thus takes the same width as a full one, and the next row
    // starts below the tallest cell.
    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy(ImVec2(cell_width * 8, row_height));
}

void plugin_param_panel(PluginPanelArgs& args) {
    // Has to come before panel_zoom() is read, since the sizes below scale by that value.
    ui::set_panel_zoom(1.0f);
    const float z = ui::panel_zoom();
    ImGui::PushID("plugin_param_panel");
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const float content = round32(vp->WorkPos.x + vp->WorkSize.x) - round32(vp->WorkPos.x);
    const ImVec2 size(std::clamp(content, 720.0f, 1260.0f), 264);
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 max(min.x + size.x, min.y + size.y);
    ImGui::Dummy(size);
    if (ImGui::IsRectVisible(min, max)) {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        ui::paint_vertical_gradient(dl, min, max, IM_COL32(0x1a, 0x1c, 0x21, 255), IM_COL32(0x0d, 0x0e, 0x10, 255));
        ui::stroke_rect(dl, min, max, outline, 0, z, ui::StrokePlace::Inside);
        ui::paint_bevel_frame(dl, min, max, false, z);
    }
    const ImVec2 after = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(min.x + 4 * z, min.y + 4 * z));
    // With z 1 the child is 256 high, which the header's 32, the item spacing of 2 and the
    // parameter box's 222 fill exactly. A change to one of these heights has to be balanced in the
    // others, because the child does not scroll.
    ImGui::BeginChild("plugin_panel_content", ImVec2(size.x - 8 * z, size.y - 8 * z), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBackground);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(3 * z, 2 * z));
    header(args, z);
    if (args.descriptors.empty()) {
        ui::label(ui::icons::text(ui::icons::timer) + " Loading plugin parameters\u2026", muted);
    } else {
        const ImGuiID key = order_key(args.track_id);
        std::vector<std::int32_t> order;
        // While a button is held, the order stored by an earlier frame is reused, so a change in
        // the preferred ids cannot move a knob from under the pointer. Ids that have since
        // disappeared are dropped.
        if (ImGui::IsAnyMouseDown()) {
            if (const auto* stored = ui::memory().get_persisted<std::vector<std::int32_t>>(key))
                for (auto id : *stored)
                    if (find(args.descriptors, id)) order.push_back(id);
        }
        // Runs in each frame with no button down, and also during a drag if nothing usable was
        // stored. It refreshes the stored order that the next press will hold on to.
        if (order.empty()) {
            order = plugin_param_order(args.descriptors, args.preferred_ids);
            ui::memory().insert_persisted(key, order);
        }
        // Kept in a named local so that the list lives as long as ctx, which all the rows share.
        const std::vector<devices::InstrumentParamDescriptor> values = value_descriptors(args.descriptors);
        devices::InstrumentParamContext ctx{args.overrides, values, args.command_tx, args.track, {}, args.track_id, args.edits};

        const ImVec2 box_min = ImGui::GetCursorScreenPos();
        const float box_width = ImGui::GetContentRegionAvail().x;
        const ImVec2 box_max(box_min.x + box_width, box_min.y + 222 * z);
        ImGui::Dummy(ImVec2(box_width, 222 * z));
        const ImVec2 below = ImGui::GetCursorScreenPos();
        if (ImGui::IsRectVisible(box_min, box_max)) {
            ui::paint_raised_panel(ImGui::GetWindowDrawList(), box_min, box_max, z);
        }
        const ImVec2 inner_min(box_min.x + 2 * z, box_min.y + 2 * z);
        const ImVec2 inner_max(box_max.x - 2 * z, box_max.y - 2 * z);
        // Intersects with the child's own clipping, so rows taller than the box are cut at its
        // inner edge instead of being drawn over the frame.
        ImGui::PushClipRect(inner_min, inner_max, true);
        ImGui::SetCursorScreenPos(inner_min);
        ImGui::BeginGroup();
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2 * z, 2 * z));
        const float inner_width = inner_max.x - inner_min.x;
        {
            ImFont* font = ImGui::GetFont();
            const ImVec2 extent = font->CalcTextSizeA(9 * z, 1e9f, 0.0f, "PARAMS");
            const ImVec2 at = ImGui::GetCursorScreenPos();
            ImGui::Dummy(ImVec2(inner_width, extent.y));
            ImGui::GetWindowDrawList()->AddText(font, 9 * z, ImVec2(at.x + (inner_width - extent.x) / 2, at.y), light,
                                                "PARAMS");
        }
        const float cell = inner_width * 0.125f;
        // Sizes the knob to fit its column, at most 58 and at least 40 before zoom. With z 1, a
        // 720-wide panel has an inner width of 708 and cells of 88.5, so the knob is about 56.7;
        // wide panels reach the limit of 58.
        const float knob = std::min(58 * z, std::max(40 * z, (cell - 12 * z) / 1.35f));
        // The order holds at most sixteen ids, so there are at most two rows: eleven ids give one
        // of 8 and one of 3.
        for (std::size_t start = 0; start < order.size(); start += 8) {
            const std::size_t n = std::min<std::size_t>(8, order.size() - start);
            plugin_param_row(std::span<const std::int32_t>(order).subspan(start, n), args.descriptors, ctx, cell, z, knob);
        }
        ImGui::PopStyleVar();
        ImGui::EndGroup();
        ImGui::PopClipRect();
        ImGui::SetCursorScreenPos(below);
    }
    // This spacing was pushed inside the child, so it is popped before EndChild to keep ImGui's
    // style stack balanced per window. EndChild is called whatever BeginChild returned, as ImGui
    // requires.
    ImGui::PopStyleVar();
    ImGui::EndChild();
    ImGui::SetCursorScreenPos(after);
    ImGui::PopID();
}

}  // namespace plix::synth_panels
