// The track stage: each track's MIDI effects, its instrument on the real-time pool, aux inputs,
// sidechain capture, insert chains, the mono copy, loudness, the group buses and the faders with
// the pan law into the master.
#include "mixbus/mix_bus.hpp"
#include "mixbus/level_scan.hpp"

#include "mixbus/finite_guard.hpp"
#include "mixbus/pan_law.hpp"
#include "mixbus/song_time.hpp"
#include "mixbus/stage_common.hpp"
#include "engine_base/stage_clock.hpp"
#include "pool/rt_thread_pool.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace plix::mixbus {

namespace {

// A lane of the track's pan, on the track or on one of its clips.
bool pans_by_lane(const model::Track& track) {
    const auto pan = [](const model::AutomationLane& lane) {
        return std::holds_alternative<model::autom_target::TrackPan>(lane.target) && lane_has_points(lane);
    };
    if (std::any_of(track.automation.lanes.begin(), track.automation.lanes.end(), pan)) return true;
    return std::any_of(track.arrangement.clips.begin(), track.arrangement.clips.end(), [&](const model::ArrangementClip& c) {
        return std::any_of(c.automation_lanes.begin(), c.automation_lanes.end(), pan);
    });
}

// Track t's instrument job over its main buffer of n values, or none while its buffer or event
// lists are missing.
std::optional<pool::RtJob> instrument_job(core::MixerBuffers& b, std::size_t t, std::size_t n, std::uint32_t node,
                                          float tempo) {
    float* buf = buffer_of(b.buffer_a, t, n);
    if (!buf || t >= b.events.size() || t >= b.params.size()) return std::nullopt;
    pool::RtJob job;
    job.buffer = std::span<float>(buf, n);
    job.events = b.events[t];
    job.param_changes = b.params[t];
    if (t < b.expressions.size()) job.expressions = b.expressions[t];
    if (t < b.modulated.size()) job.modulated = b.modulated[t];
    if (t < b.controllers.size()) job.controllers = b.controllers[t];
    job.node_index = node;
    job.tempo = tempo;
    return job;
}

// The pan law for the strip's fader, worked out again only when its gain or pan changed.
StereoGains strip_pan_law(TrackStrip& st, float pan, float gain) {
    std::uint32_t pan_bits;
    std::uint32_t gain_bits;
    std::memcpy(&pan_bits, &pan, sizeof pan_bits);
    std::memcpy(&gain_bits, &gain, sizeof gain_bits);
    if (pan_bits != st.law_pan_bits || gain_bits != st.law_gain_bits) {
        st.law = pan_law(pan, gain);
        st.law_pan_bits = pan_bits;
        st.law_gain_bits = gain_bits;
    }
    return st.law;
}

// A per-track pass handed to the workers: each task runs one step of the bus for one track.
struct TrackPass {
    MixBus* bus;
    MixInputs* inputs;
    void (MixBus::*step)(MixInputs&, std::size_t);
};
void run_track_step(void* context, std::size_t t) {
    auto& p = *static_cast<TrackPass*>(context);
    (p.bus->*p.step)(*p.inputs, t);
}

std::uint64_t rest_frames(float rate) { return std::uint64_t{MixBus::kRestSeconds} * static_cast<std::uint64_t>(rate); }

// What the chain's effects are and which of them run, or 0 when one that runs does not allow
// the rest. Effects keep their ids for life and never share them.
std::uint64_t chain_rest_shape(const EffectChain& chain) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (const auto& fx : chain.effects) {
        const bool off = !fx || bypassed(*fx);
        if (!off && !fx->rests_in_silence()) return 0;
        h = (h ^ ((fx ? fx->instance_id : 0) * 2 + (off ? 1 : 0))) * 0x100000001b3ull;
    }
    return h | 1;
}

}  // namespace

void MixBus::run_track_midi(MixInputs& c) {
    core::stage_clock::lap(core::stage_clock::Stage::tracks);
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
        if (tracks[t].frozen || t >= b.events.size() || t >= b.raw_events.size() || t >= strips.size()) continue;
        std::span<SequencedMidiFx> seq;
        if (t < strips.size()) seq = strips[t].sequenced_midi_fx;
        run_midi_stage(b.events[t], b.raw_events[t], strips[t].midi_fx, seq, midi_fx_targets, t, mt,
                       static_cast<std::uint32_t>(c.frames), static_cast<float>(c.sample_rate), midi_scratch_);
    }
}

