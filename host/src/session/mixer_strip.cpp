// The mixer strip under each track header of the clip launcher. It keeps nothing between frames:
// everything it shows comes from the track record and the engine's meter table each frame, and
// the sliders keep their drag state under identifiers that carry the track index.

#include "session/mixer_strip.hpp"

#include "app/session_context.hpp"
#include "commands/areas/mixer.hpp"
#include "commands/areas/track_level.hpp"
#include "mixbus/meters.hpp"
#include "session/session_grid.hpp"
#include "session/session_paint.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/knobs.hpp"
#include "ui/meters.hpp"
#include "ui/painting.hpp"
#include "devices/param_gestures.hpp"
#include "devices/param_interactions.hpp"
#include "ui/sliders.hpp"
#include "ui/widgets.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace plix::session::mixer {

namespace {

using session::pt;

constexpr ImU32 value_grey = IM_COL32(155, 160, 170, 255);

ImU32 dimmed() { return ImGui::GetColorU32(ImGuiCol_TextDisabled); }

float to_db(float linear) { return linear > 0 ? 20.0f * std::log10(linear) : -144.0f; }

// Caption left, value right, in a 90 x 14 row.
void labelled_value_row(const char* caption, const std::string& value) {
    // The position is taken before Dummy moves the cursor on. Dummy reserves the row and the texts
    // are painted over it, which also makes the row the last item when it is logged.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(pt(strip_width), pt(14)));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ui::paint_text(dl, at, pt(9), dimmed(), caption);
    // The value is measured first, so that its right edge lands on the strip's edge whatever its
    // length.
    const ImVec2 size = ui::text_size(pt(9), value);
    ui::paint_text(dl, ImVec2(at.x + pt(strip_width) - size.x, at.y), pt(9), value_grey, value);
    ui::log_last_item(std::string(caption) + " " + value);
}

// The integrated loudness in a 90 x 14 row, blue while there is a reading above -120 LUFS.
void lufs_readout(float lufs) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(pt(strip_width), pt(14)));
    const std::string text = lufs_text(lufs);
    ui::paint_text(ImGui::GetWindowDrawList(), at, pt(9), lufs > -120.0f ? IM_COL32(90, 150, 255, 255) : dimmed(), text);
    ui::log_last_item(text);
}

// A value in dB at a level that scale position `d` gives, from the bottom of the section.
float height_of(float db) {
    // Linear in dB over the 54 dB from -48 to 6. For example 0 dB lies at 48/54 of the section,
    // 88.9 of its 100 units, and -21 dB lies halfway. Levels outside the scale stick to its ends.
    return (std::clamp(db, scale_min_db, scale_max_db) - scale_min_db) / (scale_max_db - scale_min_db) * pt(section_height);
}

// Draws one send knob with its caption and its level in dB. The bus must be a valid index into
// send_levels; track_strip grows the vector before it draws the grid.
void send_cell(app::SessionContext& app, std::size_t ti, std::size_t bus) {
    auto& track = app.tracks[ti];
    // A copy and not a reference: a live change rewrites the record's levels further down, and the
    // old ones are still needed for the edit's before side and for finished_drag.
    const std::vector<float> before = track.data.send_levels;
    float level = before[bus];
    ImGui::BeginGroup();
    ui::label_sized(fmt::format("S{}", bus + 1), 8, dimmed());
    const std::string id = fmt::format("send_{}_{}", ti, bus);
    ui::Response r = ui::rotary_knob(id.c_str(), level, false, 0.0f, 1.0f, pt(22));
    const devices::GestureEdges edges = devices::gesture_edges();
    // While the knob turns, the document writes and sends each level; the whole turn is one step,
    // back to the level at the press.
    if (r.changed) {
        auto after = before;
        after[bus] = level;
        app.edits.live(document::action::RecordChange{track.id, {.send_levels = before}, {.send_levels = std::move(after)}});
    }
    // Read back from the record and not from the knob's local value, so the step and the label
    // below use what the document has stored.
    const auto& now = track.data.send_levels;
    if (const auto start = devices::finished_drag(edges, before[bus], now[bus])) {
        // An edit carries the whole vector, so the state at the press is today's levels with just
        // this bus put back to its starting value.
        auto at_press = now;
        at_press[bus] = *start;
        app.edits.record(document::action::RecordChange{track.id, {.send_levels = std::move(at_press)}, {.send_levels = now}});
    }
    level = now[bus];
    ui::label_sized(fmt::format("{:.1f}", level > 0 ? 20.0f * std::log10(level) : -144.0f), 8, dimmed());
    ImGui::EndGroup();
}

