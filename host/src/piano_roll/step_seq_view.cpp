/*
 * Runs one frame of the step sequencer and holds the lane operations its keys use. A frame applies
 * most key presses to the pattern at once, lets a running pattern chain swap in the bank that is
 * sounding, draws the controls and the active lane's editor, applies the held-back Shift keys to
 * the selected steps, and copies the pattern into its active bank. That order matters: the chain
 * step saves the pattern under the old bank number before it loads another, so edits must reach
 * the pattern before it or after it as a whole. Lanes with byte values are reached through one
 * lookup by lane index, while those of other element types are handled case by case.
 */
#include "piano_roll/step_seq_view.hpp"

#include "base/random.hpp"
#include "model/pattern_chain.hpp"
#include "piano_roll/step_lanes.hpp"
#include "theory/chord_names.hpp"
#include "ui/context.hpp"
#include "ui/painting.hpp"
#include "ui/widgets.hpp"

#include <fmt/core.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <random>

namespace plix::piano_roll::step_seq_view {

namespace {

namespace li = model::lane_index;

WyRand& view_rng() {
    // Seeded once per thread, at the first call on that thread; later calls continue the same
    // sequence.
    static thread_local WyRand rng{std::random_device{}()};
    return rng;
}

template <class T>
void reverse_range(model::SequencerLane<T>& lane) {
    // loop_end is exclusive: a loop from 4 to 8 swaps step 4 with 7 and 5 with 6. An empty or
    // inverted loop, or one that ends past the stored steps, leaves the lane alone, which keeps
    // both iterators inside the vector.
    if (lane.loop_start < lane.loop_end && lane.loop_end <= lane.steps.size() && lane.loop_end - lane.loop_start >= 2)
        std::reverse(lane.steps.begin() + lane.loop_start, lane.steps.begin() + lane.loop_end);
}

bool key_shift(const frame_io::KeyPress& k) { return k.modifiers.shift; }
// Command counts as Ctrl, so each Ctrl shortcut below also works with the Command key.
bool key_ctrl(const frame_io::KeyPress& k) { return k.modifiers.ctrl || k.modifiers.command; }

// The pattern chain: the engine plays the chain's bank for each cycle of the clip's position
// (model/pattern_chain.hpp), whether this view is drawn or not. The view follows it, so that the
// pattern shown and edited is the one sounding: when the engine's cycle has moved to another
// entry, the edited pattern is saved into the bank it came from and the entry's bank is loaded.
bool follow_chain(StepViewInputs& in) {
    // Banks can be absent in two ways: no pointer at all, or a pointer to an empty optional. Both
    // must be ruled out before the double dereference.
    if (!in.banks || !*in.banks) return false;
    auto& b = **in.banks;
    if (!model::chain_running(b)) {
        in.ui.chain_last_cycle.reset();
        return false;
    }
    // Without a playhead the view stays on the bank it shows, and the last cycle is kept.
    if (!in.playhead_beats) return false;
    const auto playing = model::chain_cycle_at(b, in.pattern, *in.playhead_beats);
    if (!playing) return false;
    const model::PatternBank bank = b.chain[playing->position];
    // The position is compared as well as the bank, since two neighbouring entries of a chain may
    // name the same bank. The position then still advances, and saving and reloading that one bank
    // leaves the pattern as it was.
    const bool moved = b.chain_position != playing->position || b.active_bank != bank;
    in.ui.chain_last_cycle = playing->cycle;
    if (!moved) return false;
    // Must come before active_bank is reassigned: it still names the bank the edited pattern came
    // from, and saving later would overwrite the newly chosen bank with the old pattern. The
    // modulo keeps the index inside the array for any bank number.
    b.patterns[static_cast<std::size_t>(b.active_bank) % b.patterns.size()] = in.pattern;
    b.chain_position = playing->position;
    b.active_bank = bank;
    in.pattern = b.patterns[static_cast<std::size_t>(b.active_bank) % b.patterns.size()];
    return true;
}

}  // namespace

// The result points into the pattern, so writing through it edits the pattern. Callers must handle
// null, which stands for a lane of another element type, an index out of range, or the modulation
// lane when the active target index is past the list.
model::SequencerLane<std::uint8_t>* byte_lane(model::StepSequencerData& p, std::uint64_t lane) {
    switch (lane) {
        case li::pitch: return &p.pitch;
        case li::velocity: return &p.velocity;
        case li::probability: return &p.probability;
        case li::performance_bend: return &p.performance_bend;
        case li::performance_chord: return &p.performance_chord;
        case li::performance_roll: return &p.performance_roll;
        case li::performance_random: return &p.performance_random;
        case li::modulation:
            return p.active_modulation_target_index < p.modulation_targets.size()
                       ? &p.modulation_targets[static_cast<std::size_t>(p.active_modulation_target_index)].lane
                       : nullptr;
        case li::slide: return &p.slide;
        default: return nullptr;
    }
}

// The largest value, inclusive. Lanes without a case get 127, including indices for which
// byte_lane returns null, so a result here does not mean that the lane holds bytes.
std::uint8_t byte_lane_max(std::uint64_t lane) {
    switch (lane) {
        case li::probability:
        case li::performance_random: return 100;
        case li::performance_bend: return 19;
        case li::performance_chord: return 11;
        case li::performance_roll: return 17;
        default: return 127;
    }
}

void rotate_selected_steps(model::StepSequencerData& p, std::uint64_t lane, const std::set<std::uint64_t>& steps, bool left) {
    if (auto* l = byte_lane(p, lane)) rotate_selected_values(l->steps, steps, left);
}

void randomize_selected_steps(model::StepSequencerData& p, std::uint64_t lane, const std::set<std::uint64_t>& steps) {
    auto* l = byte_lane(p, lane);
    if (!l) return;
    // Drawn inside the lane's own range: a bend or chord step past its table would play as none.
    const std::uint8_t top = byte_lane_max(lane);
    // The bound passed is one above the largest value, so that the largest can come up too: 20 for
    // a bend lane, whose values run from 0 to 19. The selection is not tied to one lane's length,
    // hence the check on each index.
    for (auto i : steps)
        if (i < l->steps.size()) l->steps[i] = static_cast<std::uint8_t>(view_rng().below_u32(top + 1u));
}

void reverse_lane(model::StepSequencerData& p, std::uint64_t lane) {
    // Gate, octave and nudge are no byte lanes, so byte_lane cannot serve here; the template is
    // instantiated for each element type instead. Modulation does go through byte_lane, for its
    // check of the target index.
    switch (lane) {
        case li::pitch: reverse_range(p.pitch); break;
        case li::velocity: reverse_range(p.velocity); break;
        case li::gate: reverse_range(p.gate); break;
        case li::probability: reverse_range(p.probability); break;
        case li::performance_octave: reverse_range(p.performance_octave); break;
        case li::modulation:
            if (auto* l = byte_lane(p, lane)) reverse_range(*l);
            break;
        case li::nudge: reverse_range(p.nudge); break;
        case li::slide: reverse_range(p.slide); break;
        default: break;
    }
}

void invert_lane(model::StepSequencerData& p, std::uint64_t lane) {
    if (lane != li::pitch && lane != li::velocity && lane != li::modulation && lane != li::slide && lane != li::probability) return;
    auto* l = byte_lane(p, lane);
    // Unlike a reversal, a loop of a single step counts here; an empty loop or one past the stored
    // steps changes nothing.
    if (!l || !(l->loop_start < l->loop_end && l->loop_end <= l->steps.size())) return;
    // With 100 as the top, a probability of 30 becomes 70; with 127, a velocity of 127 becomes 0.
    // A stored probability of 120 is first lowered to 100 and so gives 0.
    const std::uint8_t top = lane == li::probability ? 100 : 127;
    // A value past the top inverts to 0, not round the byte to a value far out of range.
    for (std::size_t i = l->loop_start; i < l->loop_end; ++i) l->steps[i] = static_cast<std::uint8_t>(top - std::min(l->steps[i], top));
}

std::vector<std::uint8_t> pitch_lane_notes(const model::StepSequencerData& p) {
    if (p.scale == model::Scale::Chromatic) return {};
    return theory::scale_notes_in_range(p.root_key, p.scale, 0, 127);
}

void draw_body(StepViewInputs& in, bool& changed) {
    auto& p = in.pattern;
    auto& ui_state = in.ui;
    if (ui_state.controls_visible) {
        // Without a caller's flag, learn mode lives in the UI memory under this id and starts as
        // false. Either way it is bound by reference, so the panel's changes to it last beyond
        // this frame.
        bool& learn = in.learn_mode ? *in.learn_mode
                                    : ui::memory().persisted_or<bool>(ui::memory_id("step_module/learn_mode"), [] { return false; });
        ModulePanelInputs panel{ui::panel_zoom(), changed,        p, ui_state, in.banks, in.selected_lane, learn,
                                in.last_touched_param, in.learnable_params};
        module_panel(panel);
        ImGui::Separator();
    }
    // Built after the panel has run, because the panel may change the step resolution, from which
    // the step length is worked out. The selected lane is read after it too, so a lane picked in
    // the panel is drawn in the same frame.
    LaneFrame f{p.muted, in.playhead_beats, model::step_length_beats(p.step_resolution), ui_state};
    const std::uint64_t lane = in.selected_lane;
    // Shared setup for the byte lanes. The range comes from the selected lane's index, not from
    // the lane passed in, so each case below must pass the lane that its index stands for.
    auto byte = [&](model::SequencerLane<std::uint8_t>& l, const char* label, ByteLabel display, bool mutes = false) {
        ByteLaneSetup s;
        s.label = label;
        s.max = byte_lane_max(lane);
        s.display = display;
        s.edits_mutes = mutes;
        if (lane == li::pitch) {
            s.key_scale = std::pair{p.root_key, p.scale};
            s.allowed_notes = in.allowed_notes;
        }
        // The compound assignment runs the editor in any case. A short-circuiting `changed || ...`
        // would skip drawing the lane whenever the panel had already raised the flag.
        changed |= resize_step_lanes(l, s, f);
    };
    switch (lane) {
        case li::pitch: byte(p.pitch, "Pitch", ByteLabel::Pitch); break;
        case li::velocity: byte(p.velocity, "Velocity", ByteLabel::Plain, true); break;
        case li::gate: changed |= lane_editor_f32(p.gate, "Gate", 0.0f, 1.0f, f); break;
        case li::probability: byte(p.probability, "Probability", ByteLabel::Percent); break;
        case li::performance_octave: changed |= lane_editor_i8(p.performance_octave, "Octave", -2, 2, true, f); break;
        case li::performance_bend: byte(p.performance_bend, "Bend", ByteLabel::Bend); break;
        case li::performance_chord: byte(p.performance_chord, "Chord", ByteLabel::Chord); break;
        case li::performance_roll: byte(p.performance_roll, "Roll", ByteLabel::Roll); break;
        case li::performance_random: byte(p.performance_random, "Rnd Trigger", ByteLabel::Percent); break;
        case li::modulation:
            // The list may be empty or the index may lie past its end; a hint is then drawn in
            // place of the editor.
            if (p.active_modulation_target_index < p.modulation_targets.size()) {
                auto& target = p.modulation_targets[static_cast<std::size_t>(p.active_modulation_target_index)];
                const std::string label = fmt::format("Mod: {}", target.name);
                byte(target.lane, label.c_str(), ByteLabel::Plain);
            } else {
                ui::label("No modulation targets. Use Settings panel to learn a plugin parameter.");
            }
            break;
        case li::conditions: changed |= condition_lane(p.conditions, f); break;
        case li::nudge: changed |= lane_editor_i8(p.nudge, "Nudge", -50, 50, false, f); break;
        case li::slide: byte(p.slide, "Slide", ByteLabel::Plain); break;
        case li::ratchet: changed |= ratchet_lane(p.ratchet, f); break;
        case li::accent: changed |= accent_lane(p.accent, f); break;
        case li::note_length: changed |= lane_editor_f32(p.note_length, "NoteLen", 0.0f, 4.0f, f); break;
        default: break;
    }
}

// Keys are handled in two passes around the drawing. The first claims them and applies all but the
// Shift edits; those wait in `late` until the body is drawn, and so act on the lane and the
// selection as the body leaves them.
bool handle_shortcuts(StepViewInputs& in) {
    bool changed = false;
    auto& p = in.pattern;
    auto& ui_state = in.ui;
    auto& input = ui::input();
    // Keys typed into a text field are the field's.
    const bool keys = !input.widget_has_keyboard_focus && !ImGui::GetIO().WantTextInput;
    enum Late { ShiftLeft, ShiftRight, ShiftUp, ShiftDown, ShiftR };
    std::vector<Late> late;
    for (std::size_t k = 0; keys && k < input.key_presses.size(); ++k) {
        if (input.key_handled(k)) continue;
        const auto& kp = input.key_presses[k];
        bool took = true;
        const bool ctrl = key_ctrl(kp), shift = key_shift(kp);
        if (kp.key == SDLK_TAB && !ctrl) {
            // Wraps both ways over the 16 lanes: Tab goes from 15 to 0, Shift+Tab from 0 to 15.
            // Zero needs its own case because the index is unsigned and would wrap to a huge
            // number.
            in.selected_lane = shift ? (in.selected_lane == 0 ? 15 : in.selected_lane - 1) : (in.selected_lane + 1) % 16;
        } else if (kp.key == SDLK_ESCAPE && shift) {
            ui_state.selected_steps.clear();
        } else if (kp.key == SDLK_a && ctrl) {
            ui_state.selected_steps.clear();
            // The fallback when no lane gives a loop end, such as the modulation lane without a
            // target.
            std::uint32_t end = 16;
            if (in.selected_lane <= 15) {
                using namespace model;
                // The cases named here are the lanes that byte_lane does not return; the others
                // share the default.
                switch (in.selected_lane) {
                    case li::gate: end = p.gate.loop_end; break;
                    case li::performance_octave: end = p.performance_octave.loop_end; break;
                    case li::conditions: end = p.conditions.loop_end; break;
                    case li::nudge: end = p.nudge.loop_end; break;
                    case li::ratchet: end = p.ratchet.loop_end; break;
                    case li::accent: end = p.accent.loop_end; break;
                    case li::note_length: end = p.note_length.loop_end; break;
                    default:
                        if (auto* l = byte_lane(p, in.selected_lane)) end = l->loop_end;
                }
            }
            // The indices rise, so inserting with the end as the hint puts each one in place
            // without a search.
            for (std::uint32_t i = 0; i < end; ++i) ui_state.selected_steps.insert(ui_state.selected_steps.end(), i);
        } else if (kp.key == SDLK_EQUALS && ctrl) {
            ui_state.step_width = std::min(ui_state.step_width + 5, kMaxStepWidth);
            ui_state.lane_height = std::min(ui_state.lane_height + 10, kMaxLaneHeight);
        } else if (kp.key == SDLK_MINUS && ctrl) {
            ui_state.step_width = std::max(ui_state.step_width - 5, kMinStepWidth);
            ui_state.lane_height = std::max(ui_state.lane_height - 10, kMinLaneHeight);
        } else if (kp.key == SDLK_m && ctrl) {
            reverse_lane(p, in.selected_lane);
            changed = true;
        } else if (kp.key == SDLK_i && ctrl) {
            invert_lane(p, in.selected_lane);
            changed = true;
        } else if (shift && !ctrl && (kp.key == SDLK_LEFT || kp.key == SDLK_RIGHT || kp.key == SDLK_UP || kp.key == SDLK_DOWN || kp.key == SDLK_r)) {
            // The condition above admits only these five keys, so the last arm can only be R.
            late.push_back(kp.key == SDLK_LEFT    ? ShiftLeft
                           : kp.key == SDLK_RIGHT ? ShiftRight
                           : kp.key == SDLK_UP    ? ShiftUp
                           : kp.key == SDLK_DOWN  ? ShiftDown
                                                  : ShiftR);
        } else {
            // A key not used here stays unclaimed, for other code that reads the same key presses.
            took = false;
        }
        if (took) input.mark_key_handled(k);
    }
    // Placed after the key edits, so that a reversal or inversion is saved with the bank it was
    // made in, and before the drawing, so that the body shows the bank that is now playing.
    changed |= follow_chain(in);

    if (ui::button(ui_state.controls_visible ? "⚙ Hide Controls" : "⚙ Show Controls")) ui_state.controls_visible = !ui_state.controls_visible;
    ImGui::SameLine();
    ui::label_sized("Step Sequencer", 11);
    ImGui::Dummy(ImVec2(0, 2));
    draw_body(in, changed);

    // With nothing selected the held-back keys have no effect, though they were already marked as
    // handled.
    if (!ui_state.selected_steps.empty()) {
        for (const Late l : late) {
            auto* lane = byte_lane(p, in.selected_lane);
            const std::uint8_t top = byte_lane_max(in.selected_lane);
            switch (l) {
                case ShiftLeft:
                case ShiftRight: rotate_selected_steps(p, in.selected_lane, ui_state.selected_steps, l == ShiftLeft); break;
                case ShiftUp:
                case ShiftDown:
                    if (lane)
                        for (auto i : ui_state.selected_steps)
                            if (i < lane->steps.size()) {
                                // The sums are done in int, so 255 + 1 cannot wrap to 0. Up stops
                                // at the top (a bend of 19 stays 19) and down stops at 0, as 0 is
                                // raised to 1 before the subtraction. A value above the range
                                // drops to the top in either direction: a bend of 25 becomes 19.
                                auto& v = lane->steps[i];
                                // Kept inside the lane's own range, not the byte's.
                                v = l == ShiftUp ? static_cast<std::uint8_t>(std::min<int>(v + 1, top))
                                                 : static_cast<std::uint8_t>(std::min<int>(std::max<int>(v, 1) - 1, top));
                            }
                    break;
                case ShiftR: randomize_selected_steps(p, in.selected_lane, ui_state.selected_steps); break;
            }
            changed = true;
        }
    }
    // Done each frame, changed or not, and after the late edits, so that the active bank's stored
    // copy matches the pattern when the frame ends.
    if (in.banks && *in.banks) {
        auto& b = **in.banks;
        b.patterns[static_cast<std::size_t>(b.active_bank) % b.patterns.size()] = p;
    }
    return changed;
}

}  // namespace plix::piano_roll::step_seq_view
