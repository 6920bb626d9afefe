/*
 * Turns bytes into base64 text and back, 24 bits at a time: three bytes and four symbols are two
 * cuts of the same value. Both directions rest on one symbol table, from which the reverse lookup
 * is computed at compile time, so the two cannot disagree. Decoding stops with an error at the
 * first fault and drops the bytes gathered so far.
 */
#include "base/base64.hpp"

#include <fmt/format.h>

#include <array>

namespace plix::base64 {

namespace {
constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps a byte to its 6-bit value, or to -1 outside the alphabet. "=" gets -1 too, so padding has
// to be recognised before the lookup.
constexpr std::array<std::int8_t, 256> reverse_table() {
    std::array<std::int8_t, 256> t{};
    for (auto& v : t) v = -1;
    for (int i = 0; i < 64; ++i) t[static_cast<std::uint8_t>(alphabet[i])] = static_cast<std::int8_t>(i);
    return t;
}
constexpr auto reverse = reverse_table();
}  // namespace

std::string encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        std::uint32_t v = (std::uint32_t(bytes[i]) << 16) | (std::uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    // One byte left over gives two symbols: 0x4D is widened to 0x4D0000, whose top two six-bit
    // groups are 19 and 16, hence "TQ==".
    const std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        std::uint32_t v = std::uint32_t(bytes[i]) << 16;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        std::uint32_t v = (std::uint32_t(bytes[i]) << 16) | (std::uint32_t(bytes[i + 1]) << 8);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

Result<std::vector<std::uint8_t>> decode(std::string_view text) {
    // Empty text passes and decodes to no bytes.
    if (text.size() % 4 != 0) return fail(fmt::format("Invalid input length {}", text.size()));
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int pad = 0;
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const char c = text[i + k];
            if (c == '=' && last && k >= 2) {
                // Padding only at the end, and nothing but padding after the first "=".
                if (k == 2 && text[i + 3] != '=')
                    return fail(fmt::format("Invalid byte {}, offset {}.", int(std::uint8_t(c)), i + k));
                ++pad;
                // Shifting for padding as well keeps the first byte at bits 16 to 23, as in a full
                // group.
                v <<= 6;
                continue;
            }
            const std::int8_t r = reverse[static_cast<std::uint8_t>(c)];
            if (r < 0 || pad > 0) return fail(fmt::format("Invalid byte {}, offset {}.", int(std::uint8_t(c)), i + k));
            v = (v << 6) | static_cast<std::uint32_t>(r);
        }
        // "TQ==" gives 0x4D0000 with pad 2, so only 0x4D is kept; "TR==" gives 0x4D1000 and is
        // refused below.
        out.push_back(static_cast<std::uint8_t>(v >> 16));
        if (pad < 2) out.push_back(static_cast<std::uint8_t>(v >> 8));
        if (pad < 1) out.push_back(static_cast<std::uint8_t>(v));
        // Bits under the padding must be zero, or two texts would decode alike.
        if ((pad == 1 && (v & 0xFF) != 0) || (pad == 2 && (v & 0xFFFF) != 0))
            return fail(fmt::format("Invalid last symbol {}, offset {}.", int(std::uint8_t(text[i + 3 - pad])),
                                    i + 3 - pad));
    }
    return out;
}


}  // namespace plix::base64
