/*
 * Runs commands one at a time through commands::apply_command against state the rig owns, so a
 * test can read the resulting clip straight from the project. The context is built again for each
 * command from the same members, which is how one command's changes reach the next. drain() takes
 * everything waiting in the receiver and then empties the garbage queue.
 */
#pragma once
// The engine's own command processor on a bare context: one track with one clip, the commands
// the piano roll sent applied as the audio thread applies them. Tests compare the clip it holds
// with the grid.

#include "commands/command_processor.hpp"
#include "commands/engine_context.hpp"
#include "commands/engine_command.hpp"
#include "pool/rt_thread_pool.hpp"
#include "rt/garbage.hpp"

#include <memory>
#include <vector>

namespace plix::piano_roll::test {

struct EngineRig {
    EngineRig() {
        auto [gc_tx, gc_rx] = rt::bounded<rt::Garbage>(256);
        // The pool takes the sending end, so the receiving end is kept here for drain() to read.
        gc_rx_ = std::make_unique<rt::Receiver<rt::Garbage>>(std::move(gc_rx));
        pool = std::make_unique<pool::RtThreadPool>(std::move(gc_tx), 0u);
        project.tracks.emplace_back();
        project.tracks[0].clips.resize(1);
        // One entry per track, in step with the single track added above.
        active_notes.resize(1);
        prepared.resize(1);
    }
    model::Clip& clip() { return project.tracks[0].clips[0]; }
    void apply(commands::EngineCommand& c) {
        commands::EngineContext ctx{links,   project, *pool,   transport,  node_index, param_log, 48000, active_notes,
                                    buffers, nullptr, voices, fade,      mix_owner,  nullptr,   session_position,
                                    capture_a, capture_buffer, capture_b, rng, prepared};
        commands::apply_command(ctx, c);
        buffers.pending.clear();
    }
    void drain(commands::CommandReceiver& rx) {
        while (auto c = rx.try_recv()) apply(*c);
        // The queue holds 256 entries; emptying it after each batch keeps leftovers from adding up
        // over a long test.
        while (gc_rx_->try_recv()) {
        }
    }

    commands::CommandLinks links;
    model::Project project;
    std::unique_ptr<pool::RtThreadPool> pool;
    core::Transport transport;
    std::vector<uint32_t> node_index;
    std::vector<std::vector<core::ParamChange>> param_log;
    std::vector<std::vector<core::ActiveNote>> active_notes;
    core::MixerBuffers buffers;
    std::vector<core::TrackVoices> voices;
    float fade = 0;
    std::unique_ptr<core::MixStage> mix_owner;
    std::vector<double> session_position;
    core::CaptureRequestA capture_a;
    commands::SharedCaptureBuffer capture_buffer;
    core::CaptureRequestB capture_b;
    WyRand rng{1};
    std::vector<core::PreparedSamplers> prepared;

private:
    std::unique_ptr<rt::Receiver<rt::Garbage>> gc_rx_;
};

}  // namespace plix::piano_roll::test
