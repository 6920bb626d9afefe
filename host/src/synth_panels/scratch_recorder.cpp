/*
 * Turns the movement of a jog control into a gesture curve that can be played, installed in a
 * slot, edited or exchanged as a file. Record arms the recorder, capture starts on the first
 * movement and gathers frames, and stop_capture thins them into the points of the preview; install
 * and discard reset everything. The recorder lives in UI memory by track identity, and load_state
 * hands out a copy, so a change lasts only once store_state has put it back. Playing a preview
 * borrows the engine's slot and the track's length, and the first play saves what both held so
 * that install or discard can settle them.
 */
#include "synth_panels/scratch_recorder.hpp"
#include "base/utf8.hpp"

#include "base/atomic_file.hpp"
#include "base/file_read.hpp"
#include "base/log.hpp"
#include "document/edit_inlet.hpp"
#include "document/record_difference.hpp"
#include "document/undo_history.hpp"
#include "model/scratch_file.hpp"
#include "document/scratch_curve_slots.hpp"
#include "synth_panels/scratch_working_copies.hpp"
#include "synths/scratch_deck/curve.hpp"
#include "synths/scratch_deck/scratch_deck.hpp"
#include "ui/app_memory.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/icons.hpp"
#include "ui/widgets.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cmath>
#include <utility>

namespace plix::synth_panels::scratch_deck::recorder {

namespace {

using model::CurvePoint;
using model::ScratchCurveSpec;
namespace cmd = commands::cmd;

constexpr ImU32 red = IM_COL32(0xff, 0x3b, 0x30, 255);
constexpr ImU32 green = IM_COL32(0x4c, 0xd9, 0x64, 255);
constexpr ImU32 grey_label = IM_COL32(0x9b, 0xa0, 0xaa, 255);
constexpr std::uint32_t length_param = 3;
constexpr std::uint8_t preview_velocity = 100;

// The key holds the track's identity and not its index, so a recording stays with its track when
// tracks are reordered.
ImGuiID recorder_key(const Uuid& track) {
    return ui::memory_id(fmt::format("scratch_deck_recorder#{}", track.to_string()));
}

// Seconds on ImGui's clock. The stop time set by play and the check in end_finished_preview must
// both use it.
float ui_clock() { return static_cast<float>(ImGui::GetTime()); }

// A missing value counts as 1 beat, and a stored one below 0.125 is raised to it: 0.05 reads as
// 0.125. The floor is the same as the lower bound in preview_length.
float length_beats(const std::map<std::uint32_t, float>& params) {
    const auto found = params.find(length_param);
    return found == params.end() ? 1.0f : std::max(found->second, 0.125f);
}

void tooltip(const char* text) {
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text);
}

bool coloured_button(const std::string& text, ImU32 colour) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    const bool clicked = ui::button(text.c_str());
    ImGui::PopStyleColor();
    return clicked;
}

// "Length (beats)" is one of the values the track saves with its deck: the document writes it
// into the track's record and tells the engine, with no step, as a drag's values go.
void write_length(DeckContext& ctx, document::ParamValue to) {
    if (!ctx.edits) return;
    // The flag beside the value says whether the track has an entry for it: with none, `held` is
    // {1.0, false}. play and install carry the same distinction in saved_length_set.
    const auto found = ctx.params.find(length_param);
    const document::ParamValue held =
        found == ctx.params.end() ? document::ParamValue{length_beats(ctx.params), false} : document::ParamValue{found->second, true};
    using Owner = document::ParamAddress::Owner;
    (void)ctx.edits->live({Owner::Instrument, ctx.track, 0, {}, length_param}, held, to);
}

void release_preview(ScratchRecorder& r, DeckContext& ctx) {
    // Callers need not check first: without a sounding preview this does nothing. The note
    // released is the one that play started, which stays right when the active slot has changed
    // since.
    if (!r.playing) return;
    (void)ctx.command_tx.try_send(cmd::LiveNoteOff{ctx.track, r.playing_note});
    r.playing = false;
}

