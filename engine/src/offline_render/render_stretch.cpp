#include "offline_render/render_stretch.hpp"

#include "core/callback_state.hpp"
#include "offline_render/render_master.hpp"
#include "rt/denormals.hpp"
#include "rt/thread.hpp"
#include "sampler/sample_source.hpp"
#include "sequencing/arrangement_automation.hpp"
#include "sequencing/sequencer.hpp"
#include "sequencing/song_clock.hpp"
#include "commands/engine_command.hpp"

#include <algorithm>
#include <bit>
#include <chrono>
#include <variant>

namespace plix::ftr_export {

namespace {

constexpr std::size_t kBlockValues = 2 * max_block_frames;
// How long a thread with nothing to do looks for another part before it sleeps: a few of a
// stretch's parts.
constexpr std::chrono::microseconds look_before_sleeping_span{500};

bool has_points(const model::AutomationLane& lane) {
    return !lane.points.empty() || std::any_of(lane.segments.begin(), lane.segments.end(),
                                                [](const model::AutomSegment& s) { return !s.points.empty(); });
}

// Lanes that the stages in front of the instruments turn into the instrument's own inputs, its
// parameter changes and controllers of each block, which the engine that runs ahead records
// with its notes: a track's instrument hears them wherever it renders.
bool reaches_the_instrument_only(const model::AutomationLane& lane) {
    return std::holds_alternative<model::autom_target::SynthParam>(lane.target) ||
           std::holds_alternative<model::autom_target::PluginParam>(lane.target) ||
           std::holds_alternative<model::autom_target::MidiCC>(lane.target);
}

// Lanes of the track's level in front of its inserts, which scale its signal frame by frame by
// the block's own song clock: the thread that renders the track's inserts scales it there, as
// the mix does before them.
bool scales_the_track(const model::AutomationLane& lane) {
    return std::holds_alternative<model::autom_target::TrackVolume>(lane.target) ||
           std::holds_alternative<model::autom_target::TrackTrim>(lane.target);
}

bool stays_with_the_track(const model::AutomationLane& lane) {
    // Its pan is the mix's, after the track's fader.
    return reaches_the_instrument_only(lane) || scales_the_track(lane) ||
           std::holds_alternative<model::autom_target::TrackPan>(lane.target);
}

bool has_level_lanes(const model::Track& t) {
    const auto level = [](const model::AutomationLane& lane) { return scales_the_track(lane) && has_points(lane); };
    if (std::any_of(t.automation.lanes.begin(), t.automation.lanes.end(), level)) return true;
    return std::any_of(t.arrangement.clips.begin(), t.arrangement.clips.end(), [&](const model::ArrangementClip& c) {
        return std::any_of(c.automation_lanes.begin(), c.automation_lanes.end(), level);
    });
}

// What of a track's own settings lets it render ahead: nothing the stages in front of the
// instruments do to it but hand its instrument its lists (no sampler, session clip or MIDI
// effect; a drum synthesizer only plays the arrangement, so that its pattern stays stopped),
// nothing that moves its inserts' parameters within the block (automation of its inserts,
// modulation, macros: automation of its instrument's parameters and its controllers reaches the
// instrument with its lists, that of its level is applied where it renders, and the mix pans
// it),
// no arrangement audio, no group, no aux input, and an instrument and inserts that read nothing
// of the mix's but their inputs and the transport of their block. Plug-in instruments and inserts
// of every kind qualify: each reads the transport through the calling thread's snapshot, which
// the thread that renders a stretch names and fills with each block's own; each may run on any
// thread so long as on one at a time (the engine's workers already take a plug-in's blocks in
// turns), and a sandboxed one's child answers whichever thread posts the block.
bool renders_on_its_own(const model::Track& t) {
    if (t.is_group || t.group_target || t.frozen || t.drum_mode) return false;
    if (sampler::has_sample(t)) return false;
    if (t.active_clip_index || t.queued_clip_index || t.playback_source == model::PlaybackSource::Session) return false;
    for (const auto& clip : t.clips)
        if (sampler::has_sample(clip.sampler)) return false;
    if (t.midi_output && t.midi_output->enabled) return false;
    if (!t.midi_fx.empty() || !t.modulation_rack.empty() || !t.macro_assignments.empty() || !t.scratch_deck_sample.empty())
        return false;
    if (std::holds_alternative<model::TrackAudioSource::AuxOutput>(t.audio_source.source)) return false;
    for (const auto& lane : t.automation.lanes)
        if ((has_points(lane) && !stays_with_the_track(lane)) ||
            std::holds_alternative<model::autom_target::FxParam>(lane.target))
            return false;
    for (const auto& clip : t.arrangement.clips) {
        // A dry clip plays into the instrument's own buffer, in front of the instrument.
        if (clip.clip_type == model::ArrangementClipType::Audio && clip.dry) return false;
        for (const auto& lane : clip.automation_lanes)
            if (has_points(lane) && !stays_with_the_track(lane)) return false;
    }
    return true;
}

bool warped(const model::ArrangementClip& c) {
    return c.clip_type == model::ArrangementClipType::Audio && c.loop_length == 0 && !c.warp_markers.empty() &&
           c.warp_mode != model::WarpMode::Repitch;
}

std::size_t warped_count(const model::Track& t) {
    return static_cast<std::size_t>(std::count_if(t.arrangement.clips.begin(), t.arrangement.clips.end(), warped));
}

bool has_audio_clips(const model::Track& t) {
    return std::any_of(t.arrangement.clips.begin(), t.arrangement.clips.end(),
                       [](const model::ArrangementClip& c) { return c.clip_type == model::ArrangementClipType::Audio; });
}

// A track whose instrument and inserts are all built in: a plug-in's host may run its instances
// in turns only, which a track's instrument and inserts working side by side would not keep.
bool built_in_only(const model::Track& t) {
    if (!t.plugin_path.empty() && t.plugin_path.rfind("builtin://", 0) != 0) return false;
    return std::none_of(t.fx_slots.begin(), t.fx_slots.end(),
                        [](const model::FxSlotData& fx) { return fx.plugin_path && !fx.plugin_path->empty(); });
}

// Warped clips share the mix's time-stretch voices: a clip that finds none free takes the one
// used longest ago, and a stretcher that played before does not sound, even from its reset,
// bit for bit as one that never did. A stretched track's clips play through voices of its own,
// each fresh, which is the mix's sound only while the mix has a voice for every warped clip.
bool every_warped_clip_has_a_voice(const std::vector<model::Track>& tracks, std::size_t voices) {
    std::size_t count = 0;
    for (const auto& t : tracks) count += warped_count(t);
    return count <= voices;
}

// One block of the front engine at `position`, which moves on past it; false past the plan.
bool run_front_block(FrontEngine& front, const BlockPlan& plan, std::uint64_t& position, std::vector<float>& out) {
    const std::size_t n = plan(position);
    if (n == 0) return false;
    front.engine.callback(std::span<float>(out.data(), 2 * n), 2, {});
    const std::uint64_t now = front.engine.cells->sample_position.load(std::memory_order_relaxed);
    position = now > position ? now : position + n;
    while (front.gc.try_recv()) {
    }
    while (front.mixbus_gc.try_recv()) {
    }
    return true;
}

}  // namespace

std::size_t stretches_in_flight(std::size_t tracks) {
    return std::clamp<std::size_t>(tracks > 0 ? stretch_signal_budget / tracks : most_stretches_in_flight,
                                   least_stretches_in_flight, most_stretches_in_flight);
}

std::size_t stretch_signal_count(std::size_t tracks, std::size_t threads) {
    return std::min(tracks * stretches_in_flight(tracks),
                    std::max(3 * tracks + threads * signals_ahead_per_thread, stretch_signal_budget));
}

bool may_render_ahead(const std::vector<model::Track>& tracks) {
    return std::any_of(tracks.begin(), tracks.end(), renders_on_its_own);
}

FrontStart::FrontStart(std::function<Result<FrontEngine>()> build, std::uint64_t first, std::uint64_t blocks,
                       BlockPlan plan) {
    thread_ = std::thread([this, build = std::move(build), first, blocks, plan = std::move(plan)] {
        // The mix's floating-point mode: the blocks played here are the mix's too.
        rt::DenormalGuard denormals;
        rt::set_current_thread_name("plix-stretch");
        auto built = build();
        if (!built.ok()) {
            result_.emplace(fail(built.error()));
            return;
        }
        Ready ready{std::move(built).value(), first, {}};
        std::vector<float> out(kBlockValues, 0.0f);
        ready.past.reserve(static_cast<std::size_t>(blocks));
        for (std::uint64_t i = 0; i < blocks; ++i) {
            PastBlock past;
            past.position = ready.position;
            past.frames = plan(ready.position);
            if (!run_front_block(ready.front, plan, ready.position, out)) {
                result_.emplace(fail("the engine that runs ahead ended before the mix's first blocks"));
                return;
            }
            past.playing = ready.front.engine.cells->playing.load(std::memory_order_relaxed);
            if (const auto* state = ready.front.engine.callback.state()) past.levels = state->arrangement_gain;
            ready.past.push_back(std::move(past));
        }
        result_.emplace(std::move(ready));
    });
}

FrontStart::~FrontStart() {
    if (thread_.joinable()) thread_.join();
}

Result<FrontStart::Ready> FrontStart::take() {
    if (thread_.joinable()) thread_.join();
    if (!result_) return fail("the engine that runs ahead was taken already");
    Result<Ready> out = std::move(*result_);
    result_.reset();
    return out;
}

std::vector<std::size_t> stretchable_tracks(core::AudioCallbackState& state, const mixbus::MixBus& bus) {
    std::vector<std::size_t> out;
    const auto& tracks = state.project.tracks;
    const std::size_t count = std::min({state.track_node_index.size(), tracks.size(), bus.strips.size()});
    const auto* sequencer = dynamic_cast<const sequencing::Sequencer*>(state.sequencing.get());
    const bool voices_kept =
        sequencer && every_warped_clip_has_a_voice(tracks, sequencer->clips().ready_voices());
    for (std::size_t t = 0; t < count; ++t) {
        if (!renders_on_its_own(tracks[t]) || !bus.stands_apart(t)) continue;
        if (warped_count(tracks[t]) > 0 && !voices_kept) continue;
        if (!state.rt_pool || !state.rt_pool->node(state.track_node_index[t])) continue;
        out.push_back(t);
    }
    return out;
}

TrackStretches::BlockTransport TrackStretches::read_transport(const core::TransportSnapshot& s) {
    return {s.bar_index.load(std::memory_order_relaxed),      s.playing.load(std::memory_order_relaxed),
            s.tempo.load(std::memory_order_relaxed),          s.beat_position.load(std::memory_order_relaxed),
            s.bar_start_beat.load(std::memory_order_relaxed), s.time_signature.load(std::memory_order_relaxed)};
}

void TrackStretches::publish(const BlockTransport& t, core::TransportSnapshot& s) {
    s.bar_index.store(t.bar_index, std::memory_order_relaxed);
    s.playing.store(t.playing, std::memory_order_relaxed);
    s.tempo.store(t.tempo, std::memory_order_relaxed);
    s.beat_position.store(t.beat_position, std::memory_order_relaxed);
    s.bar_start_beat.store(t.bar_start_beat, std::memory_order_relaxed);
    s.time_signature.store(t.time_signature, std::memory_order_relaxed);
}

bool TrackStretches::BlockTransport::same_as(const BlockTransport& o) const {
    const auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
    return bar_index == o.bar_index && playing == o.playing && bits(tempo) == bits(o.tempo) &&
           bits(beat_position) == bits(o.beat_position) && bits(bar_start_beat) == bits(o.bar_start_beat) &&
           time_signature == o.time_signature;
}

TrackStretches::TrackStretches(FrontStart::Ready front, core::AudioCallbackState& mix, std::vector<std::size_t> tracks,
                               std::uint64_t end, std::uint64_t last, BlockPlan plan, unsigned threads,
                               std::shared_ptr<assets::SharedAudioPool> audio)
    : front_(std::move(front.front)),
      mix_transport_(mix.own_transport),
      mix_bus_(dynamic_cast<mixbus::MixBus*>(mix.mix_bus.get())),
      tracks_(std::move(tracks)),
      rate_(mix.sample_rate),
      end_(end),
      last_(last),
      plan_(std::move(plan)),
      audio_(std::move(audio)),
      mix_tracks_(&mix.project.tracks),
      mix_state_(&mix),
      base_tempo_(mix.transport.bpm),
      past_(std::move(front.past)),
      front_position_(front.position) {
    in_flight_ = stretches_in_flight(tracks_.size());
    auto* front_state = front_.engine.callback.state();
    // The bus as the project's load left it (a load may put a fresh one in place).
    front_bus_ = front_state ? dynamic_cast<mixbus::MixBus*>(front_state->mix_bus.get()) : nullptr;
    for (const std::size_t t : tracks_) {
        instruments_.push_back(mix.rt_pool->node(mix.track_node_index[t]));
        drum_synth_.push_back(t < mix.project.tracks.size() && sampler::is_drum_synth(mix.project.tracks[t]) ? 1 : 0);
        delays_.push_back(mix_bus_ ? mix_bus_->compensation_delay(t) : std::nullopt);
        clips_.push_back(nullptr);
        const model::Track* track = t < mix.project.tracks.size() ? &mix.project.tracks[t] : nullptr;
        levels_automated_.push_back(track && has_level_lanes(*track) ? 1 : 0);
        split_.push_back(track && mix_bus_ && t < mix_bus_->strips.size() && !mix_bus_->strips[t].chain.effects.empty() &&
                                 built_in_only(*track)
                             ? 1
                             : 0);
        if (!track || !has_audio_clips(*track)) continue;
        // A voice for each of the track's warped clips, as the mix has, each made here.
        const auto* sequencer = dynamic_cast<const sequencing::Sequencer*>(mix.sequencing.get());
        const std::size_t voices = std::min(warped_count(*track), sequencer ? sequencer->clips().ready_voices() : 0);
        auto player = std::unique_ptr<ClipPlayer>(new ClipPlayer{sequencing::WarpClipEngine(rate_, voices), {}, {}});
        player->buffers.buffer_a.resize(t + 1);
        player->buffers.buffer_c.resize(t + 1);
        player->buffers.buffer_c[t].assign(kBlockValues, 0.0f);
        player->buffers.buffer_c_used.assign(t + 1, 0);
        player->levels.assign(t + 1, 0.0f);
        clips_.back() = std::move(player);
    }
    // Everything the stretches use is made here, before the first of them, but for the input
    // records' lists: each takes the room its block needs the first time it is recorded, on the
    // front thread, which keeps no device's time, and keeps it for the stretches after. Room for
    // the most a block could hold, in every record of the ring, took 14 MB for 32 tracks whose
    // blocks hold a few notes each.
    for (std::size_t p = 0; p < in_flight_; ++p) {
        inputs_[p].resize(tracks_.size());
        for (auto& blocks : inputs_[p]) blocks.resize(stretch_blocks);
        signal_of_[p].assign(tracks_.size(), -1);
        transports_[p].assign(stretch_blocks, BlockTransport{});
        levels_[p].assign(stretch_blocks * tracks_.size(), 0.0f);
        latencies_[p].assign(stretch_blocks * tracks_.size(), 0);
    }
    // What a stretched track's instrument plays out as MIDI is taken from it block by block, as
    // the mix takes it, and goes nowhere: such a track sends no MIDI on. Instruments hand over only
    // what a list has room for, so lists of no room take it and drop it, instead of 12 kB a track
    // for nobody.
    midi_out_.resize(tracks_.size());
    next_.assign(tracks_.size(), 0);
    busy_.assign(tracks_.size(), 0);
    played_.assign(tracks_.size(), 0);
    chain_busy_.assign(tracks_.size(), 0);
    front_out_.assign(kBlockValues, 0.0f);
    if (!mix_bus_ || !front_bus_ || !front_.transport || tracks_.empty()) {
        failed_ = true;
        return;
    }
    // The return buses only stretched tracks send into.
    const std::size_t mix_track_count = std::min(mix.project.tracks.size(), mix_bus_->strips.size());
    stretched_index_.assign(mix_track_count, -1);
    for (std::size_t k = 0; k < tracks_.size(); ++k)
        if (tracks_[k] < mix_track_count) stretched_index_[tracks_[k]] = static_cast<std::int32_t>(k);
    for (std::size_t bus = 0; bus < mix_bus_->return_buses.size(); ++bus) {
        if (!mix_bus_->return_stands_apart(bus, mix.project)) continue;
        bool others = false;
        bool stretched = false;
        for (std::size_t t = 0; t < mix_track_count; ++t) {
            const auto& levels = mix_bus_->strips[t].send_levels;
            const bool sends = bus < levels.size() && levels[bus] >= 0.001f;
            (stretched_index_[t] < 0 ? others : stretched) |= sends;
        }
        if (others || !stretched) continue;
        returns_.push_back(bus);
        auto& ring = return_signals_.emplace_back();
        for (auto& signal : ring) signal.assign(stretch_blocks * kBlockValues, 0.0f);
        auto& blocks = return_blocks_.emplace_back();
        for (std::size_t p = 0; p < in_flight_; ++p) {
            blocks[p].resize(stretch_blocks);
            for (auto& b : blocks[p]) {
                b.shares.assign(mix_track_count, 0.0f);
                b.sent.assign(mix_track_count, 0);
            }
        }
        return_sources_.emplace_back(mix_track_count, nullptr);
    }
    next_return_.assign(returns_.size(), 0);
    return_busy_.assign(returns_.size(), 0);
    front_bus_->set_front_recorder(this);
    // The mix's own thread renders stretches too, so one fewer beside it; and no more than the
    // parts that may render at once, a track's or each of its halves. While tracks tied to the
    // mix are left, no more than the tracks: threads that take every one the render may use
    // leave the mix to render the tied ones alone, where the engine's workers share them.
    const bool tied = tracks_.size() < mix.project.tracks.size();
    const std::size_t parts =
        tied ? tracks_.size() : tracks_.size() + static_cast<std::size_t>(std::count(split_.begin(), split_.end(), 1));
    const std::size_t count = std::clamp<std::size_t>(threads > 1 ? threads - 1 : 1, 1, parts);
    // The signals, made before the first thread starts.
    signals_.resize(stretch_signal_count(tracks_.size(), count + 1));
    for (std::size_t i = 0; i < signals_.size(); ++i) {
        signals_[i].assign(stretch_blocks * kBlockValues, 0.0f);
        free_signals_.push_back(static_cast<std::uint32_t>(signals_.size() - 1 - i));
    }
    signals_held_.assign(tracks_.size(), 0);
    tracks_without_signal_ = tracks_.size();
    // A render of few tracks, whose parts are short and many a stretch, on the mix's thread and
    // those beside it each on a processor of its own, and no track tied to the mix whose
    // instruments the engine's workers would render beside them. A song of many tracks has
    // longer waits, which looking through would only take processor time from the machine.
    const unsigned processors = rt::available_processors();
    look_before_sleeping_ =
        in_flight_ > least_stretches_in_flight && !tied && processors > 0 && count + 1 <= processors;
    threads_.reserve(count);
    for (std::size_t i = 0; i < count; ++i) threads_.emplace_back([this, i] { thread_main(i == 0); });
}

TrackStretches::~TrackStretches() {
    (void)finish();
    if (mix_bus_) {
        for (const std::size_t t : tracks_) mix_bus_->set_stretched(t, {});
        for (const std::size_t bus : returns_) mix_bus_->set_return_ahead(bus, {});
    }
}

std::uint64_t TrackStretches::finish() {
    quit_.store(true, std::memory_order_relaxed);
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        tell_changed();
    }
    for (auto& t : threads_)
        if (t.joinable()) t.join();
    const std::uint64_t reached = (mix_blocks_ + stretch_blocks - 1) / stretch_blocks;
    return recorded_ > reached ? recorded_ - reached : 0;
}

