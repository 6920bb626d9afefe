#include "json/writer.hpp"

#include "json/number_format.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <new>
#include <ostream>

namespace plix::json {

namespace {

// 0: plain; 1: needs an escape.
struct EscapeTable {
    bool needs[256] = {};
    constexpr EscapeTable() {
        for (int c = 0; c < 0x20; ++c) needs[c] = true;
        needs[static_cast<unsigned char>('"')] = true;
        needs[static_cast<unsigned char>('\\')] = true;
    }
};
constexpr EscapeTable escape_table;

// A line break and the indentation of up to 64 levels, cut to length.
constexpr std::size_t max_indent_levels = 64;
struct IndentText {
    char text[1 + 2 * max_indent_levels] = {};
    constexpr IndentText() {
        text[0] = '\n';
        for (std::size_t i = 1; i < sizeof text; ++i) text[i] = ' ';
    }
};
constexpr IndentText indent_text;

constexpr std::size_t first_block = 4096;
// The one block of a streamed buffer: large enough that handing it over costs nothing worth
// counting, small enough to stay in the processor's cache between one hand-over and the next.
constexpr std::size_t stream_block = std::size_t{256} << 10;

}  // namespace

void TextBuffer::flush() {
    if (!sink_ || cur_ == data_) return;
    const auto n = static_cast<std::size_t>(cur_ - data_);
    sink_->write({data_, n});
    flushed_ += n;
    cur_ = data_;
}

void TextBuffer::grow(std::size_t at_least) {
    if (sink_) {
        flush();
        // One block, reused; only a single piece larger than it (a long string) makes a bigger one.
        if (static_cast<std::size_t>(end_ - cur_) >= at_least) return;
        const std::size_t size = std::max(stream_block, at_least);
        char* block = static_cast<char*>(std::malloc(size));
        if (!block) throw std::bad_alloc();
        std::free(data_);
        data_ = cur_ = block;
        end_ = block + size;
        return;
    }
    const auto used = static_cast<std::size_t>(cur_ - data_);
    const auto capacity = static_cast<std::size_t>(end_ - data_);
    const std::size_t size = std::max(capacity == 0 ? first_block : capacity * 2, used + at_least);
    char* grown = static_cast<char*>(std::realloc(data_, size));
    if (!grown) throw std::bad_alloc();
    data_ = grown;
    cur_ = grown + used;
    end_ = grown + size;
}

Text TextBuffer::take() {
    Text text(data_, static_cast<std::size_t>(cur_ - data_));
    data_ = cur_ = end_ = nullptr;
    return text;
}

std::ostream& operator<<(std::ostream& out, const Text& text) {
    return out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

void append_escaped(TextBuffer& out, std::string_view v) {
    static constexpr char hex[] = "0123456789abcdef";
    // The usual string, with nothing to escape, is checked and copied in one pass.
    const std::size_t n = v.size();
    char* const start = out.room(n + 2);
    char* o = start;
    *o++ = '"';
    std::size_t i = 0;
    while (i < n && !escape_table.needs[static_cast<unsigned char>(v[i])]) *o++ = v[i++];
    if (i == n) {
        *o++ = '"';
        out.advance(static_cast<std::size_t>(o - start));
        return;
    }
    // An escape is due: the rest goes the careful way.
    out.advance(static_cast<std::size_t>(o - start));
    for (; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(v[i]);
        if (!escape_table.needs[c]) {
            out.push(static_cast<char>(c));
            continue;
        }
        switch (c) {
            case '"': out.append("\\\"", 2); break;
            case '\\': out.append("\\\\", 2); break;
            case '\b': out.append("\\b", 2); break;
            case '\t': out.append("\\t", 2); break;
            case '\n': out.append("\\n", 2); break;
            case '\f': out.append("\\f", 2); break;
            case '\r': out.append("\\r", 2); break;
            default: {
                char buf[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
                out.append(buf, 6);
            }
        }
    }
    out.push('"');
}

void Writer::newline_indent() {
    std::size_t levels = static_cast<std::size_t>(level_);
    if (levels <= 15) {
        // One fixed-size copy (a few vector moves) and a shorter advance.
        char* p = out_.room(32);
        std::memcpy(p, indent_text.text, 32);
        out_.advance(1 + 2 * levels);
        return;
    }
    if (levels <= max_indent_levels) {
        out_.append(indent_text.text, 1 + 2 * levels);
        return;
    }
    out_.append(indent_text.text, sizeof indent_text.text);
    for (levels -= max_indent_levels; levels > 0; --levels) out_.append("  ", 2);
}

void Writer::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (level_ == 0) return;  // the root value
    if (!first_) out_.push(',');
    first_ = false;
    if (pretty_) newline_indent();
}

void Writer::begin_object() {
    before_value();
    out_.push('{');
    ++level_;
    first_ = true;
}

void Writer::end_object() {
    --level_;
    if (!first_ && pretty_) newline_indent();
    out_.push('}');
    first_ = false;
}

void Writer::begin_array() {
    before_value();
    out_.push('[');
    ++level_;
    first_ = true;
}

void Writer::end_array() {
    --level_;
    if (!first_ && pretty_) newline_indent();
    out_.push(']');
    first_ = false;
}

void Writer::key(std::string_view k) {
    // The usual key (a field name, plain, at a shallow level) goes in with one check for room:
    // separator, line break and indentation, the quoted name and its colon.
    const std::size_t levels = static_cast<std::size_t>(level_);
    if (levels <= 15 && k.size() <= 64) {
        char* const start = out_.room(1 + 32 + k.size() + 4);
        char* o = start;
        if (!first_) *o++ = ',';
        if (pretty_) {
            std::memcpy(o, indent_text.text, 32);
            o += 1 + 2 * levels;
        }
        *o++ = '"';
        std::size_t i = 0;
        const std::size_t n = k.size();
        while (i < n && !escape_table.needs[static_cast<unsigned char>(k[i])]) *o++ = k[i++];
        if (i == n) {
            *o++ = '"';
            *o++ = ':';
            if (pretty_) *o++ = ' ';
            out_.advance(static_cast<std::size_t>(o - start));
            first_ = false;
            after_key_ = true;
            return;
        }
        // An escape is due: nothing is kept of the above, the careful way below writes it all.
    }
    if (!first_) out_.push(',');
    first_ = false;
    if (pretty_) newline_indent();
    append_escaped(out_, k);
    if (pretty_) out_.append(": ", 2);
    else out_.push(':');
    after_key_ = true;
}

void Writer::null() {
    before_value();
    out_.append("null", 4);
}

void Writer::boolean(bool v) {
    before_value();
    if (v) out_.append("true", 4);
    else out_.append("false", 5);
}

void Writer::u64(std::uint64_t v) {
    before_value();
    char* p = out_.room(24);
    out_.advance(static_cast<std::size_t>(std::to_chars(p, p + 24, v).ptr - p));
}

void Writer::i64(std::int64_t v) {
    before_value();
    char* p = out_.room(24);
    out_.advance(static_cast<std::size_t>(std::to_chars(p, p + 24, v).ptr - p));
}

void Writer::f32(float v) {
    before_value();
    if (!std::isfinite(v)) {
        out_.append("null", 4);
        return;
    }
    out_.advance(format_f32(out_.room(float_text_capacity), v));
}

void Writer::f64(double v) {
    before_value();
    if (!std::isfinite(v)) {
        out_.append("null", 4);
        return;
    }
    out_.advance(format_f64(out_.room(float_text_capacity), v));
}

void Writer::string(std::string_view v) {
    before_value();
    append_escaped(out_, v);
}

void Writer::raw_value(std::string_view text) {
    before_value();
    out_.append(text);
}

}  // namespace plix::json