// Three knobs to a row: buses 0, 1 and 2 share the first, and bus 3 begins the second because 3 %
// 3 is 0 and SameLine is skipped.
void sends_grid(app::SessionContext& app, std::size_t ti, std::size_t buses) {
    ImGui::PushID(fmt::format("sends_{}", ti).c_str());
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(pt(8), pt(4)));
    for (std::size_t b = 0; b < buses; ++b) {
        if (b % 3 != 0) ImGui::SameLine();
        send_cell(app, ti, b);
    }
    ImGui::PopStyleVar();
    ImGui::PopID();
}

}  // namespace

// Copies one track's meters into plain floats. Relaxed loads are enough because each reading is
// only displayed and nothing else is ordered by it; the values need not all stem from the same
// moment.
StripLevels strip_levels(const mixbus::MeterTable* table, std::size_t track) {
    StripLevels l;
    if (!table) return l;
    if (track >= table->tracks.size()) {
        l.integrated = -std::numeric_limits<float>::infinity();
        return l;
    }
    const auto& m = table->tracks[track];
    l.peak_left = m.peak_left.load(std::memory_order_relaxed);
    l.peak_right = m.peak_right.load(std::memory_order_relaxed);
    l.rms_left = m.rms_left.load(std::memory_order_relaxed);
    l.rms_right = m.rms_right.load(std::memory_order_relaxed);
    l.integrated = m.integrated.load(std::memory_order_relaxed);
    return l;
}

// The offset moves a level on the scale: with K14 a signal at -20 dB is shown at -6 dB. The return
// after the switch covers a value that matches none of the enumerators.
float display_offset(model::MeteringMode mode) {
    switch (mode) {
        case model::MeteringMode::Peak: return 0.0f;
        case model::MeteringMode::K12: return 12.0f;
        case model::MeteringMode::K14: return 14.0f;
        case model::MeteringMode::K20: return 20.0f;
    }
    return 0.0f;
}

ImU32 meter_color_u32(float db) { return ui::meter_colour(db); }

// Unpacks with ImGui's own shift constants, so the result is red, green, blue whichever byte order
// ImU32 is built with.
std::array<std::uint8_t, 3> meter_color(float db) {
    const ImU32 c = meter_color_u32(db);
    return {static_cast<std::uint8_t>((c >> IM_COL32_R_SHIFT) & 0xFF), static_cast<std::uint8_t>((c >> IM_COL32_G_SHIFT) & 0xFF),
            static_cast<std::uint8_t>((c >> IM_COL32_B_SHIFT) & 0xFF)};
}

std::string level_text(float db) {
    // Written as a negated comparison so that NaN, like -60 dB itself, takes the infinity text.
    if (!(db > -60.0f)) return "-\u221e";
    return fmt::format("{:.1f}", db);
}

// Positions within 0.01 of the middle read as "C". Full left is "L50"; 0.25 gives 12.5, which
// rounds to the even "R12", while 0.75 gives 37.5 and "R38".
std::string pan_text(float pan) {
    if (std::fabs(pan) < 0.01f) return "C";
    // Rounded with ties to even, as the default floating-point rounding does.
    if (pan < 0) return fmt::format("L{}", static_cast<int>(std::nearbyint(-pan * 50.0f)));
    return fmt::format("R{}", static_cast<int>(std::nearbyint(pan * 50.0f)));
}

// The trim is a linear gain: 1.0 reads "0.0dB" and 2.0 reads "6.0dB". Zero skips the logarithm,
// and a gain as small as 0.0005, about -66 dB, falls through to the infinity text as well.
std::string trim_text(float trim) {
    if (trim > 0) {
        const float db = 20.0f * std::log10(trim);
        if (db > -60.0f) return fmt::format("{:.1f}dB", db);
    }
    return "-\u221e";
}

std::string lufs_text(float lufs) {
    if (lufs > -120.0f) return fmt::format("{:.1f} LUFS", lufs);
    return "-\u221e LUFS";
}