bool TrackStretches::run_front_block(std::uint64_t& position, std::vector<float>& out) {
    return ftr_export::run_front_block(front_, plan_, position, out);
}

bool TrackStretches::record_stretch(std::uint64_t& position, std::vector<float>& out) {
    const std::size_t slot = static_cast<std::size_t>(recorded_ % in_flight_);
    recording_slot_ = slot;
    recording_ = true;
    std::size_t j = 0;
    for (; j < stretch_blocks && position < last_ && !front_failed_ && !quit_.load(std::memory_order_relaxed); ++j) {
        recording_block_ = j;
        if (!run_front_block(position, out)) break;
    }
    recording_ = false;
    blocks_[slot] = j;
    return j > 0 && !front_failed_;
}

std::optional<TrackStretches::Work> TrackStretches::next_work(std::uint64_t last) const {
    std::optional<Work> best;
    // Furthest behind first; of two parts of the same stretch, an instrument's first, since its
    // inserts' part comes after it.
    const auto offer = [&](std::size_t k, Part part, std::uint64_t stretch) {
        if (stretch > last) return;
        if (!best || stretch < best->stretch || (stretch == best->stretch && part != Part::Chain && best->part == Part::Chain))
            best = Work{k, part, stretch};
    };
    for (std::size_t k = 0; k < tracks_.size(); ++k) {
        if (!split_[k]) {
            if (!busy_[k] && next_[k] < recorded_ && signal_for(k)) offer(k, Part::Whole, next_[k]);
            continue;
        }
        if (!busy_[k] && played_[k] < recorded_ && signal_for(k)) offer(k, Part::Instrument, played_[k]);
        if (!chain_busy_[k] && next_[k] < played_[k]) offer(k, Part::Chain, next_[k]);
    }
    if (!returns_.empty()) {
        const std::uint64_t done = slowest();
        for (std::size_t r = 0; r < returns_.size(); ++r)
            if (!return_busy_[r] && next_return_[r] < done && next_return_[r] < consumed_ + return_ring)
                offer(r, Part::Return, next_return_[r]);
    }
    return best;
}

