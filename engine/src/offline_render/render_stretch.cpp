#include "offline_render/render_stretch.hpp"

#include "core/callback_state.hpp"
#include "offline_render/render_master.hpp"
#include "rt/denormals.hpp"
#include "rt/thread.hpp"
#include "sampler/sample_source.hpp"
#include "synths/zirka/zirka_synth.hpp"

#include <algorithm>
#include <variant>

namespace plix::ftr_export {

namespace {

constexpr std::size_t kBlockValues = 2 * max_block_frames;

bool has_points(const model::AutomationLane& lane) {
    return !lane.points.empty() || std::any_of(lane.segments.begin(), lane.segments.end(),
                                                [](const model::AutomSegment& s) { return !s.points.empty(); });
}

// What of a track's own settings lets it render ahead: nothing the stages in front of the
// instruments do to it but hand its instrument its lists (no sampler, drum pattern, session clip
// or MIDI effect), nothing that moves its signal or parameters within the block (automation,
// modulation, macros), no arrangement audio, no group, no aux input, and an instrument and
// inserts that read nothing of the mix's but their inputs (a plug-in, and the built-in synth that
// follows the song's bars, read the transport the mix publishes for the block it is at).
bool renders_on_its_own(const model::Track& t) {
    if (t.is_group || t.group_target || t.frozen || t.drum_mode) return false;
    if (sampler::is_drum_synth(t) || sampler::has_sample(t)) return false;
    if (t.active_clip_index || t.queued_clip_index || t.playback_source == model::PlaybackSource::Session) return false;
    for (const auto& clip : t.clips)
        if (sampler::has_sample(clip.sampler)) return false;
    if (t.midi_output && t.midi_output->enabled) return false;
    if (!t.midi_fx.empty() || !t.modulation_rack.empty() || !t.macro_assignments.empty() || !t.scratch_deck_sample.empty())
        return false;
    if (std::holds_alternative<model::TrackAudioSource::AuxOutput>(t.audio_source.source)) return false;
    if (!t.plugin_path.empty() && (t.plugin_path.rfind("builtin://", 0) != 0 || t.plugin_path == synths::zirka::uri))
        return false;
    for (const auto& fx : t.fx_slots)
        if (fx.plugin_path) return false;
    for (const auto& lane : t.automation.lanes)
        if (has_points(lane) || std::holds_alternative<model::autom_target::FxParam>(lane.target)) return false;
    for (const auto& clip : t.arrangement.clips) {
        if (clip.clip_type != model::ArrangementClipType::Midi) return false;
        for (const auto& lane : clip.automation_lanes)
            if (has_points(lane)) return false;
    }
    return true;
}

}  // namespace

std::vector<std::size_t> stretchable_tracks(core::AudioCallbackState& state, const mixbus::MixBus& bus) {
    std::vector<std::size_t> out;
    const auto& tracks = state.project.tracks;
    const std::size_t count = std::min({state.track_node_index.size(), tracks.size(), bus.strips.size()});
    for (std::size_t t = 0; t < count; ++t) {
        if (!renders_on_its_own(tracks[t]) || !bus.stands_apart(t)) continue;
        if (!state.rt_pool || !state.rt_pool->node(state.track_node_index[t])) continue;
        out.push_back(t);
    }
    return out;
}

TrackStretches::TrackStretches(FrontEngine front, core::AudioCallbackState& mix, std::vector<std::size_t> tracks,
                               std::uint64_t first, std::uint64_t blocks_done, std::uint64_t last, BlockPlan plan,
                               unsigned threads)
    : front_(std::move(front)),
      mix_transport_(mix.own_transport),
      mix_bus_(dynamic_cast<mixbus::MixBus*>(mix.mix_bus.get())),
      tracks_(std::move(tracks)),
      rate_(mix.sample_rate),
      first_(first),
      catch_up_(blocks_done),
      last_(last),
      plan_(std::move(plan)) {
    // The front engine publishes its transport into a snapshot of its own: the mix's instruments
    // and inserts read the mix's, for the block the mix is at.
    if (auto* state = front_.engine.callback.state()) state->own_transport = &front_transport_;
    for (const std::size_t t : tracks_) {
        instruments_.push_back(mix.rt_pool->node(mix.track_node_index[t]));
        delays_.push_back(mix_bus_ ? mix_bus_->compensation_delay(t) : std::nullopt);
    }
    // Everything the stretches use is made here, before the first of them.
    for (std::size_t p = 0; p < stretches_in_flight; ++p) {
        inputs_[p].resize(tracks_.size());
        for (auto& blocks : inputs_[p]) {
            blocks.resize(stretch_blocks);
            for (auto& b : blocks) b.reserve();
        }
        signals_[p].assign(tracks_.size(), std::vector<float>(stretch_blocks * kBlockValues, 0.0f));
    }
    midi_out_.resize(tracks_.size());
    for (auto& list : midi_out_) list.reserve(core::block_event_room);
    next_.assign(tracks_.size(), 0);
    busy_.assign(tracks_.size(), 0);
    front_out_.assign(kBlockValues, 0.0f);
    front_position_ = first_;
    if (!mix_bus_ || !front_.engine.callback.state() || tracks_.empty()) {
        failed_ = true;
        return;
    }
    // The mix's own thread renders stretches too, so one fewer beside it; and no more than
    // tracks, since each renders one track's stretch at a time.
    const std::size_t count = std::clamp<std::size_t>(threads > 1 ? threads - 1 : 1, 1, tracks_.size());
    threads_.reserve(count);
    for (std::size_t i = 0; i < count; ++i) threads_.emplace_back([this, i] { thread_main(i == 0); });
}

TrackStretches::~TrackStretches() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    for (auto& t : threads_) t.join();
    if (mix_bus_)
        for (const std::size_t t : tracks_) mix_bus_->set_stretched(t, {});
}

