#pragma once
// Compact binary serialisation: little-endian fixed-width numbers, IEEE 754 floats, a boolean
// as one byte 0 or 1, an optional value as a tag byte (0 absent, 1 present) followed by the
// value when present, an enumeration as its variant index (unsigned 32-bit), and a sequence or
// string as an unsigned 64-bit count followed by its elements.
//
// The decoder reads from a borrowed byte span and keeps the first failure; every read returns
// false once anything failed, so a record decoder can read field after field and check once.
// Counts come from the data: reserve with `capped_reserve` so that a corrupt count cannot force
// a large allocation, and let the list grow only as elements are actually read.

#include "base/result.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace plix::binary {

// At most this many bytes are reserved in advance for one sequence.
inline constexpr std::size_t max_reserve_bytes = std::size_t{1} << 20;

// min(count, max_reserve_bytes / element_bytes): the number of elements to reserve.
constexpr std::size_t capped_reserve(std::uint64_t count, std::size_t element_bytes) {
    std::size_t cap = max_reserve_bytes / (element_bytes == 0 ? 1 : element_bytes);
    return count < cap ? static_cast<std::size_t>(count) : cap;
}

class Encoder {
public:
    void u8(std::uint8_t v) { bytes_.push_back(v); }
    void u16(std::uint16_t v) { put(v, 2); }
    void u32(std::uint32_t v) { put(v, 4); }
    void u64(std::uint64_t v) { put(v, 8); }
    void i8(std::int8_t v) { u8(static_cast<std::uint8_t>(v)); }
    void i16(std::int16_t v) { u16(static_cast<std::uint16_t>(v)); }
    void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
    void i64(std::int64_t v) { u64(static_cast<std::uint64_t>(v)); }
    void f32(float v);
    void f64(double v);
    void boolean(bool v) { u8(v ? 1 : 0); }
    void option_tag(bool present) { u8(present ? 1 : 0); }
    void variant_index(std::uint32_t index) { u32(index); }
    void count(std::uint64_t n) { u64(n); }
    void string(std::string_view s);               // count, then the UTF-8 bytes
    void byte_sequence(std::span<const std::uint8_t> b);  // count, then the bytes
    void raw(std::span<const std::uint8_t> b) { bytes_.insert(bytes_.end(), b.begin(), b.end()); }

    // Optional value: the tag, then `write(value)` when present.
    template <class T, class F>
    void optional(const std::optional<T>& v, F&& write) {
        option_tag(v.has_value());
        if (v) write(*v);
    }
    // Sequence: the count, then `write(element)` for each.
    template <class T, class F>
    void sequence(const std::vector<T>& v, F&& write) {
        count(v.size());
        for (const auto& e : v) write(e);
    }

    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    std::vector<std::uint8_t> take() { return std::move(bytes_); }

private:
    void put(std::uint64_t v, int width) {
        for (int i = 0; i < width; ++i) bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    std::vector<std::uint8_t> bytes_;
};

class Decoder {
public:
    explicit Decoder(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::size_t position() const { return pos_; }
    std::size_t remaining() const { return bytes_.size() - pos_; }
    bool at_end() const { return pos_ == bytes_.size(); }

    bool failed() const { return failed_; }
    const std::string& error() const { return error_; }
    // The first failure as a Status.
    Status status() const;
    // Records a failure of the caller's own (the first one wins); returns false.
    bool fail(std::string message);

    bool u8(std::uint8_t& out);
    bool u16(std::uint16_t& out);
    bool u32(std::uint32_t& out);
    bool u64(std::uint64_t& out);
    bool i8(std::int8_t& out);
    bool i16(std::int16_t& out);
    bool i32(std::int32_t& out);
    bool i64(std::int64_t& out);
    bool f32(float& out);
    bool f64(double& out);
    // Fails on a byte other than 0 or 1: "invalid value: integer `2`, expected a boolean".
    bool boolean(bool& out);
    // The tag byte of an optional value; fails on a byte other than 0 or 1.
    bool option_tag(bool& present);
    // Fails on index >= variant_count: "invalid value: integer `9`, expected variant index
    // 0 <= i < 9".
    bool variant_index(std::uint32_t variant_count, std::uint32_t& out);
    bool count(std::uint64_t& out);
    bool string(std::string& out);  // also checks UTF-8
    bool byte_sequence(std::vector<std::uint8_t>& out);

    template <class T, class F>
    bool optional(std::optional<T>& out, F&& read) {
        bool present = false;
        if (!option_tag(present)) return false;
        if (!present) {
            out.reset();
            return true;
        }
        T v{};
        if (!read(v)) return false;
        out = std::move(v);
        return true;
    }
    // Count, then `read(element)` for each; reserves at most max_reserve_bytes up front
    // (`element_bytes` is the encoded or in-memory size used for the cap).
    template <class T, class F>
    bool sequence(std::vector<T>& out, F&& read, std::size_t element_bytes = sizeof(T)) {
        std::uint64_t n = 0;
        if (!count(n)) return false;
        std::vector<T> items;
        items.reserve(capped_reserve(n, element_bytes));
        for (std::uint64_t i = 0; i < n; ++i) {
            T v{};
            if (!read(v)) return false;
            items.push_back(std::move(v));
        }
        out = std::move(items);
        return true;
    }

private:
    bool take(std::size_t n, const std::uint8_t*& p);
    std::uint64_t get(const std::uint8_t* p, int width) const {
        std::uint64_t v = 0;
        for (int i = 0; i < width; ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
        return v;
    }

    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
    bool failed_ = false;
    std::string error_;
};

}  // namespace plix::binary
