/*
 * Keeps a track's drum editor in step with its clips, the edit record and the engine, and draws it
 * once per frame. zirka_editor_host fetches the track's persisted state, takes over a pending
 * pattern, follows the selection and then the selected clip, and draws the page. The shared thread
 * is shown_bytes, the encoded pattern last shown or stored: comparing against it reveals an
 * unsaved change in the editor or a foreign one in the clip. store_pattern records a change as one
 * step, or live during a mouse stroke, which finish_pattern_stroke closes as a single step.
 */
#include "synth_panels/drum_host.hpp"

#include "synth_panels/drum_page.hpp"

#include "commands/areas/drum_synth.hpp"
#include "commands/command_channel.hpp"
#include "document/clip_sends.hpp"
#include "document/edit_inlet.hpp"
#include "document/record_difference.hpp"
#include "synth_panels/subtractive_frame.hpp"
#include "ui/app_memory.hpp"
#include "ui/context.hpp"

#include <fmt/format.h>

#include <utility>

namespace plix::synth_panels::zirka_ui {

namespace {
// Shared by the editors of all tracks. While it is null, main_page draws the built-in editor_page.
MainPage installed_page = nullptr;
}  // namespace

void main_page(PageContext& ctx) {
    if (installed_page) installed_page(ctx);
    else editor_page(ctx);
}

// Returns the page that was installed before, so a caller can put it back; installing null brings
// back the built-in page.
MainPage install_main_page(MainPage page) { return std::exchange(installed_page, page); }

}  // namespace plix::synth_panels::zirka_ui

