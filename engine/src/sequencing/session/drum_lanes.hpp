#pragma once
// One-shot sample voices of a drum-lane track: every note of a sampled drum-lane clip starts a
// voice that reads the clip's sample from the audio pool, pitched by the note.

#include <cstdint>
#include <span>
#include <vector>

namespace plix::assets {
struct AudioPool;
}
namespace plix::model {
struct SamplerData;
}

namespace plix::sequencing {

struct DrumLaneVoice {
    double position = 0.0;  // sample frames; negative while the voice waits for its start
    double rate = 1.0;      // sample frames per output frame
    uint32_t asset = 0;
    float amplitude = 0.0f;
    bool active = false;
};

// Starts a voice for a note-on at `offset`: the first free voice, else the one furthest into its
// sample (the first of equals). An empty pool starts nothing.
void start_drum_voice(std::span<DrumLaneVoice> pool, const model::SamplerData& sample, uint8_t key, uint8_t velocity,
                      uint32_t offset);

// The same for a sample of its own, `semitones` above its recorded pitch (a drum pad's sample).
void start_sample_voice(std::span<DrumLaneVoice> pool, uint32_t asset, double semitones, float gain_db,
                        uint8_t velocity, uint32_t offset);

// Adds the active voices into the interleaved stereo buffer and moves them on; a voice whose
// sample ends or is missing from the pool stops.
void mix_drum_voices(std::span<DrumLaneVoice> pool, const assets::AudioPool* audio, std::span<float> buffer,
                     size_t frames);

}  // namespace plix::sequencing
