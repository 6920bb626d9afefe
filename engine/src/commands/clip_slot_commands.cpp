#include "commands/clip_slot_commands.hpp"

#include "commands/handler_support.hpp"
#include "model/clip_time.hpp"
#include "sampler/sample_source.hpp"

#include <algorithm>
#include <cmath>

namespace plix::commands {

namespace {

struct AssetFacts {
    uint64_t frames = 0;
    uint32_t rate = 0;
    bool found = false;
};

AssetFacts asset_facts(EngineContext& ctx, uint32_t id) {
    AssetFacts out;
    auto& reader = ctx.links.audio_pool_reader;
    if (id == 0 || !reader.valid()) return out;
    auto pool = reader.read();
    if (const auto* asset = pool->find(id); asset && asset->samples) {
        out.frames = asset->samples->size() / 2;
        out.rate = asset->sample_rate;
        out.found = true;
    }
    return out;
}

// Stable by start, in place (no allocation), then renumbered: notes from 36 up (at most 127),
// each slice ending where the next begins, the last at the asset's end.
void renumber_slices(std::vector<model::SliceMarker>& slices, uint64_t asset_frames) {
    for (size_t i = 1; i < slices.size(); ++i)
        for (size_t j = i; j > 0 && slices[j].start_frame < slices[j - 1].start_frame; --j) std::swap(slices[j], slices[j - 1]);
    for (size_t i = 0; i < slices.size(); ++i) {
        slices[i].midi_note = static_cast<uint8_t>(std::min<size_t>(36 + i, 127));
        slices[i].end_frame = i + 1 < slices.size() ? slices[i + 1].start_frame : asset_frames;
    }
}

template <class Edit>
void edit_slices(EngineContext& ctx, uint64_t track, Edit&& edit) {
    auto* t = ctx.track(track);
    if (!t || !t->sampler) return;
    const uint64_t frames = asset_facts(ctx, t->sampler->source_id).frames;
    edit(t->sampler->slices);
    renumber_slices(t->sampler->slices, frames);
}

// Puts `clip` into the slot: in place when the slot exists, else by swapping in the prepared
// grown list; an unprepared command pads the list here (allocating), within the slot bound.
void place_clip(std::vector<model::Clip>& clips, uint64_t slot, model::Clip& clip, GrownClipList& grown) {
    if (slot < clips.size()) {
        exchange_into(clips[slot], clip);
        return;
    }
    if (slot >= core::max_command_slots) return;
    if (grown.clips.size() > slot && clips.size() == grown.source_size) {
        clips.swap(grown.clips);
        return;
    }
    while (clips.size() < slot) clips.push_back(model::Clip::make_default());
    clips.push_back(std::move(clip));
}

// A delivered clip's prepared sampler copy joins the track's list once the clip is in its slot.
void file_delivered_sampler(EngineContext& ctx, uint64_t track, uint64_t slot, std::unique_ptr<model::SamplerData>& copy) {
    if (!copy) return;
    auto* list = ctx.prepared_samplers_of(track);
    const auto* clip = ctx.clip(track, slot);
    if (!list || !clip || !(clip->sampler == *copy)) return;  // it stays with the message
    core::file_prepared(*list, core::PreparedSampler{slot, std::move(copy)}, ctx.links.gc_tx);
}

GrownClipList grow_for(const std::vector<model::Clip>& clips, uint64_t slot, const model::Clip& clip) {
    GrownClipList g;
    g.source_size = clips.size();
    if (slot < clips.size() || slot >= core::max_command_slots) return g;
    g.clips.reserve(slot + 1);
    g.clips = clips;
    while (g.clips.size() < slot) g.clips.push_back(model::Clip::make_default());
    g.clips.push_back(clip);
    return g;
}

}  // namespace

std::optional<double> sampler_clip_length(const model::SamplerData& s, uint64_t asset_frames, uint32_t asset_rate,
                                          float bpm) {
    uint64_t end = 0, start = 0;
    switch (s.playback_mode) {
        case model::PlaybackMode::OneShot:
            end = s.sample_end.value_or(asset_frames);
            start = s.sample_start;
            break;
        case model::PlaybackMode::Loop:
            end = s.loop_end ? *s.loop_end : s.sample_end.value_or(asset_frames);
            start = s.loop_start;
            break;
        default: return std::nullopt;
    }
    const double length = end > start ? static_cast<double>(end - start) : 0.0;
    const double ratio = std::max(std::pow(2.0, (s.pitch_shift * 100.0 + s.fine_tune) / 1200.0), 0.000001);
    const double seconds = asset_rate > 0 ? length / (ratio * asset_rate) : 0.0;
    const double beats = seconds * bpm / 60.0;
    return std::max(std::ceil(beats * 4.0) * 0.25, 0.25);
}

cmd::CopyClip prepare_copy_clip(const std::vector<model::Track>& tracks, uint64_t track, uint64_t source_slot,
                                uint64_t destination_slot) {
    cmd::CopyClip c{track, source_slot, destination_slot, nullptr, {}, nullptr};
    if (track >= tracks.size() || source_slot >= tracks[track].clips.size()) return c;
    const auto& clips = tracks[track].clips;
    c.copy = std::make_unique<model::Clip>(clips[source_slot]);
    model::ensure_clip_state_entries(*c.copy);
    reserve_note_room(*c.copy);
    c.grown = grow_for(clips, destination_slot, *c.copy);
    for (auto& grown : c.grown.clips) reserve_note_room(grown);
    c.sampler_copy = prepared_sampler_copy(*c.copy);
    return c;
}

std::size_t note_room(std::size_t notes) noexcept { return std::max<std::size_t>(256, notes / 2); }

void reserve_note_room(model::Clip& clip) {
    // An empty clip is sent whole with its first notes, so it needs no room of its own.
    if (!clip.notes.empty()) clip.notes.reserve(clip.notes.size() + note_room(clip.notes.size()));
}

cmd::SetClip prepare_set_clip(const std::vector<model::Track>& tracks, model::Clip clip, uint64_t track, uint64_t slot) {
    cmd::SetClip c{nullptr, track, slot, {}, nullptr};
    if (track < tracks.size()) c.grown = grow_for(tracks[track].clips, slot, clip);
    for (auto& grown : c.grown.clips) reserve_note_room(grown);
    c.clip = std::make_unique<model::Clip>(std::move(clip));
    model::ensure_clip_state_entries(*c.clip);
    reserve_note_room(*c.clip);
    c.sampler_copy = prepared_sampler_copy(*c.clip);
    return c;
}

std::unique_ptr<model::SamplerData> prepared_sampler_copy(const model::Clip& clip) {
    return sampler::has_sample(clip.sampler) ? std::make_unique<model::SamplerData>(clip.sampler) : nullptr;
}

core::PreparedSamplers prepare_track_samplers(const model::Track& track) {
    core::PreparedSamplers list;
    // A copy for every sampled clip, and room for one more: a change onto a clip files the copy
    // it displaces into the entry it took or into that room.
    size_t sampled = 0;
    for (const auto& clip : track.clips) sampled += sampler::has_sample(clip.sampler) ? 1 : 0;
    if (sampled > list.fixed.size()) list.more.reserve(sampled - list.fixed.size() + 1);
    size_t n = 0;
    for (uint64_t slot = 0; slot < track.clips.size(); ++slot) {
        auto copy = prepared_sampler_copy(track.clips[slot]);
        if (!copy) continue;
        core::PreparedSampler entry{slot, std::move(copy)};
        if (n < list.fixed.size()) list.fixed[n] = std::move(entry);
        else list.more.push_back(std::move(entry));
        ++n;
    }
    return list;
}

void cover_prepared_samplers(EngineContext& ctx, size_t count) {
    if (ctx.prepared_samplers.size() < count) ctx.prepared_samplers.resize(count);  // beyond the room made at start
}

cmd::SetClipSampler prepare_clip_sampler(model::SamplerData sampler, uint64_t track, uint64_t slot) {
    auto copy = std::make_unique<model::SamplerData>(sampler);
    return cmd::SetClipSampler{std::make_unique<model::SamplerData>(std::move(sampler)), track, slot, std::move(copy)};
}

void handle(EngineContext& ctx, cmd::SetTrackSampler& c) {
    auto* t = ctx.track(c.track);
    if (!t || !c.sampler) return;
    if (t->sampler) exchange_into(*t->sampler, *c.sampler);
    else t->sampler = std::move(*c.sampler);
}

void handle(EngineContext& ctx, cmd::UpdateTrackSampler& c) {
    if (!c.sampler) return;
    if (auto* instrument = track_instrument(ctx, c.track)) instrument->sampler_changed(*c.sampler);
    cmd::SetTrackSampler set{std::move(c.sampler), c.track};
    handle(ctx, set);
    c.sampler = std::move(set.sampler);  // the old record leaves with the message
}

void handle(EngineContext& ctx, cmd::SetClipSampler& c) {
    auto* clip = ctx.clip(c.track, c.slot);
    if (!clip || !c.sampler) return;
    const auto& s = *c.sampler;
    if (s.source_id != 0) {
        const auto asset = asset_facts(ctx, s.source_id);
        if (asset.found)
            if (auto beats = sampler_clip_length(s, asset.frames, asset.rate, ctx.transport.bpm)) clip->length = *beats;
    }
    if (auto* instrument = track_instrument(ctx, c.track)) instrument->sampler_changed(s);
    auto& track = ctx.project.tracks[c.track];
    if (!c.track_copy) c.track_copy = std::make_unique<model::SamplerData>(s);  // an unprepared command copies here
    if (track.sampler) exchange_into(*track.sampler, *c.track_copy);
    else track.sampler = std::move(*c.track_copy);
    exchange_into(clip->sampler, *c.sampler);
    clip->clip_type = model::ClipType::Audio;
}

void handle(EngineContext& ctx, cmd::SetClipType& c) {
    if (auto* clip = ctx.clip(c.track, c.slot)) clip->clip_type = c.clip_type == 1 ? model::ClipType::Audio : model::ClipType::Midi;
}

void handle(EngineContext& ctx, cmd::AddSamplerSlice& c) {
    edit_slices(ctx, c.track, [&](std::vector<model::SliceMarker>& slices) {
        for (const auto& s : slices)
            if (s.start_frame == c.start_frame) return;
        model::SliceMarker m;
        m.start_frame = c.start_frame;
        m.midi_note = 36;
        slices.push_back(std::move(m));
    });
}

void handle(EngineContext& ctx, cmd::RemoveSamplerSlice& c) {
    edit_slices(ctx, c.track, [&](std::vector<model::SliceMarker>& slices) {
        if (c.slice < slices.size()) slices.erase(slices.begin() + static_cast<std::ptrdiff_t>(c.slice));
    });
}

void handle(EngineContext& ctx, cmd::MoveSamplerSlice& c) {
    edit_slices(ctx, c.track, [&](std::vector<model::SliceMarker>& slices) {
        if (c.slice < slices.size()) slices[c.slice].start_frame = c.start_frame;
    });
}

void handle(EngineContext& ctx, cmd::CopyClip& c) {
    auto* t = ctx.track(c.track);
    if (!t || c.source_slot >= t->clips.size()) return;
    if (!c.copy) c.copy = std::make_unique<model::Clip>(t->clips[c.source_slot]);  // unprepared: copied here
    place_clip(t->clips, c.destination_slot, *c.copy, c.grown);
    file_delivered_sampler(ctx, c.track, c.destination_slot, c.sampler_copy);
}

void handle(EngineContext& ctx, cmd::SetClip& c) {
    auto* t = ctx.track(c.track);
    if (!t || !c.clip) return;
    place_clip(t->clips, c.slot, *c.clip, c.grown);
    file_delivered_sampler(ctx, c.track, c.slot, c.sampler_copy);
}

namespace {

// After the records were exchanged: `clip` holds the incoming records and the states their sender
// prepared, `old` what the clip had. The incoming states take the progress of lanes the clip had;
// without any (an unprepared sender) the clip keeps its own. Nothing is inserted here.
void take_randomize_states(model::StepSequencerData& clip, model::StepSequencerData& old) {
    auto& fresh = clip.auto_randomize_state;
    auto& had = old.auto_randomize_state;
    if (fresh.empty()) {
        fresh.swap(had);
        return;
    }
    for (auto& [lane, state] : fresh)
        if (const auto it = had.find(lane); it != had.end()) state = it->second;
}

}  // namespace

void prepare_pattern_states(ClipPatternData& patterns) {
    patterns.step_sequencer.ensure_state_entries();
    for (auto& pad : patterns.drum_rack.pads) pad.seq.ensure_state_entries();
}

void handle(EngineContext& ctx, cmd::SetClipPatternData& c) {
    auto* clip = ctx.clip(c.track, c.slot);
    if (!clip || !c.patterns) return;
    auto& p = *c.patterns;
    clip->sequencer_mode = c.sequencer_mode;
    // The clip takes the new records; the run-time lane states stay with the clip (by position
    // for the pads). The old records leave with the message.
    exchange_into(clip->step_sequencer, p.step_sequencer);
    take_randomize_states(clip->step_sequencer, p.step_sequencer);
    exchange_into(clip->euclidean_sequencer, p.euclidean_sequencer);
    exchange_into(clip->pattern_banks, p.pattern_banks);
    auto& old_pads = clip->drum_rack.pads;
    auto& new_pads = p.drum_rack.pads;
    for (size_t i = 0; i < old_pads.size() && i < new_pads.size(); ++i) take_randomize_states(new_pads[i].seq, old_pads[i].seq);
    exchange_into(old_pads, new_pads);
    clip->drum_rack.active_pad = p.drum_rack.active_pad;
}

}  // namespace plix::commands
