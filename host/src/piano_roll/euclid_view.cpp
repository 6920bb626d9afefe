/*
 * Shows the eight channels as concentric rings of step dots beside their rows and the LFO
 * settings, and turns mouse and key input into edits of the sequencer data. `editor_body` lays out
 * a frame: rings, then channel rows, then LFOs and mod slots. A channel's `active_modifier`
 * decides what its ring handles show, drag and click, and `signed_lane` and `flag_lane` turn that
 * choice into the lane to edit. The active channel and the drag accumulators live in the UI memory
 * between frames, while the popup's state travels in the inputs. Edits are written in place and
 * reported through `changed`.
 */
#include "piano_roll/euclid_view.hpp"

#include "base/random.hpp"
#include "commands/areas/live_note.hpp"
#include "model/euclidean_rhythm.hpp"
#include "model/lane_order.hpp"
#include "piano_roll/euclid_rows.hpp"
#include "theory/scales.hpp"
#include "ui/context.hpp"
#include "ui/icons.hpp"
#include "ui/fonts.hpp"
#include "ui/widgets.hpp"
#include "frame_io/frame_input.hpp"
#include "ui/key_claims.hpp"
#include "ui/widgets.hpp"

#include <fmt/core.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace plix::piano_roll::euclidean_view {

namespace {

using M = model::EuclideanModifier;
using Cond = model::StepCondition;
using K = Cond::Kind;

// Indexed by the modifier's numeric value: the popup casts the index straight to the enum, so the
// order here must follow the enum's.
constexpr std::array<const char*, 12> kModifierNames = {"None", "Pitch", "Velocity", "Probability", "Ratchet", "Gate",
                                                        "Tie",  "Accent", "Slide", "Nudge", "Bend", "Step Cond"};
// The names used on the popup's Randomize and Reset buttons, in the same order as above; only the
// last entry is spelled differently.
constexpr std::array<const char*, 12> kModifierFileNames = {"None",  "Pitch",  "Velocity", "Probability",
                                                            "Ratchet", "Gate", "Tie",      "Accent",
                                                            "Slide", "Nudge",  "Bend",     "StepCond"};

WyRand& thread_rng() {
    // One generator per thread, so drawing from it needs no lock. Two 32-bit values from the
    // random device fill the low and high halves of the seed.
    thread_local WyRand rng{std::random_device{}() | (std::uint64_t{std::random_device{}()} << 32)};
    return rng;
}

// The signed lanes: lane, range and drag factor.
struct SignedLane {
    // A pointer to member lets the same code serve all six lanes through `c.*lane`.
    std::vector<std::int8_t> model::EuclideanChannelState::*lane;
    // A drag is clamped to `lo`..`hi`, while randomizing uses the narrower ±`rnd`: pitch drags to
    // ±24 but is randomized with bounds of ±12.
    int lo, hi, rnd;
    float k;
};
// Empty for modifiers that hold no signed number; callers then try the flag, ratchet and condition
// lanes.
std::optional<SignedLane> signed_lane(M m) {
    using C = model::EuclideanChannelState;
    switch (m) {
        case M::Pitch: return SignedLane{&C::step_pitch_mod, -24, 24, 12, 1.0f};
        case M::Velocity: return SignedLane{&C::step_vel_mod, -127, 127, 30, 2.0f};
        case M::Probability: return SignedLane{&C::step_prob_mod, -100, 100, 50, 2.0f};
        case M::Gate: return SignedLane{&C::step_gate_mod, -100, 100, 50, 2.0f};
        case M::Nudge: return SignedLane{&C::step_nudge_mod, -50, 50, 30, 1.0f};
        case M::Bend: return SignedLane{&C::step_bend_mod, -24, 24, 7, 0.5f};
        default: return std::nullopt;
    }
}
// The pointer leads into the channel itself, so writing through it edits that channel. Null means
// the modifier is not an on/off lane.
std::vector<bool>* flag_lane(model::EuclideanChannelState& c, M m) {
    switch (m) {
        case M::Tie: return &c.step_tie_mod;
        case M::Accent: return &c.step_accent_mod;
        case M::Slide: return &c.step_slide_mod;
        default: return nullptr;
    }
}

Cond random_condition(WyRand& rng) {
    static constexpr Cond six[] = {{K::Pre, 0, 2},   {K::NotPre, 0, 2},   {K::Coin, 0, 2},
                                   {K::First, 0, 2}, {K::NotFirst, 0, 2}, {K::Iteration, 1, 2}};
    const std::uint32_t r = rng.next_u32();
    // Splits the 32-bit range into seven nearly equal parts. The top one gives 2:2, and below it r
    // * 7 >> 32 stays within 0 to 5: r = 1,000,000,000 gives 1, the `NotPre` entry.
    if (r >= 3'681'400'540u) return {K::Iteration, 2, 2};
    return six[(static_cast<std::uint64_t>(r) * 7) >> 32];
}

// One click's step through the cycle: Pre, NotPre, Coin, First, NotFirst, 1:2, 2:2, then a default
// condition. Kinds outside the cycle, such as Fill, and other ratios also go to the default.
Cond next_condition(const Cond& c) {
    switch (c.kind) {
        case K::Always: return {K::Pre, 0, 0};
        case K::Pre: return {K::NotPre, 0, 0};
        case K::NotPre: return {K::Coin, 0, 0};
        case K::Coin: return {K::First, 0, 0};
        case K::First: return {K::NotFirst, 0, 0};
        case K::NotFirst: return {K::Iteration, 1, 2};
        case K::Iteration:
            if (c.numerator == 1 && c.denominator == 2) return {K::Iteration, 2, 2};
            return {};
        default: return {};
    }
}

// Command counts as Ctrl, so the shortcuts work with either key.
bool key_ctrl(const frame_io::KeyPress& k) { return k.modifiers.ctrl || k.modifiers.command; }

}  // namespace

// Channel 7 is outermost at 190 and each lower channel lies about 21.1 further in, down to about
// 42.2 for channel 0. `i` must not exceed 7, or the unsigned subtraction wraps.
float ring_radius(std::size_t i) { return 190.0f - static_cast<float>(7 - i) * 21.111111f; }

// Each ring catches half the spacing on either side, so neighbouring bands meet without
// overlapping. A distance of 100 falls to ring 3, whose radius is about 105.6; the centre and the
// area outside the last band give nothing.
std::optional<std::size_t> ring_at(float d) {
    for (std::size_t i = 0; i < 8; ++i)
        if (std::fabs(d - ring_radius(i)) < 10.555555f) return i;
    return std::nullopt;
}

std::uint64_t step_at_beat(const model::EuclideanChannelState& c, double beats) {
    const double counter = std::floor(beats / model::step_length_beats(c.step_resolution));
    // Converting a negative, non-finite or too large double to an unsigned integer is undefined,
    // so those cases are settled before the cast: the first two give 0, the last the highest
    // count.
    const std::uint64_t n = counter <= 0 || !std::isfinite(counter) ? 0
                            : counter >= 1.8e19                      ? ~std::uint64_t{0}
                                                                     : static_cast<std::uint64_t>(counter);
    // The length is capped just as in `channel_hits`, so the playing step and the drawn pattern
    // are reckoned on the same number of steps.
    return sequencer::step_timing(n, c.direction, 0, static_cast<std::uint32_t>(std::min<std::uint64_t>(c.steps, euclidean::table_max_steps)));
}

// One entry per step, non-zero where a pulse falls. Pulses are held to the step count and the
// offset is reduced by it, so stored values out of range still give a pattern; zero steps give an
// empty one, which also avoids the division by zero.
std::vector<std::uint8_t> channel_hits(const model::EuclideanChannelState& c) {
    const std::uint64_t n = std::min<std::uint64_t>(c.steps, euclidean::table_max_steps);
    if (n == 0) return {};
    return euclidean::pattern(n, std::min(c.pulses, n), c.offset % n);
}

std::size_t active_channel(const Uuid& track, std::uint64_t slot) {
    // The key must stay identical to the one in `handle_shortcuts`, which writes the value.
    // Nothing stored yet means channel 0, and a stored number above 7 reads as 7.
    const auto* v = ui::memory().get_persisted<std::uint64_t>(ui::memory_id(fmt::format("euc_active_ch/{}/{}", track.to_string(), slot)));
    return v ? static_cast<std::size_t>(std::min<std::uint64_t>(*v, 7)) : 0;
}

// An empty result means no label is drawn. A lane may be shorter than the pattern, hence the
// length test before each read. Pitch, velocity, probability and gate show a zero as "+0" or
// "+0%", whereas nudge and bend hide it.
std::string modifier_label(const model::EuclideanChannelState& c, M m, std::size_t j) {
    auto at = [&](const auto& lane) { return j < lane.size(); };
    switch (m) {
        case M::Pitch: return at(c.step_pitch_mod) ? fmt::format("{:+}", int(c.step_pitch_mod[j])) : "";
        case M::Velocity: return at(c.step_vel_mod) ? fmt::format("{:+}", int(c.step_vel_mod[j])) : "";
        case M::Probability: return at(c.step_prob_mod) ? fmt::format("{:+}", int(c.step_prob_mod[j])) : "";
        case M::Ratchet:
            return at(c.step_ratchet_mod) && c.step_ratchet_mod[j] > 1 ? fmt::format("x{}", int(c.step_ratchet_mod[j])) : "";
        case M::Gate: return at(c.step_gate_mod) ? fmt::format("{:+}%", int(c.step_gate_mod[j])) : "";
        case M::Tie: return at(c.step_tie_mod) && c.step_tie_mod[j] ? "-TIE-" : "";
        case M::Accent: return at(c.step_accent_mod) && c.step_accent_mod[j] ? "ACC" : "";
        case M::Slide: return at(c.step_slide_mod) && c.step_slide_mod[j] ? "~" : "";
        case M::Nudge: return at(c.step_nudge_mod) && c.step_nudge_mod[j] ? fmt::format("{:+}%", int(c.step_nudge_mod[j])) : "";
        case M::Bend: return at(c.step_bend_mod) && c.step_bend_mod[j] ? fmt::format("{:+}st", int(c.step_bend_mod[j])) : "";
        case M::StepCond: {
            if (!at(c.step_cond_mod)) return "";
            const auto& s = c.step_cond_mod[j];
            switch (s.kind) {
                case K::Always: return "";
                // The numbers, not a placeholder: "1:2" and "2:2" are different steps.
                case K::Iteration: return fmt::format("{}:{}", int(s.numerator), int(s.denominator));
                case K::Pre: return "PRE";
                case K::NotPre: return "!PRE";
                case K::Fill: return "FILL";
                case K::NotFill: return "!FILL";
                case K::Coin: return "50%";
                case K::First: return "1ST";
                case K::NotFirst: return "!1ST";
            }
            // Reached only when the stored kind is none of the named ones.
            return "";
        }
        case M::None: return "";
    }
    return "";
}

void randomize_modifier(model::EuclideanChannelState& c, M m) {
    auto& rng = thread_rng();
    const auto hits = channel_hits(c);
    for (std::size_t j = 0; j < hits.size(); ++j) {
        // Only steps that carry a pulse get new values; rests keep theirs, though they have no
        // handle on the ring.
        if (!hits[j]) continue;
        if (auto s = signed_lane(m)) {
            auto& lane = c.*(s->lane);
            // The pattern can be longer than the lane, so each write checks the lane's own length.
            if (j < lane.size()) lane[j] = static_cast<std::int8_t>(rng.in_range(-s->rnd, s->rnd));
        } else if (auto* f = flag_lane(c, m)) {
            if (j < f->size()) (*f)[j] = rng.below_u32(2) == 1;
        } else if (m == M::Ratchet) {
            if (j < c.step_ratchet_mod.size()) c.step_ratchet_mod[j] = static_cast<std::uint8_t>(rng.in_range(1, 4));
        } else if (m == M::StepCond) {
            if (j < c.step_cond_mod.size()) c.step_cond_mod[j] = random_condition(rng);
        }
    }
}

// Works on the whole lane, rests included, unlike `randomize_modifier`. The neutral value is 0 for
// signed lanes, false for flags, 1 for ratchets and a default condition for step conditions.
void reset_modifier(model::EuclideanChannelState& c, M m) {
    if (auto s = signed_lane(m)) std::fill((c.*(s->lane)).begin(), (c.*(s->lane)).end(), std::int8_t{0});
    else if (auto* f = flag_lane(c, m)) std::fill(f->begin(), f->end(), false);
    else if (m == M::Ratchet) std::fill(c.step_ratchet_mod.begin(), c.step_ratchet_mod.end(), std::uint8_t{1});
    else if (m == M::StepCond) std::fill(c.step_cond_mod.begin(), c.step_cond_mod.end(), Cond{});
}

// Loads the stored value into the accumulator, so the drag goes on from it instead of jumping.
// Flags and conditions cannot be dragged and leave `acc` alone.
void start_modifier_drag(const model::EuclideanChannelState& c, M m, std::size_t j, float& acc) {
    if (auto s = signed_lane(m)) {
        const auto& lane = c.*(s->lane);
        if (j < lane.size()) acc = lane[j];
    } else if (m == M::Ratchet && j < c.step_ratchet_mod.size()) {
        acc = c.step_ratchet_mod[j];
    }
}

bool drag_modifier(model::EuclideanChannelState& c, M m, std::size_t j, float& acc, float dy) {
    // Screen y grows downward, so the negative factor makes an upward drag raise the value. Five
    // points up give 1.0, which the velocity lane's factor of 2 turns into +2.
    const float delta = dy * -0.2f;
    if (auto s = signed_lane(m)) {
        auto& lane = c.*(s->lane);
        if (j >= lane.size()) return false;
        // The accumulator keeps the fraction that the stored integer loses, so slow drags still
        // add up. It is not clamped itself: after overshooting a limit, the drag must come back
        // into range before the value moves.
        acc += delta * s->k;
        // Clamping first keeps the result within the 8-bit type. Truncation goes toward zero, so
        // -1.8 is stored as -1.
        lane[j] = static_cast<std::int8_t>(std::trunc(std::clamp(acc, float(s->lo), float(s->hi))));
        return true;
    }
    if (m == M::Ratchet) {
        if (j >= c.step_ratchet_mod.size()) return false;
        // Ten times slower than a lane with factor 1: fifty points of travel make one ratchet.
        acc += delta * 0.1f;
        c.step_ratchet_mod[j] = static_cast<std::uint8_t>(std::trunc(std::clamp(acc, 1.0f, 8.0f)));
        return true;
    }
    return false;
}

bool click_modifier(model::EuclideanChannelState& c, M m, std::size_t j) {
    if (m == M::Ratchet && j < c.step_ratchet_mod.size()) {
        auto& v = c.step_ratchet_mod[j];
        // Runs 1, 2 and on to 8, then back to 1; a stored 0 or a value above 8 also becomes 1.
        v = v >= 1 && v < 8 ? static_cast<std::uint8_t>(v + 1) : 1;
        return true;
    }
    if (auto* f = flag_lane(c, m); f && j < f->size()) {
        (*f)[j] = !(*f)[j];
        return true;
    }
    if (m == M::StepCond && j < c.step_cond_mod.size()) {
        c.step_cond_mod[j] = next_condition(c.step_cond_mod[j]);
        return true;
    }
    // Signed lanes answer to drags only, so a click on them changes nothing.
    return false;
}

void handle_shortcuts(EuclidInputs& in, bool& changed) {
    auto& input = ui::input();
    // While the pointer is over the editor it holds the keyboard, so that the global table
    // (whose Escape closes the panel) leaves the editor's keys to it from the next frame on.
    auto& memory = ui::memory();
    // The flags keep the editor counted as hovered over its child windows and while one of its
    // controls is held.
    if (ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows | ImGuiHoveredFlags_AllowWhenBlockedByActiveItem)) {
        // These claims name the keys tested in the loop below; a shortcut added there needs its
        // claim here.
        std::vector<ui::KeyClaim> claims;
        // The codes of the digit keys are consecutive, which the loop and the subtraction of
        // `SDLK_1` further down rely on.
        for (SDL_Keycode d = SDLK_1; d <= SDLK_8; ++d) claims.push_back({d});
        claims.push_back({SDLK_m});
        claims.push_back({SDLK_s});
        claims.push_back({SDLK_r, true, true});
        claims.push_back({SDLK_r, true});
        claims.push_back({SDLK_ESCAPE});
        ui::hold_keyboard(memory, "euclidean", std::move(claims));
    } else if (ImGui::IsMouseClicked(0) || ImGui::IsMouseClicked(1)) {
        // Moving the pointer away is not enough to give the keyboard back; it takes a click
        // outside.
        ui::release_keyboard(memory, "euclidean");
    }
    // Keys typed into a text field are left alone. The hold on the keyboard has already been
    // updated by then.
    if (input.widget_has_keyboard_focus || ImGui::GetIO().WantTextInput) return;
    auto& data = in.data;
    auto& rng = thread_rng();
    // A reference into the UI memory: assigning to it below is what `active_channel` later reads.
    auto& active = ui::memory().persisted_or<std::uint64_t>(
        ui::memory_id(fmt::format("euc_active_ch/{}/{}", in.track_id.to_string(), in.slot)), [] { return std::uint64_t{0}; });
    std::optional<std::size_t> audition;
    // Presses are gathered first and applied after the loop, so two presses of the same key in one
    // frame act once.
    bool mute = false, solo = false, randomize = false, randomize_mods = false, escape = false;
    for (std::size_t k = 0; k < input.key_presses.size(); ++k) {
        if (input.key_handled(k)) continue;
        const auto& kp = input.key_presses[k];
        const bool ctrl = key_ctrl(kp), shift = kp.modifiers.shift;
        // Escape is taken only while no popup is open; otherwise the press is left for
        // `ring_view`, which closes the popup on it.
        bool took = true;
        // With several digits in one frame the highest becomes active: 3 and 5 together select
        // index 4.
        if (!ctrl && kp.key >= SDLK_1 && kp.key <= SDLK_8) audition = std::max<std::size_t>(audition.value_or(0), kp.key - SDLK_1);
        else if (!ctrl && kp.key == SDLK_m) mute = true;
        else if (!ctrl && kp.key == SDLK_s) solo = true;
        else if (ctrl && shift && kp.key == SDLK_r) randomize = true;
        else if (ctrl && !shift && kp.key == SDLK_r) randomize_mods = true;
        else if (!ctrl && kp.key == SDLK_ESCAPE && !in.popup.channel) escape = true;
        else took = false;
        // Marking the press keeps later readers that check for handled keys from acting on it as
        // well.
        if (took) input.mark_key_handled(k);
    }
    if (audition) {
        for (const auto& kp : input.key_presses)
            if (!key_ctrl(kp) && kp.key >= SDLK_1 && kp.key <= SDLK_8) {
                // A preview is attempted for each digit pressed, though one channel becomes
                // active. Velocity is raised to at least 64, so a channel set to 10 is previewed
                // at 64; a failed send is ignored.
                const auto& c = data.channels[kp.key - SDLK_1];
                (void)in.tx.try_send(commands::cmd::PreviewNote{in.track, audition_length(in.sample_rate), c.target_note,
                                                                std::max<std::uint8_t>(c.velocity, 64)});
            }
        active = *audition;
    }
    // Read after the digits were applied, so a digit and M in the same frame mute the newly chosen
    // channel. The cap guards the array against a larger stored number.
    auto& ch = data.channels[std::min<std::uint64_t>(active, 7)];
    if (mute) ch.mute = !ch.mute;
    if (solo) ch.solo = !ch.solo;
    if (randomize)
        for (auto& c : data.channels) {
            // Steps must be drawn first, since they bound the other two: with 12 steps, pulses are
            // drawn with bounds 1 and 12 and the offset with 0 and 11.
            c.steps = static_cast<std::uint64_t>(rng.in_range(4, 16));
            c.pulses = static_cast<std::uint64_t>(rng.in_range(1, static_cast<std::int64_t>(c.steps)));
            c.offset = static_cast<std::uint64_t>(rng.in_range(0, static_cast<std::int64_t>(c.steps) - 1));
        }
    if (randomize_mods)
        for (auto& c : data.channels)
            if (c.active_modifier != M::None) randomize_modifier(c, c.active_modifier);
    // Every channel goes back to sixteen empty steps without rotation; notes, mutes and modifier
    // lanes stay.
    if (escape)
        for (auto& c : data.channels) c.steps = 16, c.pulses = 0, c.offset = 0;
    // Auditioning is left out: choosing the active channel alters the UI memory, not the sequencer
    // data.
    changed |= mute || solo || randomize || randomize_mods || escape;
}

