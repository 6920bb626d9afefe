/*
 * Lays out the controls in immediate mode: on each frame a call reads the record it is given,
 * draws it and writes a click or drag straight back into it. channel_row is the main path and
 * calls the header, clipboard, bank and morph functions in turn, while lfo_block and mod_slot_row
 * stand beside it for the modulation side. Integer knobs share a remembered float per knob, which
 * knob_resync reconciles with the field and knob_commit turns back into an integer. Morphing
 * rewrites the channel from its stored banks through apply_morph. The audition button is the
 * exception to editing records: it sends a command.
 */
#include "piano_roll/euclid_rows.hpp"

#include "commands/areas/live_note.hpp"
#include "ui/context.hpp"
#include "ui/editor_helpers.hpp"
#include "ui/fonts.hpp"
#include "frame_io/frame_input.hpp"
#include "ui/icons.hpp"
#include "ui/knobs.hpp"
#include "ui/widgets.hpp"

#include <fmt/core.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

namespace plix::piano_roll::euclidean_view {

namespace {

// A lighter grey than the first one (#50555F, 2.2 to 2.6:1 on the panels), so that it reads at 4.5:1.
constexpr ImU32 kCaption = IM_COL32(0x8a, 0x90, 0x9c, 0xff);
// Marks a filled bank's letter, and a pitch that is shown by its note name because pads are
// present.
constexpr ImU32 kGreen = IM_COL32(0x4c, 0xd9, 0x64, 0xff);
constexpr ImU32 kWhite = IM_COL32(0xff, 0xff, 0xff, 0xff);
// The position in this table is the enum value: speed_list casts the index straight to
// model::StepResolution, so the order here must follow the enum's. The same holds for the
// operator, target and shape names below.
constexpr std::array<const char*, 9> kSpeedNames = {"1/4", "1/8", "1/8T", "1/8D", "1/16", "1/16T", "1/32", "1/32T", "1/64"};
constexpr std::array<const char*, 5> kOpNames = {"—", "AND", "OR", "XOR", "AND-NOT"};
// Looked up by zero-based channel number; mod_channel_text checks the range before it indexes.
constexpr std::array<const char*, 8> kModChannelNames = {"Kick", "Snare", "CHat", "OHat", "Clap", "Tom L", "Tom M", "Tom H"};
constexpr std::array<const char*, 9> kTargetNames = {"Pulses", "Steps",       "Offset", "Velocity", "Probability",
                                                     "Gate Length", "Pitch", "Ratchet", "Morph A→D"};
constexpr std::array<const char*, 6> kShapeNames = {"Sine", "Tri", "Saw", "Sqr", "S&H", "Rnd"};

// Rounds to the nearest integer with halves going away from zero: 2.5 gives 3 and -2.5 gives -3.
// NaN and minus infinity give 0, plus infinity gives the largest value. The limits at 9.2e18 sit
// just inside the 64-bit range, because casting a double that doesn't fit is undefined behaviour.
std::int64_t round_away(double v) {
    if (!std::isfinite(v)) return v > 0 ? std::numeric_limits<std::int64_t>::max() : 0;
    const double r = std::round(v);
    if (r >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    if (r <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(r);
}

void caption(const char* text, ImU32 colour = kCaption, float size = 9) { ui::label_sized(text, size, colour); }

// What a knob column shows under its knob.
struct ValueText {
    std::string text;
    ImU32 colour = kWhite;
};

// A label centred in a column that starts at `left` and is `width` wide.
void centred_label(std::string_view text, float size, ImU32 colour, float left, float width) {
    if (const ImFont* font = ui::current_window().shared().fonts.font(size)) {
        // The end pointer is passed because a string_view need not be terminated, and FLT_MAX
        // switches wrapping off. A 20-point text in a 32-point column then starts 6 points in; one
        // wider than the column starts at its left edge and runs over on the right.
        const float w = font->CalcTextSizeA(font->FontSize, FLT_MAX, 0, text.data(), text.data() + text.size()).x;
        ImGui::SetCursorScreenPos(ImVec2(left + std::max(0.0f, (width - w) / 2), ImGui::GetCursorScreenPos().y));
    }
    ui::label_sized(text, size, colour);
}

// A vertical line between the row's groups of controls.
void row_separator() {
    // Joins the separator to the line before it. What follows needs a SameLine of its own to stay
    // on the row.
    ImGui::SameLine();
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
}

// Splits the top edge of the given rectangle evenly among the slots that modulate this parameter.
// With a 32-point column and two slots, each share is 16 points and the bar fills 15, which leaves
// a gap of one point. A bar is never narrower than one point, however many there are.
void paint_bars(std::size_t ch, model::EuclideanModTarget target, std::span<const model::EuclideanModSlot> snapshot,
                ImVec2 min, ImVec2 max) {
    const auto bars = modulation_bars(snapshot, ch, target);
    if (bars.empty()) return;
    const float w = (max.x - min.x) / static_cast<float>(bars.size());
    auto* dl = ImGui::GetWindowDrawList();
    for (std::size_t i = 0; i < bars.size(); ++i) {
        const float x = min.x + static_cast<float>(i) * w;
        // The colour index wraps at four, so a slot with a larger LFO number still finds a colour.
        dl->AddRectFilled(ImVec2(x, min.y), ImVec2(x + std::max(w - 1, 1.0f), min.y + 2.5f), kLfoColours[bars[i] % 4], 1);
    }
}

// A knob over an integer field whose fraction survives from frame to frame while dragged.
template <class Field, class Text>
bool int_knob_column(std::size_t ch, Field& field, std::uint64_t min, std::uint64_t max, const char* suffix,
                     const char* name, std::optional<model::EuclideanModTarget> target,
                     std::span<const model::EuclideanModSlot> snapshot, Text&& text) {
    // This id names both the ImGui scope and the remembered float, so two knobs of one channel
    // must not share a suffix. Steps on the first channel gives "euc_0_steps".
    const std::string id = fmt::format("euc_{}_{}", ch, suffix);
    auto& memory = ui::memory();
    const ImGuiID key = ui::memory_id(id);
    // Seeded from the field on first use. It is a reference, so the assignments below update the
    // stored value itself.
    float& kept = memory.persisted_or<float>(key, [&] { return static_cast<float>(field); });
    // Has to run before `v` is read: after a paste or a bank load the knob would otherwise start
    // from the value it had before.
    kept = knob_resync(kept, static_cast<double>(field));
    bool result = false;
    ImGui::BeginGroup();
    ImGui::PushID(id.c_str());
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 2));
    float v = kept;
    const float left = ImGui::GetCursorScreenPos().x;
    const auto r = ui::mini_knob(fmt::format("{} {}##knob", name, ch + 1).c_str(), v, static_cast<float>(min),
                                      static_cast<float>(max));
    // This query and the width below refer to the last item drawn, so both must come before the
    // labels become the last item.
    const bool ended = ImGui::IsItemDeactivated();
    const float width = ImGui::GetItemRectSize().x;
    // The float is kept even when the integer doesn't move, which is what lets slow drags add up.
    // From 5, a drag of 0.3 gives 5.3 and commits nothing; the next one gives 5.6, which rounds to
    // 6 and is written.
    if (r.dragged || r.changed) {
        kept = v;
        if (auto n = knob_commit(v, field, min, max, std::numeric_limits<Field>::max())) {
            field = static_cast<Field>(*n);
            result = true;
        }
    } else if (ended) {
        // On release the leftover fraction is dropped, so the next drag starts from the integer
        // that the field holds.
        kept = static_cast<float>(field);
    }
    // Called after the field has been written, so the label shows this frame's value. The pad
    // pitch knob in channel_row also relies on this order, because its callback stores the chosen
    // note.
    const ValueText shown = text();
    centred_label(shown.text, 10, shown.colour, left, width);
    centred_label(name, 9, kCaption, left, width);
    ImGui::PopStyleVar();
    ImGui::PopID();
    ImGui::EndGroup();
    // Once the group has ended, the item rectangle covers the knob and both labels, so the bars
    // run along the top of the whole column.
    if (target) paint_bars(ch, *target, snapshot, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    return result;
}

// The float counterpart of int_knob_column. The knob works on the field itself, which can hold a
// fraction, so nothing has to be remembered between frames and no commit step is needed.
bool float_knob_column(std::size_t ch, float& field, float min, float max, const char* name,
                       std::optional<model::EuclideanModTarget> target, std::span<const model::EuclideanModSlot> snapshot) {
    ImGui::BeginGroup();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 2));
    const float left = ImGui::GetCursorScreenPos().x;
    const auto r = ui::mini_knob(fmt::format("{} {}##fknob", name, ch + 1).c_str(), field, min, max);
    const float width = ImGui::GetItemRectSize().x;
    centred_label(fmt::format("{:.2f}", field), 10, kWhite, left, width);
    centred_label(name, 9, kCaption, left, width);
    ImGui::PopStyleVar();
    ImGui::EndGroup();
    if (target) paint_bars(ch, *target, snapshot, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    return r.changed;
}

// Draws a combo box with `shown` as its preview text and `id` hidden behind "##". `list` runs in
// frames where the popup is open. The small font stays pushed until after EndCombo, so the entries
// use it as well.
template <class Fn>
void combo(const std::string& id, const std::string& shown, float width, Fn&& list) {
    ImFont* small = ui::current_window().shared().fonts.font(10);
    if (small) ImGui::PushFont(small);
    ImGui::SetNextItemWidth(width);
    // Narrow boxes give their width to the text rather than to the arrow.
    const bool open = ImGui::BeginCombo(fmt::format("##{}", id).c_str(), shown.c_str(),
                                        width <= 60 ? ImGuiComboFlags_NoArrowButton : ImGuiComboFlags_None);
    // Logged before `list` runs, since the entries would take over as the last item.
    ui::log_last_item(fmt::format("{}##{}", shown, id));
    if (open) {
        list();
        ImGui::EndCombo();
    }
    if (small) ImGui::PopFont();
}

// One line of a popup. A Selectable closes the popup it sits in when clicked, so a pick also ends
// the list.
bool entry(const std::string& label, bool selected) {
    const bool clicked = ImGui::Selectable(label.c_str(), selected);
    ui::log_last_item(label);
    return clicked;
}

// Turns a zero-based channel into its label: 0 gives "CH 1 (Kick)", while 8 and above have no name
// and give, for instance, "CH 9 (?)".
std::string mod_channel_text(std::uint8_t c) {
    return c < 8 ? fmt::format("CH {} ({})", c + 1, kModChannelNames[c]) : fmt::format("CH {} (?)", int(c) + 1);
}

}  // namespace

void speed_list(std::size_t ch, model::StepResolution& resolution, bool& changed) {
    // Collected locally and then or-ed in, so an edit that another control has already reported
    // this frame isn't cleared.
    bool any = false;
    for (std::size_t i = 0; i < kSpeedNames.size(); ++i)
        if (entry(fmt::format("{}##spd{}", kSpeedNames[i], ch), static_cast<std::size_t>(resolution) == i)) {
            resolution = static_cast<model::StepResolution>(i);
            any = true;
        }
    changed |= any;
}

// Group 0 stands for no group and is shown as a dash; 1 to 8 are shown as they are stored.
void choke_list(std::size_t ch, std::uint8_t& choke_group, bool& changed) {
    for (int g = 0; g <= 8; ++g)
        if (entry(fmt::format("{}##choke{}", g == 0 ? "—" : std::to_string(g), ch), choke_group == g)) {
            choke_group = static_cast<std::uint8_t>(g);
            changed = true;
        }
}

void pattern_op_list(std::size_t ch, model::PatternOp& op, bool& changed) {
    for (std::size_t i = 0; i < kOpNames.size(); ++i)
        if (entry(fmt::format("{}##op{}", kOpNames[i], ch), static_cast<std::size_t>(op) == i)) {
            op = static_cast<model::PatternOp>(i);
            changed = true;
        }
}

void pattern_source_list(std::size_t ch, std::uint8_t& source, bool& changed) {
    // The stored source is zero-based and the label is one higher, so picking "CH 3" stores 2.
    for (std::size_t s = 0; s < 8; ++s) {
        if (s == ch) continue;
        if (entry(fmt::format("CH {}##src{}", s + 1, ch), source == s)) {
            source = static_cast<std::uint8_t>(s);
            changed = true;
        }
    }
}

void midi_channel_list(std::size_t ch, std::uint8_t& midi_channel, bool& changed) {
    // Shows 1 to 16 but stores 0 to 15, so "10" is kept as 9.
    for (int n = 1; n <= 16; ++n)
        if (entry(fmt::format("{}##midi{}", n, ch), midi_channel == n - 1)) {
            midi_channel = static_cast<std::uint8_t>(n - 1);
            changed = true;
        }
}

void mod_source_list(std::size_t i, std::uint8_t& source_lfo, bool& changed) {
    for (std::uint8_t l = 0; l < 4; ++l)
        if (entry(fmt::format("LFO {}##src{}", l + 1, i), source_lfo == l)) {
            source_lfo = l;
            changed = true;
        }
}

void mod_channel_list(std::size_t i, std::uint8_t& target_channel, bool& changed) {
    // Labels come from mod_channel_text, the same function that writes the closed box's text, so
    // the two agree.
    for (std::uint8_t c = 0; c < 8; ++c)
        if (entry(fmt::format("{}##ch{}", mod_channel_text(c), i), target_channel == c)) {
            target_channel = c;
            changed = true;
        }
}

// Writes the index back as the enum value, so kTargetNames must stay in the enum's order.
void mod_target_list(std::size_t i, model::EuclideanModTarget& target, bool& changed) {
    const auto t = static_cast<std::size_t>(target);
    for (std::size_t n = 0; n < kTargetNames.size(); ++n)
        if (entry(fmt::format("{}##prm{}", kTargetNames[n], i), n == t)) {
            target = static_cast<model::EuclideanModTarget>(n);
            changed = true;
        }
}

std::string morph_value_formatter(double x) {
    // The slider reads its text as a format: a percent sign of the label is no conversion.
    std::string text;
    // "B→C 25%" becomes "B→C 25%%", which the slider prints with one percent sign. Copying byte by
    // byte is fine for the arrow, because no byte of a multi-byte UTF-8 character equals '%'.
    for (const char c : morph_label(x)) text += c == '%' ? std::string("%%") : std::string(1, c);
    return text;
}

// Rounding parts the two values by half a unit at most, so a knob's own commits stay under the
// threshold. Kept 5.4 with field 5 stays 5.4; kept 5.4 with field 12 becomes 12.
float knob_resync(float kept, double field) {
    return std::fabs(field - static_cast<double>(kept)) > 1.0 ? static_cast<float>(field) : kept;
}

std::optional<std::uint64_t> knob_commit(float v, std::uint64_t field, std::uint64_t min, std::uint64_t max,
                                         std::uint64_t type_max) {
    // Rounds first, then brings the number into the unsigned range. A negative value becomes 0
    // here, as a plain conversion would wrap it to a huge number: -3 with a minimum of 1 ends up
    // as 1.
    const std::int64_t r = round_away(static_cast<double>(v));
    std::uint64_t n = r < 0 ? 0 : std::min<std::uint64_t>(static_cast<std::uint64_t>(r), type_max);
    // Compares the rounded value before [min, max] is applied. A field that lies outside the range
    // is therefore left alone while the knob stands on it: with field 20, maximum 16 and `v` at
    // 20, nothing is returned.
    if (n == field) return std::nullopt;
    // std::clamp requires the lower bound not to exceed the upper one. Should `max` fall below
    // `min`, taking the larger of the two makes the result `min`.
    n = std::clamp(n, min, std::max(min, max));
    return n;
}

// Names the bank outright when the position is within a thousandth of it, and a pair with a
// percentage otherwise: 1.25 gives "B→C 25%" and 1.9995 gives "C". At 3.0 the first test already
// returns "D", so no bank past the last is looked up. A position that isn't finite counts as 0.
std::string morph_label(double x) {
    static constexpr const char* letters[] = {"A", "B", "C", "D"};
    if (!std::isfinite(x)) x = 0;
    x = std::clamp(x, 0.0, 3.0);
    const auto c = static_cast<int>(std::floor(x));
    if (x - c < 0.001) return letters[c];
    const int n = std::min(c + 1, 3);
    if (x - c > 0.999) return letters[n];
    return fmt::format("{}→{} {:.0f}%", letters[c], letters[n], (x - c) * 100);
}

std::size_t filled_banks(const model::EuclideanChannelState& channel) {
    return static_cast<std::size_t>(std::count_if(channel.pattern_banks.begin(), channel.pattern_banks.end(),
                                                  [](const auto& b) { return b.has_value(); }));
}

// Blends the two banks around the position. If just one of the pair is filled it is applied whole,
// and if neither is, the channel stays untouched. With A and C filled and B empty, 0.9 gives all
// of A and 1.1 gives all of C.
void apply_morph(model::EuclideanChannelState& ch, float position) {
    const double p = std::isfinite(position) ? std::clamp(static_cast<double>(position), 0.0, 3.0) : 0.0;
    const auto k = static_cast<std::size_t>(std::floor(p));
    // Position 2.25 selects banks 2 and 3 with a blend of 0.25. At 3.0 both indices are 3, which
    // keeps the lookup inside the four banks and applies D whole.
    const std::size_t lower = std::min<std::size_t>(k, 3), upper = std::min<std::size_t>(k, 2) + 1;
    const auto& lo = ch.pattern_banks[lower];
    const auto& hi = ch.pattern_banks[upper];
    if (!lo && !hi) return;
    if (!hi) return ch.apply_snapshot(*lo);
    if (!lo) return ch.apply_snapshot(*hi);
    const double t = p - static_cast<double>(lower);
    // Close enough to a bank, its snapshot is applied as it stands rather than passed through the
    // rounding and clamping below.
    if (t < 0.0001) return ch.apply_snapshot(*lo);
    if (t > 0.9999) return ch.apply_snapshot(*hi);
    const double u = 1 - t;
    // Weighted average, rounded to an integer: 16 and 9 at a blend of 0.25 give 12 + 2.25 = 14.25,
    // so 14.
    auto mix = [&](double a, double b) { return round_away(a * u + b * t); };
    const auto a = *lo, b = *hi;  // the channel may be one of them no longer after the writes
    // Steps must be written before pulses, because the pulse count is capped by the new step
    // count.
    ch.steps = static_cast<std::uint64_t>(std::clamp<std::int64_t>(mix(double(a.steps), double(b.steps)), 1, 64));
    ch.pulses = static_cast<std::uint64_t>(std::clamp<std::int64_t>(mix(double(a.pulses), double(b.pulses)), 0,
                                                                     static_cast<std::int64_t>(ch.steps)));
    ch.offset = static_cast<std::uint64_t>(std::max<std::int64_t>(mix(double(a.offset), double(b.offset)), 0));
    // Settings that have no middle value come whole from the nearer bank. Exactly halfway, the
    // upper bank wins.
    const auto& pick = t < 0.5 ? a : b;
    ch.direction = pick.direction;
    ch.rotate_reverse = pick.rotate_reverse;
    ch.pattern_op = pick.pattern_op;
    ch.pattern_op_source = pick.pattern_op_source;
    // Blends one per-step lane in place, over the length that the channel's lane and both banks
    // share; entries beyond that keep what they had. The bounds are applied before the cast to the
    // lane's element type, so they have to fit that type.
    auto blend = [&](auto& lane, const auto& la, const auto& lb, std::int64_t lo_v, std::int64_t hi_v) {
        const std::size_t n = std::min({lane.size(), la.size(), lb.size()});
        for (std::size_t i = 0; i < n; ++i)
            lane[i] = static_cast<std::remove_reference_t<decltype(lane[i])>>(
                std::clamp<std::int64_t>(mix(double(la[i]), double(lb[i])), lo_v, hi_v));
    };
    blend(ch.step_pitch_mod, a.step_pitch_mod, b.step_pitch_mod, -127, 127);
    blend(ch.step_vel_mod, a.step_vel_mod, b.step_vel_mod, -127, 127);
    blend(ch.step_prob_mod, a.step_prob_mod, b.step_prob_mod, -127, 127);
    blend(ch.step_gate_mod, a.step_gate_mod, b.step_gate_mod, -127, 127);
    blend(ch.step_nudge_mod, a.step_nudge_mod, b.step_nudge_mod, -127, 127);
    blend(ch.step_bend_mod, a.step_bend_mod, b.step_bend_mod, -127, 127);
    // The ratchet lane is limited to 0..255, unlike the signed lanes above.
    blend(ch.step_ratchet_mod, a.step_ratchet_mod, b.step_ratchet_mod, 0, 255);
    // Flag lanes come whole from the nearer bank, over the steps all three lanes have.
    auto take = [&](auto& lane, const auto& la, const auto& lb) {
        const auto& from = t < 0.5 ? la : lb;
        const std::size_t n = std::min({lane.size(), la.size(), lb.size()});
        for (std::size_t i = 0; i < n; ++i) lane[i] = from[i];
    };
    take(ch.step_tie_mod, a.step_tie_mod, b.step_tie_mod);
    take(ch.step_accent_mod, a.step_accent_mod, b.step_accent_mod);
    take(ch.step_slide_mod, a.step_slide_mod, b.step_slide_mod);
    take(ch.step_cond_mod, a.step_cond_mod, b.step_cond_mod);
}

// The starting distance exceeds any difference between two bytes, so the first pad is taken and
// later ones replace it only when strictly closer. Pads 36 and 38 with note 37 give index 0.
// Without pads the result is still 0, so a caller must check for an empty list before indexing, as
// channel_row does.
std::size_t nearest_pad(std::span<const std::uint8_t> pads, std::uint8_t note) {
    std::size_t best = 0;
    int best_d = 1 << 30;
    for (std::size_t i = 0; i < pads.size(); ++i) {
        const int d = std::abs(int(pads[i]) - int(note));
        if (d < best_d) best_d = d, best = i;
    }
    return best;
}

// The octave is the whole number of twelves minus 2: note 61 is 5 twelves and 1, so "C#3".
std::string note_name_octave(std::uint8_t note) { return fmt::format("{}{}", kNoteNames[note % 12], int(note / 12) - 2); }

// 48000 gives 14400 samples. A rate of zero, a negative one or NaN fails the comparison and gives
// 0.
std::uint64_t audition_length(float sample_rate) {
    const double l = static_cast<double>(sample_rate) * 0.3;
    return l > 0 ? static_cast<std::uint64_t>(l) : 0;
}

// Amounts within 0.001 of zero count as off, and the sign doesn't matter. An LFO that reaches the
// parameter through two slots is listed twice and so gets two bars.
std::vector<std::uint8_t> modulation_bars(std::span<const model::EuclideanModSlot> snapshot, std::size_t ch,
                                          model::EuclideanModTarget target) {
    std::vector<std::uint8_t> out;
    for (const auto& s : snapshot)
        if (s.target_channel == ch && s.target_param == target && std::fabs(s.amount) > 0.001f) out.push_back(s.source_lfo);
    return out;
}

const char* lfo_rate_label(float beats) {
    for (const auto& r : kLfoRates)
        if (r.beats == beats) return r.label;
    return "Custom";
}

void channel_header(std::size_t ch, model::EuclideanChannelState& c, const RowContext& ctx) {
    ui::bold_label(fmt::format("{}", ch + 1), ui::FontAtlas::default_size, ImGui::GetColorU32(ImGuiCol_Text));
    ImFont* small = ui::current_window().shared().fonts.font(10);
    if (small) ImGui::PushFont(small);
    // Draws one lit-or-dim button and flips its flag on a click. It is used for both mute and
    // solo, with `what` naming the button in the log.
    auto toggle = [&](const char* letter, const char* what, bool& flag) {
        ImGui::SameLine();
        ImGui::PushStyleColor(ImGuiCol_Text, flag ? IM_COL32(0, 0, 0, 255) : IM_COL32(0xa0, 0xa0, 0xa0, 0xff));
        if (flag) ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_ButtonHovered));
        const bool clicked = ui::button(fmt::format("{}##euc_{}_{}", letter, letter, ch).c_str());
        // Every row's buttons read the same letter: the log names the channel too.
        ui::log_last_item(fmt::format("{} {}", what, ch + 1));
        // The number of colours popped depends on the flag, as did the number pushed. That is why
        // the flag is flipped after this line: flipping it earlier would unbalance ImGui's colour
        // stack.
        ImGui::PopStyleColor(flag ? 2 : 1);
        if (clicked) {
            flag = !flag;
            ctx.changed = true;
        }
    };
    toggle("M", "mute", c.mute);
    toggle("S", "solo", c.solo);
    ImGui::SameLine();
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(0x96, 0xdc, 0x96, 0xff));
    const bool play = ui::button(fmt::format("▶##euc_audition_{}", ch).c_str());
    ImGui::PopStyleColor();
    if (small) ImGui::PopFont();
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Audition (preview channel sound)");
    // Auditioning edits no record, so `changed` is left alone, and the result of the send is
    // discarded. The velocity is raised to at least 64 so a quiet channel can still be heard: 20
    // plays as 64, 100 stays 100.
    if (play)
        (void)ctx.tx.try_send(commands::cmd::PreviewNote{ctx.track, audition_length(ctx.sample_rate), c.target_note,
                                                         std::max<std::uint8_t>(c.velocity, 64)});
}

