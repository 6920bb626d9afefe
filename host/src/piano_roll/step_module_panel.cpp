/*
 * Draws five boxes side by side that edit one step pattern and the view state around it, with
 * ImGui widgets that are rebuilt each frame. The entry function at the end lays the boxes out, and
 * a shared frame helper gives each one its background, clipping and a local change flag that is
 * merged into the caller's. Edits go straight into the pattern while the boxes are drawn, so a
 * later box already sees what an earlier one did in the same frame. The active lane picked in the
 * second box thus decides what the settings and auto randomize boxes show. The selected steps and
 * the random generator are shared state as well.
 */
#include "piano_roll/step_module_panel.hpp"

#include "base/random.hpp"
#include "dsp/shape_generator.hpp"
#include "model/euclidean_rhythm.hpp"
#include "piano_roll/lane_generators.hpp"
#include "piano_roll/module_controls.hpp"
#include "piano_roll/step_seq_view.hpp"
#include "theory/scales.hpp"
#include "ui/buttons.hpp"
#include "ui/context.hpp"
#include "ui/editor_helpers.hpp"
#include "ui/option_dropdown.hpp"
#include "ui/painting.hpp"
#include "ui/toggle_chip.hpp"
#include "ui/widget_log.hpp"
#include "ui/widgets.hpp"

#include <fmt/core.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

namespace plix::piano_roll::step_seq_view {

// The position in this table is the lane number: the Active Lane dropdown writes its index
// straight into active_lane, which is then compared with the lane_index constants. The order must
// therefore match those constants.
const char* const kLaneLabels[kLaneCount] = {"Pitch",  "Velocity",   "Gate",      "Probability", "Octave", "Bend",
                                             "Chord",  "Roll",       "Rnd Trigger", "Modulation", "Conditions",
                                             "Nudge",  "Slide",      "Ratchet",   "Accent",      "NoteLen"};

namespace {

namespace li = model::lane_index;

// ImGui keeps fonts on a stack, so each push needs its pop_font_size on every path, or the widgets
// drawn afterwards inherit the size.
void push_font_size(float size) { ImGui::PushFont(ui::current_window().shared().fonts.font(size)); }
void pop_font_size() { ImGui::PopFont(); }

constexpr ImU32 kBright = IM_COL32(0xEB, 0xEB, 0xF0, 0xFF);
constexpr ImU32 kMuted = IM_COL32(0x9B, 0xA0, 0xAA, 0xFF);
constexpr ImU32 kGreen = IM_COL32(0x4C, 0xD9, 0x64, 0xFF);

// One generator per thread, seeded once at the first call. Later calls carry on the same sequence,
// so repeated clicks within a frame or across frames give new values.
WyRand& panel_rng() {
    static thread_local WyRand rng{std::random_device{}()};
    return rng;
}

// Rounds first and clamps second, which keeps the cast within the byte: 63.5 becomes 64 and 300
// becomes 255. Converting an out-of-range float to an integer type is undefined in C++.
std::uint8_t to_u8(float v) { return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0f, 255.0f)); }
std::int8_t to_i8(float v) { return static_cast<std::int8_t>(std::clamp(std::round(v), -128.0f, 127.0f)); }

// The value range of the Set Selected knob for one lane, whether it moves in whole numbers, and
// the function that formats its value, or null for none.
struct LaneRange {
    float min, max;
    bool integer;
    ValueFormatter format;
};

// Lanes without a case of their own, velocity and modulation among them, take whole numbers from 0
// to 127. The bounds agree with those randomize_all draws from, so a change to one lane's range
// belongs in both places.
LaneRange set_selected_range(std::uint64_t lane) {
    switch (lane) {
        case li::pitch: return {0, 127, true, format_note_name};
        case li::gate: return {0, 1, false, nullptr};
        case li::probability:
        case li::performance_random: return {0, 100, true, format_percent};
        case li::performance_octave: return {-2, 2, true, nullptr};
        case li::performance_bend: return {0, 19, true, nullptr};
        case li::performance_chord: return {0, 11, true, nullptr};
        case li::performance_roll: return {0, 17, true, nullptr};
        case li::nudge: return {-50, 50, true, nullptr};
        case li::note_length: return {0, 4, false, nullptr};
        default: return {0, 127, true, nullptr};
    }
}

// The selection is one set of indices for the whole pattern, while each lane has its own step
// count. Indices past the end of this lane are skipped: with 16 steps, a selection of 3 and 20
// reaches step 3 alone.
template <class T, class F>
void each_selected(model::SequencerLane<T>& lane, const std::set<std::uint64_t>& steps, F&& f) {
    for (const auto i : steps)
        if (i < lane.steps.size()) f(lane.steps[static_cast<std::size_t>(i)]);
}

// Lanes with float or signed steps are listed by name and the rest go through byte_lane, whose
// null result leaves the pattern untouched. Float lanes keep the fraction; integer lanes get the
// rounded and clamped value.
void write_selected(model::StepSequencerData& p, std::uint64_t lane, const std::set<std::uint64_t>& steps, float v) {
    switch (lane) {
        case li::gate: each_selected(p.gate, steps, [&](float& x) { x = v; }); break;
        case li::performance_octave: each_selected(p.performance_octave, steps, [&](std::int8_t& x) { x = to_i8(v); }); break;
        case li::nudge: each_selected(p.nudge, steps, [&](std::int8_t& x) { x = to_i8(v); }); break;
        case li::note_length: each_selected(p.note_length, steps, [&](float& x) { x = v; }); break;
        default:
            if (auto* l = byte_lane(p, lane)) each_selected(*l, steps, [&](std::uint8_t& x) { x = to_u8(v); });
            break;
    }
}

// The loop is half open, from loop_start up to but not including loop_end. It must hold at least
// one step and stay inside the lane: with 16 steps, 0 to 16 fits, while 4 to 4 and 0 to 17 do not.
template <class T>
bool loop_fits(const model::SequencerLane<T>& l) {
    return l.loop_start < l.loop_end && l.loop_end <= l.steps.size();
}

// Keeps the number of steps and opens the loop over all of them, so a lane with a loop of 4 to 8
// out of 16 comes back as 0 to 16, playing forward.
template <class T>
void reset_lane(model::SequencerLane<T>& l, T value) {
    std::fill(l.steps.begin(), l.steps.end(), value);
    l.loop_start = 0;
    l.loop_end = static_cast<std::uint32_t>(l.steps.size());
    l.direction = model::LaneDirection::Forward;
}

