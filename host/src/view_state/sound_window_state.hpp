#pragma once
// The sound-generation window's state as the application holds it, and the records that open it:
// a generated-sound history entry (to generate again with its settings) and the effect slot that
// asked for a generated impulse response. The window draws and fills these; the per-frame track
// requests and the effect panels only open and address it.

#include "base/uuid.hpp"
#include "commands/areas/effect_chain.hpp"
#include "services/elevenlabs/client.hpp"
#include "settings/elevenlabs_history.hpp"
#include "settings/elevenlabs_settings.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace plix::view_state {

// One generated sound as the history keeps it.
using HistoryEntry = elevenlabs_history::HistoryEntry;

// An effect slot waiting for a generated impulse response. A track's chain is named by the
// track's identity too, since tracks may come and go above it while the response is made; its
// row is where the track stood when it was asked for.
struct GeneratedIrTarget {
    commands::EffectChainTarget chain;
    std::uint64_t slot = 0;
    Uuid track{};

    bool operator==(const GeneratedIrTarget& o) const {
        return chain.kind == o.chain.kind && chain.index == o.chain.index && slot == o.slot && track == o.track;
    }
};
using IrTarget = GeneratedIrTarget;

// The toolkit-memory keys under which the convolution page (an `IrTarget`) and the scratch deck
// (a track's id) leave the request that opens the window in their mode.
inline constexpr std::string_view ir_request_key = "sound_window_ir_request";

// What the window reports about generation; Busy locks the form.
struct GenerationStatus {
    enum class Kind : std::uint8_t { Idle, Busy, Error };
    Kind kind = Kind::Idle;
    std::string error;
    static GenerationStatus idle() { return {}; }
    static GenerationStatus busy() { return {Kind::Busy, {}}; }
    static GenerationStatus failed(std::string text) { return {Kind::Error, std::move(text)}; }
    bool is_busy() const { return kind == Kind::Busy; }
    bool operator==(const GenerationStatus&) const = default;
};

// The voice and model lists: not fetched yet, being fetched, the last reply, or why it failed.
struct VoiceListState {
    enum class Kind : std::uint8_t { NotLoaded, Loading, Loaded, Error };
    Kind kind = Kind::NotLoaded;
    std::string error;
    bool operator==(const VoiceListState&) const = default;
};

// The window's state for the whole run (never saved). The mode is Create IR when `ir_mode` is
// set, else Create for ScratchDeck when `scratch_deck_mode` is set, else Create Sound.
struct CreateSoundModal {
    // The track the sound is made for, by its id: the window stays open while tracks come, go and
    // move, and its row is looked up when the create click sends the job.
    std::optional<Uuid> target_track;
    std::optional<IrTarget> ir_target;
    std::string prompt;
    std::string sfx_output_format = "mp3_44100_128";
    std::string tts_text;
    std::string voice_id;
    std::string voice_name = "(no voice selected)";
    std::string model_id = "eleven_multilingual_v2";
    std::string tts_output_format = "mp3_44100_128";
    std::vector<services::elevenlabs::Voice> voices;
    std::vector<services::elevenlabs::TtsModel> models;
    GenerationStatus status;
    VoiceListState voice_list;
    float duration_seconds = 8.0f;
    float prompt_influence = 0.3f;
    float stability = 0.5f;
    float similarity_boost = 0.75f;
    float style = 0.0f;
    bool open = false;
    bool tts_mode = false;
    bool duration_auto = true;
    bool loop_audio = false;
    bool ir_mode = false;
    bool scratch_deck_mode = false;
    bool speaker_boost = true;
};

// Opening the window in its three modes and closing it. Every opening starts a new generation
// from the user's saved defaults; what was typed and chosen stays.

// Create Sound mode for `track`, with the settings' defaults.
void open_create_sound(CreateSoundModal& modal, std::optional<Uuid> track,
                       const settings::elevenlabs::ElevenLabsSettings& settings);
// Create for ScratchDeck mode: as Create Sound, for the deck of `track`.
void open_create_for_deck(CreateSoundModal& modal, const Uuid& track,
                          const settings::elevenlabs::ElevenLabsSettings& settings);
// Create IR mode for the effect slot `target`.
void open_create_ir(CreateSoundModal& modal, const IrTarget& target,
                    const settings::elevenlabs::ElevenLabsSettings& settings);
// Closed: the mode, the targets and the status go; what was typed and chosen stays.
void close(CreateSoundModal& modal);

}  // namespace plix::view_state
