/*
 * Plays the arrangement and, through an optional launcher, the session block by block, filling
 * event, controller and audio buffers that belong to the engine's state. begin_block comes first
 * in each block: it sets the state pointer, song clock and list of clips under the block that the
 * later steps read. Held samples are counted down before new notes are placed, and samplers render
 * once events and parameter values are in their lists. In on-demand mode samplers and stretch
 * streams arrive as deliveries, and the supply counters publish what is present plus what is
 * ordered.
 */
#include "sequencing/sequencer.hpp"

#include "sampler/stretch_need.hpp"

#include "assets/audio_pool.hpp"
#include "core/callback_state.hpp"
#include "mixbus/midi_stage.hpp"
#include "mixbus/mix_bus.hpp"
#include "model/cc_render.hpp"
#include "sampler/sample_source.hpp"
#include "sequencing/arrangement_automation.hpp"

#include <algorithm>

namespace plix::sequencing {

namespace {
constexpr size_t cc_list_room = 256;

// Stable insertion sort by frame: the lists are short and nearly in order, and this allocates
// nothing.
void order_by_frame(std::vector<CcEvent>& list) {
    // Only a strictly later frame is moved, so events on one frame keep the order they were
    // written in: offsets 0, 16, 0 become 0, 0, 16 with the first zero still ahead.
    for (size_t i = 1; i < list.size(); ++i) {
        const CcEvent e = list[i];
        size_t j = i;
        for (; j > 0 && list[j - 1].offset > e.offset; --j) list[j] = list[j - 1];
        list[j] = e;
    }
}
}

// Lets the mix bus ask for automation without knowing the sequencer. The position arguments go
// unused: song time comes from the owner's clock, so begin_block must have run for the same block.
// Before the first block there is no state and both calls do nothing.
class Sequencer::Automation final : public mixbus::ArrangementAutomation {
public:
    explicit Automation(Sequencer& owner) : owner_(owner) {}

    void clip_automation(std::uint64_t, std::size_t) override {
        if (!owner_.state_) return;
        auto& s = *owner_.state_;
        automation::render_clip_automation(s.project.tracks, s.track_node_index.size(),
                                           {s.mixer_buffers.params, s.mixer_buffers.controllers}, owner_.clock_,
                                           &owner_.under_);
    }