void send_curve(DeckContext& ctx, std::uint8_t slot, const ScratchCurveSpec& curve) {
    (void)document::send_curve(ctx.command_tx, ctx.track, slot, curve);
}

// The curve the slot plays now as the editor holds it; a slot never edited plays its factory gesture.
ScratchCurveSpec slot_curve(const Uuid& track, std::uint8_t slot) {
    auto& copies = curve_editor::working_copies();
    return document::has_working_copy(copies, track, slot) ? document::working_copy(copies, track, slot)
                                                               : document::factory_curve(slot);
}

void set_slot_curve(const Uuid& track, std::uint8_t slot, ScratchCurveSpec curve) {
    document::store_working_copy(curve_editor::working_copies(), track, slot, std::move(curve));
}

// Titled for what the dialog does: without a title the native dialog would name a project.
app::FileFilter gesture_filter(std::string title, std::string suggested) {
    return app::FileFilter{"ScratchDeck gesture", "scratch", {"json"}, std::move(title), std::move(suggested)};
}

// The gesture's name from the file chosen for it: the name without its last extension (the whole
// name when no dot follows its first character).
std::string gesture_name(const std::string& path) {
    // "spin.v2.json" gives "spin.v2", and ".json" stays ".json". A name that is not valid UTF-8 is
    // replaced by "Recorded".
    const std::string file = std::filesystem::path(path).filename().string();
    const auto dot = file.rfind('.');
    const std::string stem = dot == std::string::npos || dot == 0 ? file : file.substr(0, dot);
    return utf8::valid(stem) ? stem : "Recorded";
}

// The dialogs answer in a later frame, taken by this track's recorder.
std::string export_purpose(const Uuid& track) { return fmt::format("scratch gesture export {}", track.to_string()); }
// Kept apart from the export purpose so that a path chosen for saving is never taken as a file to
// load.
std::string import_purpose(const Uuid& track) { return fmt::format("scratch gesture import {}", track.to_string()); }

void ask(DeckContext& ctx, const std::string& purpose, app::FileFilter filter, app::FileAction action) {
    if (ctx.file_picks) (void)ctx.file_picks->ask(ctx.file_dialogs, purpose, filter, action);
}

// The gesture the recorder holds when the file is chosen is what is written.
void save_gesture_file(const ScratchRecorder& r, const std::string& path) {
    // Tested again although the button tests it too: the dialog answers in a later frame, and
    // install or discard may have emptied the points by then.
    if (r.points.size() < 2) {
        log::warn("[ScratchDeck] The gesture was discarded before {} was chosen: nothing exported", path);
        return;
    }
    ScratchCurveSpec spec = ScratchCurveSpec::make_default();
    spec.name = gesture_name(path);
    spec.category = "User";
    spec.position = r.points;
    spec.gain = {{0.0f, 1.0f}, {1.0f, 1.0f}};
    // The duration is stored with the curve so that a later load can preview it at the recorded
    // speed.
    const model::ScratchRecording recording{std::max(r.duration_sec, 0.0f), std::move(spec)};
    // Written beside the target and renamed over it, so a failed export keeps a file that was there.
    (void)write_file_atomically(path, model::scratch_file::write_recording(recording));
}

void load_gesture_file(ScratchRecorder& r, const std::string& path) {
    // Each failure returns before the recorder is touched, so an unreadable file or one with fewer
    // than two position points leaves the present gesture and state as they were.
    auto text = read_text_file(path, model::scratch_file::max_file_bytes);
    if (!text) return;
    auto file = model::scratch_file::read_gesture(*text);
    if (!file || file->spec.position.size() < 2) return;
    r.points = file->spec.position;
    // A file without a duration gives 0, which makes preview_length keep the track's present
    // length.
    r.duration_sec = std::max(file->duration_sec.value_or(0.0f), 0.0f);
    r.state = RecorderState::Preview;
}

