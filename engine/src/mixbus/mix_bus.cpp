#include "mixbus/mix_bus.hpp"

#include "engine_base/capture_buffer.hpp"
#include "engine_base/engine_shared.hpp"
#include "mixbus/mix_math.hpp"
#include "mixbus/pan_law.hpp"
#include "mixbus/song_time.hpp"
#include "pool/rt_thread_pool.hpp"
#include "sampler/sample_source.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace plix::mixbus {

namespace {

constexpr std::size_t kTrackSlotStride = 256;

bool bypassed(const nodes::EffectNode& fx) { return fx.is_bypassed(); }

using sampler::has_sample;

template <class T>
void grow(std::vector<T>& v, std::size_t n, const T& value) {
    if (v.size() < n) v.resize(n, value);
}

float* buffer_of(std::vector<std::vector<float>>& list, std::size_t t, std::size_t values) {
    if (t >= list.size() || list[t].size() < values) return nullptr;
    return list[t].data();
}

}  // namespace

MixTransport MixTransport::from_snapshot(const core::TransportSnapshot& s) {
    MixTransport t;
    t.tempo = s.tempo.load(std::memory_order_relaxed);
    t.position_beats = s.beat_position.load(std::memory_order_relaxed);
    t.bar_start_beats = s.bar_start_beat.load(std::memory_order_relaxed);
    t.bar = s.bar_index.load(std::memory_order_relaxed);
    const std::uint32_t sig = s.time_signature.load(std::memory_order_relaxed);
    t.numerator = static_cast<std::uint8_t>(sig >> 16);
    t.denominator = static_cast<std::uint8_t>(sig & 0xFFFF);
    t.playing = s.playing.load(std::memory_order_relaxed) != 0;
    return t;
}

std::uint64_t EffectChain::latency() const {
    std::uint64_t sum = 0;
    for (const auto& fx : effects)
        if (fx && !bypassed(*fx)) sum += fx->latency_samples();
    return sum;
}

// Parameter ranges of the effects in the chains, one record per effect keyed by its instance id
// (never reused). A record enters with its effect, prepared where the effect was built, and
// leaves with it; room is reserved, so neither step allocates on the audio thread. An effect put
// into a chain without a record (a test rig filling a chain by hand) gets one at its first
// modulation.
struct MixBus::ParamRangeCache {
    std::vector<EffectRangesPtr> entries;

    ParamRangeCache() { entries.reserve(1024); }

    std::size_t find(std::uint64_t id) const {
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (entries[i]->instance_id == id) return i;
        return entries.size();
    }

    std::optional<ParamRange> range(const nodes::EffectNode& fx, std::size_t param) {
        std::size_t i = find(fx.instance_id);
        if (i == entries.size()) entries.push_back(EffectRanges::of(fx));
        return entries[i]->at(param);
    }
};
MixBus::MixBus(std::shared_ptr<const FftPlan> plan, std::shared_ptr<ReferencePlayer> reference_player,
               std::shared_ptr<ScopeTap> scope_tap, std::shared_ptr<MeterTable> meter_table,
               std::shared_ptr<SpectrumTapTable> tap_table)
    : reference(reference_player ? std::move(reference_player) : std::make_shared<ReferencePlayer>()),
      scope(scope_tap ? std::move(scope_tap) : std::make_shared<ScopeTap>()),
      meters(meter_table ? std::move(meter_table) : std::make_shared<MeterTable>()),
      spectrum_taps(tap_table ? std::move(tap_table) : std::make_shared<SpectrumTapTable>()),
      master_rack(ModulationRack::make_empty()),
      plan_(std::move(plan)),
      param_cache_(std::make_unique<ParamRangeCache>()) {
    master_chain.effects.reserve(8);
    for (std::size_t i = 0; i < kAnalyserSlots; ++i) analysers.emplace_back(plan_);
    reference_reader_ = reference->asset.reader();
    instrument_targets.reserve(256);
    instrument_restore.reserve(kInstrumentRestoreLimit);
    effect_targets.reserve(256);
    effect_restore.reserve(64);
    master_targets.reserve(32);
    master_restore.reserve(32);
    return_targets.reserve(64);
    return_restore.reserve(64);
    midi_fx_targets.reserve(128);
    groups.reserve(32);
    parallel_tracks_.reserve(256);
}

MixBus::~MixBus() = default;

void MixBus::adopt_ranges(EffectRangesPtr ranges) {
    if (!ranges) return;
    auto& entries = param_cache_->entries;
    const std::size_t i = param_cache_->find(ranges->instance_id);
    if (i < entries.size()) std::swap(entries[i], ranges);  // the stale record leaves with `ranges`
    else entries.push_back(std::move(ranges));
}

EffectRangesPtr MixBus::take_ranges(std::uint64_t instance_id) {
    auto& entries = param_cache_->entries;
    const std::size_t i = param_cache_->find(instance_id);
    if (i == entries.size()) return nullptr;
    EffectRangesPtr out = std::move(entries[i]);
    entries[i] = std::move(entries.back());
    entries.pop_back();
    return out;
}

std::size_t MixBus::range_record_count() const { return param_cache_->entries.size(); }

std::unique_ptr<MixBus> MixBus::replace_with_fresh() {
    // What the user interface holds lives on: its views keep reading the same scope and player.
    auto fresh = std::make_unique<MixBus>(plan_, reference, scope, meters, spectrum_taps);
    fresh->max_block_values = max_block_values;
    fresh->ui_taps_ = ui_taps_;
    fresh->parallel_ = parallel_;
    if (configured_rate != 0) fresh->configure(configured_rate);
    fresh->sync_tracks(32);
    fresh->grow_buffers(max_block_values / 2);
    return fresh;
}

void MixBus::configure(std::uint32_t rate) {
    loudness->set_rate(rate);
    configured_rate = rate;
    for (auto& st : strips)
        if (st.delay.capacity_frames() != rate) st.delay = DelayLine(rate);
    dry_alignment = DelayLine(rate);
    for (auto& r : return_buses)
        if (r.alignment.capacity_frames() != rate) r.alignment = DelayLine(rate);
    applied_latency = {};
}

void MixBus::sync_tracks(std::size_t count) {
    const std::size_t buses = return_buses.size();
    while (track_fx_chains.size() < count) track_fx_chains.emplace_back();
    while (midi_fx_chains.size() < count) midi_fx_chains.emplace_back();
    while (sequenced_midi_fx.size() < count) sequenced_midi_fx.emplace_back();
    while (track_racks.size() < count) track_racks.push_back(ModulationRack::make_empty());
    while (send_levels.size() < count) send_levels.emplace_back(buses, 0.0f);
    while (send_pre_fader.size() < count) send_pre_fader.emplace_back(buses, 0);
    while (sidechain_sources.size() < count) sidechain_sources.emplace_back();
    grow(aux_inputs, count, AuxInput{});
    grow(aux_output_counts, count, std::uint64_t{0});
    while (strips.size() < count) {
        auto& st = strips.emplace_back();
        st.delay = DelayLine(configured_rate);
        st.sidechain.reserve(max_block_values);
        st.mono.reserve(max_block_values);
    }
    groups.reserve(count);
}

