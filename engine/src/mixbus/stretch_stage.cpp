// The bus's side of an offline render in stretches (stretch.hpp): the inputs a front-running
// bus records, the block a stretched track renders ahead, and the mix's check of its inputs.
#include "mixbus/mix_bus.hpp"

#include "mixbus/finite_guard.hpp"
#include "mixbus/level_scan.hpp"
#include "mixbus/signal.hpp"
#include "mixbus/stage_common.hpp"
#include "pool/rt_thread_pool.hpp"

#include <algorithm>
#include <bit>
#include <optional>
#include <variant>

namespace plix::mixbus {

namespace {

// Lets a track or a return bus be rendered before the mix reaches its block, and lets the mix
// confirm that the result still fits. The inputs of a block are recorded, a render-ahead method
// turns that record into a signal, and the finished block is registered by index. When the mix
// arrives at the block it gathers the same inputs itself and compares them with the record, floats
// bit for bit. A difference raises stretch_diverged_, which nothing here lowers again. Separate
// predicates tell whether a track or bus is independent enough of the others to run ahead.
template <class T, class Same>
bool same_lists(const std::vector<T>& a, const std::vector<T>& b, Same same) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!same(a[i], b[i])) return false;
    return true;
}

// Compared as bits, so a NaN equals the same NaN, while 0.0 and -0.0 differ. With plain == a NaN
// value would make a block differ from its own record.
bool same_bits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }
bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// An index past the lists gives an empty list. assign reuses the room the target already has, so
// nothing is allocated while the list fits.
template <class T>
void copy_list(std::vector<T>& to, const std::vector<std::vector<T>>& lists, std::size_t t) {
    if (t < lists.size()) to.assign(lists[t].begin(), lists[t].end());
    else to.clear();
}

}  // namespace

// Room taken once, so that copying a block's lists later does not allocate. Longer lists still
// fit, but grow the storage then.
void TrackBlockInputs::reserve() {
    events.reserve(core::block_event_room);
    params.reserve(16);
    expressions.reserve(32);
    modulated.reserve(16);
    controllers.reserve(64);
}

// The single values go first, so most of the work is spared when one differs. List order counts:
// the same events in another order are a difference.
bool TrackBlockInputs::same_as(const TrackBlockInputs& o) const {
    if (position != o.position || frames != o.frames || plays != o.plays || arrangement_audio != o.arrangement_audio ||
        !same_bits(tempo, o.tempo) || !same_bits(transport_beats, o.transport_beats) ||
        !same_bits(transport_tempo, o.transport_tempo) || transport_playing != o.transport_playing)
        return false;
    return same_lists(events, o.events, [](const auto& a, const auto& b) { return a == b; }) &&
           same_lists(params, o.params,
                      [](const auto& a, const auto& b) { return a.id == b.id && same_bits(a.value, b.value) && a.word == b.word; }) &&
           same_lists(expressions, o.expressions,
                      [](const auto& a, const auto& b) {
                          return a.offset == b.offset && a.key == b.key && a.kind == b.kind && same_bits(a.value, b.value);
                      }) &&
           same_lists(modulated, o.modulated,
                      [](const auto& a, const auto& b) { return a.id == b.id && same_bits(a.value, b.value); }) &&
           same_lists(controllers, o.controllers, [](const auto& a, const auto& b) { return a == b; });
}

// Asks what the track stage asks before it makes an instrument job: a node, a set feed flag, a
// main buffer and the event and parameter lists. At 256 frames the buffer needs 512 values. The
// other three lists may be missing; they are then recorded as empty.
bool MixBus::instrument_plays(const MixInputs& c, std::size_t t) const {
    const std::size_t limit = std::min(c.track_count, c.track_node_index.size());
    if (t >= limit || t >= strips.size() || t >= c.instrument_feed.size() || !c.instrument_feed[t]) return false;
    const auto& b = c.buffers;
    return t < b.buffer_a.size() && b.buffer_a[t].size() >= 2 * c.frames && t < b.events.size() && t < b.params.size();
}

