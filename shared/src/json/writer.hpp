#pragma once
// JSON text writer. Pretty layout: two spaces per level, LF line ends, one member or element per
// line, "{}" and "[]" for empty containers, no final line break. Compact layout: no white space.
// The writer never fails; non-finite floats become null.
//
// The text is kept in one piece of memory that grows in place: the allocator grows a large
// buffer by moving its pages, not by copying them, so a document is written once and handed over
// whole (`Text`) without a copy. A writer given a sink keeps one block only and hands it over
// each time it fills, so a document on its way to a file never has to exist in memory as a whole.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>

namespace plix::json {

enum class Layout { pretty, compact };

// Takes the text of a streamed buffer, a filled block at a time, in order.
class TextSink {
public:
    virtual void write(std::string_view bytes) = 0;

protected:
    ~TextSink() = default;
};

// A whole text in one piece of memory, owned: what a kept buffer hands over instead of a copy.
class Text {
public:
    Text() = default;
    Text(Text&& o) noexcept : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)) {}
    Text& operator=(Text&& o) noexcept {
        if (this != &o) {
            std::free(data_);
            data_ = std::exchange(o.data_, nullptr);
            size_ = std::exchange(o.size_, 0);
        }
        return *this;
    }
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;
    ~Text() { std::free(data_); }

    const char* data() const { return data_ ? data_ : ""; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::string_view view() const { return {data(), size_}; }
    operator std::string_view() const { return view(); }
    std::string str() const { return std::string(view()); }
    friend bool operator==(const Text& a, std::string_view b) { return a.view() == b; }
    friend std::ostream& operator<<(std::ostream& out, const Text& text);

private:
    friend class TextBuffer;
    Text(char* data, std::size_t size) : data_(data), size_(size) {}
    char* data_ = nullptr;
    std::size_t size_ = 0;
};

class TextBuffer {
public:
    TextBuffer() = default;
    // Hands the text to `sink` instead of keeping it: call `flush` after the last byte.
    explicit TextBuffer(TextSink& sink) : sink_(&sink) {}
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;
    ~TextBuffer() { std::free(data_); }

    // Makes room for `n` more bytes (the expected size of the whole text, say).
    void reserve(std::size_t n) {
        if (static_cast<std::size_t>(end_ - cur_) < n) grow(n);
    }
    void push(char c) {
        if (cur_ == end_) grow(1);
        *cur_++ = c;
    }
    void append(const char* p, std::size_t n) {
        if (static_cast<std::size_t>(end_ - cur_) < n) grow(n);
        std::memcpy(cur_, p, n);
        cur_ += n;
    }
    void append(std::string_view s) { append(s.data(), s.size()); }
    // Room for `n` bytes that the caller fills and then commits with `advance`, before anything
    // else is added (which may move the text).
    char* room(std::size_t n) {
        if (static_cast<std::size_t>(end_ - cur_) < n) grow(n);
        return cur_;
    }
    void advance(std::size_t n) { cur_ += n; }
    // Passes what the block holds to the sink (nothing without one).
    void flush();

    // Every byte written, those already handed to the sink included.
    std::size_t size() const { return flushed_ + static_cast<std::size_t>(cur_ - data_); }
    // The text held (of a streamed buffer: what the sink has not had).
    std::string_view view() const { return {data_, static_cast<std::size_t>(cur_ - data_)}; }
    std::string str() const { return std::string(view()); }
    // The text held, without a copy; the buffer starts empty again.
    Text take();

private:
    void grow(std::size_t at_least);

    char* data_ = nullptr;
    char* cur_ = nullptr;
    char* end_ = nullptr;
    TextSink* sink_ = nullptr;
    std::size_t flushed_ = 0;  // bytes handed to the sink
};

class Writer {
public:
    explicit Writer(Layout layout = Layout::pretty) : pretty_(layout == Layout::pretty) {}
    // Streams the text to `sink`; `flush` hands over the rest once the document is written.
    Writer(Layout layout, TextSink& sink) : out_(sink), pretty_(layout == Layout::pretty) {}

    bool pretty() const { return pretty_; }
    const TextBuffer& buffer() const { return out_; }
    std::string take() { return out_.str(); }
    // The whole text, without a copy (of a writer without a sink).
    Text take_text() { return out_.take(); }
    std::size_t size() const { return out_.size(); }
    void reserve(std::size_t n) { out_.reserve(n); }
    void flush() { out_.flush(); }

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

    TextBuffer out_;
    bool pretty_;
    int level_ = 0;
    bool first_ = true;      // no member or element written yet in the current container
    bool after_key_ = false; // a key was written; its value comes next
};

// Appends `v` as a JSON string with the file formats' escapes.
void append_escaped(TextBuffer& out, std::string_view v);

}  // namespace plix::json