std::size_t MixBus::sized_tracks() const {
    return std::min({track_fx_chains.size(), midi_fx_chains.size(), track_racks.size(), send_levels.size(),
                     send_pre_fader.size(), sidechain_sources.size(), aux_inputs.size(), strips.size()});
}

void MixBus::resolve_aux_inputs(const std::vector<model::Track>& tracks) {
    // The list keeps its length (the render reads it for every sized track).
    for (auto& a : aux_inputs) a = AuxInput{};
    grow(aux_inputs, tracks.size(), AuxInput{});
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const auto* aux = std::get_if<model::TrackAudioSource::AuxOutput>(&tracks[i].audio_source.source);
        if (!aux) continue;
        for (std::size_t j = 0; j < tracks.size(); ++j) {
            if (j != i && tracks[j].id == aux->source_track_id) {
                aux_inputs[i] = AuxInput{true, j, aux->bus_index};
                break;
            }
        }
    }
}

void MixBus::grow_buffers(std::size_t frames) {
    max_block_values = std::max<std::uint64_t>(max_block_values, 2 * frames);
    auto extend = [&](std::vector<float>& b) {
        if (b.size() < max_block_values) b.resize(max_block_values, 0.0f);
    };
    for (auto& r : return_buses) extend(r.buffer);
    for (auto& st : strips) {
        extend(st.sidechain);
        extend(st.mono);
    }
}

void MixBus::remove_track(std::size_t t, std::vector<nodes::EffectNodePtr>& released) {
    if (t < track_fx_chains.size()) {
        for (auto& fx : track_fx_chains[t].effects) released.push_back(std::move(fx));
        track_fx_chains.erase(track_fx_chains.begin() + static_cast<std::ptrdiff_t>(t));
    }
    auto erase = [t](auto& v) {
        if (t < v.size()) v.erase(v.begin() + static_cast<std::ptrdiff_t>(t));
    };
    erase(send_levels);
    erase(send_pre_fader);
    erase(aux_inputs);
    erase(aux_output_counts);
    erase(sidechain_sources);
    loudness->remove_track(static_cast<std::uint32_t>(t));
    erase(midi_fx_chains);
    erase(sequenced_midi_fx);
    erase(track_racks);
    erase(strips);
}

std::size_t MixBus::add_return_bus(std::string name) {
    ReturnBus bus;
    bus.name = std::move(name);
    bus.buffer.assign(std::max<std::uint64_t>(8192, max_block_values), 0.0f);
    bus.alignment = DelayLine(configured_rate);
    return_buses.push_back(std::move(bus));
    return_racks.push_back(ModulationRack::make_empty());
    for (auto& row : send_levels) row.push_back(0.0f);
    for (auto& row : send_pre_fader) row.push_back(0);
    applied_latency = {};
    return return_buses.size() - 1;
}

void MixBus::remove_return_bus(std::size_t index) {
    if (index >= return_buses.size()) return;
    return_buses.erase(return_buses.begin() + static_cast<std::ptrdiff_t>(index));
    if (index < return_racks.size()) return_racks.erase(return_racks.begin() + static_cast<std::ptrdiff_t>(index));
    for (auto& row : send_levels)
        if (index < row.size()) row.erase(row.begin() + static_cast<std::ptrdiff_t>(index));
    for (auto& row : send_pre_fader)
        if (index < row.size()) row.erase(row.begin() + static_cast<std::ptrdiff_t>(index));
    applied_latency = {};
}

void MixBus::acquire_analyser(const AnalyserKey& key) {
    for (const auto& slot : analysers)
        if (slot.key == key) return;
    for (auto& slot : analysers) {
        if (!slot.key.free()) continue;
        slot.key = key;
        slot.pre.reset();
        slot.post.reset();
        return;
    }
}

void MixBus::release_analyser(const AnalyserKey& key) {
    for (auto& slot : analysers)
        if (slot.key == key) slot.key = AnalyserKey{};
}

void MixBus::refresh_analysers(std::uint32_t rate, SpectrumTapTable& table) {
    const float r = static_cast<float>(rate);
    bool any = false;
    for (std::size_t i = 0; i < analysers.size(); ++i) {
        auto& slot = analysers[i];
        if (std::fabs(slot.pre.sample_rate() - r) >= 1.1920929e-7f) slot.pre.set_rate(r);
        if (std::fabs(slot.post.sample_rate() - r) >= 1.1920929e-7f) slot.post.set_rate(r);
        table.set_header(i, slot.key);
        any = any || !slot.key.free();
    }
    if (!any) table.clear_rows();
}

bool MixBus::analyser_keyed(std::uint32_t kind, std::uint64_t owner) const {
    for (const auto& slot : analysers)
        if (slot.key.kind == kind && slot.key.owner == owner) return true;
    return false;
}

// ---------------------------------------------------------------------------------------------
// One buffer.

namespace {
double map_tempo(const MixInputs& c) { return c.map_tempo > 0.0 ? c.map_tempo : static_cast<double>(c.tempo); }
}  // namespace

void MixBus::restore_track_effects(const std::vector<model::Track>& tracks, bool groups_only) {
    for (auto it = effect_restore.rbegin(); it != effect_restore.rend(); ++it) {
        const std::size_t t = it->key / kTrackSlotStride;
        const std::size_t slot = it->key % kTrackSlotStride;
        const bool group = t < tracks.size() && tracks[t].is_group;
        if (group != groups_only) continue;
        if (t < track_fx_chains.size() && slot < track_fx_chains[t].effects.size() && track_fx_chains[t].effects[slot])
            track_fx_chains[t].effects[slot]->set_param(it->param, it->value);
    }
}

