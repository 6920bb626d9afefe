/*
 * Turns note-ons into sample voices and mixes them into a stereo buffer. Starting a note fills one
 * slot of the caller's pool with rate, gain and a start delay; mixing then advances those slots
 * buffer by buffer, so the pool carries all state between calls.
 */
#include "sequencing/session/drum_lanes.hpp"

#include "assets/audio_pool.hpp"
#include "model/sampler.hpp"

#include <cmath>

namespace plix::sequencing {

void start_drum_voice(std::span<DrumLaneVoice> pool, const model::SamplerData& s, uint8_t key, uint8_t velocity,
                      uint32_t offset) {
    // Fine tune counts in cents: key 63 on root 60 with fine tune 50 and no pitch shift gives 3.5
    // semitones.
    const double semitones = static_cast<double>(key) - s.root_note + s.pitch_shift + s.fine_tune / 100.0;
    start_sample_voice(pool, s.source_id, semitones, s.gain_db, velocity, offset);
}

void start_sample_voice(std::span<DrumLaneVoice> pool, uint32_t asset, double semitones, float gain_db,
                        uint8_t velocity, uint32_t offset) {
    if (pool.empty()) return;
    DrumLaneVoice* voice = nullptr;
    for (auto& v : pool)
        if (!v.active) {
            voice = &v;
            break;
        }
    if (!voice) {
        voice = &pool[0];
        // Waiting voices have negative or zero positions, so sounding ones are taken before them.
        for (auto& v : pool)
            if (v.position > voice->position) voice = &v;
    }
    // Twelve semitones up doubles the rate, which also halves the sounding time.
    voice->rate = std::exp2(semitones / 12.0);
    voice->amplitude = static_cast<float>(velocity / 127.0 * std::pow(10.0, gain_db / 20.0));
    voice->asset = asset;
    // Offset 64 starts at -64; mixing counts up one per output frame, whatever the rate, so frame
    // 64 reads sample 0.
    voice->position = -static_cast<double>(offset);
    voice->active = true;
}

void mix_drum_voices(std::span<DrumLaneVoice> pool, const assets::AudioPool* audio, std::span<float> buffer,
                     size_t frames) {
    const size_t room = std::min(frames, buffer.size() / 2);
    for (auto& v : pool) {
        if (!v.active) continue;
        const assets::AudioAsset* asset = audio ? audio->find(v.asset) : nullptr;
        if (!asset || !asset->samples) {
            v.active = false;
            continue;
        }
        const auto& data = *asset->samples;
        const uint64_t held = data.size() / 2;
        for (size_t f = 0; f < room; ++f) {
            if (v.position < 0.0) {
                v.position += 1.0;  // waiting for the note's frame
                continue;
            }
            const auto at = static_cast<uint64_t>(v.position);
            // If fewer frames are held than the asset's length, the voice runs on silently to that
            // length.
            if (at < held) {
                buffer[2 * f] += data[2 * at] * v.amplitude;
                buffer[2 * f + 1] += data[2 * at + 1] * v.amplitude;
            }
            v.position += v.rate;
            if (v.position >= static_cast<double>(asset->frames)) {
                v.active = false;
                break;
            }
        }
    }
}

}  // namespace plix::sequencing