// Distance of p from the line through a and b; from a itself when the two coincide.
float distance_to_chord(CurvePoint p, CurvePoint a, CurvePoint b) {
    const float dx = b.u - a.u, dy = b.q - a.q;
    const float l2 = dx * dx + dy * dy;
    // A chord this short has no usable direction, and dividing by its length would blow up the
    // result.
    if (l2 < 1e-12f) return std::hypot(p.u - a.u, p.q - a.q);
    // The cross product divided by the chord's length. For p = (0.5, 1) and a chord from (0, 0) to
    // (1, 0) it is |-1| / 1 = 1.
    return std::abs(dy * p.u - dx * p.q + b.u * a.q - b.q * a.u) / std::sqrt(l2);
}

void play(ScratchRecorder& r, DeckContext& ctx, std::uint8_t slot) {
    // Saved by the first play and kept by later ones. By a second play the track's length is
    // already the preview's, and "Edit in editor" may have put the recording into the working
    // copy, so saving again would lose the originals.
    if (!r.saved_curve) {
        r.saved_curve = slot_curve(ctx.track_id, slot);
        r.saved_length = length_beats(ctx.params);
        r.saved_length_set = ctx.params.contains(length_param);
        r.saved_slot = slot;
    }
    // Curve and length go out before the note that is to play them. The curve goes to the engine
    // alone; the editor's working copy keeps what it had.
    send_curve(ctx, slot, recorded_spec(r.points, slot));
    const float tempo = std::max(ctx.bpm, 1.0f);
    const float length = preview_length(r.duration_sec, tempo, length_beats(ctx.params));
    write_length(ctx, {length, true});
    // Slot 0 plays note 60 and slot 11, the highest active_slot returns, plays note 71.
    const auto note = static_cast<std::uint8_t>(60 + slot);
    (void)ctx.command_tx.try_send(cmd::LiveNoteOn{ctx.track, note, preview_velocity});
    r.playing = true;
    r.playing_note = note;
    // Beats turned back into seconds, with a tenth of a second to spare: 4 beats at 120 BPM end
    // after 2.1 s.
    r.stop_at = ui_clock() + length * 60.0f / tempo + 0.1f;
}

void install(ScratchRecorder& r, DeckContext& ctx, std::uint8_t slot) {
    // Must come before the reset at the end, which forgets the note that is sounding.
    release_preview(r, ctx);
    // What the slot held before this gesture: a preview has already put the gesture into the
    // engine's slot, so the curve saved before it is the one an undo brings back.
    ScratchCurveSpec before = r.saved_curve && r.saved_slot == slot ? *r.saved_curve : slot_curve(ctx.track_id, slot);
    // The preview ran in another slot than the one chosen now, so that slot gets its own curve
    // back in the engine.
    if (r.saved_curve && r.saved_slot != slot) send_curve(ctx, r.saved_slot, *r.saved_curve);
    ScratchCurveSpec after = recorded_spec(r.points, slot);
    send_curve(ctx, slot, after);
    set_slot_curve(ctx.track_id, slot, after);
    // One step of the history, as any other curve edit: undo brings the slot's old curve back, and
    // the length the previews left with it.
    const std::size_t steps_before = ctx.curve_steps ? ctx.curve_steps->size() : 0;
    document::record_curve_step(ctx.curve_steps, ctx.track_id, slot, std::move(before), std::move(after));
    // The length stays as the preview left it, unlike in discard, so undo has to know about the
    // change.
    const auto now = ctx.params.find(length_param);
    // The count must have grown, or back() would be an older, unrelated step and the length would
    // be attached to that. Nothing is added when the length equals a saved value that was set.
    if (r.saved_curve && ctx.curve_steps && ctx.curve_steps->size() > steps_before && now != ctx.params.end() &&
        (!r.saved_length_set || now->second != r.saved_length)) {
        auto& step = ctx.curve_steps->back();
        const document::ValueAt at{document::ParamAddress::Owner::Instrument, 0, {}, length_param};
        // If the track had no length and the preview wrote 4, the step goes from {1, false} to {4,
        // true}.
        step.before.values.push_back({at, {r.saved_length, r.saved_length_set}});
        step.after.values.push_back({at, {now->second, true}});
    }
    r = ScratchRecorder{};
}

