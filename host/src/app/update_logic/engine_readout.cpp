/*
 * Implements the frame logic's reads of a running engine over the cells, feedback and MIDI rings
 * that the engine holds. Position and session values are atomic loads that leave the engine
 * unchanged, while the two take functions remove what they return. Where a cell block, feedback
 * object or ring is absent, most reads fall back to zero, false or no output; the per-track slot
 * reads instead rely on the caller checking session_rows first.
 */
#include "app/update_logic/engine_readout.hpp"

#include "audio_engine/audio_engine.hpp"
#include "sequencing/session/session_feedback.hpp"

#include <atomic>

namespace plix::app::update_logic {

namespace {

class RunningEngineReadout final : public EngineReadout {
public:
    explicit RunningEngineReadout(audio_engine::AudioEngine& e) : e_(e) {}

    float sample_rate() const override { return static_cast<float>(e_.sample_rate); }
    bool stream_dead() const override { return e_.cells && e_.cells->rebuild_requested.load(std::memory_order_relaxed); }
    bool on_audio_server() const override { return e_.on_jack(); }
    // A value of 6 means beat 1.5.
    std::uint32_t step16() const override {
        // The engine publishes the playhead in quarters of a beat: one sixteenth step each.
        return e_.cells ? e_.cells->beat_position_quarters.load(std::memory_order_relaxed) : 0;
    }
    // Relaxed loads give no order between cells, so this and step16 may come from slightly
    // different moments.
    std::uint64_t sample_position() const override {
        return e_.cells ? e_.cells->sample_position.load(std::memory_order_relaxed) : 0;
    }
    // Read from the shared transport snapshot, not from this engine's cells, so it needs no null
    // check.
    double playhead_beat() const override {
        return core::transport_snapshot().beat_position.load(std::memory_order_relaxed);
    }
    std::size_t session_rows() const override {
        return e_.cells ? e_.cells->launch_state.playing_slot.size() : 0;
    }
    // Needs t below session_rows(). That count is 0 without cells, so a caller that keeps the
    // bound does not reach the null pointer here or in stop_pending.
    std::int32_t playing_slot(std::size_t t) const override {
        return e_.cells->launch_state.playing_slot[t].load(std::memory_order_relaxed);
    }
    bool stop_pending(std::size_t t) const override {
        return e_.cells->launch_state.queued_stop[t].load(std::memory_order_relaxed) != 0;
    }
    double launch_beat(std::size_t t) const override {
        // The feedback table has its own track limit, separate from session_rows(); tracks past it
        // read as beat 0.
        if (!e_.session_feedback || t >= sequencing::feedback_tracks) return 0.0;
        return e_.session_feedback->clip_start_beat(t);
    }
    void take_midi_in(std::vector<std::uint32_t>& out) override {
        if (!e_.midi_in_reader) return;
        std::uint32_t w = 0;
        while (e_.midi_in_reader->try_pop(w)) out.push_back(w);
    }
    // Appends without clearing, so a caller that reuses its vector must empty it first.
    void take_midi_out(std::vector<core::MidiOutRecord>& out) override {
        if (!e_.midi_out_reader) return;
        core::MidiOutRecord r;
        while (e_.midi_out_reader->try_pop(r)) out.push_back(r);
    }

private:
    audio_engine::AudioEngine& e_;
};

}  // namespace

std::unique_ptr<EngineReadout> make_engine_readout(audio_engine::AudioEngine& engine) {
    return std::make_unique<RunningEngineReadout>(engine);
}

}  // namespace plix::app::update_logic