void MixBus::render_steps(MixInputs& c) {
    auto& b = c.buffers;
    const std::size_t frames = c.frames;
    const std::size_t n = 2 * frames;
    const float rate = static_cast<float>(c.sample_rate);
    const auto& tracks = c.project.tracks;
    // The per-track lists are sized by the commands that change the track count; a track beyond
    // them is not mixed rather than growing them here.
    c.track_count = std::min(c.track_count, sized_tracks());
    const std::size_t track_count = c.track_count;
    const std::uint64_t block_start = c.sample_position;

    // 1. Analysers follow the engine rate; the tap table's header mirrors the slot keys.
    refresh_analysers(c.sample_rate, c.spectrum);
    if (c.sample_rate != configured_rate) configure(c.sample_rate);

    // 2-3. MIDI stage.
    run_track_midi(c);

    // 4. Song position in beats.
    const double beats = beats_at_sample(block_start, c.sample_rate, map_tempo(c), c.project.tempo_map);
    if (c.playing && !c.arrangement_audible && c.arrangement) c.arrangement->clip_automation(block_start, frames);

    // 5. Modulation.
    modulation_phase(c, beats);

    // 6-8. Instruments.
    render_instruments(c);
    aux_and_midi_out(c);
    restore_instruments(c);

    // 9. Automation and modulation of effect parameters.
    if (c.playing) automation(c, beats);
    effect_restore.clear();
    for (std::size_t t = 0; t < track_count && t < track_fx_chains.size(); ++t) {
        const auto r = strips[t].effect_targets;
        if (r.end > r.start && r.end <= effect_targets.size())
            apply_effect_amounts(track_fx_chains[t],
                                 std::span<const EffectTarget>(effect_targets.data() + r.start, r.end - r.start),
                                 t * kTrackSlotStride, effect_restore);
    }

    // 10. Record source: the main buffer before its effects.
    if (c.playing && c.recording) {
        for (std::size_t t = 0; t < track_count && t < b.record_audio.size(); ++t) {
            if (!b.record_audio[t]) continue;
            float* src = buffer_of(b.buffer_a, t, n);
            float* dst = buffer_of(b.buffer_b, t, n);
            if (src && dst) std::memcpy(dst, src, n * sizeof(float));
        }
    }

    // 11. Delay compensation.
    delay_compensation(c);

    // 12. Groups.
    groups.build(
        std::min(track_count, tracks.size()), [&](std::size_t i) { return tracks[i].is_group; },
        [&](std::size_t i) -> std::optional<std::size_t> {
            if (!tracks[i].group_target) return std::nullopt;
            for (std::size_t j = 0; j < tracks.size(); ++j)
                if (j != i && tracks[j].id == *tracks[i].group_target) return j;
            return std::nullopt;
        });

    // 13. Sidechain capture: the source's signal after delay compensation, before its effects.
    for (auto& st : strips) st.sidechain_captured = false;
    for (std::size_t t = 0; t < track_count && t < sidechain_sources.size(); ++t) {
        for (const auto& src : sidechain_sources[t]) {
            const auto* from_track = std::get_if<model::SidechainTrack>(&src);
            if (!from_track || from_track->index >= track_count) continue;
            const std::size_t s_idx = static_cast<std::size_t>(from_track->index);
            if (s_idx >= strips.size() || strips[s_idx].sidechain_captured) continue;
            const float* from = buffer_of(b.buffer_a, s_idx, n);
            if (!from) continue;
            auto& dst = strips[s_idx].sidechain;
            dst.resize(n);
            std::memcpy(dst.data(), from, n * sizeof(float));
            strips[s_idx].sidechain_captured = true;
        }
    }

    // 14. Track insert chains.
    const MixTransport& tr = c.transport;
    parallel_tracks_.clear();
    for (std::size_t t = 0; t < track_count && t < tracks.size() && t < track_fx_chains.size(); ++t) {
        if (tracks[t].is_group || tracks[t].frozen) continue;
        float* buf = buffer_of(b.buffer_a, t, n);
        if (!buf) continue;
        auto& chain = track_fx_chains[t];
        chain.transport = ChainTransport{tr.position_beats, tr.tempo, tr.playing};
        // Chains write only their own track's buffer; an analysed one publishes and stays here.
        if (parallel_ && !chain.effects.empty() && parallel_tracks_.size() < parallel_tracks_.capacity() &&
            !analyser_keyed(kAnalyserTrackFx, t))
            parallel_tracks_.push_back(t);
        else
            run_chain(chain, buf, frames, rate, kAnalyserTrackFx, t, c.spectrum, t);
    }
    if (!parallel_tracks_.empty()) {
        struct Batch {
            MixBus* bus;
            core::MixerBuffers* buffers;
            SpectrumTapTable* spectrum;
            std::size_t frames;
            float rate;
        } batch{this, &b, &c.spectrum, frames, rate};
        parallel_->run(
            parallel_tracks_.size(),
            [](void* context, std::size_t i) {
                auto& j = *static_cast<Batch*>(context);
                const std::size_t t = j.bus->parallel_tracks_[i];
                float* buf = buffer_of(j.buffers->buffer_a, t, 2 * j.frames);
                j.bus->run_chain(j.bus->track_fx_chains[t], buf, j.frames, j.rate, kAnalyserTrackFx, t, *j.spectrum, t);
            },
            &batch);
    }
    // Group chains run later (after their children are summed): their amounts stay until then.
    restore_track_effects(tracks, false);

    // 15. Buffer C joins after the effects.
    for (std::size_t t = 0; t < track_count && t < b.buffer_c_used.size(); ++t) {
        if (!b.buffer_c_used[t]) continue;
        float* dst = buffer_of(b.buffer_a, t, n);
        float* src = buffer_of(b.buffer_c, t, n);
        if (dst && src) accumulate(dst, src, 1.0f, n);
    }

    // 16. Mono copies for next buffer's modulation, and the single-track capture.
    for (std::size_t t = 0; t < track_count && t < strips.size(); ++t) {
        const float* buf = buffer_of(b.buffer_a, t, n);
        auto& mono = strips[t].mono;
        mono.resize(frames);
        if (!buf) {
            std::fill(mono.begin(), mono.end(), 0.0f);
            continue;
        }
        mono_sum(buf, mono.data(), frames);
    }
    if (c.track_capture && c.track_capture->buffer && c.playing && block_start < c.track_capture->end) {
        const float* buf = c.track_capture->track < track_count ? buffer_of(b.buffer_a, c.track_capture->track, n) : nullptr;
        if (buf && capture_track_block(c.track_capture->buffer->mutex, c.track_capture->buffer->samples, buf, frames,
                                      &c.track_capture->buffer->length) ==
                       CaptureResult::busy)
            ++dropped_capture_blocks;
    }

    // 17. Sends and return buses.
    for (auto& bus : return_buses) {
        if (bus.buffer.size() < n) bus.buffer.resize(n);  // only beyond the reserved block size
        std::fill(bus.buffer.begin(), bus.buffer.begin() + static_cast<std::ptrdiff_t>(n), 0.0f);
    }
    for (std::size_t t = 0; t < track_count && t < send_levels.size(); ++t) {
        const float* buf = buffer_of(b.buffer_a, t, n);
        if (!buf) continue;
        const float fader = t < b.gain.size() ? b.gain[t] : 1.0f;
        for (std::size_t bus = 0; bus < return_buses.size() && bus < send_levels[t].size(); ++bus) {
            const float level = send_levels[t][bus];
            if (!(level >= 0.001f)) continue;
            const bool pre = bus < send_pre_fader[t].size() && send_pre_fader[t][bus];
            accumulate(return_buses[bus].buffer.data(), buf, pre ? level : level * fader, n);
        }
    }
    return_restore.clear();
    for (std::size_t bus = 0; bus < return_buses.size(); ++bus) {
        auto& rb = return_buses[bus];
        for (const auto& target : return_targets) {
            if (target.bus != bus || target.slot >= rb.chain.effects.size() || !rb.chain.effects[target.slot]) continue;
            if (target.slot >= kTrackSlotStride) continue;  // its restore key would be ambiguous
            auto& fx = *rb.chain.effects[target.slot];
            const float v = fx.get_param(target.param);
            return_restore.push_back({bus * kTrackSlotStride + target.slot, target.param, v});
            fx.set_param(target.param, modulated_value(v, target.value, param_cache_->range(fx, target.param)));
        }
        rb.chain.transport = ChainTransport{tr.position_beats, tr.tempo, tr.playing};
        run_chain(rb.chain, rb.buffer.data(), frames, rate, kAnalyserReturnFx, bus, c.spectrum, SIZE_MAX);
    }
    for (auto it = return_restore.rbegin(); it != return_restore.rend(); ++it) {
        const std::size_t bus = it->key / kTrackSlotStride;
        const std::size_t slot = it->key % kTrackSlotStride;
        if (bus < return_buses.size() && slot < return_buses[bus].chain.effects.size() &&
            return_buses[bus].chain.effects[slot])
            return_buses[bus].chain.effects[slot]->set_param(it->param, it->value);
    }
    // Each return waits for the slowest other return (the dry sum waits in the master section).
    if (applied_latency.returns > 0) {
        for (auto& rb : return_buses) {
            const std::uint64_t own = rb.chain.latency();
            const std::uint64_t d = applied_latency.returns > own ? applied_latency.returns - own : 0;
            rb.alignment.process(rb.buffer.data(), frames, static_cast<std::uint32_t>(d));
        }
    }

    // 18. Loudness of the tracks: after their effects, before their faders.
    for (std::size_t t = 0; t < track_count && t < tracks.size() && t < kMeteredTracks; ++t) {
        if (tracks[t].is_group) continue;
        const float* buf = buffer_of(b.buffer_a, t, n);
        if (buf && ui_taps_) loudness->add(static_cast<std::uint32_t>(t), buf, frames);
    }

    // 19. Group buses, children first.
    for (std::size_t g : groups.order) {
        float* gbuf = buffer_of(b.buffer_a, g, n);
        if (!gbuf) continue;
        for (const auto& [child, group] : groups.links) {
            if (group != g) continue;
            const float* cbuf = buffer_of(b.buffer_a, child, n);
            if (!cbuf) continue;
            const float gain = (child < b.gain.size() ? b.gain[child] : 1.0f) *
                               (child < b.factor.size() ? b.factor[child] : 1.0f);
            accumulate(gbuf, cbuf, gain, n);
        }
        if (g < tracks.size() && !tracks[g].frozen && g < track_fx_chains.size()) {
            auto& chain = track_fx_chains[g];
            chain.transport = ChainTransport{tr.position_beats, tr.tempo, tr.playing};
            for (auto& fx : chain.effects) {
                if (!fx || bypassed(*fx)) continue;
                fx->set_transport(tr.playing, tr.position_beats, tr.tempo);
                fx->process({gbuf, n}, frames, rate);
            }
        }
        if (ui_taps_) loudness->add(static_cast<std::uint32_t>(g), gbuf, frames);
    }
    restore_track_effects(tracks, true);

    // 20. Faders and the pan law into the master, with the track meters.
    auto& master = b.master;
    if (master.size() < n) master.resize(n, 0.0f);
    for (std::size_t t = 0; t < track_count && t < tracks.size(); ++t) {
        const auto& track = tracks[t];
        const bool frozen_post = track.frozen && !track.freeze_pre_fader;
        float gain = frozen_post ? 1.0f : (t < b.gain.size() ? b.gain[t] : 1.0f);
        float pan = frozen_post ? 0.0f : (t < b.pan.size() ? b.pan[t] : 0.0f);
        auto& st = strips[t];
        if (!frozen_post) {
            gain = std::clamp(gain + st.volume_offset, 0.0f, 2.0f);
            pan = std::clamp(pan + st.pan_offset, -1.0f, 1.0f);
        }
        if (groups.is_routed(t)) gain = 0.0f;
        st.effective_gain = gain;
        st.effective_pan = pan;
        st.effective_factor = frozen_post ? 1.0f : (t < b.factor.size() ? b.factor[t] : 1.0f);
        const float* buf = buffer_of(b.buffer_a, t, n);
        BlockLevels levels;
        if (buf) {
            const float* curve = nullptr;
            std::size_t curve_frames = 0;
            if (!frozen_post && t < b.mono_used.size() && b.mono_used[t] && t < b.mono.size()) {
                curve = b.mono[t].data();
                curve_frames = b.mono[t].size();
            }
            levels = sum_panned(master.data(), buf, frames, st.effective_gain * st.effective_factor, pan, curve,
                                curve_frames);
        }
        if (t < kMeteredTracks) store_levels(c.meters.tracks[t], levels);
    }

    // 21. Recording, position advance and loop wrap.
    record_capture(c, block_start, beats);

    // 22. Nothing to hear and nothing to capture.
    const bool reference_on = reference->enabled.load(std::memory_order_relaxed);
    if (track_count == 0 && !c.track_capture && !(c.export_capture && c.export_capture->buffer) && !reference_on) {
        std::fill(c.output.begin(), c.output.end(), 0.0f);
        store_levels(c.meters.master, BlockLevels{});
        return;
    }

    // 23. Return buses into the master and the master section.
    master_section(c, block_start);
}

