/*
 * Builds a SetClip that owns its own copies of the clip, of its sampler data when it has a sample,
 * and of the grown list when the slot lies past the engine's. The shorter overload takes the clip
 * from the interface's list, or a default one, and passes it on.
 */
#include "project/clip_commands.hpp"

#include "engine_base/transport.hpp"
#include "model/clip_time.hpp"
#include "sampler/sample_source.hpp"

#include <memory>

namespace plix::project {

commands::cmd::SetClip set_clip_command(const std::vector<project::ClipState>& slots, std::size_t engine_size,
                                        std::size_t track, std::size_t slot, model::Clip engine_clip) {
    commands::cmd::SetClip c{nullptr, track, slot, {}, nullptr};
    model::ensure_clip_state_entries(engine_clip);
    if (slot >= engine_size && slot < core::max_command_slots) {
        c.grown.source_size = engine_size;
        c.grown.clips.reserve(slot + 1);
        // With an engine size of 2 and slot 4, the list gets five clips: 0 to 3 from the
        // interface, with defaults where it has none, then the new clip.
        for (std::size_t i = 0; i < slot; ++i)
            c.grown.clips.push_back(i < slots.size() ? slots[i].clip : model::Clip::make_default());
        c.grown.clips.push_back(engine_clip);
    }
    if (sampler::has_sample(engine_clip.sampler)) c.sampler_copy = std::make_unique<model::SamplerData>(engine_clip.sampler);
    // The move comes last, since the grown list and the sampler copy are both taken from
    // engine_clip.
    c.clip = std::make_unique<model::Clip>(std::move(engine_clip));
    commands::reserve_note_room(*c.clip);
    for (auto& grown : c.grown.clips) commands::reserve_note_room(grown);
    return c;
}

commands::cmd::SetClip set_clip_command(const std::vector<project::ClipState>& slots, std::size_t engine_size,
                                        std::size_t track, std::size_t slot) {
    model::Clip clip = slot < slots.size() ? slots[slot].clip : model::Clip::make_default();
    return set_clip_command(slots, engine_size, track, slot, std::move(clip));
}

}  // namespace plix::project
