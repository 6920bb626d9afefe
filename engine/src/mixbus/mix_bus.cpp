#include "mixbus/mix_bus.hpp"

#include "mixbus/song_time.hpp"
#include "mixbus/stage_common.hpp"
#include "pool/rt_thread_pool.hpp"

#include <algorithm>
#include <cmath>

namespace plix::mixbus {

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

MixBus::MixBus(std::shared_ptr<const FftPlan> plan, std::shared_ptr<ReferencePlayer> reference_player,
               std::shared_ptr<ScopeTap> scope_tap, std::shared_ptr<MeterTable> meter_table,
               std::shared_ptr<SpectrumTapTable> tap_table, Analysers analysed)
    : reference(reference_player ? std::move(reference_player) : std::make_shared<ReferencePlayer>()),
      scope(scope_tap ? std::move(scope_tap) : std::make_shared<ScopeTap>()),
      meters(meter_table ? std::move(meter_table) : std::make_shared<MeterTable>()),
      spectrum_taps(tap_table ? std::move(tap_table) : std::make_shared<SpectrumTapTable>()),
      master_rack(ModulationRack::make_empty()),
      plan_(std::move(plan)),
      param_cache_(std::make_unique<ParamRangeCache>()),
      analysed_(analysed) {
    master_chain.effects.reserve(8);
    parked_master.reserve(kParkedMasterRoom);
    strips.reserve(core::max_tracks);
    // As many buses as a strip has send room for come and go without the lists growing.
    return_buses.reserve(kStripSendRoom);
    return_racks.reserve(kStripSendRoom);
    for (std::size_t i = 0; i < (analysed == Analysers::Slots ? kAnalyserSlots : 0); ++i) {
        auto& slot = analysers.emplace_back(plan_);
        loudness->watch(&slot.pre);
        loudness->watch(&slot.post);
    }
    reference_reader_ = reference->asset.reader();
    instrument_targets.reserve(256);
    instrument_steps.reserve(instrument_targets.capacity() * (8192 / 2 / core::automation_step_frames + 2));
    instrument_restore.reserve(kInstrumentRestoreLimit);
    late_instrument_restore.reserve(kInstrumentRestoreLimit);
    stepped_instrument_params.reserve(kInstrumentRestoreLimit);
    effect_targets.reserve(256);
    // A step amount for each target at the longest block, which may start inside a step.
    effect_steps.reserve(effect_targets.capacity() * (8192 / 2 / core::automation_step_frames + 1));
    effect_restore.reserve(64);
    master_targets.reserve(32);
    master_restore.reserve(32);
    return_targets.reserve(64);
    return_restore.reserve(64);
    bus_steps.reserve((master_targets.capacity() + return_targets.capacity()) * offset_step_room(8192 / 2));
    midi_fx_targets.reserve(128);
    groups.reserve(core::max_tracks);
}

// The station measures what the analysers hand over: it stops before they go.
MixBus::~MixBus() { loudness.reset(); }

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

std::unique_ptr<MixBus> MixBus::replace_with_fresh() { return fresh_bus_maker()(32); }

std::function<std::unique_ptr<MixBus>(std::size_t)> MixBus::fresh_bus_maker() const {
    // What the user interface holds lives on: its views keep reading the same scope and player.
    return [plan = plan_, reference = reference, scope = scope, meters = meters, taps = spectrum_taps,
            values = max_block_values, ui_taps = ui_taps_, rest = rest_, parallel = parallel_, bare = bare_strips_,
            analysed = analysed_, rate = configured_rate](std::size_t tracks) {
        auto fresh = std::make_unique<MixBus>(plan, reference, scope, meters, taps, analysed);
        fresh->max_block_values = values;
        fresh->set_ui_taps(ui_taps);
        fresh->rest_ = rest;
        fresh->parallel_ = parallel;
        fresh->bare_strips_ = bare;
        if (rate != 0) fresh->configure(rate);
        fresh->sync_tracks(std::max<std::size_t>(tracks, 32));
        fresh->grow_buffers(values / 2);
        return fresh;
    };
}

TrackStrip MixBus::make_strip(std::uint32_t rate, std::uint64_t block_values) {
    TrackStrip st;
    st.rack = ModulationRack::make_empty();
    st.send_levels.reserve(kStripSendRoom);
    st.send_pre_fader.reserve(kStripSendRoom);
    st.delay = DelayLine(rate);
    st.key_delay = DelayLine(rate);
    st.sidechain.assign(block_values, 0.0f);
    st.mono.assign(block_values, 0.0f);
    st.offset_steps.reserve(offset_step_room(block_values / 2));
    return st;
}

void MixBus::take_strips(std::vector<TrackStrip>& spare, std::size_t count) {
    const std::size_t buses = return_buses.size();
    for (std::size_t k = 0; k < spare.size() && strips.size() < count; ++k) {
        auto& st = spare[k];
        // A strip made for another rate or block size is left for the collector.
        if (st.delay.capacity_frames() != configured_rate || st.key_delay.capacity_frames() != configured_rate ||
            st.sidechain.size() < max_block_values ||
            st.send_levels.capacity() < buses)
            continue;
        st.send_levels.assign(buses, 0.0f);
        st.send_pre_fader.assign(buses, 0);
        strips.push_back(std::move(st));
    }
}

void MixBus::configure(std::uint32_t rate) {
    loudness->set_rate(rate);
    configured_rate = rate;
    for (auto& st : strips) {
        if (st.delay.capacity_frames() != rate) st.delay = DelayLine(rate);
        if (st.key_delay.capacity_frames() != rate) st.key_delay = DelayLine(rate);
    }
    dry_alignment = DelayLine(rate);
    for (auto& r : return_buses)
        if (r.alignment.capacity_frames() != rate) r.alignment = DelayLine(rate);
    applied_latency = {};
}

void MixBus::sync_tracks(std::size_t count) {
    const std::size_t buses = return_buses.size();
    while (strips.size() < count) {
        auto& st = bare_strips_ ? strips.emplace_back(TrackStrip{.midi_fx = MidiFxChain(MidiFxChain::Bare{})})
                                : strips.emplace_back();
        st.rack = bare_strips_ ? ModulationRack::make_bare() : ModulationRack::make_empty();
        st.send_levels.reserve(std::max(kStripSendRoom, buses));
        st.send_pre_fader.reserve(std::max(kStripSendRoom, buses));
        st.send_levels.assign(buses, 0.0f);
        st.send_pre_fader.assign(buses, 0);
        st.delay = DelayLine(configured_rate);
        st.key_delay = DelayLine(configured_rate);
        if (!bare_strips_) {
            st.sidechain.reserve(max_block_values);
            st.mono.reserve(max_block_values);
        }
        st.offset_steps.reserve(offset_step_room(max_block_values / 2));
    }
    groups.reserve(count);
}

void MixBus::resolve_aux_inputs(const std::vector<model::Track>& tracks) {
    // Every track of the project gets its record, so that an aux input resolved now still holds
    // when the track's record would otherwise only appear later.
    sync_tracks(tracks.size());
    for (auto& st : strips) st.aux = AuxInput{};
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const auto* aux = std::get_if<model::TrackAudioSource::AuxOutput>(&tracks[i].audio_source.source);
        if (!aux) continue;
        for (std::size_t j = 0; j < tracks.size(); ++j) {
            if (j != i && tracks[j].id == aux->source_track_id) {
                strips[i].aux = AuxInput{true, j, aux->bus_index};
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
        if (!bare_strips_) {
            extend(st.sidechain);
            extend(st.mono);
        }
        st.offset_steps.reserve(offset_step_room(max_block_values / 2));
    }
    // A bus of bare strips has no modulator on its tracks and no effect in its chains: it never
    // fills the steps of modulated effects and instruments, and keeps no room for them. A
    // modulator that comes all the same finds none and is left unheard, as one past a full bus's
    // room is, for the stages never grow these lists. (Swapped out: an empty list assigned keeps
    // the capacity.)
    if (bare_strips_) {
        std::vector<float>().swap(instrument_steps);
        std::vector<SteppedInstrumentParam>().swap(stepped_instrument_params);
        std::vector<float>().swap(effect_steps);
        std::vector<float>().swap(bus_steps);
    }
}

void MixBus::remove_track(std::size_t t, std::vector<nodes::EffectNodePtr>& released) { remove_track(t, released, nullptr); }

void MixBus::remove_track(std::size_t t, std::vector<nodes::EffectNodePtr>& released, RemovedStrip* room) {
    loudness->remove_track(static_cast<std::uint32_t>(t));
    if (t >= strips.size()) return;
    for (auto& fx : strips[t].chain.effects) released.push_back(std::move(fx));
    if (!room || room->strip) {
        strips.erase(strips.begin() + static_cast<std::ptrdiff_t>(t));
        return;
    }
    // Rotating swaps the strips' storage; the removed one, last, moves whole into the room and
    // leaves only emptied lists behind.
    std::rotate(strips.begin() + static_cast<std::ptrdiff_t>(t), strips.begin() + static_cast<std::ptrdiff_t>(t) + 1,
                strips.end());
    room->strip.emplace(std::move(strips.back()));
    strips.pop_back();
}

void MixBus::move_track(std::size_t from, std::size_t to) noexcept {
    if (from >= strips.size() || to >= strips.size() || from == to) return;
    const auto at = [&](std::size_t i) { return strips.begin() + static_cast<std::ptrdiff_t>(i); };
    if (from < to) std::rotate(at(from), at(from + 1), at(to + 1));
    else std::rotate(at(to), at(from), at(from + 1));
}

void RemovedStripDeleter::operator()(RemovedStrip* room) const { delete room; }

void ReturnBusRoomDeleter::operator()(ReturnBusRoom* room) const { delete room; }

ReturnBusRoomPtr make_return_bus_room(std::string name, std::uint32_t sample_rate, std::uint64_t block_values) {
    ReturnBusRoomPtr room(new ReturnBusRoom);
    room->bus.name = std::move(name);
    room->bus.buffer.assign(std::max<std::uint64_t>(8192, block_values), 0.0f);
    room->bus.alignment = DelayLine(sample_rate);
    room->rack = ModulationRack::make_empty();
    room->sample_rate = sample_rate;
    room->block_values = block_values;
    return room;
}

ReturnBusRoomPtr make_removed_return_bus_room() {
    ReturnBusRoomPtr room(new ReturnBusRoom);
    // No storage, so the list slot it fills frees none later.
    std::vector<nodes::EffectNodePtr>().swap(room->bus.chain.effects);
    std::vector<AutomatedParam>().swap(room->bus.chain.automated);
    return room;
}

RemovedStripPtr make_removed_strip_room() { return RemovedStripPtr(new RemovedStrip); }

std::size_t MixBus::add_return_bus(std::string name) {
    auto room = make_return_bus_room(std::move(name), configured_rate, max_block_values);
    return add_return_bus(*room);
}

std::size_t MixBus::add_return_bus(ReturnBusRoom& room) {
    if (room.sample_rate != configured_rate || room.block_values != max_block_values || !room.rack)
        return add_return_bus(std::move(room.bus.name));
    return_buses.push_back(std::move(room.bus));
    return_racks.push_back(std::move(room.rack));
    for (auto& st : strips) {
        st.send_levels.push_back(0.0f);
        st.send_pre_fader.push_back(0);
    }
    applied_latency = {};
    return return_buses.size() - 1;
}

void MixBus::remove_return_bus(std::size_t index, ReturnBusRoom* room) {
    if (index >= return_buses.size()) return;
    // The room's empty record takes the bus's place, so the erase below only moves storage.
    if (room) {
        std::swap(return_buses[index], room->bus);
        if (index < return_racks.size()) std::swap(return_racks[index], room->rack);
    }
    return_buses.erase(return_buses.begin() + static_cast<std::ptrdiff_t>(index));
    if (index < return_racks.size()) return_racks.erase(return_racks.begin() + static_cast<std::ptrdiff_t>(index));
    for (auto& st : strips) {
        if (index < st.send_levels.size())
            st.send_levels.erase(st.send_levels.begin() + static_cast<std::ptrdiff_t>(index));
        if (index < st.send_pre_fader.size())
            st.send_pre_fader.erase(st.send_pre_fader.begin() + static_cast<std::ptrdiff_t>(index));
    }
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
        analyser_header_dirty_ = true;
        return;
    }
}

void MixBus::release_analyser(const AnalyserKey& key) {
    for (auto& slot : analysers)
        if (slot.key == key) {
            slot.key = AnalyserKey{};
            analyser_header_dirty_ = true;
        }
}

// Done only when something changed: this runs every buffer, and an idle engine's buffer costs
// little more than the memory it touches.
void MixBus::refresh_analysers(std::uint32_t rate, SpectrumTapTable& table) {
    const float r = static_cast<float>(rate);
    if (r != analysers_rate_) {
        for (auto& slot : analysers) {
            if (std::fabs(slot.pre.sample_rate() - r) >= 1.1920929e-7f) slot.pre.set_rate(r);
            if (std::fabs(slot.post.sample_rate() - r) >= 1.1920929e-7f) slot.post.set_rate(r);
        }
        analysers_rate_ = r;
    }
    if (!analyser_header_dirty_) return;
    analyser_header_dirty_ = false;
    bool any = false;
    for (std::size_t i = 0; i < analysers.size(); ++i) {
        table.set_header(i, analysers[i].key);
        any = any || !analysers[i].key.free();
    }
    if (!any) table.clear_rows();
}

bool MixBus::analyser_keyed(std::uint32_t kind, std::uint64_t owner) const {
    for (const auto& slot : analysers)
        if (slot.key.kind == kind && slot.key.owner == owner) return true;
    return false;
}

// ---------------------------------------------------------------------------------------------
// One buffer: the stages in the order the signal passes them.

// Three shortcuts leave the stage order: tracks that stand alone run instrument and chain as one
// job, a bus at rest puts out its silence, and a bus that only records ahead of another's mix
// stops after recording. Each reaches the samples of the full order bit for bit; they are there
// so that a large song keeps its period on a busy machine.
void MixBus::render_steps(MixInputs& c) {
    // The per-track records are sized by the commands that change the track count; a track beyond
    // them is not mixed rather than growing them here.
    c.track_count = std::min(c.track_count, strips.size());
    const std::uint64_t block_start = c.sample_position;

    follow_rate(c);
    run_track_midi(c);
    const double beats = beats_at_sample(block_start, c.sample_rate, map_tempo(c), c.project.tempo_map);
    if (c.playing && !c.arrangement_audible && c.arrangement) c.arrangement->clip_automation(block_start, c.frames);
    modulation_phase(c, beats);
    if (front_recorder_) {
        // A bus that runs ahead of another's mix: the blocks' inputs are all it is for.
        front_recorder_->record(c);
        // The song position moves on as the capture stage moves it.
        if (c.playing || c.recording)
            c.sample_position = advance_with_loop(block_start, c.frames,
                                                  loop_in_samples(c.loop, c.sample_rate, map_tempo(c), c.project.tempo_map));
        return;
    }
    if (tracks_stand_alone(c)) {
        instruments_and_chains(c, beats);
    } else {
        render_instruments(c);
        aux_and_midi_out(c);
        for (std::size_t t = 0; t < c.track_count; ++t) arrangement_audio(c, t);
        restore_instruments(c);
        effect_parameters(c, beats);
        copy_record_sources(c);
        delay_compensation(c);
        build_groups(c);
        capture_sidechains(c);
        run_track_chains(c);
    }
    capture_track(c, block_start);
    sends_and_returns(c);
    group_buses(c);
    restore_track_effects(c.project.tracks, true);
    if (!faders_beside_returns_) faders_into_master(c);
    record_capture(c, block_start, beats);
    if (silent(c)) return;
    master_section(c, block_start);
}

void MixBus::render(MixInputs& c) {
    worked_.store(false, std::memory_order_relaxed);
    master_quiet_ = false;
    render_steps(c);
    at_rest_ = rest_ && !worked_.load(std::memory_order_relaxed) && master_quiet_ && nothing_runs_on(c);
    // What a resting engine puts out is silence without the dither: its meter shows that.
    if (at_rest_) store_levels(c.meters.master, BlockLevels{});
    if (c.pool) c.pool->release_workers();
    // Once per buffer, and only when the station has spectra to measure.
    if (handed_over_.load(std::memory_order_relaxed)) {
        handed_over_.store(false, std::memory_order_relaxed);
        loudness->ring();
    }
    // Pre-evaluation happens only while playing: flags left from the last playing buffer would
    // keep the modulation phase from ever emptying its effect targets once the transport stops.
    for (auto& st : live_strips(c.track_count)) st.pre_evaluated = false;
    bus_steps_begun_ = false;
    last_live_strips_ = std::min(c.track_count, strips.size());
}

// Analysers follow the engine rate; the tap table's header mirrors the slot keys.
void MixBus::follow_rate(MixInputs& c) {
    refresh_analysers(c.sample_rate, c.spectrum);
    if (c.sample_rate != configured_rate) configure(c.sample_rate);
}

// Beside the instruments and effects, what moves on with time while the transport stands.
bool MixBus::nothing_runs_on(const MixInputs& c) const {
    if (c.playing || c.recording || c.track_capture || c.export_capture || front_recorder_ ||
        reference->enabled.load(std::memory_order_relaxed))
        return false;
    for (const auto& slot : analysers)
        if (!slot.key.free()) return false;
    // A MIDI effect may make notes of its own on a standing transport (a latch, an echo).
    for (std::size_t t = 0; t < std::min(c.track_count, strips.size()); ++t) {
        const auto& st = strips[t];
        if (stretched(t) || (st.rack && !st.rack->idle()) || !st.midi_fx.entries.empty() || !st.sequenced_midi_fx.empty())
            return false;
    }
    if (master_rack && !master_rack->idle()) return false;
    for (const auto& rack : return_racks)
        if (rack && !rack->idle()) return false;
    return true;
}

// Nothing to hear and nothing to capture: silence out, the master meter at rest.
bool MixBus::silent(MixInputs& c) {
    const bool reference_on = reference->enabled.load(std::memory_order_relaxed);
    if (c.track_count != 0 || c.track_capture || (c.export_capture && c.export_capture->buffer) || reference_on)
        return false;
    std::fill(c.output.begin(), c.output.end(), 0.0f);
    store_levels(c.meters.master, BlockLevels{});
    master_had_signal_ = false;
    return true;
}

// ---------------------------------------------------------------------------------------------
// The render cycle's side.

void MixBus::reset_effects() {
    auto reset = [](EffectChain& chain) {
        for (auto& fx : chain.effects)
            if (fx) fx->reset();
    };
    for (auto& st : strips) reset(st.chain);
    reset(master_chain);
    for (auto& rb : return_buses) reset(rb.chain);
}

void MixBus::set_track_fx_param(std::size_t track, std::size_t slot, std::size_t param, float value) {
    if (track < strips.size() && slot < strips[track].chain.effects.size() && strips[track].chain.effects[slot])
        strips[track].chain.effects[slot]->set_param(param, value);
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

MixBus::SamplerSteps MixBus::sampler_offset_steps(std::size_t track) const {
    if (track >= strips.size()) return {};
    const auto& st = strips[track];
    const auto r = st.instrument_targets;
    const std::size_t n = r.end > r.start ? (r.end - r.start) * st.instrument_step_count : 0;
    if (n == 0 || st.instrument_steps_start + n > instrument_steps.size()) return {};
    return {std::span<const float>(instrument_steps.data() + st.instrument_steps_start, n), st.instrument_step_count,
            st.first_step_frames};
}

}  // namespace plix::mixbus
