#pragma once
// The body of the sound-generation window: prompt or narration text, length, prompt influence,
// loop, voice and model, output format, the status line and the buttons. It edits the window's
// state in place and asks for everything else by leaving one request and a close flag, which the
// window acts on after drawing; it starts nothing itself.

#include "elevenlabs_panel/jobs.hpp"
#include "view_state/sound_window_state.hpp"

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace plix::elevenlabs_panel {

struct SpeechAction {
    view_state::DeliveryTarget target;
    services::elevenlabs::TtsRequest request;  // the text trimmed
    std::string voice_name;
};
struct SoundEffectAction {
    view_state::DeliveryTarget target;
    services::elevenlabs::SoundGenerationRequest request;
    std::string prompt;  // trimmed
};
struct ImpulseResponseAction {
    view_state::IrTarget target;
    services::elevenlabs::SoundGenerationRequest request;
    std::string prompt;  // trimmed
};
struct ReloadVoicesAction {};
struct OpenSettingsAction {};
// The one request the form may leave per frame; none at the start of every frame.
using CreateSoundAction = std::variant<std::monostate, SpeechAction, SoundEffectAction, ImpulseResponseAction,
                                       ReloadVoicesAction, OpenSettingsAction>;

// Per track, in track order: the track, whether it takes a generated clip, and the slot it would
// go into.
struct TrackSlotChoice {
    Uuid track{};
    bool eligible = false;
    std::size_t slot = 0;
};

struct FormInputs {
    const std::string& api_key;
    view_state::CreateSoundModal& modal;
    CreateSoundAction& action;
    bool& close;
    const std::vector<TrackSlotChoice>& slots;
    // Opens an address in the desktop's browser; none: nothing opens.
    std::function<void(std::string_view)> open_address;
};

inline constexpr std::array<std::string_view, 4> output_formats = {"mp3_44100_128", "mp3_44100_192", "pcm_44100",
                                                                  "pcm_48000"};

void show_form(FormInputs& in);

// The create button's face in the sound-effect section: for an impulse response or a clip.
std::string create_label(bool impulse_response);

// The sound-effect and impulse-response request of the state: the prompt trimmed, no length when
// automatic, otherwise the length held to 0.5..22 s, the prompt influence held to 0..1.
services::elevenlabs::SoundGenerationRequest build_sound_generation_request(const view_state::CreateSoundModal& modal);

// The voice list as its drop-down shows it: the user's own ("cloned") voices first, each part in
// byte order of the names, and a header wherever the category changes along that order.
struct VoiceMenuLine {
    bool header = false;
    std::string text;  // the header's text, or the voice's name
    std::size_t voice = 0;  // the voice's index in the stored list
};
std::vector<VoiceMenuLine> voice_menu_lines(const std::vector<services::elevenlabs::Voice>& voices);

}  // namespace plix::elevenlabs_panel