namespace plix::synth_panels {

namespace {

// The track's id is part of the key, so each track keeps its own editor state.
ImGuiID state_key(const Uuid& track) { return ui::memory_id(fmt::format("zirka_editor_state{}", track.to_string())); }

// Null when there is no list, no slot or a slot past the end. The pointer goes into the vector, so
// it must not be kept across a change of the list.
model::Clip* clip_at(std::vector<project::ClipState>* clips, std::optional<std::uint64_t> slot) {
    if (!clips || !slot || *slot >= clips->size()) return nullptr;
    return &(*clips)[*slot].clip;
}

// Checks the five mouse buttons ImGui tracks, so a stroke drawn with a button other than the left
// one counts as held too.
bool stroke_held() {
    for (int b = 0; b < 5; ++b)
        if (ImGui::IsMouseDown(b)) return true;
    return false;
}

// Empty bytes stand for a clip that holds no pattern, which is different from a pattern with empty
// steps.
document::SlotDrumPattern pattern_at(std::uint64_t slot, const std::optional<std::vector<std::uint8_t>>& bytes,
                                     double length) {
    return {static_cast<std::size_t>(slot), bytes, length};
}

// A pattern handed over from the song: written by the document with no step (without one, here).
void store_restored(ZirkaEditorState& state, const PatternPlace& place, commands::CommandSender& tx) {
    auto bytes = zirkan::encode_zirka_pattern(state.pattern);
    // Set before the clip is written, so follow_clip finds both equal and does not decode the same
    // pattern again.
    state.shown_bytes = bytes;
    model::Clip* clip = clip_at(place.clips, place.slot);
    if (!clip || !place.edits) {
        if (clip) clip->zirka_pattern_bytes = std::move(bytes);
        document::send_drum_pattern(tx, state.pattern, place.track);
        return;
    }
    // The same length goes into the before and the after: a restored pattern does not resize its
    // clip, unlike an edit through store_pattern.
    const auto length = clip->length;
    // When the document does not accept the change, the pattern is still sent to the engine
    // directly.
    if (!place.edits->apply_unstepped({place.track_id, {.drum_patterns = {document::drum_pattern_of(*place.slot, *clip)}},
                                       {.drum_patterns = {pattern_at(*place.slot, std::move(bytes), length)}}}))
        document::send_drum_pattern(tx, state.pattern, place.track);
}

// The clip's pattern, when it holds one that decodes.
std::optional<zirkan::Pattern> clip_pattern(const model::Clip& clip) {
    if (!clip.zirka_pattern_bytes) return std::nullopt;
    auto decoded = zirkan::decode_pattern_channels(*clip.zirka_pattern_bytes);
    if (!decoded) return std::nullopt;
    return std::move(*decoded);
}

// Acts when the selected slot differs from the one last seen: first the old clip receives what it
// lacks, then the new clip's pattern is shown and sent. Moving from slot 2 to no selection does
// the first half only and leaves the pattern in the editor.
void follow_selection(ZirkaEditorState& state, ZirkaHostInputs& in, const PatternPlace& place,
                      commands::CommandSender& tx) {
    const auto selected = in.selected_clip;
    auto& last = state.last_selected_clip;
    if (last && selected && *last == *selected) return;
    // A pattern the editor changed without giving it to its clip goes there before another is
    // shown; the engine plays it already.
    if (model::Clip* was = clip_at(in.clips, last)) {
        auto bytes = zirkan::encode_zirka_pattern(state.pattern);
        if (bytes != state.shown_bytes) {
            if (place.edits) {
                // Passes the old slot, not the place of the current selection; otherwise the
                // pattern would land in the newly selected clip.
                store_pattern(state, PatternPlace{in.clips, last, place.edits, place.track_id, place.track}, tx, false);
            } else {
                state.shown_bytes = bytes;
                was->zirka_pattern_bytes = std::move(bytes);
            }
        }
    }
    // Without a clip before or now, nothing was selected or left, so there is nothing to follow.
    if (!last && !selected) return;
    last = selected;
    const model::Clip* clip = clip_at(in.clips, selected);
    if (!clip) return;
    // A clip with no readable pattern leaves the editor's pattern and shown_bytes as they are, and
    // nothing is sent.
    if (auto pattern = clip_pattern(*clip)) {
        state.pattern = std::move(*pattern);
        state.shown_bytes = clip->zirka_pattern_bytes;
        document::send_drum_pattern(tx, state.pattern, place.track);
    }
}

// The selected clip came to hold another pattern than the one shown (an undo or a redo put it
// back, and told the engine): the editor shows it.
void follow_clip(ZirkaEditorState& state, ZirkaHostInputs& in) {
    // During a stroke the clip is being changed by the editor's own live edits, so reading it back
    // could replace the pattern under the user's hand.
    if (state.stroke) return;
    const model::Clip* clip = clip_at(in.clips, in.selected_clip);
    if (!clip || !clip->zirka_pattern_bytes || clip->zirka_pattern_bytes == state.shown_bytes) return;
    if (auto pattern = clip_pattern(*clip)) state.pattern = std::move(*pattern);
    // Updated even when decoding failed, so unreadable bytes are tried once and not again in each
    // frame.
    state.shown_bytes = clip->zirka_pattern_bytes;
}

// Fills the lists only while every one of them is empty; a single entry in one channel blocks the
// rest. Assignments for channels out of range are skipped, as are those past a channel's limit.
void fill_macro_lists(ZirkaEditorState& state, const std::vector<model::MacroAssignment>* assignments) {
    if (!assignments) return;
    for (const auto& list : state.macro_lists)
        if (!list.empty()) return;
    for (const auto& a : *assignments) {
        if (a.channel >= zirkan::kChannelCount) continue;
        auto& list = state.macro_lists[a.channel];
        if (list.size() >= kZirkaMacrosPerChannel) continue;
        list.push_back({a.name, a.local_param_id, a.min, a.max, a.log_scale});
    }
}

}  // namespace

// Writes the editor's pattern into its clip. With held set the change joins a running stroke;
// without it, it becomes a step at once, or ends a stroke that is still open. Without a clip only
// the engine hears of it.
void store_pattern(ZirkaEditorState& state, const PatternPlace& place, commands::CommandSender& tx, bool held) {
    auto bytes = zirkan::encode_zirka_pattern(state.pattern);
    // The clip's length is derived from the pattern, so editing the pattern can lengthen or
    // shorten the clip.
    const double length = commands::drum_pattern_length_beats(state.pattern);
    // What the editor showed before this change: the clip's own pattern, or, for a clip that
    // held none yet, the one the editor played for it.
    const auto shown = state.shown_bytes;
    state.shown_bytes = bytes;
    model::Clip* clip = clip_at(place.clips, place.slot);
    if (!clip) {
        document::send_drum_pattern(tx, state.pattern, place.track);
        return;
    }
    if (!place.edits) {
        clip->zirka_pattern_bytes = std::move(bytes);
        clip->length = length;
        document::send_drum_pattern(tx, state.pattern, place.track);
        return;
    }
    const std::uint64_t slot = *place.slot;
    const auto now = pattern_at(slot, clip->zirka_pattern_bytes ? clip->zirka_pattern_bytes : shown, clip->length);
    const auto after = pattern_at(slot, std::move(bytes), length);
    // A step covers one slot. If a stroke began on slot 2 and the change is for slot 3, the first
    // is closed before the second begins.
    if (held && state.stroke && state.stroke->slot != slot) finish_pattern_stroke(state, place);
    if (!held && !state.stroke) {
        document::action::RecordChange edit{place.track_id, {.drum_patterns = {now}}, {.drum_patterns = {after}}};
        // A clip that held no pattern yet goes back to the one the editor played for it, which
        // the record did not hold: the step names it as its before.
        if (clip->zirka_pattern_bytes) (void)place.edits->apply(std::move(edit));
        else (void)place.edits->finish_live(std::move(edit));
        return;
    }
    // Remembered only at the first change of a stroke. If it runs from P0 through P1 to P2, the
    // step still goes from P0 to P2.
    if (!state.stroke) state.stroke = ZirkaEditorState::PatternAtPress{slot, now.bytes, now.length};
    (void)place.edits->live({place.track_id, {.drum_patterns = {now}}, {.drum_patterns = {after}}});
    if (!held) finish_pattern_stroke(state, place);
}

// The stroke is taken out of the state first, so a second call does nothing. The slot is checked
// again because the clip list may have become shorter since the press. The step's after is read
// from the clip, not from the editor.
void finish_pattern_stroke(ZirkaEditorState& state, const PatternPlace& place) {
    const auto at_press = std::exchange(state.stroke, std::nullopt);
    if (!at_press || !place.edits || !place.clips || at_press->slot >= place.clips->size()) return;
    const model::Clip& clip = (*place.clips)[at_press->slot].clip;
    (void)place.edits->finish_live({place.track_id,
                                    {.drum_patterns = {pattern_at(at_press->slot, at_press->bytes, at_press->length)}},
                                    {.drum_patterns = {document::drum_pattern_of(at_press->slot, clip)}}});
}

ZirkaEditorState* zirka_editor_state(const Uuid& track) {
    return ui::memory().get_persisted<ZirkaEditorState>(state_key(track));
}

void zirka_editor_host(InstrumentPanelArgs& args, ZirkaHostInputs& in) {
    ZirkaEditorState& state =
        ui::memory().persisted_or<ZirkaEditorState>(state_key(args.track_id), [] { return ZirkaEditorState::make_default(); });

    const PatternPlace place{in.clips, in.selected_clip, args.edits, args.track_id, args.track};
    if (in.pending_pattern && *in.pending_pattern) {
        zirkan::Pattern pending = std::move(**in.pending_pattern);
        // A moved-from optional still counts as filled; without the reset the editor would be set
        // back again in the next frame.
        in.pending_pattern->reset();
        // The whole state starts anew, not just the pattern: page, channel and macro lists return
        // to their defaults.
        state = ZirkaEditorState::make_default();
        state.pattern = std::move(pending);
        // The queued pattern becomes the selected clip's own, so that following the selection
        // below does not put the clip's old pattern back over it. It comes from the song as the
        // engine plays it, not from an edit: no step takes it back.
        store_restored(state, place, args.command_tx);
        state.last_selected_clip = in.selected_clip;
    }
    // Has to run before follow_clip, which looks at the selected clip alone and would overwrite a
    // pattern the previous clip has not received yet.
    follow_selection(state, in, place, args.command_tx);
    follow_clip(state, in);
    fill_macro_lists(state, in.macro_assignments);

    // Lends the editor's own parameter values to the page in place of the panel's overrides. The
    // swap after the page undoes this, so the flag must have the same value at both.
    if (state.exchange_params) std::swap(state.stored_params, args.overrides);

    // Read before the keys are handled, so a zoom changed by a key takes effect in the next frame.
    // An attached panel is drawn at 1 whatever its stored zoom.
    const float z = args.detached ? args.zoom : 1.0f;
    if (ui::has_current_window()) args.zoom = zoom_after_keys(args.zoom, args.detached, ui::input());

    ImGui::BeginGroup();
    synth_panels::zirka_ui::PageContext page{z,
                               state,
                               args.command_tx,
                               args.track,
                               args.overrides,
                               zirka_palette[0],
                               args.detached,
                               args.zoom,
                               args.descriptors,
                               {zirka_palette[1], zirka_palette[2], zirka_palette[3], zirka_palette[4],
                                zirka_palette[5], zirka_palette[6]},
                               in.clips,
                               in.selected_clip,
                               in.macro_assignments,
                               args.file_dialogs,
                               args.file_picks,
                               args.track_id,
                               args.transport,
                               args.edits};
    synth_panels::zirka_ui::main_page(page);
    ImGui::EndGroup();
    // Checked after the page, so a change made in the frame of the release still belongs to the
    // stroke.
    if (state.stroke && !stroke_held()) finish_pattern_stroke(state, place);
    // Gives a fresh state something to compare with, and store_pattern a before for a clip that
    // holds no pattern yet.
    if (!state.shown_bytes) state.shown_bytes = zirkan::encode_zirka_pattern(state.pattern);

    if (state.exchange_params) std::swap(state.stored_params, args.overrides);
}

// A panel without drum inputs runs through the same code on default ones, which live only for this
// call.
void zirka_editor_host(InstrumentPanelArgs& args) {
    ZirkaHostInputs none;
    zirka_editor_host(args, args.drum_host ? *args.drum_host : none);
}

}  // namespace plix::synth_panels