bool TrackStretches::signal_for(std::size_t k) const {
    // A track that holds none starts the stretch the mix waits for: a signal is free for it, since
    // one further ahead is taken only while as many stay free as tracks hold none. No track then
    // waits for a signal that only a track ahead of it could give back.
    if (signals_held_[k] == 0) return !free_signals_.empty();
    return free_signals_.size() > tracks_without_signal_;
}

std::uint64_t TrackStretches::slowest() const { return *std::min_element(next_.begin(), next_.end()); }

bool TrackStretches::returns_past(std::uint64_t stretch) const {
    return std::all_of(next_return_.begin(), next_return_.end(), [&](std::uint64_t next) { return next > stretch; });
}

void TrackStretches::render_return(std::size_t r, std::uint64_t stretch) {
    const std::size_t slot = static_cast<std::size_t>(stretch % in_flight_);
    float* out = return_signals_[r][static_cast<std::size_t>(stretch % return_ring)].data();
    auto& sources = return_sources_[r];
    for (std::size_t j = 0; j < blocks_[slot] && !quit_.load(std::memory_order_relaxed); ++j) {
        for (std::size_t k = 0; k < tracks_.size(); ++k)
            if (tracks_[k] < sources.size()) sources[tracks_[k]] = signal(slot, k) + j * kBlockValues;
        mix_bus_->render_return_ahead(returns_[r], sources, return_blocks_[r][slot][j], inputs_[slot][0][j],
                                      out + j * kBlockValues, rate_);
    }
}