void MixBus::render(MixInputs& c) {
    render_steps(c);
    // Pre-evaluation happens only while playing: flags left from the last playing buffer would
    // keep the modulation phase from ever emptying its effect targets once the transport stops.
    for (auto& st : strips) st.pre_evaluated = false;
}

// ---------------------------------------------------------------------------------------------
// Steps.

void MixBus::run_track_midi(MixInputs& c) {
    auto& b = c.buffers;
    const auto& tracks = c.project.tracks;
    nodes::TransportInfo mt;
    mt.bpm = c.transport.tempo;
    mt.beat = c.transport.position_beats;
    mt.bar_start_beat = c.transport.bar_start_beats;
    mt.bar_index = c.transport.bar;
    mt.time_sig_numerator = c.transport.numerator;
    mt.time_sig_denominator = c.transport.denominator;
    mt.playing = c.transport.playing;
    for (std::size_t t = 0; t < c.track_count && t < tracks.size(); ++t) {
        if (tracks[t].frozen || t >= b.events.size() || t >= b.raw_events.size() || t >= midi_fx_chains.size()) continue;
        std::span<SequencedMidiFx> seq;
        if (t < sequenced_midi_fx.size()) seq = sequenced_midi_fx[t];
        run_midi_stage(b.events[t], b.raw_events[t], midi_fx_chains[t], seq, midi_fx_targets, t, mt,
                       static_cast<std::uint32_t>(c.frames), static_cast<float>(c.sample_rate), midi_scratch_);
    }
}

