/*
 * Draws the master console and keeps its loudness state current. Each frame `draw_master_console`
 * gathers the engine's taps and the document's records into one set of inputs, and
 * `loudness_readouts` takes a meter reading, updates the latches from it and then lays out the
 * header and three rows. What appears inside them comes from a `MasterConsoleSections` object;
 * this code sets only the order, heights and gaps. The other functions send the monitor settings
 * to the engine and switch the expanded layout.
 */
#include "app/loudness_readouts.hpp"

#include "app/plix_app.hpp"
#include "audio_engine/audio_engine.hpp"
#include "commands/areas/mixer.hpp"
#include "mixbus/meters.hpp"
#include "model/master_console.hpp"
#include "ui/color.hpp"
#include "ui/frame.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace plix::app {

namespace {

// Linear level to decibels, never below `no_signal_db`; 0.5 gives about -6.02. The negated test
// also sends NaN to the floor, which `linear <= 0` would let through.
float level_db(float linear) {
    if (!(linear > 0.0f)) return no_signal_db;
    return std::max(20.0f * std::log10(linear), no_signal_db);
}

// An edge taken to the nearest 1/32 point, halves away from zero.
float snap_edge(float v) { return std::round(v * 32.0f) / 32.0f; }

// Draws nothing, so that the layout can call its sections without checking for null.
class EmptySections final : public MasterConsoleSections {
public:
    void header(const LoudnessReading&, MasterConsoleState&, ConsoleLayoutFlags&) override {}
    void analyzer_row(const ConsoleRowInputs&, float) override {}
    void strip_row(const ConsoleRowInputs&) override {}
    void bottom_row(const ConsoleRowInputs&, float) override {}
};

// A region of the full available width and height `height`, in the surrounding layout. One that
// `scrolls` does so up and down once its content is taller than it, and only then.
template <class Body>
void region(const char* id, float height, Body&& body, bool scrolls = false) {
    // ImGui reads a child size of zero as "fill the remaining space" and a negative one as an
    // offset from the far edge, so both sizes are kept at 1 or more.
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    ImGui::BeginChild(id, ImVec2(width, std::max(height, 1.0f)), false,
                      ImGuiWindowFlags_NoBackground |
                          (scrolls ? 0 : ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse));
    // Runs whatever `BeginChild` returned; `EndChild` must be called in either case.
    body();
    ImGui::EndChild();
}

// The gap is exactly `console_gap` only while the vertical item spacing is zero, as
// `loudness_readouts` sets it.
void gap() { ImGui::Dummy(ImVec2(0, console_gap)); }

}  // namespace

// Without meters the loudness range is NaN and the other fields keep their defaults. The relaxed
// loads are independent of each other, so one reading may mix values from slightly different
// moments.
LoudnessReading take_reading(const mixbus::MasterMeters* m) {
    LoudnessReading r;
    if (!m) {
        r.loudness_range = std::numeric_limits<float>::quiet_NaN();
        return r;
    }
    constexpr auto relaxed = std::memory_order_relaxed;
    // The sample peaks stay linear, since `update_console_state` converts them itself; the true
    // peaks below are stored in decibels.
    r.peak_left = m->peak_left.load(relaxed);
    r.peak_right = m->peak_right.load(relaxed);
    r.momentary = m->momentary.load(relaxed);
    r.short_term = m->short_term.load(relaxed);
    r.integrated = m->integrated.load(relaxed);
    r.true_peak_left = level_db(m->true_peak_left.load(relaxed));
    r.true_peak_right = level_db(m->true_peak_right.load(relaxed));
    r.correlation = m->correlation.load(relaxed);
    r.loudness_range = m->loudness_range.load(relaxed);
    return r;
}

void update_console_state(MasterConsoleState& console, const LoudnessReading& r) {
    // Exactly full scale does not clip; a latch is cleared only by the user.
    if (r.peak_left > 0.0f && 20.0f * std::log10(r.peak_left) > 0.0f) console.clip_latch_l = true;
    // The test for a positive peak keeps zero out of the logarithm. A peak of 1.1 is about 0.83 dB
    // and latches.
    if (r.peak_right > 0.0f && 20.0f * std::log10(r.peak_right) > 0.0f) console.clip_latch_r = true;
    // A reading that is not finite or not above the floor clears the value instead of leaving the
    // last one standing.
    if (std::isfinite(r.integrated) && r.integrated > live_integrated_floor_lufs)
        console.live_integrated_lufs = r.integrated;
    else
        console.live_integrated_lufs.reset();
}

// What is left of window height `h` for the strips, at least 120. With `h` = 700, `a` is 608 and
// `b` is 534; the two fixed rows and the three gaps that `loudness_readouts` draws come off that.
// Changing the rows or gaps there means changing this sum.
float strip_row_height(float h) {
    const float a = std::max(0.0f, h - 44.0f - 48.0f);
    const float b = std::max(0.0f, a - 64.0f - 10.0f);
    return std::max(120.0f, b - analyzer_row_height - bottom_row_height - 3 * console_gap);
}