// The lane visitor hands over each lane together with the value its steps start from, so the
// different step types need no cases here. Mutes and humanize live outside the lanes and are
// cleared separately.
void reset_all(model::StepSequencerData& p) {
    model::for_each_step_lane(p, p.root_key, [](auto& lane, auto fresh) { reset_lane(lane, fresh); });
    p.humanize = {};
    std::fill(p.muted.begin(), p.muted.end(), false);
}

// True for roughly chance out of 100 calls. A chance of 25 hits on draws 0 to 24, 0 can't hit, and
// anything from 100 up hits each time.
bool mute_draw(std::uint8_t chance) { return panel_rng().below_u32(100) < std::min<std::uint32_t>(chance, 100); }

// Rerolls values inside each lane's own loop and leaves the steps outside it alone. A lane whose
// loop doesn't fit its steps is skipped, which keeps the indexing in bounds. Nudge and note length
// aren't drawn, and the mutes are drawn over the whole pattern whatever the loops are.
void randomize_all(model::StepSequencerData& p, std::uint8_t mute_chance) {
    auto& rng = panel_rng();
    // Both bounds can be drawn, hence the + 1 in the span: -2 to 2 gives a span of 5, draws of 0
    // to 4 and values of -2 to 2. The sum is formed as int, so negative bounds work for the signed
    // lanes.
    auto ints = [&](auto& l, int lo, int hi) {
        using Step = typename decltype(std::remove_reference_t<decltype(l)>::steps)::value_type;
        if (!loop_fits(l)) return;
        const auto span = static_cast<std::uint32_t>(hi - lo + 1);
        for (std::size_t i = l.loop_start; i < l.loop_end; ++i) l.steps[i] = static_cast<Step>(lo + static_cast<int>(rng.below_u32(span)));
    };
    ints(p.pitch, 0, 127);
    ints(p.velocity, 0, 127);
    // A float holds 24-bit integers exactly, so the quotient runs from 0 to just below 1. A wider
    // draw could round up to 1.
    if (loop_fits(p.gate))
        for (std::size_t i = p.gate.loop_start; i < p.gate.loop_end; ++i)
            p.gate.steps[i] = static_cast<float>(rng.below_u32(1u << 24)) / static_cast<float>(1u << 24);
    ints(p.probability, 0, 100);
    ints(p.performance_octave, -2, 2);
    ints(p.performance_bend, 0, 19);
    ints(p.performance_chord, 0, 11);
    ints(p.performance_roll, 0, 17);
    ints(p.performance_random, 0, 100);
    ints(p.modulation, 0, 127);
    for (std::size_t i = 0; i < p.muted.size(); ++i) p.muted[i] = mute_draw(mute_chance);
}

// The levels field is filled from shape_quantize. The Lvl knob's shape_levels is a different value
// and travels beside these settings as its own argument.
shape_gen::ShapeSettings shape_settings(const SeqUiState& u) {
    shape_gen::ShapeSettings s;
    s.cycles = u.shape_cycles;
    s.offset = u.shape_phase;
    s.curve = u.shape_skew;
    s.amount = u.shape_depth;
    s.smooth_passes = u.shape_smooth;
    s.levels = u.shape_quantize;
    s.bipolar = u.shape_bipolar;
    return s;
}

// Copies the ordered set, so the list is ascending and without duplicates, and it is empty when
// nothing is selected.
std::vector<std::uint64_t> selected_list(const SeqUiState& u) { return {u.selected_steps.begin(), u.selected_steps.end()}; }

// A line across the box between rows, 6 points of room in all.
void box_separator(float width) {
    // The position is read before Dummy, because Dummy moves the cursor below the 6 points it
    // reserves. The line then sits in the middle, 3 points down.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(width, 6));
    ui::line(ImGui::GetWindowDrawList(), ImVec2(at.x, at.y + 3), ImVec2(at.x + width, at.y + 3), ui::colours::outline, 1);
}

void text(std::string_view t, float size, ImU32 colour) { ui::label_sized(t, size, colour); }

// The right edge of the box being drawn: a row item that would cross it goes to the next line.
float g_box_right = 0;
// SameLine comes first so that the cursor shows where the item would start; NewLine then undoes it
// if the item doesn't fit. With the right edge at 120 and the cursor at 66, a width of 55 reaches
// 121 and wraps. The half point absorbs rounding. The edge is the one box set before it ran the
// contents.
void next_to(float width) {
    ImGui::SameLine();
    if (ImGui::GetCursorScreenPos().x + width > g_box_right + 0.5f) ImGui::NewLine();
}

// ---- box 1 --------------------------------------------------------------------------------