namespace {

void trigger_rack(ModulationRack& rack, const BlockEventList& events) {
    for (const auto& e : events) {
        if (e.velocity > 0) rack.note_on(std::min(1.0f, static_cast<float>(e.velocity) / 127.0f));
        else rack.note_off();
    }
}

void publish_rack(const ModulationRack& rack, std::size_t owner, core::ModulatorValueTable* values,
                  core::ModulatorTrailTable* trails) {
    if (values && trails) core::modulator_display::publish(rack.display_sources(), owner, *values, *trails);
}

template <class Target, class Same>
void merge_target(std::vector<Target>& list, const Target& t, Same&& same) {
    for (auto& e : list)
        if (same(e, t)) {
            e.value += t.value;
            return;
        }
    list.push_back(t);
}

}  // namespace

void MixBus::evaluate_track_rack(core::MixerBuffers& b, std::size_t t, std::size_t frames, bool playing, std::uint32_t rate,
                                 double tempo, double beats, bool pre, MixInputs* c) {
    auto& rack = *track_racks[t];
    if (t < b.events.size()) trigger_rack(rack, b.events[t]);
    RackInput in;
    in.frames = frames;
    in.playing = playing;
    auto& st = strips[t];
    in.sidechain = st.mono;
    in.sample_rate = static_cast<float>(rate);
    in.tempo = tempo;
    in.position_beats = beats;
    in.beats_per_sample = beats_per_sample(tempo, rate);
    const RackResult& r = rack.evaluate(in);
    st.volume_offset = r.volume_offset;
    st.pan_offset = r.pan_offset;

    const std::size_t fx_start = effect_targets.size();
    const std::size_t inst_start = instrument_targets.size();
    nodes::InstrumentNode* inst = nullptr;
    if (c && c->pool && t < c->track_node_index.size()) inst = c->pool->node(c->track_node_index[t]);
    for (const auto& a : r.amounts) {
        switch (a.target) {
            case ModTarget::synth_param:
            case ModTarget::plugin_param: {
                const auto id = static_cast<std::uint32_t>(a.param);
                if (pre) {
                    instrument_targets.push_back(core::ModulatedParam{id, a.amount});
                    break;
                }
                if (instrument_restore.size() >= kInstrumentRestoreLimit || t >= b.params.size()) break;
                auto& pending = b.params[t];
                auto it = std::find_if(pending.begin(), pending.end(), [&](const auto& p) { return p.id == id; });
                float value;
                if (it != pending.end()) {
                    instrument_restore.push_back({t, id, static_cast<float>(it->value)});
                    it->value += a.amount;
                    value = static_cast<float>(it->value);
                } else if (inst) {
                    const float base = inst->get_param(id);
                    instrument_restore.push_back({t, id, base});
                    value = base + a.amount;
                    pending.push_back({id, value, 0});
                } else {
                    break;
                }
                if (inst) inst->sync_param_to_editor(id, value);
                break;
            }
            case ModTarget::fx_param:
                effect_targets.push_back({static_cast<std::size_t>(a.slot), static_cast<std::size_t>(a.param), a.amount});
                break;
            case ModTarget::midi_fx_param:
                if (!pre)
                    midi_fx_targets.push_back({t, static_cast<std::size_t>(a.slot), static_cast<std::size_t>(a.param), a.amount});
                break;
            case ModTarget::master_fx_param:
            case ModTarget::return_fx_param: break;  // merged for every track afterwards
        }
    }
    st.effect_targets = {fx_start, effect_targets.size()};
    if (pre) st.instrument_targets = {inst_start, instrument_targets.size()};
}

void MixBus::update_modulation(core::MixerBuffers& b, core::ModulatorValueTable* values, core::ModulatorTrailTable* trails,
                               const model::Project& project, std::size_t track_count, std::uint32_t rate,
                               double tempo, std::uint64_t position, double map_base_tempo) {
    track_count = std::min(track_count, sized_tracks());
    instrument_targets.clear();
    effect_targets.clear();
    for (auto& st : strips) {
        st.pre_evaluated = false;
        st.instrument_targets = {};
        st.effect_targets = {};
    }
    const double beats =
        beats_at_sample(position, rate, map_base_tempo > 0.0 ? map_base_tempo : tempo, project.tempo_map);
    const std::size_t frames = b.master.size() / 2;
    const std::size_t count = std::min(track_racks.size(), std::min(track_count, project.tracks.size()));
    for (std::size_t t = 0; t < count; ++t) {
        if (!has_sample(project.tracks[t])) continue;
        evaluate_track_rack(b, t, frames, true, rate, tempo, beats, true, nullptr);
        publish_rack(*track_racks[t], t, values, trails);
        strips[t].pre_evaluated = true;
    }
}

void MixBus::modulation_phase(MixInputs& c, double beats) {
    auto& b = c.buffers;
    const std::size_t count = std::min(track_racks.size(), std::min(c.track_count, c.project.tracks.size()));
    bool any_pre = false;
    for (auto& st : strips) {
        if (st.pre_evaluated) {
            any_pre = true;
            continue;
        }
        st.volume_offset = 0.0f;
        st.pan_offset = 0.0f;
        st.effect_targets = {};
    }
    if (!any_pre) {
        effect_targets.clear();
        for (auto& st : strips) st.effect_targets = {};
    }
    instrument_restore.clear();
    midi_fx_targets.clear();
    for (std::size_t t = 0; t < count; ++t) {
        if (t < strips.size() && strips[t].pre_evaluated) continue;
        evaluate_track_rack(b, t, c.frames, c.playing, c.sample_rate, c.tempo, beats, false, &c);
        publish_rack(*track_racks[t], t, c.mod_values, c.mod_trails);
    }

    master_targets.clear();
    return_targets.clear();
    auto merge = [&](const RackResult& r) {
        for (const auto& a : r.amounts) {
            if (a.target == ModTarget::master_fx_param)
                merge_target(master_targets,
                             EffectTarget{static_cast<std::size_t>(a.slot), static_cast<std::size_t>(a.param), a.amount},
                             [](const EffectTarget& x, const EffectTarget& y) { return x.slot == y.slot && x.param == y.param; });
            else if (a.target == ModTarget::return_fx_param)
                merge_target(return_targets,
                             ReturnTarget{static_cast<std::size_t>(a.bus), static_cast<std::size_t>(a.slot),
                                          static_cast<std::size_t>(a.param), a.amount},
                             [](const ReturnTarget& x, const ReturnTarget& y) {
                                 return x.bus == y.bus && x.slot == y.slot && x.param == y.param;
                             });
        }
    };
    for (std::size_t t = 0; t < count; ++t) merge(track_racks[t]->last_result());
    RackInput in;
    in.frames = c.frames;
    in.playing = c.playing;
    in.sample_rate = static_cast<float>(c.sample_rate);
    in.tempo = c.tempo;
    in.position_beats = beats;
    in.beats_per_sample = beats_per_sample(c.tempo, c.sample_rate);
    if (master_rack) {
        merge(master_rack->evaluate(in));
        publish_rack(*master_rack, core::master_rack, c.mod_values, c.mod_trails);
    }
    for (std::size_t i = 0; i < return_racks.size(); ++i) {
        if (!return_racks[i]) continue;
        merge(return_racks[i]->evaluate(in));
        publish_rack(*return_racks[i], core::first_return_rack + i, c.mod_values, c.mod_trails);
    }
}