// Sends the whole monitor state, not just what changed. In the polarity commands the second value
// is the channel, 0 for left and 1 for right. Send results are discarded, so nothing is retried
// here.
void send_monitor_settings(commands::CommandSender& tx, const MasterConsoleState& console,
                           const model::MasterConsoleSettings& settings) {
    (void)tx.try_send(commands::cmd::SetListenMode{console.monitor_mode});
    (void)tx.try_send(commands::cmd::SetMonitorDim{console.monitor_dim});
    (void)tx.try_send(commands::cmd::SetMonitorMute{console.monitor_mute});
    (void)tx.try_send(commands::cmd::SetMonitorPolarity{settings.monitor_polarity_l, 0});
    (void)tx.try_send(commands::cmd::SetMonitorPolarity{settings.monitor_polarity_r, 1});
}

void toggle_master_expanded(ConsoleLayoutFlags& f) {
    if (!f.master_expanded) {
        // Saved before the panels are hidden, or the collapse would restore them as hidden.
        f.layout_before_master_expand = PanelLayout{f.show_return_panel, f.show_browser};
        f.show_return_panel = false;
        f.show_browser = false;
        f.master_expanded = true;
        return;
    }
    f.master_expanded = false;
    // The exchange empties the saved layout, so it is restored once. With none saved, the panels
    // stay as they are.
    if (auto saved = std::exchange(f.layout_before_master_expand, std::nullopt)) {
        f.show_return_panel = saved->show_return_panel;
        f.show_browser = saved->show_browser;
    }
}

// One shared instance is enough because it has no state.
MasterConsoleSections& empty_console_sections() {
    static EmptySections sections;
    return sections;
}

void loudness_readouts(const ConsoleRowInputs& in, ConsoleLayoutFlags& flags, MasterConsoleSections& sections) {
    const LoudnessReading reading = take_reading(in.meters);
    // Used when the caller has no console state; it lasts for this call only, so its clip latches
    // do not carry over to the next frame.
    MasterConsoleState fallback;
    MasterConsoleState& console = in.console ? *in.console : fallback;
    update_console_state(console, reading);

    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
    {
        ui::FrameStyle style;
        style.fill = ui::rgb(16, 17, 20);
        style.stroke = {0.5f, ui::rgb(55, 58, 65)};
        style.corner_radius = 6;
        style.inner = {10, 10, 6, 6};
        ui::Frame frame(style);
        const float top = ImGui::GetCursorScreenPos().y;
        // The group turns all that the header draws into one item, whose rectangle gives the drawn
        // height below.
        ImGui::BeginGroup();
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 0));
        sections.header(reading, console, flags);
        ImGui::PopStyleVar();
        ImGui::EndGroup();
        const float drawn = ImGui::GetItemRectMax().y - top;
        if (drawn < header_min_height) {
            // Back to the top first, so that the dummy spans the minimum height from there instead
            // of adding to what was drawn.
            ImGui::SetCursorScreenPos(ImVec2(ImGui::GetItemRectMin().x, top));
            ImGui::Dummy(ImVec2(0, header_min_height));
        }
    }
    gap();
    region("master_console_analyzer", analyzer_row_height, [&] { sections.analyzer_row(in, analyzer_row_height); });
    gap();
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // Both edges are snapped, not the size: a top of 0.01 and a height of 700.01 give edges 0 and
    // 700.03125.
    const float window_height = snap_edge(vp->Pos.y + vp->Size.y) - snap_edge(vp->Pos.y);
    // In a window too short for the strips (the detached console at its first size leaves them
    // 120 points) the row scrolls, so that the master and return strips' faders can be reached.
    region("master_console_strips", strip_row_height(window_height), [&] { sections.strip_row(in); }, true);
    gap();
    region("master_console_bottom", bottom_row_height, [&] { sections.bottom_row(in, bottom_row_height); });
    ImGui::PopStyleVar();
}

}  // namespace plix::app

// ---- The application's console ------------------------------------------------------------

namespace plix::app {

void draw_master_console(PlixApp& app) {
    ConsoleLayoutFlags flags{app.document.state.master_console.expanded, app.windows.layout_before_master_expand, app.view.panels.show_return_panel, app.view.panels.show_browser};
    draw_master_console(app, flags, app.windows.master_console_sections ? *app.windows.master_console_sections : empty_console_sections());
}

void draw_master_console(PlixApp& app, ConsoleLayoutFlags& flags, MasterConsoleSections& sections) {
    ConsoleRowInputs in;
    if (app.engine_link.engine) {
        // The engine may run without track meters; null then leads `take_reading` to its no-meter
        // reading.
        in.meters = app.engine_link.engine->track_meters ? &app.engine_link.engine->track_meters->master : nullptr;
        in.spectrum = app.engine_link.engine->spectrum_taps;
        in.scope = app.engine_link.engine->scope_tap;
        in.reference_player = app.engine_link.engine->reference_player;
    }
    in.command_tx = &app.engine_link.command_tx;
    in.project_serial = app.document.serial;
    // Points at state that outlives the frame, which is what lets a clip latch stay lit.
    in.console = &app.windows.master_console;
    in.settings = &app.document.state.master_console;
    in.master_volume = &app.document.state.master_volume;
    in.master_fx = &app.document.state.master_fx;
    in.tracks = &app.document.state.tracks;
    in.return_buses = &app.document.state.return_buses;
    in.metering_mode = &app.document.state.metering_mode;
    loudness_readouts(in, flags, sections);
}

}  // namespace plix::app
