#pragma once
// The highest engine rate the drum synthesizer's delay lines are sized for. Every line is
// allocated once, at this size, when the voice is built; a rate change only recomputes lengths,
// so it can run on the audio thread.

namespace plix::synths::zirka::dsp {
inline constexpr float kMaxSampleRate = 192000.0f;
// Rates above the highest are run with the highest's line lengths (never beyond the storage).
inline float capacity_rate(float sr) noexcept { return sr < kMaxSampleRate ? sr : kMaxSampleRate; }
}  // namespace plix::synths::zirka::dsp