void MixBus::render_instruments(MixInputs& c) {
    auto& b = c.buffers;
    const std::size_t n = 2 * c.frames;
    if (!c.pool) return;
    for (std::size_t t = 0; t < c.track_node_index.size() && t < c.track_count; ++t)
        if (auto* inst = c.pool->node(c.track_node_index[t])) inst->set_block_tempo(c.tempo);

    auto& jobs = c.pool->job_scratch();
    jobs.clear();
    const std::size_t limit = std::min(c.track_count, c.track_node_index.size());
    for (std::size_t t = 0; t < limit; ++t) {
        if (t >= c.instrument_feed.size() || !c.instrument_feed[t]) continue;
        float* buf = buffer_of(b.buffer_a, t, n);
        if (!buf || t >= b.events.size() || t >= b.params.size()) continue;
        pool::RtJob job;
        job.buffer = std::span<float>(buf, n);
        job.events = b.events[t];
        job.param_changes = b.params[t];
        if (t < b.expressions.size()) job.expressions = b.expressions[t];
        if (t < b.modulated.size()) job.modulated = b.modulated[t];
        if (t < b.controllers.size()) job.controllers = b.controllers[t];
        job.node_index = c.track_node_index[t];
        jobs.push_back(job);
    }
    if (jobs.empty()) return;
    if (c.serial_instruments) c.pool->run_serial(jobs, static_cast<float>(c.sample_rate));
    else c.pool->run_batch(jobs, static_cast<float>(c.sample_rate), c.pool_bound);
}

void MixBus::aux_and_midi_out(MixInputs& c) {
    auto& b = c.buffers;
    const std::size_t n = 2 * c.frames;
    for (std::size_t t = 0; t < c.track_count && t < aux_inputs.size(); ++t) {
        const auto& aux = aux_inputs[t];
        if (!aux.enabled || aux.source == t || aux.source >= c.track_count) continue;
        float* dst = buffer_of(b.buffer_a, t, 0);
        if (!dst) continue;
        const std::size_t room = std::min(n, b.buffer_a[t].size());
        if (aux.output == 0) {
            const float* src = buffer_of(b.buffer_a, aux.source, 0);
            if (!src) continue;
            std::memcpy(dst, src, std::min(room, b.buffer_a[aux.source].size()) * sizeof(float));
        } else if (c.pool && aux.source < c.track_node_index.size()) {
            if (auto* inst = c.pool->node(c.track_node_index[aux.source]))
                inst->copy_aux_output(static_cast<std::size_t>(aux.output - 1), std::span<float>(dst, room), c.frames);
        }
    }
    if (!c.pool) return;
    for (std::size_t t = 0; t < c.track_node_index.size() && t < c.track_count && t < b.events.size(); ++t) {
        auto* inst = c.pool->node(c.track_node_index[t]);
        if (!inst) continue;
        inst->take_midi_output(b.events[t]);
    }
}

void MixBus::restore_instruments(MixInputs& c) {
    if (!c.pool) return;
    // Backwards: a second amount on one parameter saved the first amount's value as its base.
    for (auto it = instrument_restore.rbegin(); it != instrument_restore.rend(); ++it) {
        if (it->track >= c.track_node_index.size()) continue;
        if (auto* inst = c.pool->node(c.track_node_index[it->track])) inst->set_param_base(it->param, it->base);
    }
}

void MixBus::automation(MixInputs& c, double beats) {
    const auto& tracks = c.project.tracks;
    auto set_on = [](EffectChain& chain, std::uint64_t slot, std::uint64_t param, float value) {
        if (slot < chain.effects.size() && chain.effects[slot]) chain.effects[slot]->set_param(param, value);
    };
    for (std::size_t t = 0; t < c.track_count && t < tracks.size(); ++t) {
        if (c.arrangement) c.arrangement->track_automation(t, c.sample_position, c.frames);
        if (t >= track_fx_chains.size()) continue;
        for (const auto& lane : tracks[t].automation.lanes) {
            if (lane.clip_scope) continue;  // clip-bound lanes belong to the arrangement renderer
            if (const auto* fx = std::get_if<model::autom_target::FxParam>(&lane.target))
                set_on(track_fx_chains[t], fx->slot_index, fx->param_index, lane_parameter(lane, beats));
        }
    }
    for (const auto& lane : c.project.master_automation.lanes) {
        if (const auto* fx = std::get_if<model::autom_target::MasterFxParam>(&lane.target))
            set_on(master_chain, fx->slot_index, fx->param_index, lane_parameter(lane, beats));
        else if (const auto* own = std::get_if<model::autom_target::FxParam>(&lane.target))
            set_on(master_chain, own->slot_index, own->param_index, lane_parameter(lane, beats));
    }
    for (std::size_t bus = 0; bus < c.project.return_buses.size(); ++bus) {
        for (const auto& lane : c.project.return_buses[bus].automation.lanes) {
            if (const auto* fx = std::get_if<model::autom_target::ReturnFxParam>(&lane.target)) {
                if (fx->return_index < return_buses.size())
                    set_on(return_buses[fx->return_index].chain, fx->slot_index, fx->param_index,
                           lane_parameter(lane, beats));
            } else if (const auto* own = std::get_if<model::autom_target::FxParam>(&lane.target)) {
                if (bus < return_buses.size())
                    set_on(return_buses[bus].chain, own->slot_index, own->param_index, lane_parameter(lane, beats));
            }
        }
    }
}