void MixBus::render_instruments(MixInputs& c) {
    core::stage_clock::lap(core::stage_clock::Stage::instruments);
    auto& b = c.buffers;
    const std::size_t n = 2 * c.frames;
    if (!c.pool) return;
    pool_shared_ = false;
    auto& jobs = c.pool->job_scratch();
    jobs.clear();
    // The tracks' loudness is copied from each instrument's result by the thread that made it,
    // where the result is still in its cache, instead of one track after another here.
    const bool loudness_in_jobs = ui_taps_ && !c.serial_instruments;
    if (loudness_in_jobs) {
        reserve_loudness(c, c.track_count);
        loudness_reserved_ = true;
    }
    const std::size_t limit = std::min(c.track_count, c.track_node_index.size());
    for (auto& st : live_strips(std::min(c.track_count, strips.size()))) st.midi_in_job = false;
    job_inputs_ = &c;
    for (std::size_t t = 0; t < stretched_.size() && t < c.track_count; ++t)
        if (stretched(t)) check_stretched(c, t);
    for (std::size_t t = 0; t < limit && t < strips.size(); ++t) {
        if (stretched(t) || t >= c.instrument_feed.size() || !c.instrument_feed[t]) continue;
        // Its buffer stays as the buffer began: silent.
        if (rest_ && instrument_rests(c, t)) continue;
        auto job = instrument_job(b, t, n, c.track_node_index[t], c.tempo);
        if (!job) continue;
        mark_worked();
        auto& st = strips[t];
        st.instrument_told = !rest_;
        st.loudness_in_job =
            loudness_in_jobs && st.loudness_block != kNoLoudnessBlock && loudness_from_instrument(c, t);
        // Taken while the instrument is still in the cache of the thread that ran it; and never
        // from one a late worker still runs, whose job the batch gave up on.
        st.midi_in_job = t < b.events.size();
        job->follow_up = {&MixBus::after_instrument, this, static_cast<std::uint32_t>(t)};
        jobs.push_back(*job);
    }
    if (c.serial_instruments) {
        if (jobs.empty()) return;
        c.pool->run_serial(jobs, static_cast<float>(c.sample_rate));
        end_instrument_rests(c);
        return;
    }
    // A buffer without instruments still tells the pool so (an empty batch): the workers of
    // the last shared batch stop expecting one, and the next buffer's start wakes none of them.
    if (jobs.empty()) {
        c.pool->run_batch(jobs, static_cast<float>(c.sample_rate), c.pool_bound);
        return;
    }
    // When the insert chains or the return chains follow within this buffer, the workers stay
    // awake for them (at most half a period; the render lets them go when it is done). Without
    // them, holding the workers would only burn their cores.
    bool tasks_follow = return_buses.size() > 1;
    for (std::size_t t = 0; t < limit && !tasks_follow; ++t) tasks_follow = !strips[t].chain.effects.empty();
    if (tasks_follow) {
        const std::int64_t half_period =
            c.sample_rate ? static_cast<std::int64_t>(c.frames) * 500000000 / c.sample_rate : 0;
        c.pool->hold_workers(std::chrono::nanoseconds(std::min<std::int64_t>(half_period, 2000000)));
    }
    pool_shared_ = c.pool->run_batch(jobs, static_cast<float>(c.sample_rate), c.pool_bound).workers_woken > 0;
    end_instrument_rests(c);
}

bool MixBus::instrument_rests(const MixInputs& c, std::size_t t) {
    auto& st = strips[t];
    const auto& b = c.buffers;
    const std::uint32_t node = c.track_node_index[t];
    const nodes::InstrumentNode* inst = c.pool->node_busy(node) ? nullptr : c.pool->node(node);
    if (!inst || inst != st.quiet_instrument || !inst->rests_in_silence() || inst->aux_output_count() != 0) {
        st.quiet_instrument = inst;
        st.instrument_quiet_frames = 0;
        return false;
    }
    const auto any = [t](const auto& lists) { return t < lists.size() && !lists[t].empty(); };
    if (any(b.events) || any(b.params) || any(b.expressions) || any(b.modulated) || any(b.controllers)) return false;
    return st.instrument_quiet_frames >= rest_frames(static_cast<float>(c.sample_rate));
}

void MixBus::end_instrument_rests(const MixInputs& c) {
    if (!rest_) return;
    for (auto& st : live_strips(std::min(c.track_count, strips.size()))) {
        if (!st.instrument_told) st.instrument_quiet_frames = 0;
        st.instrument_told = true;
    }
}

void MixBus::aux_and_midi_out(MixInputs& c) {
    core::stage_clock::lap(core::stage_clock::Stage::tracks);
    auto& b = c.buffers;
    const std::size_t n = 2 * c.frames;
    for (std::size_t t = 0; t < c.track_count && t < strips.size(); ++t) {
        const auto& aux = strips[t].aux;
        if (!aux.enabled || aux.source == t || aux.source >= c.track_count) continue;
        float* dst = buffer_of(b.buffer_a, t, 0);
        if (!dst) continue;
        const std::size_t room = std::min(n, b.buffer_a[t].size());
        if (aux.output == 0) {
            const float* src = buffer_of(b.buffer_a, aux.source, 0);
            if (!src) continue;
            std::memcpy(dst, src, std::min(room, b.buffer_a[aux.source].size()) * sizeof(float));
        } else if (c.pool && aux.source < c.track_node_index.size()) {
            // Not from an instrument a late worker still runs: its output is half written.
            const std::uint32_t node = c.track_node_index[aux.source];
            if (auto* inst = c.pool->node(node); inst && !c.pool->node_busy(node))
                inst->copy_aux_output(static_cast<std::size_t>(aux.output - 1), std::span<float>(dst, room), c.frames);
        }
    }
    if (!c.pool) return;
    for (std::size_t t = 0; t < c.track_node_index.size() && t < c.track_count && t < b.events.size(); ++t) {
        // A stretched track's instrument gave its output to the thread that ran it.
        if (t < strips.size() && (strips[t].midi_in_job || stretched(t))) continue;
        auto* inst = c.pool->node(c.track_node_index[t]);
        if (!inst || c.pool->node_busy(c.track_node_index[t])) continue;
        inst->take_midi_output(b.events[t]);
    }
}