void scale_menu(model::EuclideanSequencerData& data, bool& changed) {
    // The enum's value doubles as the index into the name table, here and when an entry is picked.
    const auto scale = static_cast<std::size_t>(data.scale);
    for (std::size_t i = 0; i < theory::kScaleCount; ++i)
        if (ImGui::Selectable(std::string(theory::kScaleNames[i]).c_str(), i == scale)) {
            data.scale = static_cast<theory::Scale>(i);
            changed = true;
        }
}

void root_menu(model::EuclideanSequencerData& data, bool& changed) {
    // A stored root of 12 or more marks no entry, while the drop-down's face shows it reduced: 14
    // appears under the name at index 2. Picking an entry stores 0 to 11.
    for (std::uint8_t i = 0; i < 12; ++i)
        if (ImGui::Selectable(kNoteNames[i], data.root_note % 12 == i && data.root_note < 12)) {
            data.root_note = i;
            changed = true;
        }
}

void globals_row(model::EuclideanSequencerData& data, bool& changed) {
    ui::label("Globals:");
    ImGui::SameLine(0, 10);
    ui::label("Swing:");
    ImGui::SameLine();
    int swing = data.swing;
    ImGui::SetNextItemWidth(120);
    if (ImGui::SliderInt("##euc_swing", &swing, 0, 100, "%d%%")) {
        // A slider also accepts typed numbers, which may lie outside its range, so the value is
        // clamped before it is narrowed.
        data.swing = static_cast<std::uint8_t>(std::clamp(swing, 0, 100));
        changed = true;
    }
    ui::log_last_item("Swing");
    ImGui::SameLine(0, 10);
    ui::label("Scale:");
    ImGui::SameLine();
    const auto scale = static_cast<std::size_t>(data.scale);
    ImGui::SetNextItemWidth(140);
    // A scale value beyond the name table shows "?" instead of reading past its end.
    if (ImGui::BeginCombo("##euc_scale", scale < theory::kScaleCount ? std::string(theory::kScaleNames[scale]).c_str() : "?")) {
        scale_menu(data, changed);
        ImGui::EndCombo();
    }
    ImGui::SameLine(0, 10);
    ui::label("Root:");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(60);
    if (ImGui::BeginCombo("##euc_root", kNoteNames[data.root_note % 12])) {
        root_menu(data, changed);
        ImGui::EndCombo();
    }
}

