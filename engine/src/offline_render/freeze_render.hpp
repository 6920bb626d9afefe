#pragma once
// What the track-freeze worker and the offline renderer share: a track's effects built from its
// saved slots, and the ordering of a render block's note events.

#include "engine_base/block_events.hpp"
#include "model/fx_slots.hpp"
#include "model/track.hpp"
#include "nodes/effect_node.hpp"
#include "nodes/instrument_node.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace plix::assets {
struct AudioPool;
}

namespace plix::project_convert {
struct SlotFxMakers;
}

namespace plix::freeze_render {

// Walks a track's slot list; every `next` yields the effect of the next slot, or nothing once the
// list is exhausted. A plug-in slot yields a fresh instance of its plug-in in the slot's saved
// state, once the plug-in has applied that state: the engine counts a frozen track's chain
// latency as it counts the live one's, so a render without the plug-in would come out early, and
// without its sound. Unknown kind names and plug-ins that cannot be made are passed over.
class FxChainCursor {
public:
    FxChainCursor(std::span<const model::FxSlotData> slots, float sample_rate);
    ~FxChainCursor();
    nodes::EffectNodePtr next();
    // The slot index of the effect `next` returned last.
    std::size_t last_slot() const { return last_; }

private:
    nodes::EffectNodePtr plugin_effect(const model::FxSlotData& slot, std::size_t index);

    std::span<const model::FxSlotData> slots_;
    float rate_;
    std::size_t at_ = 0;
    std::size_t last_ = 0;
    // Made at the first plug-in slot.
    std::unique_ptr<project_convert::SlotFxMakers> makers_;
};

inline FxChainCursor create_fx_chain(std::span<const model::FxSlotData> slots, float sample_rate) {
    return FxChainCursor(slots, sample_rate);
}

// Insertion sort of the first `count` events by offset, note-offs first at equal offsets; stable.
void sort_events(core::BlockEvent* events, std::size_t count);

// The longest render a freeze makes: an hour of audio. A clip far out on the timeline would
// otherwise ask for more memory than the machine has.
inline constexpr double longest_render_seconds = 3600.0;

// The end frame of a track's render (it starts at frame 0): the end of its last unmuted clip plus
// two seconds of tail, a clip of length 0 counting two seconds. None when there are no clips, all
// are muted, or the render would be longer than an hour.
std::optional<std::uint64_t> compute_render_range(const model::Track& track, float sample_rate);

// The note events of the track's unmuted MIDI clips inside [block_start, block_end), in clip and
// note order (not yet sorted), with offsets inside the block.
void collect_midi_events(const model::Track& track, std::uint64_t block_start, std::uint64_t block_end,
                         double samples_per_beat, std::vector<core::BlockEvent>& events);

// Renders frames [0, end) of the track's arrangement, interleaved stereo: the instrument (when
// given) playing the notes as the track's MIDI-effect chain and the MIDI rows of its sequenced
// effects turn them, and the audio clips read from `pool`, together through the track's built-in
// effects. With the project's seed the MIDI effects and rows draw as the live ones of that
// project draw; without it from a fixed start.
std::vector<float> render_track(const model::Track& track, float bpm, float sample_rate, nodes::InstrumentNode* instrument,
                                const assets::AudioPool* pool, std::uint64_t end,
                                std::optional<std::uint64_t> project_seed = std::nullopt);

}  // namespace plix::freeze_render