float TrackStretches::level_of(const core::AudioCallbackState& state, std::size_t t) const {
    return t < state.arrangement_gain.size() ? state.arrangement_gain[t] : 0.0f;
}

const float* TrackStretches::play_clips(std::size_t k, const assets::AudioPool* audio, std::uint64_t position,
                                        std::size_t frames, bool playing, float level) {
    ClipPlayer& p = *clips_[k];
    const std::size_t t = tracks_[k];
    // The render cycle plays the arrangement's clips only while the song plays.
    if (!playing) return nullptr;
    std::fill(p.buffers.buffer_c[t].begin(), p.buffers.buffer_c[t].end(), 0.0f);
    p.buffers.buffer_c_used[t] = 0;
    p.levels[t] = level;
    sequencing::WarpClipEngine::Block block{*mix_tracks_,
                                            p.buffers,
                                            audio,
                                            p.levels,
                                            t + 1,
                                            sequencing::SongClock::make(mix_state_->project.tempo_map, base_tempo_,
                                                                        static_cast<float>(rate_), position, frames),
                                            nullptr,
                                            nullptr};
    p.engine.render_track_alone(block, t);
    return p.buffers.buffer_c_used[t] ? p.buffers.buffer_c[t].data() : nullptr;
}

void TrackStretches::render_stretch(std::size_t k, std::uint64_t stretch, Part part) {
    const std::size_t slot = static_cast<std::size_t>(stretch % in_flight_);
    float* signal = this->signal(slot, k);
    const auto& blocks = inputs_[slot][k];
    const bool instrument = part != Part::Chain;
    const bool chain = part != Part::Instrument;
    const std::size_t t = tracks_[k];
    // The pool as it is now, as the mix reads it for each block.
    const auto audio = instrument && clips_[k] && audio_ ? audio_->load() : nullptr;
    if (instrument && clips_[k] && stretch == 0)
        for (const auto& b : past_)
            (void)play_clips(k, audio.get(), b.position, b.frames, b.playing, t < b.levels.size() ? b.levels[t] : 0.0f);
    // Whichever thread renders it, the mix's own included, for as long as it renders it.
    core::TransportSnapshot transport;
    core::TransportScope scope(&transport);
    for (std::size_t j = 0; j < blocks_[slot] && !quit_.load(std::memory_order_relaxed); ++j) {
        const BlockTransport& bt = transports_[slot][j];
        publish(bt, transport);
        float* out = signal + j * kBlockValues;
        // What the mix's delay compensation would read before this block: the instrument's
        // latency and the inserts', each on the thread that alone runs it now, before its block.
        auto& latency = latencies_[slot][j * tracks_.size() + k];
        if (instrument) {
            latency = instruments_[k] ? instruments_[k]->latency_samples() : 0;
            // What the render cycle hands a drum synthesizer while the song plays, before its
            // block: a track that plays the arrangement only has the pattern stopped (the mix
            // leaves it alone).
            if (drum_synth_[k] && bt.playing && instruments_[k]) {
                commands::EngineCommand c{commands::cmd::PlayDrumSynthSlotPattern{false, 0, t, bt.beat_position}};
                instruments_[k]->handle_command(std::move(c));
            }
            const float* clip_audio =
                clips_[k] ? play_clips(k, audio.get(), blocks[j].position, blocks[j].frames, bt.playing != 0,
                                       levels_[slot][j * tracks_.size() + k])
                          : nullptr;
            mix_bus_->render_instrument_ahead(instruments_[k], blocks[j], out, rate_, midi_out_[k], clip_audio);
        }
        if (chain) {
            // The mix scales a track by its level's lanes while the song plays, after its clips'
            // audio joins it and before its delay line.
            if (levels_automated_[k] && bt.playing && t < mix_tracks_->size()) {
                sequencing::TrackAudio level{std::span<float>(out, 2 * blocks[j].frames), {}, nullptr, nullptr};
                sequencing::automation::track_automation(
                    (*mix_tracks_)[t], level,
                    sequencing::SongClock::make(mix_state_->project.tempo_map, base_tempo_, static_cast<float>(rate_),
                                                blocks[j].position, blocks[j].frames));
            }
            latency += mix_bus_->strips[t].chain.latency();
            mix_bus_->render_chain_ahead(t, blocks[j], out, delays_[k], rate_);
        }
    }
}