// Runs in a fixed order: a right click picks the popup's channel, the popup applies its choice,
// and then the rings are drawn from the updated data.
void ring_view(EuclidInputs& in, bool& changed) {
    auto& channels = in.data.channels;
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    // The area itself is no item: the step handles on it are, and take the pointer undisturbed.
    ImGui::Dummy(ImVec2(400, 400));
    ui::log_last_item("Ring view");
    const ImVec2 c(origin.x + 200, origin.y + 200);
    auto* dl = ImGui::GetWindowDrawList();
    // Kept from before this frame's click, so the lighter outline appears a frame after the popup
    // opens.
    const auto popup_ch_at_start = in.popup.channel;
    const bool over = ImGui::IsWindowHovered() && ImGui::IsMouseHoveringRect(origin, ImVec2(origin.x + 400, origin.y + 400));
    if (over && ImGui::IsMouseClicked(ImGuiMouseButton_Right)) {
        const ImVec2 p = ImGui::GetIO().MousePos;
        // The pick goes by distance from the centre alone, so a channel with zero steps can be
        // chosen although its ring is not drawn.
        if (auto i = ring_at(std::hypot(p.x - c.x, p.y - c.y))) {
            in.popup.pos = p;
            in.popup.channel = *i;
        }
    }
    if (in.popup.pos && in.popup.channel && *in.popup.channel < 8) {
        const std::size_t pc = *in.popup.channel;
        // The popup works on a copy, which is written back only if something was chosen.
        auto copy = channels[pc];
        bool clicked = false;
        ImGui::SetNextWindowPos(*in.popup.pos);
        // Asked for each frame, so the popup stays in front of the editor while it is open.
        ImGui::SetNextWindowFocus();
        ImGui::Begin("##euc_mod_popup", nullptr,
                     ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                         ImGuiWindowFlags_NoMove);
        ui::bold_label(fmt::format("Channel {} Modifiers", pc + 1), ui::FontAtlas::default_size, ImGui::GetColorU32(ImGuiCol_Text));
        ImGui::Separator();
        for (std::size_t m = 0; m < kModifierNames.size(); ++m) {
            if (ImGui::Selectable(kModifierNames[m], static_cast<std::size_t>(copy.active_modifier) == m)) {
                // Takes effect in the copy at once, so the buttons below already belong to the new
                // modifier.
                copy.active_modifier = static_cast<M>(m);
                clicked = true;
            }
            ui::log_last_item(kModifierNames[m]);
        }
        ImGui::Separator();
        if (copy.active_modifier != M::None) {
            const char* name = kModifierFileNames[static_cast<std::size_t>(copy.active_modifier) % 12];
            // The text font has no emoji: the icon font's die stands in, so the sign is never a '?'.
            if (ui::button(fmt::format("{} Randomize {}", ui::icons::text(ui::icons::dice_five), name).c_str())) {
                randomize_modifier(copy, copy.active_modifier);
                clicked = true;
            }
            if (ui::button(fmt::format("✖ Reset {}", name).c_str())) {
                reset_modifier(copy, copy.active_modifier);
                clicked = true;
            }
        }
        // Must be asked before `End`, while the popup is still the current window. The flag keeps
        // it hovered while one of its entries is held down.
        const bool inside = ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
        ImGui::End();
        if (clicked) {
            channels[pc] = std::move(copy);
            changed = true;
        }
        // An entry is chosen on the button's release: a press inside the popup must not close it first.
        const bool primary = ImGui::IsMouseClicked(ImGuiMouseButton_Left) && !inside;
        // One choice, a click elsewhere or Escape closes the popup by clearing its position and
        // channel together.
        if (clicked || primary || ui::input().key_pressed(SDLK_ESCAPE)) in.popup = {};
    }
    dl->AddCircleFilled(c, 190, IM_COL32(0x14, 0x14, 0x14, 0xff), 96);
    const bool playing = in.playhead_beats.has_value();
    auto& memory = ui::memory();
    for (std::size_t i = 0; i < 8; ++i) {
        // Drawing reads this copy while edits go to `live`, so an edit made inside the step loop
        // shows from the next frame on.
        const auto frame = channels[i];
        if (frame.steps == 0) continue;
        auto& live = channels[i];
        const float r = ring_radius(i);
        // Solo outweighs mute here: a channel with both set is drawn at full brightness.
        const bool dim = frame.mute && !frame.solo;
        const ImU32 outline = dim ? IM_COL32(0x14, 0x14, 0x14, 0xff)
                              : popup_ch_at_start == i && frame.active_modifier != M::None ? IM_COL32(0x64, 0x64, 0x64, 0xff)
                                                                                           : IM_COL32(0x28, 0x28, 0x28, 0xff);
        dl->AddCircle(c, r, outline, 96, 1);
        const auto hits = channel_hits(frame);
        // Empty while stopped, so the comparison with `j` below never marks a step as playing.
        const std::optional<std::uint64_t> current =
            playing ? std::optional<std::uint64_t>(step_at_beat(frame, *in.playhead_beats)) : std::nullopt;
        const ImU32 colour = kChannelColours[i];
        // Each colour component is cut to 30 percent, for instance 200 to 60, with alpha kept
        // opaque.
        const ImU32 dimmed = IM_COL32(((colour >> IM_COL32_R_SHIFT) & 0xff) * 3 / 10, ((colour >> IM_COL32_G_SHIFT) & 0xff) * 3 / 10,
                                      ((colour >> IM_COL32_B_SHIFT) & 0xff) * 3 / 10, 0xff);
        const double n = static_cast<double>(hits.size());
        for (std::size_t j = 0; j < hits.size(); ++j) {
            // The quarter turn taken off puts step 0 at the top, and since y grows downward the
            // steps run clockwise. Of 16 steps, step 4 gets angle 0, at the right.
            const double a = static_cast<double>(j) / n * 2 * std::numbers::pi - std::numbers::pi / 2;
            const ImVec2 q(c.x + r * static_cast<float>(std::cos(a)), c.y + r * static_cast<float>(std::sin(a)));
            const bool hit = hits[j] != 0, now = current == j;
            const float radius = (hit ? 6.0f : 3.0f) + (now ? 4.0f : 0.0f);
            const ImU32 fill = now ? IM_COL32(255, 255, 255, 255)
                               : dim ? (hit ? dimmed : IM_COL32(0x1e, 0x1e, 0x1e, 0xff))
                                     : (hit ? colour : IM_COL32(0x50, 0x50, 0x50, 0xff));
            dl->AddCircleFilled(q, radius, fill, 16);
            // Rests and channels without a modifier end here: they get a dot but no handle and no
            // label.
            if (frame.active_modifier == M::None || !hit) continue;
            // Centres the 16-point handle on the dot, whatever the dot's own radius.
            ImGui::SetCursorScreenPos(ImVec2(q.x - 8, q.y - 8));
            // Names both the button and its stored accumulator, so it has to differ for each
            // channel and step.
            const std::string id = fmt::format("euc_handle_{}_{}", i, j);
            ImGui::InvisibleButton(id.c_str(), ImVec2(16, 16));
            ui::log_last_item(fmt::format("Ring {} step {}", i + 1, j + 1));
            float& acc = memory.persisted_or<float>(ui::memory_id(id), [] { return 0.0f; });
            // On the frame of the press the item is both activated and active, so the accumulator
            // must be loaded before the drag below uses it.
            if (ImGui::IsItemActivated()) start_modifier_drag(live, frame.active_modifier, j, acc);
            if (ImGui::IsItemActive()) {
                const float dy = ImGui::GetIO().MouseDelta.y;
                // A press without vertical movement must not count as an edit.
                if (dy != 0 && drag_modifier(live, frame.active_modifier, j, acc, dy)) changed = true;
            }
            // A release counts as a click if the pointer never strayed three points or more from
            // the press (9 is that distance squared) and is still on the handle. A drag that
            // wandered off and came back is therefore no click.
            if (ImGui::IsItemDeactivated() && ImGui::GetIO().MouseDragMaxDistanceSqr[ImGuiMouseButton_Left] < 9.0f &&
                ImGui::IsItemHovered() && click_modifier(live, frame.active_modifier, j))
                changed = true;
            // Above 16 steps the labels would crowd each other, so only the hovered or held step
            // shows its own.
            const bool show = frame.steps <= 16 || ImGui::IsItemHovered() || ImGui::IsItemActive();
            const std::string label = modifier_label(frame, frame.active_modifier, j);
            if (show && !label.empty()) {
                ImFont* font = ImGui::GetFont();
                const ImVec2 size = font->CalcTextSizeA(10, FLT_MAX, 0, label.c_str());
                dl->AddText(font, 10, ImVec2(q.x - size.x / 2, q.y - 10 - size.y), IM_COL32(255, 255, 255, 255), label.c_str());
            }
        }
    }
    // The handles moved the layout cursor about; this puts it back at the bottom of the area, and
    // the flat item settles the layout there.
    ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + 400));
    ImGui::Dummy(ImVec2(400, 0));
}

