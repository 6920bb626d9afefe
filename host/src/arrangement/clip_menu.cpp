/*
 * Draws the clip context menu and the duplicate window, and carries out the edits they offer.
 * clip_context_menu reads the selection from the view state and hands a pressed row to an action
 * function; most actions open a ClipEdit, change clips through it and end with apply() for a
 * history step or live() for a change that is not one. Clips are named by track and list position,
 * so code that adds or removes clips must also renew the selection, and clip pointers are looked
 * up again after an edit. Warp detection and stretching run elsewhere: a command carries a reply
 * sender, the view state keeps the receiver, and take_time_stretch_answers polls for finished
 * stretches. Drags of gain and tempo span several frames, from a kept state at the press to one
 * step at the release.
 */
#include "arrangement/clip_menu.hpp"

#include "arrangement/arrangement_send.hpp"
#include "arrangement/arrangement_undo.hpp"
#include "arrangement/clip_edits.hpp"
#include "arrangement/paint.hpp"
#include "arrangement/time_grid.hpp"
#include "commands/areas/arrangement.hpp"
#include "ui/color_picker.hpp"
#include "ui/context.hpp"
#include "ui/icons.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace plix::arrangement {

namespace {

// Indexed by the numeric value of model::WarpMode, which the submenu also casts back from the
// index, so the order must match the enum. kWarpHints is read with the same index and must keep
// the same order and length.
constexpr std::array<const char*, 5> kWarpNames = {"Repitch", "Beats", "Tones", "Texture", "Complex"};
constexpr std::array<const char*, 5> kWarpHints = {
    "Speed changes pitch (classic sampler).", "Preserves transients. Best for drums / percussive loops.",
    "Smooth tonal stretching. Best for bass / leads.", "Granular, evolving. Best for pads / ambient.",
    "Formant-preserving. Best for vocals / full mixes."};
// The position in this table is cast straight to model::FadeCurve, so reordering the names would
// make a row set a different curve from the one it shows.
constexpr std::array<const char*, 5> kFadeNames = {"Linear", "Equal Power", "S-Curve", "Exponential", "Logarithmic"};
// A row of the automation submenu. The id is what a lane stores as param_id, and lanes are found
// by it, not by the label.
struct ClipTarget {
    std::uint32_t id;
    const char* label;
};
constexpr std::array<ClipTarget, 3> kClipTargets = {{{0, "Volume"}, {1, "Pan"}, {2, "Filter Cutoff"}}};

// Gives null for a reference whose track or position no longer exists, so callers can hold
// references across edits and test them late. The pointer leads into the track's own clip list and
// must not be kept once that list is changed or written anew.
model::ArrangementClip* find_clip(Tracks tracks, view_state::ClipRef r) {
    if (r.track >= tracks.size()) return nullptr;
    auto& clips = tracks[r.track].data.arrangement.clips;
    return r.clip < clips.size() ? &clips[r.clip] : nullptr;
}

// Length of a bar in samples: 4 beats at 120 BPM and 48000 Hz give 4 * 60 * 48000 / 120 = 96000.
// The caller treats 0 as "no bar length" and then leaves the span unrounded.
std::uint64_t bar_samples(const view_state::ArrangementViewState& s) {
    return saturate_samples(s.beats_per_bar * 60.0 * s.frame_sample_rate / s.frame_bpm);
}

// Buttons do not close a popup by themselves, so the rows call this after acting. From within a
// submenu it closes the parent menus too.
void close_menu() { ImGui::CloseCurrentPopup(); }

std::string glyph_label(char32_t glyph, std::string_view words) { return ui::icons::text(glyph) + std::string(words); }

}  // namespace

