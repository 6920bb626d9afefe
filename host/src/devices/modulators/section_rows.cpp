/*
 * Shared steps for the modulator sections: a section fills up its parameter list, wraps it in a
 * context and hands that to the knob rows, the division menu or the script cells, which send edits
 * back through it. Filling comes first, so that the context covers the completed list. The picture
 * helpers draw nothing themselves; they turn stored values into points, segments or a colour for
 * the caller to paint. Stored floats may be missing, NaN or out of range, so these helpers bring
 * them into range before calculating.
 */
#include "devices/modulators/section_rows.hpp"

#include "devices/midi_fx/kind_controls.hpp"
#include "ui/painting.hpp"
#include "devices/param_controls.hpp"
#include "devices/param_gestures.hpp"
#include "ui/widgets.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace plix::devices::modulators {

namespace {

// The engine's reading of a 0..1 value: NaN counts as 0.
float unit_clamped(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); }

// A missing index reads 0, so a short list can be drawn without being completed.
float at(std::span<const float> params, std::size_t i) { return i < params.size() ? params[i] : 0.0f; }

// A time as the picture takes it: at least 1, NaN as 1, and never so large that the sum of three
// overflows.
double drawn_time(float v) {
    // Tested apart, since clamp would return NaN unchanged.
    if (std::isnan(v)) return 1.0;
    return std::clamp(static_cast<double>(v), 1.0, 1e30);
}

constexpr ImU32 kCellFill = IM_COL32(0x16, 0x18, 0x1c, 255);
constexpr ImU32 kCellName = IM_COL32(0xc8, 0xcd, 0xd7, 255);

}  // namespace

// The macro, random and script sections complete the list before they call this.
devices::ModulatorParamContext section_param_context(const SectionArgs& args) {
    return {args.owner, args.modulator.params, args.tx, args.modulator.id};
}

// Only appends: a list already long enough is left alone, and stored zeros stay zeros.
void complete_with_defaults(std::vector<float>& params, std::span<const float> defaults) {
    for (std::size_t i = params.size(); i < defaults.size(); ++i) params.push_back(defaults[i]);
}

// A list of full length returns untouched, so a zero the user set there survives. In a short one
// every zero counts as unset: {0, 1} with the defaults {1, 0, 8, 0, 1} becomes {1, 1, 8, 0, 1}.
void complete_replacing_zeros(std::vector<float>& params, std::span<const float> defaults) {
    if (params.size() >= defaults.size()) return;
    params.resize(defaults.size(), 0.0f);
    for (std::size_t i = 0; i < defaults.size(); ++i)
        if (params[i] == 0.0f) params[i] = defaults[i];
}

std::uint64_t whole_choice(float value) {
    // Written as a negation so that NaN, which fails every comparison, also gives 0.
    if (!(value > 0.0f)) return 0;
    // This is 2 to the 64th; converting a float that large or larger to the integer type is
    // undefined, so it saturates first.
    if (value >= 18446744073709551616.0f) return UINT64_MAX;
    return static_cast<std::uint64_t>(value);
}

// The cap is applied at 64 bits, before the cast, so a huge value cannot wrap into a small index
// where size_t is narrower.
std::size_t division_index(float value) {
    return static_cast<std::size_t>(std::min<std::uint64_t>(whole_choice(value), division_labels.size() - 1));
}

void section_knob_cell(devices::ModulatorParamContext& ctx, const devices::ParamSpec& spec, float size) {
    // The cell places its caption and its box by moving the cursor, which ends the row for the
    // toolkit: a group gives the row back its height.
    ImGui::BeginGroup();
    devices::param_knob_cell(ctx, spec, size);
    ImGui::EndGroup();
}

void adsr_knob_row(devices::ModulatorParamContext& ctx, float z) {
    static constexpr devices::ParamSpec knobs[] = {
        {"A", 0, true, 1, 5000}, {"D", 1, true, 1, 5000}, {"S", 2, false, 0, 1},
        {"R", 3, true, 1, 10000}, {"Depth", 4, false, 0, 1},
    };
    // SameLine joins an item to the one before it, so the first knob goes without, or the row
    // would attach to whatever the caller drew last.
    bool first = true;
    for (const auto& k : knobs) {
        if (!first) ImGui::SameLine();
        first = false;
        section_knob_cell(ctx, k, 28 * z);
    }
}

