#pragma once
// The piano roll's services for the assistants: note names of a melody reply turned into notes
// and chord steps of a progression reply turned into chords.

#include "app/ai_interfaces.hpp"

#include <memory>
#include <vector>

namespace plix::app {

// The reply's notes that fit a clip of `clip_length` beats: names that parse, finite starts from 0
// to before the end, durations cut at the end.
std::vector<model::Note> ai_notes_to_clip_notes(const std::vector<app::ai::AiGeneratedNote>& replies, double clip_length);

// The chords of an assistant's progression reply, built as the progression bar builds its own.
std::vector<model::Note> assistant_progression_notes(std::span<const theory::ChordStep> steps, const app::ai::ProgressionAiRequest& request);

std::shared_ptr<app::ai::NoteTools> make_note_tools();

}  // namespace plix::app
