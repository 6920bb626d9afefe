#include "json/number_format.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

namespace plix::json {
namespace {

// `sci` is std::to_chars scientific shortest output without sign: "D[.DDD]e[+-]XX".
std::size_t layout(char* out, bool negative, const char* sci, std::size_t sci_len, int max_fixed,
                   int min_fraction) {
    char digits[32];
    int n = 0;
    std::size_t i = 0;
    for (; i < sci_len && sci[i] != 'e'; ++i)
        if (sci[i] != '.') digits[n++] = sci[i];
    int exp10 = 0;
    std::from_chars(sci + i + 1 + (sci[i + 1] == '+' ? 1 : 0), sci + sci_len, exp10);
    int k = exp10 - (n - 1);  // value = digits * 10^k
    int kk = n + k;           // position of the decimal point
    char* o = out;
    if (negative) *o++ = '-';
    if (k >= 0 && kk <= max_fixed) {
        std::memcpy(o, digits, n);
        o += n;
        for (int z = 0; z < k; ++z) *o++ = '0';
        *o++ = '.';
        *o++ = '0';
    } else if (kk > 0 && kk <= max_fixed) {
        std::memcpy(o, digits, kk);
        o += kk;
        *o++ = '.';
        std::memcpy(o, digits + kk, n - kk);
        o += n - kk;
    } else if (kk > min_fraction && kk <= 0) {
        *o++ = '0';
        *o++ = '.';
        for (int z = 0; z < -kk; ++z) *o++ = '0';
        std::memcpy(o, digits, n);
        o += n;
    } else {
        *o++ = digits[0];
        if (n > 1) {
            *o++ = '.';
            std::memcpy(o, digits + 1, n - 1);
            o += n - 1;
        }
        *o++ = 'e';
        auto r = std::to_chars(o, o + 8, kk - 1);
        o = r.ptr;
    }
    return static_cast<std::size_t>(o - out);
}

template <class F>
std::size_t format_any(char* out, F v, int max_fixed, int min_fraction) {
    // Well inside the range that the layout writes without an exponent, the shortest fixed text
    // is already the answer (zero included); it needs only the ".0" of an integral value.
    const F magnitude_of_v = std::fabs(v);
    // Below 2^53 (2^24 for 32 bits) every integer part is exact, so no digit of it is made up.
    const F fixed_low = F(1e-4), fixed_high = max_fixed >= 16 ? F(1e15) : F(16777216.0);
    if (magnitude_of_v == F(0) || (magnitude_of_v >= fixed_low && magnitude_of_v < fixed_high)) {
        auto r = std::to_chars(out, out + float_text_capacity, v, std::chars_format::fixed);
        auto n = static_cast<std::size_t>(r.ptr - out);
        if (std::memchr(out, '.', n) == nullptr) {
            out[n++] = '.';
            out[n++] = '0';
        }
        return n;
    }
    bool negative = std::signbit(v);
    F magnitude = negative ? -v : v;
    char sci[48];
    auto r = std::to_chars(sci, sci + sizeof sci, magnitude, std::chars_format::scientific);
    return layout(out, negative, sci, static_cast<std::size_t>(r.ptr - sci), max_fixed, min_fraction);
}

}  // namespace

std::size_t format_f64(char* out, double v) { return format_any(out, v, 16, -5); }
std::size_t format_f32(char* out, float v) { return format_any(out, v, 13, -6); }

std::string format_f64(double v) {
    char buf[float_text_capacity];
    return std::string(buf, format_f64(buf, v));
}
std::string format_f32(float v) {
    char buf[float_text_capacity];
    return std::string(buf, format_f32(buf, v));
}

}  // namespace plix::json
