// The sample formats of the device layer: their names and sizes, the text of a stream
// configuration, and the conversion of the engine's float output into each. Standard library
// only: every build's output path, the Windows one included, shares this one conversion.

#include "backend/device_layer.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace plix::backend {
namespace {

// The limits are compared before the cast because casting an out-of-range double to an integer is
// undefined. In-range values are cut toward zero. For int64_t the upper limit rounds up to 2^63 as
// a double, so the test must be >= and not >.
template <class Int>
Int saturate(double v) noexcept {
    if (std::isnan(v)) return 0;
    constexpr double lo = static_cast<double>(std::numeric_limits<Int>::min());
    constexpr double hi = static_cast<double>(std::numeric_limits<Int>::max());
    if (v <= lo) return std::numeric_limits<Int>::min();
    if (v >= hi) return std::numeric_limits<Int>::max();
    return static_cast<Int>(v);
}

// Full scale is 2^23, one past the largest 24-bit value: unlimited, a full positive swing would
// read as a full negative one in the device's 24 bits.
int32_t saturate24(double v) noexcept {
    // NaN would pass through std::clamp unchanged, and casting it is undefined.
    if (std::isnan(v)) return 0;
    return static_cast<int32_t>(std::clamp(v, -8388608.0, 8388607.0));
}

// Widening to double first keeps the later scaling to 32 and 64 bits exact. NaN comes out as NaN,
// so callers test for it themselves.
double clamp1(float s) noexcept { return std::clamp(static_cast<double>(s), -1.0, 1.0); }

// Copies bytes, so out needs no particular alignment. The index counts samples, not bytes.
template <class T>
void store(void* out, size_t i, T v) noexcept {
    std::memcpy(static_cast<char*>(out) + i * sizeof(T), &v, sizeof(T));
}

}  // namespace

// The buffer at out must hold in.size() times sample_format_bytes(format) bytes. f32 is copied as
// it is, without limiting; the other formats are limited to the range -1 to 1 first. NaN survives
// in the two float formats and becomes silence in the integer ones.
void convert_samples(std::span<const float> in, void* out, SampleFormat format) noexcept {
    const size_t n = in.size();
    switch (format) {
        case SampleFormat::f32: std::memcpy(out, in.data(), n * sizeof(float)); return;
        case SampleFormat::f64:
            for (size_t i = 0; i < n; ++i) store<double>(out, i, clamp1(in[i]));
            return;
        default: break;
    }
    for (size_t i = 0; i < n; ++i) {
        const double c = clamp1(in[i]);
        const bool nan = std::isnan(in[i]);
        switch (format) {
            case SampleFormat::i8: store<int8_t>(out, i, saturate<int8_t>(nan ? 0 : c * 128.0)); break;
            case SampleFormat::i16: store<int16_t>(out, i, saturate<int16_t>(nan ? 0 : c * 32768.0)); break;
            case SampleFormat::i24: store<int32_t>(out, i, saturate24(nan ? 0 : c * 8388608.0)); break;
            case SampleFormat::i32: store<int32_t>(out, i, saturate<int32_t>(nan ? 0 : c * 2147483648.0)); break;
            case SampleFormat::i64:
                store<int64_t>(out, i, saturate<int64_t>(nan ? 0 : c * 9223372036854775808.0));
                break;
            case SampleFormat::u8:
                // Unsigned formats are the signed value moved up by half the range: -1.0 gives 0,
                // silence 128, and 1.0 saturates to 127 and gives 255.
                store<uint8_t>(out, i, static_cast<uint8_t>(saturate<int8_t>(nan ? 0 : c * 128.0) + 128));
                break;
            case SampleFormat::u16:
                store<uint16_t>(out, i, static_cast<uint16_t>(saturate<int16_t>(nan ? 0 : c * 32768.0) + 32768));
                break;
            case SampleFormat::u24:
                // The 24-bit value sits in a 32-bit slot, from 0 to 16777215.
                store<uint32_t>(out, i,
                                static_cast<uint32_t>(saturate24(nan ? 0 : c * 8388608.0) + 8388608));
                break;
            case SampleFormat::u32:
                // The sum is made in 64 bits, since adding 2^31 to a positive sample would
                // overflow an int32_t.
                store<uint32_t>(out, i,
                                static_cast<uint32_t>(static_cast<int64_t>(saturate<int32_t>(nan ? 0 : c * 2147483648.0)) +
                                                      2147483648LL));
                break;
            case SampleFormat::u64:
                // The offset is added in unsigned arithmetic, which wraps by definition: the
                // lowest sample converts to 2^63, and adding 2^63 gives 0.
                store<uint64_t>(out, i,
                                static_cast<uint64_t>(saturate<int64_t>(nan ? 0 : c * 9223372036854775808.0)) +
                                    (uint64_t{1} << 63));
                break;
            default: break;
        }
    }
}

const char* sample_format_name(SampleFormat f) noexcept {
    // There is no default label, so a compiler that checks switches can point out a newly added
    // format.
    switch (f) {
        case SampleFormat::i8: return "i8";
        case SampleFormat::i16: return "i16";
        case SampleFormat::i24: return "i24";
        case SampleFormat::i32: return "i32";
        case SampleFormat::i64: return "i64";
        case SampleFormat::u8: return "u8";
        case SampleFormat::u16: return "u16";
        case SampleFormat::u24: return "u24";
        case SampleFormat::u32: return "u32";
        case SampleFormat::u64: return "u64";
        case SampleFormat::f32: return "f32";
        case SampleFormat::f64: return "f64";
    }
    return "?";
}

// These sizes must agree with the types convert_samples stores. The default covers the 32-bit
// formats and also i24 and u24, which take four bytes each.
size_t sample_format_bytes(SampleFormat f) noexcept {
    switch (f) {
        case SampleFormat::i8:
        case SampleFormat::u8: return 1;
        case SampleFormat::i16:
        case SampleFormat::u16: return 2;
        case SampleFormat::i64:
        case SampleFormat::u64:
        case SampleFormat::f64: return 8;
        default: return 4;
    }
}

// Without a buffer size, stereo at 48000 ends in "buffer_size: Default }"; with 256 frames it ends
// in "buffer_size: Fixed(256) }".
std::string describe(const StreamConfig& c) {
    return "StreamConfig { channels: " + std::to_string(c.channels) + ", sample_rate: " + std::to_string(c.sample_rate) +
           ", buffer_size: " + (c.buffer_size ? "Fixed(" + std::to_string(*c.buffer_size) + ")" : std::string("Default")) +
           " }";
}

}  // namespace plix::backend