void MixBus::arrangement_audio(MixInputs& c, std::size_t t) {
    auto& b = c.buffers;
    if (t >= b.buffer_c_used.size() || !b.buffer_c_used[t]) return;
    // A frozen track's render holds its clips already.
    if (t < c.project.tracks.size() && c.project.tracks[t].frozen && c.project.tracks[t].freeze_asset_id) return;
    const std::size_t n = 2 * c.frames;
    float* buf = buffer_of(b.buffer_a, t, n);
    const float* src = buffer_of(b.buffer_c, t, n);
    if (buf && src) accumulate(buf, src, 1.0f, n);
}

void MixBus::restore_instruments(MixInputs& c) {
    if (!c.pool) return;
    // Backwards: a second amount on one parameter saved the first amount's value as its base.
    for (auto it = instrument_restore.rbegin(); it != instrument_restore.rend(); ++it) {
        if (it->track >= c.track_node_index.size()) continue;
        const std::uint32_t slot = c.track_node_index[it->track];
        auto* inst = c.pool->node(slot);
        if (!inst) continue;
        if (c.pool->node_busy(slot)) {
            // Kept in this order, so that the late ones go back in it too.
            if (late_instrument_restore.size() < kInstrumentRestoreLimit)
                late_instrument_restore.push_back({inst, slot, it->param, it->base});
            continue;
        }
        inst->set_param_base(it->param, it->base);
    }
}

void MixBus::restore_late_instruments(MixInputs& c) {
    if (late_instrument_restore.empty() || !c.pool) return;
    std::size_t kept = 0;
    for (const auto& r : late_instrument_restore) {
        auto* inst = c.pool->node(r.slot);
        if (inst != r.node) continue;  // retired or replaced meanwhile: its base went with it
        if (c.pool->node_busy(r.slot)) {
            late_instrument_restore[kept++] = r;
            continue;
        }
        inst->set_param_base(r.param, r.base);
    }
    late_instrument_restore.resize(kept);
}

// Group buses: which track sums into which, children first.
void MixBus::build_groups(MixInputs& c) {
    const auto& tracks = c.project.tracks;
    const std::size_t track_count = c.track_count;

    // 12. Groups.
    groups.build(
        std::min(track_count, tracks.size()), [&](std::size_t i) { return tracks[i].is_group; },
        [&](std::size_t i) -> std::optional<std::size_t> {
            if (!tracks[i].group_target) return std::nullopt;
            for (std::size_t j = 0; j < tracks.size(); ++j)
                if (j != i && tracks[j].id == *tracks[i].group_target) return j;
            return std::nullopt;
        });
}

// The source's signal after delay compensation, before its effects.
void MixBus::capture_sidechains(MixInputs& c) {
    auto& b = c.buffers;
    const std::size_t n = 2 * c.frames;
    const std::size_t track_count = c.track_count;
    for (auto& st : live_strips(track_count)) st.sidechain_captured = false;
    for (std::size_t t = 0; t < track_count && t < strips.size(); ++t) {
        for (const auto& src : strips[t].sidechain_sources) {
            const auto* from_track = std::get_if<model::SidechainTrack>(&src);
            if (!from_track || from_track->index >= track_count) continue;
            const std::size_t s_idx = static_cast<std::size_t>(from_track->index);
            if (s_idx >= strips.size() || strips[s_idx].sidechain_captured) continue;
            const float* from = buffer_of(b.buffer_a, s_idx, n);
            if (!from) continue;
            auto& key = strips[s_idx];
            auto& dst = key.sidechain;
            dst.resize(n);
            std::memcpy(dst.data(), from, n * sizeof(float));
            // The key is taken before the key track's inserts: held back by their latency, it
            // keys on the frame the key track is heard.
            const std::uint64_t latency = key.chain.latency();
            if (latency > 0)
                key.key_delay.process(dst.data(), c.frames, static_cast<std::uint32_t>(std::min<std::uint64_t>(latency, UINT32_MAX)));
            else
                key.key_delay.clear();
            key.sidechain_captured = true;
        }
    }
}

core::ParallelFor* MixBus::track_runner(const MixInputs& c) const {
    if (parallel_) return parallel_;
    // Live: the workers of this buffer's instrument batch, when it was shared at all.
    if (c.pool && !c.serial_instruments && pool_shared_) return c.pool;
    return nullptr;
}

