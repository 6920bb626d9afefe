// The sample editor's header row: title, playback and trigger mode, slicing, direction, root and
// pitch, and the waveform's zoom buttons. It edits the record in place and raises the change
// flag; the zoom buttons change only the view.

#include "device_chain/sample_editor_parts.hpp"

#include "sampler/slicer.hpp"
#include "ui/buttons.hpp"
#include "ui/icons.hpp"
#include "ui/widgets.hpp"

#include <fmt/core.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>

namespace plix::device_chain::sample_editor {

namespace {

// Lays out one row of controls from left to right, each of which reads the sampler record, offers
// a copy for editing and writes back a change that the user made. Because the record is updated at
// once, controls further right already see a new mode or direction in the same frame. The slice
// button replaces the whole slice list with the result of build_slices, which turns the chosen
// slicing mode into gapless, numbered slices. The zoom group comes last, since it takes the width
// left over to sit at the right edge.
constexpr ImU32 muted = IM_COL32(0x9b, 0xa0, 0xaa, 255);

// The trailing SameLine leaves the cursor on the row, so whatever is drawn next continues beside
// the line.
void divider() {
    ImGui::SameLine(0, 8);
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    ImGui::SameLine(0, 8);
}

// Refers to the item submitted last, so it has to be called right after its control. The text goes
// through "%s" so that a percent sign in it is not read as a format.
void tooltip(const char* text) {
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text);
}

// A drop-down of fixed width; true when an entry other than the current one was chosen.
template <class Names>
bool combo(const char* id, float width, const std::string& face, const Names& entries, int& current) {
    // The closed box shows face, which may say more than the entry does, such as "Equal (16)" for
    // "Equal". current is overwritten just when a different entry is clicked; an index outside the
    // list marks no entry.
    ImGui::SetNextItemWidth(width);
    bool picked = false;
    const bool open = ImGui::BeginCombo(id, face.c_str());
    ui::log_last_item(face);
    if (open) {
        for (int i = 0; i < static_cast<int>(entries.size()); ++i) {
            const std::string entry = entries[static_cast<std::size_t>(i)];
            if (ImGui::Selectable(entry.c_str(), i == current) && i != current) {
                current = i;
                picked = true;
            }
            ui::log_last_item(entry);
        }
        ImGui::EndCombo();
    }
    return picked;
}

// Counts octaves so that 0 is C-2, 36 is C1, 60 is C3 and 127 is G8. n must not be negative,
// because the remainder would then index before the table.
std::string note_name(int n) {
    static const char* names[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    return fmt::format("{}{}", names[n % 12], n / 12 - 2);
}

// A whole-number drag value kept in range; true when the user changed it.
bool drag_whole(const char* id, int& value, float speed, int lo, int hi, const std::string& format, float width) {
    ImGui::SetNextItemWidth(width);
    // An out-of-range value is shown at the nearest limit but stays as stored until the user edits
    // it.
    int shown = std::clamp(value, lo, hi);
    // AlwaysClamp applies the limits to typed numbers as well as to dragging.
    const bool edited = ImGui::DragInt(id, &shown, speed, lo, hi, format.c_str(), ImGuiSliderFlags_AlwaysClamp);
    ui::log_last_item(id + 2);  // without the leading "##", so that it can be found
    if (edited) value = std::clamp(shown, lo, hi);
    return edited;
}

// Written as !(rate > 0) so that NaN also ends as 0. The upper test compares with 2^32, to which
// the float constant rounds; converting a float from there on to 32 bits would be undefined.
std::uint32_t rate_hz(float rate) {
    if (!(rate > 0)) return 0;
    if (rate >= 4294967295.0f) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(rate);
}

// The same guard for 64 bits: NaN and negative positions become frame 0, and anything from 2^64 up
// becomes the largest frame number.
std::uint64_t saturating_frame(double v) {
    if (!(v > 0)) return 0;
    if (v >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(v);
}

// Zoom is counted in frames per point, so a smaller number means a closer view. The percentage
// gets a slot as wide as its longest text, which keeps the buttons from moving under the pointer
// while the number changes.
void zoom_group(std::uint64_t frame_total, float& zoom, double& scroll) {
    const float frames = static_cast<float>(frame_total);
    const std::string sample = "99999%";
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const float label_w = ImGui::CalcTextSize(sample.c_str()).x;
    const float button_w = 18 + ImGui::GetStyle().FramePadding.x * 2;
    const float fit_w = 20 + ImGui::GetStyle().FramePadding.x * 2;
    const float group_w = label_w + 4 + button_w * 2 + spacing + 4 + fit_w;
    // Puts the cursor back on the row first, so that the available width is what remains of this
    // row. The gap below then pushes the group to the right edge, or leaves normal spacing when
    // the row is already full.
    ImGui::SameLine();
    const float avail = ImGui::GetContentRegionAvail().x;
    ImGui::SameLine(0, std::max(avail - group_w, spacing));
    const ImVec2 label_at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(label_w, ImGui::GetFrameHeight()));
    ImGui::SameLine(0, 4);
    // Without a sample the zoom stays where it is: zooming out to a frame count of 0 would give
    // the waveform view zero frames per point to divide by.
    const bool has_sample = frame_total > 0;
    if (ui::zoom_icon_button(true, "zoom_in")) {
        // One frame per point is the closest view: repeated clicks from 3 give 2, 1.33 and then 1.
        if (has_sample) zoom = std::max(zoom / 1.5f, 1.0f);
    }
    tooltip("Zoom in");
    ImGui::SameLine();
    if (ui::zoom_icon_button(false, "zoom_out")) {
        // Zooming out stops when the whole sample would fit on one point; the outer max keeps the
        // result at 1 or more.
        if (has_sample) zoom = std::max(std::min(zoom * 1.5f, frames), 1.0f);
    }
    tooltip("Zoom out");
    ImGui::SameLine(0, 4);
    if (ui::icon_button_corners_out(20, "zoom_fit")) {
        if (has_sample) {
            zoom = fit_zoom(frame_total, avail - fit_w - spacing);
            scroll = 0.0;
        }
    }
    tooltip("Zoom to fit entire sample");
    // Measured against a view of 800 points: 48000 frames at zoom 60 read 100%, at zoom 30 they
    // read 200%. The limit keeps the text within the reserved slot.
    const float percent = std::min(frames / (std::max(zoom, 1.0f) * 800.0f) * 100.0f, 99999.0f);
    const std::string label = fmt::format("{:.0f}%", percent);
    const ImVec2 after = ImGui::GetCursorScreenPos();
    // The label is drawn last, back in its slot, so that it shows the zoom after this frame's
    // clicks. The cursor is then restored for whatever follows the group.
    ImGui::SetCursorScreenPos(label_at);
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + ImGui::GetStyle().FramePadding.y);
    ui::label(label);
    ui::log_last_item(label);
    ImGui::SetCursorScreenPos(after);
}

}  // namespace

