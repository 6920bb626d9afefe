/*
 * Draws the session view once per frame and keeps the interface's picture of the scene chain in
 * step with the transport. session_view fixes the order: the engine's chain positions are copied
 * in, the scene chain may take a step, and only then are the header and grid drawn from the
 * result. What the grid wants changed elsewhere comes back in a GridReports, applied after the
 * drawing is done. A loop counter in the application object carries the scene chain's progress
 * from one frame to the next.
 */
#include "session/session_view.hpp"

#include "app/drag_label.hpp"
#include "app/session_context.hpp"
#include "commands/areas/clip_launch.hpp"
#include "session/chain_editor.hpp"
#include "session/session_drops.hpp"
#include "session/session_grid.hpp"
#include "session/session_paint.hpp"
#include "sequencing/session/session_feedback.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/icons.hpp"
#include "ui/widgets.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace plix::session::central_panel {

namespace {

using session::pt;

// Marks a loop counter that has seen no loop yet; on meeting it, follow_scene_chain takes over the
// current count without advancing the chain.
constexpr std::uint64_t not_started = std::numeric_limits<std::uint64_t>::max();

// A flash with start 0.0 gets its time on the first frame that sees it; one stamped at 12.0 is
// gone from 12.3 on. The negated range test also drops starts that are negative or NaN.
void upkeep_launch_flashes(app::SessionContext& app, double now) {
    for (auto& f : app.session.launch_flashes)
        if (f.start == 0.0) f.start = now;
    std::erase_if(app.session.launch_flashes, [now](const view_state::LaunchFlash& f) { return !(f.start > 0.0 && now - f.start < 0.3); });
}

void key_map_banner(app::SessionContext& app) {
    if (!app.key_map.key_map_mode) return;
    const ImVec2 start = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The backdrop's size is known only once the text is laid out, so the text goes into channel 1
    // first and the rectangle into channel 0 afterwards; the merge puts channel 0 underneath.
    dl->ChannelsSplit(2);
    dl->ChannelsSetCurrent(1);
    ImGui::SetCursorScreenPos(ImVec2(start.x + pt(8), start.y + pt(4)));
    ImGui::BeginGroup();
    ui::label_sized(app.key_map.key_map_target ? "KEY MAP \u2014 Now press a key to assign (Esc to cancel)"
                                       : "KEY MAP \u2014 Click a clip or scene to select target (Esc to exit)",
                    11, ui::palette::red);
    if (const auto& status = app.frame_logic.key_map_status) {
        // Success is told by the text alone: a status that begins with the check mark is green,
        // any other is red.
        const bool ok = status->text.rfind("\u2713", 0) == 0;
        ui::label_sized(status->text, 10, ok ? ui::palette::green : ui::palette::red);
    }
    ImGui::EndGroup();
    const ImVec2 end = ImGui::GetItemRectMax();
    dl->ChannelsSetCurrent(0);
    dl->AddRectFilled(start, ImVec2(end.x + pt(8), end.y + pt(4)), ui::premultiplied(38, 9, 7, 38), pt(3));
    dl->ChannelsMerge();
    ImGui::SetCursorScreenPos(ImVec2(start.x, end.y + pt(4)));
    ImGui::Dummy(ImVec2(0, pt(2)));
}

// The scene chain leaves such a track's active clip alone and ignores its length. An enabled chain
// without steps does not qualify, so its track still follows the scenes.
bool follows_own_chain(const project::TrackState& t) {
    return t.data.clip_chain.enabled && !t.data.clip_chain.steps.empty();
}

// The longest pattern among the active clips sets the loop, so clips of 4 and 16 beats give 16.
// The result is always above zero, with 4 beats as the fallback, which lets saturating_loops
// divide by it.
double loop_length(const app::SessionContext& app) {
    double len = 0.0;
    for (const auto& t : app.tracks) {
        if (follows_own_chain(t) || !t.data.active_clip_index || *t.data.active_clip_index >= t.slots.size()) continue;
        const double l = project::clip_pattern_length_beats(t.slots[*t.data.active_clip_index]);
        if (l > 0) len = std::max(len, l);
    }
    return len > 0 ? len : 4.0;
}

// Whole loops passed: position 9.5 with length 4 gives 2. The negated comparison sends NaN and
// negative counts to 0, and the upper bound is tested before the cast because converting a double
// outside the integer's range is undefined.
std::uint64_t saturating_loops(double position, double len) {
    const double loops = std::floor(position / len);
    if (!(loops > 0)) return 0;
    if (loops >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(loops);
}

void resolve_scene_step(app::SessionContext& app, model::ChainRandom& rng) {
    std::uint64_t slots = 0;
    // The chain is given the size of the longest slot list, so the resolved slot may lie beyond a
    // shorter track's end; that track then keeps its active clip.
    for (const auto& t : app.tracks) slots = std::max<std::uint64_t>(slots, t.slots.size());
    if (app.tracks.empty()) slots = 8;
    const auto slot = app.scene_chain.resolve_step(slots, rng);
    for (auto& t : app.tracks) {
        // A queued launch or stop is a choice already pending for that track and outranks the
        // scene step.
        if (t.data.queued_clip_index || t.data.queued_stop || follows_own_chain(t)) continue;
        if (slot) {
            if (t.slots.size() > *slot) t.data.active_clip_index = *slot;
        } else {
            t.data.active_clip_index.reset();
        }
    }
}

// While the transport plays, the interface's picture of the scene chain follows the loop count;
// the engine runs the same chain itself and its playing slots are mirrored back each frame.
void follow_scene_chain(app::SessionContext& app) {
    auto& chain = app.scene_chain;
    if (!app.playing || !chain.enabled || chain.steps.empty()) return;
    // Built once per process, so its draws run on from step to step; a generator rebuilt on each
    // call would repeat the same first draw.
    static model::WyrandChainRandom rng(0x5EC7'10C4A1ull);
    const double position = app.frame_logic.playhead_beat;
    const std::uint64_t loops = saturating_loops(position, loop_length(app));
    // Only a change of the count matters, not its size or direction: going from 2 to 5 in one
    // frame, or back from 5 to 0, advances the chain once.
    if (loops == app.scene_chain_loop_counter) return;
    const std::uint64_t previous = app.scene_chain_loop_counter;
    app.scene_chain_loop_counter = loops;
    if (previous == not_started) {
        // On the first count the chain's current step stands, and it is put on the tracks only
        // when no track has an active clip, so clips already launched are not replaced.
        const bool any_playing = std::any_of(app.tracks.begin(), app.tracks.end(),
                                             [](const project::TrackState& t) { return t.data.active_clip_index.has_value(); });
        if (!any_playing) resolve_scene_step(app, rng);
        return;
    }
    chain.advance(rng);
    resolve_scene_step(app, rng);
    // The step may have changed which clips are active and so the loop length. At beat 16 a length
    // of 4 gives count 4; if the new clip is 16 beats long, the next frame would count 1, see a
    // difference and advance again. Counting once more with the new length prevents that.
    app.scene_chain_loop_counter = saturating_loops(position, loop_length(app));
}

void matrix_header(app::SessionContext& app) {
    ui::label_sized("Session Matrix", 16);
    ImGui::SameLine(0, pt(10));
    const bool next_loop = app.clip_launch_mode == model::ClipLaunchMode::NextLoop;
    if (ui::button(next_loop ? "Next Loop" : "Immediate")) {
        // An edit the document makes, one step of the history.
        app.edits.apply(document::action::RecordChange{
            {}, {.clip_launch_mode = app.clip_launch_mode},
            {.clip_launch_mode = next_loop ? model::ClipLaunchMode::Immediate : model::ClipLaunchMode::NextLoop}});
    }
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip(
            "Click to toggle clip launch mode.\nImmediate: clips switch instantly.\nNext Loop: clips wait for current "
            "loop to finish.");
    ImGui::SameLine(0, pt(8));
    ImGui::TextDisabled("|");
    ImGui::SameLine();
    // The glyph string is a temporary that lives only until the end of this call, so the chip must
    // not keep the pointer.
    strip_option_chip(app.session.show_strip_pan_trim, ui::icons::text(0xE432).c_str(), "Pan/Trim",
                      "Show Pan and Trim sliders on every track strip.");
    ImGui::SameLine();
    strip_option_chip(app.session.show_strip_sends, ui::icons::text(0xE228).c_str(), "Sends",
                      "Show return-bus send knobs on every track strip.");
    ImGui::SameLine();
    strip_option_chip(app.session.show_strip_lufs, ui::icons::text(0xE156).c_str(), "LUFS",
                      "Show the integrated-loudness readout on every track strip.");
}

// When both reports are set, the open request runs second and decides the selected row and the
// bottom view.
void apply_reports(app::SessionContext& app, const session::GridReports& r) {
    if (r.selected_track) {
        app.tracks.selected_row() = *r.selected_track;
        app.panels.bottom_view = view_state::BottomView::DeviceChain;
        app.panels.bottom_panel_open = true;
        app.panels.device_focus = 0;
    }
    if (r.track_to_open) {
        const std::size_t t = *r.track_to_open;
        app.tracks.selected_row() = t;
        app.panels.bottom_panel_open = true;
        // A track with a sampler opens the clip editor and leaves device_focus as it was. The
        // bounds test comes first, so an index past the end is never read and takes the device
        // chain branch.
        if (t < app.tracks.size() && app.tracks[t].data.sampler) {
            app.panels.bottom_view = view_state::BottomView::ClipEditor;
        } else {
            app.panels.bottom_view = view_state::BottomView::DeviceChain;
            app.panels.device_focus = 0;
        }
    }
}

void chain_editor_window(app::SessionContext& app) {
    if (std::holds_alternative<view_state::chain_editor::None>(app.session.chain_editor)) return;
    std::string title = ui::icons::text(0xE2E2);
    if (std::holds_alternative<view_state::chain_editor::SceneChain>(app.session.chain_editor)) {
        title += " Scene Chain";
    } else {
        const std::size_t n = std::get<view_state::chain_editor::ClipChain>(app.session.chain_editor).track;
        title += " Clip Chain  \u2014  " + (n < app.tracks.size() ? app.tracks[n].data.name : std::string("?"));
    }
    // ImGui derives the window's identity from ### onward, so the title can change with the
    // track's name while position and size stay with one window.
    title += "###chain_editor";
    bool open = true;
    ImGui::SetNextWindowSizeConstraints(ImVec2(pt(420), 0), ImVec2(pt(640), 100000));
    if (ImGui::Begin(title.c_str(), &open, ImGuiWindowFlags_AlwaysAutoResize)) {
        session::chain_settings::chain_settings_panel(app);
    }
    // End is owed even when Begin returns false, so it stands outside the if. Closing is handled
    // after it, once the panel has drawn from the variant that the reset replaces.
    ImGui::End();
    if (!open) app.session.chain_editor = view_state::chain_editor::None{};
}

}  // namespace

void tutorial_step_row(const char* number, const std::string& title, const char* prefix, const std::string& key,
                       ImU32 key_colour, const char* suffix) {
    ui::label_sized(number, 18, ui::palette::green);
    ImGui::SameLine(0, pt(6));
    ImGui::BeginGroup();
    ui::label_sized(title, 13, ui::palette::inactive);
    hint_row(prefix, ui::palette::dim, key.c_str(), key_colour, suffix);
    ImGui::EndGroup();
}

// Where the grid's "+ MIDI" button stands beside the card centred at `card_centre_x`: the grid
// is drawn before the card, so the button's place in this frame is known.
const char* add_button_place(float card_centre_x) {
    const ui::WidgetRecord* button = ui::current_window().widgets.find("+ MIDI");
    if (button && button->center().x > card_centre_x) return "in the column to the right";
    return "in the column at the left";
}

// The card's four steps as the project shows them done: a track, an instrument on one, a clip
// with notes, and a launched clip playing.
bool welcome_steps_done(const app::SessionContext& app) {
    // Different tracks may meet the flags: an instrument on one, notes on another and an active
    // clip on a third still count. The transport must also be running, so stopping it makes the
    // result false again.
    bool instrument = false, notes = false, launched = false;
    for (std::size_t t = 0; t < app.tracks.size(); ++t) {
        const auto& track = app.tracks[t];
        instrument = instrument || !track.data.plugin_path.empty();
        launched = launched || track.data.active_clip_index.has_value();
        for (const auto& slot : track.slots) notes = notes || !slot.clip.notes.empty();
    }
    return app.tracks.size() > 0 && instrument && notes && launched && app.playing;
}

void tutorial_card(app::SessionContext& app) {
    bool dismiss = false;
    bool dont_show = false;
    const ImVec2 area_min = ImGui::GetWindowPos();
    const ImVec2 area_size = ImGui::GetWindowSize();
    // Over an empty grid the card stands at the top, by the button of its first step; once there
    // are tracks it keeps to the lower right corner, off their headers.
    if (app.tracks.size() == 0)
        ImGui::SetNextWindowPos(ImVec2(area_min.x + area_size.x * 0.5f - pt(230), area_min.y + pt(10)));
    else
        ImGui::SetNextWindowPos(ImVec2(area_min.x + area_size.x - pt(10), area_min.y + area_size.y - pt(10)), 0,
                                ImVec2(1.0f, 1.0f));
    // This is 460 points of content plus 18 points of padding on either side; height 0 lets the
    // window fit its content.
    ImGui::SetNextWindowSize(ImVec2(pt(460) + pt(36), 0));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ui::rgba(20, 22, 27, 245));
    ImGui::PushStyleColor(ImGuiCol_Border, ui::rgb(0x37, 0x3A, 0x41));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(pt(18), pt(14)));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, pt(10));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize |
                                   ImGuiWindowFlags_NoFocusOnAppearing;
    if (ImGui::Begin("##welcome_card", nullptr, flags)) {
        ui::label_sized(ui::icons::text(0xE340) + " Welcome to Plix", 20, ui::palette::green);
        ImGui::SameLine(pt(460) - pt(10));
        ImGui::PushStyleColor(ImGuiCol_Button, 0);
        ImGui::PushStyleColor(ImGuiCol_Text, ui::palette::dim);
        if (ImGui::Button((ui::icons::label(0xE4F6, "\u00d7") + "##dismiss").c_str())) dismiss = true;
        ImGui::PopStyleColor(2);
        ui::log_last_item("Dismiss tutorial");
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Dismiss tutorial");
        ImGui::Dummy(ImVec2(0, pt(4)));
        ImGui::Separator();
        ImGui::Dummy(ImVec2(0, pt(8)));
        tutorial_step_row("1", ui::icons::text(0xE33C) + " Add a MIDI track", "Click", "+ MIDI", ui::palette::green,
                          add_button_place(ImGui::GetWindowPos().x + ImGui::GetWindowSize().x * 0.5f));
        ImGui::Dummy(ImVec2(0, pt(7)));
        tutorial_step_row("2", ui::icons::text(0xE9C8) + " Load an instrument (e.g. a Bass synth)", "Click",
                          "+ Instrument", ui::palette::inactive,
                          "in the Device panel (bottom)");
        ImGui::Dummy(ImVec2(0, pt(7)));
        tutorial_step_row("3", ui::icons::text(0xE9C8) + " Draw a melody in the Piano Roll",
                          "Double-click a clip, press Alt+P, or open the", ui::icons::text(0xE9C8) + " Piano Roll",
                          ui::palette::blue, "tab in the bottom panel");
        ImGui::Dummy(ImVec2(0, pt(7)));
        ui::label_sized("4", 18, ui::palette::green);
        ImGui::SameLine(0, pt(6));
        ImGui::BeginGroup();
        ui::label_sized(ui::icons::text(0xE3D0) + " Launch a clip, then press Play", 13, ui::palette::inactive);
        launch_clip_hint_row(ui::palette::dim, ui::palette::green);
        ImGui::EndGroup();
        ImGui::Dummy(ImVec2(0, pt(10)));
        ImGui::Separator();
        ImGui::Dummy(ImVec2(0, pt(6)));
        bool ticked = false;
        // The local starts false on each frame, so the box works as a button: one tick saves the
        // preference and closes the card at once, while the close button leaves the preference
        // alone.
        if (ImGui::Checkbox("Don't show this again", &ticked) && ticked) dont_show = dismiss = true;
        ui::log_last_item("Don't show this again");
        ImGui::Dummy(ImVec2(0, pt(6)));
        ui::label_sized(ui::icons::text(0xEA9A) + " Want to use a sample?", 12, ui::palette::dim);
        ImGui::SameLine();
        ui::label_sized("Use", 12, ui::palette::dim);
        ImGui::SameLine();
        ImGui::BeginDisabled();
        ImGui::PushStyleColor(ImGuiCol_Text, ui::rgb(0x64, 0xB4, 0xFF));
        ImGui::Button("+ Audio##tutorial");
        ImGui::PopStyleColor();
        ImGui::EndDisabled();
        ImGui::SameLine();
        ui::label_sized("and load a file.", 12, ui::palette::dim);
    }
    ImGui::End();
    // Popped outside the if because the pushes came before Begin; the counts must match the three
    // style variables and two colours pushed there.
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor(2);
    if (dont_show) {
        app.prefs.app.show_welcome_tips = false;
        app.prefs.app.save();
    }
    if (dismiss) app.session.welcome_tips_visible = false;
}