void TrackStretches::thread_main(bool first) {
    // The same floating-point mode as the mix's thread: a track's result must not depend on which
    // thread rendered it.
    rt::DenormalGuard denormals;
    rt::set_current_thread_name(first ? "plix-stretch" : "plix-stretch-w");
    std::unique_lock lock(mutex_);
    for (;;) {
        if (stop_ || failed_) return;
        // A stretch's slot is free once the mix is done with the stretch that had it. Whichever
        // thread comes by first records it, before it renders anything: a recording left to one
        // thread waited while that thread rendered a part, or while the machine held it up, and
        // every other thread that had caught up with the stretches recorded waited with it.
        // Past the window's end the mix goes on only for the tail its latency holds back, most
        // often within the stretch it ends in: a stretch from there on is recorded once the mix
        // asks for it, instead of the threads rendering every stretch in flight after the end (a
        // second of the song for 32 tracks, four for a few) for a mix that never takes them.
        if (!front_busy_ && !front_done_ && recorded_ < consumed_ + in_flight_ &&
            (front_position_ < end_ || recorded_ <= mix_wants_)) {
            const std::size_t slot = static_cast<std::size_t>(recorded_ % in_flight_);
            front_busy_ = true;
            lock.unlock();
            const bool recorded = record_stretch(front_position_, front_out_);
            lock.lock();
            front_busy_ = false;
            if (front_failed_) {
                failed_ = true;
            } else if (recorded) {
                ++recorded_;
                // A stretch cut short ends at the render's last block.
                if (blocks_[slot] < stretch_blocks) front_done_ = true;
            } else {
                front_done_ = true;
            }
            tell_changed();
            continue;
        }
        if (render_next(lock)) continue;
        await_change(lock);
    }
}