void MixBus::delay_compensation(MixInputs& c) {
    auto& b = c.buffers;
    const std::size_t n = 2 * c.frames;
    for (std::size_t t = 0; t < c.track_count; ++t) {
        std::uint64_t lat = 0;
        if (c.pool && t < c.track_node_index.size())
            if (auto* inst = c.pool->node(c.track_node_index[t])) lat += inst->latency_samples();
        if (t < track_fx_chains.size()) lat += track_fx_chains[t].latency();
        strips[t].latency = lat;
        if (t < b.track_latency.size()) b.track_latency[t] = static_cast<std::uint32_t>(std::min<std::uint64_t>(lat, UINT32_MAX));
    }
    // A track routed into group buses passes through their chains as well: its path adds the
    // chain latency of every group above it, so that children line up with the other tracks
    // after their groups (the group's own delay line only acts before its children join).
    const auto& tracks = c.project.tracks;
    const std::size_t known = std::min(c.track_count, tracks.size());
    auto parent_group = [&](std::size_t i) -> std::optional<std::size_t> {
        if (!tracks[i].group_target) return std::nullopt;
        for (std::size_t j = 0; j < known; ++j)
            if (j != i && tracks[j].is_group && tracks[j].id == *tracks[i].group_target) return j;
        return std::nullopt;
    };
    std::uint64_t track_target = 0;
    for (std::size_t t = 0; t < c.track_count; ++t) {
        std::uint64_t path = strips[t].latency;
        std::optional<std::size_t> g = t < known ? parent_group(t) : std::nullopt;
        for (int depth = 0; g && depth < 8; ++depth) {  // a cycle renders silence anyway
            if (!tracks[*g].frozen && *g < track_fx_chains.size()) path += track_fx_chains[*g].latency();
            g = parent_group(*g);
        }
        strips[t].path_latency = path;
        track_target = std::max(track_target, path);
    }
    std::uint64_t return_target = 0;
    for (const auto& rb : return_buses) return_target = std::max(return_target, rb.chain.latency());

    const AppliedLatency target{track_target, return_target};
    if (target == AppliedLatency{}) {
        applied_latency = target;
        return;
    }
    if (target != applied_latency) {
        for (auto& st : strips) st.delay.clear();
        dry_alignment.clear();
        for (auto& rb : return_buses) rb.alignment.clear();
        applied_latency = target;
    }
    if (track_target == 0) return;
    for (std::size_t t = 0; t < c.track_count && t < strips.size(); ++t) {
        float* buf = buffer_of(b.buffer_a, t, n);
        if (!buf) continue;
        const std::uint64_t d = track_target - std::min(track_target, strips[t].path_latency);
        strips[t].delay.process(buf, c.frames, static_cast<std::uint32_t>(std::min<std::uint64_t>(d, UINT32_MAX)));
    }
}

void MixBus::apply_effect_amounts(EffectChain& chain, std::span<const EffectTarget> targets, std::size_t key_base,
                                  std::vector<EffectRestore>& restore) {
    for (const auto& target : targets) {
        if (target.slot >= chain.effects.size() || !chain.effects[target.slot]) continue;
        if (target.slot >= kTrackSlotStride) continue;  // its restore key would be ambiguous
        auto& fx = *chain.effects[target.slot];
        const float v = fx.get_param(target.param);
        restore.push_back({key_base + target.slot, target.param, v});
        fx.set_param(target.param, modulated_value(v, target.value, param_cache_->range(fx, target.param)));
    }
}

void MixBus::run_chain(EffectChain& chain, float* buffer, std::size_t frames, float rate, std::uint32_t kind,
                       std::uint64_t owner, SpectrumTapTable& table, std::size_t sidechain_track) {
    const std::size_t n = 2 * frames;
    const bool analysed = analyser_keyed(kind, owner);
    const std::vector<model::SidechainSource>* sources =
        sidechain_track < sidechain_sources.size() ? &sidechain_sources[sidechain_track] : nullptr;
    for (std::size_t i = 0; i < chain.effects.size(); ++i) {
        auto& fx = chain.effects[i];
        if (!fx || bypassed(*fx)) continue;
        if (analysed)
            for (auto& slot : analysers)
                if (slot.key.kind == kind && slot.key.owner == owner && slot.key.slot == i)
                    if (const Spectrum* s = slot.pre.feed(buffer, frames)) table.publish(slot.key, *s, false);
        fx->set_transport(chain.transport.playing, chain.transport.position_beats, chain.transport.tempo);
        const auto* sc = sources && i < sources->size() ? std::get_if<model::SidechainTrack>(&(*sources)[i]) : nullptr;
        if (fx->uses_sidechain() && sc && sc->index < strips.size() && strips[sc->index].sidechain_captured) {
            const auto& sbuf = strips[sc->index].sidechain;
            fx->process_with_sidechain({buffer, n}, sbuf, frames, rate);
        } else {
            fx->process({buffer, n}, frames, rate);
        }
        if (analysed)
            for (auto& slot : analysers)
                if (slot.key.kind == kind && slot.key.owner == owner && slot.key.slot == i)
                    if (const Spectrum* s = slot.post.feed(buffer, frames)) table.publish(slot.key, *s, true);
    }
}

void MixBus::record_capture(MixInputs& c, std::uint64_t block_start, double beats) {
    auto& b = c.buffers;
    const auto& project = c.project;
    const std::size_t n = 2 * c.frames;
    if (!c.recording) recording_started = false;
    bool take_block = c.recording;
    if (c.recording) {
        if (!recording_started) {
            recorded_frames = 0;
            record_start_position = block_start;
            recording_started = true;
        }
        const auto& punch = project.punch_region;
        if (c.playing && punch.enabled) {
            const double end_beats =
                beats_at_sample(block_start + c.frames, c.sample_rate, map_tempo(c), project.tempo_map);
            take_block = end_beats > punch.in_beats && beats < punch.out_beats;
        }
    }
    if (take_block) {
        bool dropped = false;
        bool signal = false;
        for (std::size_t t = 0; t < c.track_count && t < project.tracks.size(); ++t) {
            const auto& track = project.tracks[t];
            const bool allowed = track.playback_source == model::PlaybackSource::Session ||
                                 (track.playback_source == model::PlaybackSource::Auto && !project.arrangement_mode);
            if (!allowed) continue;
            if (t < b.record_audio.size() && b.record_audio[t]) {
                const float* src = buffer_of(b.buffer_b, t, n);
                if (src) {
                    for (std::size_t i = 0; i < n; ++i) {
                        if (std::fabs(src[i]) > 0.001f) signal = true;
                        if (!b.record_audio[t].try_push(src[i])) {
                            dropped = true;
                            ++dropped_record_values;
                        }
                    }
                }
            }
            if (t < b.record_events.size() && b.record_events[t]) {
                const bool midi_flag = t < b.midi_record.size() && b.midi_record[t];
                if (midi_flag || track.record_mode == model::RecordMode::Midi || has_sample(track)) {
                    const BlockEventList* list = nullptr;
                    if (t < b.raw_events.size() && !b.raw_events[t].empty()) list = &b.raw_events[t];
                    else if (t < b.events.size()) list = &b.events[t];
                    if (list)
                        for (const auto& e : *list)
                            b.record_events[t].try_push(core::RecordedEvent{
                                static_cast<std::int64_t>(record_start_position + recorded_frames + e.offset), e.key,
                                e.velocity});
                }
            }
        }
        if (block_start > last_signal_position + 2ull * c.sample_rate && (dropped || signal))
            last_signal_position = block_start;
        recorded_frames += c.frames;
    }
    if (c.playing || c.recording) {
        c.sample_position = advance_with_loop(block_start, c.frames,
                                              loop_in_samples(c.loop, c.sample_rate, map_tempo(c), project.tempo_map));
    }
}

