#include "model/sampler.hpp"

namespace plix::model {

AdsrEnvelope new_sampler_filter_envelope() {
    AdsrEnvelope e;
    e.attack_ms = 1.0f;
    e.decay_ms = 200.0f;
    e.sustain = 0.0f;
    e.release_ms = 50.0f;
    return e;
}

AdsrEnvelope new_sampler_pitch_envelope() {
    AdsrEnvelope e;
    e.attack_ms = 0.0f;
    e.decay_ms = 100.0f;
    e.sustain = 0.0f;
    e.release_ms = 20.0f;
    return e;
}

SamplerData SamplerData::make_default() {
    SamplerData s;
    s.filter_envelope = new_sampler_filter_envelope();
    s.pitch_envelope = new_sampler_pitch_envelope();
    return s;
}

}  // namespace plix::model
