#pragma once
// The session renderer as the sequencer's session steps: the renderer handles launches itself at
// the boundaries inside the block it renders, so the launch step has nothing left to do. Sampled
// session clips and drum lanes play through the sequencer's per-track samplers and its audio pool.

#include "sequencing/sequencer.hpp"
#include "sequencing/session/session_feedback.hpp"
#include "sequencing/session/session_renderer.hpp"

#include <memory>

namespace plix::sequencing {

class SessionLauncher final : public SessionSteps {
public:
    // Off the audio thread: the renderer's tables and voices are built here. The feedback block
    // is shared with the user interface, which reads it at any time. `tracks`: the tracks the
    // renderer keeps state for, fewer for an engine no track ever joins.
    explicit SessionLauncher(std::shared_ptr<SessionFeedback> feedback = std::make_shared<SessionFeedback>(),
                             size_t tracks = core::max_tracks);
    ~SessionLauncher() override;

    void launch(core::SequencingBlock& block, Sequencer& sequencer) override;
    void render(core::SequencingBlock& block, Sequencer& sequencer) override;
    void set_clip_start_beat(size_t track, double beat) override;

    SessionRenderer& renderer() { return renderer_; }
    const SessionFeedback& feedback() const { return *feedback_; }
    std::shared_ptr<const SessionFeedback> shared_feedback() const { return feedback_; }

private:
    class Samplers;
    SessionRenderer renderer_;
    std::shared_ptr<SessionFeedback> feedback_;
    std::unique_ptr<Samplers> samplers_;
};

}  // namespace plix::sequencing
