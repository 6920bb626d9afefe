// Feeds arbitrary bytes to the drum-pattern decoder; whatever decodes must encode back to the
// bytes it was read from.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "model/drum_pattern.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace plix::zirkan;
    std::span<const std::uint8_t> bytes(data, size);
    PatternByteReader reader(bytes);
    std::vector<std::uint8_t> again;
    while (true) {
        auto next = decode_zirka_pattern(reader);
        if (!next || !next->has_value()) break;
        encode_channel_pattern(**next, again);
    }
    if (again.size() != reader.position()) std::abort();
    for (std::size_t i = 0; i < again.size(); ++i)
        if (again[i] != data[i]) std::abort();
    return 0;
}
