/*
 * Draws the convolution reverb's page and remembers for each effect slot its impulse response,
 * waveform peaks, trim and running load. A picked or dropped file goes to start_ir_load, whose
 * background job leaves its result in a shared cell; poll_ir_load empties the cell on a later
 * frame and hands the samples to install_ir, which updates the slot and the page state. The state
 * keeps the whole response and trimming shortens just the copy that is sent, so the handle can be
 * pulled out again. The panel gets its state through ir_page_state, which discards a response that
 * no longer matches the slot's path.
 */
#include "devices/fx/panels.hpp"

#include "ui/color.hpp"

#include "base/job_registry.hpp"
#include "base/utf8.hpp"
#include "builtin_fx/convolution_ir.hpp"
#include "commands/areas/effect_chain.hpp"
#include "ui/context.hpp"
#include "ui/icons.hpp"
#include "ui/painting.hpp"
#include "devices/param_controls.hpp"
#include "ui/response.hpp"
#include "ui/track_memory.hpp"
#include "ui/widgets.hpp"

#include <imgui.h>

#include <fmt/format.h>
#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <thread>
#include <tuple>

namespace plix::devices::fx {

namespace {

constexpr ImU32 kGreen = IM_COL32(76, 217, 100, 255);

// A track's slot goes by the track's place and identity, so that a track moved into another's
// place does not take its response; a bus's and the master's by their place. The responses are the open project's:
// another project's reverb at the same place must not show, trim or be sent one of them, nor
// receive a load started before it opened.
using IrKey = SlotStateKey;
// The type under which the app memory keeps the map. A std::map leaves its elements in place when
// others are added, so the references ir_slot_state hands out outlive new entries.
struct IrStates {
    std::map<IrKey, IrSlotState> states;
};
ImGuiID ir_states_id() { return ui::memory_id("convolution_ir_pages"); }
// Drops the states of all slots at once; the next ir_states call starts an empty map.
void forget_ir_states(ui::AppMemory& memory) { memory.remove<IrStates>(ir_states_id()); }
std::map<IrKey, IrSlotState>& ir_states() {
    ui::AppMemory& memory = ui::memory();
    if (auto* all = memory.get_persisted<IrStates>(ir_states_id())) return all->states;
    // Reached when no map exists yet, on first use or after forget_ir_states, so the registration
    // goes with each creation of the map.
    ui::register_track_memory(memory, "convolution_ir_pages", forget_ir_states);
    return memory.persisted_or<IrStates>(ir_states_id(), [] { return IrStates{}; }).states;
}

// The response as the trim handle leaves it: its first `trim` part, the whole one when untrimmed.
std::shared_ptr<const std::vector<float>> trimmed(const std::vector<float>& samples, float trim,
                                                  const std::shared_ptr<const std::vector<float>>& whole) {
    const std::size_t count = trimmed_ir_length(samples.size(), trim);
    // An untrimmed response is shared instead of copied, so `whole` has to own the very samples
    // passed in.
    if (count >= samples.size()) return whole;
    return std::make_shared<const std::vector<float>>(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(count));
}

void send_ir(FxPanelArgs& a, std::shared_ptr<const std::vector<float>> samples, const std::string& name) {
    // A target without an effect chain has nowhere to send to, and the call does nothing.
    if (const auto chain = chain_owner(a.target))
        (void)a.tx.try_send(commands::cmd::SetEffectImpulseResponse{*chain, name, std::move(samples), a.slot_index});
}

// Dashes `dash` long along the rectangle's outline, clockwise from its top-left corner, drawn and
// skipped in turn.
void dashed_outline(ImDrawList* dl, ImVec2 mn, ImVec2 mx, float dash, ImU32 colour, float width) {
    // A zero dash would never advance the loop below; written this way the test also stops NaN.
    if (!(dash > 0.0f)) return;
    const ImVec2 corners[5] = {mn, ImVec2(mx.x, mn.y), mx, ImVec2(mn.x, mx.y), mn};
    bool drawing = true;
    // Carried over from side to side, so the pattern runs round the corners: with dashes of 10, a
    // side of 25 ends after 5 points of a dash and the next side draws the other 5.
    float left = dash;  // what remains of the current dash or gap
    for (int e = 0; e < 4; ++e) {
        const ImVec2 a = corners[e], b = corners[e + 1];
        const float len = std::hypot(b.x - a.x, b.y - a.y);
        // A side of length 0 skips this loop, and with it the divisions by len.
        for (float pos = 0.0f; pos < len;) {
            const float step = std::min(left, len - pos);
            auto at = [&](float d) { return ImVec2(a.x + (b.x - a.x) * d / len, a.y + (b.y - a.y) * d / len); };
            if (drawing) dl->AddLine(at(pos), at(pos + step), colour, width);
            pos += step;
            left -= step;
            if (left <= 0.0f) {
                drawing = !drawing;
                left = dash;
            }
        }
    }
}

}  // namespace

// "/irs/hall.wav" gives "hall.wav". A path that ends in a slash, or a name that is not valid
// UTF-8, gets the general text.
std::string conv_ir_caption(const std::optional<std::string>& ir_path) {
    if (!ir_path) return "IR loaded";
    const std::string name = std::filesystem::path(*ir_path).filename().string();
    return !name.empty() && utf8::valid(name) ? name : "IR loaded";
}

// Creates a blank state on first access. The track id is part of the key for tracks alone; other
// targets leave it empty, whatever the caller passes.
IrSlotState& ir_slot_state(const FxParamTarget& target, std::uint64_t slot, const std::string& track_id) {
    const bool track = target.tag == FxParamTarget::Tag::Track;
    return ir_states()[{static_cast<int>(target.tag), target.index, track ? track_id : std::string(), slot}];
}

IrSlotState& ir_page_state(const FxPanelArgs& a) {
    IrSlotState& state = ir_slot_state(a.target, a.slot_index, a.track_id);
    // The slot's path can change without this page, and samples kept for the old path would then
    // be shown and trimmed as if they were the new one's. A running load and its error text are
    // left alone.
    if (state.samples && state.response_of != a.slot.ir_path) {
        state.samples.reset();
        state.peaks.clear();
        state.trim = 1.0f;
        state.dragging = false;
        state.response_of.reset();
    }
    return state;
}

void follow_ir_slots(const commands::EffectChainTarget& chain, const std::function<std::int64_t(std::int64_t)>& renumber) {
    if (!ui::has_current_window()) return;
    auto* all = ui::memory().get_persisted<IrStates>(ir_states_id());
    // Looks the map up without creating it: with no states there is nothing to renumber.
    if (!all) return;
    follow_slot_states(all->states, chain, renumber);
}

std::vector<float> ir_peaks(const std::vector<float>& samples, std::size_t count) {
    // The loudest of every second sample (the left channel of the stereo response) per column.
    std::vector<float> peaks;
    // Two samples make a frame; an odd one at the end is ignored.
    const std::size_t frames = samples.size() / 2;
    if (frames == 0) return peaks;
    // No more columns than frames, so none stays empty. At least one column has to be asked for.
    count = std::min(count, frames);
    peaks.assign(count, 0.0f);
    for (std::size_t f = 0; f < frames; ++f) {
        // Spreads the frames evenly: with 1000 frames and 300 columns, frame 3 falls in column 0,
        // frame 4 in column 1 and frame 999 in column 299.
        const std::size_t column = f * count / frames;
        peaks[column] = std::max(peaks[column], std::fabs(samples[2 * f]));
    }
    return peaks;
}

void start_ir_load(IrSlotState& state, std::string path, float engine_rate) {
    auto cell = std::make_shared<IrLoadCell>();
    // A new load replaces the cell of an earlier one. The earlier job keeps its own cell alive and
    // its result is never looked at, so the last file chosen wins.
    state.pending = cell;
    state.pending_path = path;
    state.error.clear();
    const auto rate = static_cast<std::uint32_t>(engine_rate);
    // The job captures the cell, the path and the rate but not the state, which may be gone by the
    // time it finishes.
    const bool started = jobs::program_jobs().start("ir-decode", [cell, path = std::move(path), rate] {
        // Decodes before taking the lock, so the page waits no longer than a move takes.
        auto decoded = builtin_fx::load_impulse_response(path, rate);
        std::lock_guard lock(cell->mutex);
        cell->result = std::move(decoded);
    });
    // A job that could not start reports through the same cell, and poll_ir_load shows it like a
    // failed decode.
    if (!started) {
        std::lock_guard lock(cell->mutex);
        cell->result = Result<std::vector<float>>(Error{"no decoding thread"});
    }
}

// Returns true while the job is still running, which the panel uses to ask for another frame; a
// finished, failed or absent load returns false.
bool poll_ir_load(FxPanelArgs& a, IrSlotState& state) {
    if (!state.pending) return false;
    std::optional<Result<std::vector<float>>> result;
    {
        std::lock_guard lock(state.pending->mutex);
        // Takes the result out under the lock, so each is handled once.
        result.swap(state.pending->result);
    }
    if (!result) return true;  // still decoding
    // Released after the lock's scope has closed, since this may destroy the cell and its mutex.
    // Doing it before the error check ends the loading state on failure too.
    state.pending.reset();
    if (!result->ok()) {
        // The response that plays and the path the project saves stay as they were.
        state.error = fmt::format("Could not load impulse response: {}", result->error());
        return false;
    }
    auto samples = std::make_shared<const std::vector<float>>(std::move(result->value()));
    // Has to come before the samples are moved away in the next call.
    std::vector<float> peaks = ir_peaks(*samples, 300);
    install_ir(a, state, std::move(samples), state.pending_path, std::move(peaks), true);
    return false;
}

void install_ir(FxPanelArgs& a, IrSlotState& state, std::shared_ptr<const std::vector<float>> samples,
                const std::string& name, std::vector<float> peaks, bool send) {
    // What the engine played until now, which the step's undo gives it back: the response as
    // trimmed, none when the page had none for this effect.
    std::shared_ptr<const std::vector<float>> playing;
    // Read before the slot and the state change below; the paths must match, or the samples belong
    // to another response.
    if (state.samples && state.response_of == a.slot.ir_path) playing = trimmed(*state.samples, state.trim, state.samples);
    // Without a chain, or when nothing is to be sent, just the slot's path and the page state
    // change.
    const auto chain = send ? chain_owner(a.target) : std::nullopt;
    if (chain) load_impulse_response(a.slot, *chain, a.slot_index, name, std::move(playing), samples, a.tx, a.sample_rate);
    else a.slot.ir_path = name;
    // Has to equal the slot's path, or ir_page_state throws the new response away on the next
    // frame.
    state.response_of = name;
    state.peaks = std::move(peaks);
    state.samples = std::move(samples);
    // A new response starts untrimmed, whatever the handle was set to before.
    state.trim = 1.0f;
}

void conv_ir_area(FxPanelArgs& a, IrSlotState& state, const ConvPageHooks* hooks) {
    const ui::Response r = ui::interact("ir_area", ImVec2(180, 130), "ir_area");
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float left = r.min.x, top = r.min.y, right = r.max.x, bottom = r.max.y;
    const float w = right - left, h = bottom - top, centre = 0.5f * (top + bottom);
    // The tests run from left to right: missing hooks end it, and the host is asked for a dragged
    // file only while the mouse is over the area.
    const bool hovering_drop = hooks && hooks->dragged_file && ImGui::IsMouseHoveringRect(r.min, r.max) &&
                               hooks->dragged_file().has_value();
    if (hovering_drop) {
        dl->AddRect(r.min, r.max, kGreen, 4, 0, 2.5f);
        // The file is taken in the frame the button is released over the area. The return below
        // keeps the drop from also reaching the trim handle.
        if (ImGui::IsMouseReleased(ImGuiMouseButton_Left) && hooks->take_dragged_file)
            if (auto path = hooks->take_dragged_file()) start_ir_load(state, *path, a.sample_rate);
        return;
    }
    dl->AddRect(r.min, r.max, IM_COL32(55, 58, 65, 255), 3, 0, 1);
    if (state.peaks.empty()) {
        // Each dash or gap is a 32nd of the area's outline, 620 / 32 = 19.4 points.
        dashed_outline(dl, ImVec2(left + 4, top + 4), ImVec2(right - 4, bottom - 4), 2 * (w + h) / 32,
                       IM_COL32(55, 60, 70, 255), 1);
        const char* text = state.pending ? "Loading IR\u2026" : "Drop audio file here";
        const ImVec2 ts = ui::text_size(11, text);
        ui::paint_text(dl, ImVec2(0.5f * (left + right - ts.x), centre - 0.5f * ts.y), 11, ui::palette::dim, text);
        return;
    }
    // The waveform has 4 points of margin on both sides: a trim of 0.5 in a width of 180 puts the
    // handle at left + 4 + 86.
    const float trim_x = left + 4 + std::clamp(state.trim, 0.0f, 1.0f) * (w - 8);
    const auto n = static_cast<float>(state.peaks.size());
    for (std::size_t i = 0; i < state.peaks.size(); ++i) {
        const float x = left + 4 + static_cast<float>(i) * (w - 8) / n;
        // A peak of 1 reaches 45% of the height up and down, or 58.5 points of 130.
        const float amp = std::fabs(state.peaks[i]) * 0.45f * h;
        dl->AddLine(ImVec2(x, centre - amp), ImVec2(x, centre + amp), IM_COL32(76, 217, 100, x <= trim_x ? 180 : 35), 1);
    }
    if (state.trim < 0.999f) dl->AddRectFilled(ImVec2(trim_x, top), ImVec2(right, bottom), IM_COL32(0, 0, 0, 120));
    // Without samples there is nothing to cut, so the handle is left out even when peaks are
    // shown.
    if (state.samples) {
        const ImU32 amber = IM_COL32(255, 165, 50, 255);
        dl->AddLine(ImVec2(trim_x, top + 2), ImVec2(trim_x, bottom - 2), amber, 1.5f);
        dl->AddTriangleFilled(ImVec2(trim_x, top + 7), ImVec2(trim_x - 5, top + 2), ImVec2(trim_x + 5, top + 2), amber);
        ui::current_window().widgets.record(0, "ir_trim_handle", ImVec2(trim_x - 2, top), ImVec2(trim_x + 2, bottom), false,
                                            state.dragging);
        const ImVec2 mouse = ImGui::GetIO().MousePos;
        const bool near_handle = std::fabs(mouse.x - trim_x) <= 10;
        if ((r.hovered && near_handle) || state.dragging) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
        // A drag starts with a press within 10 points of the handle; pressing elsewhere and
        // sliding onto it does not grab it.
        if (r.held && !state.dragging && ImGui::IsMouseClicked(ImGuiMouseButton_Left) && near_handle) state.dragging = true;
        if (state.dragging) {
            if (ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
                // Inverts the trim_x formula, so the handle follows the mouse, which may leave the
                // area during a drag. The lower limit of 5% keeps the response from being trimmed
                // to nothing.
                state.trim = std::clamp((mouse.x - left - 4) / (w - 8), 0.05f, 1.0f);
            } else {
                // The shortened copy is sent once, on release, and not for each movement. The
                // samples in the state stay whole, and the name sent is still the slot's path.
                state.dragging = false;
                const std::size_t count = trimmed_ir_length(state.samples->size(), state.trim);
                auto list = std::make_shared<const std::vector<float>>(
                    state.samples->begin(), state.samples->begin() + static_cast<std::ptrdiff_t>(count));
                send_ir(a, std::move(list), a.slot.ir_path.value_or(""));
            }
        }
    }
    const std::string caption = conv_ir_caption(a.slot.ir_path);
    const ImVec2 cs = ui::text_size(9, caption);
    ui::paint_text(dl, ImVec2(0.5f * (left + right - cs.x), top + 4), 9, IM_COL32(155, 160, 170, 255), caption);
}

std::string conv_trim_caption(float trim) {
    // Decided on the rounded value: 0.994 reads "Trim: 99%", while 0.996 already reads "Full IR".
    const long pct = std::lround(trim * 100);
    return pct < 100 ? fmt::format("Trim: {}%", pct) : "Full IR";
}

void conv_reverb_panel(FxPanelArgs& a, const ConvPageHooks* hooks) {
    ImGui::PushID("conv_reverb_panel");
    // Comes before polling and drawing, so neither works with a response of another path.
    IrSlotState& state = ir_page_state(a);
    // Polling stops when a load ends, well or badly; while it runs the window repaints.
    if (poll_ir_load(a, state) && hooks && hooks->repaint_after_ms) hooks->repaint_after_ms(80);
    // When the header returns true the rest of the page is left out; the id still has to be popped
    // on this way out.
    if (reverb_mode_header(a, state.samples.get(), state.trim)) {
        ImGui::PopID();
        return;
    }
    FxParamContext ctx = param_context(a);
    // Appends the defaults the slot lacks and leaves existing values alone. It relies on rising
    // indices without gaps: a list of one value takes the default of index 1, then that of index
    // 2.
    for (const auto& d : ctx.defaults)
        if (a.slot.values.size() == d.index) a.slot.values.push_back(d.default_value);
    // The waveform on the left, the knobs and the Load button beside it, the Generate button
    // below: the page fits a card.
    ImGui::BeginGroup();
    conv_ir_area(a, state, hooks);
    if (!state.peaks.empty()) {
        ui::label_sized(conv_trim_caption(state.trim), 9, IM_COL32(200, 165, 80, 255));
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Drag the amber handle on the waveform to trim the IR length.");
    } else if (!state.pending) {
        ui::label_sized("Use a room impulse response, not a music file.", 9, ui::palette::dim);
    }
    if (!state.error.empty()) {
        // Wraps long messages at the waveform's width, so they do not push the knobs aside.
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 180);
        ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(255, 107, 107, 255));
        // The message goes in as an argument, because a percent sign in a file name would
        // otherwise be read as a format.
        ImGui::TextWrapped("%s", state.error.c_str());
        ImGui::PopStyleColor();
        ImGui::PopTextWrapPos();
        ui::log_last_item(state.error);
    }
    ImGui::EndGroup();
    ImGui::SameLine(0, 8);
    ImGui::BeginGroup();
    devices::param_knob_cell_fx(ctx, {"Wet", 0}, 26);
    ImGui::SameLine();
    devices::param_knob_cell_fx(ctx, {"PreGain", 1}, 26);
    ImGui::Dummy(ImVec2(0, 6));
    // Read after the waveform area, so a file dropped in this frame already disables the button
    // and changes its label.
    const bool loading = static_cast<bool>(state.pending);
    const bool can_pick = hooks && hooks->pick_file;
    ImGui::BeginDisabled(loading || !can_pick);
    const std::string label =
        loading ? ui::icons::text(ui::icons::timer) + "  Loading IR\u2026" : ui::icons::text(ui::icons::folder_open) + "  Load IR\u2026";
    if (ui::button(label.c_str()) && can_pick) hooks->pick_file.open();
    ImGui::EndDisabled();
    if (hooks)
        if (auto path = hooks->pick_file.taken()) start_ir_load(state, *path, a.sample_rate);
    // Refers to the last item, the Load button, so no other item may be drawn in between. The flag
    // lets the tooltip explain the button while it is disabled.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("Load an impulse response WAV/MP3/FLAC/OGG, or drag a file from the browser onto the waveform.");
    ImGui::EndGroup();
    // Beside the waveform the button would run past the card's edge: it has the card's width
    // below the two columns.
    ImGui::Dummy(ImVec2(0, 2));
    const bool can_generate = hooks && hooks->request_generated_ir;
    ImGui::BeginDisabled(!can_generate);
    // The text font has no sparkles; the icon font's wand stands for them.
    // Without the icon font the wand would be drawn as "?".
    const std::string generate = ui::icons::available()
                                     ? ui::icons::text(ui::icons::magic_wand) + "  Generate AI IR\u2026"
                                     : std::string("Generate AI IR\u2026");
    // Passes on which slot asked and nothing more; can_generate also guards the use of hooks here.
    if (ui::button(generate.c_str()) && can_generate) hooks->request_generated_ir(a.target, a.slot_index);
    ui::log_last_item(generate);
    ImGui::EndDisabled();
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("Generate an impulse response with the sound-generation service and load it directly.");
    ImGui::PopID();
}

}  // namespace plix::devices::fx