ImU32 peak_readout_colour(float peak_db) { return peak_db > -6.0f ? IM_COL32(255, 140, 40, 255) : value_grey; }

// Zero, negative and NaN volumes all go to the bottom of the scale. A volume of 2.0 is 6.02 dB and
// is clamped to the top at 6.
float volume_to_fader_db(float volume) {
    if (!(volume > 0)) return scale_min_db;
    return std::clamp(20.0f * std::log10(volume), scale_min_db, scale_max_db);
}

// The inverse of volume_to_fader_db within the scale. The top position, 6 dB, gives about 1.995,
// so the clamp at 2.0 only acts on values above the fader's own range.
float fader_db_to_volume(float db) { return std::clamp(std::pow(10.0f, db / 20.0f), 0.0f, 2.0f); }

std::string volume_hover_text(float db) { return fmt::format("Volume: {:.1f} dB\nDrag to adjust", db); }

void level_readouts(float fader_db, float peak_db) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(pt(strip_width), pt(14)));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const std::string left = level_text(fader_db), right = level_text(peak_db);
    ui::paint_text(dl, at, pt(10), IM_COL32(235, 235, 240, 255), left);
    const ImVec2 size = ui::text_size(pt(10), right);
    ui::paint_text(dl, ImVec2(at.x + pt(strip_width) - size.x, at.y), pt(10), peak_readout_colour(peak_db), right);
    ui::log_last_item("levels " + left + " " + right);
}

// Paints from back to front: the dark trough, the solid RMS bar, the translucent peak bar over it,
// and a line at the peak. With no offset, an RMS of 0.1 is -20 dB and fills 51.9 units, while a
// peak of 0.5 is -6 dB and reaches 77.7.
void meter_bar(ImDrawList* dl, float peak, float rms, float offset, float left, float top) {
    const float w = pt(5), h = pt(section_height);
    const float bottom = top + h;
    dl->AddRectFilled(ImVec2(left, top), ImVec2(left + w, bottom), IM_COL32(14, 15, 18, 255), pt(1));
    // The offset goes in before the clamp, so the bar stays inside the section in every metering
    // mode. A silent channel gets no offset and stays at the bottom.
    const float r = rms > 0 ? std::clamp(20.0f * std::log10(rms) + offset, scale_min_db, scale_max_db) : scale_min_db;
    const float rh = height_of(r);
    if (rh > 0) dl->AddRectFilled(ImVec2(left, bottom - rh), ImVec2(left + w, bottom), meter_color_u32(r));
    const float p = peak > 0 ? std::min(std::max(20.0f * std::log10(peak) + offset, scale_min_db), scale_max_db) : scale_min_db;
    const float ph = height_of(p);
    const ImU32 pc = meter_color_u32(p);
    if (ph > 0) {
        // Half opacity: every channel of the premultiplied colour and the alpha halved.
        auto half = [](ImU32 c, int shift) { return static_cast<ImU32>(((c >> shift) & 0xFF) * 0.5f + 0.5f); };
        // Adding 0.5 before the cast rounds to the nearest whole value: 255 becomes 128.
        const ImU32 a = half(pc, IM_COL32_A_SHIFT);
        const ImU32 translucent = IM_COL32(half(pc, IM_COL32_R_SHIFT), half(pc, IM_COL32_G_SHIFT), half(pc, IM_COL32_B_SHIFT), a);
        dl->AddRectFilled(ImVec2(left, bottom - ph), ImVec2(left + w, bottom), translucent);
    }
    // The threshold is 1 dB above the bottom of the scale, so a silent channel draws no line along
    // the floor.
    if (p > -47.0f) dl->AddLine(ImVec2(left, bottom - ph), ImVec2(left + w, bottom - ph), pc, 1.0f);
}