// One pass over the selection finds both edges and the start offset of the earliest clip; the
// distance is then rounded up to the bar grid. References to clips that are gone are passed over.
std::uint64_t selection_span_samples(const view_state::ArrangementViewState& s, const Tracks& tracks) {
    std::optional<std::uint64_t> start, end;
    std::uint64_t lead = 0;  // how far into its content the earliest clip begins
    for (const auto& r : s.selected_clips)
        if (const auto* c = find_clip(tracks, r)) {
            // Tested before start is updated, or the comparison would be with the clip's own
            // start. Among clips with the same start, the first one in the selection supplies the
            // offset.
            if (!start || c->start_time.samples < *start) lead = c->start_offset.samples;
            start = std::min(start.value_or(c->start_time.samples), c->start_time.samples);
            end = std::max(end.value_or(0), c->start_time.samples + c->length.samples);
        }
    // A selection made up of zero-length clips at one position also ends here, so callers take 0
    // as "nothing to duplicate".
    if (!start || *end <= *start) return 0;
    std::uint64_t span = *end - *start;
    if (const std::uint64_t bar = bar_samples(s); bar != 0) {
        // Whole bars are counted from where the content begins, not from a left edge trimmed
        // into it: a trimmed clip's copy then follows it at once instead of a trim's length later.
        lead %= bar;
        // With a bar of 1000, a clip at 4250 that is 750 long and trimmed by 250 gives (750 + 250
        // + 999) / 1000 = 1 bar, less the lead of 250: a span of 750. The copy starts at 5000,
        // right at the clip's end; without the lead the span would be 1000 and leave a gap of 250.
        span = std::max<std::uint64_t>((span + lead + bar - 1) / bar, 1) * bar - lead;
    }
    return span;
}

// Shifts by one common span, so the copies keep their distances from one another, across tracks as
// well.
void duplicate_selection(view_state::ArrangementViewState& s, Tracks tracks, commands::CommandSender&) {
    const std::uint64_t span = selection_span_samples(s, tracks);
    if (span == 0) return;
    std::vector<view_state::ClipRef> copies;
    // One step for the whole duplication, so that one undo takes every copy back.
    ClipEdit edit(s, tracks);
    for (const auto& r : s.selected_clips) {
        const auto* c = edit.clip(r.track, r.clip);
        if (!c) continue;
        // Taken by value before the append below, because growing the list can move its clips and
        // leave c dangling.
        model::ArrangementClip copy = *c;
        copy.start_time.samples += span;
        copy.selected = false;
        auto& list = *edit.clips(r.track);
        list.push_back(std::move(copy));
        // Copies go to the end of the list, so the positions of the originals still to be visited
        // stay valid and the new clip's position is the last one.
        copies.push_back({r.track, list.size() - 1});
    }
    // The new references name clips that exist only once the edit has gone through; if it fails,
    // the old selection stays.
    if (!edit.apply()) return;
    s.selected_clips = std::move(copies);
}

// Freezes the clips and the span at the moment of opening, so a later change of selection does not
// alter what the window will duplicate.
void open_duplicate_window(view_state::ArrangementViewState& s, const Tracks& tracks) {
    view_state::DuplicateClipsRequest r;
    r.clips = s.selected_clips;
    r.span_samples = selection_span_samples(s, tracks);
    // The beats feed the window's summary text alone. Without a usable span a single bar stands in
    // for it, while span_samples stays 0 and makes a confirmation do nothing.
    r.span_beats = r.span_samples == 0 ? s.beats_per_bar : samples_to_beats(r.span_samples, s.frame_bpm, s.frame_sample_rate);
    // Seven copies and the original make eight spans, so a one-bar selection starts out as eight
    // bars.
    r.copies = 7;
    s.duplicate_request = std::move(r);
}

// A step of the history like any other clip edit: taking back an earlier edit of the track puts
// its whole clip list back, which would otherwise undo a mute made after it unasked.
void toggle_mute_selection(view_state::ArrangementViewState& s, Tracks tracks, commands::CommandSender&) {
    // Each clip's own state is flipped, so a selection of muted and unmuted clips swaps the two
    // instead of becoming uniform.
    ClipEdit edit(s, tracks);
    for (const auto& r : s.selected_clips)
        if (auto* c = edit.clip(r.track, r.clip)) c->muted = !c->muted;
    (void)edit.apply();
}

void delete_selection(view_state::ArrangementViewState& s, Tracks tracks, commands::CommandSender&) {
    // Works on a sorted copy because erasing shifts the later clips down. With positions 1 and 3
    // selected, erasing 3 first leaves 1 in place; erasing 1 first would move the clip at 3 to 2,
    // and the second erase would hit its neighbour.
    auto order = s.selected_clips;
    std::sort(order.begin(), order.end(), [](const view_state::ClipRef& a, const view_state::ClipRef& b) { return b < a; });
    // A clip listed twice would otherwise take the one that moved into its place with it.
    order.erase(std::unique(order.begin(), order.end()), order.end());
    ClipEdit edit(s, tracks);
    for (const auto& r : order) {
        if (!edit.clip(r.track, r.clip)) continue;
        auto& list = *edit.clips(r.track);
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(r.clip));
    }
    // The old positions now name other clips or none, so the selection is emptied whatever apply()
    // reports.
    s.selected_clips.clear();
    (void)edit.apply();
}

