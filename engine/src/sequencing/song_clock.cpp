/*
 * Converts between timeline samples and beats by going through seconds and the tempo map. The
 * clock keeps a pointer to the map, not a copy, so the map must outlive it.
 */
#include "sequencing/song_clock.hpp"

#include "mixbus/song_time.hpp"

#include <limits>

namespace plix::sequencing {

SongClock SongClock::make(const model::TempoMap& map, double base_tempo, float sample_rate, uint64_t start,
                          size_t frames) {
    SongClock c;
    c.map = &map;
    c.base_tempo = base_tempo;
    // A rate of zero or less becomes 1, since beat_at divides by it.
    c.sample_rate = sample_rate > 0.0f ? sample_rate : 1.0f;
    c.start = start;
    c.frames = frames;
    // beat_at reads the map, base tempo and rate, so these are set first.
    c.start_beat = c.beat_at(static_cast<double>(start));
    const double tempo = mixbus::tempo_at_beat(c.start_beat, base_tempo, map);
    // At 120 beats a minute and 48000 Hz this gives 120 / 60 / 48000, or 1/24000 beat a sample.
    c.beats_per_sample = tempo > 0.0 ? tempo / 60.0 / c.sample_rate : 0.0;
    return c;
}

double SongClock::beat_at(double sample) const {
    return mixbus::beats_at_seconds(sample / sample_rate, base_tempo, *map);
}

double SongClock::sample_at(double beat) const { return mixbus::seconds_at_beats(beat, base_tempo, *map) * sample_rate; }

uint64_t to_samples(double v) {
    // Written as a negated test so that NaN also gives 0.
    if (!(v > 0.0)) return 0;
    // The literal rounds to 2^64 as a double; casting that or more to uint64_t would be undefined.
    if (v >= 18446744073709551615.0) return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(v);
}

}  // namespace plix::sequencing