void TrackStretches::tell_changed() {
    changes_.fetch_add(1, std::memory_order_release);
    changed_.notify_all();
}

void TrackStretches::await_change(std::unique_lock<std::mutex>& lock) {
    const std::uint64_t seen = changes_.load(std::memory_order_relaxed);
    if (look_before_sleeping_) {
        // A stretch's part takes a fraction of a millisecond, and a thread put to sleep on a busy
        // machine waits for its processor's other work to finish its turn before it runs again,
        // often longer: the parts after the one it waited for then wait with it. Looking for the
        // change a little first keeps the thread on its processor through the short waits.
        lock.unlock();
        const auto until = std::chrono::steady_clock::now() + look_before_sleeping_span;
        for (unsigned i = 1; changes_.load(std::memory_order_acquire) == seen; ++i) {
            rt::spin_pause();
            if (i % 64 == 0 && std::chrono::steady_clock::now() >= until) break;
        }
        lock.lock();
    }
    changed_.wait(lock, [&] { return changes_.load(std::memory_order_relaxed) != seen; });
}

bool TrackStretches::render_next(std::unique_lock<std::mutex>& lock, std::uint64_t last) {
    const auto work = next_work(last);
    if (!work) return false;
    const std::size_t k = work->track;
    if (work->part == Part::Return) {
        return_busy_[k] = 1;
        lock.unlock();
        render_return(k, work->stretch);
        lock.lock();
        return_busy_[k] = 0;
        ++next_return_[k];
        tell_changed();
        return true;
    }
    auto& busy = work->part == Part::Chain ? chain_busy_ : busy_;
    busy[k] = 1;
    // A stretch's first part takes its signal, which its inserts' part renders over after it.
    if (work->part != Part::Chain) {
        const std::uint32_t s = free_signals_.back();
        free_signals_.pop_back();
        signal_of_[static_cast<std::size_t>(work->stretch % in_flight_)][k] = static_cast<std::int32_t>(s);
        if (signals_held_[k]++ == 0) --tracks_without_signal_;
    }
    lock.unlock();
    render_stretch(k, work->stretch, work->part);
    lock.lock();
    busy[k] = 0;
    ++(work->part == Part::Instrument ? played_ : next_)[k];
    tell_changed();
    return true;
}