void banks_rows(ModulePanelInputs& in, float s, bool& changed) {
    auto& ui_state = in.ui_state;
    // There are two levels of absence: a null pointer means there is no place for banks and leaves
    // just a spacer, while an empty optional offers the button that creates them.
    if (!in.banks) {
        ImGui::Dummy(ImVec2(0, 15 * s));
        return;
    }
    auto& banks = *in.banks;
    if (!banks) {
        if (chip_button("+ ENABLE BANKS", 106 * s, 18 * s)) {
            model::PatternBankData b;
            // Each bank starts as a copy of the current pattern, so a first switch to another bank
            // leaves the music as it was until one of them is edited.
            for (auto& copy : b.patterns) copy = in.pattern;
            b.active_bank = model::PatternBank::A;
            b.chain.clear();
            b.chain_active = false;
            b.chain_position = 0;
            b.fill_bank = model::PatternBank::D;
            // The letters aren't drawn in this frame, since the branch returns below; they appear
            // once the next frame finds the optional filled.
            banks = std::move(b);
            changed = true;
        }
        ImGui::Dummy(ImVec2(0, 15 * s));
        return;
    }
    auto& b = *banks;
    static constexpr const char* letters[4] = {"A", "B", "C", "D"};
    for (std::size_t i = 0; i < 4; ++i) {
        if (i) ImGui::SameLine();
        const bool lit = static_cast<std::size_t>(b.active_bank) == i;
        const std::string id = fmt::format("{}##bank", letters[i]);
        if (ui::toggle_chip(id, lit, 24 * s, 20 * s, ui::panel_zoom()).clicked && !lit) {
            // The pattern being edited is a working copy, so it is stored in its bank before
            // active_bank moves on and the new bank is loaded. In going from A to C, the edits
            // land in slot 0 and slot 2 is loaded; with the index changed first, they would
            // overwrite C. The modulo keeps an odd stored bank number inside the array.
            b.patterns[static_cast<std::size_t>(b.active_bank) % b.patterns.size()] = in.pattern;
            b.active_bank = static_cast<model::PatternBank>(i);
            in.pattern = b.patterns[i];
            // Once banks exist, each edit of the active bank or the chain in these rows drops the
            // remembered cycle, so that the old value doesn't carry over into the changed chain.
            ui_state.chain_last_cycle.reset();
            changed = true;
        }
    }
    if (bevel_toggle("Chain", b.chain_active, 110 * s)) {
        ui_state.chain_last_cycle.reset();
        changed = true;
    }
    if (!b.chain_active) return;
    // Builds text such as A→B→A, with arrows between entries and none at the ends. The modulo
    // keeps each stored bank within the four letters.
    std::string chain;
    for (std::size_t i = 0; i < b.chain.size(); ++i) {
        if (i) chain += "\u2192";
        chain += letters[static_cast<std::size_t>(b.chain[i]) % 4];
    }
    text(chain.empty() ? "(empty)" : chain, 8 * s, kBright);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2 * s, ImGui::GetStyle().ItemSpacing.y));
    for (std::size_t i = 0; i < 4; ++i) {
        if (i) ImGui::SameLine();
        if (chip_button(fmt::format("+{}", letters[i]), 18 * s, 16 * s)) {
            // Appends without looking at what is there, so a bank may occur several times and in
            // any order.
            b.chain.push_back(static_cast<model::PatternBank>(i));
            ui_state.chain_last_cycle.reset();
            changed = true;
        }
    }
    ImGui::SameLine();
    if (chip_button("Clear", 28 * s, 16 * s)) {
        b.chain.clear();
        // The position goes back to 0 with the entries, as it would otherwise point past the end
        // of the emptied chain.
        b.chain_position = 0;
        ui_state.chain_last_cycle.reset();
        changed = true;
    }
    ImGui::PopStyleVar();
}

void pattern_box(ModulePanelInputs& in, float s, bool& changed) {
    auto& p = in.pattern;
    auto& u = in.ui_state;
    banks_rows(in, s, changed);
    static constexpr const char* resolutions[8] = {"1/4", "1/8", "1/8T", "1/8D", "1/16", "1/16T", "1/32", "1/32T"};
    // The dropdown works on an index that is cast to and from StepResolution, so the labels must
    // stand in the enum's order.
    std::uint64_t res = static_cast<std::uint64_t>(p.step_resolution);
    if (ui::option_dropdown("Resolution", res, resolutions, 110 * s)) {
        p.step_resolution = static_cast<model::StepResolution>(res);
        changed = true;
    }
    ImGui::Dummy(ImVec2(0, 2 * s));
    // Zoom changes view state alone and therefore leaves the change flag as it is. Width and
    // height are limited separately, so one can stop at its bound while the other still moves.
    if (chip_button("Zoom -", 52 * s, 18 * s)) {
        u.step_width = std::max(u.step_width - 5, kMinStepWidth);
        u.lane_height = std::max(u.lane_height - 10, kMinLaneHeight);
    }
    ImGui::SameLine();
    if (chip_button("Zoom +", 52 * s, 18 * s)) {
        u.step_width = std::min(u.step_width + 5, kMaxStepWidth);
        u.lane_height = std::min(u.lane_height + 10, kMaxLaneHeight);
    }
    // The three buttons need 52 + 52 + 30, more than the box's 120, so Fit moves down to a line of
    // its own.
    next_to(30 * s);
    if (chip_button("Fit", 30 * s, 18 * s)) {
        u.step_width = 30;
        u.lane_height = 100;
    }
    changed |= bevel_toggle("Fill Mode", p.fill_active, 54 * s);
    ImGui::SameLine();
    changed |= bevel_toggle("Smooth", p.mod_interpolation, 50 * s);
}

// ---- box 2 --------------------------------------------------------------------------------

float& set_selected_value() {
    // The value lives in the UI memory between frames, and the returned reference is how callers
    // store a new one. NaN marks that no value has been set yet. All lanes share this one value.
    return ui::memory().persisted_or<float>(ui::memory_id("step_module/set_selected_value"), [] { return std::nanf(""); });
}

