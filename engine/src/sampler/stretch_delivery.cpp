// The parts of a stretch delivery that need the sampler whole: the assets folder, which makes the
// delivery's streams, stands beneath the sampler and only names its type.
#include "assets/stretch_stream.hpp"
#include "sampler/sampler.hpp"

namespace plix::sampler {

StretchDelivery::StretchDelivery() = default;
StretchDelivery::~StretchDelivery() = default;

void add_samplers(StretchDelivery& delivery, size_t count) {
    delivery.samplers.reserve(delivery.samplers.size() + count);
    for (size_t i = 0; i < count; ++i) delivery.samplers.push_back(std::make_unique<SamplerInstance>());
}

}  // namespace plix::sampler