// When synced, the Rate knob is left out and Smooth opens the row; the indices stay 0, 3 and 4
// either way.
void random_knob_row(bool synced, devices::ModulatorParamContext& ctx, float z) {
    static constexpr devices::ParamSpec rate{"Rate", 0, true, 0.01f, 50};
    static constexpr devices::ParamSpec rest[] = {{"Smooth", 3, false, 0, 1}, {"Depth", 4, false, 0, 1}};
    bool first = true;
    if (!synced) {
        section_knob_cell(ctx, rate, 30 * z);
        first = false;
    }
    for (const auto& k : rest) {
        if (!first) ImGui::SameLine();
        first = false;
        section_knob_cell(ctx, k, 30 * z);
    }
}

// Stores the picked entry's position in parameter 2 and returns true in the frame of the pick,
// otherwise false. The loop runs on after a pick, so each PushID meets its PopID.
bool random_division_menu(std::size_t current, devices::ModulatorParamContext& ctx) {
    bool picked = false;
    for (std::size_t i = 0; i < division_labels.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        if (devices::midi_fx_panels::popup_entry(division_labels[i], i == current)) {
            devices::choose_value(ctx, 2, static_cast<float>(i));
            picked = true;
        }
        ImGui::PopID();
    }
    return picked;
}

std::string script_value_text(float value, std::string_view unit) {
    if (unit.empty()) return fmt::format("{:.2f}", value);
    return fmt::format("{:.2f} {}", value, unit);
}

void script_param_cells(std::span<const script::ParamDecl> decls, devices::ModulatorParamContext& ctx) {
    constexpr float width = 54, margin = 4;
    // Measured before the first cell moves the cursor, so all rows wrap at the same edge.
    const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
    bool first = true;
    for (std::size_t i = 0; i < decls.size(); ++i) {
        const auto& d = decls[i];
        // A declaration without a stored value is skipped before the row logic, so it leaves no
        // gap and does not count as the first cell.
        if (d.index >= ctx.values.size()) continue;
        if (!first) {
            ImGui::SameLine();
            // The row wraps when the next cell would pass the region's edge.
            if (ImGui::GetCursorScreenPos().x + width > right) ImGui::NewLine();
        }
        first = false;
        // The declaration's position is the id, not its parameter index: two declarations of one
        // index still get separate fields.
        ImGui::PushID(static_cast<int>(i));
        // The text below the field shows the value as the frame began.
        const std::string value_text = script_value_text(ctx.values[d.index], d.unit);
        // The frame goes under the cell's contents, whose height is known only once they are drawn;
        // a splitter of its own nests inside any the caller has open.
        ImDrawList* dl = ImGui::GetWindowDrawList();
        ImDrawListSplitter layers;
        // Contents go to channel 1 and the fill later to channel 0; Merge puts channel 0
        // underneath. Leaving the loop body before Merge would strand the split draw list.
        layers.Split(dl, 2);
        layers.SetCurrentChannel(dl, 1);
        ImGui::BeginGroup();
        const ImVec2 top = ImGui::GetCursorScreenPos();
        ImGui::SetCursorScreenPos(ImVec2(top.x + margin, top.y + margin));
        ImGui::BeginGroup();
        ui::label_sized(d.name, 9, kCellName);
        float value = ctx.values[d.index];
        const float span = d.max - d.min;
        // The field moves by this much per pixel, so 100 pixels cover the range: 0 to 1 gives
        // 0.01. An empty, reversed or infinite range falls back to 0.01.
        const float speed = std::isfinite(span) && span > 0 ? span / 100.0f : 0.01f;
        ImGui::SetNextItemWidth(width - 2 * margin);
        // Taken before the field and the write, so the gesture gets the value from before this
        // frame's change.
        const devices::ParamValue shown = devices::shown_value(ctx, d.index);
        const bool changed =
            ImGui::DragFloat("##value", &value, speed, d.min, d.max, "%.3f", ImGuiSliderFlags_AlwaysClamp);
        const devices::GestureEdges edges = devices::gesture_edges();
        ui::log_last_item(d.name);
        if (changed) devices::write_value(ctx, d.index, value);
        // The drag is one step from the press to the release.
        devices::follow_param_gesture(edges, ctx, d.index, shown);
        ui::label_sized(value_text, 8, ui::colours::muted_text);
        ImGui::EndGroup();
        const ImVec2 inner_max = ImGui::GetItemRectMax();
        // At least 54 wide, more when a long name or value text pushes the contents out. The 46
        // wide field alone ends at 4 + 46, and the margin brings it to 54.
        const ImVec2 cell_max(std::max(top.x + width, inner_max.x + margin), inner_max.y + margin);
        // Back to the corner for one item of the full size, so the outer group includes the
        // margins and the next cell starts beyond them.
        ImGui::SetCursorScreenPos(top);
        ImGui::Dummy(ImVec2(cell_max.x - top.x, cell_max.y - top.y));
        ImGui::EndGroup();
        layers.SetCurrentChannel(dl, 0);
        dl->AddRectFilled(top, cell_max, kCellFill, 4.0f);
        layers.Merge(dl);
        ImGui::PopID();
    }
}

