/*
 * Loads a RIFF/WAVE file whole into memory, walks its chunks and picks out the format fields. The
 * chunk list keeps offsets into the one byte buffer rather than copies, so the samples are decoded
 * from that buffer on each call. A file that fails a check comes back with ok false, so callers
 * test ok before they rely on the rest.
 */
#pragma once
// Reading back what the WAV writer wrote: the chunk list, the format fields and the samples.

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace plix::test {

struct WavChunk {
    std::string id;
    std::uint32_t size = 0;
    std::size_t offset = 0;  // of the chunk's body
};

struct WavFile {
    std::vector<std::uint8_t> bytes;
    std::vector<WavChunk> chunks;
    std::uint16_t format_tag = 0;
    std::uint16_t channels = 0;
    std::uint32_t rate = 0;
    std::uint16_t bits = 0;
    std::uint16_t sub_format = 0;  // extensible only
    bool ok = false;

    // Copied with memcpy because a field may sit at an unaligned offset. The caller must keep at +
    // 4 within the buffer.
    std::uint32_t u32(std::size_t at) const {
        std::uint32_t v;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    }
    std::uint16_t u16(std::size_t at) const {
        std::uint16_t v;
        std::memcpy(&v, bytes.data() + at, 2);
        return v;
    }
    const WavChunk* chunk(const std::string& id) const {
        for (const auto& c : chunks)
            if (c.id == id) return &c;
        return nullptr;
    }
    // Integer samples as signed values, float samples as their values.
    std::vector<double> samples() const {
        std::vector<double> out;
        const auto* d = chunk("data");
        if (!d) return out;
        const std::size_t step = bits / 8;
        for (std::size_t at = d->offset; at + step <= d->offset + d->size; at += step) {
            if (bits == 16) {
                out.push_back(static_cast<std::int16_t>(u16(at)));
            } else if (bits == 24) {
                std::int32_t v = bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16);
                // Extends the sign from bit 23: the bytes FF FF FF give 16777215, less 16777216,
                // which is -1.
                if (v & 0x800000) v -= 0x1000000;
                out.push_back(v);
            } else {
                float f;
                std::memcpy(&f, bytes.data() + at, 4);
                out.push_back(f);
            }
        }
        return out;
    }
};

inline WavFile read_wav(const std::string& path) {
    WavFile w;
    std::ifstream in(path, std::ios::binary);
    w.bytes.assign(std::istreambuf_iterator<char>(in), {});
    if (w.bytes.size() < 12 || std::memcmp(w.bytes.data(), "RIFF", 4) || std::memcmp(w.bytes.data() + 8, "WAVE", 4))
        return w;
    // The RIFF size leaves out its own eight-byte header, so a 444-byte file must say 436.
    if (w.u32(4) + 8 != w.bytes.size()) return w;
    std::size_t at = 12;
    while (at + 8 <= w.bytes.size()) {
        WavChunk c{std::string(reinterpret_cast<const char*>(w.bytes.data() + at), 4), w.u32(at + 4), at + 8};
        w.chunks.push_back(c);
        // Chunk bodies are padded to an even length that the size field does not count: a size of
        // 3 moves on by 12.
        at += 8 + c.size + (c.size & 1u);
    }
    if (const auto* f = w.chunk("fmt ")) {
        w.format_tag = w.u16(f->offset);
        w.channels = w.u16(f->offset + 2);
        w.rate = w.u32(f->offset + 4);
        w.bits = w.u16(f->offset + 14);
        if (f->size >= 40) w.sub_format = w.u16(f->offset + 24);
    }
    // A chunk that claims more than the file holds ends the walk past the end, and a stray tail
    // ends it short. Both leave ok false.
    w.ok = at == w.bytes.size();
    return w;
}

}  // namespace plix::test
