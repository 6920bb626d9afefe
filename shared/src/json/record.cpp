/*
 * Holds the non-template half of the record framework: it turns number tokens and key strings into
 * range-checked values, builds the error messages, and steps through the containers that carry
 * enumeration names and tags. The codec templates call these functions with the limits and type
 * name of the target, so one body serves integers of different widths. State lives in the Reader
 * passed in: its position, its nesting depth and its single error message. The failure helpers
 * return what `fail_at` returns, so a caller can record the message and leave in one statement.
 * Offsets in messages point at the last byte of the offending token, which is why they are taken
 * right after that token is read.
 */
#include "json/record.hpp"

#include "json/number_format.hpp"

#include <fmt/core.h>

#include <charconv>
#include <cmath>

namespace plix::json {

// Call it after the top-level value has been read. `peek` steps over white space, so `5 ` passes
// and `5 x` fails at the `x`.
bool finish_document(Reader& r) {
    if (r.failed()) return false;
    if (r.peek() != Kind::end) return r.fail_here("trailing characters");
    return true;
}

// The key is written even without a colour, so the member is present in the output either way.
void write_color_field(Writer& w, const std::optional<Color>& color) {
    w.key("color");
    if (color) Codec<Color>::write(w, *color);
    else w.null();
}

namespace detail {

bool fail_invalid_type_text(Reader& r, std::size_t offset, std::string_view found, std::string_view expected) {
    return r.fail_at(offset, fmt::format("invalid type: {}, expected {}", found, expected));
}

static bool fail_invalid_value(Reader& r, std::size_t offset, std::string_view found, std::string_view expected) {
    return r.fail_at(offset, fmt::format("invalid value: {}, expected {}", found, expected));
}

// `max` is the limit of the target type and `name` the word for it in messages. With max 255 and
// name "u8", 256 is an invalid value, while a string is an invalid type. `out` is set on success
// only.
bool read_unsigned(Reader& r, std::uint64_t max, std::string_view name, std::uint64_t& out) {
    if (r.peek() != Kind::number) return r.fail_invalid_type(name);
    Number n;
    if (!r.read_number(n)) return false;
    // The reader now stands just past the number, so one back is its last digit.
    std::size_t at = r.pos() - 1;
    switch (n.type) {
        case Number::Type::floating:
            // An integer too large for any width is out of range, not of another kind.
            if (n.big_integer)
                return fail_invalid_value(r, at, fmt::format("integer `{}`", r.text().substr(n.begin, n.end - n.begin)), name);
            // A floating token is refused whatever its value; there is no rounding to an integer.
            return fail_invalid_type_text(r, at, fmt::format("floating point `{}`", format_f64(n.f)), name);
        case Number::Type::signed_int:
            // A signed token of value zero still fits an unsigned type; the others are below its
            // range.
            if (n.i == 0) {
                out = 0;
                return true;
            }
            return fail_invalid_value(r, at, fmt::format("integer `{}`", n.i), name);
        case Number::Type::unsigned_int:
            if (n.u > max) return fail_invalid_value(r, at, fmt::format("integer `{}`", n.u), name);
            out = n.u;
            return true;
    }
    return false;
}

bool read_signed(Reader& r, std::int64_t min, std::int64_t max, std::string_view name, std::int64_t& out) {
    if (r.peek() != Kind::number) return r.fail_invalid_type(name);
    Number n;
    if (!r.read_number(n)) return false;
    std::size_t at = r.pos() - 1;
    switch (n.type) {
        case Number::Type::floating:
            // An integer too large for any width is out of range, not of another kind.
            if (n.big_integer)
                return fail_invalid_value(r, at, fmt::format("integer `{}`", r.text().substr(n.begin, n.end - n.begin)), name);
            return fail_invalid_type_text(r, at, fmt::format("floating point `{}`", format_f64(n.f)), name);
        case Number::Type::signed_int:
            // The lower bound is enough here because signed tokens are negative: for i8, -128
            // passes and -129 fails.
            if (n.i < min) return fail_invalid_value(r, at, fmt::format("integer `{}`", n.i), name);
            out = n.i;
            return true;
        case Number::Type::unsigned_int:
            // Compared as unsigned before the cast below; a value above the signed 64-bit range
            // would otherwise turn negative and slip past the check.
            if (n.u > static_cast<std::uint64_t>(max))
                return fail_invalid_value(r, at, fmt::format("integer `{}`", n.u), name);
            out = static_cast<std::int64_t>(n.u);
            return true;
    }
    return false;
}

bool read_f64(Reader& r, double& out) {
    if (r.peek() != Kind::number) return r.fail_invalid_type("f64");
    Number n;
    if (!r.read_number(n)) return false;
    // `f` is filled for integer tokens too, so `5` reads as 5.0.
    out = n.f;
    return true;
}

bool read_f32(Reader& r, float& out) {
    if (r.peek() != Kind::number) return r.fail_invalid_type("f32");
    Number n;
    if (!r.read_number(n)) return false;
    switch (n.type) {
        case Number::Type::unsigned_int: out = static_cast<float>(n.u); return true;
        // An integer zero has no sign, so zero is taken from the double, which can hold -0.0.
        case Number::Type::signed_int: out = n.i == 0 ? static_cast<float>(n.f) : static_cast<float>(n.i); return true;
        case Number::Type::floating: break;
    }
    // The nearest 32-bit value of the text itself (not of its 64-bit rounding). Few digits and a
    // small power of ten: both are exact floats, and one float operation rounds once, correctly.
    const char* s = r.text().data();
    // 2^24 is the limit up to which every integer is an exact float, and 10^10 is exact as well
    // because 5^10 = 9765625 lies below it. Mantissa 25 with exp10 -1 gives 25 / 10 = 2.5. Raising
    // either limit would bring in a second rounding.
    if (n.exact && n.mantissa <= (1u << 24) && n.exp10 >= -10 && n.exp10 <= 10) {
        static constexpr float powers[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
        const float m = static_cast<float>(n.mantissa);
        const float f = n.exp10 < 0 ? m / powers[-n.exp10] : m * powers[n.exp10];
        // The mantissa is unsigned, so the sign comes from the text; this also keeps the minus of
        // a negative zero.
        out = s[n.begin] == '-' ? -f : f;
        return true;
    }
    float f = 0.0f;
    auto res = std::from_chars(s + n.begin, s + n.end, f);
    // `from_chars` reports overflow and underflow with the same code and leaves `f` untouched, so
    // the double tells them apart: 1e39 is an error, 1e-50 becomes 0.
    if (res.ec == std::errc::result_out_of_range) {
        if (std::fabs(n.f) > 1.0) {
            // Beyond the 32-bit range: infinity would be written as null and never load again.
            return fail_invalid_value(r, r.pos() - 1, fmt::format("floating point `{}`", format_f64(n.f)), "f32");
        }
        f = static_cast<float>(n.f);  // underflow: zero or the nearest tiny value
    }
    out = f;
    return true;
}

bool read_uuid(Reader& r, Uuid& out) {
    if (r.peek() != Kind::string) return r.fail_invalid_type("a UUID string");
    std::string_view text;
    std::string scratch;
    if (!r.read_string(text, scratch)) return false;
    auto parsed = Uuid::parse(text);
    if (!parsed) return r.fail_after(parsed.error());
    out = *parsed;
    return true;
}

void write_uuid(Writer& w, const Uuid& u) {
    // The 36 characters of a UUID between two quotes, at indexes 0 and 37. There is no terminator,
    // so the length must be passed along.
    char buf[38];
    buf[0] = '"';
    u.format_into(buf + 1);
    buf[37] = '"';
    w.raw_value(std::string_view(buf, 38));
}

// An empty string is not a number, so an empty map key is reported as a wrong type.
static bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

bool parse_unsigned_key(Reader& r, std::string_view key, std::uint64_t max, std::string_view name, std::uint64_t& out) {
    // A negative number is a number out of range, not a key of the wrong kind.
    if (key.size() > 1 && key.front() == '-' && all_digits(key.substr(1)))
        return fail_invalid_value(r, r.key_end(), fmt::format("integer `{}`", key), name);
    // This test has to come before `from_chars`, which stops at the first non-digit and would read
    // `12x` as 12.
    if (!all_digits(key)) return fail_invalid_type_text(r, r.key_end(), fmt::format("string \"{}\"", key), name);
    std::uint64_t v = 0;
    auto res = std::from_chars(key.data(), key.data() + key.size(), v);
    // The error code catches keys beyond 64 bits, `max` the narrower types: "300" parses but is
    // too large for u8.
    if (res.ec != std::errc() || v > max) return fail_invalid_value(r, r.key_end(), fmt::format("integer `{}`", key), name);
    out = v;
    return true;
}

bool parse_signed_key(Reader& r, std::string_view key, std::int64_t min, std::int64_t max, std::string_view name,
                      std::int64_t& out) {
    std::string_view digits = key;
    // Just one minus is dropped, so "-" and "--5" fail the digit test.
    if (!digits.empty() && digits.front() == '-') digits.remove_prefix(1);
    if (!all_digits(digits)) return fail_invalid_type_text(r, r.key_end(), fmt::format("string \"{}\"", key), name);
    std::int64_t v = 0;
    // Parses the whole key, sign included: the digits of the smallest 64-bit value would overflow
    // if they were read first and negated afterwards.
    auto res = std::from_chars(key.data(), key.data() + key.size(), v);
    if (res.ec != std::errc() || v < min || v > max)
        return fail_invalid_value(r, r.key_end(), fmt::format("integer `{}`", key), name);
    out = v;
    return true;
}

bool parse_uuid_key(Reader& r, std::string_view key, Uuid& out) {
    auto parsed = Uuid::parse(key);
    // The reader has already moved past the colon, so the error uses the saved key offset.
    if (!parsed) return r.fail_at(r.key_end(), parsed.error());
    out = *parsed;
    return true;
}

std::string variant_list(const std::vector<std::string_view>& names) {
    if (names.empty()) return "there are no variants";
    if (names.size() == 1) return fmt::format("`{}`", names[0]);
    if (names.size() == 2) return fmt::format("`{}` or `{}`", names[0], names[1]);
    std::string s = "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) s += ", ";
        s += '`';
        s += names[i];
        s += '`';
    }
    return s;
}

std::string with_elements(std::string_view description, std::size_t count) {
    return fmt::format("{} with {} {}", description, count, count == 1 ? "element" : "elements");
}

bool fail_unknown_variant(Reader& r, std::size_t offset, std::string_view name, const std::string& expected) {
    return r.fail_at(offset, fmt::format("unknown variant `{}`, expected {}", name, expected));
}

bool fail_missing_field(Reader& r, std::size_t offset, std::string_view key) {
    return r.fail_at(offset, fmt::format("missing field `{}`", key));
}

bool fail_duplicate_field(Reader& r, std::size_t offset, std::string_view key) {
    return r.fail_at(offset, fmt::format("duplicate field `{}`", key));
}

bool fail_invalid_length(Reader& r, std::size_t offset, std::size_t count, std::string_view expected) {
    return r.fail_at(offset, fmt::format("invalid length {}, expected {}", count, expected));
}

bool fail_variant_shape(Reader& r, std::size_t offset, VariantShape expected) {
    return r.fail_at(offset, fmt::format("invalid type: unit variant, expected {}",
                                         expected == VariantShape::newtype ? "newtype variant" : "struct variant"));
}

// In the string form the value is fully consumed. In the object form the reader stops after the
// colon with one level still open, and `end_enum_object` must close it once the data is read.
// `name` may point into `scratch`, which therefore has to outlive it and stay unchanged.
bool read_enum_name(Reader& r, std::string_view& name, std::string& scratch, bool& in_object, std::size_t& name_end) {
    if (r.failed()) return false;
    switch (r.peek()) {
        case Kind::string:
            if (!r.read_string(name, scratch)) return false;
            name_end = r.pos() - 1;
            in_object = false;
            return true;
        case Kind::object: {
            if (!r.begin_object()) return false;
            bool first = true, done = false;
            if (!r.next_member(first, done)) return false;
            // `{}` has no variant name; its `}` is already consumed, so the error points there.
            if (done) return r.fail_after("expected value");
            if (!r.read_key(name, scratch)) return false;
            name_end = r.key_end();
            in_object = true;
            return true;
        }
        case Kind::end: return r.fail_here("EOF while parsing a value");
        default: return r.fail_here("expected value");
    }
}

bool end_enum_object(Reader& r) {
    if (r.failed()) return false;
    char c = r.peek_char();
    // The end is tested by position, since `peek_char` gives 0 both there and for a zero byte in
    // the text.
    if (r.pos() >= r.text().size()) return r.fail_here("EOF while parsing an object");
    // A comma fails here too, which limits the object to a single member.
    if (c != '}') return r.fail_here("expected value");
    r.set_pos(r.pos() + 1);
    r.leave();
    return true;
}

// Adds to `count` without resetting it, so the caller starts it at 0. After the name in `["A", 1,
// 2]`, `first` is false and the count becomes 2.
bool count_rest(Reader& r, bool first, std::size_t& count) {
    bool done = false;
    for (;;) {
        if (!r.next_element(first, done)) return false;
        if (done) return true;
        if (!r.skip_value()) return false;
        ++count;
    }
}

// A first pass over the whole object, which lets the tag stand after the fields it governs.
// Scanning on to `}` also finds a repeated tag. On failure the reader is not moved back, as the
// error ends the read.
bool find_tag(Reader& r, std::string_view tag, std::string& name, std::size_t& name_end, std::string_view expected) {
    std::size_t start = r.pos();
    int depth = r.depth();
    if (!r.begin_object()) return false;
    bool first = true, done = false, found = false;
    std::string scratch;
    for (;;) {
        if (!r.next_member(first, done)) return false;
        if (done) break;
        std::string_view key;
        if (!r.read_key(key, scratch)) return false;
        if (key == tag) {
            if (found) return fail_duplicate_field(r, r.key_end(), tag);
            found = true;
            if (r.peek() != Kind::string) return r.fail_invalid_type(expected);
            if (!r.read_string(name)) return false;
            name_end = r.pos() - 1;
        } else if (!r.skip_value()) {
            return false;
        }
    }
    if (!found) return fail_missing_field(r, r.pos() - 1, tag);
    // The caller reads the same object again from its `{`, so position and depth both return to
    // their values on entry.
    r.set_pos(start);
    r.set_depth(depth);
    return true;
}

}  // namespace detail
}  // namespace plix::json
