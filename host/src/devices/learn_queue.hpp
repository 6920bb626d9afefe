#pragma once
// How learnable controls and the mappings window reach the MIDI-learn state: they queue requests
// in the memory every window shares, and read back the context the frame publishes.

#include "midi_learn/midi_learn_state.hpp"

#include <vector>

namespace plix::ui {
class AppMemory;
}

namespace plix::devices {

void queue_midi_learn_request(ui::AppMemory& memory, midi_learn::MidiLearnRequest request);
// The context of the last frame; none before the first.
const midi_learn::MidiLearnUiContext* published_learn_context(ui::AppMemory& memory);

// The frame's side: every queued request, oldest first, and the context it publishes.
std::vector<midi_learn::MidiLearnRequest> take_midi_learn_requests(ui::AppMemory& memory);
void publish_learn_context(ui::AppMemory& memory, midi_learn::MidiLearnUiContext context);

}  // namespace plix::devices
