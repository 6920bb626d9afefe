/*
 * Fills in one CreateSoundModal, held by the caller, for each way the window opens or closes. Both
 * direct openings go through take_defaults and then write both mode flags, so no mode lingers from
 * an earlier opening. The deck opening builds on the plain one.
 */
#include "view_state/sound_window_state.hpp"

#include <algorithm>
#include <cmath>

namespace plix::view_state {

namespace {

// In seconds: a saved 30 is held to 22, and 0.1 to 0.5. NaN needs its own test, because clamp's
// comparisons with it are false and would let it through.
constexpr float kShortest = 0.5f;
constexpr float kLongest = 22.0f;

// A length outside what the service makes is held to it; a NaN asks for the shortest.
float held_duration(float seconds) { return std::isnan(seconds) ? kShortest : std::clamp(seconds, kShortest, kLongest); }

// What every opening takes from the settings: the prompt influence, the format and the length.
void take_defaults(CreateSoundModal& modal, const settings::elevenlabs::ElevenLabsSettings& settings) {
    modal.open = true;
    modal.status = GenerationStatus::idle();
    modal.prompt_influence = settings.default_prompt_influence;
    modal.sfx_output_format = settings.default_output_format;
    if (settings.default_duration_seconds) {
        modal.duration_seconds = held_duration(*settings.default_duration_seconds);
        modal.duration_auto = false;
    } else {
        // The number from before stays in `duration_seconds`; the flag alone marks the length as
        // automatic.
        modal.duration_auto = true;
    }
}

}  // namespace

void open_create_sound(CreateSoundModal& modal, std::optional<Uuid> track,
                       const settings::elevenlabs::ElevenLabsSettings& settings) {
    take_defaults(modal, settings);
    modal.ir_mode = false;
    modal.scratch_deck_mode = false;
    modal.target_track = track;
    modal.tts_output_format = settings.default_output_format;
}

void open_create_for_deck(CreateSoundModal& modal, const Uuid& track,
                          const settings::elevenlabs::ElevenLabsSettings& settings) {
    open_create_sound(modal, track, settings);
    // Set after the call, which clears this flag.
    modal.scratch_deck_mode = true;
}

void open_create_ir(CreateSoundModal& modal, const IrTarget& target,
                    const settings::elevenlabs::ElevenLabsSettings& settings) {
    take_defaults(modal, settings);
    modal.ir_mode = true;
    modal.scratch_deck_mode = false;
    modal.ir_target = target;
    modal.target_track.reset();
}

void close(CreateSoundModal& modal) {
    modal.open = false;
    modal.target_track.reset();
    modal.ir_mode = false;
    modal.scratch_deck_mode = false;
    modal.ir_target.reset();
    modal.status = GenerationStatus::idle();
}

}  // namespace plix::view_state