void colour_selection(view_state::ArrangementViewState& s, Tracks tracks, std::optional<std::array<std::uint8_t, 3>> colour) {
    ClipEdit edit(s, tracks);
    for (const auto& r : s.selected_clips)
        if (auto* c = edit.clip(r.track, r.clip)) c->color = colour;
    (void)edit.apply();
}

// Sends the request and returns at once; the receiver and the clip it belongs to are stored
// together so that the answer can be matched later. There is one slot for both, so a new request
// replaces the receiver of an earlier one, even for another clip.
void request_auto_warp(view_state::ArrangementViewState& s, commands::CommandSender& tx, view_state::ClipRef r) {
    auto [reply_tx, reply_rx] = rt::reply_channel<std::vector<model::WarpMarker>>();
    send(tx, commands::cmd::DetectArrangementClipWarpMarkers{std::move(reply_tx), r.track, r.clip, 0.5f});
    s.auto_warp_rx = std::move(reply_rx);
    s.auto_warp_pending = r;
}

// Must follow the edit that changed the stretch switch or the tempo, since it reads both from the
// clip. It discards the clip's present rendering and its waiting request first, then asks for a
// new one if stretching is on.
void request_time_stretch(view_state::ArrangementViewState& s, Tracks tracks, commands::CommandSender& tx, view_state::ClipRef r) {
    ClipEdit edit(s, tracks);
    auto* c = edit.clip(r.track, r.clip);
    if (!c) return;
    // Dropping the receiver tells the worker that nobody waits for the older rendering.
    s.stretch_pending.erase(r);
    // The rendering belongs to the stretch the musician's edit (its own step) left behind.
    c->rendered_asset.reset();
    // Copied out before the edit goes to the document, because the clip pointer may not outlive
    // that.
    const bool stretch = c->stretch;
    const float original_bpm = c->original_bpm;
    (void)edit.live();
    if (!stretch) return;
    auto [reply_tx, reply_rx] = rt::reply_channel<assets::AssetJobReply>();
    send(tx, commands::cmd::StretchArrangementClip{std::move(reply_tx), r.track, r.clip, original_bpm});
    // emplace does not replace an existing entry, so this relies on the erase above having removed
    // the clip's older receiver.
    s.stretch_pending.emplace(r, std::move(reply_rx));
}

// Polls without blocking, so it can run again and again while requests are open. The rendering is
// written straight to the clip without a ClipEdit, so its arrival adds no step to the history
// here.
void take_time_stretch_answers(view_state::ArrangementViewState& s, Tracks tracks) {
    for (auto it = s.stretch_pending.begin(); it != s.stretch_pending.end();) {
        rt::RecvError why{};
        auto answer = it->second.try_recv(&why);
        // An empty channel means that the answer is still on its way, and the entry stays. With
        // another error no answer can come, so the entry is dropped below without touching the
        // clip.
        if (!answer && why == rt::RecvError::empty) {
            ++it;
            continue;
        }
        if (answer)
            if (auto* c = find_clip(tracks, it->first)) c->rendered_asset = answer->asset_id;
        // erase returns the next entry, which is why the loop header advances nothing itself. An
        // answer whose clip is gone ends here too, unused.
        it = s.stretch_pending.erase(it);
    }
}

void duplicate_to_new_take(view_state::ArrangementViewState& s, Tracks tracks, commands::CommandSender&) {
    const auto selection = s.selected_clips;
    // The engine's copy keeps the same takes, so that a later activation finds them.
    ClipEdit edit(s, tracks);
    for (const auto& r : selection) {
        auto* c = edit.clip(r.track, r.clip);
        if (!c) continue;
        model::ArrangementClip take = *c;
        // The copied clip brings its own takes along; clearing them keeps the takes a flat list
        // instead of nesting earlier ones inside the new one.
        take.takes.clear();
        // Numbered by the takes already there: the first take of "Kick" becomes "Kick (Take 1)",
        // and a clip with two takes gets "(Take 3)".
        take.name = fmt::format("{} (Take {})", c->name, c->takes.size() + 1);
        c->takes.push_back(std::move(take));
        c->show_takes = true;
    }
    for (auto& o : s.clip_order) o.clear();
    (void)edit.apply();
}