void bank_buttons(std::size_t ch, model::EuclideanChannelState& c, bool& changed) {
    caption("Morph");
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Pattern snapshots A/B/C/D — click=load, Shift+click=save, right-click=clear");
    static constexpr const char* letters[] = {"A", "B", "C", "D"};
    for (std::size_t i = 0; i < 4; ++i) {
        ImGui::SameLine();
        // Read once before the button, so the colour, the tooltip and the click handling below
        // agree within the frame.
        const bool filled = c.pattern_banks[i].has_value();
        ImFont* face = ui::current_window().shared().fonts.font(10, filled ? ui::FontFamily::Bold : ui::FontFamily::Proportional);
        if (face) ImGui::PushFont(face);
        ImGui::PushStyleColor(ImGuiCol_Text, filled ? kGreen : kCaption);
        const bool clicked = ui::button(fmt::format("{}##euc_bank_{}_{}", letters[i], ch, i).c_str(), ImVec2(22, 18));
        ImGui::PopStyleColor();
        if (face) ImGui::PopFont();
        // The button's own result covers the left click, so the right one is asked for separately,
        // while the button is still the last item.
        const bool right = ImGui::IsItemClicked(ImGuiMouseButton_Right);
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", filled ? "Click: load • Shift+click: overwrite • Right-click: clear"
                                           : "Empty • Shift+click: save snapshot");
        // Shift is tested first, so it saves over a filled bank instead of loading it. A plain
        // click on an empty bank matches none of the branches and does nothing.
        if (clicked && (ui::input().modifiers.shift || ImGui::GetIO().KeyShift)) {
            c.pattern_banks[i] = c.snapshot();
            // Moves the morph position onto the bank just saved, so the slider matches the
            // channel: saving to C sets 2.
            c.morph_pos = static_cast<float>(i);
            changed = true;
        } else if (clicked && filled) {
            // Copied out first, because the bank lives inside the very channel that apply_snapshot
            // writes to.
            const auto bank = *c.pattern_banks[i];
            c.apply_snapshot(bank);
            c.morph_pos = static_cast<float>(i);
            changed = true;
        } else if (right && filled) {
            // Clearing removes the snapshot but leaves the channel's current settings and its
            // morph position as they are.
            c.pattern_banks[i].reset();
            changed = true;
        }
    }
}