void discard(ScratchRecorder& r, DeckContext& ctx) {
    release_preview(r, ctx);
    // Without a saved curve no preview was played, so neither the engine's slot nor the length was
    // changed and there is nothing to put back.
    if (r.saved_curve) {
        send_curve(ctx, r.saved_slot, *r.saved_curve);
        // Passes the saved flag too, so a length the track did not have before is handed back as
        // not set.
        write_length(ctx, {r.saved_length, r.saved_length_set});
    }
    r = ScratchRecorder{};
}

}  // namespace

// Returns a copy, or a fresh recorder when the track has none stored.
ScratchRecorder load_state(const Uuid& track) {
    const auto* held = ui::memory().get_temp<ScratchRecorder>(recorder_key(track));
    return held ? *held : ScratchRecorder{};
}

void store_state(const Uuid& track, const ScratchRecorder& state) {
    ui::memory().insert_temp(recorder_key(track), state);
}

// Takes one jog reading and returns true when it was kept as a frame. While armed, readings of up
// to 0.001 either way are ignored, so time starts at the first real movement, which becomes the
// frame at 0. `now` must come from the same clock in every call.
bool capture(ScratchRecorder& r, float jog, float now) {
    if (r.state == RecorderState::Armed && std::abs(jog) > 0.001f) {
        r.state = RecorderState::Recording;
        r.capture_start = now;
        r.frames = {{0.0f, jog}};
        return true;
    }
    // A full recording refuses further frames but stays in Recording until stop_capture is called.
    if (r.state != RecorderState::Recording || r.frames.size() >= max_frames) return false;
    // Once recording, readings of a resting jog are kept as well, so pauses remain part of the
    // gesture.
    r.frames.push_back({std::max(now - r.capture_start, 0.0f), jog});
    return true;
}

// Reduces the frames to the points that shape the curve, by the Ramer-Douglas-Peucker method: the
// point farthest from a chord is kept if it lies beyond the tolerance, and the two halves are then
// treated alike. Fewer than two frames give a flat curve at 0.
std::vector<CurvePoint> thin(std::span<const CaptureFrame> frames) {
    const std::size_t n = frames.size();
    if (n < 2) return {{0.0f, 0.0f}, {1.0f, 0.0f}};
    // The floor avoids dividing by zero when the frames share one time. Otherwise times become
    // fractions of the last one: 0, 1, 2 and 4 s give u = 0, 0.25, 0.5 and 1.
    const float d = std::max(frames.back().t, 0.001f);
    std::vector<CurvePoint> p(n);
    for (std::size_t i = 0; i < n; ++i)
        p[i] = {std::clamp(frames[i].t / d, 0.0f, 1.0f), std::clamp(frames[i].jog, -1.0f, 1.0f)};
    std::vector<bool> kept(n, false);
    // The ends are never tested against a chord, so they have to be marked here; the result
    // therefore has at least two points.
    kept.front() = kept.back() = true;
    // An explicit stack, right-hand halves first: at most 600 points, so the cost stays bounded.
    std::vector<std::pair<std::size_t, std::size_t>> stack{{0, n - 1}};
    while (!stack.empty()) {
        const auto [s, e] = stack.back();
        stack.pop_back();
        // Neighbouring indices have no point between them.
        if (e <= s + 1) continue;
        std::size_t best = s + 1;
        // Below any distance, so the first inner point is taken even when it lies exactly on the
        // chord.
        float best_distance = -1.0f;
        for (std::size_t i = s + 1; i < e; ++i) {
            const float dist = distance_to_chord(p[i], p[s], p[e]);
            if (dist > best_distance) best_distance = dist, best = i;
        }
        // With points (0, 0), (0.5, 0.8) and (1, 0) the middle one is 0.8 from the chord; beyond
        // the tolerance it is kept and splits the range. Within the tolerance, all inner points of
        // the range are dropped. Both halves are shorter than the range they came from, so the
        // loop ends.
        if (best_distance > thinning_tolerance) {
            kept[best] = true;
            stack.push_back({s, best});
            stack.push_back({best, e});
        }
    }
    std::vector<CurvePoint> out;
    for (std::size_t i = 0; i < n; ++i)
        if (kept[i]) out.push_back(p[i]);
    // The floor on the duration can leave the last point short of the end: a last time of 0.0005 s
    // gives u = 0.5. Pinning both ends makes the curve span 0 to 1.
    out.front().u = 0.0f;
    out.back().u = 1.0f;
    return out;
}