// has_fades and captured describe the clip as the menu saw it when it drew the rows, and decide
// between changing the curve and adding fades.
void choose_fade_curve(view_state::ArrangementViewState& s, Tracks tracks, commands::CommandSender&, view_state::ClipRef r, bool has_fades,
                       model::FadeCurve captured, model::FadeCurve k) {
    ClipEdit edit(s, tracks);
    auto* c = edit.clip(r.track, r.clip);
    if (!c) return;
    if (has_fades) {
        // Picking the curve in use leaves before apply(), so the history gets no step that changes
        // nothing. Without fades the same pick does count, because it adds them.
        if (k == captured) return;
        c->fade_curve = k;
    } else {
        const float quarter_second = s.frame_sample_rate * 0.25f;
        // A quarter of the clip or a quarter of a second, whichever is shorter, so the two fades
        // together cover at most half the clip. At 48000 Hz a clip of 96000 samples gets
        // min(24000, 12000) = 12000, and one of 20000 gets 5000.
        const std::uint64_t d = std::min(c->length.samples / 4, saturate_samples(static_cast<double>(quarter_second)));
        c->fade_in_samples = d;
        c->fade_out_samples = d;
        c->fade_curve = k;
    }
    (void)edit.apply();
}

void remove_fades(view_state::ArrangementViewState& s, Tracks tracks, commands::CommandSender&, view_state::ClipRef r) {
    ClipEdit edit(s, tracks);
    auto* c = edit.clip(r.track, r.clip);
    if (!c) return;
    // The curve itself is left as it was, so the submenu still marks it when the clip has no
    // fades.
    c->fade_in_samples = 0;
    c->fade_out_samples = 0;
    (void)edit.apply();
}

// Keeps at most one parameter's lanes visible. It works on the clip in place, without a ClipEdit,
// so showing, hiding or creating a lane makes no history step here.
void choose_clip_automation(Tracks tracks, view_state::ClipRef r, std::uint32_t id) {
    auto* c = find_clip(tracks, r);
    if (!c) return;
    const model::AutomationLane* shown = shown_lane(*c);
    if (shown && shown->param_id == id) {
        // Choosing the parameter already shown acts as a switch: the lanes are hidden but keep
        // their content, and choosing it again brings them back.
        for (auto& l : c->automation_lanes) l.visible = false;
        return;
    }
    const bool has = std::any_of(c->automation_lanes.begin(), c->automation_lanes.end(),
                                 [&](const auto& l) { return l.param_id == id; });
    // The lane is created on first use, and a later choice finds it by param_id. An id that is not
    // in kClipTargets leaves the lane's name at its default.
    if (!has) {
        model::AutomationLane lane;
        for (const auto& t : kClipTargets)
            if (t.id == id) lane.param_name = t.label;
        lane.param_id = id;
        lane.target = model::autom_target::TrackVolume{};
        lane.height = 60.0f;
        lane.value_min = 0.0f;
        lane.value_max = 1.0f;
        lane.default_value = 0.0f;
        lane.color = {80, 140, 255};
        c->automation_lanes.push_back(std::move(lane));
    }
    for (auto& l : c->automation_lanes) l.visible = l.param_id == id;
}

void remove_clip_automation(view_state::ArrangementViewState& s, Tracks tracks, commands::CommandSender&, view_state::ClipRef r) {
    ClipEdit edit(s, tracks);
    auto* c = edit.clip(r.track, r.clip);
    // A clip without lanes returns before apply(), so the history gets no empty step.
    if (!c || c->automation_lanes.empty()) return;
    c->automation_lanes.clear();
    (void)edit.apply();
}

// The result tells the submenu whether to close. It is also false when the clip is gone or the
// edit does not go through.
bool choose_warp_mode(view_state::ArrangementViewState& s, Tracks tracks, commands::CommandSender&,
                      view_state::ClipRef r, model::WarpMode mode) {
    ClipEdit edit(s, tracks);
    auto* c = edit.clip(r.track, r.clip);
    if (!c || c->warp_mode == mode) return false;
    c->warp_mode = mode;
    return edit.apply();
}

std::string duplicate_summary(std::uint64_t copies, double span, double bar) {
    // The original counts as one span: 7 copies of 4 beats in a 4-beat bar give 8 * 4 / 4 = 8
    // bars. The lower limit of 1 on the bar keeps a zero length from dividing; the text rounds to
    // whole bars.
    const double total = (static_cast<double>(copies) + 1.0) * span / std::max(bar, 1.0);
    return fmt::format("\u2192 original + {} copies = {:.0f} bars total", copies, total);
}

