/*
 * Renders one track's sampler for one buffer, driven by the clip's note events or, when the clip
 * has no notes, events or sequencer, by a note started here. Settings are synced first, so the
 * modulation offsets add to the values the engine holds afterwards. Once rendered, those values go
 * back and the play position is stored.
 */
#include "sequencing/session/session_sampler.hpp"

#include "model/clip.hpp"
#include "model/track.hpp"
#include "sequencing/session/event_order.hpp"

#include <algorithm>
#include <array>

namespace plix::sequencing {

namespace {

bool starts_by_itself(const model::SamplerData& s, const model::Track& track, bool sounding) {
    if (s.trigger_mode != model::TriggerMode::Auto || sounding) return false;
    switch (s.playback_mode) {
        case model::PlaybackMode::Loop:
        case model::PlaybackMode::Granular: return true;
        case model::PlaybackMode::OneShot:
        // A finished one-shot restarts, except while a launch or stop is queued.
        case model::PlaybackMode::Warp: return !track.queued_clip_index && !track.queued_stop;
        case model::PlaybackMode::Slice:
        case model::PlaybackMode::Gate: return false;
    }
    return false;
}

}  // namespace

void run_sampler(const SamplerPassArgs& a) {
    // The track's sampler applies only when the clip's source_id is 0 and the track has one.
    const model::SamplerData& settings =
        (a.clip.sampler.source_id != 0 || !a.track_record.sampler) ? a.clip.sampler : *a.track_record.sampler;
    a.sampler.sync(a.track, settings, a.sample_rate);

    // The modulation is lent for this render only: each value goes back afterwards.
    std::array<std::pair<uint32_t, float>, sampler_modulation_limit> remembered{};
    const size_t lent = std::min(a.offsets.size(), sampler_modulation_limit);
    for (size_t i = 0; i < lent; ++i) {
        const auto& m = a.offsets[i];
        remembered[i] = {m.id, a.sampler.param(a.track, m.id)};
        a.sampler.set_param(a.track, m.id, remembered[i].second + m.value);
    }

    const bool has_events = a.events && !a.events->empty();
    // A sequenced clip takes this branch even in a buffer without events, so a silent step never
    // triggers the automatic start.
    if (!a.clip.notes.empty() || has_events || a.clip.use_sequencer) {
        std::span<const core::BlockEvent> events;
        if (a.events) {
            sort_events(*a.events);
            events = *a.events;
        }
        a.sampler.process(a.track, events, a.buffer, a.frames);
    } else {
        if (starts_by_itself(settings, a.track_record, a.sampler.voice_sounding(a.track)))
            a.sampler.note_on(a.track, settings.root_note, 100);
        a.sampler.process(a.track, {}, a.buffer, a.frames);
    }

    // Backwards, because an id may occur twice: 0.5 with offsets 0.1 and 0.2 remembers 0.5, then
    // 0.6, and must end at 0.5.
    for (size_t i = lent; i-- > 0;) a.sampler.set_param(a.track, remembered[i].first, remembered[i].second);
    if (a.track < a.position_cells.size() && a.track <= 31 && a.sampler.has_instance(a.track))
        a.position_cells[a.track].store(a.sampler.position(a.track), std::memory_order_relaxed);
}

}  // namespace plix::sequencing