// Each track on its own from here to its fader: its insert chain (not for groups, whose chains
// run once their children are in, nor frozen tracks), its
// meter and loudness when the pass is handed out, and the mono copy for the next buffer's
// modulation (made only while the track's rack reads it). A track writes only its own buffer and
// record, and reads the sidechain copies made before, so the tracks run side by side.
void MixBus::run_track_chains(MixInputs& c) {
    const auto& tracks = c.project.tracks;
    const std::size_t count = std::min(c.track_count, strips.size());
    const bool chains = prepare_chains(c);
    TrackPass pass{this, &c, &MixBus::finish_track};
    constexpr auto one = run_track_step;
    // Without an insert the pass is a check per track: not worth handing out. Handed out (the
    // workers held for it) it was no faster at 32 tracks and 256 frames and a fifth slower at 128
    // tracks and 64 frames, with more processor time. Handed out, it also takes the tracks'
    // meters and loudness, where their lines are at hand; on this thread the fader pass takes
    // them, several tracks side by side.
    core::ParallelFor* runner = chains ? track_runner(c) : nullptr;
    taps_in_track_pass_ = runner && count > 1;
    if (taps_in_track_pass_) {
        if (!loudness_reserved_) reserve_loudness(c, count);
        runner->run(count, one, &pass);
        commit_loudness();
    } else {
        for (std::size_t t = 0; t < count; ++t) one(&pass, t);
    }
    // Group chains run later (after their children are summed): their amounts stay until then.
    restore_track_effects(tracks, false);
}

bool MixBus::prepare_chains(MixInputs& c) {
    const std::size_t n = 2 * c.frames;
    const auto& tracks = c.project.tracks;
    const MixTransport& tr = c.transport;
    bool chains = false;
    for (std::size_t t = 0; t < std::min(c.track_count, strips.size()); ++t) {
        auto& st = strips[t];
        st.run_chain = t < tracks.size() && !tracks[t].is_group && !tracks[t].frozen && buffer_of(c.buffers.buffer_a, t, n);
        if (st.run_chain) st.chain.transport = ChainTransport{tr.position_beats, tr.tempo, tr.playing};
        chains = chains || (st.run_chain && !st.chain.effects.empty());
    }
    return chains;
}

bool MixBus::tracks_stand_alone(MixInputs& c) {
    if (!parallel_ || !c.pool || c.serial_instruments || c.recording || c.track_count < 2) return false;
    const auto& tracks = c.project.tracks;
    for (std::size_t t = 0; t < c.track_count; ++t) {
        if (t < tracks.size() && (tracks[t].is_group || tracks[t].group_target)) return false;
        const auto& st = strips[t];
        if (st.aux.enabled) return false;
        for (const auto& src : st.sidechain_sources)
            if (std::holds_alternative<model::SidechainTrack>(src)) return false;
    }
    // Without an insert the pass would run here, reading each buffer at its fader.
    return prepare_chains(c);
}

// The stages between the instruments and the inserts as they touch each track, in the same order
// for each track's own signal; those that touch no track's signal (effect automation and
// modulation amounts, latencies) run first, and the instruments' parameter bases come back after.
void MixBus::instruments_and_chains(MixInputs& c, double beats) {
    auto& b = c.buffers;
    const std::size_t n = 2 * c.frames;
    const std::size_t count = c.track_count;
    pool_shared_ = false;
    auto& jobs = c.pool->job_scratch();
    jobs.clear();
    // Grown only with the track count, on the offline render's own thread.
    if (track_job_.size() < count) track_job_.resize(count);
    const std::size_t limit = std::min(count, c.track_node_index.size());
    for (std::size_t t = 0; t < count; ++t) {
        track_job_[t] = -1;
        if (stretched(t)) {
            check_stretched(c, t);
            continue;
        }
        if (t >= limit || t >= c.instrument_feed.size() || !c.instrument_feed[t]) continue;
        const auto job = instrument_job(b, t, n, c.track_node_index[t], c.tempo);
        if (!job) continue;
        track_job_[t] = static_cast<std::int32_t>(jobs.size());
        jobs.push_back(*job);
        mark_worked();
    }
    effect_parameters(c, beats, false);
    copy_record_sources(c);
    delay_compensation(c, false);
    build_groups(c);
    capture_sidechains(c);
    TrackPass pass{this, &c, &MixBus::instrument_and_chain};
    constexpr auto one = run_track_step;
    taps_in_track_pass_ = true;
    reserve_loudness(c, count);
    parallel_->run(count, one, &pass);
    commit_loudness();
    restore_instruments(c);
    restore_track_effects(c.project.tracks, false);
}

void MixBus::instrument_and_chain(MixInputs& c, std::size_t t) {
    auto& b = c.buffers;
    // Its instrument, delay line and inserts ran ahead, its level scaled in front of them; its
    // pan is the mix's (lanes of its level scale the buffer here too, which its stretch then
    // replaces).
    if (stretched(t)) {
        if (c.playing && c.arrangement && t < c.project.tracks.size() && pans_by_lane(c.project.tracks[t]))
            c.arrangement->track_automation(t, c.sample_position, c.frames);
        finish_track(c, t);
        return;
    }
    if (track_job_[t] >= 0) {
        const pool::RtJob& job = c.pool->job_scratch()[static_cast<std::size_t>(track_job_[t])];
        auto* inst = c.pool->node_busy(job.node_index) ? nullptr : c.pool->node(job.node_index);
        if (inst) {
            pool::hand_block_tempo(*inst, job.tempo);
            inst->process_at_change_frames(nodes::ProcessArgs{job.buffer, job.events, job.param_changes, job.expressions, job.modulated,
                                             static_cast<float>(c.sample_rate), job.controllers});
        }
    }
    if (t < c.track_node_index.size() && t < b.events.size())
        if (auto* inst = c.pool->node(c.track_node_index[t])) inst->take_midi_output(b.events[t]);
    arrangement_audio(c, t);
    if (c.playing && c.arrangement && t < c.project.tracks.size())
        c.arrangement->track_automation(t, c.sample_position, c.frames);
    delay_track(c, t);
    finish_track(c, t);
}

