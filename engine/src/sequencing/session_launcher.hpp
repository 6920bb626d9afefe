#pragma once
// The session renderer as the sequencer's session steps: the renderer handles launches itself at
// the boundaries inside the block it renders, so the launch step has nothing left to do.

#include "sequencing/sequencer.hpp"
#include "sequencing/session/session_feedback.hpp"
#include "sequencing/session/session_renderer.hpp"

#include <memory>

namespace plix::sequencing {

class SessionLauncher final : public SessionSteps {
public:
    // Off the audio thread: the renderer's tables and voices are built here.
    SessionLauncher();

    void launch(core::SequencingBlock& block, Sequencer& sequencer) override;
    void render(core::SequencingBlock& block, Sequencer& sequencer) override;

    SessionRenderer& renderer() { return renderer_; }
    const SessionFeedback& feedback() const { return *feedback_; }

private:
    SessionRenderer renderer_;
    std::unique_ptr<SessionFeedback> feedback_ = std::make_unique<SessionFeedback>();
};

}  // namespace plix::sequencing