void morph_slider(std::size_t ch, model::EuclideanChannelState& c, bool& changed) {
    caption("Mix");
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("Morph between A/B/C/D banks — 0=A, 1=B, 2=C, 3=D, fractions blend neighbours");
    ImGui::SameLine();
    // The slider works on a copy, so the channel is written and morphed only in a frame where the
    // slider moved.
    float p = c.morph_pos;
    // There is nothing to blend with fewer than two filled banks, so the slider is greyed out
    // until then.
    ImGui::BeginDisabled(filled_banks(c) <= 1);
    // A fixed width: the toolkit's default would take most of the row.
    ImGui::SetNextItemWidth(110);
    const std::string text = morph_value_formatter(p);
    const bool moved = ImGui::SliderFloat(fmt::format("##euc_morph_{}", ch).c_str(), &p, 0.0f, 3.0f, text.c_str());
    ui::log_last_item(fmt::format("Morph {}", ch + 1));
    ImGui::EndDisabled();
    if (moved) {
        c.morph_pos = p;
        apply_morph(c, p);
        changed = true;
    }
}

void clipboard_buttons(std::size_t ch, model::EuclideanChannelState& c, bool& changed) {
    auto& clipboard = ui::euclid_channel_clipboard();
    ImFont* small = ui::current_window().shared().fonts.font(10);
    if (small) ImGui::PushFont(small);
    // Copying leaves `changed` alone. It comes before the clipboard is read below, so a channel
    // copied in this frame is already there for the paste button.
    if (ui::button(fmt::format("C##euc_copy_{}", ch).c_str())) clipboard.copy(c);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Copy Channel");
    ImGui::SameLine();
    auto held = clipboard.paste();
    ImGui::BeginDisabled(!held);
    const bool paste = ui::button(fmt::format("P##euc_paste_{}", ch).c_str());
    ImGui::EndDisabled();
    if (small) ImGui::PopFont();
    // ImGui reports no hover over a disabled item unless this flag is given, so the tooltip would
    // be missing while the clipboard is empty.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("Paste Channel");
    if (paste && held) {
        // Replaces the whole record rather than just the pattern: mute, solo, target note and
        // banks go with it.
        c = std::move(*held);
        changed = true;
    }
}