void MixBus::finish_track(MixInputs& c, std::size_t t) {
    auto& b = c.buffers;
    const std::size_t frames = c.frames;
    const std::size_t n = 2 * frames;
    auto& st = strips[t];
    float* buf = buffer_of(b.buffer_a, t, n);
    // A live track's buffer is most often exactly silent (a rested instrument and chain, a stopped
    // song): one look tells, and spares the looks for poison, for levels and for loudness.
    const bool plain = rest_ && buf && t < c.project.tracks.size() && !c.project.tracks[t].is_group;
    bool zero = false;
    if (stretched(t)) {
        // Rendered ahead through the same inserts and the same recovery.
        take_stretched(c, t);
        zero = plain && all_zero(buf, n);
    } else {
        // An empty chain hands nothing to its analysers: only its effects do.
        if (st.run_chain && !st.chain.effects.empty())
            run_chain(st.chain, buf, frames, static_cast<float>(c.sample_rate), kAnalyserTrackFx, t, c.spectrum, t);
        zero = plain && all_zero(buf, n);
        // A poisoned buffer is silenced here, before the meters, sends and master read it. One whose
        // loudness its instrument's thread took was all finite, and nothing has changed it since.
        // A silenced one is silent from here on.
        if (!st.loudness_taken && !zero) {
            const bool silenced =
                st.run_chain ? recover_chain_output(st.chain, buf, n) : silence_if_not_finite(buf, n);
            zero = plain && silenced;
        }
    }
    st.silent = zero;
    // Nothing changes a track's buffer between here and its fader, so its meter and loudness
    // (after its effects, before its fader) may be taken here. A group's are taken at its fader,
    // once its children are in.
    if (taps_in_track_pass_ && t < c.project.tracks.size() && !c.project.tracks[t].is_group) {
        st.fader_levels = BlockLevels{};
        if (buf) {
            const FaderSetting f = fader_setting(c, t);
            // Silence measures nothing at any gain or pan.
            if (!zero)
                st.fader_levels = f.steps ? pan_stepped(c, f, buf, nullptr, true)
                                          : panned_levels(buf, frames, f.gain, f.pan, f.curve, f.curve_frames);
            if (!st.loudness_taken) loudness_window_.write(st.loudness_block, buf, zero);
        }
    }
    st.mono_fresh = st.rack && st.rack->reads_sidechain();
    if (!st.mono_fresh) return;
    st.mono.resize(frames);
    if (!buf) std::fill(st.mono.begin(), st.mono.end(), 0.0f);
    else mono_sum(buf, st.mono.data(), frames);
}

// Group buses, children first: each child at its fader, then the group's chain.
void MixBus::group_buses(MixInputs& c) {
    core::stage_clock::lap(core::stage_clock::Stage::mixing);
    auto& b = c.buffers;
    const std::size_t frames = c.frames;
    const std::size_t n = 2 * c.frames;
    const float rate = static_cast<float>(c.sample_rate);
    const auto& tracks = c.project.tracks;
    const MixTransport& tr = c.transport;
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
        if (g < tracks.size() && !tracks[g].frozen && g < strips.size()) {
            auto& chain = strips[g].chain;
            chain.transport = ChainTransport{tr.position_beats, tr.tempo, tr.playing};
            // Effect by effect as an insert chain runs, its automated parameters step by step.
            for (std::size_t i = 0; i < chain.effects.size(); ++i) {
                if (!chain.effects[i] || bypassed(*chain.effects[i])) continue;
                run_effect(chain, i, gbuf, {}, frames, rate);
                mark_worked();
            }
            recover_chain_output(chain, gbuf, n);
        }
        if (ui_taps_) loudness->add(static_cast<std::uint32_t>(g), gbuf, frames);
    }
}

