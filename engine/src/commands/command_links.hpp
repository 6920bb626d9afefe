#pragma once
// The channel ends and shared cells that only the command processor uses.

#include "assets/asset_worker.hpp"
#include "commands/command_channel.hpp"
#include "commands/spent_commands.hpp"
#include "engine_base/engine_shared.hpp"
#include "engine_base/recorder_message.hpp"
#include "rt/garbage.hpp"
#include "rt/snapshot.hpp"

#include <any>
#include <memory>
#include <optional>

namespace plix::mixbus {
class ReferencePlayer;
}

namespace plix::core {

// A finished background job, as the asset worker reports it.
using AssetJobResult = assets::AssetJobResult;

using AudioPoolHolder = rt::SnapshotHolder<assets::AudioPool>;

}  // namespace plix::core

namespace plix::commands {

inline constexpr std::size_t spent_command_room = 1024;

struct CommandIntake;
// Off the audio thread: the command processor's carried command and batch room.
std::shared_ptr<CommandIntake> make_command_intake();

struct CommandLinks {
    rt::Sender<core::RecorderMessage> recorder_tx;
    rt::GarbageSender gc_tx;
    rt::Sender<assets::AssetJobRequest> asset_job_tx;
    rt::GarbageSender mixbus_gc_tx;
    CommandReceiver command_rx;
    rt::Receiver<core::AssetJobResult> asset_result_rx;
    std::shared_ptr<core::AudioPoolHolder> audio_pool;
    // The audio thread's own hazard slot on the pool, claimed when the links are made: claiming
    // in a buffer could find every slot taken.
    rt::SnapshotReader<assets::AudioPool> audio_pool_reader;
    // playing, record_pending, sample_position, record_start_position, master_volume,
    // asset_worker_busy and the other cells.
    std::shared_ptr<core::EngineShared> cells;
    std::shared_ptr<mixbus::ReferencePlayer> reference;
    std::optional<core::TakesReply> pending_record_stop;
    // Lends the track list to the recorder thread when a recording starts or stops.
    std::shared_ptr<core::SessionReadGate> session_read = core::SessionReadGate::make();
    // Where handled commands go to be destroyed off the audio thread; made with the links.
    std::shared_ptr<SpentCommands> spent = SpentCommands::make(spent_command_room);
    // What the command processor keeps between buffers (command_intake.hpp).
    std::shared_ptr<CommandIntake> intake = make_command_intake();

    // Out of line, so that holding the command receiver needs no complete command list.
    CommandLinks();
    ~CommandLinks();
    CommandLinks(CommandLinks&&) noexcept;
    CommandLinks& operator=(CommandLinks&&) noexcept;
};

}  // namespace plix::commands