void editor_body(EuclidInputs& in, bool& changed) {
    auto& data = in.data;
    ImGui::BeginGroup();
    ring_view(in, changed);
    ImGui::EndGroup();
    ImGui::SameLine(0, 20);
    ImGui::BeginGroup();
    // The rows get the routings as they stood before any slot is edited or removed below, and the
    // copy outlives the row context.
    const std::vector<model::EuclideanModSlot> snapshot = data.mod_matrix;
    // The rows are as wide as their controls: the panel scrolls, a row is never cut.
    RowContext ctx{changed, snapshot, in.pad_notes, in.sample_rate, in.tx, in.track};
    for (std::size_t ch = 0; ch < 8; ++ch) {
        group_frame([&] { channel_row(ch, data.channels[ch], ctx); });
        ImGui::Dummy(ImVec2(0, 5));
    }
    ImGui::EndGroup();
    ImGui::SameLine(0, 10);
    group_frame([&] {
        ui::bold_label("Global LFOs & Modulation", ui::FontAtlas::default_size);
        lfo_block(data.lfos, changed);
        ImGui::Dummy(ImVec2(0, 5));
        // Slots to remove are only noted during the loop, since erasing at once would shift the
        // rows still to be drawn.
        std::vector<std::size_t> remove;
        // The list grows by 30 points a slot up to 250: eight slots take 244, and from the ninth
        // on it scrolls.
        ImGui::BeginChild("euc_mod_slots", ImVec2(540, std::min(250.0f, 30.0f * static_cast<float>(data.mod_matrix.size()) + 4)));
        for (std::size_t i = 0; i < data.mod_matrix.size(); ++i) mod_slot_row(i, data.mod_matrix[i], changed, remove);
        ImGui::EndChild();
        // Going from the last noted index to the first keeps the earlier ones valid: for 1 and 3,
        // slot 3 goes first and slot 1 has not moved.
        for (auto it = remove.rbegin(); it != remove.rend(); ++it)
            if (*it < data.mod_matrix.size()) data.mod_matrix.erase(data.mod_matrix.begin() + static_cast<std::ptrdiff_t>(*it));
        ImGui::Dummy(ImVec2(0, 5));
        if (ui::button("+ Add Mod Slot")) {
            data.mod_matrix.push_back({0, 0, model::EuclideanModTarget::Pulses, 0.0f});
            changed = true;
        }
    });
}

}  // namespace plix::piano_roll::euclidean_view
