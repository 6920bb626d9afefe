/*
 * Draws a synth's effects panel in ImGui: three clickable tabs choose which effect page is shown,
 * and a distortion column sits to its right. On each frame the panel looks up the track's tab in
 * UI memory and passes control to one page function. That page reads its parameters by number,
 * opens a clipped display, paints a curve or bars from the values, closes the display and lays out
 * knobs on the same numbers, so picture and knobs agree. Only the chosen tab is kept between
 * frames here; the shapes are recomputed each time and do not move by themselves.
 */
#include "synth_panels/polysynth_fx.hpp"

#include "ui/app_memory.hpp"
#include "ui/context.hpp"
#include "ui/painting.hpp"
#include "devices/param_controls.hpp"
#include "ui/response.hpp"

#include <fmt/format.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace plix::synth_panels {

namespace {

using devices::ParamSpec;

// The order is a contract: the index is the stored tab number, the page dispatch in
// polysynth_fx_panel tests 0 and 1 and sends the rest to reverb, and polysynth_fx_tab caps at 2.
constexpr std::array<const char*, 3> tab_names = {"CHR", "DELAY", "REV"};
// Neutral mode names: the chorus styles are not labelled after the instrument they imitate.
constexpr std::array<const char*, 3> chorus_modes = {"Chorus I", "Chorus II", "Chorus III"};
constexpr std::array<const char*, 10> distortion_types = {"Soft", "Hard", "Fold", "ArcTan", "Tape",
                                                          "Tube", "Fuzz", "Rect", "Half",   "Diode"};

// The page and the distortion box stack their single items centred across their width; rows
// (tabs, knobs) start at the left as rows do.
void centre_next(float item_width, float box_width) {
    // The shift is relative to the current cursor, so this must run at the start of a row, just
    // before the item. An item wider than its box gets a shift of 0 instead of being pushed left
    // out of the box.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (box_width - item_width) * 0.5f));
}
void centred_caption(const char* text, float box_width) {
    centre_next(ui::text_size(8 * ui::panel_zoom(), text).x, box_width);
    ui::caption_label_bright(text);
}

// IM_COL32 shifts alpha into a single byte, so without the clamp 256 would wrap round to fully
// transparent.
ImU32 green(int alpha) { return IM_COL32(0x4c, 0xd9, 0x64, std::clamp(alpha, 0, 255)); }
float round_int(float v) { return std::round(v); }

// Keyed by the track itself rather than its place in the list: a moved track keeps its open tab.
ImGuiID tab_key(const Uuid& track) { return ui::memory_id(fmt::format("ps_solaris_fx_page#{}", track.to_string())); }

// Carries the draw list, the screen rectangle and the zoom from display_area through a page's
// drawing to display_finish.
struct Display {
    ImDrawList* painter;
    ImVec2 min, max;
    float z;
};

// Reserves the rectangle in the layout and leaves a clip rectangle pushed on the window's draw
// list. Each call needs a matching display_finish, with no early return between them, or later
// drawing in the window stays clipped to this box.
Display display_area(float page_width) {
    const float z = ui::panel_zoom();
    const ImVec2 size(std::max(page_width - 8 * z, 76 * z), 58 * z);
    centre_next(size.x, page_width);
    const ImVec2 min = ImGui::GetCursorScreenPos();
    // Dummy moves the layout cursor below the display, so the knobs that follow land under it; the
    // painting itself goes to absolute screen positions.
    ImGui::Dummy(size);
    const ImVec2 max(min.x + size.x, min.y + size.y);
    ImDrawList* p = ImGui::GetWindowDrawList();
    p->PushClipRect(min, max, true);
    p->AddRectFilled(min, max, ui::colours::well);
    return {p, min, max, z};
}

// Runs after the curves, so the shaded top and left edges, the outline and both texts lie over
// them. It also pops the clip rectangle that display_area pushed.
void display_finish(const Display& d, const char* caption, const std::string& value) {
    const float z = d.z;
    d.painter->AddRectFilled(d.min, ImVec2(d.max.x, d.min.y + 3 * z), IM_COL32(0, 0, 0, 130));
    d.painter->AddRectFilled(d.min, ImVec2(d.min.x + 3 * z, d.max.y), IM_COL32(0, 0, 0, 130));
    ui::stroke_rect(d.painter, d.min, d.max, ui::colours::outline, 0, z, ui::StrokePlace::Inside);
    ui::paint_text(d.painter, ImVec2(d.min.x + 4 * z, d.min.y + 3.5f * z), 7.5f * z, IM_COL32(0x9b, 0xa0, 0xaa, 200),
                        caption);
    // The value's width is measured at the size it is painted, 7.5 times the zoom, so that its
    // right end stays 4 zoomed pixels from the edge whatever its length.
    const ImVec2 ext = ui::text_size(7.5f * z, value);
    ui::paint_text(d.painter, ImVec2(d.max.x - 4 * z - ext.x, d.min.y + 3.5f * z), 7.5f * z,
                        IM_COL32(0xeb, 0xeb, 0xf0, 200), value);
    d.painter->PopClipRect();
}

void knobs(devices::InstrumentParamContext& c, std::initializer_list<ParamSpec> specs, float z) {
    bool first = true;
    for (const ParamSpec& s : specs) {
        // SameLine goes before every knob but the first; placed after each one, it would pull
        // whatever follows the row up beside the last knob.
        if (!first) ImGui::SameLine();
        first = false;
        devices::param_knob_cell(c, s, 20 * z);
    }
}

// Draws two sine waves whose cycle count grows with the rate and whose height grows with the
// depth. The mix has a knob but does not alter the picture.
void chorus_tab(devices::InstrumentParamContext& c, float wp, float z) {
    centre_next(std::max(wp - 8 * z, 72 * z), wp);
    devices::param_dropdown_polysynth(c, 106, chorus_modes, std::max(wp - 8 * z, 72 * z));
    const float r = devices::current_value(c, 66);
    const float d = std::clamp(devices::current_value(c, 67), 0.0f, 1.0f);
    const Display disp = display_area(wp);
    const float h = disp.max.y - disp.min.y, yc = (disp.min.y + disp.max.y) * 0.5f;
    // The wave count is 1.5 plus 0.3125 per unit of rate: rate 0 shows 1.5 cycles, rate 4 shows
    // 2.75. At full depth the swing is 38% of the display height to either side of the centre
    // line.
    const float a = 0.38f * h * d, n = r * 0.125f * 2.5f + 1.5f;
    std::array<ImVec2, 121> w1, w2;
    for (int i = 0; i <= 120; ++i) {
        const float x = disp.min.x + (disp.max.x - disp.min.x) * static_cast<float>(i) / 120.0f;
        const float ph = 2.0f * std::numbers::pi_v<float> * n * static_cast<float>(i) / 120.0f;
        w1[i] = ImVec2(x, yc - std::sin(ph) * a);
        // The second wave leads by about 1.005 radians, 0.16 of a cycle, so the two stay apart at
        // any rate.
        w2[i] = ImVec2(x, yc - std::sin(ph + 1.0053097f) * a);
    }
    ui::line(disp.painter, ImVec2(disp.min.x, yc), ImVec2(disp.max.x, yc), IM_COL32(0x37, 0x3a, 0x41, 80), z);
    // Painted back to front: the faint second wave, then a wide soft stroke as a glow, then the
    // thin bright line on top of it.
    disp.painter->AddPolyline(w2.data(), 121, green(90), 0, z);
    disp.painter->AddPolyline(w1.data(), 121, green(25), 0, 4 * z);
    disp.painter->AddPolyline(w1.data(), 121, green(210), 0, 1.4f * z);
    display_finish(disp, "CHORUS", fmt::format("{:.1f}Hz", r));
    knobs(c, {{"Rate", 66}, {"Depth", 67}, {"Mix", 68}}, z);
}

// Draws the dry signal as the first bar and each echo as a shorter, fainter one. The clamps affect
// only the bars; the time text gets the raw value.
void delay_tab(devices::InstrumentParamContext& c, float wp, float z) {
    centred_caption("DELAY", wp);
    const float t = devices::current_value(c, 110);
    const float f = std::clamp(devices::current_value(c, 111), 0.0f, 0.97f);
    const float m = std::clamp(devices::current_value(c, 112), 0.0f, 1.0f);
    const Display disp = display_area(wp);
    // Below this mix even the dry bar is left out, and the display shows just its frame and texts.
    // The echo list uses the same 0.005 limit for its levels.
    if (m >= 0.005f) {
        const float x0 = disp.min.x, x1 = disp.max.x, y1 = disp.max.y, h = disp.max.y - disp.min.y;
        // One slot is 5% of the display width at time 0 and 10% at time 1: a width of 184 with
        // time 0.5 gives 13.8. This must stay equal to the spacing in delay_echo_positions, as
        // must the 0.8 slot offset, or the dry bar falls out of step with the echoes.
        const float l = (x1 - x0) * (0.5f * std::clamp(t, 0.0f, 1.0f) + 0.5f) / 10.0f;
        const float half = std::max(0.45f * l, 2 * z) * 0.5f, yb = y1 - z;
        const float xd = x0 + 0.8f * l;
        if (xd <= x1 - 2) {
            disp.painter->AddRectFilled(ImVec2(xd - half, y1 - 0.88f * h * m), ImVec2(xd + half, yb), green(130),
                                        round_int(z));
            disp.painter->AddRectFilled(ImVec2(xd - half - 2 * z, y1 - 0.88f * h * m - 2 * z),
                                        ImVec2(xd + half + 2 * z, yb + 2 * z), green(18), round_int(2 * z));
        }
        const auto echoes = delay_echo_positions(x0, x1, t, f, m);
        for (std::size_t k = 0; k < echoes.size(); ++k) {
            const int i = static_cast<int>(k) + 1;
            // The list holds only x positions, so the level is worked out again here with the same
            // formula. With feedback 0.5 and full mix the bars stand at 0.5, 0.25, 0.125 and so on
            // of the dry bar's height.
            const float a = std::pow(f, static_cast<float>(i)) * m;
            // Opacity falls with the echo's number, not its level: 119 for the first echo, 31 for
            // the ninth.
            const int alpha = static_cast<int>(std::clamp((1.0f - i / 10.0f) * 110.0f + 20.0f, 0.0f, 255.0f));
            disp.painter->AddRectFilled(ImVec2(echoes[k] - half, y1 - 0.88f * h * a), ImVec2(echoes[k] + half, yb),
                                        green(alpha), round_int(z));
        }
    }
    display_finish(disp, "DELAY", delay_time_text(t));
    knobs(c, {{"Time", 110}, {"Fdbk", 111}, {"Mix", 112}}, z);
}

// Draws a decaying envelope mirrored about the centre line, with a bright vertical stroke at its
// start. Decay sets how fast it narrows, mix its height and size an extra bulge at the onset.
void reverb_tab(devices::InstrumentParamContext& c, float wp, float z) {
    centred_caption("REVERB", wp);
    const float s = std::clamp(devices::current_value(c, 113), 0.0f, 1.0f);
    const float q = std::clamp(devices::current_value(c, 114), 0.01f, 1.0f);
    const float m = std::clamp(devices::current_value(c, 115), 0.0f, 1.0f);
    const Display disp = display_area(wp);
    const float h = disp.max.y - disp.min.y, yc = (disp.min.y + disp.max.y) * 0.5f;
    // Longer decay means a smaller k: full decay gives 0.25, leaving about 29% of the envelope at
    // the right end, while the 0.01 floor gives about 4.01 and a tail that vanishes early.
    const float k = (1 - q) * 3.8f + 0.25f, a = 0.44f * m * h;
    const float xs = disp.min.x + 6 * z, w = disp.max.x - xs - 2 * z;
    std::array<ImVec2, 141> upper, lower;
    for (int i = 0; i <= 140; ++i) {
        const float u = static_cast<float>(i) / 140.0f, e = std::exp(-5 * k * u);
        // Size adds up to 30% at the start and fades along with the envelope. At full size and mix
        // the onset reaches 0.572 of the height from the centre, so the clip rectangle trims its
        // tip.
        const float x = xs + u * w, dy = (1 + 0.3f * s * e) * e * a;
        upper[i] = ImVec2(x, yc - dy);
        lower[i] = ImVec2(x, yc + dy);
    }
    for (int i = 0; i < 140; ++i)  // the area between the curves, one quad per step
        disp.painter->AddQuadFilled(upper[i], upper[i + 1], lower[i + 1], lower[i], green(14));
    disp.painter->AddPolyline(upper.data(), 141, green(22), 0, 4 * z);
    disp.painter->AddPolyline(upper.data(), 141, green(205), 0, 1.4f * z);
    disp.painter->AddPolyline(lower.data(), 141, green(120), 0, z);
    ui::line(disp.painter, ImVec2(xs, disp.min.y + 3 * z), ImVec2(xs, disp.max.y - 3 * z), green(200), 1.5f * z);
    ui::line(disp.painter, ImVec2(xs, disp.min.y + 3 * z), ImVec2(xs, disp.max.y - 3 * z), green(30), 4 * z);
    ui::line(disp.painter, ImVec2(xs, yc), ImVec2(disp.max.x - 2 * z, yc), IM_COL32(0x37, 0x3a, 0x41, 70),
                  0.5f * z);
    display_finish(disp, "REVERB", reverb_time_text(q));
    knobs(c, {{"Size", 113}, {"Decay", 114}, {"Mix", 115}}, z);
}

}  // namespace