// Faders and the pan law into the master in track order, with the track meters (a track's
// taken after its effects, a group's here). Handing these short passes to the workers was slower
// live and offline, however cut: each track panned into its own copy and the master summed in
// pieces (the copies cost more than the sums they spread), or the buffer cut into runs of frames
// (a run's few lines per track come from another core each, one at a time, where a whole track
// streams). Here a few tracks are summed side by side, each value still taking them in track
// order: their level sums then overlap instead of each waiting on its own. This is the last
// reader of a track's buffer in the buffer, so it clears it while its lines are at hand.
void MixBus::faders_into_master(MixInputs& c) {
    auto& b = c.buffers;
    const std::size_t n = 2 * c.frames;
    const std::size_t count = std::min({c.track_count, c.project.tracks.size(), strips.size()});
    auto& master = b.master;
    if (master.size() < n) master.resize(n, 0.0f);
    if (!taps_in_track_pass_ && !loudness_reserved_) reserve_loudness(c, count);
    FaderBatch batch;
    for (std::size_t t = 0; t < count; ++t) {
        const FaderSetting f = fader_setting(c, t);
        float* buf = buffer_of(b.buffer_a, t, n);
        if (!buf) {
            close_fader(c, t, BlockLevels{}, false);
            continue;
        }
        const bool measured = c.project.tracks[t].is_group || !taps_in_track_pass_;
        if (strips[t].silent && !f.curve) {
            // Adds nothing to the master: its meter reads silence, its loudness still hears it.
            auto& st = strips[t];
            if (measured && !st.loudness_taken) loudness_window_.write(st.loudness_block, buf);
            close_fader(c, t, measured ? BlockLevels{} : st.fader_levels, true);
            continue;
        }
        if (f.steps) {
            // The rack moves the fader step by step of the grid, as at every other buffer size.
            sum_fader_batch(c, batch, master.data());
            auto& st = strips[t];
            const BlockLevels levels = pan_stepped(c, f, buf, master.data(), measured);
            if (measured && !st.loudness_taken) loudness_window_.write(st.loudness_block, buf);
            close_fader(c, t, levels, false);
            continue;
        }
        if (f.curve && std::min(c.frames, f.curve_frames) > 0) {
            // A pan curve moves frame by frame, on its own: what waits to be summed goes first.
            sum_fader_batch(c, batch, master.data());
            close_fader(c, t, pan_curved(c, t, f, buf, measured, master.data()), false);
            continue;
        }
        if (batch.count > 0 && (batch.measured != measured || batch.count == kPannedBatch))
            sum_fader_batch(c, batch, master.data());
        const StereoGains g = strip_pan_law(strips[t], f.pan, f.gain);
        batch.sources[batch.count] = PannedSource{buf, g.left, g.right};
        batch.tracks[batch.count++] = t;
        batch.measured = measured;
    }
    sum_fader_batch(c, batch, master.data());
    if (!taps_in_track_pass_) commit_loudness();
}

void MixBus::sum_fader_batch(MixInputs& c, FaderBatch& batch, float* master) {
    if (batch.count == 0) return;
    // The loudness copies first: the sum clears the buffers as it reads them.
    if (batch.measured)
        for (std::size_t i = 0; i < batch.count; ++i)
            if (const auto& st = strips[batch.tracks[i]]; !st.loudness_taken)
                loudness_window_.write(st.loudness_block, batch.sources[i].track);
    std::array<BlockLevels, kPannedBatch> levels{};
    sum_panned_tracks(master, std::span<const PannedSource>(batch.sources.data(), batch.count), c.frames,
                      batch.measured ? levels.data() : nullptr);
    for (std::size_t i = 0; i < batch.count; ++i) {
        const std::size_t t = batch.tracks[i];
        if (!batch.measured) levels[i] = strips[t].fader_levels;
        close_fader(c, t, levels[i], true);
    }
    batch.count = 0;
}

void MixBus::close_fader(MixInputs& c, std::size_t t, const BlockLevels& levels, bool cleared) {
    auto& b = c.buffers;
    const std::size_t n = 2 * c.frames;
    if (buffer_of(b.buffer_a, t, n)) {
        if (!cleared) std::memset(b.buffer_a[t].data(), 0, n * sizeof(float));
        if (t < b.buffer_a_clear.size()) b.buffer_a_clear[t] = b.buffer_a[t].size() == n;
    }
    if (t < kMeteredTracks) store_levels(c.meters.tracks[t], levels);
}

// The tracks' loudness goes to the station in one hand-over: one each would wait for the copies
// before it to reach memory.
void MixBus::reserve_loudness(MixInputs& c, std::size_t count) {
    const auto& tracks = c.project.tracks;
    const std::size_t n = 2 * c.frames;
    loudness_blocks_ = 0;
    for (std::size_t t = 0; t < std::min(count, strips.size()); ++t) {
        auto& st = strips[t];
        st.loudness_block = kNoLoudnessBlock;
        st.loudness_taken = false;
        if (!ui_taps_ || t >= kLoudnessTracks || t >= tracks.size() || tracks[t].is_group ||
            !buffer_of(c.buffers.buffer_a, t, n))
            continue;
        st.loudness_block = static_cast<std::uint32_t>(loudness_blocks_);
        loudness_meters_[loudness_blocks_++] = static_cast<std::uint32_t>(t);
    }
    loudness_window_ = loudness_blocks_ > 0
                           ? loudness->reserve(std::span<const std::uint32_t>(loudness_meters_.data(), loudness_blocks_), c.frames)
                           : LoudnessStation::Window{};
}

void MixBus::commit_loudness() {
    loudness->commit(loudness_window_);
    loudness_window_ = LoudnessStation::Window{};
    loudness_reserved_ = false;
}

bool MixBus::loudness_from_instrument(const MixInputs& c, std::size_t t) const {
    const auto& tracks = c.project.tracks;
    if (t >= tracks.size() || t >= strips.size() || tracks[t].is_group || tracks[t].frozen) return false;
    const auto& st = strips[t];
    const auto& used = c.buffers.buffer_c_used;
    return st.chain.effects.empty() && !st.aux.enabled && !(t < used.size() && used[t]) && applied_latency.tracks == 0;
}

