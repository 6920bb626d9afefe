/*
 * Draws and edits a drum rack as a step grid: a header with the settings shared by the pads, then
 * a row for each pad with its controls and step cells. Widgets change the rack in place and set
 * `changed`, but loading, clearing, removing and dropped files are only noted in RowRequests, so
 * the pad list keeps its size while the rows are drawn. The view state lives in the ui's persisted
 * memory and carries the paint mode that a stroke needs from frame to frame. The functions that
 * draw nothing cut slices, set samples and build or resize patterns.
 */
#include "piano_roll/drum_view.hpp"

#include "base/utf8.hpp"
#include "document/slice_pads.hpp"
#include "piano_roll/pointer_sweep.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/file_drop_targets.hpp"
#include "ui/painting.hpp"
#include "ui/response.hpp"
#include "ui/style.hpp"
#include "ui/text_input.hpp"
#include "ui/toggle_chip.hpp"
#include "ui/widget_log.hpp"
#include "ui/widgets.hpp"

#include <fmt/core.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <limits>

namespace plix::piano_roll::drum_view {

namespace {

constexpr std::array<const char*, 12> kNoteNames = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
// The order must match the values of model::StepResolution: drum_header casts between the enum and
// an index into this table.
constexpr std::array<const char*, 9> kResolutionLabels = {"1/4", "1/8", "1/8T", "1/8D", "1/16", "1/16T", "1/32", "1/32T", "1/64"};
constexpr ImU32 kMutedText = IM_COL32(0x9B, 0xA0, 0xAA, 0xFF);
constexpr ImU32 kBrightText = IM_COL32(0xEB, 0xEB, 0xF0, 0xFF);

// The key holds both track and clip, so the same clip number on two tracks keeps two separate
// states.
ImGuiID view_state_id(const Uuid& track, std::uint64_t clip) {
    return ui::memory_id(fmt::format("drum_view_state/{}/{}", track.to_string(), clip));
}

// Octaves count from -2: note 0 is C-2, 36 is C1 and 60 is C3.
std::string note_name(std::uint8_t n) { return fmt::format("{}{}", kNoteNames[n % 12], int(n / 12) - 2); }

float radius(float v) { return ui::corner_radius(v); }

// The first `n` characters (code points) of valid text.
std::string first_chars(const std::string& s, std::size_t n) {
    // Steps from lead byte to lead byte, so that a character of several bytes counts once and is
    // not split.
    std::size_t i = 0, count = 0;
    while (i < s.size() && count < n) {
        const auto c = static_cast<unsigned char>(s[i]);
        i += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        ++count;
    }
    // The last step can pass the end if the text stops inside a character, so the length is
    // clamped.
    return s.substr(0, std::min(i, s.size()));
}

std::size_t char_count(const std::string& s) {
    std::size_t n = 0;
    // Bytes of the form 10xxxxxx continue a character and are not counted; the rest each start
    // one.
    for (const char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// The pitch lane holds a note for each step, so code that changes a pad's note calls this as well,
// or the steps would keep the old pitch.
void set_pitch(model::StepSequencerData& seq, std::uint8_t note) { std::fill(seq.pitch.steps.begin(), seq.pitch.steps.end(), note); }

template <class T>
void fit(model::SequencerLane<T>& lane, std::size_t n, T fresh) {
    // Steps that still fit keep their values and added ones take `fresh`. The loop is reset to the
    // whole lane, so its end cannot point past the steps.
    lane.steps.resize(n, fresh);
    lane.loop_start = 0;
    lane.loop_end = static_cast<std::uint32_t>(n);
}

void label_in_box(std::string_view text, float w, float h, float size, ImU32 colour) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The Dummy takes the space in the layout and the text is painted over it, so a long text does
    // not push the next widget along.
    ImGui::Dummy(ImVec2(w, h));
    const ImVec2 t = ui::text_size(size, text);
    ui::paint_text(ImGui::GetWindowDrawList(), ImVec2(at.x + (w - t.x) * 0.5f, at.y + (h - t.y) * 0.5f), size, colour, text);
    ui::log_last_item(text);
}

void tooltip(const ui::Response& r, const std::string& text) {
    // The text goes through "%s" because it can hold a file path, whose percent signs must not be
    // read as a format.
    if (r.hovered) ImGui::SetTooltip("%s", text.c_str());
}

// The pad's controls: swatch, name and remove; mute, solo, note and sample.
void pad_strip(float z, model::DrumRackData& rack, std::size_t p, bool slice_mode, bool& changed, RowRequests& req,
               const std::string* failure) {
    auto& pad = rack.pads[p];
    const bool active = rack.active_pad == p;
    // This style stays pushed for the whole strip, so both ways out, the early one of slice mode
    // included, have to pop it.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(3 * z, 2 * z));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const auto swatch = ui::interact("swatch", ImVec2(11 * z, 13 * z), fmt::format("pad swatch {}", p + 1).c_str());
    dl->AddRectFilled(swatch.min, swatch.max, IM_COL32(pad.color[0], pad.color[1], pad.color[2], 255), radius(2 * z));
    // `active` was read before the click is handled, so the outline moves to a newly chosen pad in
    // the next frame.
    if (active) ui::stroke_rect(dl, swatch.min, swatch.max, kBrightText, radius(2 * z), 1.5f * z, ui::StrokePlace::Outside);
    if (swatch.clicked) rack.active_pad = p;
    ImGui::SameLine();
    ImGui::SetNextItemWidth(108 * z);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(2 * z, 1 * z));
    // Scales the field's font to 9.5 * z pixels: the wanted size over the present one, times the
    // scale already in force. With a present size of 13 at scale 1 and z at 1, that is about 0.73.
    ImGui::SetWindowFontScale(9.5f * z / ImGui::GetFontSize() * ImGui::GetCurrentWindow()->FontWindowScale);
    std::string& name = pad.name;
    // The field edits the string's own storage. The size passed includes the terminating null, and
    // the callback gets the string itself so that it can grow when the text outgrows its capacity.
    if (ImGui::InputText(
            "##name", name.data(), name.capacity() + 1, ImGuiInputTextFlags_CallbackResize,
            ui::resize_string,
            &name))
        changed = true;
    ImGui::SetWindowFontScale(1.0f);
    ImGui::PopStyleVar();
    ui::log_last_item(fmt::format("pad name {}", p + 1));
    ImGui::SameLine();
    const auto remove = ui::toggle_chip("✕##remove", false, 15 * z, 14 * z, z);
    tooltip(remove, "Remove pad");
    // Only noted here: erasing the pad now would invalidate `pad` and shift the rows still to be
    // drawn.
    if (remove.clicked) req.remove = p;

    if (ui::toggle_chip("M##mute", pad.mute, 15 * z, 14 * z, z).clicked) {
        pad.mute = !pad.mute;
        changed = true;
    }
    ImGui::SameLine();
    if (ui::toggle_chip("S##solo", pad.solo, 15 * z, 14 * z, z).clicked) {
        pad.solo = !pad.solo;
        changed = true;
    }
    ImGui::SameLine();
    // In slice mode the note is a plain label and the strip ends here, without note buttons or
    // sample chips.
    if (slice_mode) {
        label_in_box(note_name(pad.note), 26 * z, 14 * z, 9 * z, kMutedText);
        ImGui::PopStyleVar();
        return;
    }
    if (ui::toggle_chip("\u2212##note_down", false, 13 * z, 14 * z, z).clicked) {
        // Stops at 0, as an unsigned byte would otherwise wrap round to 255.
        pad.note = pad.note > 0 ? pad.note - 1 : 0;
        set_pitch(pad.seq, pad.note);
        changed = true;
    }
    ImGui::SameLine();
    label_in_box(note_name(pad.note), 26 * z, 14 * z, 9 * z, kBrightText);
    ImGui::SameLine();
    if (ui::toggle_chip("+##note_up", false, 13 * z, 14 * z, z).clicked) {
        // The sum is an int, so it is limited to 127, the top MIDI note, before it is narrowed to
        // a byte.
        pad.note = static_cast<std::uint8_t>(std::min(pad.note + 1, 127));
        set_pitch(pad.seq, pad.note);
        changed = true;
    }
    ImGui::SameLine();
    // An empty pad and a loaded one both ask for a file through the same request; the loaded one
    // also offers to clear its sample.
    if (!pad.sample) {
        const auto load = ui::toggle_chip("♪ load##load", false, 50 * z, 14 * z, z);
        tooltip(load, "Load a sample for this pad (or drag a file here)");
        if (load.clicked) req.load = p;
    } else {
        const auto load = ui::toggle_chip(sample_display_name(pad.sample->source_path) + "##load", true, 60 * z, 14 * z, z);
        tooltip(load, fmt::format("Sample: {}\nClick to replace", pad.sample->source_path));
        if (load.clicked) req.load = p;
        ImGui::SameLine();
        const auto clear = ui::toggle_chip("⌫##clear", false, 15 * z, 14 * z, z);
        tooltip(clear, "Clear sample (back to note mode)");
        if (clear.clicked) req.clear = p;
    }
    if (failure) {
        // The last load of this pad failed: the reason stays on the strip until a load succeeds.
        ImGui::SameLine();
        const auto mark = ui::interact("load_failure", ImVec2(10 * z, 14 * z), failure->c_str());
        ui::paint_text(dl, ImVec2(mark.min.x + 2 * z, mark.min.y), 10 * z, IM_COL32(0xFF, 0x50, 0x50, 0xFF), "!");
        tooltip(mark, *failure);
    }
    ImGui::PopStyleVar();
}

}  // namespace

DrumViewState read_drum_view_state(const Uuid& track, std::uint64_t clip) {
    // A clip with no stored state gets the defaults.
    if (const auto* s = ui::memory().get_persisted<DrumViewState>(view_state_id(track, clip))) return *s;
    return {};
}

void write_drum_view_state(const DrumViewState& state, const Uuid& track, std::uint64_t clip) {
    ui::memory().insert_persisted(view_state_id(track, clip), state);
}

void slice_equally(model::Clip& clip, const project::SampleCache& sample, std::uint16_t count) {
    // Without a sample, frames or a count the clip keeps the slices it has.
    if (!sample || sample->empty() || count == 0) return;
    // The buffer holds two values for each frame.
    const std::uint64_t frames = sample->size() / 2;
    if (frames == 0) return;
    // Never more slices than frames: each slice holds at least one frame and ends after it starts.
    const std::uint64_t n = std::min<std::uint64_t>(count, frames);
    // The division rounds down, which is why the last slice is treated apart below. Ten frames in
    // four slices give a length of 2 and starts at 0, 2, 4 and 6.
    const std::uint64_t len = std::max<std::uint64_t>(1, frames / n);
    auto& s = clip.sampler;
    s.slices.clear();
    for (std::uint64_t i = 0; i < n; ++i) {
        model::SliceMarker m;
        m.start_frame = i * len;
        // The last slice is given no end here: in the example the first three end at 2, 4 and 6,
        // and a computed end of 8 would leave out the two frames that remain.
        if (i + 1 < n) m.end_frame = std::min((i + 1) * len, frames);
        // Notes past the top of the keyboard stay on its top key.
        m.midi_note = static_cast<std::uint8_t>(std::min<std::uint64_t>(60 + i, 127));
        s.slices.push_back(std::move(m));
    }
    // Records the number of slices made, which is below the requested count when the sample has
    // fewer frames. It fits 16 bits because it never exceeds `count`.
    s.slice_mode = model::SliceEqual{static_cast<std::uint16_t>(n)};
}

bool sync_slice_rows(model::Clip& clip) { return document::pads_follow_slices(clip.drum_rack, clip.sampler.slices); }

// Returns false only when there is no pad at `index`. A load that fails also returns true, so the
// caller learns of it from `failure`, which may be null and is left untouched on success.
bool set_pad_sample(std::vector<model::DrumPad>& pads, std::size_t index, const std::string& path, const PadLoader& load,
                    std::string* failure) {
    if (index >= pads.size()) return false;
    // An empty loader is handled as a failed load, with a reason of its own.
    const PadLoad got = load ? load(path) : PadLoad{false, 0, "no sample loader"};
    auto& pad = pads[index];
    if (!got.ok) {
        // An unreadable file keeps the pad's sound and the project's record of it.
        if (failure) *failure = got.reason.empty() ? "the file could not be loaded" : got.reason;
        return true;
    }
    pad.sample = model::DrumPadSample{got.source_id, path, 0.0f};
    // Only an empty name or one that starts with "Pad ", as new_pad makes them, gives way to the
    // file's name; other names stay.
    if (pad.name.empty() || pad.name.starts_with("Pad ")) {
        const std::string stem = std::filesystem::path(path).stem().string();
        // A file name need not be valid UTF-8, and first_chars counts on valid text, so such a
        // stem leaves the name as it was.
        if (!stem.empty() && utf8::valid(stem)) pad.name = first_chars(stem, 14);
    }
    return true;
}

std::size_t pad_length(const model::StepSequencerData& seq) {
    // A loop end of 12 with 16 velocities and 16 mute flags gives 12. The floor of 1 below keeps
    // step_cells from taking the playhead modulo zero.
    const std::size_t n = std::min({static_cast<std::size_t>(seq.velocity.loop_end), seq.velocity.steps.size(), seq.muted.size()});
    return std::max<std::size_t>(n, 1);
}

// Brings the pads to one common length. Steps cut off are lost: going from 16 to 15 and back gives
// a fresh, muted step 16.
void resize_pad_patterns(std::vector<model::DrumPad>& pads, std::size_t n) {
    for (auto& pad : pads) {
        model::for_each_step_lane(pad.seq, pad.note, [n](auto& lane, auto fresh) { fit(lane, n, fresh); });
        // Added steps start muted, so a longer pattern gains silence and no new hits.
        pad.seq.muted.resize(n, true);
    }
}

model::DrumPad new_pad(const std::vector<model::DrumPad>& pads) {
    model::DrumPad pad;
    // The first pad gets note 36 and later ones the note above the highest in use: with 42 on top,
    // the new pad gets 43. Once 127 is taken, further pads share it.
    std::uint8_t note = 36;
    if (!pads.empty()) {
        const auto top = std::max_element(pads.begin(), pads.end(), [](const auto& a, const auto& b) { return a.note < b.note; })->note;
        note = static_cast<std::uint8_t>(std::min(top + 1, 127));
    }
    pad.name = fmt::format("Pad {}", pads.size() + 1);
    pad.note = note;
    pad.seq = model::StepSequencerData::make_default();
    set_pitch(pad.seq, note);
    // The default pattern is muted throughout, so a new pad plays nothing until steps are painted.
    std::fill(pad.seq.muted.begin(), pad.seq.muted.end(), true);
    return pad;
}

std::string sample_display_name(const std::string& path) {
    const auto cut = path.find_last_of("/\\");
    std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
    if (name.ends_with(".wav")) name.resize(name.size() - 4);
    // Names over nine characters keep eight and an ellipsis, so the result is never longer than
    // nine: "kick_808_long.wav" becomes "kick_808…".
    if (char_count(name) > 9) return first_chars(name, 8) + "…";
    return name;
}

// Resolution and length are shown from the first pad but written to all of them, so a change here
// also brings pads that differ into line.
void drum_header(bool slice_mode, float z, model::DrumRackData& rack, bool& changed, bool& show_plocks) {
    auto separator = [] {
        ImGui::SameLine(0, 6);
        ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
        ImGui::SameLine(0, 6);
    };
    ui::label_sized(slice_mode ? "SLICE DRUM MACHINE" : "DRUM MACHINE", 11 * z, kBrightText);
    separator();
    if (slice_mode) {
        ui::label_sized("rows = slices (SAMPLE tab to re-slice)", 8.5f * z, kMutedText);
    } else {
        const auto add = ui::toggle_chip("+ Pad", false, 46 * z, 16 * z, z);
        tooltip(add, "Add a drum pad");
        if (add.clicked) {
            rack.pads.push_back(new_pad(rack.pads));
            changed = true;
        }
    }
    separator();
    ui::label_sized("Res", 9 * z, kMutedText);
    ImGui::SameLine();
    const auto res = rack.pads.empty() ? static_cast<std::size_t>(model::StepResolution::Sixteenth)
                                       : static_cast<std::size_t>(rack.pads.front().seq.step_resolution);
    ImGui::SetNextItemWidth(54 * z);
    // A value outside the label table shows as "?" and does not index past its end.
    if (ImGui::BeginCombo("##drum_res", res < kResolutionLabels.size() ? kResolutionLabels[res] : "?")) {
        for (std::size_t k = 0; k < kResolutionLabels.size(); ++k) {
            if (ImGui::Selectable(kResolutionLabels[k], k == res)) {
                for (auto& pad : rack.pads) pad.seq.step_resolution = static_cast<model::StepResolution>(k);
                changed = true;
            }
        }
        ImGui::EndCombo();
    }
    ui::log_last_item("drum resolution");
    separator();
    ui::label_sized("Len", 9 * z, kMutedText);
    ImGui::SameLine();
    // A rack without pads shows 16, and the length never shows below 1.
    const std::size_t length = rack.pads.empty() ? 16 : std::max<std::size_t>(rack.pads.front().seq.velocity.loop_end, 1);
    if (ui::toggle_chip("\u2212##len_down", false, 14 * z, 15 * z, z).clicked && length > 1) {
        resize_pad_patterns(rack.pads, length - 1);
        changed = true;
    }
    ImGui::SameLine();
    ui::caption_label_bright(fmt::format("{}", length));
    ImGui::SameLine();
    if (ui::toggle_chip("+##len_up", false, 14 * z, 15 * z, z).clicked) {
        // The plus button stops at 64 steps.
        resize_pad_patterns(rack.pads, std::min<std::size_t>(length + 1, 64));
        changed = true;
    }
    separator();
    if (ui::toggle_chip(show_plocks ? "Hide p-locks" : "Edit p-locks ▸", show_plocks, 86 * z, 16 * z, z).clicked)
        show_plocks = !show_plocks;
}

namespace {

// Takes sRGB channels from 0 to 255 and returns the WCAG relative luminance, from 0 for black to 1
// for white. The curve must be undone first, since the weights hold for linear light.
double relative_luminance(double r, double g, double b) {
    const auto lin = [](double v) {
        const double s = std::clamp(v, 0.0, 255.0) / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
}

// The off steps' greys, the odd beats' the brighter: each stands out 3:1 from the panel behind the
// grid, and stays below the colours of the steps that are on.
constexpr ImU32 kOffStep = IM_COL32(112, 116, 124, 0xFF);
constexpr ImU32 kOffStepEvenBeat = IM_COL32(98, 102, 110, 0xFF);

// An on step reads as on: its pad's colour, shaded by its velocity, and lifted toward white where
// it would not stand 1.5 to 1 above the off steps' grey (a dark pad's colour would read as off).
ImU32 on_step_colour(std::array<std::uint8_t, 3> colour, double k) {
    // Unpacks the grey with ImGui's own shifts, because the channel order of a packed colour
    // depends on how ImGui is built.
    const double off = relative_luminance((kOffStep >> IM_COL32_R_SHIFT) & 0xFF, (kOffStep >> IM_COL32_G_SHIFT) & 0xFF,
                                          (kOffStep >> IM_COL32_B_SHIFT) & 0xFF);
    double r = colour[0] * k, g = colour[1] * k, b = colour[2] * k;
    // The 0.05 on both sides belongs to the contrast ratio's formula. Each pass moves the channels
    // a fifth of the way to 255, so a 0 goes to 51 and then to about 92; the hue fades gradually
    // and a colour that is bright enough is left alone. The limit of 16 bounds the loop.
    for (int i = 0; i < 16 && relative_luminance(r, g, b) + 0.05 < 1.5 * (off + 0.05); ++i) {
        r += (255.0 - r) * 0.2;
        g += (255.0 - g) * 0.2;
        b += (255.0 - b) * 0.2;
    }
    const auto ch = [](double v) { return static_cast<int>(std::clamp(v, 0.0, 255.0)); };
    return IM_COL32(ch(r), ch(g), ch(b), 255);
}

}  // namespace

// Draws one row of cells and paints on `seq`, returning whether a step changed. `paint_mode` is 1
// for a stroke that turns steps on, 0 for one that mutes them and 2 for none. The caller keeps it
// between frames and sets it to 2 on a new press before drawing its rows, as a reset in here would
// drop a stroke begun in a row above.
bool step_cells(const char* id, model::StepSequencerData& seq, std::array<std::uint8_t, 3> colour, std::size_t columns, float cell_w,
                float cell_h, float z, std::uint8_t& paint_mode, std::optional<double> playhead_beats) {
    bool changed = false;
    const std::size_t n = pad_length(seq);
    std::optional<std::size_t> column;
    if (playhead_beats) {
        const double step = model::step_length_beats(seq.step_resolution);
        const double q = step > 0 ? std::floor(*playhead_beats / step) : 0.0;
        std::int64_t c = 0;
        // Converting a double outside the 64-bit range is undefined, so the value is held at the
        // limits first, and a NaN leaves the column at 0.
        if (q >= 9.2233720368547758e18) c = std::numeric_limits<std::int64_t>::max();
        else if (q <= -9.2233720368547758e18) c = std::numeric_limits<std::int64_t>::min();
        else if (!std::isnan(q)) c = static_cast<std::int64_t>(q);
        const auto len = static_cast<std::int64_t>(n);
        // The remainder is taken twice because it keeps the sign in C++: with 16 steps, -1 becomes
        // 15 and 18 becomes 2, so a playhead before zero still lands inside the pattern.
        column = static_cast<std::size_t>(((c % len) + len) % len);
    }
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const bool pressed = ImGui::IsMouseClicked(ImGuiMouseButton_Left);
    const bool held = ImGui::IsMouseDown(ImGuiMouseButton_Left);
    const piano_roll::PointerSweep sweep = piano_roll::pointer_sweep();
    for (std::size_t i = 0; i < columns; ++i) {
        // The negative spacing of the first cell means the style's own gap to what stands before
        // it; later cells sit 2 * z apart.
        ImGui::SameLine(0, i == 0 ? -1.0f : 2 * z);
        const auto r = ui::interact(fmt::format("{}{}", id, i).c_str(), ImVec2(cell_w, cell_h), fmt::format("{} {}", id, i + 1).c_str());
        const ImVec2 a(r.min.x + z, r.min.y + z), b(r.max.x - z, r.max.y - z);
        const bool inside = i < n;
        if (r.visible) {
            // An off step is still a step: both shades of the alternating beats stand out from the
            // panel behind them (3:1 at least, the odd beats brighter), and only the cells past the
            // pad's length sink into it.
            const ImU32 cell = !inside ? IM_COL32(0x18, 0x1A, 0x1E, 0xFF) : (i / 4) % 2 == 0 ? kOffStep : kOffStepEvenBeat;
            dl->AddRectFilled(a, b, cell, radius(3 * z));
            if (inside && !seq.muted[i]) {
                // Velocity scales the brightness from 0.4 at 0 to 1.0 at 127, about 0.7 at 64, so
                // a soft step does not fade to black.
                const double k = 0.4 + 0.6 * std::min(1.0, seq.velocity.steps[i] / 127.0);
                dl->AddRectFilled(ImVec2(a.x + z, a.y + z), ImVec2(b.x - z, b.y - z), on_step_colour(colour, k), radius(2 * z));
                // The dot marks a step with a probability of 99 or less. This lane is not part of
                // pad_length, so its size is checked separately.
                if (i < seq.probability.steps.size() && seq.probability.steps[i] <= 99)
                    dl->AddCircleFilled(ImVec2(r.max.x - 4 * z, r.min.y + 4 * z), 1.6f * z, kBrightText);
            }
            if (inside && column && *column == i)
                ui::stroke_rect(dl, a, b, IM_COL32(0x4C, 0xD9, 0x64, 0xFF), radius(3 * z), 1.5f * z, ui::StrokePlace::Inside);
        }
        // A stroke takes its mode from the step it starts on and paints that change wherever it
        // goes, the cells it jumped over between two frames included.
        if (!inside) continue;
        // The cell pressed first stays the active item while the button is held, and ImGui would
        // then report the other cells as not hovered; the flag lets the stroke reach them.
        const bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
        if (pressed && hovered) paint_mode = seq.muted[i] ? 1 : 0;
        if (!held || paint_mode > 1) continue;
        if (!hovered && !sweep_crosses(sweep, r.min, r.max)) continue;
        // Flips a step only if it is not yet in the stroke's state, so a pointer resting on a cell
        // does not toggle it in each frame.
        if (seq.muted[i] == (paint_mode == 1)) {
            seq.muted[i] = !seq.muted[i];
            // A step turned on with velocity 0 would stay inaudible, so it gets 100; other
            // velocities are kept.
            if (!seq.muted[i] && seq.velocity.steps[i] == 0) seq.velocity.steps[i] = 100;
            changed = true;
        }
    }
    return changed;
}

void grid_rows(std::size_t columns, DrumViewState& view, float z, model::DrumRackData& rack, bool slice_mode, bool& changed,
               RowRequests& req, std::optional<double> playhead_beats) {
    const float cw = view.step_width * z, rh = view.row_height * z;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2 * z, 3 * z));
    // A blank as wide as the pad strips, so that the column numbers stand above their cells.
    ImGui::Dummy(ImVec2(196 * z, 12 * z));
    for (std::size_t i = 0; i < columns; ++i) {
        ImGui::SameLine(0, 2 * z);
        const bool bar = i % 4 == 0;
        label_in_box(fmt::format("{}", i + 1), cw, 12 * z, bar ? 8.5f * z : 7.5f * z, bar ? kBrightText : kMutedText);
    }
    // A press anywhere ends the last stroke: only one begun on a step starts a new one.
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) view.paint_mode = 2;
    // Read before the strips handle their clicks, so the dimming settles in the frame after a solo
    // button is pressed.
    const bool any_solo = std::any_of(rack.pads.begin(), rack.pads.end(), [](const auto& p) { return p.solo; });
    for (std::size_t p = 0; p < rack.pads.size(); ++p) {
        // The strips use the same widget ids in each row, so the pad index has to tell them apart.
        ImGui::PushID(static_cast<int>(p));
        const std::string* failure = nullptr;
        for (const auto& [pad, why] : view.load_failures)
            if (pad == p) failure = &why;
        const ImVec2 box_min = ImGui::GetCursorScreenPos();
        ImGui::BeginGroup();
        pad_strip(z, rack, p, slice_mode, changed, req, failure);
        ImGui::EndGroup();
        // The box is at least a row high, so the drop area and the dimming span the cells' height
        // even beside a lower strip.
        const float box_h = std::max(ImGui::GetItemRectMax().y - box_min.y, rh);
        // The strip box keeps its width whatever its chips take, so that the step columns line up.
        const float used = ImGui::GetItemRectMax().x - box_min.x;
        if (used < 196 * z) {
            ImGui::SameLine(0, 0);
            ImGui::Dummy(ImVec2(196 * z - used, 1));
        }
        const ImVec2 box_max(box_min.x + 196 * z, box_min.y + box_h);
        if (!slice_mode) {
            // The strip takes files dropped on it; in slice mode the rows are the sample's own.
            ui::offer_file_drop_target(box_min, box_max);
            if (ui::files_dragged_over(box_min, box_max))
                ui::stroke_rect(ImGui::GetWindowDrawList(), box_min, box_max, ui::colours::accent_green, ui::corner_radius(3 * z),
                                2 * z, ui::StrokePlace::Inside);
            if (auto path = ui::file_dropped_in(box_min, box_max)) req.dropped = std::pair{p, std::move(*path)};
        }
        // Painted after the strip, so it covers the controls; the step cells, drawn next, stay
        // undimmed.
        if (any_solo && !rack.pads[p].solo) ImGui::GetWindowDrawList()->AddRectFilled(box_min, box_max, IM_COL32(0, 0, 0, 0x6E));
        const auto colour = rack.pads[p].color;
        const std::string cells_id = fmt::format("pad {} step", p + 1);
        // The rows share one paint mode, so a stroke begun on one pad carries on across the
        // others. step_cells runs whatever `changed` already holds, since `|=` does not
        // short-circuit.
        changed |= step_cells(cells_id.c_str(), rack.pads[p].seq, colour, columns, cw, rh, z, view.paint_mode, playhead_beats);
        ImGui::PopID();
    }
    ImGui::PopStyleVar();
}

}  // namespace plix::piano_roll::drum_view