void TrackStretches::record(const mixbus::MixInputs& inputs) {
    if (!recording_) return;
    // The render cycle publishes the block's transport before the mix runs.
    transports_[recording_slot_][recording_block_] = read_transport(*front_.transport);
    if (const auto* state = front_.engine.callback.state())
        for (std::size_t k = 0; k < tracks_.size(); ++k)
            levels_[recording_slot_][recording_block_ * tracks_.size() + k] = level_of(*state, tracks_[k]);
    for (std::size_t k = 0; k < tracks_.size(); ++k) {
        auto& block = inputs_[recording_slot_][k][recording_block_];
        front_bus_->block_inputs(inputs, tracks_[k], block);
        // Arrangement audio joins the track's signal in the mix, which a stretch cannot carry.
        if (block.arrangement_audio) front_failed_ = true;
    }
    // What each track sends into the buses rendered ahead, as the front bus has the sends and
    // faders for the block; only a stretched track's signal is there to send.
    for (std::size_t r = 0; r < returns_.size(); ++r) {
        auto& block = return_blocks_[r][recording_slot_][recording_block_];
        for (std::size_t t = 0; t < block.sent.size(); ++t) {
            float share = 0.0f;
            block.sent[t] = stretched_index_[t] >= 0 && front_bus_->send_share(inputs, t, returns_[r], share) ? 1 : 0;
            block.shares[t] = share;
        }
    }
}