// A result that is not all finite is left to the audio thread, which silences it before it
// measures it.
void MixBus::after_instrument(void* bus, std::span<const float> result, std::uint32_t t) {
    auto& self = *static_cast<MixBus*>(bus);
    auto& st = self.strips[t];
    if (self.rest_) {
        const bool quiet = all_below(result.data(), result.size(), kRestLevel);
        st.instrument_quiet_frames = quiet ? st.instrument_quiet_frames + result.size() / 2 : 0;
        st.instrument_told = true;
    }
    if (st.midi_in_job) {
        MixInputs& c = *self.job_inputs_;
        if (auto* inst = c.pool->node(c.track_node_index[t])) inst->take_midi_output(c.buffers.events[t]);
    }
    if (!st.loudness_in_job || !all_finite(result.data(), result.size())) return;
    self.loudness_window_.write(st.loudness_block, result.data());
    st.loudness_taken = true;
}

namespace {

// A fader's gain and pan with the rack's offsets on them.
struct OffsetFader {
    float gain;
    float pan;
};
OffsetFader offset_fader(float gain, float pan, const RackOffsets& offsets, bool routed) {
    gain = std::clamp(gain + offsets.volume, 0.0f, 2.0f);
    pan = std::clamp(pan + offsets.pan, -1.0f, 1.0f);
    // The clamps keep a NaN; a fader that is not a number is closed.
    if (std::isnan(gain)) gain = 0.0f;
    if (std::isnan(pan)) pan = 0.0f;
    if (routed) gain = 0.0f;
    return {gain, pan};
}

}  // namespace

MixBus::FaderSetting MixBus::fader_setting(MixInputs& c, std::size_t t) {
    auto& b = c.buffers;
    const auto& track = c.project.tracks[t];
    const bool frozen_post = track.frozen && !track.freeze_pre_fader;
    const float fader_gain = frozen_post ? 1.0f : (t < b.gain.size() ? b.gain[t] : 1.0f);
    const float fader_pan = frozen_post ? 0.0f : (t < b.pan.size() ? b.pan[t] : 0.0f);
    auto& st = strips[t];
    const bool routed = groups.is_routed(t);
    const auto [gain, pan] =
        offset_fader(fader_gain, fader_pan, frozen_post ? RackOffsets{} : RackOffsets{st.volume_offset, st.pan_offset},
                     routed);
    st.effective_gain = gain;
    st.effective_pan = pan;
    st.effective_factor = frozen_post ? 1.0f : (t < b.factor.size() ? b.factor[t] : 1.0f);
    FaderSetting f{st.effective_gain * st.effective_factor, pan, nullptr, 0};
    if (!frozen_post && t < b.mono_used.size() && b.mono_used[t] && t < b.mono.size()) {
        f.curve = b.mono[t].data();
        f.curve_frames = b.mono[t].size();
    }
    if (!frozen_post && !st.offset_steps.empty()) {
        f.steps = &st;
        f.fader_gain = fader_gain;
        f.fader_pan = fader_pan;
        f.factor = st.effective_factor;
        f.routed = routed;
    }
    return f;
}

BlockLevels MixBus::pan_stepped(MixInputs& c, const FaderSetting& f, const float* buf, float* master, bool measured) {
    const TrackStrip& st = *f.steps;
    const std::size_t frames = c.frames;
    LevelAccumulator levels;
    LevelAccumulator* acc = measured ? &levels : nullptr;
    std::size_t from = 0;
    for (std::size_t k = 0; from < frames; ++k) {
        // Past the steps (a block longer than the rack saw), the block's own setting holds.
        const bool stepped = k < st.offset_steps.size();
        const std::size_t count =
            !stepped ? frames - from
                     : std::min<std::size_t>(k == 0 ? st.first_step_frames : core::automation_step_frames, frames - from);
        OffsetFader at{f.gain, f.pan};
        if (stepped) {
            at = offset_fader(f.fader_gain, f.fader_pan, st.offset_steps[k], f.routed);
            at.gain *= f.factor;
        }
        const float* curve = f.curve && f.curve_frames > from ? f.curve + from : nullptr;
        sum_panned_part(master ? master + 2 * from : nullptr, acc, buf + 2 * from, count, at.gain, at.pan, curve,
                        curve ? f.curve_frames - from : 0);
        from += count;
    }
    return measured ? levels.finish(frames) : st.fader_levels;
}

BlockLevels MixBus::pan_curved(MixInputs& c, std::size_t t, const FaderSetting& f, const float* buf, bool measured,
                              float* master) {
    auto& st = strips[t];
    if (!measured) {
        add_panned(master, buf, c.frames, f.gain, f.pan, f.curve, f.curve_frames);
        return st.fader_levels;
    }
    const BlockLevels levels = sum_panned(master, buf, c.frames, f.gain, f.pan, f.curve, f.curve_frames);
    if (!st.loudness_taken) loudness_window_.write(st.loudness_block, buf);
    return levels;
}