// Frames per point that show the whole sample: 480000 frames on 800 points give 600. Widths under
// 100 count as 100, which also covers a zero or negative width, and short samples stay at 1.
float fit_zoom(std::uint64_t frames, float width) {
    return std::max(static_cast<float>(frames) / std::max(width, 100.0f), 1.0f);
}

// Builds a new list without touching the record. Whatever the mode finds, the steps at the end add
// a slice at frame 0 where needed, order the list and number it. Manual mode has no branch and so
// yields one slice over the whole sample; a sample without frames yields an empty list.
std::vector<model::SliceMarker> build_slices(const model::SliceMode& mode, float sensitivity,
                                             std::optional<float> original_bpm, std::span<const float> samples,
                                             std::uint64_t frames, float sample_rate) {
    std::vector<model::SliceMarker> out;
    if (frames == 0) return out;
    const std::uint32_t rate = rate_hz(sample_rate);
    if (std::holds_alternative<model::SliceTransient>(mode)) {
        out = sampler::detect_slices(samples, rate, sensitivity);
        for (auto& m : out) {
            // Detected slices are set to the full velocity range and no choke group, whatever the
            // detector filled in.
            m.vel_min = 0;
            m.vel_max = 127;
            m.choke_group = 0;
        }
    } else if (const auto* eq = std::get_if<model::SliceEqual>(&mode)) {
        // A count of zero is treated as one, which keeps the division below defined.
        const std::uint64_t n = std::max<std::uint64_t>(eq->count, 1);
        // The division drops the remainder, and the last slice takes it up: 10 frames in 3 slices
        // start at 0, 3 and 6, and the last one runs to 10.
        const std::uint64_t seg = frames / n;
        for (std::uint64_t i = 1; i <= n; ++i) {
            model::SliceMarker m;
            m.start_frame = (i - 1) * seg;
            m.name = fmt::format("Slice {}", i);
            out.push_back(std::move(m));
        }
    } else if (const auto* beat = std::get_if<model::SliceBeatDivision>(&mode)) {
        const double bpm = original_bpm ? static_cast<double>(*original_bpm) : 120.0;
        // Frames per slice, with the divisor splitting one beat: at 48000 Hz, 120 bpm and divisor
        // 8, a beat has 24000 frames and a slice 3000. The position adds up as a double and is cut
        // to whole frames per marker, so rounding doesn't build up.
        const double step = static_cast<double>(rate) * 60.0 / bpm / static_cast<double>(beat->divisor);
        double position = 0.0;
        // The limit ends the loop even when the step is too small to reach the end of the sample;
        // the last marker's slice then covers the rest.
        for (std::size_t i = 0; i < 129; ++i) {
            const std::uint64_t start = saturating_frame(position);
            if (start >= frames) break;
            model::SliceMarker m;
            m.start_frame = start;
            m.name = fmt::format("Beat {}", i + 1);
            out.push_back(std::move(m));
            position += step;
            // A tempo of zero makes the step infinite. The marker at frame 0 is kept and the loop
            // ends before the position is used again.
            if (!std::isfinite(position)) break;
        }
    }
    // Audio before the first marker would otherwise belong to no slice. This also supplies the
    // single slice when nothing was found.
    if (out.empty() || out.front().start_frame != 0) {
        model::SliceMarker lead;
        lead.midi_note = 36;
        out.insert(out.begin(), lead);
    }
    if (out.size() >= 2)
        std::stable_sort(out.begin(), out.end(),
                         [](const model::SliceMarker& a, const model::SliceMarker& b) { return a.start_frame < b.start_frame; });
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Notes rise from 36, one per slice. The slice at index 91 reaches 127, and all later ones
        // share that note.
        out[i].midi_note = static_cast<std::uint8_t>(std::min<std::size_t>(36 + i, 127));
        // Each slice ends where the next begins, which is why the list has to be sorted before
        // this loop.
        out[i].end_frame = i + 1 < out.size() ? out[i + 1].start_frame : frames;
    }
    return out;
}