std::string delay_time_text(float time) {
    // The engine's delay line plays Delay Time x 1000 ms, so the text says what is heard.
    const float ms = time * 1000.0f;
    // The cast drops the fraction, so 0.3756 reads "375ms". Testing ms > 0 first keeps negative
    // values and NaN away from the unsigned conversion and shows them as 0.
    return fmt::format("{}ms", ms > 0 ? static_cast<unsigned>(ms) : 0u);
}

std::string reverb_time_text(float decay) {
    // The floor keeps the text from reaching zero: a decay of 0 reads "60ms". The switch to
    // seconds comes at a decay of one sixth.
    const float t = 6.0f * std::clamp(decay, 0.01f, 1.0f);
    if (t >= 1.0f) return fmt::format("{:.1f}s", t);
    return fmt::format("{:.0f}ms", t * 1000.0f);
}

std::vector<float> delay_echo_positions(float x0, float x1, float time, float feedback, float mix) {
    std::vector<float> out;
    const float f = std::clamp(feedback, 0.0f, 0.97f);
    const float l = (x1 - x0) * (0.5f * std::clamp(time, 0.0f, 1.0f) + 0.5f) / 10.0f;
    for (int i = 1; i <= 9; ++i) {
        const float a = std::pow(f, static_cast<float>(i)) * mix;
        const float x = x0 + (static_cast<float>(i) + 0.8f) * l;
        // Levels never rise and positions only move right, so the first echo that is too quiet or
        // within 2 pixels of the right edge ends the list. Feedback 0.5 at full mix gives at most
        // 7 echoes, since the eighth is at 0.0039; zero feedback gives none.
        if (a < 0.005f || x > x1 - 2) break;
        out.push_back(x);
    }
    return out;
}