bool TrackStretches::run_front_block(std::uint64_t& position, std::vector<float>& out) {
    const std::size_t n = plan_(position);
    if (n == 0) return false;
    front_.engine.callback(std::span<float>(out.data(), 2 * n), 2, {});
    const std::uint64_t now = front_.engine.cells->sample_position.load(std::memory_order_relaxed);
    position = now > position ? now : position + n;
    while (front_.gc.try_recv()) {
    }
    while (front_.mixbus_gc.try_recv()) {
    }
    return true;
}

bool TrackStretches::record_stretch(std::uint64_t& position, std::vector<float>& out) {
    const std::size_t slot = static_cast<std::size_t>(recorded_ % stretches_in_flight);
    recording_slot_ = slot;
    recording_ = true;
    std::size_t j = 0;
    for (; j < stretch_blocks && position < last_ && !front_failed_; ++j) {
        recording_block_ = j;
        if (!run_front_block(position, out)) break;
    }
    recording_ = false;
    blocks_[slot] = j;
    return j > 0 && !front_failed_;
}

std::size_t TrackStretches::next_track() const {
    std::size_t best = tracks_.size();
    for (std::size_t k = 0; k < tracks_.size(); ++k)
        if (!busy_[k] && next_[k] < recorded_ && (best == tracks_.size() || next_[k] < next_[best])) best = k;
    return best;
}

std::uint64_t TrackStretches::slowest() const { return *std::min_element(next_.begin(), next_.end()); }

void TrackStretches::render_stretch(std::size_t k, std::uint64_t stretch) {
    const std::size_t slot = static_cast<std::size_t>(stretch % stretches_in_flight);
    float* signal = signals_[slot][k].data();
    const auto& blocks = inputs_[slot][k];
    for (std::size_t j = 0; j < blocks_[slot]; ++j)
        mix_bus_->render_ahead(tracks_[k], instruments_[k], blocks[j], signal + j * kBlockValues, delays_[k], rate_,
                               midi_out_[k]);
}

void TrackStretches::thread_main(bool front) {
    core::TransportScope transport(mix_transport_);
    // The same floating-point mode as the mix's thread: a track's result must not depend on which
    // thread rendered it.
    rt::DenormalGuard denormals;
    rt::set_current_thread_name(front ? "plix-stretch" : "plix-stretch-w");
    if (front) {
        bool ok = true;
        for (std::uint64_t i = 0; i < catch_up_ && ok; ++i) ok = run_front_block(front_position_, front_out_);
        // The bus as the project's load left it (a load may put a fresh one in place).
        front_bus_ = dynamic_cast<mixbus::MixBus*>(front_.engine.callback.state()->mix_bus.get());
        if (ok && front_bus_) front_bus_->set_front_recorder(this);
        if (!ok || !front_bus_) {
            std::lock_guard lock(mutex_);
            failed_ = true;
            changed_.notify_all();
            return;
        }
    }
    std::unique_lock lock(mutex_);
    for (;;) {
        if (stop_ || failed_) return;
        // A stretch's slot is free once the mix is done with the stretch that had it.
        if (front && !front_done_ && recorded_ < consumed_ + stretches_in_flight) {
            const std::size_t slot = static_cast<std::size_t>(recorded_ % stretches_in_flight);
            lock.unlock();
            const bool recorded = record_stretch(front_position_, front_out_);
            lock.lock();
            if (front_failed_) {
                failed_ = true;
            } else if (recorded) {
                ++recorded_;
                // A stretch cut short ends at the render's last block.
                if (blocks_[slot] < stretch_blocks) front_done_ = true;
            } else {
                front_done_ = true;
            }
            changed_.notify_all();
            continue;
        }
        if (render_next(lock)) continue;
        changed_.wait(lock);
    }
}

bool TrackStretches::render_next(std::unique_lock<std::mutex>& lock) {
    const std::size_t k = next_track();
    if (k >= tracks_.size()) return false;
    busy_[k] = 1;
    const std::uint64_t stretch = next_[k];
    lock.unlock();
    render_stretch(k, stretch);
    lock.lock();
    busy_[k] = 0;
    ++next_[k];
    changed_.notify_all();
    return true;
}

void TrackStretches::record(const mixbus::MixInputs& inputs) {
    if (!recording_) return;
    for (std::size_t k = 0; k < tracks_.size(); ++k) {
        auto& block = inputs_[recording_slot_][k][recording_block_];
        front_bus_->block_inputs(inputs, tracks_[k], block);
        // Arrangement audio joins the track's signal in the mix, which a stretch cannot carry.
        if (block.arrangement_audio) front_failed_ = true;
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
        // wait for a turn on one of the others.
        while (!(failed_ || slowest() > m || (front_done_ && recorded_ <= m)))
            if (!render_next(lock)) changed_.wait(lock);
        if (failed_ || slowest() <= m) return false;
    }
    const std::size_t slot = static_cast<std::size_t>(m % stretches_in_flight);
    if (j >= blocks_[slot]) return false;
    for (std::size_t k = 0; k < tracks_.size(); ++k) {
        const auto& block = inputs_[slot][k][j];
        if (block.position != position || block.frames != frames) return false;
        mix_bus_->set_stretched(tracks_[k], mixbus::StretchedBlock{signals_[slot][k].data() + j * kBlockValues, &block});
    }
    return true;
}

void TrackStretches::after_block() {
    ++mix_blocks_;
    if (mix_blocks_ % stretch_blocks != 0) return;
    {
        std::lock_guard lock(mutex_);
        consumed_ = mix_blocks_ / stretch_blocks;
    }
    changed_.notify_all();
}

}  // namespace plix::ftr_export
