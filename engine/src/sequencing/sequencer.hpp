#pragma once
// The engine's sequencing stage: arrangement renderer and automation, audio clip playback and the
// tracks' built-in samplers, with the session launcher plugged in through `SessionSteps`.
// Everything it needs on the audio thread (voices, stretchers, lists) is built off it: here, or
// as the project comes to need it (SequencerOptions::on_demand).

#include "engine_base/sequencing_stage.hpp"
#include "engine_base/transport.hpp"
#include "model/cc_render.hpp"
#include "rt/snapshot.hpp"
#include "sampler/sampler.hpp"
#include "assets/stretch_stream.hpp"
#include "sequencing/arrangement_renderer.hpp"
#include "sequencing/warp_clip_engine.hpp"

#include <memory>
#include <span>
#include <vector>

namespace plix::assets {
class AudioPool;
}


namespace plix::sequencing {

class Sequencer;

// The session launcher's steps, run by the render cycle through the sequencer. The session
// renderer implements them; the engine connects it when it builds the sequencer.
class SessionSteps {
public:
    virtual ~SessionSteps() = default;
    virtual void launch(core::SequencingBlock& block, Sequencer& sequencer) = 0;
    virtual void render(core::SequencingBlock& block, Sequencer& sequencer) = 0;
    // A clip launched outside a buffer render has its position 0 at `beat`.
    virtual void set_clip_start_beat(size_t /*track*/, double /*beat*/) {}
};

// Tracks whose built-in sampler is made with the sequencer; the commands that add tracks bring
// the samplers of the others, up to the track limit.
inline constexpr size_t sequencer_tracks = 32;
// Time-stretch streams shared by warp-mode sampler voices of all tracks.
inline constexpr size_t sampler_stretch_streams = 32;

struct SequencerOptions {
    uint32_t sample_rate = 48000;
    std::shared_ptr<rt::SnapshotHolder<assets::AudioPool>> audio_pool;
    std::unique_ptr<SessionSteps> session;  // none: the session launcher is not connected
    size_t sampler_streams = sampler_stretch_streams;
    size_t clip_voices = warp_voice_count;
    // Made as the project comes to need them instead of all with the sequencer: the samplers of
    // the tracks that play one (brought by the commands that load a project or add a track with
    // one) and the time-stretch streams (by those that load a project or copy a track); what an
    // edit calls for beyond them is ordered from the asset worker. The counts above stay the
    // limits.
    bool on_demand = false;
    // With `on_demand`: one sampler is kept ready for the next track that comes to play one, so
    // that it plays at once rather than when the asset worker gets round to the order.
    bool spare_sampler = false;
    // The tracks whose session clips' controller lists are made with the sequencer: for an engine
    // no track is ever added to, its project's tracks (see core::EngineCoreOptions::track_room).
    size_t track_room = core::max_tracks;
};


class Sequencer final : public core::SequencingStage {
public:
    explicit Sequencer(SequencerOptions options);
    ~Sequencer() override;

    void begin_block(core::SequencingBlock& block) override;
    void reset_playback() override;
    void release_held_samples(core::SequencingBlock& block) override;
    void render_arrangement(core::SequencingBlock& block) override;
    void render_samplers(core::SequencingBlock& block) override;
    void launch_session(core::SequencingBlock& block) override;
    void render_session(core::SequencingBlock& block) override;
    void mark_midi_tracks(core::SequencingBlock& block) override;
    void set_clip_start_beat(size_t track, double beat) override;
    mixbus::ArrangementAutomation& automation() override;
    uint64_t sampler_position(size_t track) const override;
    bool sampler_active(size_t track) const override;

    // For the session launcher's sampler pass and for tests; null for a track that plays none.
    sampler::SamplerInstance* sampler(size_t track);
    // Samplers held for the tracks that come to play one (tests).
    size_t spare_samplers() const { return spare_samplers_.size(); }
    void take_samplers(std::vector<std::unique_ptr<sampler::SamplerInstance>>& spare, size_t count) override;
    std::shared_ptr<const core::SequencingSupply> supply() const override { return supply_; }
    void take_stretchers(sampler::StretchDelivery& delivery, bool ordered) override;
    core::StretchCounts order_stretchers(const model::Project& project, bool changed) override;
    void order_refused(core::StretchCounts order) override;
    size_t place_samplers(const model::Project& project, bool changed) override;
    void samplers_refused(size_t count) override;
    // The track's controller values of the current buffer, in frame order.
    std::span<const CcEvent> cc_events(size_t track) const;
    // Lists the session renderer writes its clips' controller lanes into.
    std::span<model::CcEventList> session_controllers();
    const SongClock& clock() const { return clock_; }
    const WarpClipEngine& clips() const { return clips_; }
    // The arrangement's audio clips render side by side on `runner` (an offline render's workers).
    void set_parallel_clips(core::ParallelFor* runner) { clips_.set_parallel(runner); }
    // Reads the current pool snapshot for the span of `use` (audio thread).
    template <class F>
    void with_pool(F&& use) {
        if (!reader_.valid()) {
            use(static_cast<const assets::AudioPool*>(nullptr));
            return;
        }
        auto guard = reader_.read();
        use(guard.get());
    }

private:
    class Automation;
    ArrangementBlock arrangement_block(core::SequencingBlock& block);
    // A sampler joins the sequencer as track `track`'s: the shared stretchers, the rate, its seed.
    void adopt(sampler::SamplerInstance& inst, size_t track);
    // Spare samplers from `from`, as far as there is room for them.
    void keep_spares(std::vector<std::unique_ptr<sampler::SamplerInstance>>& from);
    void publish_samplers();

    uint32_t sample_rate_;
    rt::SnapshotReader<assets::AudioPool> reader_;
    std::unique_ptr<SessionSteps> session_;
    sampler::StretchPool sampler_streams_;
    // Track t's sampler at t; made as needed, null for a track that plays none.
    std::vector<std::unique_ptr<sampler::SamplerInstance>> samplers_;
    // Made as needed: samplers no track plays, for the next tracks that come to play one.
    std::vector<std::unique_ptr<sampler::SamplerInstance>> spare_samplers_;
    size_t placed_samplers_ = 0;
    size_t ordered_samplers_ = 0;
    bool keep_spare_sampler_ = false;
    bool place_again_ = false;
    WarpClipEngine clips_;
    std::vector<model::CcEventList> session_cc_;  // the session clips' controller lanes, per track
    std::vector<core::BlockEvent> sort_scratch_;
    std::vector<core::BlockEvent> step_events_;  // a sampler's events of one grid step
    std::vector<uint8_t> midi_flags_;
    std::unique_ptr<Automation> automation_;
    core::AudioCallbackState* state_ = nullptr;
    SongClock clock_;
    ClipsUnderBlock under_;  // found in begin_block, for this block's passes
    // What `under_` was found for.
    bool found_any_ = false;
    uint64_t found_edits_ = 0;
    const model::Track* found_tracks_ = nullptr;
    size_t found_count_ = 0;
    model::TempoMap no_map_;
    // Null when everything was made with the sequencer.
    std::shared_ptr<core::SequencingSupply> supply_;
    core::StretchCounts ordered_;  // on their way from the asset worker
    bool order_again_ = false;
    bool continuing_ = false;
    bool rendered_ = false;
    uint64_t rendered_end_ = 0;
};

}  // namespace plix::sequencing