// Paints the background and scale, then the meters, then places the fader over the right part. The
// slider works in dB while the record holds a linear volume, so values are converted on the way in
// and again on the way out.
void volume_fader(app::SessionContext& app, std::size_t ti, const StripLevels& levels, float offset) {
    auto& t = app.tracks[ti].data;
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float left = origin.x, top = origin.y;
    const float bottom = top + pt(section_height);
    dl->AddRectFilled(origin, ImVec2(left + pt(strip_width), bottom), IM_COL32(16, 17, 20, 255), pt(2));
    static constexpr std::pair<float, const char*> marks[] = {{0, "0"},     {-6, "-6"},   {-12, "-12"},
                                                              {-18, "-18"}, {-24, "-24"}, {-36, "-36"}};
    // The scale lines run under the meters and the fader, so they must be painted before both.
    // Each label is centred on its line by half its text height.
    for (const auto& [db, label] : marks) {
        const float y = bottom - height_of(db);
        const ImVec2 size = ui::text_size(pt(7), label);
        ui::paint_text(dl, ImVec2(left + pt(1), y - size.y * 0.5f), pt(7), value_grey, label);
        dl->AddLine(ImVec2(left + pt(21), y), ImVec2(left + pt(87), y), IM_COL32(38, 40, 46, 255), 0.5f);
    }
    // Each bar is 5 wide, so starting at 21 and 28 leaves a gap of 2 and ends the pair at 33,
    // which is the rectangle recorded below.
    meter_bar(dl, levels.peak_left, levels.rms_left, offset, left + pt(21), top);
    meter_bar(dl, levels.peak_right, levels.rms_right, offset, left + pt(28), top);
    // The pair of bars is painted, not a widget: named here so that a test driving the program
    // finds the meter's pixels in a picture of the window.
    const std::string meter = fmt::format("meter{}", ti);
    ui::current_window().widgets.record(ImGui::GetID(meter.c_str()), meter, ImVec2(left + pt(21), top),
                                        ImVec2(left + pt(33), bottom), false, false);

    // The fader sits right of the meters; the section as a whole only senses hovering.
    ImGui::SetCursorScreenPos(ImVec2(left + pt(36), top));
    float d = volume_to_fader_db(t.volume);
    ui::set_panel_zoom(1.0f);
    const std::string id = fmt::format("vol_fader{}", ti);
    // The volume and its dB value from before the slider runs. The slider changes d and a live
    // edit changes the record, while finished_drag needs the old volume and the tooltip shows the
    // old dB value.
    const float shown = t.volume;
    const float shown_db = d;
    ui::Response r = ui::vertical_slider(d, false, id.c_str(), scale_min_db, scale_max_db, pt(51), pt(section_height));
    const devices::GestureEdges edges = devices::gesture_edges();
    r = devices::attach_param_interactions(r, midi_learn::target::TrackVolume{ti}, 0.0f, 1.0f);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", volume_hover_text(shown_db).c_str());
    // While the fader moves, the document writes and sends each value; no step yet.
    if (r.changed && !devices::learnable::is_learn_mode()) {
        const float gain = fader_db_to_volume(d);
        // The gain has been through a logarithm and back, so it can differ from the stored volume
        // by rounding alone. Such a difference is not sent as an edit.
        if (std::fabs(gain - t.volume) > 0.000001f)
            app.edits.live(document::action::RecordChange{app.tracks[ti].id, {.volume = t.volume}, {.volume = gain}});
    }
    // The whole drag is one step, back to the volume at the press.
    if (const auto before = devices::finished_drag(edges, shown, t.volume))
        app.edits.record(document::action::RecordChange{app.tracks[ti].id, {.volume = *before}, {.volume = t.volume}});
    // The fader left the cursor at the right of the section. Going back to the origin and
    // reserving the full size puts the next row below the whole section and makes that area one
    // item.
    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy(ImVec2(pt(strip_width), pt(section_height)));
}

}  // namespace plix::session::mixer