// Attack, decay and release share three quarters of the width by their times, and sustain gets a
// fixed quarter. For a width of 200 and times 1000, 1000 and 2000, the points lie at 37.5, 75, 125
// and 200 from the origin. Each time is at least 1, so the total is never zero.
EnvelopeShape envelope_shape(std::span<const float> params, ImVec2 origin, ImVec2 size) {
    const double a = drawn_time(at(params, 0)), d = drawn_time(at(params, 1)), r = drawn_time(at(params, 3));
    const float s = unit_clamped(at(params, 2));
    const double total = a + d + r;
    const float w = size.x, h = size.y;
    const float xa = origin.x + static_cast<float>(0.75 * w * (a / total));
    const float xd = xa + static_cast<float>(0.75 * w * (d / total));
    const float xs = xd + 0.25f * w;
    const float xr = xs + static_cast<float>(0.75 * w * (r / total));
    const float ys = origin.y + (1.0f - s) * h;
    // Parameter 5 above 0.5 moves the base line from the bottom edge to the middle; start and end
    // of the curve both rest on it.
    const float yb = at(params, 5) > 0.5f ? origin.y + h / 2 : origin.y + h;
    return {ImVec2(origin.x, yb), ImVec2(xa, origin.y), ImVec2(xd, ys), ImVec2(xs, ys), ImVec2(xr, yb), yb};
}

// Both limits are strict, so exactly 0.05 or 0.95 reads Mixed. The lower one matches the limit
// below which random_preview_segments draws square steps.
const char* random_mode_name(float smoothing) {
    const float s = unit_clamped(smoothing);
    if (s < 0.05f) return "S&H";
    if (s > 0.95f) return "Smooth";
    return "Mixed";
}

std::vector<PreviewSegment> random_preview_segments(float smoothing, float depth, float x0, float width, float ym,
                                             float height) {
    const float s = unit_clamped(smoothing);
    // Full depth swings 45 percent of the height to each side of ym: 13.5 for a height of 30.
    const float amp = 0.45f * height * unit_clamped(depth);
    const float step = width / 16.0f;
    // Subtracts because screen y grows downward, so positive values go up.
    auto y = [&](float v) { return ym - amp * v; };
    std::vector<PreviewSegment> out;
    float p = random_preview_start;
    for (std::size_t i = 0; i < random_preview_values.size(); ++i) {
        const float v = random_preview_values[i];
        const float left = x0 + static_cast<float>(i) * step;
        // Holds the previous value for the whole step, then jumps at its right edge.
        if (s < 0.05f) {
            const ImVec2 corner(left + step, y(p));
            out.push_back({ImVec2(left, y(p)), corner});
            out.push_back({corner, ImVec2(left + step, y(v))});
        } else {
            ImVec2 from(left, y(p));
            for (int k = 1; k <= 8; ++k) {
                const float t = static_cast<float>(k) / 8.0f;
                // A cosine ease from 0 to 1, flat at both ends: t = 0.5 gives 0.5, t = 1 gives 1.
                const float e = (1.0f - std::cos(std::numbers::pi_v<float> * t)) / 2.0f;
                // The smoothing sets how much of the way is covered. From 0 to 1 with s = 0.5, the
                // midpoint of the step draws the value 0.25.
                const ImVec2 to(left + t * step, s * y(p + e * (v - p)) + (1.0f - s) * y(p));
                out.push_back({from, to});
                from = to;
            }
        }
        // The next step starts from the full target value, whatever the smoothing.
        p = v;
    }
    return out;
}

// The bar shows the magnitude, so -0.5 and 0.5 look alike; no reading or a level up to 0.001 gives
// an empty bar.
MeterBar meter_bar(const MonitorReading& monitor) {
    const float level = monitor.available ? std::min(std::fabs(monitor.value), 1.0f) : 0.0f;
    // NaN fails the comparison: no bar.
    if (!(level > 0.001f)) return {};
    // Squaring keeps low levels near the green end. A level of 0.5 gives t = 0.25 and the colour
    // 121, 178, 87.
    const float t = level * level;
    auto channel = [t](float low, float high) {
        return static_cast<ImU32>(std::clamp(std::lround(low * (1 - t) + high * t), 0L, 255L));
    };
    return {level, IM_COL32(channel(76, 255), channel(217, 59), channel(100, 48), 255)};
}

}  // namespace plix::devices::modulators
