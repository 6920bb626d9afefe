#pragma once
// The Euclidean editor's channel rows: knob columns that keep a drag's fraction, the channel
// header with its audition, banks and morph, the channel clipboard, the LFO block and the
// modulation slot rows. Each control edits the clip's records in place and raises `changed`; the
// clip editor sends the whole sequencer afterwards. The rules behind the controls are free
// functions, so they can be checked without drawing.

#include "commands/command_channel.hpp"
#include "model/euclidean.hpp"

#include <imgui.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace plix::piano_roll::euclidean_view {

inline constexpr std::array<ImU32, 8> kChannelColours = {
    IM_COL32(0xff, 0x64, 0x64, 0xff), IM_COL32(0x64, 0xff, 0x64, 0xff), IM_COL32(0x64, 0x64, 0xff, 0xff),
    IM_COL32(0xff, 0xff, 0x64, 0xff), IM_COL32(0xff, 0x64, 0xff, 0xff), IM_COL32(0x64, 0xff, 0xff, 0xff),
    IM_COL32(0xff, 0x96, 0x32, 0xff), IM_COL32(0x96, 0x64, 0xff, 0xff)};
inline constexpr std::array<ImU32, 4> kLfoColours = {IM_COL32(0xff, 0x64, 0x64, 0xff), IM_COL32(0x64, 0xc8, 0xff, 0xff),
                                                     IM_COL32(0xff, 0xdc, 0x64, 0xff), IM_COL32(0xb4, 0x64, 0xff, 0xff)};
inline constexpr std::array<const char*, 12> kNoteNames = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

// Kept knob value against the field: a difference beyond one unit means the field was changed
// elsewhere (a preset, a reset, undo, another clip), and the knob takes the field's value.
float knob_resync(float kept, double field);
// The field value a knob at `v` stands for: nearest integer (halves away from zero), saturating
// into 0..type_max, then clamped into [min, max]; none when that equals `field`.
std::optional<std::uint64_t> knob_commit(float v, std::uint64_t field, std::uint64_t min, std::uint64_t max,
                                         std::uint64_t type_max);

// "A", "B→C 25%", ... for a morph position (held within 0..3 first).
std::string morph_label(double x);
// Recomputes the channel from its banks at position `p` (clamped to 0..3).
void apply_morph(model::EuclideanChannelState& channel, float p);
std::size_t filled_banks(const model::EuclideanChannelState& channel);

// The index of the pad note nearest to `note` (first on ties), 0 without pads.
std::size_t nearest_pad(std::span<const std::uint8_t> pads, std::uint8_t note);
// "C1" for 36, "C-2" for 0.
std::string note_name_octave(std::uint8_t note);
// The audition's length: 0.3 s at the rate, whole samples.
std::uint64_t audition_length(float sample_rate);

// The LFOs acting on a parameter of a channel, in matrix order (a bar each).
std::vector<std::uint8_t> modulation_bars(std::span<const model::EuclideanModSlot> snapshot, std::size_t ch,
                                          model::EuclideanModTarget target);

// Rate choices of an LFO and the label of a rate ("Custom" for none of them).
struct RateChoice {
    const char* label;
    float beats;
};
inline constexpr std::array<RateChoice, 8> kLfoRates = {{{"1/16", 0.25f}, {"1/8", 0.5f}, {"1/4", 1.0f}, {"1/2", 2.0f},
                                                         {"1 Bar", 4.0f}, {"2 Bar", 8.0f}, {"4 Bar", 16.0f}, {"8 Bar", 32.0f}}};
const char* lfo_rate_label(float beats);

// The editor's group frame: `body` drawn 6 points inside a stroked, unfilled outline that takes its
// place in the layout, so neighbouring frames never overlap.
inline constexpr float kGroupFrameMargin = 6;
inline constexpr ImU32 kGroupFrameStroke = IM_COL32(0x3c, 0x3f, 0x46, 0xff);
template <class Fn>
void group_frame(Fn&& body) {
    const ImVec2 start = ImGui::GetCursorScreenPos();
    ImGui::BeginGroup();
    ImGui::SetCursorScreenPos(ImVec2(start.x + kGroupFrameMargin, start.y + kGroupFrameMargin));
    ImGui::BeginGroup();
    body();
    ImGui::EndGroup();
    const ImVec2 inner = ImGui::GetItemRectMax();
    const ImVec2 end(inner.x + kGroupFrameMargin, inner.y + kGroupFrameMargin);
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy(ImVec2(end.x - start.x, end.y - start.y));
    ImGui::EndGroup();
    ImGui::GetWindowDrawList()->AddRect(start, end, kGroupFrameStroke, 3);
}

// What a channel row needs besides its channel.
struct RowContext {
    bool& changed;
    std::span<const model::EuclideanModSlot> mod_snapshot;
    std::span<const std::uint8_t> pad_notes;
    float sample_rate;
    commands::CommandSender& tx;
    std::uint64_t track;
};

// Popup contents, drawn by the toolkit while their combo box is open; a click writes the field and
// sets `changed`, also when it picks the value already set.
void speed_list(std::size_t ch, model::StepResolution& resolution, bool& changed);
void choke_list(std::size_t ch, std::uint8_t& choke_group, bool& changed);
void pattern_op_list(std::size_t ch, model::PatternOp& op, bool& changed);
// Every channel but `ch` itself.
void pattern_source_list(std::size_t ch, std::uint8_t& source, bool& changed);
void midi_channel_list(std::size_t ch, std::uint8_t& midi_channel, bool& changed);
void mod_source_list(std::size_t slot, std::uint8_t& source_lfo, bool& changed);
void mod_channel_list(std::size_t slot, std::uint8_t& target_channel, bool& changed);
void mod_target_list(std::size_t slot, model::EuclideanModTarget& target, bool& changed);
// The morph slider's text for position `x`.
std::string morph_value_formatter(double x);

void channel_row(std::size_t ch, model::EuclideanChannelState& channel, const RowContext& ctx);
void channel_header(std::size_t ch, model::EuclideanChannelState& channel, const RowContext& ctx);
void bank_buttons(std::size_t ch, model::EuclideanChannelState& channel, bool& changed);
void morph_slider(std::size_t ch, model::EuclideanChannelState& channel, bool& changed);
void clipboard_buttons(std::size_t ch, model::EuclideanChannelState& channel, bool& changed);
// The four LFOs, one framed group each.
void lfo_block(std::array<model::EuclideanLfo, 4>& lfos, bool& changed);
// One slot of the matrix; a click on its "✖" puts `i` on `remove`.
void mod_slot_row(std::size_t i, model::EuclideanModSlot& slot, bool& changed, std::vector<std::size_t>& remove);

}  // namespace plix::piano_roll::euclidean_view