bool TrackStretches::before_block(std::uint64_t position, std::size_t frames) {
    const std::uint64_t m = mix_blocks_ / stretch_blocks;
    const std::size_t j = static_cast<std::size_t>(mix_blocks_ % stretch_blocks);
    if (j == 0) {
        std::unique_lock lock(mutex_);
        // The mix's thread is one of those the stretches keep busy: until its next stretch is
        // whole it renders tracks' stretches itself, furthest behind first, and sleeps only
        // while every one that may render is in another thread's hands. On a busy machine a
        // thread that sleeps gives its turn away, and the stretches it would have rendered
        // wait for a turn on one of the others. Where the tracks keep many stretches in flight
        // it takes parts of that stretch only: the threads beside it are well ahead, and one of
        // a later stretch kept the mix from going on once they had finished its own, while
        // every other thread waits for the mix (eight tracks beside `stress-ng` rendered 2.5 to
        // 3 times as fast on eight threads as on one, 2.9 to 3.4 with only its own).
        const std::uint64_t last =
            in_flight_ > least_stretches_in_flight ? m : std::numeric_limits<std::uint64_t>::max();
        // A stretch past the song's end is recorded once the mix is here for it.
        if (mix_wants_ < m) {
            mix_wants_ = m;
            tell_changed();
        }
        while (!(failed_ || (slowest() > m && returns_past(m)) || (front_done_ && recorded_ <= m)))
            if (!render_next(lock, last)) await_change(lock);
        if (failed_ || slowest() <= m || !returns_past(m)) return false;
    }
    const std::size_t slot = static_cast<std::size_t>(m % in_flight_);
    if (j >= blocks_[slot]) return false;
    for (std::size_t k = 0; k < tracks_.size(); ++k) {
        const auto& block = inputs_[slot][k][j];
        if (block.position != position || block.frames != frames) return false;
        mix_bus_->set_stretched(tracks_[k], mixbus::StretchedBlock{signal(slot, k) + j * kBlockValues, &block});
    }
    const std::size_t ring = static_cast<std::size_t>(m % return_ring);
    for (std::size_t r = 0; r < returns_.size(); ++r)
        mix_bus_->set_return_ahead(returns_[r], mixbus::ReturnAheadBlock{return_signals_[r][ring].data() + j * kBlockValues,
                                                                        &return_blocks_[r][slot][j]});
    return true;
}

bool TrackStretches::after_block() {
    const std::size_t slot = static_cast<std::size_t>((mix_blocks_ / stretch_blocks) % in_flight_);
    const std::size_t j = static_cast<std::size_t>(mix_blocks_ % stretch_blocks);
    bool same = mix_transport_ && transports_[slot][j].same_as(read_transport(*mix_transport_));
    for (std::size_t k = 0; k < tracks_.size() && same; ++k)
        same = std::bit_cast<std::uint32_t>(levels_[slot][j * tracks_.size() + k]) ==
                   std::bit_cast<std::uint32_t>(level_of(*mix_state_, tracks_[k])) &&
               latencies_[slot][j * tracks_.size() + k] == mix_bus_->strips[tracks_[k]].latency;
    ++mix_blocks_;
    if (mix_blocks_ % stretch_blocks == 0) {
        {
            std::lock_guard lock(mutex_);
            consumed_ = mix_blocks_ / stretch_blocks;
            // The mix is done with the stretch's signals.
            auto& of = signal_of_[static_cast<std::size_t>((consumed_ - 1) % in_flight_)];
            for (std::size_t k = 0; k < of.size(); ++k) {
                if (of[k] < 0) continue;
                free_signals_.push_back(static_cast<std::uint32_t>(of[k]));
                of[k] = -1;
                if (--signals_held_[k] == 0) ++tracks_without_signal_;
            }
            tell_changed();
        }
    }
    return same;
}

}  // namespace plix::ftr_export
