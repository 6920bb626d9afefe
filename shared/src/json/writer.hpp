#pragma once
// JSON text writer. Pretty layout: two spaces per level, LF line ends, one member or element per
// line, "{}" and "[]" for empty containers, no final line break. Compact layout: no white space.
// The writer never fails; non-finite floats become null.

#include <cstdint>
#include <string>
#include <string_view>

namespace plix::json {

enum class Layout { pretty, compact };

class Writer {
public:
    explicit Writer(Layout layout = Layout::pretty) : pretty_(layout == Layout::pretty) {}

    bool pretty() const { return pretty_; }
    std::string& out() { return out_; }
    std::string take() { return std::move(out_); }
    void reserve(std::size_t n) { out_.reserve(n); }

    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    // Starts a member of the current object; the value follows with one of the calls below.
    void key(std::string_view k);

    void null();
    void boolean(bool v);
    void u64(std::uint64_t v);
    void i64(std::int64_t v);
    void f32(float v);
    void f64(double v);
    void string(std::string_view v);
    // Appends an already formatted value (a number text, for example) as the next value.
    void raw_value(std::string_view text);

private:
    void before_value();
    void newline_indent();

    std::string out_;
    bool pretty_;
    int level_ = 0;
    bool first_ = true;      // no member or element written yet in the current container
    bool after_key_ = false; // a key was written; its value comes next
};

// Appends `v` as a JSON string with the file formats' escapes.
void append_escaped(std::string& out, std::string_view v);

}  // namespace plix::json