// The mix's check gathers its inputs through this method too, so a record made with it follows the
// same rules on both sides.
void MixBus::block_inputs(const MixInputs& c, std::size_t t, TrackBlockInputs& out) const {
    const auto& b = c.buffers;
    out.position = c.sample_position;
    out.frames = c.frames;
    out.plays = instrument_plays(c, t);
    // Records only whether there is clip audio, not its samples.
    out.arrangement_audio = t < b.buffer_c_used.size() && b.buffer_c_used[t];
    out.tempo = c.tempo;
    out.transport_beats = c.transport.position_beats;
    out.transport_tempo = c.transport.tempo;
    out.transport_playing = c.transport.playing;
    // The record is reused from block to block, so old lists must go. Events waiting for an
    // instrument that does not play are left out and cause no difference.
    if (!out.plays) {
        out.events.clear();
        out.params.clear();
        out.expressions.clear();
        out.modulated.clear();
        out.controllers.clear();
        return;
    }
    copy_list(out.events, b.events, t);
    copy_list(out.params, b.params, t);
    copy_list(out.expressions, b.expressions, t);
    copy_list(out.modulated, b.modulated, t);
    copy_list(out.controllers, b.controllers, t);
}

// Independence is needed both ways: the track may read no other track, and no other track may read
// it as an aux source or sidechain key.
bool MixBus::stands_apart(std::size_t t) const {
    if (t >= strips.size()) return false;
    const auto& st = strips[t];
    if (!st.midi_fx.entries.empty() || !st.sequenced_midi_fx.empty()) return false;
    if (st.rack && !st.rack->idle()) return false;
    if (st.aux.enabled) return false;
    for (const auto& src : st.sidechain_sources)
        if (std::holds_alternative<model::SidechainTrack>(src)) return false;
    if (analyser_keyed(kAnalyserTrackFx, t)) return false;
    // The other direction: a strip whose aux input is switched off does not count, even if its
    // source still names this track.
    for (std::size_t j = 0; j < strips.size(); ++j) {
        if (j == t) continue;
        const auto& other = strips[j];
        if (other.aux.enabled && other.aux.source == t) return false;
        for (const auto& src : other.sidechain_sources)
            if (const auto* from = std::get_if<model::SidechainTrack>(&src); from && from->index == t) return false;
    }
    return true;
}

// No value means that no delay line runs at all, which differs from a delay of 0. With a target of
// 512, a path latency of 128 gives 384; one of 600 is capped to 512 and gives 0 instead of
// wrapping around.
std::optional<std::uint64_t> MixBus::compensation_delay(std::size_t t) const {
    const std::uint64_t target = applied_latency.tracks;
    if (target == 0 || t >= strips.size()) return std::nullopt;
    return target - std::min(target, strips[t].path_latency);
}

void MixBus::render_ahead(std::size_t t, nodes::InstrumentNode* instrument, const TrackBlockInputs& in, float* signal,
                          std::optional<std::uint64_t> delay, std::uint32_t rate,
                          std::vector<core::BlockEvent>& midi_out, const float* clip_audio) {
    render_instrument_ahead(instrument, in, signal, rate, midi_out, clip_audio);
    render_chain_ahead(t, in, signal, delay, rate);
}

// signal must hold 2 * in.frames values. It is cleared first, so a track that does not play yields
// silence plus its clip audio.
void MixBus::render_instrument_ahead(nodes::InstrumentNode* instrument, const TrackBlockInputs& in, float* signal,
                                     std::uint32_t rate, std::vector<core::BlockEvent>& midi_out,
                                     const float* clip_audio) {
    const std::size_t n = 2 * in.frames;
    std::fill(signal, signal + n, 0.0f);
    if (in.plays && instrument) {
        pool::hand_block_tempo(*instrument, in.tempo);
        instrument->process_at_change_frames(nodes::ProcessArgs{std::span<float>(signal, n), in.events, in.params, in.expressions,
                                               in.modulated, static_cast<float>(rate), in.controllers});
    }
    midi_out.clear();
    // Taken whether or not the instrument played in this block, into a list emptied just before.
    if (instrument) instrument->take_midi_output(midi_out);
    // Added after the instrument and ahead of the delay and effects, the order the mix keeps.
    if (clip_audio) accumulate(signal, clip_audio, 1.0f, n);
}

