#pragma once
// The interface's side of the transport and of recording: whether it plays and records, the
// notes being recorded into the shown clip, and the takes of a recording that is stopping.

#include "app/note_recording.hpp"
#include "engine_base/recorder_message.hpp"
#include "model/arrangement.hpp"
#include "rt/channel.hpp"

#include <cstdint>
#include <optional>
#include <unordered_map>

namespace plix::app {

struct TransportState {
    bool playing = false;
    bool recording = false;
    // Note recording into the clip the editor shows (the selected clip of the selected track).
    bool note_recording = false;
    NoteRecorder pending_note_ons;
    std::uint64_t transport_samples = 0;  // copied from the engine once per frame
    // The scene-chain follower's loop count; the maximum: not started (reset on transport start).
    std::uint64_t scene_chain_loop_counter = UINT64_MAX;
    // Recording: the armed tracks' sound when it began, and a stop still waiting for its takes.
    std::unordered_map<std::uint64_t, model::ClipParamSnapshot> record_snapshots;
    std::optional<rt::ReplyReceiver<core::RecordedTakes>> pending_record_stop;
};

}  // namespace plix::app
