/*
 * Writes and reads a binary format of fixed-width numbers, tags and length-prefixed strings and
 * byte runs. Decoder reads go through take, which checks the bounds and advances the position. The
 * first failure sticks: later reads return false and leave their output alone, so a caller can
 * chain reads and look at status once at the end.
 */
#include "binary/codec.hpp"

#include "base/utf8.hpp"

#include <fmt/core.h>

#include <bit>
#include <cstring>

namespace plix::binary {

// Floats travel as their exact bit pattern, so negative zero and NaN payloads are kept.
void Encoder::f32(float v) { u32(std::bit_cast<std::uint32_t>(v)); }
void Encoder::f64(double v) { u64(std::bit_cast<std::uint64_t>(v)); }

void Encoder::string(std::string_view s) {
    count(s.size());
    bytes_.insert(bytes_.end(), reinterpret_cast<const std::uint8_t*>(s.data()),
                  reinterpret_cast<const std::uint8_t*>(s.data()) + s.size());
}

void Encoder::byte_sequence(std::span<const std::uint8_t> b) {
    count(b.size());
    raw(b);
}

Status Decoder::status() const {
    // Qualified because the member fail would otherwise hide the function that builds an Error.
    if (failed_) return plix::fail(error_);
    return {};
}

// Keeps only the first message, the one nearest the cause, and returns false so that readers can
// write `return fail(...)`.
bool Decoder::fail(std::string message) {
    if (!failed_) {
        failed_ = true;
        error_ = std::move(message);
    }
    return false;
}

bool Decoder::take(std::size_t n, const std::uint8_t*& p) {
    if (failed_) return false;
    // Compares with what is left rather than computing pos_ + n, which could wrap for a huge n;
    // pos_ never passes the size, so the subtraction cannot.
    if (bytes_.size() - pos_ < n) {
        return fail(fmt::format("unexpected end of data: {} bytes needed at offset {}, {} left", n, pos_,
                                bytes_.size() - pos_));
    }
    p = bytes_.data() + pos_;
    pos_ += n;
    return true;
}

bool Decoder::u8(std::uint8_t& out) {
    const std::uint8_t* p;
    if (!take(1, p)) return false;
    out = p[0];
    return true;
}
bool Decoder::u16(std::uint16_t& out) {
    const std::uint8_t* p;
    if (!take(2, p)) return false;
    out = static_cast<std::uint16_t>(get(p, 2));
    return true;
}
bool Decoder::u32(std::uint32_t& out) {
    const std::uint8_t* p;
    if (!take(4, p)) return false;
    out = static_cast<std::uint32_t>(get(p, 4));
    return true;
}
bool Decoder::u64(std::uint64_t& out) {
    const std::uint8_t* p;
    if (!take(8, p)) return false;
    out = get(p, 8);
    return true;
}
bool Decoder::i8(std::int8_t& out) {
    std::uint8_t v;
    if (!u8(v)) return false;
    out = static_cast<std::int8_t>(v);
    return true;
}
bool Decoder::i16(std::int16_t& out) {
    std::uint16_t v;
    if (!u16(v)) return false;
    out = static_cast<std::int16_t>(v);
    return true;
}
bool Decoder::i32(std::int32_t& out) {
    std::uint32_t v;
    if (!u32(v)) return false;
    out = static_cast<std::int32_t>(v);
    return true;
}
bool Decoder::i64(std::int64_t& out) {
    std::uint64_t v;
    if (!u64(v)) return false;
    out = static_cast<std::int64_t>(v);
    return true;
}
bool Decoder::f32(float& out) {
    std::uint32_t v;
    if (!u32(v)) return false;
    out = std::bit_cast<float>(v);
    return true;
}
bool Decoder::f64(double& out) {
    std::uint64_t v;
    if (!u64(v)) return false;
    out = std::bit_cast<double>(v);
    return true;
}

bool Decoder::boolean(bool& out) {
    std::uint8_t v;
    if (!u8(v)) return false;
    // Values above 1 are refused, not read as true. The byte has been consumed by then, but the
    // sticky failure stops further reads.
    if (v > 1) return fail(fmt::format("invalid value: integer `{}`, expected a boolean", v));
    out = v == 1;
    return true;
}

// Reads the tag alone; when present comes out true, the caller reads the value that follows.
bool Decoder::option_tag(bool& present) {
    std::uint8_t v;
    if (!u8(v)) return false;
    if (v > 1) return fail(fmt::format("invalid value: integer `{}`, expected an option tag 0 or 1", v));
    present = v == 1;
    return true;
}

bool Decoder::variant_index(std::uint32_t variant_count, std::uint32_t& out) {
    std::uint32_t v;
    if (!u32(v)) return false;
    // With a variant_count of 3, indices 0 to 2 pass; out is written only after the check, so it
    // never receives an index outside the range.
    if (v >= variant_count) {
        return fail(fmt::format("invalid value: integer `{}`, expected variant index 0 <= i < {}", v, variant_count));
    }
    out = v;
    return true;
}

bool Decoder::count(std::uint64_t& out) { return u64(out); }


bool Decoder::string(std::string& out) {
    std::uint64_t n;
    if (!count(n)) return false;
    // The length comes from the data, so it is checked in 64 bits before it is narrowed to size_t
    // or any memory is reserved. The offset is that of the text after its 8-byte count: a 10-byte
    // buffer announcing 5 bytes fails at offset 8 with 2 left.
    if (n > remaining()) return fail(fmt::format("unexpected end of data: string of {} bytes at offset {}, {} left", n, pos_, remaining()));
    const std::uint8_t* p;
    if (!take(static_cast<std::size_t>(n), p)) return false;
    // Checked before the assignment, so out keeps its old text when the bytes are not UTF-8.
    if (!utf8::valid(std::string_view(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n)))) return fail("invalid UTF-8 in string");
    out.assign(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
    return true;
}

bool Decoder::byte_sequence(std::vector<std::uint8_t>& out) {
    std::uint64_t n;
    if (!count(n)) return false;
    // The same check before narrowing and allocating as in string; the content itself is not
    // restricted.
    if (n > remaining()) return fail(fmt::format("unexpected end of data: {} bytes needed at offset {}, {} left", n, pos_, remaining()));
    const std::uint8_t* p;
    if (!take(static_cast<std::size_t>(n), p)) return false;
    out.assign(p, p + n);
    return true;
}

}  // namespace plix::binary
