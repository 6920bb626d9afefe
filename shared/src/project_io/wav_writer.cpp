#include "project_io/wav_writer.hpp"

#include "project_io/replace_file.hpp"

#include <bit>
#include <cstring>
#include <limits>

namespace plix::project_io {

namespace {

static_assert(std::endian::native == std::endian::little, "sample bytes are written as stored");

void put_u16(std::vector<std::uint8_t>& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put_u32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put_tag(std::vector<std::uint8_t>& b, const char* tag) { b.insert(b.end(), tag, tag + 4); }

}  // namespace

Result<std::vector<std::uint8_t>> stereo_float_wav_header(std::uint32_t sample_rate, std::uint64_t sample_count) {
    constexpr std::uint64_t max32 = std::numeric_limits<std::uint32_t>::max();
    // Both the data size and the RIFF size (data + 60) must fit 32 bits; larger files would
    // otherwise be written with wrapped sizes that every reader misinterprets.
    if (sample_count > (max32 - (wav_header_size - 8)) / 4)
        return fail("audio too large for a WAV file (" + std::to_string(sample_count) + " samples)");
    if (static_cast<std::uint64_t>(sample_rate) * 8 > max32)
        return fail("sample rate too high for a WAV file (" + std::to_string(sample_rate) + " Hz)");
    const auto data_bytes = static_cast<std::uint32_t>(sample_count * 4);
    std::vector<std::uint8_t> h;
    h.reserve(wav_header_size);
    put_tag(h, "RIFF");
    put_u32(h, data_bytes + static_cast<std::uint32_t>(wav_header_size - 8));
    put_tag(h, "WAVE");
    put_tag(h, "fmt ");
    put_u32(h, 40);
    put_u16(h, 0xFFFE);
    put_u16(h, 2);
    put_u32(h, sample_rate);
    put_u32(h, sample_rate * 8);
    put_u16(h, 8);
    put_u16(h, 32);
    put_u16(h, 22);
    put_u16(h, 32);
    put_u32(h, 3);
    // KSDATAFORMAT_SUBTYPE_IEEE_FLOAT: 00000003-0000-0010-8000-00aa00389b71, GUID byte order.
    static constexpr std::uint8_t subformat[16] = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                                   0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    h.insert(h.end(), subformat, subformat + 16);
    put_tag(h, "data");
    put_u32(h, data_bytes);
    return h;
}

Status write_stereo_float_wav(const std::filesystem::path& destination, std::uint32_t sample_rate,
                              std::span<const float> samples) {
    auto header = stereo_float_wav_header(sample_rate, samples.size());
    if (!header) return std::move(header).take_error();
    // The mode of a new file even over a planted one: a set-user-id file in the project's folder
    // must not stay one once the save has written its audio into it.
    auto options = collected_file;
    options.mode = normal_file_mode();
    AtomicFile out(destination, options);
    if (Status s = out.open(); !s) return s;
    if (Status s = out.write(header->data(), header->size()); !s) return s;
    if (Status s = out.write(samples.data(), samples.size_bytes()); !s) return s;
    return out.commit();
}

}  // namespace plix::project_io