// Leaves changed alone unless something was edited, so the caller can collect edits from several
// parts of the editor in one flag.
void header(model::SamplerData& s, std::span<const float> samples, float sample_rate, float& zoom, double& scroll,
            bool& changed) {
    const std::uint64_t frames = frame_count(samples);
    ui::label_sized("Sample Editor", 16);  // the heading size of the application's pages
    ui::log_last_item("Sample Editor");
    ImGui::SameLine(0, 16);

    ImGui::TextUnformatted("Mode:");
    ImGui::SameLine();
    const std::string one_shot = fmt::format("{} One-Shot", ui::icons::text(0xE3D0));
    const std::array<std::string, 6> modes = {one_shot, "Loop", "Slice", "Gate", "Granular", "Warp"};
    int mode = static_cast<int>(s.playback_mode);
    // The list index is cast straight to PlaybackMode, so the names must stay in the order of its
    // values. Just the text on the closed box is clamped for a stored number outside the six.
    if (combo("##sample_mode", 100, modes[static_cast<std::size_t>(std::clamp(mode, 0, 5))], modes, mode)) {
        s.playback_mode = static_cast<model::PlaybackMode>(mode);
        changed = true;
    }
    divider();

    ImGui::TextUnformatted("Trigger:");
    tooltip("Auto: clip plays when the playhead crosses it (audio-clip style).\nMIDI: silent until a MIDI/piano-roll "
            "note triggers it (instrument style).");
    ImGui::SameLine();
    const bool automatic = s.trigger_mode == model::TriggerMode::Auto;
    // The explicit size keeps the selectable as wide as its word; by default it would stretch over
    // the rest of the row.
    if (ImGui::Selectable("Auto", automatic, 0, ImGui::CalcTextSize("Auto")) && !automatic) {
        s.trigger_mode = model::TriggerMode::Auto;
        changed = true;
    }
    ui::log_last_item("Auto");
    tooltip("Clip auto-plays without MIDI notes.");
    ImGui::SameLine();
    if (ImGui::Selectable("MIDI", !automatic, 0, ImGui::CalcTextSize("MIDI")) && automatic) {
        s.trigger_mode = model::TriggerMode::Midi;
        changed = true;
    }
    ui::log_last_item("MIDI");
    tooltip("Silent until a MIDI/piano-roll note triggers it.");
    divider();

    if (s.playback_mode == model::PlaybackMode::Slice) {
        ImGui::TextUnformatted("Slice:");
        ImGui::SameLine();
        std::string face = "Manual";
        if (std::holds_alternative<model::SliceTransient>(s.slice_mode)) face = "Transient";
        else if (const auto* e = std::get_if<model::SliceEqual>(&s.slice_mode)) face = fmt::format("Equal ({})", e->count);
        else if (const auto* b = std::get_if<model::SliceBeatDivision>(&s.slice_mode)) face = fmt::format("Beat 1/{}", b->divisor);
        const std::array<std::string, 4> kinds = {"Transient", "Equal", "Beat Division", "Manual"};
        // The index of the variant's alternative serves as the list position, so the names, the
        // variant and the switch below must keep one order.
        int kind = static_cast<int>(s.slice_mode.index());
        if (combo("##slice_kind", 100, face, kinds, kind)) {
            // A new kind starts from fixed values, 16 equal parts or an eighth of a beat. The
            // existing slices stay until the button further right rebuilds them.
            switch (kind) {
                case 0: s.slice_mode = model::SliceTransient{}; break;
                case 1: s.slice_mode = model::SliceEqual{16}; break;
                case 2: s.slice_mode = model::SliceBeatDivision{8}; break;
                default: s.slice_mode = model::SliceManual{}; break;
            }
            changed = true;
        }
        if (std::holds_alternative<model::SliceTransient>(s.slice_mode)) {
            ImGui::SameLine(0, 4);
            ImGui::TextUnformatted("Sens:");
            ImGui::SameLine();
            ImGui::SetNextItemWidth(80);
            float sens = s.transient_sensitivity;
            if (ImGui::SliderFloat("##sens", &sens, 0.05f, 1.0f, "")) s.transient_sensitivity = sens;
            ui::log_last_item("Sens");
        }
        ImGui::SameLine();
        // Rebuilding replaces the list as a whole, including slices edited by hand. The count to
        // the right is read afterwards and shows the new number.
        if (ui::icon_button(0xE6B6, 20, "auto_slice") && !samples.empty()) {
            s.slices = build_slices(s.slice_mode, s.transient_sensitivity, s.original_bpm, samples, frames, sample_rate);
            changed = true;
        }
        ui::log_last_item("Auto-detect slices");
        tooltip("Auto-detect slices");
        ImGui::SameLine();
        const std::string count = fmt::format("{} slices", s.slices.size());
        ImGui::TextUnformatted(count.c_str());
        ui::log_last_item(count);
        divider();
    }
    if (s.playback_mode == model::PlaybackMode::Loop) {
        ui::label_sized(fmt::format("{} Drag green markers on waveform", ui::icons::text(0xE094)), 10, muted);
        divider();
    }
    if (s.playback_mode == model::PlaybackMode::Gate) {
        // The keyboard pictograph of the label is one the text font lacks: the keys glyph of the
        // icon font stands in for it.
        ui::label_sized(fmt::format("{} Plays while key held, release triggers envelope", ui::icons::text(ui::icons::piano_keys)),
                        10, muted);
        divider();
    }
    // Older records kept the backward direction in its own flag.
    if (s.reverse) {
        // The conversion stands before the direction control, so that control shows the converted
        // value. An explicit backward or ping-pong mode wins over the old flag. Clearing the flag
        // makes this happen once, and changed reports the converted record.
        if (s.loop_mode == model::LoopMode::Forward) s.loop_mode = model::LoopMode::Backward;
        s.reverse = false;
        changed = true;
    }
    ImGui::TextUnformatted("Dir:");
    ImGui::SameLine();
    const std::array<std::string, 3> faces = {">> Fwd", "<< Rev", "<> Ping"};
    const std::array<std::string, 3> directions = {">> Forward", "<< Reverse", "<> Ping-Pong"};
    int dir = std::clamp(static_cast<int>(s.loop_mode), 0, 2);
    if (combo("##direction", 80, faces[static_cast<std::size_t>(dir)], directions, dir)) {
        s.loop_mode = static_cast<model::LoopMode>(dir);
        changed = true;
    }
    // This is a warning without any effect on the settings. It is tested after the direction
    // control and so appears in the frame in which the direction is changed.
    if (s.playback_mode == model::PlaybackMode::Warp && s.loop_mode != model::LoopMode::Forward &&
        s.warp_mode != model::WarpMode::Repitch) {
        ImGui::SameLine();
        const std::string warning = "\u26a0 reverse \u2192 Repitch only";
        ui::label_sized(warning, 10, IM_COL32(0xff, 0x3b, 0x30, 255));
        ui::log_last_item(warning);
        tooltip("Vocoder warp modes (Beats/Tones/Texture/Complex) play forward only.\nUse Repitch warp mode for "
                "reverse, or set direction to Forward.");
    }

    ImGui::SameLine(0, 8);
    ImGui::TextUnformatted("Root:");
    ImGui::SameLine();
    int root = s.root_note;
    // note_name needs a valid note, so the name comes from a clamped copy. Together with the
    // number the box reads, for example, "C3 60".
    const int shown_root = std::clamp(root, 0, 127);
    if (drag_whole("##root", root, 0.1f, 0, 127, note_name(shown_root) + " %d", 70)) {
        s.root_note = static_cast<std::uint8_t>(root);
        changed = true;
    }
    ImGui::SameLine(0, 4);
    ImGui::TextUnformatted("Pitch:");
    ImGui::SameLine();
    int pitch = s.pitch_shift;
    if (drag_whole("##pitch", pitch, 0.1f, -48, 48, "%d st", 60)) {
        // drag_whole has limited the value to -48 to 48, and fine tuning below to -100 to 100, so
        // both fit the signed 8-bit fields without loss.
        s.pitch_shift = static_cast<std::int8_t>(pitch);
        changed = true;
    }
    ImGui::SameLine();
    int fine = s.fine_tune;
    if (drag_whole("##fine", fine, 0.5f, -100, 100, "%d ct", 60)) {
        s.fine_tune = static_cast<std::int8_t>(fine);
        changed = true;
    }
    zoom_group(frames, zoom, scroll);
}

}  // namespace plix::device_chain::sample_editor
