#pragma once
// A WAV file as the flows read it, to compare what the program wrote or rendered.

#include "flow_run.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace plix::flows {

struct Wav {
    std::uint32_t rate = 0;
    std::uint16_t channels = 0;
    std::uint16_t bits = 0;   // of a stored sample
    bool is_float = false;    // samples stored as floats rather than integers
    std::vector<float> samples;  // interleaved, full scale 1
    std::size_t frames() const { return channels ? samples.size() / channels : 0; }
};

// A WAV file of 16-, 24- or 32-bit integers or 32-bit floats, plain or extensible, read here
// rather than by the program's own reader so that a fault of the writer cannot cancel out.
inline std::optional<Wav> read_wav(const fs::path& p) {
    const std::string b = read_file(p);
    if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0) return std::nullopt;
    auto u16 = [&](std::size_t at) { return std::uint16_t(std::uint8_t(b[at]) | std::uint8_t(b[at + 1]) << 8); };
    auto u32 = [&](std::size_t at) { return std::uint32_t(u16(at)) | std::uint32_t(u16(at + 2)) << 16; };
    Wav w;
    std::uint16_t tag = 0, bits = 0;
    for (std::size_t i = 12; i + 8 <= b.size();) {
        const std::string id = b.substr(i, 4);
        const std::uint32_t size = u32(i + 4);
        if (id == "fmt " && i + 24 <= b.size()) {
            tag = u16(i + 8);
            w.channels = u16(i + 10);
            w.rate = u32(i + 12);
            bits = u16(i + 22);
            if (tag == 0xFFFE && size >= 40 && i + 8 + 26 <= b.size()) tag = u16(i + 8 + 24);
        }
        if (id == "data") {
            const bool is_float = tag == 3 && bits == 32;
            if (!(is_float || (tag == 1 && (bits == 16 || bits == 24 || bits == 32))) || w.channels == 0) return std::nullopt;
            w.bits = bits;
            w.is_float = is_float;
            const std::size_t width = bits / 8;
            const std::size_t end = std::min<std::size_t>(b.size(), i + 8 + size);
            for (std::size_t j = i + 8; j + width <= end; j += width) {
                if (is_float) {
                    float f = 0;
                    const std::uint32_t v = u32(j);
                    std::memcpy(&f, &v, sizeof f);
                    w.samples.push_back(f);
                    continue;
                }
                std::int64_t v = 0;
                for (std::size_t k = 0; k < width; ++k) v |= std::int64_t(std::uint8_t(b[j + k])) << (8 * k);
                const std::int64_t sign = std::int64_t(1) << (bits - 1);
                if (v & sign) v -= sign << 1;
                w.samples.push_back(static_cast<float>(static_cast<double>(v) / static_cast<double>(sign)));
            }
            return w;
        }
        i += 8 + size + (size & 1);
    }
    return std::nullopt;
}

// Interleaved stereo floats as a 32-bit float WAV file, for the outside tools to read.
inline bool write_float_wav(const fs::path& p, const std::vector<float>& stereo, std::uint32_t rate) {
    std::string b;
    auto u16 = [&](std::uint32_t v) { b += char(v & 0xFF), b += char(v >> 8 & 0xFF); };
    auto u32 = [&](std::uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
    const auto data = static_cast<std::uint32_t>(stereo.size() * 4);
    b += "RIFF", u32(36 + data), b += "WAVEfmt ", u32(16), u16(3), u16(2), u32(rate), u32(rate * 8), u16(8), u16(32);
    b += "data", u32(data);
    const std::size_t head = b.size();
    b.resize(head + data);
    std::memcpy(b.data() + head, stereo.data(), data);
    std::ofstream out(p, std::ios::binary);
    out << b;
    return bool(out);
}

}  // namespace plix::flows
