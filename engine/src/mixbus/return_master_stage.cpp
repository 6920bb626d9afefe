// Sends into the return buses, their chains and alignment, and the master section: the returns
// join the delayed dry sum, then the master chain, gains, clipper, dither, loudness, export
// capture, monitor, meters, reference player, scope and the device output.
#include "mixbus/mix_bus.hpp"

#include "engine_base/capture_buffer.hpp"
#include "engine_base/stage_clock.hpp"
#include "mixbus/mix_math.hpp"
#include "mixbus/finite_guard.hpp"
#include "mixbus/level_scan.hpp"
#include "mixbus/stage_common.hpp"

#include <algorithm>
#include <cmath>

namespace plix::mixbus {

namespace {

struct SendPass {
    MixBus* bus;
    MixInputs* inputs;
    bool faders_beside = false;
};

}  // namespace

// The sends: each return bus adds the tracks in track order, then runs its chain; the buses run
// side by side (each has its own buffer, effects and analysers, and only reads the tracks), their
// modulation amounts set before and restored after.
void MixBus::sends_and_returns(MixInputs& c) {
    core::stage_clock::lap(core::stage_clock::Stage::returns);
    const std::size_t n = 2 * c.frames;
    const MixTransport& tr = c.transport;
    for (auto& bus : return_buses)
        if (bus.buffer.size() < n) bus.buffer.resize(n);  // only beyond the reserved block size
    SendPass pass{this, &c};

    return_restore.clear();
    for (std::size_t bus = 0; bus < return_buses.size(); ++bus) {
        auto& rb = return_buses[bus];
        // Another thread runs the chain of a bus rendered ahead: only its sends are checked here,
        // while the tracks' buffers still hold what they send.
        if (return_ahead(bus)) {
            check_return_ahead(c, bus);
            continue;
        }
        for (const auto& target : return_targets) {
            if (target.bus != bus || target.slot >= rb.chain.effects.size() || !rb.chain.effects[target.slot]) continue;
            if (target.slot >= kTrackSlotStride) continue;  // its restore key would be ambiguous
            auto& fx = *rb.chain.effects[target.slot];
            const float v = fx.get_param(target.param);
            return_restore.push_back({bus * kTrackSlotStride + target.slot, target.param, v});
            const auto range = param_cache_->range(fx, target.param);
            fx.set_param(target.param, modulated_value(v, target.value, range));
            const bool steps = target.steps != EffectTarget::kNoSteps && target.steps < bus_steps.size();
            note_amount(rb.chain, target.slot, target.param, target.value, range, v,
                        steps ? bus_steps.data() + target.steps : nullptr);
        }
        rb.chain.transport = ChainTransport{tr.position_beats, tr.tempo, tr.playing};
    }
    auto chain = [](void* context, std::size_t bus) {
        auto& p = *static_cast<SendPass*>(context);
        auto& c = *p.inputs;
        if (bus == p.bus->return_buses.size()) {
            p.bus->faders_after_sends(c);
            return;
        }
        auto& rb = p.bus->return_buses[bus];
        if (p.faders_beside) p.bus->sum_sends_once(c, bus, true);
        else p.bus->sum_sends(c, bus);
        if (p.bus->return_ahead(bus)) {
            if (p.bus->return_ahead_[bus].block->worked) p.bus->mark_worked();
            return;
        }
        p.bus->run_chain(rb.chain, rb.buffer.data(), c.frames, static_cast<float>(c.sample_rate), kAnalyserReturnFx,
                         bus, c.spectrum, SIZE_MAX);
        recover_chain_output(rb.chain, rb.buffer.data(), 2 * c.frames);
    };
    core::ParallelFor* chains = track_runner(c);
    // A render's fader pass (no meters or loudness to hand over, no group to wait for) runs
    // beside its return chains instead of after them, which the render thread otherwise runs
    // alone while the other threads wait for the next block.
    faders_beside_returns_ = chains && chains == parallel_ && !ui_taps_ && groups.order.empty() &&
                             !return_buses.empty() && return_buses.size() <= send_sums_.size();
    pass.faders_beside = faders_beside_returns_;
    if (faders_beside_returns_) {
        for (std::size_t bus = 0; bus < return_buses.size(); ++bus) send_sums_[bus].reset();
        chains->run(return_buses.size() + 1, chain, &pass);
    } else if (chains && return_buses.size() > 1) {
        chains->run(return_buses.size(), chain, &pass);
    } else {
        for (std::size_t bus = 0; bus < return_buses.size(); ++bus) chain(&pass, bus);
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
        for (std::size_t bus = 0; bus < return_buses.size(); ++bus) {
            auto& rb = return_buses[bus];
            const std::uint64_t own =
                return_ahead(bus) ? return_ahead_[bus].block->latency_after : rb.chain.latency();
            const std::uint64_t d = applied_latency.returns > own ? applied_latency.returns - own : 0;
            rb.alignment.process(rb.buffer.data(), c.frames, static_cast<std::uint32_t>(d));
        }
    }
}

void MixBus::sum_sends(MixInputs& c, std::size_t bus) {
    auto& b = c.buffers;
    const std::size_t n = 2 * c.frames;
    float* dst = return_buses[bus].buffer.data();
    if (return_ahead(bus)) {
        const float* ahead = return_ahead_[bus].signal;
        std::copy(ahead, ahead + n, dst);
        return;
    }
    std::fill(dst, dst + n, 0.0f);
    for (std::size_t t = 0; t < c.track_count && t < strips.size(); ++t) {
        const float* buf = buffer_of(b.buffer_a, t, n);
        // A silent track adds nothing.
        if (!buf || bus >= strips[t].send_levels.size() || strips[t].silent) continue;
        const float level = strips[t].send_levels[bus];
        if (!(level >= 0.001f)) continue;
        const float fader = t < b.gain.size() ? b.gain[t] : 1.0f;
        const bool pre = bus < strips[t].send_pre_fader.size() && strips[t].send_pre_fader[bus];
        accumulate(dst, buf, pre ? level : level * fader, n);
    }
}

// The fader pass clears each track's buffer as it reads it, so the sums read them first; each
// is made by whichever thread comes to it first, and a thread waits only for a sum that another
// is making, never for one not begun. It waits asleep: this runs only in a render, whose threads
// take turns on every processor it may use, the one making the sum among them.
void MixBus::sum_sends_once(MixInputs& c, std::size_t bus, bool wait) {
    auto& sum = send_sums_[bus];
    if (sum.begin()) {
        sum_sends(c, bus);
        sum.made();
        return;
    }
    if (wait) sum.wait();
}

void MixBus::faders_after_sends(MixInputs& c) {
    for (std::size_t bus = 0; bus < return_buses.size(); ++bus) sum_sends_once(c, bus, false);
    for (std::size_t bus = 0; bus < return_buses.size(); ++bus) sum_sends_once(c, bus, true);
    faders_into_master(c);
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
    apply_effect_amounts(master_chain, master_targets, 0, master_restore, bus_steps);
    core::stage_clock::lap(core::stage_clock::Stage::meters);
    for (auto& slot : analysers)
        if (slot.key.kind == kAnalyserMaster && slot.key.owner == 0 && slot.key.slot == kMasterBusSlot)
            hand_to_analyser(slot.pre, master, frames, slot.key, false, &c.spectrum);
    core::stage_clock::lap(core::stage_clock::Stage::mixing);
    master_chain.transport = ChainTransport{tr.position_beats, tr.tempo, tr.playing};
    transport_tempo = tr.tempo;
    run_chain(master_chain, master, frames, rate, kAnalyserMaster, 0, c.spectrum, SIZE_MAX);
    recover_chain_output(master_chain, master, n);
    core::stage_clock::lap(core::stage_clock::Stage::meters);
    for (auto& slot : analysers)
        if (slot.key.kind == kAnalyserMaster && slot.key.owner == 0 && slot.key.slot == kMasterBusSlot)
            hand_to_analyser(slot.post, master, frames, slot.key, true, &c.spectrum);
    core::stage_clock::lap(core::stage_clock::Stage::mixing);
    for (auto it = master_restore.rbegin(); it != master_restore.rend(); ++it)
        if (it->key < master_chain.effects.size() && master_chain.effects[it->key])
            master_chain.effects[it->key]->set_param(it->param, it->value);

    // Gains, clipper, dither.
    if (master_gain != 1.0f) scale(master, master_gain, n);
    scale(master, c.master_volume, n);
    soft_clip_block(master, n);
    // Before the dither: a silent mix stays silent under it.
    master_quiet_ = all_zero(master, n);
    const bool exporting = c.export_capture && c.export_capture->buffer;
    const bool capturing = exporting || (c.track_capture && c.track_capture->buffer);
    if (frames > 0 && !capturing) apply_dither(master, frames, b.dither_state[0], b.dither_state[1]);
    // Nothing that is not a number reaches the file or the device, whatever the gains were.
    silence_if_not_finite(master, n);

    core::stage_clock::lap(core::stage_clock::Stage::meters);
    // Loudness: fed only while the last block showed signal (before the monitor, which never
    // changes what is measured), read every 15th buffer.
    auto& mm = c.meters.master;
    if (ui_taps_ && master_had_signal_) loudness->add(kMasterLoudnessMeter, master, frames);
    if (ui_taps_ && ++loudness_block_counter > 14) {
        loudness_block_counter = 0;
        loudness->publish(&c.meters);
    }

    core::stage_clock::lap(core::stage_clock::Stage::mixing);
    // Export capture sees the mix before the monitor section, each frame taken where it lies on
    // the timeline: the window shifted by the latency that the master output trails it by.
    if (exporting) {
        if (!export_latency) export_latency = output_latency();
        const std::uint64_t late = *export_latency;
        std::optional<CaptureRange> range = c.export_capture->range;
        if (range) range = CaptureRange{saturating_add(range->start, late), saturating_add(range->end, late)};
        if (capture_export_block(c.export_capture->buffer->mutex, c.export_capture->buffer->samples, master, frames,
                                 block_start, range, &c.export_capture->buffer->length) == CaptureResult::busy)
            ++dropped_capture_blocks;
    }

    // Monitor, master meters, reference, scope, device.
    const bool monitored = monitor_changes_signal(monitor);
    if (monitored) {
        float peak = 0.0f;
        for (std::size_t i = 0; i < n; ++i) peak = std::max(peak, std::fabs(master[i]));
        master_had_signal_ = peak >= 1e-6f;
    }
    apply_monitor(master, frames, monitor);
    core::stage_clock::lap(core::stage_clock::Stage::meters);
    const BlockLevels levels = measure_block(master, frames);
    store_levels(mm, levels);
    if (!monitored) master_had_signal_ = levels.peak_left >= 1e-6f || levels.peak_right >= 1e-6f;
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
    silence_if_not_finite(master, n);
    if (ui_taps_) scope->write(master, frames);
    write_device_output(master, frames, c.output.data(), c.channels);
}

}  // namespace plix::mixbus