// Sets confirm and close to true but does not reset them, so the caller must pass both in as
// false. Cancel and Escape set close alone; OK and Enter set both.
void duplicate_n_times_body(double span, std::uint64_t& copies, double bar, bool& confirm, bool& close) {
    ImGui::Dummy(ImVec2(0, 4));
    ImGui::TextUnformatted("Copies:");
    ImGui::SameLine();
    // Limited before the cast, since a 64-bit count might not fit the int that the drag field
    // edits.
    int n = static_cast<int>(std::clamp<std::uint64_t>(copies, 1, 999));
    ImGui::SetNextItemWidth(120);
    if (ImGui::DragInt("##copies", &n, 1.0f, 1, 999, "%d", ImGuiSliderFlags_AlwaysClamp)) copies = static_cast<std::uint64_t>(n);
    // Repeated after the field so that a count passed in out of range is corrected even when the
    // user does not touch it, and the summary and the confirmation see the same number.
    copies = std::clamp<std::uint64_t>(copies, 1, 999);
    paint::log_last_item_as("dup_copies");
    ImGui::Dummy(ImVec2(0, 4));
    const std::string summary = duplicate_summary(copies, span, bar);
    ImGui::TextUnformatted(summary.c_str());
    paint::log_last_item_as(summary.c_str());
    ImGui::Dummy(ImVec2(0, 8));
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0, 4));
    const auto& input = ui::input();
    const bool enter = std::any_of(input.key_presses.begin(), input.key_presses.end(),
                                   [](const auto& k) { return k.key == SDLK_RETURN || k.key == SDLK_KP_ENTER; });
    const bool escape = std::any_of(input.key_presses.begin(), input.key_presses.end(),
                                    [](const auto& k) { return k.key == SDLK_ESCAPE; });
    if (ImGui::Button("OK") || enter) confirm = true, close = true;
    paint::log_last_item_as("OK");
    ImGui::SameLine();
    if (ImGui::Button("Cancel") || escape) close = true;
    paint::log_last_item_as("Cancel");
}

// Builds the copies in one ClipEdit, so a single undo removes them together. An empty request
// leaves both the clips and the selection alone.
void apply_duplicate_request(view_state::ArrangementViewState& s, Tracks tracks, commands::CommandSender&,
                             const view_state::DuplicateClipsRequest& req) {
    if (req.clips.empty() || req.span_samples == 0 || req.copies == 0) return;
    ClipEdit edit(s, tracks);
    std::vector<view_state::ClipRef> copies;
    for (std::uint64_t k = 1; k <= req.copies; ++k)
        for (const auto& r : req.clips) {
            // The copies are made of the clip as the record holds it, not of an earlier copy.
            const auto* c = find_clip(tracks, r);
            if (!c) continue;
            model::ArrangementClip copy = *c;
            // Measured from the source each time: a clip at 48000 with a span of 96000 and 3
            // copies gives starts at 144000, 240000 and 336000.
            copy.start_time.samples = c->start_time.samples + k * req.span_samples;
            copy.selected = false;
            auto& list = *edit.clips(r.track);
            list.push_back(std::move(copy));
            copies.push_back({r.track, list.size() - 1});
        }
    // As with a single duplication, the selection moves to the copies only after they are in the
    // document.
    if (!edit.apply()) return;
    s.selected_clips = std::move(copies);
}

void duplicate_clips_window(view_state::ArrangementViewState& s, Tracks tracks, commands::CommandSender& tx) {
    if (!s.duplicate_request) return;
    // The request is taken out of the state for this frame and put back at the end unless the
    // window closes, which also carries a changed copy count over to the next frame.
    view_state::DuplicateClipsRequest req = std::move(*s.duplicate_request);
    s.duplicate_request.reset();
    bool confirm = false, close = false;
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // The pivot of one half places the window's centre, not its corner, on the middle of the
    // display, and doing so each frame keeps it centred as it resizes itself.
    ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSizeConstraints(ImVec2(280, 0), ImVec2(FLT_MAX, FLT_MAX));
    // U+2750 for the copies mark: the window's faces hold no U+29C9, which showed as a box.
    if (ImGui::Begin("\u2750 Duplicate N Times", nullptr,
                     ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoMove |
                         ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings))
        duplicate_n_times_body(req.span_beats, req.copies, s.beats_per_bar, confirm, close);
    // ImGui needs End after Begin even when Begin returns false, so this stands outside the
    // condition.
    ImGui::End();
    // Runs before the request can be put back, and confirming also sets close, so one confirmation
    // is applied once.
    if (confirm) apply_duplicate_request(s, tracks, tx, req);
    if (!close) s.duplicate_request = std::move(req);
}