namespace plix::session::mixer {

// Draws the strip from top to bottom for one track, with an index past the end drawing nothing.
// The sliders work on local copies, and their values reach the record through app.edits: live
// while dragging, recorded once when the drag ends.
void track_strip(app::SessionContext& app, std::size_t ti) {
    if (ti >= app.tracks.size()) return;
    auto& track = app.tracks[ti];
    const float offset = display_offset(app.metering_mode);
    const mixbus::MeterTable* table = app.engine.track_meters();
    const StripLevels levels = strip_levels(table, ti);
    // Not clamped to the fader's scale and without the metering offset: a volume of 0 reads as
    // infinity here although the fader stands at -48 dB.
    const float fader_db = to_db(track.data.volume);
    // The louder channel counts, and a NaN on the right leaves the left one. A NaN that remains
    // fails the m > 0 test below and reads as -144 dB. A peak of 0.5 under K14 gives -6.0 + 14, so
    // 8.0 dB.
    const float m = std::isnan(levels.peak_right) ? levels.peak_left : std::max(levels.peak_left, levels.peak_right);
    const float peak_db = m > 0 ? 20.0f * std::log10(m) + offset : -144.0f;
    const bool learn = devices::learnable::is_learn_mode();

    // effect_list identifies its rows by slot index alone, so this track index on the ID stack
    // keeps the buttons of two strips apart.
    ImGui::PushID(static_cast<int>(ti));
    ImGui::BeginGroup();
    ImGui::BeginGroup();
    ui::set_panel_zoom(1.0f);
    if (app.session.show_strip_pan_trim) {
        labelled_value_row("Pan", pan_text(track.data.pan));
        float pan = track.data.pan;
        ui::set_panel_zoom(1.0f);
        const std::string pan_id = fmt::format("mixer_pan_slider{}", ti);
        // Kept from before any live edit of this frame, so that finished_drag gets the pan both
        // before and after it.
        const float shown = track.data.pan;
        ui::Response r = ui::mixer_fader(pan, false, pan_id.c_str(), -1.0f, 1.0f, pt(strip_width), pt(14));
        const devices::GestureEdges edges = devices::gesture_edges();
        r = devices::attach_param_interactions(r, midi_learn::target::TrackPan{ti}, -1.0f, 1.0f);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Pan \u2014 stereo position (L \u2190 C \u2192 R)");
        // In learn mode the slider serves to pick a MIDI target, so moving it leaves the pan
        // alone.
        if (r.changed && !learn && pan != track.data.pan)
            app.edits.live(document::action::RecordChange{track.id, {.pan = track.data.pan}, {.pan = pan}});
        if (const auto before = devices::finished_drag(edges, shown, track.data.pan))
            app.edits.record(document::action::RecordChange{track.id, {.pan = *before}, {.pan = track.data.pan}});
        ImGui::Dummy(ImVec2(0, pt(2)));
    }
    level_readouts(fader_db, peak_db);
    ImGui::Dummy(ImVec2(0, pt(1)));
    volume_fader(app, ti, levels, offset);
    ImGui::Dummy(ImVec2(0, pt(2)));
    if (app.session.show_strip_pan_trim) {
        labelled_value_row("Trim", trim_text(track.data.trim));
        // Same pattern as pan, but trim is not attached to MIDI learn here, so learn mode does not
        // hold its changes back.
        float trim = track.data.trim;
        ui::set_panel_zoom(1.0f);
        const std::string trim_id = fmt::format("mixer_trim_slider{}", ti);
        const float shown = track.data.trim;
        ui::Response r = ui::mixer_fader(trim, false, trim_id.c_str(), 0.0f, 2.0f, pt(strip_width), pt(14));
        const devices::GestureEdges edges = devices::gesture_edges();
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Trim \u2014 pre-fader gain (0.0\u20132.0 = \u2212\u221e to +6 dB)");
        if (r.changed && trim != track.data.trim)
            app.edits.live(document::action::RecordChange{track.id, {.trim = track.data.trim}, {.trim = trim}});
        // The whole drag is one step, back to the trim at the press.
        if (const auto before = devices::finished_drag(edges, shown, track.data.trim))
            app.edits.record(document::action::RecordChange{track.id, {.trim = *before}, {.trim = track.data.trim}});
    }
    if (app.session.show_strip_lufs) lufs_readout(levels.integrated);
    const std::size_t buses = app.return_buses.size();
    if (app.session.show_strip_sends && buses > 0) {
        ImGui::Dummy(ImVec2(0, pt(4)));
        ImGui::Separator();
        ImGui::Dummy(ImVec2(0, pt(4)));
        auto& sends = track.data.send_levels;
        // send_cell indexes the vector without a check, so a track with fewer levels than there
        // are buses is filled up with 0 first. The vector only grows here: levels beyond the
        // present buses are kept.
        if (sends.size() < buses) sends.resize(buses, 0.0f);
        sends_grid(app, ti, buses);
    }
    ImGui::EndGroup();
    ImGui::Separator();
    // Drawn after the inner group has closed, so the separator and the effect rows belong only to
    // the outer group, which spans the whole strip.
    effect_list(app, ti);
    ImGui::EndGroup();
    ImGui::PopID();
}

}  // namespace plix::session::mixer
