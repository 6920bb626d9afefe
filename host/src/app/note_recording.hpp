#pragma once
// Notes played while the piano roll records: a note-on remembers where in the clip's loop it
// began, the matching note-off turns the pair into a note of the clip. The loop wraps at the
// clip's length; a clip without a usable length records nothing.

#include "model/note.hpp"

#include <cstdint>
#include <optional>
#include <unordered_map>

namespace plix::app {

inline constexpr double shortest_recorded_note = 0.0625;  // beats

// Where the loop is now, in beats from the clip's start; none for a length that is not a
// positive finite number.
std::optional<double> loop_position(double beats, double clip_length);

class NoteRecorder {
public:
    struct Transport {
        bool recording = false;
        bool playing = false;
        float bpm = 120;
        std::uint64_t samples = 0;    // transport position
        std::uint32_t sample_rate = 48000;
    };

    // Switching the toggle off forgets the held notes.
    void set_recording(bool on);
    // `beat_position` is the transport's beat; `clip_length` none when the target clip is gone.
    void note_on(std::uint8_t key, double beat_position, std::optional<double> clip_length, const Transport& t);
    // The note to append to the clip, if the pair makes one.
    std::optional<model::Note> note_off(std::uint8_t key, std::optional<double> clip_length, const Transport& t);

    std::size_t pending_count() const { return pending_.size(); }

private:
    std::unordered_map<std::uint8_t, double> pending_;
};

}  // namespace plix::app
