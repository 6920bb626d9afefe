// Feeds arbitrary bytes to the drum synthesizer's state decoder; whatever decodes must encode
// to a blob that decodes to the same state again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "synths/zirka/storage.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace plix::synths::zirka;
    auto state = decode_state(std::span<const std::uint8_t>(data, size));
    if (!state) return 0;
    const auto bytes = encode_state(*state);
    if (bytes.size() != encoded_state_len(*state)) std::abort();
    auto again = decode_state(bytes);
    if (!again || encode_state(*again) != bytes) std::abort();
    return 0;
}