namespace {

void takes_submenu(view_state::ArrangementViewState& s, Tracks tracks, commands::CommandSender& tx) {
    if (ImGui::Button("Duplicate to New Take")) {
        duplicate_to_new_take(s, tracks, tx);
        close_menu();
    }
    paint::log_last_item_as("Duplicate to New Take");
}

void fade_curve_submenu(view_state::ArrangementViewState& s, Tracks tracks, commands::CommandSender& tx, view_state::ClipRef r, bool has_fades,
                        model::FadeCurve captured) {
    if (!has_fades) {
        ImGui::TextDisabled("Pick a curve to add a default fade in/out");
        ImGui::Separator();
    }
    for (std::size_t k = 0; k < kFadeNames.size(); ++k) {
        const auto curve = static_cast<model::FadeCurve>(k);
        // The flag stops ImGui from closing the popup on a click, leaving that to close_menu.
        if (ImGui::Selectable(kFadeNames[k], curve == captured, ImGuiSelectableFlags_DontClosePopups)) {
            choose_fade_curve(s, tracks, tx, r, has_fades, captured, curve);
            close_menu();
        }
        paint::log_last_item_as(kFadeNames[k]);
    }
    if (has_fades) {
        ImGui::Separator();
        if (ImGui::Button("Remove Fade")) {
            remove_fades(s, tracks, tx, r);
            close_menu();
        }
        paint::log_last_item_as("Remove Fade");
    }
}

// Lanes belong to one clip, so with several selected the submenu shows a hint in place of its
// rows.
void clip_automation_submenu(view_state::ArrangementViewState& s, Tracks tracks, commands::CommandSender& tx) {
    if (s.selected_clips.size() != 1) {
        ImGui::TextUnformatted("Select a single clip");
        return;
    }
    const view_state::ClipRef r = s.selected_clips.front();
    auto* c = find_clip(tracks, r);
    if (!c) return;
    // Points into the clip's lanes and is valid only until they change.
    const model::AutomationLane* shown = shown_lane(*c);
    for (const auto& t : kClipTargets) {
        const bool has = std::any_of(c->automation_lanes.begin(), c->automation_lanes.end(),
                                     [&](const auto& l) { return l.param_id == t.id; });
        const std::string label = has ? std::string(t.label) + " " + ui::icons::text(ui::icons::record) : std::string(t.label);
        if (ImGui::Selectable(label.c_str(), shown && shown->param_id == t.id, ImGuiSelectableFlags_DontClosePopups)) {
            choose_clip_automation(tracks, r, t.id);
            close_menu();
            // Choosing may have added a lane, which can move the lanes and leave the shown pointer
            // dangling, so the remaining rows are not drawn in this frame.
            return;
        }
        paint::log_last_item_as(t.label);
    }
    ImGui::Separator();
    if (ImGui::Button(glyph_label(0xE4A6, " Remove All Automation").c_str())) {
        remove_clip_automation(s, tracks, tx, r);
        close_menu();
    }
    paint::log_last_item_as("Remove All Automation");
}

void warp_mode_submenu(view_state::ArrangementViewState& s, Tracks tracks, commands::CommandSender& tx,
                       view_state::ClipRef r, model::WarpMode current) {
    for (std::size_t k = 0; k < kWarpNames.size(); ++k) {
        const auto mode = static_cast<model::WarpMode>(k);
        // The mode is chosen only when the row was clicked, and the menu closes only if that
        // changed something; clicking the current mode leaves it open.
        if (ImGui::Selectable(kWarpNames[k], mode == current, ImGuiSelectableFlags_DontClosePopups) &&
            choose_warp_mode(s, tracks, tx, r, mode))
            close_menu();
        paint::log_last_item_as(kWarpNames[k]);
    }
}

// The drawn label may begin with an icon glyph, while the id is the plain text the item is logged
// under.
bool menu_button(const char* label, const char* id) {
    const bool pressed = ImGui::Button(label);
    paint::log_last_item_as(id);
    return pressed;
}

// A drag of one field of the clip (the item just drawn, which left the field's new value in
// `value` and `moved` true when it changed it) is one step of the history: each frame's value goes
// through the document as it moves, and the release makes the drag one step back to the clip as
// the press found it.
void field_drag(view_state::ArrangementViewState& s, Tracks tracks, view_state::ClipRef r, float model::ArrangementClip::*field,
                float value, bool moved) {
    // These ImGui queries refer to the last item drawn, so the call must come directly after the
    // field, before another item is drawn.
    if (ImGui::IsItemActivated()) {
        const std::uint64_t rows[] = {r.track};
        keep_clips_at_press(s, tracks, rows);
        // Remembers whose press was kept; the branches below use it to tell a frame of this clip's
        // drag from a change with no press behind it.
        s.clip_field_drag = r;
    }
    if (moved) {
        ClipEdit edit(s, tracks);
        if (auto* c = edit.clip(r.track, r.clip)) {
            c->*field = value;
            // A value typed in or moved outside a drag the press kept nothing for is a step of its own.
            if (s.clip_field_drag == r) (void)edit.live();
            else (void)edit.apply();
        }
    }
    // The comparison keeps a release from finishing a drag that began on another clip.
    if (ImGui::IsItemDeactivated() && s.clip_field_drag == r) {
        s.clip_field_drag.reset();
        (void)finish_clip_drag(s, tracks);
    }
}

// One valid clip's rows: gain, then for a clip that plays audio auto-warp, warp mode, time stretch
// and its tempo. A MIDI clip (no audio asset) has no samples to warp or stretch.
void single_clip_rows(view_state::ArrangementViewState& s, Tracks tracks, commands::CommandSender& tx, view_state::ClipRef r) {
    auto* c = find_clip(tracks, r);
    ImGui::TextUnformatted("Gain:");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(90);
    float gain = c->gain;
    const bool gain_moved = ImGui::DragFloat("##clip_gain", &gain, 0.01f, 0.0f, 4.0f, "%.2fx", ImGuiSliderFlags_AlwaysClamp);
    field_drag(s, tracks, r, &model::ArrangementClip::gain, gain, gain_moved);
    paint::log_last_item_as("clip_gain");
    // The document may have written the clip's list anew.
    c = find_clip(tracks, r);
    if (!c || c->source_id == 0) return;
    ImGui::Separator();
    if (menu_button(glyph_label(ui::icons::target, " Auto-Warp (detect transients)").c_str(), "Auto-Warp (detect transients)")) {
        request_auto_warp(s, tx, r);
        close_menu();
        return;
    }
    // The mode is about to index the name and hint tables, so a value beyond them falls back to
    // the first entry.
    const auto mode = static_cast<std::size_t>(c->warp_mode) < kWarpNames.size() ? static_cast<std::size_t>(c->warp_mode) : 0;
    const std::string warp_label = fmt::format("Warp: {}", kWarpNames[mode]);
    const bool warp_open = ImGui::BeginMenu(warp_label.c_str());
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", kWarpHints[mode]);
    paint::log_last_item_as(warp_label.c_str());
    if (warp_open) {
        warp_mode_submenu(s, tracks, tx, r, c->warp_mode);
        ImGui::EndMenu();
    }
    // The submenu may have changed the mode through an edit, so the earlier pointer is not used
    // again.
    c = find_clip(tracks, r);
    if (!c) return;
    ImGui::Separator();
    bool stretch = c->stretch;
    const bool stretch_changed = ImGui::Checkbox("Time Stretch", &stretch);
    if (stretch_changed) {
        ClipEdit edit(s, tracks);
        edit.clip(r.track, r.clip)->stretch = stretch;
        (void)edit.apply();
        c = find_clip(tracks, r);
    }
    paint::log_last_item_as("Time Stretch");
    // Derived rather than stored: stretching is on and no rendering has arrived. The tempo field
    // below is disabled meanwhile, so it cannot start another request until this one has been
    // answered.
    const bool stretching = c->stretch && !c->rendered_asset && c->source_id != 0;
    if (stretching) {
        ImGui::TextUnformatted("\u25cc Stretching\u2026");
        paint::log_last_item_as("Stretching\u2026");
    }
    ImGui::TextUnformatted("Orig BPM:");
    ImGui::SameLine();
    ImGui::BeginDisabled(stretching);
    ImGui::SetNextItemWidth(90);
    float original_bpm = c->original_bpm;
    const bool bpm_moved = ImGui::DragFloat("##orig_bpm", &original_bpm, 0.1f, 20.0f, 300.0f, "%.1f", ImGuiSliderFlags_AlwaysClamp);
    // One background job per finished edit, not one per frame of the drag.
    const bool bpm_done = ImGui::IsItemDeactivatedAfterEdit();
    field_drag(s, tracks, r, &model::ArrangementClip::original_bpm, original_bpm, bpm_moved);
    paint::log_last_item_as("orig_bpm");
    ImGui::EndDisabled();
    // Comes after field_drag, so that the finished drag is already its own step before the
    // rendering is dropped. Switching stretching off passes here as well, which is how the old
    // rendering and a waiting request are cleared.
    if (stretch_changed || bpm_done) request_time_stretch(s, tracks, tx, r);
}

}  // namespace

