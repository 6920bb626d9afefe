/*
 * Draws a scratch deck's jog strip and platter each frame and sends the hand's motion to the
 * engine. turntable() runs the strip first and the platter second, and that order matters: the
 * strip stores this frame's jog in temporary memory and the platter reads it back from there. The
 * touch state, the platter's angle and the previous playhead are kept in the same memory under
 * keys that contain the track's id. jog_from_pointer and platter_step hold the arithmetic and work
 * on their arguments alone, without ImGui or the memory.
 */
#include "synth_panels/scratch_turntable.hpp"

#include "synth_panels/scratch_curve_editor.hpp"
#include "synth_panels/scratch_deck_sample.hpp"
#include "synth_panels/scratch_recorder.hpp"
#include "ui/app_memory.hpp"
#include "ui/context.hpp"
#include "ui/painting.hpp"
#include "ui/widgets.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <string>

namespace plix::synth_panels::scratch_deck {

namespace {

namespace cmd = commands::cmd;

constexpr ImU32 green = IM_COL32(76, 217, 100, 255);
constexpr ImU32 red = IM_COL32(255, 59, 48, 255);
constexpr ImU32 grey_text = IM_COL32(155, 160, 170, 255);
constexpr ImU32 outline = IM_COL32(55, 58, 65, 255);
constexpr ImU32 well = IM_COL32(16, 17, 20, 255);
constexpr ImU32 label_fill = IM_COL32(48, 50, 56, 255);
constexpr float two_pi = 2.0f * std::numbers::pi_v<float>;

// The track's id is part of the key, so two decks drawn in one frame keep separate touch, jog and
// angle values.
ImGuiID track_key(std::string_view text, const Uuid& track) {
    return ui::memory_id(fmt::format("{}#{}", text, track.to_string()));
}

// Hands out a copy rather than the stored pointer. Empty means nothing is stored yet for this
// track, which platter_step must be able to tell from a playhead at 0.
template <class T>
std::optional<T> held(std::string_view key, const Uuid& track) {
    const T* v = ui::memory().get_temp<T>(track_key(key, track));
    return v ? std::optional<T>(*v) : std::nullopt;
}

// T is deduced from the argument here but named by the caller in held(), so both ends of a key
// must be kept on the same type.
template <class T>
void hold(std::string_view key, const Uuid& track, T value) {
    ui::memory().insert_temp(track_key(key, track), value);
}

float param_or(const std::map<std::uint32_t, float>& params, std::uint32_t id, float absent) {
    const auto found = params.find(id);
    return found == params.end() ? absent : found->second;
}

// Replaces the colour's alpha with the opacity; the old alpha is not multiplied in.
ImU32 with_alpha(ImU32 colour, float opacity) {
    ImVec4 c = ImGui::ColorConvertU32ToFloat4(colour);
    c.w = opacity;
    return ImGui::ColorConvertFloat4ToU32(c);
}

void centred_text(ImDrawList* dl, ImVec2 centre, float size, ImU32 colour, std::string_view text) {
    const ImVec2 extent = ui::text_size(size, text);
    ui::paint_text(dl, ImVec2(centre.x - extent.x * 0.5f, centre.y - extent.y * 0.5f), size, colour, text);
}

// Only the jog and its touch go this way: they are the hand's motion while it plays, which the
// deck keeps out of the state a project saves and the track's values never hold, so that no step
// and no mark of a change belong to them.
void send_param(DeckContext& ctx, std::uint32_t id, float value) {
    (void)ctx.command_tx.try_send(cmd::SetInstrumentParam{ctx.track, id, value});
}

void jog_strip(float& jog, DeckContext& ctx, float available_height) {
    const float h = std::clamp(available_height, 140.0f, 260.0f);
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 max(min.x + 62, min.y + h);
    ImGui::InvisibleButton("scratch_deck_jog_strip", ImVec2(62, h));
    ui::log_last_item("jog");
    // Let go this frame, after a drag or a click.
    const bool released = ImGui::IsItemDeactivated();
    // An ImGui button stays active while the mouse button is down, even with the pointer outside
    // it, so a drag past either end keeps scrubbing at the clamped jog.
    const bool touched = ImGui::IsItemActive();
    const float cy = (min.y + max.y) * 0.5f;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(min, max, well, ui::corner_radius(6));
    ui::stroke_rect(dl, min, max, outline, 6, 1.0f, ui::StrokePlace::Inside);
    ui::line(dl, ImVec2(min.x + 4, cy), ImVec2(max.x - 4, cy), outline, 1.0f);

    // The touch is sent only when it differs from the stored one. Standing ahead of the jog code,
    // it puts touch 1 before the first jog value of a drag, and touch 0 before the jog 0 of the
    // release.
    if (touched != held<bool>("scratch_deck_jog_touched", ctx.track_id).value_or(false)) {
        send_param(ctx, jog_touched_param, touched ? 1.0f : 0.0f);
        hold("scratch_deck_jog_touched", ctx.track_id, touched);
    }
    const float half = h * 0.5f;
    const ImVec2 p = ImGui::GetIO().MousePos;
    // ImGui marks an absent mouse with a huge negative position, which would otherwise read as a
    // full jog upwards.
    if (touched && ImGui::IsMousePosValid(&p)) {
        jog = jog_from_pointer(p.y - cy, h, ui::input().modifiers.shift || ImGui::GetIO().KeyShift);
        send_param(ctx, jog_param, jog);
        // The state is loaded, offered the new jog and written back only if capture() returns
        // true.
        auto state = recorder::load_state(ctx.track_id);
        if (recorder::capture(state, jog, static_cast<float>(ImGui::GetTime())))
            recorder::store_state(ctx.track_id, state);
    } else if (!touched && released) {
        // Letting go returns the deck to its nominal speed.
        jog = 0.0f;
        send_param(ctx, jog_param, 0.0f);
    }
    // Stored on idle frames too, so that the platter sees the 0 after a release and not the last
    // jog of the drag.
    hold("scratch_deck_live_jog", ctx.track_id, jog);

    // Jog 1 is at the top and -1 at the bottom; the clamp keeps the thumb's centre 4 points inside
    // the strip.
    const float thumb_y = std::clamp(cy - half * jog, min.y + 4, max.y - 4);
    ui::fill_circle(dl, ImVec2((min.x + max.x) * 0.5f, thumb_y), 6, std::abs(jog) > 0.02f ? green : grey_text);
    for (const float y : {min.y + h / 4, min.y + 3 * h / 4}) {
        ui::line(dl, ImVec2(min.x + 2, y), ImVec2(min.x + 6, y), outline, 0.8f);
        ui::line(dl, ImVec2(max.x - 6, y), ImVec2(max.x - 2, y), outline, 0.8f);
    }
    centred_text(dl, ImVec2((min.x + max.x) * 0.5f, min.y + 8), 12, grey_text, "+");
    centred_text(dl, ImVec2((min.x + max.x) * 0.5f, max.y - 8), 12, grey_text, "\u2212");
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", "Drag vertically to scrub the platter:\n\u2022 Up = speed up / forward\n"
                                "\u2022 Down = slow / reverse\n\u2022 Release to return to nominal speed");
}

// Draws the sample window from anchor to anchor + range as up to 360 radial strokes, each spanning
// the lowest and highest mono value of its slice. The ring is turned so that the part at playhead
// u stands at the top, under the needle.
void waveform_ring(ImDrawList* dl, DeckContext& ctx, ImVec2 c, float radius, float u) {
    const auto samples = waveform(ctx.track_id);
    const float rate = std::max(engine_sample_rate(), 1.0f);
    // The samples are interleaved stereo, two floats to a frame.
    const std::size_t frames = samples->size() / 2;
    // A sample that decoded to nothing has no window to show.
    if (frames == 0) return;
    const double anchor = std::max(param_or(ctx.params, anchor_param, 0.0f), 0.0f);
    const double range = std::max(param_or(ctx.params, range_param, 0.25f), 0.001f);
    // The comparison is made in double and a time past the end yields `frames`, because converting
    // a double too large for size_t is undefined.
    const auto frame_at = [&](double seconds) {
        const double f = std::floor(seconds * rate);
        return f >= static_cast<double>(frames) ? frames : static_cast<std::size_t>(std::max(f, 0.0));
    };
    // frames - 1 relies on the return above for an empty sample. Capping start there also keeps
    // start + 1 <= frames, so the clamp below gets ordered bounds.
    const std::size_t start = std::min(frame_at(anchor), frames - 1);
    const std::size_t end = std::clamp(frame_at(anchor + range), start + 1, frames);
    if (end - start < 2) return;
    // At 44100 Hz a range of 0.25 s inside the sample gives 11025 frames and a step of 30.625.
    // With fewer than 360 frames the step stays 1: 100 frames fill strokes 0 to 99, and the rest
    // are skipped below because i1 equals i0.
    const double step = std::max(static_cast<double>(end - start) / 360.0, 1.0);
    // Screen y grows downwards, so -pi/2 is the top. With u = 0.25 stroke 90 lands there: its own
    // quarter turn cancels the one subtracted here.
    const float offset = -std::numbers::pi_v<float> / 2 - two_pi * u;
    const ImU32 colour = IM_COL32(200, 210, 220, 140);
    const float* s = samples->data();
    for (int k = 0; k < 360; ++k) {
        const std::size_t i0 = start + static_cast<std::size_t>(std::floor(k * step));
        const std::size_t i1 = std::min(start + static_cast<std::size_t>(std::floor((k + 1) * step)), end);
        if (i1 <= i0) continue;
        float lo = s[2 * i0] * 0.5f + s[2 * i0 + 1] * 0.5f, hi = lo;
        for (std::size_t i = i0 + 1; i < i1; ++i) {
            const float v = (s[2 * i] + s[2 * i + 1]) * 0.5f;
            lo = std::min(lo, v), hi = std::max(hi, v);
        }
        // A NaN in the first frame stays in lo and hi through every min and max, and an infinity
        // ends up in one of them; such a stroke is left out.
        if (!std::isfinite(lo) || !std::isfinite(hi)) continue;
        lo = std::clamp(lo, -1.0f, 1.0f), hi = std::clamp(hi, -1.0f, 1.0f);
        const float a = static_cast<float>(k) * two_pi / 360.0f + offset;
        const ImVec2 dir(std::cos(a), std::sin(a));
        // Silence sits at 0.67 of the radius and full scale reaches from 0.42 to 0.92, clear of
        // the centre label at 0.26.
        const float r0 = radius * (0.67f + 0.25f * lo), r1 = radius * (0.67f + 0.25f * hi);
        ui::line(dl, ImVec2(c.x + dir.x * r0, c.y + dir.y * r0), ImVec2(c.x + dir.x * r1, c.y + dir.y * r1),
                      colour, 1.0f);
    }
}

void platter(DeckContext& ctx, float z) {
    const float side = std::clamp(126 * z, 96.0f, 170.0f);
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 max(min.x + side, min.y + side);
    ImGui::Dummy(ImVec2(side, side));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->PushClipRect(min, max, true);
    const ImVec2 c((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f);
    const float radius = 0.48f * side;
    dl->AddCircleFilled(c, radius, well, 64);
    dl->AddCircle(c, radius, outline, 64, 1.5f);

    const auto cell = playhead_position(ctx.track_id);
    // Without a playhead, or with one that is not finite, the platter takes position 0, the same
    // as rest.
    const float u = cell && std::isfinite(*cell) ? std::clamp(*cell, 0.0f, 1.0f) : 0.0f;
    const float j = held<float>("scratch_deck_live_jog", ctx.track_id).value_or(0.0f);
    float angle = held<float>("scratch_deck_platter_angle", ctx.track_id).value_or(0.0f);
    angle = std::fmod(angle + platter_step(u, held<float>("scratch_deck_platter_last_u", ctx.track_id), j,
                                           ImGui::GetIO().DeltaTime),
                      two_pi);
    // fmod keeps the sign of its input, so a backward turn can leave a negative angle.
    if (angle < 0) angle += two_pi;
    // A tiny negative angle plus two_pi can round to two_pi itself, and a NaN fails the comparison
    // as well. Both become 0; a stored NaN would otherwise spoil every later frame.
    if (!(angle < two_pi)) angle = 0.0f;
    hold("scratch_deck_platter_angle", ctx.track_id, angle);
    // Stored after platter_step has read the old value; any earlier and the playhead would seem to
    // stand still.
    hold("scratch_deck_platter_last_u", ctx.track_id, u);

    for (int i = 1; i <= 6; ++i)
        dl->AddCircle(c, radius * (1 - 0.12f * static_cast<float>(i) / 7), with_alpha(outline, 0.45f), 64, 0.7f);
    const ImU32 accent = std::abs(j) > 0.02f ? red : green;
    for (int k = 0; k < 24; ++k) {
        const float a = static_cast<float>(k) * two_pi / 24 + angle;
        const ImVec2 dir(std::cos(a), std::sin(a));
        const bool major = k % 6 == 0;
        const float r0 = radius * (major ? 0.78f : 0.84f), r1 = radius * 0.94f;
        ui::line(dl, ImVec2(c.x + dir.x * r0, c.y + dir.y * r0), ImVec2(c.x + dir.x * r1, c.y + dir.y * r1),
                      major ? with_alpha(accent, 0.85f) : with_alpha(outline, 0.55f), major ? 1.3f : 0.7f);
    }
    waveform_ring(dl, ctx, c, radius, u);

    // The needle starts 4 points outside the disc, where the clip rectangle trims it: at side 100
    // the radius is 48, so it starts 52 above the centre while the edge is at 50.
    ui::line(dl, ImVec2(c.x, c.y - (radius + 4)), ImVec2(c.x, c.y - 0.3f * radius), accent, 2.2f);
    ui::fill_circle(dl, ImVec2(c.x, c.y - 0.92f * radius), 2.4f, accent);

    const int slot = recorder::active_slot(ctx.params);
    const ImU32 colour = curve_editor::slot_colour(static_cast<std::uint8_t>(slot));
    const float label_r = 0.26f * radius;
    ui::fill_circle(dl, c, label_r, label_fill);
    dl->AddCircle(c, label_r, colour, 32, 1.0f);
    ui::fill_circle(dl, ImVec2(c.x + 0.68f * label_r * std::cos(angle), c.y + 0.68f * label_r * std::sin(angle)),
                         2.6f, colour);
    centred_text(dl, c, 16, colour, std::to_string(slot + 1));
    ui::fill_circle(dl, c, 2.2f, well);
    dl->PopClipRect();
    // Asked for on each draw, moving or not, since the playhead can advance without any input
    // event to cause a frame.
    ui::repaint().request_repaint_after(std::chrono::milliseconds(16));
}

}  // namespace

float jog_from_pointer(float dy, float h, bool fine) {
    const float half = h * 0.5f;
    // On a strip 200 high, a pointer 50 above the centre gives 50 / 100 = 0.5, or 0.1 when fine.
    // Beyond the ends the result stays at 1 or -1.
    return std::clamp(-dy * (fine ? 0.2f : 1.0f) / half, -1.0f, 1.0f);
}

float platter_step(float u, std::optional<float> last, float jog, float dt) {
    // With no previous playhead there is nothing to compare. A drop from above 0.001 to 0.001 or
    // less counts as a stop, so the platter does not spin back to the start.
    if (last && !(u <= 0.001f && *last > 0.001f)) {
        float d = u - *last;
        // From 0.98 to 0.03 d is -0.95, which becomes 0.05, and the platter turns by -0.314
        // radians instead of nearly a full turn the other way.
        if (d > 0.5f) d -= 1.0f;
        else if (d < -0.5f) d += 1.0f;
        if (std::abs(d) > 0.00002f) return -two_pi * d;
    }
    // The playhead stands still (or has just fallen back to rest): the hand on the jog turns it.
    return 1.2f * std::numbers::pi_v<float> * jog * std::clamp(dt, 0.0f, 0.1f);
}

void turntable(float& jog, DeckContext& ctx, float z, float available_height) {
    ImGui::PushID("scratch_turntable");
    ImGui::BeginGroup();
    jog_strip(jog, ctx, available_height);
    // The gap is rounded to 1/32 point: at z = 1.1, 4.4 becomes 141 / 32 = 4.40625.
    ImGui::SameLine(0, std::round(4 * z * 32) / 32);
    platter(ctx, z);
    ImGui::EndGroup();
    ImGui::PopID();
}

}  // namespace plix::synth_panels::scratch_deck