void MixBus::run_chain(EffectChain& chain, float* buffer, std::size_t frames, float rate, std::uint32_t kind,
                       std::uint64_t owner, SpectrumTapTable& table, std::size_t sidechain_track) {
    const std::size_t n = 2 * frames;
    const bool analysed = analyser_keyed(kind, owner);
    // A rested chain leaves its silent input as it is; an analysed one keeps feeding its analyser.
    bool silent_in = false;
    if (rest_ && !analysed && chain_rests(chain, buffer, n, rate, silent_in)) return;
    const std::vector<model::SidechainSource>* sources =
        sidechain_track < strips.size() ? &strips[sidechain_track].sidechain_sources : nullptr;
    for (std::size_t i = 0; i < chain.effects.size(); ++i) {
        auto& fx = chain.effects[i];
        if (!fx || bypassed(*fx)) continue;
        mark_worked();
        if (analysed)
            for (auto& slot : analysers)
                if (slot.key.kind == kind && slot.key.owner == owner && slot.key.slot == i)
                    hand_to_analyser(slot.pre, buffer, frames, slot.key, false, &table);
        const auto* sc = sources && i < sources->size() ? std::get_if<model::SidechainTrack>(&(*sources)[i]) : nullptr;
        std::span<const float> key;
        if (fx->uses_sidechain() && sc && sc->index < strips.size() && strips[sc->index].sidechain_captured)
            key = strips[sc->index].sidechain;
        run_effect(chain, i, buffer, key, frames, rate);
        if (analysed)
            for (auto& slot : analysers)
                if (slot.key.kind == kind && slot.key.owner == owner && slot.key.slot == i)
                    hand_to_analyser(slot.post, buffer, frames, slot.key, true, &table);
    }
    chain.quiet_frames = silent_in && all_below(buffer, n, kRestLevel) ? chain.quiet_frames + frames : 0;
    chain.rested = false;
}

bool MixBus::chain_rests(EffectChain& chain, const float* buffer, std::size_t n, float rate, bool& silent_in) {
    const std::uint64_t shape = chain_rest_shape(chain);
    if (shape != chain.rest_shape) {
        chain.quiet_frames = 0;
        chain.rested = false;
    }
    chain.rest_shape = shape;
    silent_in = shape != 0 && all_zero(buffer, n);
    // The latency asks every effect: only once the stretch itself has passed, and no more once
    // the chain rests.
    const std::uint64_t stretch = rest_frames(rate);
    if (silent_in && chain.quiet_frames >= stretch) {
        if (!chain.rested) chain.rested = chain.quiet_frames >= stretch + chain.latency();
        if (chain.rested) return true;
    }
    return false;
}

// What `run_chain` does to a chain with no analyser and no sidechain, telling instead of marking
// that an effect ran: a return bus rendered ahead runs on a thread beside this bus's block.
bool MixBus::run_chain_ahead(EffectChain& chain, float* buffer, std::size_t frames, float rate) {
    const std::size_t n = 2 * frames;
    bool silent_in = false;
    bool worked = false;
    if (rest_ && chain_rests(chain, buffer, n, rate, silent_in)) return false;
    for (std::size_t i = 0; i < chain.effects.size(); ++i) {
        auto& fx = chain.effects[i];
        if (!fx || bypassed(*fx)) continue;
        worked = true;
        run_effect(chain, i, buffer, {}, frames, rate);
    }
    chain.quiet_frames = silent_in && all_below(buffer, n, kRestLevel) ? chain.quiet_frames + frames : 0;
    chain.rested = false;
    return worked;
}

void MixBus::run_effect(EffectChain& chain, std::size_t slot, float* buffer, std::span<const float> key,
                        std::size_t frames, float rate) {
    auto& fx = *chain.effects[slot];
    auto run = [&](std::size_t from, std::size_t count, double beats) {
        fx.set_transport(chain.transport.playing, beats, chain.transport.tempo);
        const std::span<float> part(buffer + 2 * from, 2 * count);
        if (!key.empty()) fx.process_with_sidechain(part, key.subspan(2 * from, 2 * count), count, rate);
        else fx.process(part, count, rate);
    };
    bool moved = false;
    for (const auto& a : chain.automated) moved = moved || (a.slot == slot && (a.lane || a.step_amounts));
    const AutomationClock& clock = automation_clock_;
    if (!moved || !clock.map || key.size() % 2 != 0 || (!key.empty() && key.size() < 2 * frames)) {
        run(0, frames, chain.transport.position_beats);
        return;
    }
    // The block's first stretch holds the value set before it; each later step of the grid sets
    // its own, as a block starting there would.
    std::size_t from = 0;
    for (std::size_t k = 0; from < frames; ++k) {
        const std::uint64_t at = clock.start + from;
        const std::uint64_t next = core::automation_step_at(at) + core::automation_step_frames;
        const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(next - at, frames - from));
        const double beats = from == 0 ? chain.transport.position_beats
                                       : beats_at_sample(at, clock.rate, clock.base_tempo, *clock.map);
        if (from > 0)
            for (const auto& a : chain.automated) {
                if (a.slot != slot || !(a.lane || a.step_amounts)) continue;
                const float base = a.lane ? lane_parameter(*a.lane, beats) : a.base;
                if (a.lane) fx.set_param(a.param, base);
                if (a.modulated)
                    fx.set_param(a.param, modulated_value(base, a.step_amounts ? a.step_amounts[k] : a.amount, a.range));
            }
        run(from, count, beats);
        from += count;
    }
}

}  // namespace plix::mixbus
