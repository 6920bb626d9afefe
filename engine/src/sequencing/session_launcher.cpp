/*
 * Connects the session renderer to the sequencer for one block at a time. The render step borrows
 * the audio pool from the sequencer, points the sampler adapter at this block's pool, modulation
 * and tempo, and hands both to the renderer through a set of links. The renderer then calls back
 * into the adapter, which forwards each call to the sampler instance of the given track. The
 * adapter's pointers are borrowed and refreshed for each render, so its methods rely on render
 * having set them first.
 */
#include "sequencing/session_launcher.hpp"

#include "sampler/sampler_params.hpp"
#include "core/callback_state.hpp"
#include "sequencing/session/session_sampler.hpp"

namespace plix::sequencing {

// The session sampler pass on the sequencer's per-track sampler instances (the same ones the
// arrangement plays), reading the buffer's audio pool snapshot and modulation.
class SessionLauncher::Samplers final : public SessionSampler {
public:
    Sequencer* sequencer = nullptr;
    const assets::AudioPool* pool = nullptr;
    const core::MixStage* modulation = nullptr;
    float tempo = 120.0f;

    // The tempo is written after the settings, so the instance holds this block's tempo, whatever
    // the sync did before.
    void sync(size_t track, const model::SamplerData& settings, float sample_rate) override {
        if (auto* inst = instance(track)) {
            sampler::sync_session_settings(*inst, settings, sample_rate);
            inst->tempo = tempo;
        }
    }
    bool voice_sounding(size_t track) const override {
        const auto* inst = instance(track);
        return inst && inst->any_active();
    }
    void note_on(size_t track, uint8_t key, uint8_t velocity) override {
        if (auto* inst = instance(track)) sampler::note_on(*inst, pool, core::BlockEvent{key, velocity, 0, 0, 0});
    }
    void process(size_t track, std::span<const core::BlockEvent> events, std::span<float> buffer,
                 size_t frames) override {
        auto* inst = instance(track);
        if (!inst) return;
        // The buffer is interleaved stereo, two floats a frame: 256 frames use at most 512 floats,
        // and a shorter buffer is passed at its own size.
        sampler::render_audio_clip(*inst, pool, buffer.first(std::min(buffer.size(), 2 * frames)), frames, events);
    }
    bool has_instance(size_t track) const override { return instance(track) != nullptr; }
    uint64_t position(size_t track) const override {
        const auto* inst = instance(track);
        return inst ? inst->position.load(std::memory_order_relaxed) : 0;
    }
    float param(size_t track, uint32_t id) const override {
        const auto* inst = instance(track);
        return inst ? commands::sampler_params::get_param(inst->settings, id) : 0.0f;
    }
    void set_param(size_t track, uint32_t id, float value) override {
        if (auto* inst = instance(track)) commands::sampler_params::set_param(inst->settings, id, value);
    }
    std::span<const core::ModulatedParam> offsets(size_t track) const override {
        return modulation ? modulation->sampler_offsets(track) : std::span<const core::ModulatedParam>{};
    }

private:
    sampler::SamplerInstance* instance(size_t track) const { return sequencer ? sequencer->sampler(track) : nullptr; }
};

// A null feedback is replaced by a fresh one, so feedback_ is never null and feedback() may
// dereference it.
SessionLauncher::SessionLauncher(std::shared_ptr<SessionFeedback> feedback, size_t tracks)
    : renderer_(tracks),
      feedback_(feedback ? std::move(feedback) : std::make_shared<SessionFeedback>()),
      samplers_(std::make_unique<Samplers>()) {}

// Defined here because Samplers is complete only in this source file, and unique_ptr needs the
// full type to delete it.
SessionLauncher::~SessionLauncher() = default;

void SessionLauncher::launch(core::SequencingBlock&, Sequencer&) {}

void SessionLauncher::render(core::SequencingBlock& block, Sequencer& sequencer) {
    sequencer.with_pool([&](const assets::AudioPool* pool) {
        samplers_->sequencer = &sequencer;
        samplers_->pool = pool;
        samplers_->modulation = block.state.mix_bus.get();
        samplers_->tempo = block.tempo;
        SessionLinks links;
        links.feedback = feedback_.get();
        links.sampler = samplers_.get();
        links.pool = pool;
        links.cc = sequencer.session_controllers();
        renderer_.render(block, links);
        // The pool pointer is valid for this callback, so it is cleared before leaving and the
        // adapter keeps no stale snapshot between blocks.
        samplers_->pool = nullptr;
    });
}

void SessionLauncher::set_clip_start_beat(size_t track, double beat) { renderer_.set_clip_start_beat(track, beat); }

}  // namespace plix::sequencing
