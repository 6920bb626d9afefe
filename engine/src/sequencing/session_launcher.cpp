#include "sequencing/session_launcher.hpp"

namespace plix::sequencing {

SessionLauncher::SessionLauncher() = default;

void SessionLauncher::launch(core::SequencingBlock&, Sequencer&) {}

void SessionLauncher::render(core::SequencingBlock& block, Sequencer& sequencer) {
    sequencer.with_pool([&](const assets::AudioPool* pool) {
        SessionLinks links;
        links.feedback = feedback_.get();
        links.pool = pool;
        renderer_.render(block, links);
    });
}

}  // namespace plix::sequencing
