#pragma once
// The sound-generation window's state as the application holds it, and the records that open it:
// a generated-sound history entry (to generate again with its settings) and the effect slot that
// asked for a generated impulse response. The window draws and fills these; the per-frame track
// requests and the effect panels only open and address it.

#include "commands/areas/effect_chain.hpp"
#include "settings/elevenlabs_history.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace plix::sound_gen {

// One generated sound as the history keeps it.
using HistoryEntry = elevenlabs_history::HistoryEntry;

// What the last generation brought: the file it wrote and the settings it was made with.
struct GeneratedResult {
    std::string file_path;
    HistoryEntry entry;
};

// An effect slot waiting for a generated impulse response.
struct GeneratedIrTarget {
    commands::EffectChainTarget chain;
    std::uint64_t slot = 0;

    bool operator==(const GeneratedIrTarget& o) const {
        return chain.kind == o.chain.kind && chain.index == o.chain.index && slot == o.slot;
    }
};

struct SoundWindowState {
    bool open = false;
    std::optional<std::size_t> target_track;
    std::string prompt;
    std::string sfx_output_format;
    std::string tts_output_format;
    float duration_seconds = 5.0f;  // 0.5 to 22
    bool auto_duration = true;
    float prompt_influence = 0.3f;  // 0 to 1
    bool loop_audio = false;
    std::optional<GeneratedResult> last_result;
    bool generating = false;
    bool failed = false;
    // Set by the convolution page's generate button; the window then makes an impulse response
    // for that slot instead of a sound for a track.
    std::optional<GeneratedIrTarget> ir_target;
};

}  // namespace plix::sound_gen