void stop_capture(ScratchRecorder& r) {
    // The frames are left in place, as the preview's label still shows how many there were.
    r.points = thin(r.frames);
    r.duration_sec = r.frames.empty() ? 0.0f : r.frames.back().t;
    r.state = RecorderState::Preview;
}

float preview_length(float duration_sec, float tempo_bpm, float present_length) {
    // Written as a negation so that a NaN duration also keeps the present length.
    if (!(duration_sec > 0.01f)) return present_length;
    // Seconds to beats: 2 s at 120 BPM is 4 beats, while 30 s would be 60 and is cut to 32.
    return std::clamp(duration_sec * std::max(tempo_bpm, 1.0f) / 60.0f, 0.125f, 32.0f);
}

ScratchCurveSpec recorded_spec(std::span<const CurvePoint> points, std::uint8_t slot) {
    ScratchCurveSpec spec = ScratchCurveSpec::make_default();
    // Slots count from 0 in the code and from 1 in what the user reads.
    spec.name = fmt::format("Recorded \u00b7 slot {}", slot + 1);
    spec.category = "User";
    spec.position.assign(points.begin(), points.end());
    // A recording holds jog movement and no gain, so the gain is 1 throughout.
    spec.gain = {{0.0f, 1.0f}, {1.0f, 1.0f}};
    return spec;
}

std::uint8_t active_slot(const std::map<std::uint32_t, float>& params) {
    const auto found = params.find(9);
    // NaN has to be caught here: std::clamp would let it through, and converting it to an integer
    // is undefined.
    if (found == params.end() || std::isnan(found->second)) return 0;
    // Rounded and then limited to the twelve slots: 2.6 gives 3, 40 gives 11 and -1 gives 0.
    return static_cast<std::uint8_t>(std::clamp(std::round(found->second), 0.0f, 11.0f));
}

