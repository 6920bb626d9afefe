#pragma once
// The channel ends and shared cells that only the command processor uses.

#include "commands/engine_command.hpp"
#include "core/engine_shared.hpp"
#include "core/recorder_message.hpp"
#include "rt/garbage.hpp"
#include "rt/snapshot.hpp"

#include <any>
#include <memory>
#include <optional>

namespace plix::assets {
struct AudioPool;
}
namespace plix::mixbus {
class ReferencePlayer;
}

namespace plix::core {

// A finished background stretch or pitch job, as the command processor reads it.
struct AssetJobResult {
    uint8_t kind = 0;  // lowest bit set: pitch shift, else time stretch
    float value = 0.0f;  // stretch ratio or semitones
    uint64_t track = 0;
    uint64_t clip = 0;
    uint32_t asset_id = 0;
};

using AudioPoolHolder = rt::SnapshotHolder<assets::AudioPool>;

}  // namespace plix::core

namespace plix::commands {

struct CommandLinks {
    rt::Sender<core::RecorderMessage> recorder_tx;
    rt::GarbageSender gc_tx;
    // The asset-jobs sender joins here with the asset worker.
    rt::GarbageSender mixbus_gc_tx;
    CommandReceiver command_rx;
    rt::Receiver<core::AssetJobResult> asset_result_rx;
    std::shared_ptr<core::AudioPoolHolder> audio_pool;
    // playing, record_pending, sample_position, record_start_position, master_volume,
    // asset_worker_busy and the other cells.
    std::shared_ptr<core::EngineShared> cells;
    std::shared_ptr<mixbus::ReferencePlayer> reference;
    std::optional<rt::ReplySender<std::any>> pending_record_stop;
};

}  // namespace plix::commands
