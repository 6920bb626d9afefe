#pragma once
// Pull reader over a whole JSON text held in memory.
//
// Every read function returns false on failure and leaves one message in the reader (the first
// failure wins; later calls keep it). The message carries " at line {} column {}": lines count
// from 1; the column counts the bytes of that line up to and including the byte where the
// failure was found (0 when the text ends on an empty line).
//
// Depth: containers opened through `enter()` count towards the nesting limit of 128 levels;
// `skip_value()` checks that a value is well-formed JSON without counting and without recursion,
// so the value of an unknown key may nest arbitrarily deep.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace plix::json {

inline constexpr int max_depth = 128;

enum class Kind { end, object, array, string, number, boolean, null, invalid };

// A number token as scanned; integers keep their exact value.
struct Number {
    enum class Type { unsigned_int, signed_int, floating } type = Type::unsigned_int;
    std::uint64_t u = 0;  // unsigned_int
    std::int64_t i = 0;   // signed_int (always negative)
    double f = 0.0;       // floating, and the value of every type as a double
    bool big_integer = false;  // floating because it is an integer beyond 64 bits
    // floating: the value is exactly mantissa × 10^exp10 (when `exact`), for the quick conversions.
    bool exact = false;
    std::uint64_t mantissa = 0;
    int exp10 = 0;
    std::size_t begin = 0;
    std::size_t end = 0;
};

class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    std::string_view text() const { return text_; }
    std::size_t pos() const { return pos_; }
    // Offset of the closing quote of the key read last (for messages about that key).
    std::size_t key_end() const { return key_end_; }
    void set_pos(std::size_t p) { pos_ = p; }
    int depth() const { return depth_; }
    void set_depth(int d) { depth_ = d; }

    bool failed() const { return failed_; }
    const std::string& error() const { return error_; }

    // Skips white space and tells what the next value is; does not consume it.
    Kind peek();
    // The next byte after white space, or 0 at the end.
    char peek_char() {
        skip_ws();
        return pos_ < text_.size() ? text_[pos_] : '\0';
    }
    bool at_end() { return peek() == Kind::end; }

    // Records `message` with the position of the byte at `offset` (or the end of the text).
    bool fail_at(std::size_t offset, std::string_view message);
    // At the next byte to be read (after white space).
    bool fail_here(std::string_view message);
    // At the last byte consumed (the end of the value just read).
    bool fail_after(std::string_view message);
    // "invalid type: {found}, expected {expected}" for the value that starts here; the value is
    // looked at but its position stays at its first byte for containers and at its last byte
    // for scalars.
    bool fail_invalid_type(std::string_view expected);

    // Scalars. Each expects its kind after white space.
    bool read_null();
    bool read_bool(bool& out);
    bool read_number(Number& out);
    // The string's text: points into the input when it has no escapes, else into `scratch`.
    bool read_string(std::string_view& out, std::string& scratch);
    bool read_string(std::string& out);

    // Containers. `enter()` counts a level and fails at the limit; `leave()` gives it back.
    bool enter();
    void leave() { --depth_; }
    // After white space expects '{' (or '['), consumes it and counts a level.
    bool begin_object();
    bool begin_array();
    // Object iteration: call `next_member(first, done)`; when it returns true and !done, a key
    // follows: read it with `read_key` (which also consumes the colon).
    // At '}' sets done and consumes it (and leaves the level).
    bool next_member(bool& first, bool& done);
    bool read_key(std::string_view& key, std::string& scratch);
    // Array iteration: like next_member; when !done an element follows.
    bool next_element(bool& first, bool& done);

    // Checks and consumes one well-formed value of any depth.
    bool skip_value();

    // Describes the value that starts here for an invalid-type message, without consuming it
    // ("null", "integer `5`", "string \"x\"", "sequence", "map" ...). Scalars are consumed.
    std::string describe_found(std::size_t& offset);

    // Line and column of a byte offset, as used in messages.
    void position_of(std::size_t offset, std::size_t& line, std::size_t& column) const;

private:
    // Indentation is most of a pretty-printed file: runs of spaces are stepped over eight at a time.
    void skip_ws() {
        const char* s = text_.data();
        const std::size_t n = text_.size();
        std::size_t p = pos_;
        while (p < n) {
            const char c = s[p];
            if (c == ' ') {
                if (p + 8 <= n) {
                    std::uint64_t w;
                    std::memcpy(&w, s + p, 8);
                    const std::uint64_t other = w ^ 0x2020202020202020ULL;
                    if (other == 0) {
                        p += 8;
                        continue;
                    }
                    p += static_cast<std::size_t>(__builtin_ctzll(other)) / 8;  // bytes are little-endian
                    continue;
                }
                ++p;
            } else if (c == '\n' || c == '\t' || c == '\r') {
                ++p;
            } else {
                break;
            }
        }
        pos_ = p;
    }
    // The shared step of object and array iteration; `close` is the container's closing byte.
    bool next_in_container(bool& first, bool& done, char close, std::string_view eof_message,
                           std::string_view expected_message);
    bool expect_literal(std::string_view word);
    bool read_key_into(std::string_view& key, std::string* scratch);  // null: validate only
    bool scan_string(std::string_view& out, std::string* scratch);
    bool skip_ws_and_check_eof(std::string_view what);

    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t key_end_ = 0;
    int depth_ = 0;
    bool failed_ = false;
    std::string error_;
};

}  // namespace plix::json