// Works in place on the signal the instrument half left, and advances the strip's own delay line
// and effects, so a track's blocks must come in song order.
void MixBus::render_chain_ahead(std::size_t t, const TrackBlockInputs& in, float* signal,
                                std::optional<std::uint64_t> delay, std::uint32_t rate) {
    const std::size_t frames = in.frames;
    const std::size_t n = 2 * frames;
    auto& st = strips[t];
    // The bus runs a track's delay line whenever any track is held back, this one by 0 or more.
    if (delay)
        st.delay.process(signal, frames, static_cast<std::uint32_t>(std::min<std::uint64_t>(*delay, UINT32_MAX)));
    for (auto& fx : st.chain.effects) {
        if (!fx || bypassed(*fx)) continue;
        fx->set_transport(in.transport_playing, in.transport_beats, in.transport_tempo);
        fx->process({signal, n}, frames, static_cast<float>(rate));
    }
    // finish_track does no recovery of its own for a stretched track, so values that are not
    // finite must be dealt with here.
    recover_chain_output(st.chain, signal, n);
}

// Only the pointers in the block are kept: its signal and inputs must stay alive until the mix has
// checked and taken them.
void MixBus::set_stretched(std::size_t t, StretchedBlock block) {
    // Grown on the offline render's own thread only, the first time a track is stretched.
    if (stretched_.size() <= t) stretched_.resize(std::max<std::size_t>(t + 1, strips.size()));
    stretched_[t] = block;
    if (block.signal && stretch_check_.events.capacity() == 0) stretch_check_.reserve();
}

// A block without recorded inputs counts as diverged. The caller must know that track t has an
// entry.
void MixBus::check_stretched(const MixInputs& c, std::size_t t) {
    const auto* expected = stretched_[t].inputs;
    block_inputs(c, t, stretch_check_);
    if (!expected || !expected->same_as(stretch_check_)) stretch_diverged_ = true;
}

// Overwrites the track's buffer instead of adding to it, so whatever a level lane did to the
// buffer before is gone.
void MixBus::take_stretched(MixInputs& c, std::size_t t) {
    float* buf = buffer_of(c.buffers.buffer_a, t, 2 * c.frames);
    if (buf) std::copy(stretched_[t].signal, stretched_[t].signal + 2 * c.frames, buf);
}

}  // namespace plix::mixbus

