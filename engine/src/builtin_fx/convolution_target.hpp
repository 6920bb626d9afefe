#pragma once
// What the engine command that carries an impulse response needs of the effect in the slot: the
// convolution reverb offers this through `EffectNode::as`; any other effect takes no response.

#include <memory>
#include <string>
#include <vector>

namespace plix::builtin_fx {

class ImpulseResponseTarget {
public:
    virtual ~ImpulseResponseTarget() = default;
    // `samples` are interleaved stereo at the engine's rate. Never waits.
    virtual void set_impulse_response(std::string name, std::shared_ptr<const std::vector<float>> samples) = 0;
};

}  // namespace plix::builtin_fx