// A cell holding the none value leaves the last known position in place instead of clearing it.
// Tracks beyond feedback_tracks are not touched here.
void mirror_chain_positions(app::SessionContext& app, const sequencing::SessionFeedback& feedback) {
    constexpr std::uint32_t none = sequencing::SessionFeedback::none;
    if (const auto scene = feedback.cell(sequencing::SessionFeedback::scene_position); scene != none)
        app.scene_chain.playback.position = scene;
    const std::size_t n = std::min(app.tracks.size(), sequencing::feedback_tracks);
    for (std::size_t t = 0; t < n; ++t)
        if (const auto step = feedback.cell(t); step != none) app.tracks[t].data.clip_chain.playback.position = step;
}

void session_view(app::SessionContext& app) {
    upkeep_launch_flashes(app, ImGui::GetTime());
    key_map_banner(app);
    // Copied in before follow_scene_chain, so the copy cannot overwrite what that call does to the
    // chain in this frame. Without feedback the positions stay as they are.
    if (app.engine.session_feedback()) mirror_chain_positions(app, *app.engine.session_feedback());
    follow_scene_chain(app);
    matrix_header(app);
    ImGui::Dummy(ImVec2(0, pt(5)));
    session::GridReports reports;
    ImGui::BeginChild("session_grid", ImVec2(0, 0), false, ImGuiWindowFlags_HorizontalScrollbar);
    track_row(app, reports);
    ImGui::EndChild();
    // Set after the grid, so this request does not change the mode halfway through the columns;
    // the banner, drawn earlier in the frame, first appears on the next one.
    if (reports.key_map_request) app.key_map.key_map_mode = true;
    // The card stays until its steps are done or it is closed: hidden at the first track, it
    // took its later steps away before they could be followed. It stands aside while the
    // settings window is open, which it would otherwise cover.
    if (app.session.welcome_tips_visible && welcome_steps_done(app)) app.session.welcome_tips_visible = false;
    if (app.session.welcome_tips_visible && !app.settings_shown) tutorial_card(app);
    chain_editor_window(app);
    apply_reports(app, reports);
    // Runs while the drag payload still exists. On the release frame no button is down any more,
    // so clearing the payload before the grid would take it from targets that act on the release.
    session::run_pending_requests(app);
    // A drag that no target took ends with the release of the button.
    if (app::get_drag_payload() && !session::any_button_down()) app::clear_drag_payload();
}

}  // namespace plix::session::central_panel