void editing_box(ModulePanelInputs& in, float s, float width, bool& changed) {
    auto& p = in.pattern;
    auto& u = in.ui_state;
    const std::uint64_t lane = in.active_lane;
    // A lane number outside the table is shown as the first lane, but active_lane keeps its number
    // until the user picks an entry.
    std::uint64_t shown = lane < kLaneCount ? lane : 0;
    if (ui::option_dropdown("Active Lane", shown, kLaneLabels, 160 * s)) in.active_lane = shown;
    box_separator(width);
    if (!u.selected_steps.empty()) {
        text(fmt::format("{} Selected", u.selected_steps.size()), 8 * s, kGreen);
        const LaneRange r = lane < kLaneCount ? set_selected_range(lane) : LaneRange{0, 127, true, nullptr};
        float& remembered = set_selected_value();
        // Before the first use the knob starts in the middle of the range, for example 0.5 for
        // gate. Afterwards the remembered value is fitted to the lane: 100 left from velocity
        // shows as 2 on octave. The stored 100 stays until the knob is turned, so it returns on
        // going back to velocity.
        float v = std::clamp(std::isnan(remembered) ? (r.min + r.max) / 2 : remembered, r.min, r.max);
        if (small_knob(r.min, r.max, 28 * s, "Set Selected", v, r.integer, r.format).changed) {
            // Sets the same absolute value on all selected steps of the lane, with no regard to
            // what they held before.
            if (lane < kLaneCount) write_selected(p, lane, u.selected_steps, v);
            remembered = v;
            changed = true;
        }
        if (chip_button("Rnd Sel", 62 * s, 18 * s)) {
            randomize_selected_steps(p, lane, u.selected_steps);
            // Mutes are treated as part of the velocity lane, so rerolling it redraws them too.
            // The draw goes both ways: a muted step can come back unmuted.
            if (lane == li::velocity)
                for (const auto i : u.selected_steps)
                    if (i < p.muted.size()) p.muted[static_cast<std::size_t>(i)] = mute_draw(u.mute_chance);
            changed = true;
        }
        ImGui::SameLine();
        if (chip_button("Zero", 55 * s, 18 * s)) {
            // Works on lanes that byte_lane can return; a null result leaves the steps as they
            // are.
            if (auto* l = byte_lane(p, lane)) each_selected(*l, u.selected_steps, [](std::uint8_t& x) { x = 0; });
            changed = true;
        }
        ImGui::SameLine();
        if (chip_button("Esc", 40 * s, 18 * s)) u.selected_steps.clear();
    } else {
        // Without a selection, the same space offers the operations on the whole pattern instead.
        ui::caption_label_muted("Clipboard (Global)");
        if (chip_button("Copy All", 78 * s, 18 * s)) ui::step_seq_clipboard().copy_all(p);
        ImGui::SameLine();
        if (chip_button("Paste All", 78 * s, 18 * s)) {
            // An empty result leaves the pattern and the change flag alone. Otherwise the whole
            // pattern is replaced, not just its steps.
            if (auto copied = ui::step_seq_clipboard().paste_all()) {
                p = std::move(*copied);
                changed = true;
            }
        }
        ImGui::Dummy(ImVec2(0, 2 * s));
        if (chip_button("Reset All", 78 * s, 18 * s)) {
            reset_all(p);
            changed = true;
        }
        ImGui::SameLine();
        if (chip_button("Rnd All", 78 * s, 18 * s)) {
            randomize_all(p, u.mute_chance);
            changed = true;
        }
    }
    box_separator(width);
    // The knob edits a float, so the byte is copied out and written back when it moves. This
    // chance is view state used by Rnd All and by Rnd Sel on velocity, so turning the knob doesn't
    // count as a pattern change.
    float chance = u.mute_chance;
    if (small_knob(0, 100, 22 * s, "Rnd Mute %", chance, true, format_percent).changed) u.mute_chance = to_u8(chance);
    ui::caption_label_muted("mute chance on rnd");
}

// ---- box 3 --------------------------------------------------------------------------------

void learning(ModulePanelInputs& in, float s, bool& changed) {
    auto& p = in.pattern;
    // Returns a pointer into the caller's list, or null for an unknown id, which each use below
    // checks for.
    auto find_param = [&](std::int32_t id) -> const LearnableParam* {
        for (const auto& lp : in.learnable_params)
            if (lp.id == id) return &lp;
        return nullptr;
    };
    // Target names follow the parameter list on every frame. A target whose parameter isn't in the
    // list keeps its last name, and a rename by itself doesn't raise the change flag.
    for (auto& t : p.modulation_targets)
        if (const auto* lp = find_param(static_cast<std::int32_t>(t.param_id)); lp && lp->name != t.name) t.name = lp->name;
    // Learning ends with the first parameter it picks up. If that parameter already is a target,
    // it just becomes the active one, so learning doesn't add a second target for the same id.
    if (in.learn_mode && in.last_touched_param) {
        const std::int32_t id = *in.last_touched_param;
        const auto found = std::find_if(p.modulation_targets.begin(), p.modulation_targets.end(),
                                        [&](const model::ModulationTarget& t) { return static_cast<std::int32_t>(t.param_id) == id; });
        if (found != p.modulation_targets.end()) {
            p.active_modulation_target_index = static_cast<std::uint64_t>(found - p.modulation_targets.begin());
        } else {
            model::ModulationTarget t;
            t.param_id = static_cast<std::uint32_t>(id);
            const auto* lp = find_param(id);
            // A parameter that isn't in the list gets a name made from its id, such as Param 7,
            // and a range of 0 to 0.
            t.name = lp ? lp->name : fmt::format("Param {}", id);
            t.value_min = lp ? static_cast<float>(lp->min) : 0.0f;
            t.value_max = lp ? static_cast<float>(lp->max) : 0.0f;
            t.lane = model::SequencerLane<std::uint8_t>::filled(16, 0);
            p.modulation_targets.push_back(std::move(t));
            p.active_modulation_target_index = p.modulation_targets.size() - 1;
        }
        changed = true;
        in.learn_mode = false;
    }
    if (!p.modulation_targets.empty()) {
        // These pointers refer to the strings inside the targets, so the list is built after the
        // renames and the push_back above, and the erase below comes after the dropdown is done
        // with it.
        std::vector<const char*> names;
        names.reserve(p.modulation_targets.size());
        for (const auto& t : p.modulation_targets) names.push_back(t.name.c_str());
        std::uint64_t index = p.active_modulation_target_index;
        if (ui::option_dropdown("Target", index, names, 125 * s)) {
            p.active_modulation_target_index = index;
            changed = true;
        }
        changed |= bevel_toggle("Learn", in.learn_mode, 70 * s);
        ImGui::SameLine();
        // The stored index is checked before the erase because it may lie past the end of the
        // list. After a deletion the first target becomes active; if none is left, the next frame
        // shows the branch without targets.
        if (chip_button("Del", 45 * s, 18 * s) && p.active_modulation_target_index < p.modulation_targets.size()) {
            p.modulation_targets.erase(p.modulation_targets.begin() + static_cast<std::ptrdiff_t>(p.active_modulation_target_index));
            p.active_modulation_target_index = 0;
            changed = true;
        }
    } else {
        ui::caption_label_muted("No targets");
        changed |= bevel_toggle("Learn Param", in.learn_mode, 125 * s);
    }
}