// Draws one row from left to right. Order matters where a control depends on one before it: the
// pulse and rotate ranges use the step count left by the steps knob, and the morph slider counts
// the banks after the bank buttons have run.
void channel_row(std::size_t ch, model::EuclideanChannelState& c, const RowContext& ctx) {
    bool& changed = ctx.changed;
    const auto snap = ctx.mod_snapshot;
    using T = model::EuclideanModTarget;
    // Puts the row's widgets in an id scope of their own, so equal labels in different rows don't
    // collide. It needs the matching PopID at the end.
    ImGui::PushID(static_cast<int>(ch));
    {
        const ImVec2 p = ImGui::GetCursorScreenPos();
        ImGui::Dummy(ImVec2(12, 12));
        // There are eight channel colours; a channel beyond them gets a white square.
        ImGui::GetWindowDrawList()->AddRectFilled(p, ImVec2(p.x + 12, p.y + 12), ch < 8 ? kChannelColours[ch] : kWhite, 2);
    }
    ImGui::SameLine();
    ImGui::BeginGroup();
    ui::label_sized("CH", 9);
    channel_header(ch, c, ctx);
    ImGui::EndGroup();
    row_separator();
    ImGui::SameLine();
    ImGui::BeginGroup();
    ui::label_sized("C/P", 9);
    clipboard_buttons(ch, c, changed);
    ImGui::EndGroup();
    ImGui::SameLine();
    ImGui::BeginGroup();
    ui::label_sized("MIDI", 9);
    // The remainder holds the shown number within 1 to 16 whatever is stored. The speed, operator
    // and source boxes further on use the same trick, which also keeps their table lookups in
    // bounds.
    combo(fmt::format("euc_midich_{}", ch), std::to_string(c.target_midi_channel % 16 + 1), 36,
          [&] { midi_channel_list(ch, c.target_midi_channel, changed); });
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("MIDI output channel for this Euclidean channel (1..=16)");
    ImGui::EndGroup();
    row_separator();
    // Captures its value by copy at the moment it is called. The knobs therefore wrap it in a
    // lambda that calls it late; passing plain(c.steps) directly would show the value from before
    // this frame's drag.
    auto plain = [](auto value) { return [value] { return ValueText{fmt::format("{}", value)}; }; };
    ImGui::SameLine();
    // `|=` evaluates its right side whatever `changed` holds. With a short-circuiting `||` the
    // knob would not be drawn once something had changed.
    changed |= int_knob_column(ch, c.steps, 1, 64, "steps", "Steps", T::Steps, snap, [&] { return plain(c.steps)(); });
    ImGui::SameLine();
    changed |= int_knob_column(ch, c.pulses, 0, c.steps, "pulses", "Pulse", T::Pulses, snap, [&] { return plain(c.pulses)(); });
    ImGui::SameLine();
    // As wide as its 32-point knob column: a narrower group would let the neighbours overlap it.
    ImGui::BeginGroup();
    changed |= int_knob_column(ch, c.offset, 0, c.steps, "rot", "Rotate", T::Offset, snap, [&] { return plain(c.offset)(); });
    ImFont* strong = ui::current_window().shared().fonts.font(11, ui::FontFamily::Bold);
    if (strong) ImGui::PushFont(strong);
    ImGui::PushStyleColor(ImGuiCol_Text, kWhite);
    ImGui::PushStyleColor(ImGuiCol_Button, IM_COL32(0x26, 0x28, 0x2e, 0xff));
    const bool flip = ui::button(fmt::format("{}##euc_rotdir_{}", c.rotate_reverse ? "-" : "+", ch).c_str(), ImVec2(24, 16));
    ImGui::PopStyleColor(2);
    if (strong) ImGui::PopFont();
    if (flip) {
        c.rotate_reverse = !c.rotate_reverse;
        changed = true;
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Offset Direction (+ / -)");
    ImGui::EndGroup();
    ImGui::SameLine();
    changed |= int_knob_column(ch, c.ratchet.count, 1, 8, "ratch", "Ratch", T::Ratchet, snap, [&] { return plain(c.ratchet.count)(); });
    ImGui::SameLine();
    ImGui::BeginGroup();
    ImGui::Dummy(ImVec2(0, 8));
    using D = model::LaneDirection;
    const char* dir = c.direction == D::Backward ? "<<<" : c.direction == D::Pingpong ? "<->" : c.direction == D::Random ? "RND" : ">>>";
    if (ui::button(fmt::format("{}##euc_dir_{}", dir, ch).c_str(), ImVec2(32, 20))) {
        // Steps through Forward, Backward, Pingpong and Random; any value but the first three
        // leads back to Forward.
        c.direction = c.direction == D::Forward ? D::Backward : c.direction == D::Backward ? D::Pingpong
                      : c.direction == D::Pingpong ? D::Random : D::Forward;
        changed = true;
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Direction (Click to cycle: Fwd → Bwd → Pingpong → Random)");
    caption("Dir");
    ImGui::EndGroup();
    row_separator();
    ImGui::SameLine();
    if (!ctx.pad_notes.empty()) {
        const auto pads = ctx.pad_notes;
        // The knob picks a pad; a note that is no pad's stays until the knob moves.
        const std::size_t nearest = nearest_pad(pads, c.target_note);
        std::size_t index = nearest;
        // `index` is a local, so turning the knob doesn't reach the channel by itself. The text
        // callback, which runs after the knob has updated `index`, writes the pad's note. In the
        // example above the note stays 40 until the knob reaches index 2, which stores 42.
        changed |= int_knob_column(ch, index, 0, pads.size() - 1, "pitch", "Pitch", T::Pitch, snap, [&] {
            if (index != nearest) c.target_note = pads[std::min(index, pads.size() - 1)];
            return ValueText{note_name_octave(c.target_note), kGreen};
        });
    } else {
        changed |= int_knob_column(ch, c.target_note, 0, 127, "pitch", "Pitch", T::Pitch, snap, [&] { return plain(c.target_note)(); });
    }
    ImGui::SameLine();
    changed |= int_knob_column(ch, c.velocity, 1, 127, "velo", "Velo", T::Velocity, snap, [&] { return plain(c.velocity)(); });
    ImGui::SameLine();
    changed |= float_knob_column(ch, c.gate_length, 0.01f, 16.0f, "Gate", T::GateLength, snap);
    ImGui::SameLine();
    changed |= int_knob_column(ch, c.probability, 1, 100, "prob", "Prob%", T::Probability, snap,
                               [&] { return ValueText{fmt::format("{}%", c.probability)}; });
    row_separator();
    ImGui::SameLine();
    // The humanize knobs pass no modulation target, so no bars are painted over them.
    changed |= float_knob_column(ch, c.humanize.timing_amount, 0.0f, 0.5f, "Hum:T", std::nullopt, snap);
    ImGui::SameLine();
    changed |= int_knob_column(ch, c.humanize.velocity_amount, 0, 64, "humv", "Hum:V", std::nullopt, snap,
                               [&] { return plain(c.humanize.velocity_amount)(); });
    row_separator();
    ImGui::SameLine();
    ImGui::BeginGroup();
    ImGui::Dummy(ImVec2(0, 8));
    combo(fmt::format("euc_speed_{}", ch), kSpeedNames[static_cast<std::size_t>(c.step_resolution) % 9], 40,
          [&] { speed_list(ch, c.step_resolution, changed); });
    caption("Spd");
    ImGui::EndGroup();
    ImGui::SameLine();
    changed |= float_knob_column(ch, c.humanize.gate_amount, 0.0f, 0.5f, "Hum:G", std::nullopt, snap);
    ImGui::SameLine();
    ImGui::BeginGroup();
    ImGui::Dummy(ImVec2(0, 8));
    combo(fmt::format("euc_choke_{}", ch), c.choke_group == 0 ? "—" : std::to_string(c.choke_group), 36,
          [&] { choke_list(ch, c.choke_group, changed); });
    caption("Choke");
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("Choke group: any other channel sharing this group is silenced when this channel triggers");
    ImGui::EndGroup();
    ImGui::SameLine();
    ImGui::BeginGroup();
    ImGui::Dummy(ImVec2(0, 8));
    combo(fmt::format("euc_pop_{}", ch), kOpNames[static_cast<std::size_t>(c.pattern_op) % 5], 60,
          [&] { pattern_op_list(ch, c.pattern_op, changed); });
    // The source box appears once an operator is chosen, since without one there is no second
    // channel to combine with.
    if (c.pattern_op != model::PatternOp::None)
        combo(fmt::format("euc_pop_src_{}", ch), fmt::format("CH {}", c.pattern_op_source % 8 + 1), 60,
              [&] { pattern_source_list(ch, c.pattern_op_source, changed); });
    caption("PatOp");
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("Pattern combinator: AND/OR/XOR/AND-NOT this channel's hits with another channel's");
    ImGui::EndGroup();
    ImGui::SameLine();
    ImGui::BeginGroup();
    bank_buttons(ch, c, changed);
    morph_slider(ch, c, changed);
    ImGui::EndGroup();
    ImGui::PopID();
}

void lfo_block(std::array<model::EuclideanLfo, 4>& lfos, bool& changed) {
    for (std::size_t i = 0; i < lfos.size(); ++i) {
        if (i > 0) ImGui::SameLine();
        auto& l = lfos[i];
        // group_frame calls its body before it returns, so capturing the loop's variables by
        // reference is fine.
        group_frame([&] {
            ui::bold_label(fmt::format("LFO {}", i + 1), 10, kCaption);
            combo(fmt::format("euc_glfo_shape_{}", i), kShapeNames[static_cast<std::size_t>(l.shape) % 6], 45, [&] {
                for (std::size_t s = 0; s < kShapeNames.size(); ++s)
                    if (entry(fmt::format("{}##shape{}", kShapeNames[s], i), static_cast<std::size_t>(l.shape) == s)) {
                        l.shape = static_cast<model::LfoShape>(s);
                        changed = true;
                    }
        });
        ImGui::SameLine();
        combo(fmt::format("euc_glfo_rate_{}", i), lfo_rate_label(l.rate_beats), 45, [&] {
            bool any = false;
            for (const auto& r : kLfoRates)
                if (entry(fmt::format("{}##rate{}", r.label, i), l.rate_beats == r.beats)) {
                    l.rate_beats = r.beats;
                    any = true;
                }
            changed |= any;
        });
        ImGui::SameLine();
        // The phase is edited in whole percent. Rounding matters because 0.29 stored as a float
        // times 100 comes out just under 29, and truncating it would show 28.
        int phase = static_cast<int>(round_away(static_cast<double>(l.phase_offset) * 100));
        ImGui::SetNextItemWidth(60);
        if (ImGui::DragInt(fmt::format("##euc_glfo_phase_{}", i).c_str(), &phase, 1.0f, 0, 99, "φ %d%%")) {
            // DragInt's range limits dragging but not a number typed in after Ctrl+click, so the
            // result is clamped again: a typed 150 is stored as 0.99.
            l.phase_offset = std::clamp(static_cast<float>(phase) / 100.0f, 0.0f, 0.99f);
            changed = true;
        }
        ui::log_last_item(fmt::format("LFO {} phase", i + 1));
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Phase offset (0–99%% of cycle)");
        ImGui::SameLine();
        // The icon font's turning arrow: the text font has no "⟲".
        ImFont* sync_face = ui::current_window().shared().fonts.font(11);
        if (sync_face) ImGui::PushFont(sync_face);
        // The fixed width is needed because a Selectable otherwise stretches over the remaining
        // width of the window. Being selected stands for the switch being on.
        const bool sync = ImGui::Selectable(fmt::format("{}##euc_glfo_sync_{}", ui::icons::text(ui::icons::arrow_counter_clockwise), i).c_str(),
                                            l.retrigger_on_play, 0, ImVec2(18, 0));
        if (sync_face) ImGui::PopFont();
        if (sync) {
            l.retrigger_on_play = !l.retrigger_on_play;
            changed = true;
        }
        ui::log_last_item(fmt::format("LFO {} bar sync", i + 1));
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Bar sync — restart LFO phase every bar");
        });
    }
}

// Draws one line of the matrix: LFO, channel, parameter, amount and delete button. `i` goes into
// the widget ids as well as the labels, so it has to be unique among the rows.
void mod_slot_row(std::size_t i, model::EuclideanModSlot& s, bool& changed, std::vector<std::size_t>& remove) {
    ImGui::PushID(static_cast<int>(i));
    ImFont* small = ui::current_window().shared().fonts.font(10);
    if (small) ImGui::PushFont(small);
    combo(fmt::format("euc_mod_src_{}", i), fmt::format("LFO {}", int(s.source_lfo) + 1), 50,
          [&] { mod_source_list(i, s.source_lfo, changed); });
    ImGui::SameLine();
    ui::label("->");
    ImGui::SameLine();
    combo(fmt::format("euc_mod_ch_{}", i), mod_channel_text(s.target_channel), 60,
          [&] { mod_channel_list(i, s.target_channel, changed); });
    ImGui::SameLine();
    const auto t = static_cast<std::size_t>(s.target_param);
    // A target outside the name table shows "?" instead of being looked up.
    combo(fmt::format("euc_mod_prm_{}", i), t < kTargetNames.size() ? kTargetNames[t] : "?", 80,
          [&] { mod_target_list(i, s.target_param, changed); });
    ImGui::SameLine();
    ImGui::Dummy(ImVec2(5, 0));
    ImGui::SameLine();
    if (ui::mini_knob(fmt::format("Amount {}##euc_mod_amt_{}", i + 1, i).c_str(), s.amount, -1.0f, 1.0f).changed)
        changed = true;
    ImGui::SameLine();
    // The amount runs from -1 to 1 and is shown in percent, so -0.5 reads "-50%".
    ui::label(fmt::format("{:.0f}%", s.amount * 100));
    ImGui::SameLine();
    ImGui::Dummy(ImVec2(5, 0));
    ImGui::SameLine();
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(0xff, 0, 0, 0xff));
    if (ui::button(fmt::format("✖##euc_mod_del_{}", i).c_str())) {
        // Only queues the index; the slot itself stays in place, so rows drawn after this one keep
        // their numbers and ids for the frame. The slots have to be removed by the owner of
        // `remove`.
        remove.push_back(i);
        changed = true;
    }
    ImGui::PopStyleColor();
    if (small) ImGui::PopFont();
    ImGui::PopID();
}

}  // namespace plix::piano_roll::euclidean_view