// Rows that act on the clips or the selection return at once, since the pointer fetched at the top
// may no longer hold. The later sections look their clip up again instead.
void clip_context_menu(view_state::ArrangementViewState& s, Tracks tracks, commands::CommandSender& tx) {
    if (s.selected_clips.empty()) {
        ImGui::TextUnformatted("No clip selected");
        paint::log_last_item_as("No clip selected");
        return;
    }
    const bool one = s.selected_clips.size() == 1;
    const view_state::ClipRef first = s.selected_clips.front();
    const model::ArrangementClip* fc = find_clip(tracks, first);
    // A single selected reference can be stale. The bounce and fade rows ask for a single
    // selection, while the gain and audio rows need the clip to exist.
    const bool one_valid = one && fc;
    if (menu_button("Split at Playhead", "Split at Playhead")) {
        split_selected_at_playhead(s, tracks, tx);
        close_menu();
        return;
    }
    if (menu_button("Duplicate (Ctrl+D)", "Duplicate (Ctrl+D)")) {
        duplicate_selection(s, tracks, tx);
        close_menu();
        return;
    }
    if (menu_button("Duplicate N times\u2026", "Duplicate N times\u2026")) {
        open_duplicate_window(s, tracks);
        close_menu();
        return;
    }
    // The copy gesture is otherwise found by chance only.
    ImGui::TextDisabled("Ctrl+Drag: Copy");
    paint::log_last_item_as("Ctrl+Drag: Copy");
    if (ImGui::BeginMenu("Takes (Comping)")) {
        takes_submenu(s, tracks, tx);
        ImGui::EndMenu();
    }
    paint::log_last_item_as("Takes (Comping)");
    ImGui::Separator();
    if (one) {
        if (menu_button(glyph_label(0xEA9A, " Bounce to New Audio Track").c_str(), "Bounce to New Audio Track")) {
            // Only records the wish in the view state; no rendering happens in this call.
            s.pending_bounce_clip = first;
            close_menu();
            return;
        }
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Render this clip offline (synth + FX) into a new stereo audio track.");
    }
    if (menu_button("Toggle Mute", "Toggle Mute")) {
        toggle_mute_selection(s, tracks, tx);
        close_menu();
        return;
    }
    if (one) {
        // One fade is enough: a clip with just a fade-in keeps its lengths when another curve is
        // picked, instead of getting the default fades.
        const bool has_fades = fc && (fc->fade_in_samples != 0 || fc->fade_out_samples != 0);
        const model::FadeCurve captured = fc ? fc->fade_curve : model::FadeCurve::Linear;
        const bool open = ImGui::BeginMenu(glyph_label(0xEA9A, " Fade Curve").c_str());
        paint::log_last_item_as("Fade Curve");
        if (open) {
            fade_curve_submenu(s, tracks, tx, first, has_fades, captured);
            ImGui::EndMenu();
        }
    }
    const bool automation_open = ImGui::BeginMenu(glyph_label(0xE156, " Automation").c_str());
    paint::log_last_item_as("Automation");
    if (automation_open) {
        clip_automation_submenu(s, tracks, tx);
        ImGui::EndMenu();
    }
    ImGui::Separator();
    if (one_valid) {
        single_clip_rows(s, tracks, tx, first);
    }
    ImGui::Separator();
    // Looked up afresh because the rows above may have written the clip list anew. front() is
    // valid since the rows that replace or empty the selection have already returned.
    const model::ArrangementClip* pc = find_clip(tracks, s.selected_clips.front());
    const ui::Rgb track_colour = first.track < tracks.size() ? tracks[first.track].data.color : ui::Rgb{100, 150, 200};
    const auto pick = ui::color_picker_menu(pc ? pc->color : std::nullopt, track_colour, "\u21a9 Track", 14);
    if (pick.kind != ui::ColorPick::Kind::Unchanged) {
        // A picked colour is stored on the clips; the remaining outcome stores none, and they then
        // take their track's colour.
        colour_selection(s, tracks, pick.kind == ui::ColorPick::Kind::Picked ? std::optional(pick.colour) : std::nullopt);
        close_menu();
        return;
    }
    ImGui::Separator();
    if (menu_button("Delete (Del)", "Delete (Del)")) {
        delete_selection(s, tracks, tx);
        close_menu();
    }
}

}  // namespace plix::arrangement