void settings_box(ModulePanelInputs& in, float s, float width, bool& changed) {
    auto& p = in.pattern;
    auto& u = in.ui_state;
    static constexpr const char* draw_modes[2] = {"Paint", "Line"};
    std::uint64_t mode = u.draw_mode;
    if (ui::option_dropdown("Draw Mode", mode, draw_modes, 125 * s)) u.draw_mode = static_cast<std::uint8_t>(mode);
    changed |= bevel_toggle("Mute Lock", u.mute_lock, 85 * s);
    if (u.mute_lock) {
        // The number of locked steps is counted anew each frame and shown when it is above 0.
        const auto n = std::count(p.muted.begin(), p.muted.end(), true);
        if (n > 0) {
            ImGui::SameLine();
            text(fmt::format("{}", n), 9, IM_COL32(0xFF, 0x8C, 0x00, 0xFF));
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", fmt::format("{} steps locked (muted)", n).c_str());
        }
    }
    box_separator(width);
    switch (in.active_lane) {
        case li::pitch: {
            float root = p.root_key;
            if (small_knob(0, 127, 24 * s, "Root Key", root, true, format_note_name).changed) {
                p.root_key = to_u8(root);
                changed = true;
            }
            ui::caption_label_muted(format_note_name(p.root_key));
            // Built once, on the first call. The dropdown takes C strings, so each name must end
            // in a null character, and the order must match model::Scale because the index is cast
            // to it.
            static const auto scale_names = [] {
                std::array<const char*, theory::kScaleCount> a{};
                for (std::size_t i = 0; i < a.size(); ++i) a[i] = theory::kScaleNames[i].data();
                return a;
            }();
            std::uint64_t scale = static_cast<std::uint64_t>(p.scale);
            if (ui::option_dropdown("Scale", scale, scale_names, 125 * s)) {
                p.scale = static_cast<model::Scale>(scale);
                changed = true;
            }
            break;
        }
        case li::performance_random: {
            ui::caption_label_muted("Rnd Targets:");
            static constexpr const char* bits[8] = {"Pitch", "Vel", "Gate", "Oct", "Bend", "Chord", "Roll", "Mod"};
            // Bit b stands for label b: a mask of 5 has bits 0 and 2 set, which ticks Pitch and
            // Gate. Ticking Oct adds bit 3 and gives 13. The boxes edit a local copy that is
            // stored once after the loop.
            std::uint8_t mask = p.random_mask_global;
            push_font_size(7 * s);
            for (int row = 0; row < 2; ++row)
                for (int b = row * 4; b < row * 4 + 4; ++b) {
                    if (b % 4) ImGui::SameLine();
                    bool on = (mask >> b) & 1u;
                    // ImGui takes the part after ## into the widget's id but doesn't display it,
                    // which keeps these boxes apart from other widgets labelled Pitch or Gate.
                    const std::string id = fmt::format("{}##rnd_target", bits[b]);
                    if (ImGui::Checkbox(id.c_str(), &on)) {
                        mask = static_cast<std::uint8_t>(on ? mask | (1u << b) : mask & ~(1u << b));
                        changed = true;
                    }
                    ui::log_last_item(bits[b]);
                }
            pop_font_size();
            p.random_mask_global = mask;
            break;
        }
        case li::modulation: learning(in, s, changed); break;
        case li::accent: {
            float amount = p.accent_amount;
            if (small_knob(0, 127, 28 * s, "Accent Boost", amount, true).changed) {
                p.accent_amount = to_u8(amount);
                changed = true;
            }
            break;
        }
        default: ui::caption_label_muted("(No lane settings)"); break;
    }
}

// ---- box 4 --------------------------------------------------------------------------------

bool auto_rnd_toggle(bool& on, float s) {
    const float z = ui::panel_zoom();
    const ui::Response r = ui::interact("AUTO RND", ImVec2(100 * s, 15 * z), "AUTO RND");
    if (r.visible) {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        const bool pressed = r.held;
        // The order of the tests decides: pressed wins over everything, then off, then hovered.
        // Hovering thus changes the look when the toggle is on, not when it is off.
        const auto [top, bottom] = pressed            ? std::pair{IM_COL32(0x20, 0x22, 0x26, 255), IM_COL32(0x16, 0x17, 0x1A, 255)}
                                   : !on              ? std::pair{IM_COL32(0x34, 0x37, 0x3E, 255), IM_COL32(0x24, 0x26, 0x2B, 255)}
                                   : r.hovered        ? std::pair{IM_COL32(0x20, 0x22, 0x26, 255), IM_COL32(0x16, 0x17, 0x1A, 255)}
                                                      : std::pair{IM_COL32(0x2E, 0x30, 0x36, 255), IM_COL32(0x1E, 0x1F, 0x23, 255)};
        ui::paint_vertical_gradient(dl, r.min, r.max, top, bottom);
        ui::paint_bevel_frame(dl, r.min, r.max, on || pressed, z);
        const ImVec2 c(r.min.x + 5.5f * z, (r.min.y + r.max.y) * 0.5f);
        const ImU32 lamp = on ? kGreen : IM_COL32(0xC8, 0x32, 0x32, 0xFF);
        // The glow is premultiplied: each channel scaled by its alpha.
        const int a = on ? 70 : 60;
        // For the lit lamp a is 70, so the red channel 0x4C, which is 76, becomes 76 * 70 / 255 =
        // 20 in integer arithmetic.
        auto pre = [&](int ch) { return ch * a / 255; };
        const ImU32 glow = on ? IM_COL32(pre(0x4C), pre(0xD9), pre(0x64), a) : IM_COL32(pre(0xC8), pre(0x32), pre(0x32), a);
        // The circles are painted from the largest to the smallest, each covering the middle of
        // the one before: glow, dark ring, lamp.
        ui::fill_circle(dl, c, 4.4f * z, glow);
        ui::fill_circle(dl, c, 3 * z, IM_COL32(0x12, 0x13, 0x15, 0xFF));
        ui::fill_circle(dl, c, 2 * z, lamp);
        const ImVec2 t = ui::text_size(8 * z, "AUTO RND");
        const float left = r.min.x + 10 * z;
        ui::paint_text(dl, ImVec2(left + (r.max.x - left - t.x) * 0.5f, c.y - t.y * 0.5f), 8 * z, on ? kBright : kMuted, "AUTO RND");
    }
    if (!r.clicked) return false;
    // The flip comes after the painting, so the new state shows from the next frame. The result is
    // true in the clicked frame alone.
    on = !on;
    return true;
}