std::uint32_t polysynth_fx_tab(const Uuid& track) {
    if (!ui::has_current_window()) return 1;
    const std::uint32_t* t = ui::memory().get_temp<std::uint32_t>(tab_key(track));
    // A track with nothing stored opens on delay, and a stored number above 2 is read as reverb.
    return t ? std::min<std::uint32_t>(*t, 2) : 1;
}

void polysynth_fx_panel(devices::InstrumentParamContext& c, float width) {
    const float z = ui::panel_zoom();
    // Leaves 58 zoomed pixels for the distortion column and the separator, but never shrinks the
    // page below 92, so a very narrow panel runs past the given width.
    const float wp = std::max(width - 58 * z, 92 * z);
    ImGui::BeginChild("fx_page", ImVec2(wp, 180 * z), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBackground);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(3 * z, ImGui::GetStyle().ItemSpacing.y));
    std::uint32_t tab = polysynth_fx_tab(c.track_id);
    for (std::uint32_t i = 0; i < 3; ++i) {
        if (i) ImGui::SameLine();
        const ImVec2 ext = ui::text_size(8.0f, tab_names[i]);
        const ui::Response r = ui::interact(tab_names[i], ImVec2(ext.x + 6, ImGui::GetFrameHeight()), tab_names[i]);
        if (r.clicked) {
            // Changing the local copy as well as the memory lets the page below switch in the same
            // frame as the click.
            tab = i;
            ui::memory().insert_temp(tab_key(c.track_id), tab);
        }
        if (r.visible) {
            ImDrawList* p = ImGui::GetWindowDrawList();
            if (tab == i || r.hovered)
                p->AddRectFilled(r.min, r.max, ImGui::GetColorU32(tab == i ? ImGuiCol_Header : ImGuiCol_HeaderHovered));
            ui::paint_text(p, ImVec2(r.min.x + 3, r.center().y - ext.y * 0.5f), 8.0f,
                                tab == i ? ui::colours::light_text : ui::colours::muted_text, tab_names[i]);
        }
    }
    // All three pages have a knob labelled "Mix"; the tab number on the ID stack keeps widget IDs
    // built from it distinct between pages.
    ImGui::PushID(static_cast<int>(tab));
    if (tab == 0) chorus_tab(c, wp, z);
    else if (tab == 1) delay_tab(c, wp, z);
    else reverb_tab(c, wp, z);
    ImGui::PopID();
    // The style variable was pushed inside the child window, so it has to be popped before
    // EndChild. EndChild itself is due whatever BeginChild returned.
    ImGui::PopStyleVar();
    ImGui::EndChild();
    ImGui::SameLine(0, 3);
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    ImGui::SameLine(0, 2);
    ImGui::BeginChild("dist", ImVec2(44 * z, 180 * z), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBackground);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(3 * z, ImGui::GetStyle().ItemSpacing.y));
    centred_caption("DIST", 44 * z);
    centre_next(42 * z, 44 * z);
    devices::param_dropdown_polysynth(c, 53, distortion_types, 42 * z);
    // The cell is measured with the same 24-pixel knob size that is drawn next; the two have to
    // change together for the knob to stay centred.
    centre_next(devices::knob_cell_size(24 * z, z).x, 44 * z);
    devices::param_knob_cell(c, {"Amt", 52}, 24 * z);
    ImGui::PopStyleVar();
    ImGui::EndChild();
}

}  // namespace plix::synth_panels
