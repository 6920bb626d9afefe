#pragma once
// 128-bit identifiers. Written as 36-character lower-case hyphenated text; read from that form,
// from 32 bare hexadecimal digits, from the braced form and from the "urn:uuid:" form.

#include "base/result.hpp"

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace plix {

struct Uuid {
    std::array<std::uint8_t, 16> bytes{};

    static Uuid nil() { return Uuid{}; }
    // Random version 4 (RFC 9562) from the system's random source.
    static Uuid new_v4();
    // Accepts the four textual forms; fails with "UUID parsing failed: {reason}".
    static Result<Uuid> parse(std::string_view text);

    bool is_nil() const;
    std::string to_string() const;  // "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx", lower case
    // Writes the 36 characters into `out` (no terminator).
    void format_into(char* out) const;

    friend bool operator==(const Uuid&, const Uuid&) = default;
    friend auto operator<=>(const Uuid&, const Uuid&) = default;
};

}  // namespace plix

template <>
struct std::hash<plix::Uuid> {
    std::size_t operator()(const plix::Uuid& u) const noexcept {
        std::uint64_t a = 0, b = 0;
        for (int i = 0; i < 8; ++i) a = (a << 8) | u.bytes[i];
        for (int i = 8; i < 16; ++i) b = (b << 8) | u.bytes[i];
        return static_cast<std::size_t>(a ^ (b * 0x9e3779b97f4a7c15ULL));
    }
};
