#include "json/writer.hpp"

#include "json/number_format.hpp"

#include <charconv>
#include <cmath>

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

}  // namespace

void append_escaped(std::string& out, std::string_view v) {
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    const char* p = v.data();
    const char* end = p + v.size();
    while (p < end) {
        const char* run = p;
        while (run < end && !escape_table.needs[static_cast<unsigned char>(*run)]) ++run;
        out.append(p, static_cast<std::size_t>(run - p));
        if (run == end) break;
        unsigned char c = static_cast<unsigned char>(*run);
        switch (c) {
            case '"': out.append("\\\""); break;
            case '\\': out.append("\\\\"); break;
            case '\b': out.append("\\b"); break;
            case '\t': out.append("\\t"); break;
            case '\n': out.append("\\n"); break;
            case '\f': out.append("\\f"); break;
            case '\r': out.append("\\r"); break;
            default: {
                char buf[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
                out.append(buf, 6);
            }
        }
        p = run + 1;
    }
    out.push_back('"');
}

void Writer::newline_indent() {
    out_.push_back('\n');
    out_.append(static_cast<std::size_t>(level_) * 2, ' ');
}

void Writer::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (level_ == 0) return;  // the root value
    if (!first_) out_.push_back(',');
    first_ = false;
    if (pretty_) newline_indent();
}

void Writer::begin_object() {
    before_value();
    out_.push_back('{');
    ++level_;
    first_ = true;
}

void Writer::end_object() {
    --level_;
    if (!first_ && pretty_) newline_indent();
    out_.push_back('}');
    first_ = false;
}

void Writer::begin_array() {
    before_value();
    out_.push_back('[');
    ++level_;
    first_ = true;
}

void Writer::end_array() {
    --level_;
    if (!first_ && pretty_) newline_indent();
    out_.push_back(']');
    first_ = false;
}

void Writer::key(std::string_view k) {
    if (!first_) out_.push_back(',');
    first_ = false;
    if (pretty_) newline_indent();
    append_escaped(out_, k);
    if (pretty_) out_.append(": ", 2);
    else out_.push_back(':');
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
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, static_cast<std::size_t>(r.ptr - buf));
}

void Writer::i64(std::int64_t v) {
    before_value();
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, static_cast<std::size_t>(r.ptr - buf));
}

void Writer::f32(float v) {
    before_value();
    if (!std::isfinite(v)) {
        out_.append("null", 4);
        return;
    }
    char buf[float_text_capacity];
    out_.append(buf, format_f32(buf, v));
}

void Writer::f64(double v) {
    before_value();
    if (!std::isfinite(v)) {
        out_.append("null", 4);
        return;
    }
    char buf[float_text_capacity];
    out_.append(buf, format_f64(buf, v));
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
