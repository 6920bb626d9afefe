#include "base/utf8.hpp"

namespace plix::utf8 {

std::size_t sequence_length(const unsigned char* p, std::size_t avail, std::size_t& bad) {
    const unsigned char c = p[0];
    if (c < 0x80) return 1;
    std::size_t len;
    unsigned char lo = 0x80, hi = 0xBF;  // the allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0) lo = 0xA0;  // overlong below U+0800
        if (c == 0xED) hi = 0x9F;  // surrogates U+D800..U+DFFF
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0) lo = 0x90;  // overlong below U+10000
        if (c == 0xF4) hi = 0x8F;  // above U+10FFFF
    } else {
        bad = 0;
        return 0;
    }
    for (std::size_t i = 1; i < len; ++i) {
        if (i >= avail) {
            bad = i;
            return 0;
        }
        const unsigned char b = p[i];
        if (b < (i == 1 ? lo : 0x80) || b > (i == 1 ? hi : 0xBF)) {
            bad = i;
            return 0;
        }
    }
    return len;
}

bool valid(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t bad = 0;
    for (std::size_t i = 0; i < n;) {
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        const std::size_t len = sequence_length(p + i, n - i, bad);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

std::string lossy(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::string out;
    out.reserve(n);
    std::size_t bad = 0;
    for (std::size_t i = 0; i < n;) {
        const std::size_t len = sequence_length(p + i, n - i, bad);
        if (len == 0) {
            // The bytes before the one that broke the sequence are replaced as one unit.
            out += "\xEF\xBF\xBD";
            i += bad == 0 ? 1 : bad;
            continue;
        }
        out.append(text.data() + i, len);
        i += len;
    }
    return out;
}

std::string_view cut(std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return text;
    std::size_t end = max_bytes;
    // Back over continuation bytes (at most three) to the start of the character they belong to.
    for (int k = 0; k < 3 && end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80; ++k) --end;
    return text.substr(0, end);
}

}  // namespace plix::utf8
