/*
 * Creates, reads and writes UUIDs as 16 bytes in text order. parse strips the wrapping of the
 * longer forms and leaves the digits to parse_digits, passing along how many characters it removed
 * so that error positions refer to the caller's text.
 */
#include "base/uuid.hpp"

#include <fmt/core.h>

#include <random>
#include <sys/random.h>

namespace plix {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

Error parse_error(std::string_view reason) { return fail(fmt::format("UUID parsing failed: {}", reason)); }

// Reads 32 hex digits from `s`, allowing hyphens only at the standard group boundaries when
// `hyphenated` is set.
Result<Uuid> parse_digits(std::string_view s, bool hyphenated, std::size_t offset) {
    // Only parse calls this, with 36 characters when hyphenated and 32 otherwise; both leave
    // exactly 32 digits, which fill the 16 bytes.
    Uuid u;
    int nibble = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (hyphenated && (i == 8 || i == 13 || i == 18 || i == 23)) {
            if (c != '-') {
                // Positions count from 1 in the full text: a bad character at i = 0 inside braces
                // (offset 1) is reported at 2.
                return parse_error(fmt::format("invalid group separator: expected `-`, found `{}` at {}", c, offset + i + 1));
            }
            continue;
        }
        int v = hex_value(c);
        if (v < 0) {
            return parse_error(fmt::format("invalid character: expected [0-9a-fA-F-], found `{}` at {}", c, offset + i + 1));
        }
        // The even digit assigns the high half and the odd one is merged in: "4f" gives 0x40, then
        // 0x4f.
        if (nibble % 2 == 0) u.bytes[nibble / 2] = static_cast<std::uint8_t>(v << 4);
        else u.bytes[nibble / 2] |= static_cast<std::uint8_t>(v);
        ++nibble;
    }
    return u;
}

}  // namespace

Uuid Uuid::new_v4() {
    Uuid u;
    std::size_t got = 0;
    while (got < u.bytes.size()) {
        // getrandom may return fewer bytes than asked, so the loop continues from where it
        // stopped.
        ssize_t n = getrandom(u.bytes.data() + got, u.bytes.size() - got, 0);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got < u.bytes.size()) {
        std::random_device rd;
        // The fallback refills all the bytes, including those already received.
        for (auto& b : u.bytes) b = static_cast<std::uint8_t>(rd());
    }
    // Puts version 4 in the high half of byte 6 and the variant bits 10 at the top of byte 8: 0xab
    // becomes 0x4b, and 0xff becomes 0xbf.
    u.bytes[6] = static_cast<std::uint8_t>((u.bytes[6] & 0x0f) | 0x40);
    u.bytes[8] = static_cast<std::uint8_t>((u.bytes[8] & 0x3f) | 0x80);
    return u;
}

Result<Uuid> Uuid::parse(std::string_view text) {
    std::size_t offset = 0;
    std::string_view s = text;
    if (s.size() >= 9 && s.substr(0, 9) == "urn:uuid:") {
        s.remove_prefix(9);
        offset = 9;
    } else if (!s.empty() && s.front() == '{') {
        if (s.size() != 38 || s.back() != '}') {
            return parse_error(fmt::format("invalid braced form: expected 38 characters, found {}", text.size()));
        }
        s = s.substr(1, 36);
        offset = 1;
    }
    if (s.size() == 36) return parse_digits(s, true, offset);
    // Bare digits are accepted only without a prefix; after "urn:uuid:" the hyphenated form is
    // required.
    if (s.size() == 32 && offset == 0) return parse_digits(s, false, 0);
    return parse_error(fmt::format("invalid length: expected 32 or 36 characters, found {}", s.size()));
}

bool Uuid::is_nil() const {
    for (auto b : bytes)
        if (b) return false;
    return true;
}

void Uuid::format_into(char* out) const {
    static constexpr char digits[] = "0123456789abcdef";
    int o = 0;
    for (int i = 0; i < 16; ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 land at text positions 8, 13, 18 and 23, where
        // parse_digits expects them.
        if (i == 4 || i == 6 || i == 8 || i == 10) out[o++] = '-';
        out[o++] = digits[bytes[i] >> 4];
        out[o++] = digits[bytes[i] & 15];
    }
}

std::string Uuid::to_string() const {
    std::string s(36, '\0');
    format_into(s.data());
    return s;
}

}  // namespace plix