// Draws the row for the state the recorder had at the start of the call; a button that changes the
// state shows its effect in the next frame. `right_edge` is a screen coordinate, as it is compared
// with the cursor's screen position.
void recorder_ui(ScratchRecorder& r, DeckContext& ctx, float right_edge) {
    const std::uint8_t slot = active_slot(ctx.params);
    ImGui::PushID("scratch_recorder");
    ImGui::PushFont(ui::current_window().shared().fonts.font(11));
    // The preview's controls do not fit the card in one line: what does not fit goes on the next.
    const auto next = [&](std::string_view text) {
        // The last argument leaves out whatever follows "##", so the hidden "##preview" does not
        // count towards the button's width.
        const float w = ImGui::CalcTextSize(text.data(), text.data() + text.size(), true).x +
                        2 * ImGui::GetStyle().FramePadding.x;
        ImGui::SameLine();
        if (ImGui::GetCursorScreenPos().x + w > right_edge) ImGui::NewLine();
    };
    ui::bold_label("RECORDER", 11, grey_label);
    ImGui::SameLine(0, 6);
    switch (r.state) {
        case RecorderState::Idle: {
            if (coloured_button("\u25cf Record", ui::palette::red_label)) {
                r.state = RecorderState::Armed;
                r.frames.clear();
                r.points.clear();
            }
            tooltip("Arm the recorder. Then drag the JOG pad \u2014 the gesture is captured and decimated into a "
                    "new curve.");
            const std::string load = fmt::format("{} Load", ui::icons::text(ui::icons::folder_open));
            next(load);
            if (ui::button(load.c_str()))
                ask(ctx, import_purpose(ctx.track_id), gesture_filter("Import Scratch Gesture", {}), app::FileAction::Open);
            tooltip("Load a previously saved scratch gesture (*.scratch JSON). It appears as a preview you can play "
                    "or commit to a slot.");
            break;
        }
        case RecorderState::Armed:
            // The text font has no small play sign; the one of the Play button stands for it.
            ui::label("\u25b6 Armed \u2014 drag JOG to start", red);
            next("Cancel");
            // A plain reset is enough: play is reached from Preview alone, so no curve or length
            // has been borrowed yet.
            if (ui::button("Cancel")) r = ScratchRecorder{};
            break;
        case RecorderState::Recording:
            ui::label(fmt::format("\u25cf REC \u00b7 {} frames", r.frames.size()), red);
            next("Stop");
            if (ui::button("Stop")) stop_capture(r);
            break;
        case RecorderState::Preview: {
            ui::label(fmt::format("Preview \u00b7 {} raw \u2192 {} points", r.frames.size(), r.points.size()), green);
            const char* play_text = r.playing ? "\u25a0 Stop##preview" : "\u25b6 Play##preview";
            next(play_text);
            if (ui::button(play_text)) {
                if (r.playing) release_preview(r, ctx);
                else play(r, ctx, slot);
            }
            tooltip("Play the captured gesture once through the currently loaded sample at the same wall-clock tempo "
                    "as the original recording. Temporarily adjusts CURVE LENGTH so the playback timing matches "
                    "exactly what you performed \u2014 you can still tweak it afterwards.");
            const std::string install_text = fmt::format("Save \u2192 slot {}", slot + 1);
            next(install_text);
            if (ui::button(install_text.c_str())) {
                install(r, ctx, slot);
                // install has just reset the recorder, so the rest of the row must not be drawn:
                // its buttons would work on an empty list of points.
                break;
            }
            tooltip("Permanently install this gesture into the active bank slot AND load it into the main curve "
                    "editor so you can refine it further (move points, add/remove nodes, fine-tune with Shift).");
            next("\u270f Edit in editor");
            // Changes the editor's working copy and nothing else: no curve is sent to the engine
            // and no undo step is recorded here.
            if (ui::button("\u270f Edit in editor")) set_slot_curve(ctx.track_id, slot, recorded_spec(r.points, slot));
            tooltip("Load this gesture into the main curve editor WITHOUT overwriting the bank slot's persisted "
                    "curve. Lets you tweak a recording before committing it.");
            const std::string save_text = fmt::format("{} Save file\u2026", ui::icons::text(ui::icons::floppy_disk));
            next(save_text);
            if (ui::button(save_text.c_str()) && r.points.size() >= 2)
                ask(ctx, export_purpose(ctx.track_id), gesture_filter("Export Scratch Gesture", "gesture.scratch"),
                    app::FileAction::Save);
            tooltip("Export the gesture to a *.scratch JSON file. Can be loaded later from any ScratchDeck instance.");
            next("Discard");
            if (ui::button("Discard")) discard(r, ctx);
            break;
        }
    }
    // Whatever the row shows by now: a cancelled dialog leaves no answer and changes nothing.
    if (ctx.file_picks) {
        if (auto path = ctx.file_picks->take(export_purpose(ctx.track_id))) save_gesture_file(r, *path);
        if (auto path = ctx.file_picks->take(import_purpose(ctx.track_id))) load_gesture_file(r, *path);
    }
    ImGui::PopFont();
    ImGui::PopID();
}

// Ends the note once its time is up. The borrowed curve and length stay in place until install or
// discard, so the gesture can be played again.
void end_finished_preview(ScratchRecorder& r, DeckContext& ctx) {
    if (!r.playing) return;
    if (ui_clock() >= r.stop_at) {
        release_preview(r, ctx);
        // Stored here because the recorder passed in is a copy; otherwise the next load_state
        // would still report a playing preview.
        store_state(ctx.track_id, r);
    } else {
        // Keeps frames coming while the note sounds. A window that draws just on input might
        // otherwise reach the stop time without anyone checking it.
        ui::repaint().request_repaint_after(std::chrono::milliseconds(16));
    }
}

}  // namespace plix::synth_panels::scratch_deck::recorder