void auto_box(ModulePanelInputs& in, float s, bool& box_changed) {
    auto& p = in.pattern;
    const std::uint64_t lane = in.active_lane;
    // A lane without settings shows the defaults; they enter the pattern with the first edit, so
    // that looking at a lane changes nothing that the engine's copy would lack.
    const auto found = p.auto_randomize.find(lane);
    model::LaneAutoRandomizeConfig c;
    if (found != p.auto_randomize.end()) {
        c = found->second;
    } else {
        c.enabled = false;
        c.cycle_count = 1.0f;
        c.range_min_pct = 0;
        c.range_max_pct = 100;
        c.mute_density = 25;
        c.step_interval = 1;
        c.step_offset = 0;
    }
    // A separate flag for this box's own edits is needed because it decides further down whether a
    // lane gets its first entry in the map.
    bool changed = false;
    bool roll_now = false;
    changed |= auto_rnd_toggle(c.enabled, s);
    next_to(55 * s);
    if (chip_button("Roll now", 55 * s, 18 * s)) {
        roll_now = true;
        changed = true;
    }
    if (small_knob(0.5f, 16, 24 * s, "Every", c.cycle_count, false).changed) changed = true;
    ImGui::SameLine();
    static constexpr const char* divisions[6] = {"All", "\u00f72", "\u00f73", "\u00f74", "\u00f76", "\u00f78"};
    static constexpr std::uint8_t intervals[6] = {1, 2, 3, 4, 6, 8};
    // An interval that isn't in the table, such as 5, shows as All, but the stored value stays
    // until the user picks an entry.
    std::uint64_t div = 0;
    for (std::uint64_t e = 1; e < 6; ++e)
        if (intervals[e] == c.step_interval) div = e;
    if (ui::option_dropdown("Step Div", div, divisions, 80 * s)) {
        c.step_interval = intervals[div];
        // The offset has to stay below the interval. Going from ÷8 with offset 7 to ÷3 lowers it
        // to 2, and All brings it to 0.
        c.step_offset = std::min<std::uint8_t>(c.step_offset, static_cast<std::uint8_t>(c.step_interval - 1));
        changed = true;
    }
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(10 * s, ImGui::GetStyle().ItemSpacing.y));
    float lo = c.range_min_pct, hi = c.range_max_pct;
    if (small_slider("Min %", lo, 12 * s, 75 * s)) {
        c.range_min_pct = to_u8(lo);
        changed = true;
    }
    ImGui::SameLine();
    if (small_slider("Max %", hi, 12 * s, 75 * s)) {
        c.range_max_pct = to_u8(hi);
        changed = true;
    }
    // If the sliders cross, the two ends trade places instead of giving an empty range: a minimum
    // of 80 over a maximum of 60 is stored as 60 to 80.
    if (c.range_max_pct < c.range_min_pct) std::swap(c.range_min_pct, c.range_max_pct);
    if (lane == li::velocity) {
        ImGui::SameLine();
        float density = c.mute_density;
        if (small_slider("Mute %", density, 12 * s, 75 * s)) {
            c.mute_density = to_u8(density);
            changed = true;
        }
    }
    ImGui::PopStyleVar();
    // The iterator from the lookup is still valid, since nothing in between adds or removes map
    // entries.
    if (found != p.auto_randomize.end()) found->second = c;
    else if (changed) p.auto_randomize.emplace(lane, c);
    // The roll comes last so that it uses this frame's slider values with the range already in
    // order. It doesn't look at the AUTO RND switch, so it also works while that is off.
    if (roll_now) {
        // An interval of 0 is passed on as 1; the stored settings keep their 0.
        const std::uint8_t interval = c.step_interval == 0 ? 1 : c.step_interval;
        p.randomize_lane(lane, c.range_min_pct, c.range_max_pct, c.mute_density, interval, c.step_offset, panel_rng().next_u64());
    }
    box_changed |= changed;
}

// ---- box 5 --------------------------------------------------------------------------------

bool mode_button(const char* label, bool selected, float s) {
    ImGui::PushStyleColor(ImGuiCol_Text, selected ? kBright : kMuted);
    ImGui::PushStyleColor(ImGuiCol_Button, selected ? IM_COL32(0x3A, 0x3D, 0x45, 0xFF) : IM_COL32(0, 0, 0, 0));
    push_font_size(11 * s);
    const bool clicked = ui::button(label);
    pop_font_size();
    // Both colour pushes are undone together, so the count must follow the number of
    // PushStyleColor calls above.
    ImGui::PopStyleColor(2);
    return clicked;
}

void preview_well(ImVec2 min, ImVec2 max, float s) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(min, max, IM_COL32(0x0A, 0x0B, 0x0E, 0xFF), 3 * s);
    ui::paint_bevel_frame(dl, min, max, true, ui::panel_zoom());
}

