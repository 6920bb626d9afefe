/*
 * Turns note events and sampler settings into stereo audio, mixed from a fixed set of voice slots
 * that live in a `SamplerInstance`. A sync call first copies the project's settings into the
 * instance; `render_audio_clip` then walks the block frame by frame, passes due events to
 * `note_on` or `release_note`, and adds up the voices. `note_on` ends in `start_voice`, which
 * picks a sample, a region and a slot and fills in the voice. Lent parameter values change the
 * instance's settings in place, so they must be returned before the next sync compares and copies
 * those settings.
 */
#include "sampler/sampler.hpp"

#include "assets/audio_pool.hpp"
#include "sampler/sampler_params.hpp"
#include "assets/stretch_stream.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

namespace plix::sampler {

namespace {

// Everything is summed in cents and converted once, 1200 cents doubling the speed. Key 72 on root
// 60 with no tuning gives 1200 cents and a ratio of 2.0.
double pitch_ratio(int key, int root, const model::SamplerData& s, float zone_tune) {
    const double cents = s.fine_tune + 100.0 * (key - root + s.pitch_shift) + zone_tune;
    return std::pow(2.0, cents / 1200.0);
}

// Converting a double outside the range of uint64_t is undefined, so both ends are caught first.
// The negated test also sends NaN to 0. The upper limit rounds to 2^64 as a double, so any value
// below it fits.
uint64_t saturate(double v) {
    if (!(v > 0.0)) return 0;
    if (v >= 18446744073709551615.0) return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(v);
}

// `found` stays false when no zone answers the note. An asset of 0 is a separate case, which
// `start_voice` also rejects.
struct Choice {
    uint32_t asset = 0;
    int root = 60;
    float tune = 0.0f;
    bool found = false;
};

// Without zones the sampler's own source and root are used. With zones, either the request names
// one by index, or key and velocity select among them, with round robin between grouped ones.
Choice choose_sample(SamplerInstance& inst, const StartRequest& r) {
    const auto& s = inst.settings;
    if (s.zones.empty()) return {s.source_id, s.root_note, 0.0f, true};
    const model::SampleZone* zone = nullptr;
    if (r.zone_given) {
        if (r.zone >= s.zones.size()) return {};
        zone = &s.zones[r.zone];
    } else {
        auto matches = [&](const model::SampleZone& z) {
            return z.key_low <= r.key && r.key <= z.key_high && z.vel_low <= r.velocity && r.velocity <= z.vel_high;
        };
        uint8_t top_group = 0;
        unsigned grouped = 0;
        // One pass finds the first match, the highest round-robin group and the number of grouped
        // matches. The first match is the answer when no group is in use or the highest is 32 or
        // more. The cap at 255 keeps the later cast to uint8_t exact.
        for (const auto& z : s.zones) {
            if (!matches(z)) continue;
            if (!zone) zone = &z;
            top_group = std::max(top_group, z.round_robin_group);
            if (z.round_robin_group != 0 && grouped < 255) ++grouped;
        }
        if (!zone) return {};
        if (top_group > 0 && top_group < 32) {
            // The counter belongs to the highest matching group number, and 0 means it has not
            // been used since `reset`. A zone of group 0 matches on any turn, so one listed early
            // wins over the grouped zones behind it.
            uint8_t& counter = inst.round_robin[top_group];
            const uint8_t member = counter == 0 ? 1 : counter;
            zone = nullptr;
            for (const auto& z : s.zones)
                if (matches(z) && (z.round_robin_group == member || z.round_robin_group == 0)) {
                    zone = &z;
                    break;
                }
            // Steps to the next member and wraps to 1. Three matching zones in groups 1, 2 and 3
            // give `grouped` = 3, so the turns run 1, 2, 3, then 3 % 3 + 1 = 1.
            counter = static_cast<uint8_t>(grouped ? (member % grouped) + 1 : 1);
            if (!zone) return {};
        }
    }
    return {zone->asset_id, zone->root_note, zone->tune_cents, true};
}

// Prefers a free slot, then a choked voice with fewer than 64 frames of fade left, whose loss is
// hardly heard, and last the voice with the lowest serial. It always returns a slot, so a new note
// may cut off a sounding one.
size_t choose_slot(const SamplerInstance& inst) {
    for (size_t i = 0; i < inst.voices.size(); ++i)
        if (!inst.voices[i].active) return i;
    for (size_t i = 0; i < inst.voices.size(); ++i)
        if (inst.voices[i].choke_fading && inst.voices[i].choke_fade_remaining < 64) return i;
    size_t oldest = 0;
    for (size_t i = 1; i < inst.voices.size(); ++i)
        if (inst.voices[i].start_serial < inst.voices[oldest].start_serial) oldest = i;
    return oldest;
}

// The stretcher is borrowed, so it has to go back whenever its voice ends or its slot is taken
// over. Clearing the pointer makes a second call harmless.
void release_stream(SamplerInstance& inst, SamplerVoice& v) {
    if (v.stretch && inst.stretchers) inst.stretchers->give_back(v.stretch);
    v.stretch = nullptr;
    v.stretching = false;
}

// Only moves the envelopes into their release; the voice stays active and keeps its slot while it
// dies away.
void release_voice(SamplerVoice& v) {
    release_envelope(v.amp_env);
    release_envelope(v.filter_env);
    release_envelope(v.pitch_env);
}

// Here the place in the source is held in `warp_read_position`, and `play_position` restarts at 0.
// Repitch without an explicit start needs no stretcher and returns early; when none can be
// borrowed, `stretching` stays false as well.
void prepare_warp(SamplerInstance& inst, SamplerVoice& v, const assets::AudioAsset& asset, const StartRequest& r,
                  double rho, uint64_t start, uint64_t end) {
    const auto& s = inst.settings;
    v.play_position = 0.0;
    v.warp_read_position = start;
    v.declick_remaining = 128;
    v.warp_repitch = s.warp_mode == model::WarpMode::Repitch;
    v.stretch_read = v.stretch_write = 0;
    v.stretch_finished = false;
    v.stretching = false;
    if (!(s.warp_mode != model::WarpMode::Repitch || r.explicit_start)) return;
    if (!v.stretch && inst.stretchers) v.stretch = inst.stretchers->borrow();
    if (!v.stretch) return;
    v.stretching = true;
    v.stretch->reset(s.warp_mode);
    v.stretch_pitch = rho;
    v.stretch->set_pitch_scale(rho);
    v.stretch_ratio = 1.0;
    v.stretch->set_time_ratio(1.0);
    const uint64_t frames = std::min<uint64_t>(asset.frames, asset.samples->size() / 2);
    // The region's end counts only if it lies after the start and inside the asset; otherwise
    // reading runs to the asset's last frame.
    const uint64_t stop = (start < end && end <= frames) ? end : frames;
    const float* data = asset.samples->data();
    // Feeds up to three blocks ahead, since a stretcher takes in some input before it gives any
    // output. A short source ends the loop early at `n == 0`.
    for (int block = 0; block < 3; ++block) {
        size_t n = 0;
        while (n < stretch_block_frames && v.warp_read_position < stop) {
            const uint64_t k = v.warp_read_position++;
            v.stretch_in[2 * n] = data[2 * k];
            v.stretch_in[2 * n + 1] = data[2 * k + 1];
            ++n;
        }
        if (n == 0) break;
        v.stretch->process(v.stretch_in.data(), n, false);
    }
    const size_t room = v.stretch_out.size() / 2;
    // The buffer holds interleaved stereo and the write index counts floats, hence twice the
    // number of frames retrieved.
    v.stretch_write = 2 * v.stretch->retrieve(v.stretch_out.data(), room);
}

}  // namespace

// Reserves the room up front so that later settings copies need not grow these lists while they
// stay within it. The spare lists get the same room as the lists they serve, because `balance`
// never pushes beyond a list's capacity.
SamplerInstance::SamplerInstance() : voices(sampler_voice_slots) {
    settings.slices.reserve(sampler_list_room);
    settings.zones.reserve(sampler_list_room / 4);
    settings.mod_matrix.reserve(sampler_list_room / 4);
    settings.warp_markers.reserve(sampler_list_room);
    spare_slices.reserve(sampler_list_room);
    spare_zones.reserve(sampler_list_room / 4);
}

bool SamplerInstance::any_active() const {
    return std::any_of(voices.begin(), voices.end(), [](const SamplerVoice& v) { return v.active; });
}

// Stops every voice at once, without a fade, and returns the stretchers. `last_key` keeps its
// value but is ignored until `has_last_key` is set again.
void SamplerInstance::reset() {
    for (auto& v : voices) {
        v.active = false;
        release_stream(*this, v);
    }
    sustain = false;
    round_robin.fill(0);
    has_last_key = false;
    position.store(0, std::memory_order_relaxed);
}

// A positive curve raises the level to that power, a negative one bends it the other way, and near
// 0 it stays linear. Velocity 64 is 0.504: curve 2 gives 0.254, curve -2 gives 0.754.
// `vel_to_volume` then blends towards full level, so 0.254 at 0.5 becomes 0.627.
float velocity_gain(uint8_t velocity, float c, float vel_to_volume, float weight) {
    float v = std::min(1.0f, velocity / 127.0f);
    if (std::fabs(c) >= 0.01f) {
        if (c < 0.0f) v = 1.0f - std::pow(1.0f - v, std::max(-c, 0.1f));
        else v = std::pow(v, std::max(c, 0.1f));
    }
    return weight * ((v - 1.0f) * std::clamp(vel_to_volume, 0.0f, 1.0f) + 1.0f);
}

// Takes one request to one voice. Choking, the glide decision and the slot choice must keep this
// order, as each looks at voices the next step may change.
void start_voice(SamplerInstance& inst, const assets::AudioPool* pool, const StartRequest& r) {
    const auto& s = inst.settings;
    const Choice choice = choose_sample(inst, r);
    if (!choice.found || choice.asset == 0 || !pool) return;
    const assets::AudioAsset* asset = pool->find(choice.asset);
    if (!asset || !asset->samples) return;
    // Frames that can really be read: the declared length, or the buffer's if that is shorter.
    const uint64_t F = std::min<uint64_t>(asset->frames, asset->samples->size() / 2);

    const model::SliceMarker* slice = nullptr;
    if (s.playback_mode == model::PlaybackMode::Slice) {
        for (const auto& m : s.slices)
            if (m.midi_note == r.key && m.vel_min <= r.velocity && r.velocity <= m.vel_max) {
                slice = &m;
                break;
            }
    }
    // A slice brings its own choke group. The new voice is not in a slot yet, so it cannot choke
    // itself, and voices already fading keep their countdown instead of starting over.
    const uint8_t choke = s.playback_mode == model::PlaybackMode::Slice && slice ? slice->choke_group : s.choke_group;
    if (choke != 0)
        for (auto& v : inst.voices)
            if (v.active && v.choke_group == choke && !v.choke_fading) {
                v.choke_fading = true;
                v.choke_fade_remaining = choke_fade_frames;
            }

    // Slice mode replaces this ratio with 1.0 below, because there the key selects a slice and not
    // a pitch.
    double rho = pitch_ratio(r.key, choice.root, s, choice.tune);
    uint64_t S = s.sample_start, E = s.sample_end.value_or(F);
    bool looping = false;
    switch (s.playback_mode) {
        case model::PlaybackMode::Loop:
            S = std::max(s.sample_start, s.loop_start);
            E = s.loop_end ? *s.loop_end : s.sample_end.value_or(F);
            looping = true;
            break;
        case model::PlaybackMode::Slice:
            if (!slice) return;
            S = slice->start_frame;
            E = slice->end_frame.value_or(F);
            rho = 1.0;
            break;
        case model::PlaybackMode::Gate:
        case model::PlaybackMode::Granular: looping = true; break;
        case model::PlaybackMode::OneShot:
        case model::PlaybackMode::Warp: break;
    }
    // An empty or inverted region gives 0, which also brings the three start offsets below to 0.
    const uint64_t N = E > S ? E - S : 0;
    // The offset is a share of the region: 0.5 at velocity 64 over 1000 frames gives 251.
    const uint64_t vel_offset = saturate(s.vel_to_sample_start * r.velocity / 127.0 * static_cast<double>(N));
    // The top 53 bits of the draw, scaled by 2^-53, give a fraction from 0 up to but not including
    // 1. Nothing is drawn when the setting is off.
    const uint64_t rnd_offset =
        s.random_sample_start > 0.0f
            ? saturate(s.random_sample_start * (static_cast<double>(inst.rng.next_u64() >> 11) * 0x1.0p-53) * static_cast<double>(N))
            : 0;
    const uint64_t P = S + vel_offset + rnd_offset + std::min(N, r.start_offset);
    const bool backwards = s.reverse || s.loop_mode == model::LoopMode::Backward;

    // Has to be settled before a slot is chosen, since the slot taken may be the very voice a
    // legato glide leans on. A voice choked just above no longer counts as held.
    bool glide = false;
    if (s.glide.enabled && inst.has_last_key) {
        glide = !s.glide.legato_only ||
                std::any_of(inst.voices.begin(), inst.voices.end(), [&](const SamplerVoice& v) {
                    return v.active && !v.choke_fading && v.note == inst.last_key;
                });
    }

    auto& v = inst.voices[choose_slot(inst)];
    release_stream(inst, v);
    const float rate = inst.sample_rate > 0.0f ? inst.sample_rate : 48000.0f;
    v.active = true;
    v.note = r.key;
    v.velocity = r.velocity;
    v.asset_id = choice.asset;
    v.region_start = S;
    v.region_end = E;
    // A backwards voice starts on the last frame of the region and leaves the start offsets out.
    v.play_position = static_cast<double>(backwards ? (E > 0 ? E - 1 : 0) : P);
    v.start_rate = rho;
    v.glide_target = rho;
    // The ratio moves in equal steps per frame. Going from 1.0 to 2.0 in 100 ms at 48000 Hz takes
    // 4800 steps of about 0.000208. `G` is at least 1, so the division holds for a glide time of
    // 0.
    if (glide) {
        const double from = pitch_ratio(inst.last_key, choice.root, s, choice.tune);
        const double G = std::max(1.0, s.glide.time_ms * rate / 1000.0);
        v.glide_ratio = from;
        v.glide_remaining = static_cast<uint32_t>(G);
        v.glide_step = (rho - from) / G;
    } else {
        v.glide_ratio = rho;
        v.glide_remaining = 0;
        v.glide_step = 0.0;
    }
    v.current_rate = v.glide_ratio;
    v.velocity_gain = velocity_gain(r.velocity, s.velocity_curve, s.vel_to_volume, r.weight);
    v.looping = looping;
    v.reverse = backwards;
    v.pingpong_forward = true;
    v.loop_mode = s.loop_mode;
    v.loop_crossfade = s.loop_crossfade;
    v.choke_group = choke;
    // The rising serial is what lets `choose_slot` and `release_note` tell older voices from newer
    // ones.
    v.start_serial = inst.voice_serial++;
    v.choke_fading = false;
    v.choke_fade_remaining = 0;
    v.release_requested = false;
    v.sustained = false;
    v.gate_hold = s.playback_mode == model::PlaybackMode::Gate;
    configure_envelope(v.amp_env, s.envelope, rate, true);
    configure_envelope(v.filter_env, s.filter_envelope, rate, true);
    configure_envelope(v.pitch_env, s.pitch_envelope, rate, true);
    // Both LFOs start from a random value in [-1, 1), the same in all three fields so there is no
    // jump at first. Without `retrigger` the phase stays as the slot has it. A fade-in of 500 ms
    // at 48000 Hz rises by 1/24000 per frame.
    for (auto [lfo, cfg] : {std::pair{&v.lfo1, &s.lfo1}, std::pair{&v.lfo2, &s.lfo2}}) {
        const float rnd = static_cast<float>(static_cast<double>(inst.rng.next_u64() >> 11) * 0x1.0p-53 * 2.0 - 1.0);
        lfo->held = rnd;
        lfo->next = rnd;
        lfo->previous = rnd;
        if (cfg->retrigger) lfo->phase = cfg->phase;
        if (cfg->fade_in_ms > 0.0f) {
            lfo->fade = 0.0f;
            lfo->fade_step = 1.0f / std::max(1.0f, cfg->fade_in_ms * rate / 1000.0f);
        } else {
            lfo->fade = 1.0f;
            lfo->fade_step = 0.0f;
        }
    }
    v.unison_count = 0;
    // Copies are spread evenly from -1 to 1. Three voices at 12 cents get ratios of about 0.9931,
    // 1 and 1.0070. They copy `play_position`, so this must follow its assignment.
    if (s.unison.voices > 1) {
        const size_t count = std::min<size_t>(s.unison.voices, max_unison);
        for (size_t i = 0; i < count; ++i) {
            const float spread = 2.0f * static_cast<float>(i) / static_cast<float>(count - 1) - 1.0f;
            v.unison[i] = {v.play_position, std::pow(2.0, s.unison.detune_cents * spread / 1200.0), spread * s.unison.stereo_spread};
        }
        v.unison_count = count;
    }
    if (s.playback_mode == model::PlaybackMode::Granular) {
        for (auto& g : v.grains) g.active = false;
        v.spawn_countdown = 0.0f;
    }
    // A reused slot still holds the filter memory of its last sound, which would leak into this
    // one as a click.
    v.filter_left.ic1 = v.filter_left.ic2 = v.filter_left.ic1b = v.filter_left.ic2b = 0.0f;
    v.filter_right.ic1 = v.filter_right.ic2 = v.filter_right.ic1b = v.filter_right.ic2b = 0.0f;
    // Comes last because it sets `play_position` back to 0 and expects the slot's former stretcher
    // to be returned already.
    if (s.playback_mode == model::PlaybackMode::Warp) prepare_warp(inst, v, *asset, r, rho, P, E);
    inst.last_key = r.key;
    inst.has_last_key = true;
}

// Starts one voice, or up to four when zones crossfade by velocity. Zones picked for a crossfade
// are passed by index and so bypass round robin.
void note_on(SamplerInstance& inst, const assets::AudioPool* pool, const core::BlockEvent& e) {
    StartRequest r;
    r.key = e.key;
    r.velocity = e.velocity;
    // A sample trigger carries its start frame as the bits of a float inside `value`, so the bytes
    // are copied, not converted. Negative and NaN starts become 0.
    if (e.kind == sample_trigger_kind) {
        float start = 0.0f;
        std::memcpy(&start, &e.value, sizeof start);
        r.explicit_start = true;
        r.start_offset = start > 0.0f ? static_cast<uint64_t>(start) : 0;
    }
    const auto& s = inst.settings;
    if (s.zones.empty() || s.vel_xfade == 0) {
        start_voice(inst, pool, r);
        return;
    }
    const float x = s.vel_xfade;
    std::array<std::pair<size_t, float>, 4> counted{};
    size_t n = 0;
    for (size_t i = 0; i < s.zones.size() && n < counted.size(); ++i) {
        const auto& z = s.zones[i];
        if (!(z.key_low <= e.key && e.key <= z.key_high)) continue;
        if (!(z.vel_low - x <= e.velocity && e.velocity <= z.vel_high + x)) continue;
        // The weight ramps over 2x velocities around each edge of the zone. With x = 10 and
        // velocity 64, a zone ending at 63 gets (63 + 10 - 64) / 20 = 0.45 and one starting at 64
        // gets 0.5.
        const float w = std::min(std::clamp((e.velocity - z.vel_low + x) / (2 * x), 0.0f, 1.0f),
                                 std::clamp((z.vel_high + x - e.velocity) / (2 * x), 0.0f, 1.0f));
        if (w <= 0.0001f) continue;
        counted[n++] = {i, w};
    }
    float sum = 0.0f;
    for (size_t i = 0; i < n; ++i) sum += counted[i].second;
    for (size_t i = 0; i < n; ++i) {
        r.zone_given = true;
        r.zone = counted[i].first;
        // Dividing by the sum makes the weights total 1: 0.45 and 0.5 become 0.474 and 0.526. A
        // zone alone at its outer edge, with a raw weight of 0.5, still plays in full.
        r.weight = sum > 0.0f ? counted[i].second / sum : counted[i].second;
        start_voice(inst, pool, r);
    }
}

void release_note(SamplerInstance& inst, const core::BlockEvent& e) {
    auto sounding = [&](const SamplerVoice& v) { return v.active && !v.choke_fading && v.note == e.key; };
    // Ends exactly one voice, so that overlapping triggers of the same key are released one by
    // one.
    if (e.kind == sample_release_kind) {
        SamplerVoice* pick = nullptr;
        bool pick_releasing = true;
        for (auto& v : inst.voices) {
            if (!sounding(v)) continue;
            const bool releasing = v.amp_env.stage == Release;
            // A voice not yet releasing beats one that is, and among equals the oldest wins. With
            // serial 5 releasing and 7 and 9 held, 7 is picked.
            if (!pick || (pick_releasing && !releasing) ||
                (releasing == pick_releasing && v.start_serial < pick->start_serial)) {
                pick = &v;
                pick_releasing = releasing;
            }
        }
        if (pick) {
            release_voice(*pick);
            pick->gate_hold = false;
        }
        return;
    }
    // While sustain is on, the voices are only marked and their envelopes run on.
    if (inst.sustain) {
        for (auto& v : inst.voices)
            if (sounding(v)) v.sustained = true;
        return;
    }
    // One-shot and warp voices take no notice of a plain note-off; the other modes release each
    // sounding voice of the key.
    switch (inst.settings.playback_mode) {
        case model::PlaybackMode::OneShot:
        case model::PlaybackMode::Warp: return;
        case model::PlaybackMode::Gate:
        case model::PlaybackMode::Loop:
        case model::PlaybackMode::Slice:
        case model::PlaybackMode::Granular:
            for (auto& v : inst.voices)
                if (sounding(v)) {
                    release_voice(v);
                    v.gate_hold = false;
                }
            return;
    }
}

namespace {

// Makes `list` as long as `n` with elements kept in `spare` (moved, so their strings keep their
// storage), so that the assignment that follows only assigns element by element.
template <class T>
void balance(std::vector<T>& list, std::size_t n, std::vector<T>& spare) {
    // Going from 8 markers to 5 parks three in `spare`, and growing back to 8 fetches them. Once
    // `spare` is full, the assignment that follows drops the rest.
    while (list.size() > n && spare.size() < spare.capacity()) {
        spare.push_back(std::move(list.back()));
        list.pop_back();
    }
    // Stops at the list's capacity so that the push never reallocates; any shortfall is made up by
    // the assignment.
    while (list.size() < n && !spare.empty() && list.size() < list.capacity()) {
        list.push_back(std::move(spare.back()));
        spare.pop_back();
    }
}

// A copy into the instance's own settings that reuses their storage: a slice list that shrinks
// and grows again keeps its markers' names instead of freeing and making them anew.
void copy_settings(SamplerInstance& inst, const model::SamplerData& settings) {
    // Must come before the assignment, which would otherwise destroy the surplus elements along
    // with their strings.
    balance(inst.settings.slices, settings.slices.size(), inst.spare_slices);
    balance(inst.settings.zones, settings.zones.size(), inst.spare_zones);
    inst.settings = settings;
}

}  // namespace

void sync_settings(SamplerInstance& inst, const model::SamplerData& settings, float sample_rate) {
    if (sample_rate == inst.sample_rate && settings == inst.settings) return;
    inst.sample_rate = sample_rate;
    // The copy reuses the instance's storage, so a steady change of numbers allocates nothing.
    copy_settings(inst, settings);
    // Sounding voices get the new envelope settings with the last argument false, where
    // `start_voice` passes true. Their region, loop bounds and velocity gain were fixed at the
    // start and stay as they are.
    for (auto& v : inst.voices) {
        if (!v.active) continue;
        configure_envelope(v.amp_env, settings.envelope, sample_rate, false);
        configure_envelope(v.filter_env, settings.filter_envelope, sample_rate, false);
        configure_envelope(v.pitch_env, settings.pitch_envelope, sample_rate, false);
    }
}

// A change of sample, region, loop bounds or playback mode silences the instance, since running
// voices still hold the old bounds. Other changes go through `sync_settings` and let the voices
// play on.
void sync_session_settings(SamplerInstance& inst, const model::SamplerData& settings, float sample_rate) {
    if (sample_rate == inst.sample_rate && settings == inst.settings) return;
    // A reference into the instance, so both comparisons have to be finished before
    // `copy_settings` overwrites it.
    const auto& old = inst.settings;
    const bool new_sample = (settings.source_id != old.source_id && settings.source_id != 0) ||
                            settings.sample_start != old.sample_start || settings.sample_end != old.sample_end ||
                            settings.loop_start != old.loop_start || settings.loop_end != old.loop_end;
    const bool new_mode = settings.playback_mode != old.playback_mode;
    if (new_sample || new_mode) {
        // After the reset no voice is active, so there are no envelopes left to reconfigure.
        inst.sample_rate = sample_rate;
        copy_settings(inst, settings);
        inst.reset();
        return;
    }
    sync_settings(inst, settings, sample_rate);
}

// Remembers each value, then adds the offset to it. An id listed twice adds up, as the second read
// already sees the first offset. The count restarts at 0, so a loan not yet returned would be
// forgotten; entries beyond the limit are left out.
void lend_modulation(SamplerInstance& inst, std::span<const core::ModulatedParam> offsets, ModulationLoan& loan) {
    loan.count = 0;
    for (const auto& m : offsets) {
        if (loan.count == modulation_loan_limit) break;
        const float base = commands::sampler_params::get_param(inst.settings, m.id);
        loan.saved[loan.count++] = {m.id, base};
        commands::sampler_params::set_param(inst.settings, m.id, base + m.value);
    }
}

// Replaces values where `lend_modulation` adds to them. Using both at once takes two loans,
// returned in the opposite order.
void lend_params(SamplerInstance& inst, std::span<const core::ParamChange> changes, ModulationLoan& loan) {
    loan.count = 0;
    for (const auto& c : changes) {
        if (loan.count == modulation_loan_limit) break;
        loan.saved[loan.count++] = {c.id, commands::sampler_params::get_param(inst.settings, c.id)};
        commands::sampler_params::set_param(inst.settings, c.id, static_cast<float>(c.value));
    }
}

// Leaves the count at 0, so returning the same loan again does nothing.
void return_modulation(SamplerInstance& inst, ModulationLoan& loan) {
    // Backwards, so that a parameter lent twice ends at its first remembered value.
    while (loan.count > 0) {
        const auto& [id, value] = loan.saved[--loan.count];
        commands::sampler_params::set_param(inst.settings, id, value);
    }
}

// Adds to `output` and does not clear it, so the caller provides the buffer's starting content.
void render_audio_clip(SamplerInstance& inst, const assets::AudioPool* pool, std::span<float> output, size_t frames,
             std::span<const core::BlockEvent> events) {
    const auto& s = inst.settings;
    const float g = s.gain_db == 0.0f ? 1.0f : std::pow(10.0f, s.gain_db / 20.0f);
    // Maps pan -1..1 to an angle of 0..pi/2, keeping the summed power constant: -1 is left only, 0
    // gives 0.707 on both sides, 1 is right only.
    const double theta = (s.pan + 1.0) * std::numbers::pi / 4;
    const float left = static_cast<float>(std::cos(theta)), right = static_cast<float>(std::sin(theta));
    const float rate = inst.sample_rate > 0.0f ? inst.sample_rate : 48000.0f;
    const ExpressionState expression;
    size_t next = 0;
    // Each voice's asset is looked up once per block, and again only when the slot starts another
    // sample.
    std::array<uint32_t, sampler_voice_slots> looked_up{};
    // Tells a slot not looked up yet from one whose lookup found nothing, so a missing asset is
    // not searched for again on each frame.
    std::array<bool, sampler_voice_slots> known{};
    std::array<const assets::AudioAsset*, sampler_voice_slots> found{};
    auto asset_of = [&](size_t i, const SamplerVoice& v) -> const assets::AudioAsset* {
        if (i >= sampler_voice_slots) return pool ? pool->find(v.asset_id) : nullptr;
        if (!known[i] || looked_up[i] != v.asset_id) {
            known[i] = true;
            looked_up[i] = v.asset_id;
            found[i] = pool ? pool->find(v.asset_id) : nullptr;
        }
        return found[i];
    };
    // Velocity 0 means release, whatever the kind of event.
    auto handle = [&](const core::BlockEvent& e) {
        if (e.velocity != 0) note_on(inst, pool, e);
        else release_note(inst, e);
    };
    // Events due at frame m act before it is rendered, so notes start on their exact frame. They
    // must be sorted by offset, since a later one at the front holds back those behind it. Any
    // left after the last frame are still handled, so no release is lost.
    for (size_t m = 0; m < frames; ++m) {
        while (next < events.size() && events[next].offset <= m) handle(events[next++]);
        float l = 0.0f, r = 0.0f;
        for (auto& v : inst.voices) {
            if (!v.active) continue;
            float scale = 1.0f;
            // The countdown drops before it is used, so the fade reaches exactly 0 on its last
            // frame and the slot is freed on the next.
            if (v.choke_fading) {
                if (v.choke_fade_remaining == 0) {
                    v.active = false;
                    release_stream(inst, v);
                    continue;
                }
                --v.choke_fade_remaining;
                scale = static_cast<float>(v.choke_fade_remaining) / static_cast<float>(choke_fade_frames);
            }
            const auto f = render_voice(v, asset_of(static_cast<size_t>(&v - inst.voices.data()), v), s, expression,
                                        rate, inst.tempo, inst.rng);
            // `render_voice` may have ended the voice in this frame; its stretcher goes back at
            // once so another voice can borrow it.
            if (!v.active) release_stream(inst, v);
            l += f.left * scale;
            r += f.right * scale;
        }
        // A buffer shorter than `frames` loses the extra frames, but the voices advance all the
        // same.
        if (2 * m + 1 < output.size()) {
            output[2 * m] += l * g * left;
            output[2 * m + 1] += r * g * right;
        }
    }
    while (next < events.size()) handle(events[next++]);
    // Publishes the position of the first sounding voice in slot order, which need not be the
    // newest, or 0 when there is none.
    uint64_t position = 0;
    for (const auto& v : inst.voices)
        if (v.active && !v.choke_fading) {
            position = v.play_position > 0.0 ? static_cast<uint64_t>(v.play_position) : 0;
            break;
        }
    inst.position.store(position, std::memory_order_relaxed);
}

}  // namespace plix::sampler
