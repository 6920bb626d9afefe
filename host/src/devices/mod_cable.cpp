/*
 * Draws the modulation cable and settles where a drag ends. begin_cable_frame runs first in a
 * frame and forgets the old drop target; controls then offer themselves, and mod_cable_overlay
 * draws the cable to the nearest one, or to the pointer. On a release over a target the overlay
 * moves the drag into a pending list, which take_pending_mod_connections empties; without a target
 * it starts a fade and leaves the drag for the next begin_cable_frame to drop. The functions share
 * state only through records in ui::memory, and the animations keep going by asking for another
 * repaint.
 */
#include "devices/mod_cable.hpp"

#include "ui/context.hpp"

#include <algorithm>
#include <chrono>
#include <cfloat>
#include <cmath>

namespace {

// The colour's red, green and blue with alpha `a` (clamped, truncated); what the cable and its
// animations draw with.
ImU32 with_alpha(ImU32 colour, float a) {
    const auto alpha = static_cast<std::uint8_t>(std::clamp(a, 0.0f, 255.0f));
    return (colour & ~IM_COL32_A_MASK) | (static_cast<ImU32>(alpha) << IM_COL32_A_SHIFT);
}

}  // namespace

namespace plix::devices::modulators {

namespace {

ImVec2 bezier(ImVec2 p0, ImVec2 p1, ImVec2 p2, ImVec2 p3, float t) {
    const float u = 1 - t;
    const float a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    return {a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y};
}

// The cable droops by a sag that grows with its length within 14 to 70 points (screen y grows
// downward), the end's side a little less than the start's.
struct Curve {
    ImVec2 p0, p1, p2, p3;
    ImVec2 at(float t) const { return bezier(p0, p1, p2, p3, t); }
};

Curve curve_of(ImVec2 start, ImVec2 end) {
    const ImVec2 d{end.x - start.x, end.y - start.y};
    const float length = std::max(std::sqrt(d.x * d.x + d.y * d.y), 1.0f);
    // For a level cable 200 long the sag is 36, so the inner control points lie 70 in from each
    // end, 36 and 30.6 lower. The curve is only pulled towards them and hangs about 25 at its
    // middle.
    const float sag = std::clamp(length * 0.18f, 14.0f, 70.0f);
    return {start, {start.x + 0.35f * d.x, start.y + sag}, {end.x - 0.35f * d.x, end.y + 0.85f * sag}, end};
}

}  // namespace

std::array<ImVec2, mod_cable_samples> mod_cable_points(ImVec2 start, ImVec2 end) {
    const Curve curve = curve_of(start, end);
    std::array<ImVec2, mod_cable_samples> points;
    // k / 28 runs from exactly 0 to exactly 1, so the first and last points are the cable's two
    // ends.
    for (std::size_t k = 0; k < points.size(); ++k)
        points[k] = curve.at(static_cast<float>(k) / static_cast<float>(points.size() - 1));
    return points;
}

void draw_mod_cable(ImU32 colour, bool target_hit, ImVec2 start, ImVec2 end, float intensity) {
    ImDrawList* dl = ImGui::GetForegroundDrawList();
    const Curve curve = curve_of(start, end);
    const auto points = mod_cable_points(start, end);
    constexpr std::size_t samples = mod_cable_samples;

    const ImU32 white = IM_COL32(255, 255, 255, 255);
    const ImU32 glow = with_alpha(colour, 60 * intensity);
    const ImU32 core = with_alpha(colour, 255 * intensity);
    // The whole glow goes down before the core; in a single loop each segment's wide glow would
    // tint the core of the one before it at the joint.
    for (std::size_t k = 0; k + 1 < samples; ++k) dl->AddLine(points[k], points[k + 1], glow, 7.0f);
    for (std::size_t k = 0; k + 1 < samples; ++k) dl->AddLine(points[k], points[k + 1], core, 2.6f);

    const double s = ImGui::GetTime() * 0.6;
    for (double offset : {0.0, 1.0 / 3.0, 2.0 / 3.0}) {
        const double v = s + offset;
        // Only the fraction of the phase is kept, so a dot that reaches the end starts over; a
        // trip takes 1 / 0.6, about 1.67 seconds. At time 2 the phase is 1.2 and the dots sit at t
        // = 0.2, 0.53 and 0.87.
        const auto t = static_cast<float>(v - std::floor(v));
        const ImVec2 p = curve.at(t);
        dl->AddCircleFilled(p, 4.32f, with_alpha(colour, 90 * intensity));
        dl->AddCircleFilled(p, 2.4f, with_alpha(white, 200 * intensity));
    }
    dl->AddCircleFilled(start, 4.0f, core);
    dl->AddCircleFilled(start, 1.8f, with_alpha(white, 220 * intensity));
    const float r = target_hit ? 6.5f : 5.0f;
    dl->AddCircleFilled(end, r, core);
    dl->AddCircleFilled(end, 0.4f * r, with_alpha(white, 230 * intensity));
}

}  // namespace plix::devices::modulators