void shape_rows(ModulePanelInputs& in, float s, bool& changed) {
    auto& u = in.ui_state;
    auto& p = in.pattern;
    bool shape_changed = false;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(3 * s, ImGui::GetStyle().ItemSpacing.y));
    std::uint64_t kind = u.shape_kind;
    if (ui::option_dropdown("", kind, kShapeLabels, 98 * s)) {
        u.shape_kind = kind;
        shape_changed = true;
    }
    // The level count belongs to shape kind 6 alone, so its knob is hidden for the others and
    // keeps its value meanwhile.
    if (u.shape_kind == 6) {
        ImGui::SameLine();
        float levels = u.shape_levels;
        if (small_knob(2, 16, 20 * s, "Lvl", levels, true).changed) {
            u.shape_levels = to_u8(levels);
            shape_changed = true;
        }
    }
    ImGui::SameLine();
    if (ui::toggle_chip("\u00b1", u.shape_bipolar, 20 * s, 20 * s, ui::panel_zoom()).clicked) {
        u.shape_bipolar = !u.shape_bipolar;
        shape_changed = true;
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Bipolar: center around midpoint");
    ImGui::SameLine();
    {
        const ImVec2 min = ImGui::GetCursorScreenPos(), max(min.x + 70 * s, min.y + 32 * s);
        ImGui::Dummy(ImVec2(70 * s, 32 * s));
        // The curve is computed only if its area can be seen; the Dummy above holds the space
        // either way.
        if (ImGui::IsItemVisible()) {
            preview_well(min, max, s);
            // One sample per pixel of width: at a scale of 1.5 that makes 105 samples, and sample
            // i is drawn i pixels from the left edge.
            const auto n = static_cast<std::size_t>(70 * s);
            const auto values = shape_gen::generate(static_cast<std::uint8_t>(std::min<std::uint64_t>(u.shape_kind, 11)), u.shape_levels,
                                                    shape_settings(u), n);
            std::vector<ImVec2> points(values.size());
            // Screen y grows downwards, so values are subtracted from the bottom edge: 0 lies on
            // it, 0.5 halfway up and 1 at the top.
            for (std::size_t i = 0; i < values.size(); ++i) points[i] = ImVec2(min.x + static_cast<float>(i), max.y - values[i] * 32 * s);
            if (points.size() >= 2)
                ImGui::GetWindowDrawList()->AddPolyline(points.data(), static_cast<int>(points.size()), IM_COL32(0x64, 0xC8, 0xFF, 0xFF), 0, s);
        }
    }
    ImGui::PopStyleVar();

    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2 * s, ImGui::GetStyle().ItemSpacing.y));
    shape_changed |= small_knob(0.125f, 8, 21 * s, "Cycle", u.shape_cycles, false).changed;
    ImGui::SameLine();
    shape_changed |= small_knob(0, 1, 21 * s, "Phase", u.shape_phase, false).changed;
    ImGui::SameLine();
    shape_changed |= small_knob(-1, 1, 21 * s, "Skew", u.shape_skew, false).changed;
    ImGui::SameLine();
    shape_changed |= small_knob(0, 1, 21 * s, "Depth", u.shape_depth, false).changed;
    ImGui::SameLine();
    float smooth = u.shape_smooth;
    if (small_knob(0, 4, 21 * s, "Smt", smooth, true).changed) {
        u.shape_smooth = to_u8(smooth);
        shape_changed = true;
    }
    ImGui::PopStyleVar();

    // In live mode the lane is rewritten in frames where a shape control above was edited, not
    // continuously. Steps drawn by hand therefore stay until the next turn of a knob.
    if (u.generator_live && shape_changed) {
        const auto steps = selected_list(u);
        apply_shape_to_steps(p, in.active_lane, u.shape_kind, u.shape_levels, shape_settings(u), steps);
        changed = true;
    }

    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(3 * s, ImGui::GetStyle().ItemSpacing.y));
    if (chip_button(u.selected_steps.empty() ? "Gen" : "Gen(sel)", 58 * s, 18 * s)) {
        const auto steps = selected_list(u);
        // Kinds above 11 count as 11, and the level count is passed for kind 6 only, with 0 for
        // the others.
        const std::uint64_t kind_now = std::min<std::uint64_t>(u.shape_kind, 11);
        apply_shape_to_steps(p, in.active_lane, kind_now, kind_now == 6 ? u.shape_levels : 0, shape_settings(u), steps);
        changed = true;
    }
    ImGui::SameLine();
    if (chip_button("Mir", 38 * s, 18 * s)) {
        // Mirror and invert receive just the lane, so unlike Gen they don't follow the selection.
        reverse_lane(p, in.active_lane);
        changed = true;
    }
    ImGui::SameLine();
    if (chip_button("Inv", 36 * s, 18 * s)) {
        invert_lane(p, in.active_lane);
        changed = true;
    }
    ImGui::SameLine();
    if (chip_button("Rst", 36 * s, 18 * s)) {
        // Sets the shape controls back without touching the pattern. The chosen kind and its level
        // count stay.
        u.shape_cycles = 1.0f;
        u.shape_phase = 0;
        u.shape_skew = 0;
        u.shape_depth = 1.0f;
        u.shape_smooth = 0;
        u.shape_quantize = 0;
        u.shape_bipolar = false;
    }
    ImGui::PopStyleVar();
}

void euclid_rows(ModulePanelInputs& in, float s, bool& changed) {
    auto& u = in.ui_state;
    auto& p = in.pattern;
    bool euclid_changed = false;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2 * s, ImGui::GetStyle().ItemSpacing.y));
    // The knob works in floats while the field is an unsigned count. The value is held at 0 or
    // above before the cast, as converting a negative float to an unsigned type is undefined.
    auto count_knob = [&](const char* label, float min, std::uint64_t& field) {
        float v = static_cast<float>(field);
        if (small_knob(min, 64, 26 * s, label, v, true).changed) {
            field = static_cast<std::uint64_t>(std::max(std::round(v), 0.0f));
            euclid_changed = true;
        }
    };
    count_knob("Steps", 1, u.euclid_steps);
    ImGui::SameLine();
    count_knob("Pulses", 0, u.euclid_pulses);
    ImGui::SameLine();
    count_knob("Rotate", 0, u.euclid_rotation);
    ImGui::SameLine();
    {
        const ImVec2 min = ImGui::GetCursorScreenPos(), max(min.x + 74 * s, min.y + 32 * s);
        ImGui::Dummy(ImVec2(74 * s, 32 * s));
        // The rotation belongs to the rhythm's name: 4/16 turned by 2 is another rhythm.
        const std::string label = fmt::format("{}/{} r{}", u.euclid_pulses, u.euclid_steps, u.euclid_rotation);
        ui::log_last_item(label);
        if (ImGui::IsItemVisible()) {
            preview_well(min, max, s);
            ImDrawList* dl = ImGui::GetWindowDrawList();
            const auto rhythm = euclidean::pattern(u.euclid_steps, u.euclid_pulses, u.euclid_rotation);
            const ImVec2 t = ui::text_size(7 * s, label);
            ui::paint_text(dl, ImVec2((min.x + max.x - t.x) * 0.5f, min.y + 2.5f * s), 7 * s, kMuted, label);
            // An empty rhythm counts as one slot here, which avoids a division by zero; the loop
            // below then draws no dots.
            const float n = static_cast<float>(std::max<std::size_t>(rhythm.size(), 1));
            const float w = 74 * s / n;
            // The dot size follows the slot width between two limits. At scale 1, 16 steps give
            // slots of 4.625 and a radius of about 1.67, 4 steps stop at 4.5, and 64 steps stop at
            // 1.5, where neighbouring dots overlap.
            const float radius = std::max(std::min(0.36f * w, 4.5f * s), 1.5f * s);
            const float y = (min.y + max.y) * 0.5f + 5 * s;
            for (std::size_t i = 0; i < rhythm.size(); ++i) {
                // The added half puts each dot in the middle of its slot.
                const ImVec2 c(min.x + (static_cast<float>(i) + 0.5f) * w, y);
                if (rhythm[i]) ui::fill_circle(dl, c, radius, kGreen);
                else dl->AddCircle(c, radius, kMuted, 0, s);
            }
        }
    }
    ImGui::PopStyleVar();
    ImGui::Dummy(ImVec2(0, 4 * s));
    // As with the shapes, live mode refills when a knob was turned, using the target remembered
    // from the last chip clicked in live mode.
    if (u.generator_live && euclid_changed) {
        euclidean_fill(p, u.euclid_steps, u.euclid_pulses, u.euclid_rotation, u.euclid_target);
        changed = true;
    }
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(3 * s, ImGui::GetStyle().ItemSpacing.y));
    text("Apply:", 10 * s, kMuted);
    struct Chip {
        const char* label;
        float width;
    };
    // The position of a chip is the target number given to euclidean_fill, so the order here must
    // match the numbers that function expects.
    static constexpr Chip chips[4] = {{"Mute", 37}, {"Vel", 34}, {"Acc", 34}, {"All", 30}};
    for (std::uint8_t t = 0; t < 4; ++t) {
        ImGui::SameLine();
        const bool lit = u.generator_live && u.euclid_target == t;
        if (ui::toggle_chip(fmt::format("{}##euclid_target", chips[t].label), lit, chips[t].width * s, 18 * s, ui::panel_zoom())
                .clicked) {
            // A click applies the rhythm at once in either mode. The target is remembered in live
            // mode alone, where the lit chip shows it; otherwise the click is a single
            // application.
            if (u.generator_live) u.euclid_target = t;
            euclidean_fill(p, u.euclid_steps, u.euclid_pulses, u.euclid_rotation, t);
            changed = true;
        }
    }
    ImGui::PopStyleVar();
}

