/*
 * Reads JSON text as a pull parser: a caller peeks at the kind of the next value, then asks for
 * that value or steps through a container. All calls share one cursor, `pos_`, and one latched
 * failure; the reads return false at once when it is set, so a caller may chain them and check at
 * the end. A container is opened with a begin call, then stepped with the matching next call until
 * `done`, and in an object each step that is not done must be followed by reading the key and then
 * the value. A value of the wrong kind is itself parsed, so that the message can quote it.
 */
#include "json/reader.hpp"

#include "base/utf8.hpp"

#include "json/number_format.hpp"

#include <fmt/core.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace plix::json {
namespace {

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Appends one code point as one to four bytes. The caller has already joined or rejected
// surrogates, so none arrive here. For example 0xE9 becomes C3 A9, and 0x1F600 becomes F0 9F 98
// 80.
void append_utf8(std::string& s, std::uint32_t cp) {
    if (cp < 0x80) {
        s.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        s.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        s.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        s.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        s.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}


}  // namespace

// Turns a byte offset into a line and column by scanning from the start of the text, a cost paid
// only when a failure is recorded. Columns count bytes, not characters.
void Reader::position_of(std::size_t offset, std::size_t& line, std::size_t& column) const {
    std::size_t end = offset < text_.size() ? offset : text_.size();
    line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < end; ++i) {
        if (text_[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    // Inside the text the column is 1-based. At the end it names the last byte instead of one past
    // it: for "ab" offset 1 gives column 2, and so does offset 2. Straight after a final newline
    // the column is 0.
    column = offset < text_.size() ? offset - line_start + 1 : text_.size() - line_start;
}

bool Reader::fail_at(std::size_t offset, std::string_view message) {
    // The first failure wins, because later ones are usually consequences of it. Returning false
    // in every case lets callers write `return fail_at(...)`.
    if (failed_) return false;
    failed_ = true;
    std::size_t line, column;
    position_of(offset, line, column);
    error_ = fmt::format("{} at line {} column {}", message, line, column);
    return false;
}

bool Reader::fail_here(std::string_view message) {
    peek_char();
    return fail_at(pos_, message);
}

// Reports at the last byte consumed, for faults that show only once a token has been read in full,
// such as a number out of range.
bool Reader::fail_after(std::string_view message) { return fail_at(pos_ == 0 ? 0 : pos_ - 1, message); }

// Classifies the next value by its first byte alone and does not consume it. `t`, `f`, `n` and `-`
// are only a promise; the function that reads the value checks the rest.
Kind Reader::peek() {
    skip_ws();
    if (pos_ >= text_.size()) return Kind::end;
    switch (text_[pos_]) {
        case '{': return Kind::object;
        case '[': return Kind::array;
        case '"': return Kind::string;
        case 't':
        case 'f': return Kind::boolean;
        case 'n': return Kind::null;
        case '-':
        case '0': case '1': case '2': case '3': case '4':
        case '5': case '6': case '7': case '8': case '9': return Kind::number;
        default: return Kind::invalid;
    }
}

// Consumes `word` byte by byte so that the error lands on the first byte that differs. What
// follows the word is not examined: after "nullx" the cursor stands on the x, and the next read
// has to deal with it.
bool Reader::expect_literal(std::string_view word) {
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (pos_ >= text_.size()) return fail_at(pos_, "EOF while parsing a value");
        if (text_[pos_] != word[i]) return fail_at(pos_, "expected ident");
        ++pos_;
    }
    return true;
}

bool Reader::read_null() {
    if (failed_) return false;
    if (peek() != Kind::null) return fail_invalid_type("unit");
    return expect_literal("null");
}

bool Reader::read_bool(bool& out) {
    if (failed_) return false;
    if (peek() != Kind::boolean) return fail_invalid_type("a boolean");
    if (text_[pos_] == 't') {
        out = true;
        return expect_literal("true");
    }
    out = false;
    return expect_literal("false");
}

namespace {

// Powers of ten that a double holds exactly.
constexpr double exact_powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

}  // namespace

// Scans the number once, checking the grammar and gathering its digits, then picks the narrowest
// form: unsigned if it fits 64 bits, signed if negative and in range, otherwise floating. `out.f`
// is set in all three cases, so a caller that wants a double need not look at the type.
bool Reader::read_number(Number& out) {
    if (failed_) return false;
    if (peek() != Kind::number) return fail_invalid_type("a number");
    const char* s = text_.data();
    std::size_t n = text_.size();
    std::size_t start = pos_;
    bool negative = false;
    if (s[pos_] == '-') {
        negative = true;
        ++pos_;
    }
    if (pos_ >= n) return fail_at(pos_, "EOF while parsing a value");
    std::uint64_t value = 0;
    bool overflow = false;
    // A leading zero must stand alone before the point or exponent: "0.5" passes, while "01" fails
    // at the 1.
    if (s[pos_] == '0') {
        ++pos_;
        if (pos_ < n && is_digit(s[pos_])) return fail_at(pos_, "invalid number");
    } else if (is_digit(s[pos_])) {
        while (pos_ < n && is_digit(s[pos_])) {
            unsigned d = static_cast<unsigned>(s[pos_] - '0');
            // Tests before multiplying, so `value` never wraps. With value 1844674407370955161 a
            // next digit of 5 still fits and gives the 64-bit maximum, while 6 sets `overflow`.
            // From then on `value` no longer stands for the number and only the text is used.
            if (value > (UINT64_MAX - d) / 10) overflow = true;
            else value = value * 10 + d;
            ++pos_;
        }
    } else {
        return fail_at(pos_, "invalid number");
    }
    // The digits as one integer and a power of ten, while they fit: most numbers of a file then
    // convert with one exact multiplication or division.
    std::uint64_t mantissa = value;
    int exp10 = 0;
    bool exact = !overflow;
    bool floating = false;
    if (pos_ < n && s[pos_] == '.') {
        floating = true;
        ++pos_;
        if (pos_ >= n) return fail_at(pos_, "EOF while parsing a value");
        if (!is_digit(s[pos_])) return fail_at(pos_, "invalid number");
        while (pos_ < n && is_digit(s[pos_])) {
            // Below 10^17 one more digit cannot overflow 64 bits. "3.25" goes 3, 32, 325 with
            // exp10 at -2. A digit that no longer fits is dropped and clears `exact`, which sends
            // the conversion to the full text.
            if (mantissa < 100'000'000'000'000'000ULL) {
                mantissa = mantissa * 10 + static_cast<unsigned>(s[pos_] - '0');
                --exp10;
            } else {
                exact = false;
            }
            ++pos_;
        }
    }
    if (pos_ < n && (s[pos_] == 'e' || s[pos_] == 'E')) {
        floating = true;
        ++pos_;
        bool exp_negative = false;
        if (pos_ < n && (s[pos_] == '+' || s[pos_] == '-')) exp_negative = s[pos_++] == '-';
        if (pos_ >= n) return fail_at(pos_, "EOF while parsing a value");
        if (!is_digit(s[pos_])) return fail_at(pos_, "invalid number");
        int e = 0;
        while (pos_ < n && is_digit(s[pos_])) {
            // Stops growing after six digits so that a very long exponent cannot overflow the int.
            if (e < 100'000) e = e * 10 + (s[pos_] - '0');
            ++pos_;
        }
        exp10 += exp_negative ? -e : e;
    }
    // The span of the number in the text, sign included, for callers that need the original
    // digits.
    out.begin = start;
    out.end = pos_;
    if (!floating && !overflow) {
        if (!negative) {
            out.type = Number::Type::unsigned_int;
            out.u = value;
            out.f = static_cast<double>(value);
            return true;
        }
        // A negative number may reach 2^63 in magnitude, one more than a positive int64. That one
        // value is mapped directly, since negating it as a signed integer would overflow.
        if (value <= (std::uint64_t{1} << 63)) {
            out.type = Number::Type::signed_int;
            out.i = value == (std::uint64_t{1} << 63) ? INT64_MIN : -static_cast<std::int64_t>(value);
            // Integer -0 has no sign in `out.i`, so the double keeps it as -0.0.
            out.f = value == 0 ? -0.0 : static_cast<double>(out.i);
            return true;
        }
    }
    out.type = Number::Type::floating;
    // An integer beyond the 64-bit ranges also ends up here. It is marked so that it can be told
    // apart from text written with a point or an exponent.
    out.big_integer = !floating;
    out.exact = exact && floating;
    out.mantissa = mantissa;
    out.exp10 = exp10;
    // "12.5" arrives as mantissa 125 and exp10 -1, and 125 / 10 gives 12.5. Beyond 2^53 or 10^22
    // an operand could itself be rounded, so such numbers go through from_chars.
    if (out.exact && mantissa <= (std::uint64_t{1} << 53) && exp10 >= -22 && exp10 <= 22) {
        // Both operands are exact doubles: the one rounding of the operation is the right one.
        const double m = static_cast<double>(mantissa);
        const double f = exp10 < 0 ? m / exact_powers[-exp10] : m * exact_powers[exp10];
        out.f = negative ? -f : f;
        return true;
    }
    auto r = std::from_chars(s + start, s + pos_, out.f);
    // from_chars reports overflow and underflow alike and leaves `out.f` unset. strtod tells them
    // apart: an infinite result is an error, a tiny one is kept. It needs a terminated string,
    // hence the copy.
    if (r.ec == std::errc::result_out_of_range) {
        std::string copy(s + start, pos_ - start);
        double d = std::strtod(copy.c_str(), nullptr);
        if (d == HUGE_VAL || d == -HUGE_VAL) return fail_after("number out of range");
        out.f = d;  // underflow: the nearest tiny value or zero
    }
    return true;
}

// Reads a string whose opening quote is at `pos_`. Without escapes `out` points straight into the
// text and `scratch` is untouched; with escapes the decoded bytes are built in `scratch` and `out`
// points there. A null `scratch` means check only: the same errors are found, but a string with
// escapes yields an empty view.
bool Reader::scan_string(std::string_view& out, std::string* scratch) {
    const char* s = text_.data();
    std::size_t n = text_.size();
    ++pos_;  // opening quote
    std::size_t start = pos_;
    bool copying = false;
    for (;;) {
        // Fast run over plain ASCII, eight bytes at a time while none of them ends the run.
        std::size_t run = pos_;
        while (run + 8 <= n) {
            std::uint64_t w;
            std::memcpy(&w, s + run, 8);
            constexpr std::uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
            const std::uint64_t quote = w ^ (ones * '"'), backslash = w ^ (ones * '\\');
            // Sets the high bit of some byte if the word holds a quote, a backslash, a control
            // byte or a non-ASCII byte. XOR turns a wanted byte into 0, and subtracting 1 from 0
            // borrows into the high bit. A borrow can also mark a neighbour, but only beside a
            // real hit, and the byte loop below finds the exact place.
            const std::uint64_t special = ((quote - ones) & ~quote) | ((backslash - ones) & ~backslash) |
                                          ((w - ones * 0x20) & ~w) | w;
            if ((special & highs) != 0) break;
            run += 8;
        }
        while (run < n) {
            unsigned char c = static_cast<unsigned char>(s[run]);
            if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
            ++run;
        }
        if (copying && scratch && run > pos_) scratch->append(s + pos_, run - pos_);
        pos_ = run;
        if (pos_ >= n) return fail_at(n, "EOF while parsing a string");
        unsigned char c = static_cast<unsigned char>(s[pos_]);
        if (c == '"') {
            if (copying) out = scratch ? std::string_view(*scratch) : std::string_view();
            else out = std::string_view(s + start, pos_ - start);
            ++pos_;
            return true;
        }
        if (c < 0x20) return fail_at(pos_, "control character (\\u0000-\\u001F) found while parsing a string");
        if (c >= 0x80) {
            std::size_t bad = 0;
            // `bad` is the distance from `pos_` to the offending byte. If that lies at the end of
            // the text, the sequence was cut short and is reported as EOF, not as a bad code
            // point.
            std::size_t len = utf8::sequence_length(reinterpret_cast<const unsigned char*>(s + pos_), n - pos_, bad);
            if (len == 0) {
                if (pos_ + bad >= n) return fail_at(n, "EOF while parsing a string");
                return fail_at(pos_ + bad, "invalid unicode code point");
            }
            if (copying && scratch) scratch->append(s + pos_, len);
            pos_ += len;
            continue;
        }
        // Backslash escape.
        if (!copying) {
            // The first escape ends the zero-copy case: everything since the opening quote is
            // copied once, and from here on each run is appended.
            copying = true;
            if (scratch) {
                scratch->clear();
                scratch->append(s + start, pos_ - start);
            }
        }
        // Gives the escape code a place to write when only checking; what lands in it is thrown
        // away.
        std::string dummy;
        std::string& dst = scratch ? *scratch : dummy;
        ++pos_;
        if (pos_ >= n) return fail_at(n, "EOF while parsing a string");
        char e = s[pos_++];
        switch (e) {
            case '"': dst.push_back('"'); break;
            case '\\': dst.push_back('\\'); break;
            case '/': dst.push_back('/'); break;
            case 'b': dst.push_back('\b'); break;
            case 'f': dst.push_back('\f'); break;
            case 'n': dst.push_back('\n'); break;
            case 'r': dst.push_back('\r'); break;
            case 't': dst.push_back('\t'); break;
            case 'u': {
                auto hex4 = [&](std::uint32_t& v) {
                    v = 0;
                    for (int i = 0; i < 4; ++i) {
                        if (pos_ >= n) return fail_at(n, "EOF while parsing a string");
                        int d = hex_digit(s[pos_]);
                        if (d < 0) return fail_at(pos_, "invalid escape");
                        v = v * 16 + static_cast<std::uint32_t>(d);
                        ++pos_;
                    }
                    return true;
                };
                std::uint32_t cp;
                if (!hex4(cp)) return false;
                if (cp >= 0xDC00 && cp <= 0xDFFF) return fail_after("lone trailing surrogate in hex escape");
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    if (pos_ + 1 >= n) return fail_at(n, "EOF while parsing a string");
                    if (s[pos_] != '\\' || s[pos_ + 1] != 'u') return fail_at(pos_, "unexpected end of hex escape");
                    pos_ += 2;
                    std::uint32_t lo;
                    if (!hex4(lo)) return false;
                    if (lo < 0xDC00 || lo > 0xDFFF) return fail_after("lone leading surrogate in hex escape");
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                }
                append_utf8(dst, cp);
                break;
            }
            default: return fail_at(pos_ - 1, "invalid escape");
        }
    }
}

// The view refers to either the text or `scratch`, so it must not be used after `scratch` is
// changed or reused for another read.
bool Reader::read_string(std::string_view& out, std::string& scratch) {
    if (failed_) return false;
    if (peek() != Kind::string) return fail_invalid_type("a string");
    return scan_string(out, &scratch);
}

bool Reader::read_string(std::string& out) {
    if (failed_) return false;
    if (peek() != Kind::string) return fail_invalid_type("a string");
    std::string_view v;
    std::string scratch;
    if (!scan_string(v, &scratch)) return false;
    // Equal pointers mean the string had escapes and was decoded into `scratch`, whose buffer can
    // then be moved out instead of copied. `out` changes only on success.
    if (v.data() == scratch.data()) out = std::move(scratch);
    else out.assign(v);
    return true;
}

bool Reader::enter() {
    // Counts the container being opened, so at most max_depth - 1 can be open at once. Callers run
    // this before stepping over the bracket, which puts the error on the bracket itself. The
    // matching `leave` comes when next_in_container consumes the closing one.
    if (++depth_ >= max_depth) return fail_at(pos_, "recursion limit exceeded");
    return true;
}

bool Reader::begin_object() {
    if (failed_) return false;
    if (peek() != Kind::object) return fail_invalid_type("a map");
    if (!enter()) return false;
    ++pos_;
    return true;
}

bool Reader::begin_array() {
    if (failed_) return false;
    if (peek() != Kind::array) return fail_invalid_type("a sequence");
    if (!enter()) return false;
    ++pos_;
    return true;
}

// One step inside an object or array. The caller sets `first` to true before the first step and
// stops once `done` is true, because the closing bracket is then consumed. For "[1,2]" the steps
// find the 1, then pass the comma to the 2, then take the bracket and set `done`.
bool Reader::next_in_container(bool& first, bool& done, char close, std::string_view eof_message,
                               std::string_view expected_message) {
    if (failed_) return false;
    const char c = peek_char();
    if (pos_ >= text_.size()) return fail_at(pos_, eof_message);
    const bool closes = c == close;
    // Before the first element no comma is due: either the container closes at once or the element
    // starts here. A stray comma, as in "[,", is left in place for the read of the element to
    // reject.
    if (first) {
        first = false;
    } else if (c == ',') {
        ++pos_;
        // Looks past the comma so that "[1,]" is reported as a trailing comma and not as a missing
        // value.
        if (peek_char() == close) return fail_at(pos_, "trailing comma");
        done = false;
        return true;
    } else if (!closes) {
        return fail_at(pos_, expected_message);
    }
    if (closes) {
        ++pos_;
        leave();
    }
    done = closes;
    return true;
}

bool Reader::next_member(bool& first, bool& done) {
    return next_in_container(first, done, '}', "EOF while parsing an object", "expected `,` or `}`");
}

bool Reader::read_key(std::string_view& key, std::string& scratch) { return read_key_into(key, &scratch); }

// Reads a key and its colon, leaving the cursor ready for the value. With a null `scratch` the key
// is only checked, as skip_value needs.
bool Reader::read_key_into(std::string_view& key, std::string* scratch) {
    if (failed_) return false;
    char c = peek_char();
    if (pos_ >= text_.size()) return fail_at(pos_, "EOF while parsing an object");
    if (c != '"') return fail_at(pos_, "key must be a string");
    if (!scan_string(key, scratch)) return false;
    // Offset of the closing quote, recorded before the cursor moves on to the colon.
    key_end_ = pos_ - 1;
    c = peek_char();
    if (pos_ >= text_.size()) return fail_at(pos_, "EOF while parsing an object");
    if (c != ':') return fail_at(pos_, "expected `:`");
    ++pos_;
    return true;
}

bool Reader::next_element(bool& first, bool& done) {
    return next_in_container(first, done, ']', "EOF while parsing a list", "expected `,` or `]`");
}

// Checks and passes over one value of any kind without recursion. The outer loop reads the start
// of a value; `continue` there means a nested value is due, while leaving the switch means a value
// is complete. In {"a":[1,{}]} the stack grows to two, the empty object never enters it, and the
// two closing brackets empty it again. `depth_` is not involved.
bool Reader::skip_value() {
    if (failed_) return false;
    // One byte per open container ('{' or '['), on the heap: the depth is unbounded here.
    std::vector<char> open;
    std::string_view sv;
    for (;;) {
        // A value starts here.
        switch (peek()) {
            case Kind::end: return fail_at(pos_, "EOF while parsing a value");
            case Kind::invalid: return fail_at(pos_, "expected value");
            case Kind::string:
                if (!scan_string(sv, nullptr)) return false;
                break;
            case Kind::number: {
                Number num;
                if (!read_number(num)) return false;
                break;
            }
            case Kind::boolean:
                if (!expect_literal(text_[pos_] == 't' ? "true" : "false")) return false;
                break;
            case Kind::null:
                if (!expect_literal("null")) return false;
                break;
            case Kind::object: {
                ++pos_;
                char c = peek_char();
                if (c == '}') {
                    ++pos_;
                    break;
                }
                open.push_back('{');
                std::string_view key;
                if (!read_key_into(key, nullptr)) return false;
                continue;
            }
            case Kind::array: {
                ++pos_;
                char c = peek_char();
                if (c == ']') {
                    ++pos_;
                    break;
                }
                // Checked here because the next round would report the end of the text as a
                // missing value instead of an unfinished list.
                if (pos_ >= text_.size()) return fail_at(pos_, "EOF while parsing a list");
                open.push_back('[');
                continue;
            }
        }
        // A value ended: close containers until another value is due.
        for (;;) {
            // With no container open, the value just finished is the one the caller asked to skip.
            if (open.empty()) return true;
            char c = peek_char();
            bool in_object = open.back() == '{';
            if (pos_ >= text_.size()) return fail_at(pos_, in_object ? "EOF while parsing an object" : "EOF while parsing a list");
            if (c == ',') {
                ++pos_;
                char d = peek_char();
                if (d == (in_object ? '}' : ']')) return fail_at(pos_, "trailing comma");
                if (in_object) {
                    std::string_view key;
                    if (!read_key_into(key, nullptr)) return false;
                }
                // Leaves only the inner loop, so the outer one reads the value after the comma or
                // after the key.
                break;
            }
            if (c == (in_object ? '}' : ']')) {
                ++pos_;
                open.pop_back();
                continue;
            }
            return fail_at(pos_, in_object ? "expected `,` or `}`" : "expected `,` or `]`");
        }
    }
}

// Describes the value at the cursor for an error message. A scalar is consumed and `offset`
// becomes its last byte; an object or array stays unread with `offset` at its opening bracket. If
// the scalar is malformed, the result is empty and that failure is already recorded.
std::string Reader::describe_found(std::size_t& offset) {
    Kind k = peek();
    offset = pos_;
    switch (k) {
        case Kind::object: return "map";
        case Kind::array: return "sequence";
        case Kind::null:
            if (!expect_literal("null")) return {};
            offset = pos_ - 1;
            return "null";
        case Kind::boolean: {
            bool t = text_[pos_] == 't';
            if (!expect_literal(t ? "true" : "false")) return {};
            offset = pos_ - 1;
            return t ? "boolean `true`" : "boolean `false`";
        }
        case Kind::number: {
            Number num;
            if (!read_number(num)) return {};
            offset = pos_ - 1;
            if (num.type == Number::Type::unsigned_int) return fmt::format("integer `{}`", num.u);
            if (num.type == Number::Type::signed_int) return fmt::format("integer `{}`", num.i);
            // Integers too large for 64 bits are shown this way too: 18446744073709551616 appears
            // as 1.8446744073709552e19.
            return fmt::format("floating point `{}`", format_f64(num.f));
        }
        case Kind::string: {
            std::string_view v;
            std::string scratch;
            if (!scan_string(v, &scratch)) return {};
            offset = pos_ - 1;
            return fmt::format("string \"{}\"", v);
        }
        default: return {};
    }
}

// Reports a well-formed value of the wrong kind, such as "invalid type: integer `12`, expected a
// string". Missing or malformed input takes precedence and gets its own syntax error instead.
bool Reader::fail_invalid_type(std::string_view expected) {
    if (failed_) return false;
    Kind k = peek();
    if (k == Kind::end) return fail_at(pos_, "EOF while parsing a value");
    if (k == Kind::invalid) return fail_at(pos_, "expected value");
    std::size_t offset = pos_;
    std::string found = describe_found(offset);
    if (failed_) return false;
    return fail_at(offset, fmt::format("invalid type: {}, expected {}", found, expected));
}

}  // namespace plix::json