namespace plix::devices {

namespace {

ImGuiID drag_id() { return ui::memory_id("mod_cable_drag"); }
ImGuiID last_point_id() { return ui::memory_id("mod_cable_last_point"); }
ImGuiID target_id() { return ui::memory_id("mod_drop_target"); }
ImGuiID ripple_id() { return ui::memory_id("mod_cable_ripple"); }
ImGuiID fade_id() { return ui::memory_id("mod_cable_fade"); }
ImGuiID pending_id() { return ui::memory_id("pending_mod_connections"); }

constexpr auto repaint_interval = std::chrono::milliseconds(16);

// Looks at the frame's events rather than the button state, so it is true only in the frame a
// release arrives, whichever button it was.
bool released_any_button() {
    for (const auto& e : ui::input().pointer_events)
        if (!e.pressed) return true;
    return false;
}

bool any_button_down() {
    for (bool b : ui::input().buttons_down)
        if (b) return true;
    return false;
}

void draw_ripple(double now) {
    auto* r = ui::memory().get_temp<CableRipple>(ripple_id());
    if (!r) return;
    const double elapsed = now - r->start_time;
    // Once expired, the record goes and no repaint is requested, so the animation stops waking the
    // interface.
    if (elapsed >= ripple_seconds) {
        ui::memory().remove<CableRipple>(ripple_id());
        return;
    }
    const auto t = static_cast<float>(std::clamp(elapsed / ripple_seconds, 0.0, 1.0));
    const ImU32 c = with_alpha(r->colour, (1 - t) * 220);
    ImDrawList* dl = ImGui::GetForegroundDrawList();
    // Halfway, at 0.13 seconds, the ring has radius 15 and alpha 110, and the dot inside it radius
    // 3.5.
    dl->AddCircle(r->end, 4 + 22 * t, c, 0, 2.5f);
    dl->AddCircleFilled(r->end, std::max(5 * (1 - 0.6f * t), 1.0f), c);
    ui::repaint().request_repaint_after(repaint_interval);
}

void draw_fade(double now) {
    auto* f = ui::memory().get_temp<CableFade>(fade_id());
    if (!f) return;
    const double elapsed = now - f->start_time;
    if (elapsed >= fade_seconds) {
        ui::memory().remove<CableFade>(fade_id());
        return;
    }
    const auto t = static_cast<float>(std::clamp(elapsed / fade_seconds, 0.0, 1.0));
    devices::modulators::draw_mod_cable(f->colour, false, f->start, f->end, 1 - t);
    ui::repaint().request_repaint_after(repaint_interval);
}

void draw_label(const ModCableDrag& drag, ImVec2 end) {
    ImFont* font = ui::current_window().shared().fonts.font(10);
    if (!font) font = ImGui::GetFont();
    const std::string text = "\u25c8 " + drag.label;
    const ImVec2 size = font->CalcTextSizeA(10, FLT_MAX, 0, text.c_str());
    const ImVec2 min{end.x + 12, end.y - 10};
    const ImVec2 max{min.x + size.x + 10, min.y + size.y + 6};
    ImDrawList* dl = ImGui::GetForegroundDrawList();
    dl->AddRectFilled(min, max, IM_COL32(20, 22, 26, 220), 3);
    dl->AddRect(min, max, with_alpha(drag.colour, 160), 3, 0, 1.0f);
    dl->AddText(font, 10, ImVec2(min.x + 5, min.y + 3), with_alpha(drag.colour, 255), text.c_str());
}

}  // namespace

void ModCableDrag::store(ModCableDrag drag) { ui::memory().insert_temp(drag_id(), std::move(drag)); }

std::optional<ModCableDrag> ModCableDrag::peek() {
    if (const auto* d = ui::memory().get_temp<ModCableDrag>(drag_id())) return *d;
    return std::nullopt;
}

std::optional<ModCableDrag> ModCableDrag::take() { return ui::memory().take_temp<ModCableDrag>(drag_id()); }

void ModCableDrag::store_last_point(ImVec2 p) { ui::memory().insert_temp(last_point_id(), p); }

std::optional<ImVec2> ModCableDrag::last_point() {
    if (const auto* p = ui::memory().get_temp<ImVec2>(last_point_id())) return *p;
    return std::nullopt;
}

void ModDropTarget::offer(const ModDropTarget& candidate) {
    auto* stored = ui::memory().get_temp<ModDropTarget>(target_id());
    if (stored && stored->distance <= candidate.distance) return;
    ui::memory().insert_temp(target_id(), candidate);
}

std::optional<ModDropTarget> ModDropTarget::peek() {
    if (const auto* t = ui::memory().get_temp<ModDropTarget>(target_id())) return *t;
    return std::nullopt;
}

void ModDropTarget::clear() { ui::memory().remove<ModDropTarget>(target_id()); }

void begin_cable_frame() {
    ModDropTarget::clear();
    // In the release frame no button is down but the release event is present, so the drag
    // survives for the overlay to decide. A frame later neither holds, and a drag that found no
    // target goes, along with its last point.
    if (!any_button_down() && !released_any_button()) {
        if (ModCableDrag::take()) ui::memory().remove<ImVec2>(last_point_id());
    }
}

void mod_cable_overlay() {
    const double now = ui::input().time;
    draw_ripple(now);
    draw_fade(now);

    // A copy, since the ripple below still reads the drag's colour after take() has removed the
    // stored record.
    const auto drag = ModCableDrag::peek();
    if (!drag) return;
    const auto target = ModDropTarget::peek();
    const auto& in = ui::input();
    // The end is chosen in falling order: the target's centre, so that the cable snaps to it, then
    // the pointer, then the last point of the drag, and failing these the output itself.
    ImVec2 end = drag->start;
    if (target) end = ImVec2((target->min.x + target->max.x) * 0.5f, (target->min.y + target->max.y) * 0.5f);
    else if (in.pointer_known) end = ImVec2(in.pointer_x, in.pointer_y);
    else if (auto last = ModCableDrag::last_point()) end = *last;

    if (!released_any_button()) {
        devices::modulators::draw_mod_cable(drag->colour, target.has_value(), drag->start, end, 1.0f);
        if (target) {
            // Swings between 0 and 0.4 about every 1.26 seconds.
            const auto pulse = static_cast<float>((std::sin(5 * now) * 0.5 + 0.5) * 0.4);
            ImGui::GetForegroundDrawList()->AddRect(
                ImVec2(target->min.x - 3, target->min.y - 3), ImVec2(target->max.x + 3, target->max.y + 3),
                devices::modulators::blend_color(drag->colour, IM_COL32(255, 255, 255, 255), pulse), 3, 0, 2.2f);
        }
        draw_label(*drag, end);
        ui::repaint().request_repaint_after(repaint_interval);
        return;
    }
    if (!target) {
        // The animations at the top have already run in this frame, so the fade first shows in the
        // next one, which the repaint request brings about. The drag itself stays stored until
        // then.
        ui::memory().insert_temp(fade_id(), CableFade{drag->start, end, now, drag->colour});
        ui::repaint().request_repaint_after(repaint_interval);
        return;
    }
    if (auto taken = ModCableDrag::take()) {
        auto& pending = ui::memory().persisted_or<std::vector<PendingModConnection>>(
            pending_id(), [] { return std::vector<PendingModConnection>{}; });
        // Both halves are stored by value, so the queued connection outlives the drop target that
        // begin_cable_frame clears.
        pending.push_back(PendingModConnection{std::move(*taken), *target});
    }
    ui::memory().insert_temp(ripple_id(), CableRipple{end, now, drag->colour});
    ui::repaint().request_repaint_after(repaint_interval);
}

std::vector<PendingModConnection> take_pending_mod_connections() {
    auto* pending = ui::memory().get_persisted<std::vector<PendingModConnection>>(pending_id());
    if (!pending) return {};
    // Leaves an empty list in place, so each connection is handed out once.
    return std::exchange(*pending, {});
}

}  // namespace plix::devices