void generator_box(ModulePanelInputs& in, float s, float width, bool& changed) {
    auto& u = in.ui_state;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(14 * s, ImGui::GetStyle().ItemSpacing.y));
    const ImVec2 row = ImGui::GetCursorScreenPos();
    if (mode_button("EUCLIDEAN", u.generator_mode == 0, s)) u.generator_mode = 0;
    ImGui::SameLine();
    if (mode_button("SHAPE", u.generator_mode != 0, s)) u.generator_mode = 1;
    ImGui::SameLine();
    // Moves the LIVE chip to the right edge of the box: its 50 points of width are taken off the
    // row's start plus the full width.
    ImGui::SetCursorScreenPos(ImVec2(row.x + width - 50 * s, ImGui::GetCursorScreenPos().y));
    if (ui::toggle_chip(u.generator_live ? "\u25cf LIVE" : "\u25cb LIVE", u.generator_live, 50 * s, 15 * s, ui::panel_zoom()).clicked)
        u.generator_live = !u.generator_live;
    ImGui::PopStyleVar();
    box_separator(width);
    // Just one generator is drawn, and so just one can write to the pattern in a frame; the
    // settings of the other stay in the view state.
    if (u.generator_mode != 0) shape_rows(in, s, changed);
    else euclid_rows(in, s, changed);
}

template <class Contents>
void box(const char* title, float width, float s, float row_gap, bool& changed, Contents&& contents) {
    // Every box is 206 points high at scale 1, whatever it holds. The contents still run when the
    // frame is out of view; only the shadow and background are skipped.
    const float z = ui::panel_zoom();
    const ImVec2 min = ImGui::GetCursorScreenPos(), max(min.x + width, min.y + 206 * s);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (ImGui::IsRectVisible(min, max)) {
        ui::paint_drop_shadow(dl, min, max, z);
        ui::paint_panel_background(dl, min, max, z);
    }
    // The title becomes part of the id of each widget inside, so equal labels in two boxes don't
    // clash as long as the titles differ.
    ImGui::PushID(title);
    const ImVec2 inner_min(min.x + 2 * z, min.y + 2 * z), inner_max(max.x - 2 * z, max.y - 2 * z);
    // Contents that outgrow the box are cut off at its inner edge. The final true intersects this
    // with the clipping already in force, so a scrolled panel doesn't draw outside its window.
    ImGui::PushClipRect(inner_min, inner_max, true);
    ImGui::SetCursorScreenPos(inner_min);
    // Has to be set before the contents run, because next_to reads it to decide where rows wrap.
    g_box_right = inner_max.x;
    ImGui::BeginGroup();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2 * z, 2 * z));
    ui::bold_label(title, 9 * z, kBright);
    // The title keeps the tighter spacing above, and the contents get the row gap of this box.
    // Both pushes are popped together after the contents.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2 * z, row_gap * s));
    bool box_changed = false;
    contents(inner_max.x - inner_min.x, box_changed);
    ImGui::PopStyleVar(2);
    ImGui::EndGroup();
    ImGui::PopClipRect();
    ImGui::PopID();
    // Goes back to the top left corner and reserves the full size as one item. The layout outside
    // then sees a fixed box however far the contents moved the cursor, and the next SameLine lines
    // up with it.
    ImGui::SetCursorScreenPos(min);
    ImGui::Dummy(ImVec2(width, 206 * s));
    changed |= box_changed;
}

}  // namespace

// Draws the boxes from left to right in a group, so that the caller can lay them out as one item.
// At scale 1 their widths add up to 850, and four gaps of 4 make 866. The order matters: the
// active lane can change in the second box, and the boxes after it use the new one at once.
void module_panel(ModulePanelInputs& in) {
    const float s = in.s;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4 * s, ImGui::GetStyle().ItemSpacing.y));
    ImGui::BeginGroup();
    box("PATTERN & RES", 120 * s, s, 4, in.changed, [&](float, bool& c) { pattern_box(in, s, c); });
    ImGui::SameLine(0, 4 * s);
    box("EDITING & LANE", 175 * s, s, 4, in.changed, [&](float w, bool& c) { editing_box(in, s, w, c); });
    ImGui::SameLine(0, 4 * s);
    box("SETTINGS", 140 * s, s, 3, in.changed, [&](float w, bool& c) { settings_box(in, s, w, c); });
    ImGui::SameLine(0, 4 * s);
    box("AUTO RANDOMIZE", 155 * s, s, 3, in.changed, [&](float, bool& c) { auto_box(in, s, c); });
    ImGui::SameLine(0, 4 * s);
    box("GENERATORS", 260 * s, s, 3, in.changed, [&](float w, bool& c) { generator_box(in, s, w, c); });
    ImGui::EndGroup();
    ImGui::PopStyleVar();
}

}  // namespace plix::piano_roll::step_seq_view
