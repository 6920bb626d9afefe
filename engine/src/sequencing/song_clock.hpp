#pragma once
// Timeline samples and song beats for one buffer, both ways through the tempo map, so that a
// tempo change moves nothing that lies before it and every renderer reads the same beat.

#include "model/timing.hpp"

#include <cstddef>
#include <cstdint>

namespace plix::sequencing {

struct SongClock {
    const model::TempoMap* map = nullptr;
    double base_tempo = 120.0;  // the project tempo the map starts from
    float sample_rate = 48000.0f;
    uint64_t start = 0;  // first timeline sample of the buffer
    size_t frames = 0;
    double start_beat = 0.0;         // through the map
    double beats_per_sample = 0.0;   // at the tempo in force at the buffer start

    static SongClock make(const model::TempoMap& map, double base_tempo, float sample_rate, uint64_t start, size_t frames);

    // Signed sample positions so that a clip's source origin may lie before the timeline start.
    double beat_at(double sample) const;
    double sample_at(double beat) const;
    // The beat of frame `i` of this buffer.
    double beat_of_frame(size_t i) const { return start_beat + static_cast<double>(i) * beats_per_sample; }
    uint64_t end() const { return start + frames; }
};

// Saturating conversion of a sample count: negative gives 0, beyond the range the largest value.
uint64_t to_samples(double v);

}  // namespace plix::sequencing