namespace plix::mixbus {

bool MixBus::return_stands_apart(std::size_t bus, const model::Project& project) const {
    if (bus >= return_buses.size() || bus >= project.return_buses.size()) return false;
    const auto& data = project.return_buses[bus];
    if (!data.modulation_rack.empty()) return false;
    if (bus < return_racks.size() && return_racks[bus] && !return_racks[bus]->idle()) return false;
    for (const auto& target : return_targets)
        if (target.bus == bus) return false;
    if (analyser_keyed(kAnalyserReturnFx, bus)) return false;
    for (const auto& fx : data.fx)
        if (fx.plugin_path && !fx.plugin_path->empty() && fx.plugin_path->rfind("builtin://", 0) != 0) return false;
    // A lane counts when it has points of its own or in one of its segments.
    const auto points = [](const model::AutomationLane& lane) {
        return !lane.points.empty() || std::any_of(lane.segments.begin(), lane.segments.end(),
                                                    [](const model::AutomSegment& s) { return !s.points.empty(); });
    };
    // Any lane of any return bus may reach this bus's effects.
    for (const auto& other : project.return_buses)
        for (const auto& lane : other.automation.lanes)
            if (points(lane)) return false;
    return return_buses[bus].chain.automated.empty();
}

// share is written only when the result is true.
bool MixBus::send_share(const MixInputs& c, std::size_t t, std::size_t bus, float& share) const {
    const auto& b = c.buffers;
    const std::size_t n = 2 * c.frames;
    if (t >= c.track_count || t >= strips.size() || t >= b.buffer_a.size() || b.buffer_a[t].size() < n) return false;
    const auto& st = strips[t];
    if (bus >= st.send_levels.size()) return false;
    const float level = st.send_levels[bus];
    // Negated so that a NaN level is not sent either; a level of exactly 0.001 still is.
    if (!(level >= 0.001f)) return false;
    const float fader = t < b.gain.size() ? b.gain[t] : 1.0f;
    const bool pre = bus < st.send_pre_fader.size() && st.send_pre_fader[bus];
    // Level 0.5 with the fader at 0.8 gives 0.4 after the fader and 0.5 before it.
    share = pre ? level : level * fader;
    return true;
}

// block.sent is both input and result: it comes in with the tracks to send and leaves with those
// really summed, which the check later compares with the mix.
void MixBus::render_return_ahead(std::size_t bus, const std::vector<const float*>& signals, ReturnBlock& block,
                                 const TrackBlockInputs& in, float* out, std::uint32_t rate) {
    const std::size_t n = 2 * in.frames;
    std::fill(out, out + n, 0.0f);
    // In track order, as the mix sums them; a silent signal is not sent, as the mix leaves a
    // track out whose buffer it found silent.
    for (std::size_t t = 0; t < block.sent.size(); ++t) {
        if (!block.sent[t]) continue;
        const float* signal = t < signals.size() ? signals[t] : nullptr;
        if (!signal || (rest_ && all_zero(signal, n))) {
            block.sent[t] = 0;
            continue;
        }
        accumulate(out, signal, block.shares[t], n);
    }
    auto& chain = return_buses[bus].chain;
    // Read on both sides of the run, because processing may change what the effects report.
    block.latency_before = chain.latency();
    chain.transport = ChainTransport{in.transport_beats, in.transport_tempo, in.transport_playing};
    block.worked = run_chain_ahead(chain, out, in.frames, static_cast<float>(rate));
    recover_chain_output(chain, out, n);
    block.latency_after = chain.latency();
}

void MixBus::set_return_ahead(std::size_t bus, ReturnAheadBlock block) {
    // Grown on the offline render's own thread only, the first time a bus renders ahead.
    if (return_ahead_.size() <= bus) return_ahead_.resize(std::max<std::size_t>(bus + 1, kStripSendRoom));
    return_ahead_[bus] = block;
}

// A bus rendered ahead has already run its chain for this block, so the latency noted before that
// run is given instead of asking the chain now.
std::uint64_t MixBus::return_latency(std::size_t bus) const {
    if (return_ahead(bus)) return return_ahead_[bus].block->latency_before;
    return bus < return_buses.size() ? return_buses[bus].chain.latency() : 0;
}

// Reads each strip's silent flag, so the tracks must have been finished for this block first.
void MixBus::check_return_ahead(const MixInputs& c, std::size_t bus) {
    const auto& rb = return_buses[bus];
    const ReturnBlock& block = *return_ahead_[bus].block;
    bool same = rb.chain.automated.empty() && !analyser_keyed(kAnalyserReturnFx, bus);
    for (const auto& target : return_targets) same = same && target.bus != bus;
    const std::size_t tracks = std::min(c.track_count, strips.size());
    // Runs to the longer of the two counts, so a track recorded as sent but no longer in the mix
    // is a difference too.
    for (std::size_t t = 0; t < std::max(tracks, block.sent.size()) && same; ++t) {
        float share = 0.0f;
        const bool sent = t < tracks && send_share(c, t, bus, share) && !strips[t].silent;
        const bool took = t < block.sent.size() && block.sent[t];
        // Shares matter only for a sent track: one recorded at 0.4 differs once its fader moves
        // and the mix works out 0.35.
        same = sent == took && (!sent || std::bit_cast<std::uint32_t>(share) == std::bit_cast<std::uint32_t>(block.shares[t]));
    }
    if (!same) stretch_diverged_ = true;
}

}  // namespace plix::mixbus
