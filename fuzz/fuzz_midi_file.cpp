// Feeds arbitrary bytes to the Standard MIDI File reader: it must answer notes or an error, never
// read outside the buffer, and every note must be a real key at a finite, non-negative time.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "midi_file/midi_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto notes = plix::midi_file::parse_midi_file(std::span<const std::uint8_t>(data, size));
    if (!notes) return 0;
    for (const auto& n : *notes) {
        if (n.key > 127 || !std::isfinite(n.start) || !std::isfinite(n.duration) || n.start < 0 || n.duration < 0)
            std::abort();
    }
    return 0;
}