    void track_automation(std::size_t t, std::uint64_t, std::size_t frames) override {
        if (!owner_.state_) return;
        auto& s = *owner_.state_;
        auto& mb = s.mixer_buffers;
        if (t >= s.project.tracks.size() || t >= mb.buffer_a.size()) return;
        TrackAudio out;
        // Two floats per frame, as the audio is interleaved stereo; the shorter of buffer and
        // block wins, so a short buffer is never overrun.
        out.audio = std::span<float>(mb.buffer_a[t].data(), std::min(mb.buffer_a[t].size(), 2 * frames));
        // The track's mono buffer serves as the pan curve. Curve and flag are given together or
        // not at all, so a curve cannot be written without its flag at hand.
        if (t < mb.mono.size() && t < mb.mono_used.size()) {
            out.pan_curve = std::span<float>(mb.mono[t].data(), std::min(mb.mono[t].size(), frames));
            out.pan_automated = &mb.mono_used[t];
        }
        if (t < mb.pan.size()) out.pan = &mb.pan[t];
        automation::track_automation(s.project.tracks[t], out, owner_.clock_, &owner_.under_, t);
    }

private:
    Sequencer& owner_;
};

Sequencer::Sequencer(SequencerOptions o)
    : sample_rate_(o.sample_rate),
      session_(std::move(o.session)),
      sampler_streams_(o.sampler_streams, o.sample_rate, o.on_demand ? 0 : o.sampler_streams),
      clips_(o.sample_rate, o.clip_voices, o.on_demand ? 0 : o.clip_voices),
      automation_(std::make_unique<Automation>(*this)) {
    // Without a pool reader_ stays as it was constructed.
    if (o.audio_pool) reader_ = o.audio_pool->reader();
    samplers_.reserve(core::max_tracks);
    // The fixed mode builds its samplers here, one per track index; on demand none is placed until
    // place_samplers finds a track that plays one.
    for (size_t t = 0; t < (o.on_demand ? 0 : sequencer_tracks); ++t) {
        samplers_.push_back(std::make_unique<sampler::SamplerInstance>());
        adopt(*samplers_.back(), t);
    }
    if (o.on_demand) {
        supply_ = std::make_shared<core::SequencingSupply>();
        supply_->limit = {o.clip_voices, o.sampler_streams};
        // Every track's and the one kept ready.
        spare_samplers_.reserve(core::max_tracks + 1);
        keep_spare_sampler_ = o.spare_sampler;
        if (keep_spare_sampler_) spare_samplers_.push_back(std::make_unique<sampler::SamplerInstance>());
        publish_samplers();
    }
    // The controller lists are small: one for every track the engine can hold.
    session_cc_.reserve(core::max_tracks);
    // Tracks at or beyond this count have no session controller list, and render_session passes
    // over them.
    for (size_t t = 0; t < std::min(o.track_room, core::max_tracks); ++t) session_cc_.emplace_back(cc_list_room);
    sort_scratch_.reserve(core::block_event_room);
    step_events_.reserve(core::block_event_room);
    midi_flags_.assign(core::max_tracks, 0);
    // A block reaches one or two clips of a track at a time; takes stacked on one spot are
    // the most there is room for, and beyond the room a track is visited whole.
    under_.reserve(core::max_tracks, 8 * core::max_tracks);
    // Gives the clock a tempo map to point at until begin_block replaces the whole clock.
    clock_.map = &no_map_;
}

// Defined here because Automation is a complete type only in this file, and destroying its
// unique_ptr needs the complete type.
Sequencer::~Sequencer() = default;

// Ties an instance to the shared stretch streams and to a track. The random seed depends on the
// track index alone, so tracks differ from each other, and whichever spare lands on a track starts
// from that track's seed.
void Sequencer::adopt(sampler::SamplerInstance& inst, size_t track) {
    inst.stretchers = &sampler_streams_;
    inst.sample_rate = static_cast<float>(sample_rate_);
    inst.rng = WyRand(0x9e3779b97f4a7c15ull + track);
}

void Sequencer::keep_spares(std::vector<std::unique_ptr<sampler::SamplerInstance>>& from) {
    for (auto& inst : from) {
        // Stops at the reserved room so that push_back never reallocates. Instances not moved stay
        // in the caller's vector, which still owns them.
        if (spare_samplers_.size() == spare_samplers_.capacity()) break;
        if (inst) spare_samplers_.push_back(std::move(inst));
    }
}

// Needs supply_. Ordered samplers count as if present: 3 placed, 1 spare and 2 ordered publish 6
// in all and 3 spare. The stores are relaxed and separate, so a reader may see one new figure
// beside one old.
void Sequencer::publish_samplers() {
    supply_->samplers.store(placed_samplers_ + spare_samplers_.size() + ordered_samplers_, std::memory_order_relaxed);
    supply_->spare_samplers.store(spare_samplers_.size() + ordered_samplers_, std::memory_order_relaxed);
}

void Sequencer::take_samplers(std::vector<std::unique_ptr<sampler::SamplerInstance>>& spare, size_t count) {
    // They go to the tracks that play one when the project is looked at next (place_samplers).
    if (supply_) {
        keep_spares(spare);
        // Makes the next place_samplers run even if the project has not changed, as a track may be
        // waiting for one of these.
        place_again_ = true;
        publish_samplers();
        return;
    }
    for (auto& inst : spare) {
        // In the fixed mode the list grows by appending, so the new instance's index is its track;
        // the next free index is always the current size.
        if (samplers_.size() >= std::min(count, core::max_tracks)) break;
        if (!inst) continue;
        adopt(*inst, samplers_.size());
        samplers_.push_back(std::move(inst));
    }
}

void Sequencer::take_stretchers(sampler::StretchDelivery& d, bool ordered) {
    // Counted before the delivery is passed on by reference, since the takes may empty its lists
    // and the order could then not be settled.
    const size_t clip_sent = d.clip_streams.size(), sampler_sent = d.sampler_streams.size();
    clips_.take_streams(d);
    sampler_streams_.take(d.sampler_streams);
    if (!supply_) return;
    if (!d.samplers.empty()) {
        // The minimum keeps the unsigned count from wrapping when more arrive than were ordered.
        // The order is settled by the number delivered, before keep_spares decides how many fit.
        if (ordered) ordered_samplers_ -= std::min(ordered_samplers_, d.samplers.size());
        keep_spares(d.samplers);
        place_again_ = true;
        publish_samplers();
    }
    // What answers an order is no longer on its way, taken or not.
    if (ordered) {
        ordered_.clip -= std::min(ordered_.clip, clip_sent);
        ordered_.sampler -= std::min(ordered_.sampler, sampler_sent);
    }
    supply_->clip_streams.store(clips_.ready_voices() + ordered_.clip, std::memory_order_relaxed);
    supply_->sampler_streams.store(sampler_streams_.size() + ordered_.sampler, std::memory_order_relaxed);
}

// Returns the streams still to be made and books them as ordered at once, so that a second call
// before they arrive does not ask again. The caller settles a non-empty order through
// take_stretchers with `ordered` set, or through order_refused.
core::StretchCounts Sequencer::order_stretchers(const model::Project& project, bool changed) {
    if (!supply_ || !(changed || order_again_)) return {};
    order_again_ = false;
    const auto need = sampler::stretch_need(project, supply_->limit);
    const size_t clip_have = clips_.ready_voices() + ordered_.clip;
    const size_t sampler_have = sampler_streams_.size() + ordered_.sampler;
    // With 8 needed, 3 ready and 2 on their way, 3 are ordered. A surplus orders nothing, and the
    // test before the subtraction keeps it from wrapping.
    const core::StretchCounts order{need.clip > clip_have ? need.clip - clip_have : 0,
                                    need.sampler > sampler_have ? need.sampler - sampler_have : 0};
    ordered_.clip += order.clip;
    ordered_.sampler += order.sampler;
    supply_->clip_streams.store(clips_.ready_voices() + ordered_.clip, std::memory_order_relaxed);
    supply_->sampler_streams.store(sampler_streams_.size() + ordered_.sampler, std::memory_order_relaxed);
    return order;
}

void Sequencer::order_refused(core::StretchCounts order) {
    if (!supply_) return;
    // Takes the booking back; left in place, it would count as supply that never comes and hold
    // down every later order.
    ordered_.clip -= std::min(ordered_.clip, order.clip);
    ordered_.sampler -= std::min(ordered_.sampler, order.sampler);
    supply_->clip_streams.store(clips_.ready_voices() + ordered_.clip, std::memory_order_relaxed);
    supply_->sampler_streams.store(sampler_streams_.size() + ordered_.sampler, std::memory_order_relaxed);
    // The need is worked out anew on the next call, even over an unchanged project.
    order_again_ = true;
}

// Moves samplers to the tracks that play one and returns how many more to order. It works in two
// passes, collecting before handing out, so that reordered tracks can be served from the existing
// instances. The result is already booked as ordered; a failed order must be reported to
// samplers_refused.
size_t Sequencer::place_samplers(const model::Project& project, bool changed) {
    if (!supply_ || !(changed || place_again_)) return 0;
    place_again_ = false;
    const size_t tracks = std::min(project.tracks.size(), core::max_tracks);
    // False for any index past the project's tracks, which is how samplers of removed tracks get
    // collected.
    const auto plays = [&](size_t t) { return t < tracks && sampler::plays_sampler(project.tracks[t]); };
    // The samplers of tracks that play none, or are gone, come back first: a track that moved
    // finds one among them. Their voices fall silent.
    for (size_t t = 0; t < samplers_.size(); ++t) {
        // With no room among the spares an instance stays where it is, since it must have an
        // owner.
        if (!samplers_[t] || plays(t) || spare_samplers_.size() == spare_samplers_.capacity()) continue;
        samplers_[t]->reset();
        spare_samplers_.push_back(std::move(samplers_[t]));
        --placed_samplers_;
    }
    while (!samplers_.empty() && !samplers_.back()) samplers_.pop_back();
    size_t lacking = 0;
    for (size_t t = 0; t < tracks; ++t) {
        // A track that already holds a sampler keeps it, and with it the voices that are sounding.
        if (!plays(t) || (t < samplers_.size() && samplers_[t])) continue;
        if (spare_samplers_.empty()) {
            ++lacking;
            continue;
        }
        if (samplers_.size() <= t) samplers_.resize(t + 1);  // within the room reserved for the track limit
        samplers_[t] = std::move(spare_samplers_.back());
        spare_samplers_.pop_back();
        adopt(*samplers_[t], t);
        ++placed_samplers_;
    }
    // The spare kept ready counts as lacking once the last one has been placed, so a replacement
    // is ordered along with any the tracks need.
    if (keep_spare_sampler_ && spare_samplers_.empty()) ++lacking;
    // Only what is not yet on its way: 3 lacking with 2 ordered gives 1.
    const size_t order = lacking > ordered_samplers_ ? lacking - ordered_samplers_ : 0;
    ordered_samplers_ += order;
    publish_samplers();
    return order;
}

void Sequencer::samplers_refused(size_t count) {
    if (!supply_ || count == 0) return;
    ordered_samplers_ -= std::min(ordered_samplers_, count);
    publish_samplers();
    place_again_ = true;
}

void Sequencer::begin_block(core::SequencingBlock& b) {
    // The pointer is kept after the call, for the automation callbacks and cc_events, so the state
    // must outlive those uses.
    state_ = &b.state;
    clock_ = SongClock::make(b.state.project.tempo_map, b.state.transport.bpm, b.sample_rate, b.position, b.frames);
    // Over an unchanged project the clips found for an earlier block still serve until a clip
    // starts or ends (a stopped playhead's blocks are all the same block).
    const bool same = found_any_ && found_edits_ == b.project_edits &&
                      found_tracks_ == b.state.project.tracks.data() &&
                      found_count_ == b.state.project.tracks.size() && under_.still_holds(clock_.start, clock_.end());
    // The edit count alone is not enough: the list found belongs to one track vector, so its
    // storage and length are compared too.
    if (!same) under_.find(b.state.project.tracks, clock_.start, clock_.end());
    found_any_ = true;
    found_edits_ = b.project_edits;
    found_tracks_ = b.state.project.tracks.data();
    found_count_ = b.state.project.tracks.size();
    // True only when this block starts where the last rendered one ended: after 512 frames from
    // 1024, a block at 1536 continues and one at 0 does not. In a block that does not continue,
    // clip_notes may catch notes already begun.
    continuing_ = b.playing && rendered_ && rendered_end_ == b.position;
    // Forgetting the last block on a stop makes a restart at the very same position count as a new
    // start.
    if (!b.playing) rendered_ = false;
}

void Sequencer::reset_playback() {
    for (auto& inst : samplers_)
        if (inst) inst->reset();
    // The next block counts as a new start even if its position follows on.
    rendered_ = false;
}

ArrangementBlock Sequencer::arrangement_block(core::SequencingBlock& b) {
    auto& s = b.state;
    // The order matches the fields of ArrangementLists: active_notes holds the MIDI notes still
    // due to end, arrangement_active_notes the sample releases. Both persist in the state between
    // blocks; the bundle itself is only references and is made anew for each use.
    ArrangementLists lists{s.mixer_buffers.events, s.active_notes, s.arrangement_active_notes, s.mixer_buffers.controllers};
    return ArrangementBlock{s.project.tracks, lists,
                            std::span<const uint8_t>(s.arrangement_audible.data(), std::min(b.track_count, s.arrangement_audible.size())),
                            b.track_count, clock_, continuing_, &under_};
}

// Belongs before render_arrangement in a block. Holds added there are measured from the next
// block's start, so counting them down in the same block would release them one block early; the
// releases written here also tell sampler_clip that a key has just ended.
void Sequencer::release_held_samples(core::SequencingBlock& b) {
    auto ab = arrangement_block(b);
    arrangement::release_held_samples(ab);
}

void Sequencer::render_arrangement(core::SequencingBlock& b) {
    auto& s = b.state;
    with_pool([&](const assets::AudioPool* pool) {
        WarpClipEngine::Block wb{s.project.tracks, s.mixer_buffers, pool,
                                 std::span<const float>(s.arrangement_gain.data(), std::min(b.track_count, s.arrangement_gain.size())),
                                 b.track_count, clock_, &under_, s.mix_bus.get()};
        clips_.render(wb);
    });
    auto ab = arrangement_block(b);
    arrangement::render_midi_clips(ab);
    arrangement::render_notes(ab);
    // Appends controller values to the same lists as the clips' lanes, hence before the sort
    // below.
    automation_->clip_automation(b.position, b.frames);
    // Lanes, clips and automation each wrote in their own order; instruments read by frame.
    for (size_t t = 0; t < b.track_count && t < s.mixer_buffers.controllers.size(); ++t)
        order_by_frame(s.mixer_buffers.controllers[t]);
    rendered_ = true;
    // begin_block compares the next position with this end.
    rendered_end_ = b.position + b.frames;
}

namespace {

// The sampler a track plays in the arrangement: a clip under the block that came from a session
// clip with a sampler of its own, else the track's.
const model::SamplerData* arrangement_sampler(const model::Track& t, const SongClock& clock, ClipRange r) {
    // A clip that starts in this block wins over one reaching in from earlier; among equals the
    // first in list order counts. The result points into the track, or is null if neither clip nor
    // track has a sampler.
    const model::SamplerData* overlapping = nullptr;
    for (size_t k = 0; k < r.count; ++k) {
        const auto& c = t.arrangement.clips[r[k]];
        if (!c.source_clip_index || *c.source_clip_index >= t.clips.size()) continue;
        const auto& data = t.clips[*c.source_clip_index].sampler;
        if (!sampler::has_sample(data)) continue;
        const uint64_t start = c.start_time.samples, end = start + c.length.samples;
        if (start >= clock.start && start < clock.end()) return &data;
        if (!overlapping && start < clock.end() && clock.start < end) overlapping = &data;
    }
    if (overlapping) return overlapping;
    return t.sampler ? &*t.sampler : nullptr;
}

using core::change_frame;

// The frames of a block's first step of the automation grid: up to the next grid point.
size_t first_step_frames(uint64_t start, size_t frames) {
    // If a step were 64 frames, a block starting at 100 would first run 28 frames, to 128. A start
    // on a grid point gives a whole step, and a short block cuts it off.
    const uint64_t to_next = core::automation_step_at(start) + core::automation_step_frames - start;
    return static_cast<size_t>(std::min<uint64_t>(to_next, frames));
}

// Each parameter's value from its latest change at or before `frame`, within `out`'s room.
size_t values_at(std::span<const core::ParamChange> changes, size_t frame,
                 std::array<core::ParamChange, sampler::modulation_loan_limit>& out) {
    // Keeps one entry per parameter. For changes at frames 0, 64 and 128, asking at frame 100
    // yields the one at 64; of two on the same frame the later in the list wins.
    size_t count = 0;
    for (const auto& c : changes) {
        if (change_frame(c) > frame) continue;
        size_t i = 0;
        while (i < count && out[i].id != c.id) ++i;
        if (i == count) {
            // With the room full, further parameters are left out, but those already listed still
            // take their later changes.
            if (count == out.size()) continue;
            out[count++] = c;
        } else if (change_frame(c) >= change_frame(out[i])) {
            out[i] = c;
        }
    }
    return count;
}

}  // namespace

// Runs after the block's events and parameter values have been written, since it consumes both.
// Each track renders either in one call or step by step along the automation grid.
void Sequencer::render_samplers(core::SequencingBlock& b) {
    auto& s = b.state;
    auto& mb = s.mixer_buffers;
    const size_t n = std::min({b.track_count, s.project.tracks.size(), samplers_.size()});
    with_pool([&](const assets::AudioPool* pool) {
        for (size_t t = 0; t < n; ++t) {
            const auto& track = s.project.tracks[t];
            const bool arrangement = t < s.arrangement_audible.size() && s.arrangement_audible[t];
            const bool session = t < s.session_audible.size() && s.session_audible[t];
            // A track that the session is playing is left out, even when the arrangement would
            // play it too.
            if (!arrangement || session || track.mute) continue;
            const auto* settings = arrangement_sampler(track, clock_, under_.of(track.arrangement.clips, t));
            if (!settings || !sampler::has_sample(*settings) || !samplers_[t]) continue;
            auto& inst = *samplers_[t];
            sampler::sync_settings(inst, *settings, b.sample_rate);
            inst.tempo = b.tempo;
            if (t >= mb.events.size() || t >= mb.buffer_a.size()) continue;
            auto& events = mb.events[t];
            // Nothing to start and nothing sounding: the track is skipped whole, and its published
            // progress keeps the last value.
            if (events.empty() && !inst.any_active()) continue;
            // The stepped path walks the events with a single index, so an early event behind a
            // late one would miss its step.
            mixbus::sort_block_events(events, sort_scratch_);
            // The block's parameter values first, so that the modulation moves the sampler from
            // where a lane or a knob put it; both are given back in the reverse order.
            sampler::ModulationLoan params, loan;
            const std::span<float> out(mb.buffer_a[t].data(), std::min(mb.buffer_a[t].size(), 2 * b.frames));
            const auto offsets = s.mix_bus ? s.mix_bus->sampler_offsets(t) : std::span<const core::ModulatedParam>{};
            const auto steps = s.mix_bus ? s.mix_bus->sampler_offset_steps(t) : core::MixStage::SamplerSteps{};
            const std::span<const core::ParamChange> changes =
                t < mb.params.size() ? std::span<const core::ParamChange>(mb.params[t]) : std::span<const core::ParamChange>{};
            // The amounts form a table with one row per offset: with 3 offsets and 4 steps it has
            // 12 entries, and offset 2 at step 1 is entry 9. A table of any other size is not
            // used.
            const bool racked = steps.count > 1 && steps.amounts.size() == offsets.size() * steps.count;
            // A lane gives a value at every step of the grid: past the block's first step, the
            // block holds more than one value of it.
            const bool laned = std::any_of(changes.begin(), changes.end(), [](const core::ParamChange& c) { return change_frame(c) > 0; });
            // Stepping needs room to copy the events without allocating and a buffer that covers
            // the whole block, as each step takes a slice of it. Otherwise the block is rendered
            // in one piece.
            const bool stepped = (racked || laned) && events.size() <= step_events_.capacity() && out.size() == 2 * b.frames;
            if (!stepped) {
                sampler::lend_params(inst, changes, params);
                sampler::lend_modulation(inst, offsets, loan);
                sampler::render_audio_clip(inst, pool, out, b.frames, events);
                sampler::return_modulation(inst, loan);
                sampler::return_modulation(inst, params);
            } else {
                // Step by step of the automation grid, each with its own lane values and amounts,
                // so that the sampler hears them at the same frames whatever the period.
                std::array<core::ModulatedParam, sampler::modulation_loan_limit> step_offsets{};
                std::array<core::ParamChange, sampler::modulation_loan_limit> step_values{};
                const size_t n = std::min(offsets.size(), step_offsets.size());
                // The rack's own first step is used when there is one, so that its amounts line up
                // with the steps; otherwise the song clock gives the distance to the grid.
                const size_t first = racked ? steps.first : first_step_frames(clock_.start, b.frames);
                size_t from = 0, next_event = 0;
                for (size_t k = 0; from < b.frames; ++k) {
                    // With a first step of 28, a grid of 64 and 256 frames, the steps are 28, 64,
                    // 64, 64 and 36.
                    const size_t count = std::min<size_t>(k == 0 ? first : core::automation_step_frames, b.frames - from);
                    if (count == 0) break;
                    // Steps beyond the table, or a block without one, use the offset's single
                    // value for the block.
                    const bool amounts = racked && k < steps.count;
                    for (size_t i = 0; i < n; ++i)
                        step_offsets[i] = {offsets[i].id, amounts ? steps.amounts[i * steps.count + k] : offsets[i].value};
                    step_events_.clear();
                    while (next_event < events.size() && events[next_event].offset < from + count) {
                        auto e = events[next_event++];
                        // Offsets become relative to the step: an event at 100 in a step starting
                        // at 64 is played at 36.
                        e.offset = e.offset > from ? static_cast<uint32_t>(e.offset - from) : 0u;
                        step_events_.push_back(e);
                    }
                    // The values in force where the step begins; a change inside the step is heard
                    // from the next one.
                    const size_t values = values_at(changes, from, step_values);
                    sampler::lend_params(inst, std::span<const core::ParamChange>(step_values.data(), values), params);
                    sampler::lend_modulation(inst, std::span<const core::ModulatedParam>(step_offsets.data(), n), loan);
                    sampler::render_audio_clip(inst, pool, out.subspan(2 * from, 2 * count), count, step_events_);
                    // Given back after every step, in reverse order, so that the next step lends
                    // over the sampler's own values and not over the previous step's.
                    sampler::return_modulation(inst, loan);
                    sampler::return_modulation(inst, params);
                    from += count;
                }
            }
            if (t < s.cells->clip_progress.size())
                s.cells->clip_progress[t].store(inst.position.load(std::memory_order_relaxed), std::memory_order_relaxed);
        }
    });
}

// The session launcher is connected by the engine's builder (SessionSteps); until it is, a
// sequencer without one plays no session clips.
void Sequencer::launch_session(core::SequencingBlock& b) {
    if (session_) session_->launch(b, *this);
}

void Sequencer::render_session(core::SequencingBlock& b) {
    if (!session_) return;
    // Emptied before each render, or the last block's values would be merged a second time.
    for (auto& l : session_cc_) l.clear();
    session_->render(b, *this);
    // The clips' controller lanes join the arrangement's values in the track's controller list.
    auto& lists = b.state.mixer_buffers.controllers;
    for (size_t t = 0; t < session_cc_.size() && t < lists.size() && t < b.track_count; ++t) {
        const auto events = session_cc_[t].events();
        if (events.empty()) continue;
        auto& out = lists[t];
        for (const auto& e : events) {
            // Values beyond the list's room are dropped.
            if (out.size() == out.capacity()) break;  // never grows on the audio thread
            out.push_back(CcEvent{e.controller, e.value, e.frame_offset});
        }
        // The sort is stable, so on a shared frame the session's values stay behind those already
        // in the list.
        order_by_frame(out);
    }
}

std::span<model::CcEventList> Sequencer::session_controllers() { return session_cc_; }

void Sequencer::mark_midi_tracks(core::SequencingBlock& b) {
    auto& s = b.state;
    // Grows when tracks are added and never shrinks, so entries past the track count may be left
    // from before.
    if (s.step_gate.size() < b.track_count) s.step_gate.resize(b.track_count, 0);
    if (!b.playing) {
        // While stopped no track is flagged, whatever clips lie under the playhead.
        std::fill(s.step_gate.begin(), s.step_gate.begin() + static_cast<long>(b.track_count), uint8_t{0});
        return;
    }
    auto ab = arrangement_block(b);
    arrangement::mark_midi_tracks(ab, std::span<uint8_t>(s.step_gate.data(), b.track_count));
}

void Sequencer::set_clip_start_beat(size_t track, double beat) {
    if (session_) session_->set_clip_start_beat(track, beat);
}

mixbus::ArrangementAutomation& Sequencer::automation() { return *automation_; }

// Zero also stands for a track without a sampler; sampler_active tells whether one is sounding.
uint64_t Sequencer::sampler_position(size_t track) const {
    return track < samplers_.size() && samplers_[track] ? samplers_[track]->position.load(std::memory_order_relaxed) : 0;
}

bool Sequencer::sampler_active(size_t track) const {
    return track < samplers_.size() && samplers_[track] && samplers_[track]->any_active();
}

// Null where the track has none. The sequencer keeps ownership, and place_samplers may move the
// instance to another track, so the pointer should not be kept across that call.
sampler::SamplerInstance* Sequencer::sampler(size_t track) {
    return track < samplers_.size() ? samplers_[track].get() : nullptr;
}

// A view of the state's own list, empty before the first block; it holds only until that list is
// next changed.
std::span<const CcEvent> Sequencer::cc_events(size_t track) const {
    if (!state_) return {};
    const auto& lists = state_->mixer_buffers.controllers;
    return track < lists.size() ? std::span<const CcEvent>(lists[track]) : std::span<const CcEvent>();
}

}  // namespace plix::sequencing