void MixBus::master_section(MixInputs& c, std::uint64_t block_start) {
    auto& b = c.buffers;
    const std::size_t frames = c.frames;
    const std::size_t n = 2 * frames;
    const float rate = static_cast<float>(c.sample_rate);
    float* master = b.master.data();
    const MixTransport& tr = c.transport;

    // The dry sum waits for the slowest return; then the returns join, unpanned.
    if (applied_latency.returns > 0)
        dry_alignment.process(master, frames, static_cast<std::uint32_t>(std::min<std::uint64_t>(applied_latency.returns, UINT32_MAX)));
    for (auto& rb : return_buses)
        if (rb.level >= 0.001f) accumulate(master, rb.buffer.data(), rb.level, n);

    // Master chain with its modulation and analysers.
    master_restore.clear();
    apply_effect_amounts(master_chain, master_targets, 0, master_restore);
    for (auto& slot : analysers)
        if (slot.key.kind == kAnalyserMaster && slot.key.owner == 0 && slot.key.slot == kMasterBusSlot)
            if (const Spectrum* s = slot.pre.feed(master, frames)) c.spectrum.publish(slot.key, *s, false);
    master_chain.transport = ChainTransport{tr.position_beats, tr.tempo, tr.playing};
    transport_tempo = tr.tempo;
    run_chain(master_chain, master, frames, rate, kAnalyserMaster, 0, c.spectrum, SIZE_MAX);
    for (auto& slot : analysers)
        if (slot.key.kind == kAnalyserMaster && slot.key.owner == 0 && slot.key.slot == kMasterBusSlot)
            if (const Spectrum* s = slot.post.feed(master, frames)) c.spectrum.publish(slot.key, *s, true);
    for (auto it = master_restore.rbegin(); it != master_restore.rend(); ++it)
        if (it->key < master_chain.effects.size() && master_chain.effects[it->key])
            master_chain.effects[it->key]->set_param(it->param, it->value);

    // Gains, clipper, dither.
    if (master_gain != 1.0f) scale(master, master_gain, n);
    scale(master, c.master_volume, n);
    soft_clip_block(master, n);
    const bool exporting = c.export_capture && c.export_capture->buffer;
    const bool capturing = exporting || (c.track_capture && c.track_capture->buffer);
    if (frames > 0 && !capturing) apply_dither(master, frames, b.dither_state[0], b.dither_state[1]);

    // Loudness: fed only while the published master peak shows signal, read every 15th buffer.
    auto& mm = c.meters.master;
    if (ui_taps_ && (mm.peak_left.load(std::memory_order_relaxed) >= 1e-6f ||
                     mm.peak_right.load(std::memory_order_relaxed) >= 1e-6f))
        loudness->add(kMasterLoudnessMeter, master, frames);
    if (ui_taps_ && ++loudness_block_counter > 14) {
        loudness_block_counter = 0;
        loudness->publish(&c.meters);
    }

    // Export capture sees the mix before the monitor section.
    if (exporting)
        if (capture_export_block(c.export_capture->buffer->mutex, c.export_capture->buffer->samples, master, frames,
                                 block_start, c.export_capture->range, &c.export_capture->buffer->length) == CaptureResult::busy)
            ++dropped_capture_blocks;

    // Monitor, master meters, reference, scope, device.
    apply_monitor(master, frames, monitor);
    store_levels(mm, measure_block(master, frames));
    mm.correlation.store(correlation_step(master, frames, c.sample_rate, mm.correlation.load(std::memory_order_relaxed)),
                         std::memory_order_relaxed);
    if (reference->enabled.load(std::memory_order_relaxed) && reference_reader_.valid()) {
        auto asset = reference_reader_.read();
        if (asset && asset->frames > 0) {
            double pos = reference->position.load(std::memory_order_relaxed);
            render_reference(*asset, pos, reference->gain.load(std::memory_order_relaxed), c.sample_rate, master, frames);
            reference->position.store(pos, std::memory_order_relaxed);
        }
    }
    if (ui_taps_) scope->write(master, frames);
    write_device_output(master, frames, c.output.data(), c.channels);
}

// ---------------------------------------------------------------------------------------------
// The render cycle's side.

void MixBus::reset_effects() {
    auto reset = [](EffectChain& chain) {
        for (auto& fx : chain.effects)
            if (fx) fx->reset();
    };
    for (auto& chain : track_fx_chains) reset(chain);
    reset(master_chain);
    for (auto& rb : return_buses) reset(rb.chain);
}

void MixBus::set_track_fx_param(std::size_t track, std::size_t slot, std::size_t param, float value) {
    if (track < track_fx_chains.size() && slot < track_fx_chains[track].effects.size() &&
        track_fx_chains[track].effects[slot])
        track_fx_chains[track].effects[slot]->set_param(param, value);
}

void MixBus::set_master_fx_param(std::size_t slot, std::size_t param, float value) {
    if (slot < master_chain.effects.size() && master_chain.effects[slot]) master_chain.effects[slot]->set_param(param, value);
}

void MixBus::set_return_fx_param(std::size_t bus, std::size_t slot, std::size_t param, float value) {
    if (bus < return_buses.size() && slot < return_buses[bus].chain.effects.size() &&
        return_buses[bus].chain.effects[slot])
        return_buses[bus].chain.effects[slot]->set_param(param, value);
}

std::span<const core::ModulatedParam> MixBus::sampler_offsets(std::size_t track) const {
    if (track >= strips.size()) return {};
    const auto r = strips[track].instrument_targets;
    if (r.end <= r.start || r.end > instrument_targets.size()) return {};
    return std::span<const core::ModulatedParam>(instrument_targets.data() + r.start, r.end - r.start);
}

}  // namespace plix::mixbus
