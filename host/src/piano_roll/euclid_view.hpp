#pragma once
// The Euclidean editor: its keyboard shortcuts and "Globals:" row, the ring view with the
// step-modifier popup, and the body that lays out the ring, the eight channel rows and the LFO
// and modulation group. It edits the clip's sequencer in place and raises `changed`; the clip
// editor panel sends the whole sequencer once per changed frame and records the undo step. The
// only command sent from here is a channel's audition.

#include "base/uuid.hpp"
#include "commands/command_channel.hpp"
#include "model/euclidean.hpp"

#include <imgui.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace plix::piano_roll::euclidean_view {

// The ring view's popup, kept by the clip editor between frames: both set or both clear.
struct RingPopup {
    std::optional<ImVec2> pos;
    std::optional<std::size_t> channel;
};

struct EuclidInputs {
    model::EuclideanSequencerData& data;
    std::uint64_t track = 0;
    std::uint64_t slot = 0;
    float sample_rate = 44100.0f;
    commands::CommandSender& tx;
    std::optional<double> playhead_beats;  // since the clip's start, while it plays
    std::span<const std::uint8_t> pad_notes;
    RingPopup& popup;
    Uuid track_id{};  // by which the view keeps its active channel; `track` addresses the engine
};

// The keys of the view and the "Globals:" row; raises `changed`.
void handle_shortcuts(EuclidInputs& in, bool& changed);
void globals_row(model::EuclideanSequencerData& data, bool& changed);
// The lists of the row's Scale and Root boxes.
void scale_menu(model::EuclideanSequencerData& data, bool& changed);
void root_menu(model::EuclideanSequencerData& data, bool& changed);
// The ring, the channel rows and the LFO and modulation group side by side.
void editor_body(EuclidInputs& in, bool& changed);
void ring_view(EuclidInputs& in, bool& changed);

// The active channel the keys act on, per clip, for the run.
std::size_t active_channel(const Uuid& track, std::uint64_t slot);

// Ring geometry: the radius of ring i (channel 1 innermost) and the ring a distance hits.
float ring_radius(std::size_t i);
std::optional<std::size_t> ring_at(float distance);
// The step the channel's sequencer plays at a clip beat.
std::uint64_t step_at_beat(const model::EuclideanChannelState& channel, double beats);
// The channel's rhythm as the ring draws it: one entry per step, at most 64 steps however many a
// damaged record claims.
std::vector<std::uint8_t> channel_hits(const model::EuclideanChannelState& channel);

// The step-modifier lanes by the channel's `active_modifier`.
std::string modifier_label(const model::EuclideanChannelState& channel, model::EuclideanModifier m, std::size_t step);
void randomize_modifier(model::EuclideanChannelState& channel, model::EuclideanModifier m);
void reset_modifier(model::EuclideanChannelState& channel, model::EuclideanModifier m);
// A handle's vertical drag of `dy` points (down positive) with its accumulator; true on a change.
bool drag_modifier(model::EuclideanChannelState& channel, model::EuclideanModifier m, std::size_t step, float& accumulator,
                   float dy);
void start_modifier_drag(const model::EuclideanChannelState& channel, model::EuclideanModifier m, std::size_t step,
                         float& accumulator);
bool click_modifier(model::EuclideanChannelState& channel, model::EuclideanModifier m, std::size_t step);

}  // namespace plix::piano_roll::euclidean_view
