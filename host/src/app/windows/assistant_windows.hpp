#pragma once
// The three AI assistants' windows and their per-frame run: poll the worker, take in a request,
// show the window, act on what it reports.

#include "app/ai_assistants.hpp"
#include "app/windows/ui_palette.hpp"

namespace plix::app {

class PlixApp;

// The least body of a note assistant's window: the provider, the prompt, the status, Generate
// and Cancel. Sets the status to busy when it asks for a generation.
template <class State>
app::ai::AssistantReport ai_note_assistant_window(State& a, settings::ai_midi::AiMidiSettings& settings,
                                             const UiPalette& palette);

// Runs melody, progression and image in that order for this frame.
void run_assistants(PlixApp& app);


}  // namespace plix::app
