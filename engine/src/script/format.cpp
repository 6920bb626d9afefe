/*
 * Reads script files and cuts their text into metadata, a prelude and one body per hook.
 * read_script_text loads a file within the size limit and checks its UTF-8; split_script and
 * read_info then walk the lines through for_each_line, the first strictly and for compiling, the
 * second leniently and for name, description and parameters alone. Directives are recognised by
 * the trimmed line, and the numbers of a parameter go through a grammar check before
 * std::from_chars converts them.
 */
#include "script/format.hpp"

#include "base/file_read.hpp"
#include "base/utf8.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fmt/format.h>
#include <limits>

namespace plix::script {

namespace {

// Decodes the scalar value at text[i] (valid UTF-8 assumed, a stray byte counts as itself).
char32_t decode_at(std::string_view text, size_t i, size_t& len) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The high bits of the first byte give the length. A sequence cut off by the end of the text
    // falls back to one byte, so the loop below does not read past it.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    if (i + n > text.size()) n = 1;
    if (n == 1) {
        len = 1;
        return c;
    }
    // The mask keeps the lead byte's payload, 0x0F for three bytes. E3 80 80 gives 3, then 0xC0,
    // then 0x3000, one of the spaces listed below.
    char32_t v = c & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) v = (v << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    len = n;
    return v;
}

bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Rust-style parse of an unsigned 8-bit index, with its reasons.
Result<uint8_t> parse_index(std::string_view text) {
    if (text.empty()) return fail("cannot parse integer from empty string");
    std::string_view digits = text;
    if (digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return fail("invalid digit found in string");
    unsigned value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return fail("invalid digit found in string");
        value = value * 10 + static_cast<unsigned>(c - '0');
        // Checked after each digit, so value stays below 2560 and cannot overflow, however long
        // the text.
        if (value > 255) return fail("number too large to fit in target type");
    }
    return static_cast<uint8_t>(value);
}

// The grammar the conversion accepts, checked before from_chars, which is laxer in places.
bool is_float_text(std::string_view t) {
    size_t i = 0;
    size_t digits = 0;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++digits;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++digits;
    }
    // Digits on one side of the point are enough: '.5' and '5.' pass, '.' alone does not.
    if (digits == 0) return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        size_t exp_digits = 0;
        while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++exp_digits;
        if (exp_digits == 0) return false;
    }
    return i == t.size();
}

// Whether text of that grammar, all of whose digits are not zero, stands for a magnitude of at
// least 1: the decimal order of its first significant digit plus its exponent. An out-of-range
// conversion overflows when it is, and underflows to zero when it is not, wherever the exponent
// letter and its sign stand ('0.000...1' underflows without one, '1000...e-5' overflows with one).
bool at_least_one(std::string_view t) {
    const size_t point = std::min(t.find('.'), t.size());
    const size_t e = std::min(t.find_first_of("eE"), t.size());
    const size_t int_end = std::min(point, e);
    int64_t order = 0;
    // Skips zeros and the point to the first significant digit. In '250' it is at 0 and the
    // integer part ends at 3, so the order is 2; in '0.001' it is at 4 and the point at 1, so the
    // order is -3.
    const size_t first = t.find_first_not_of("0.");
    if (first < int_end) {
        order = static_cast<int64_t>(int_end - first) - 1;
    } else if (first < e) {
        order = -static_cast<int64_t>(first - point);
    }
    int64_t exponent = 0;
    if (e < t.size()) {
        size_t i = e + 1;
        const bool negative = i < t.size() && t[i] == '-';
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        // Saturates long before the sum could wrap; any exponent that large decides alone.
        for (; i < t.size(); ++i) exponent = std::min<int64_t>(exponent * 10 + (t[i] - '0'), int64_t{1} << 40);
        if (negative) exponent = -exponent;
    }
    return order + exponent >= 0;
}

template <class F>
std::optional<F> parse_float(std::string_view text) {
    bool negative = false;
    std::string_view t = text;
    if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
        negative = t.front() == '-';
        t.remove_prefix(1);
    }
    const std::string word = lower_ascii(t);
    F value{};
    if (word == "inf" || word == "infinity") {
        value = std::numeric_limits<F>::infinity();
    } else if (word == "nan") {
        value = std::numeric_limits<F>::quiet_NaN();
    } else {
        // With the sign already off, the check also refuses a second one: from_chars would accept
        // the '-5' left over from '+-5'.
        if (!is_float_text(t)) return std::nullopt;
        const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value, std::chars_format::general);
        if (ec == std::errc::result_out_of_range) {
            // Too large gives infinity, too small zero, as the conversion rounds.
            value = at_least_one(t) ? std::numeric_limits<F>::infinity() : F(0);
        } else if (ec != std::errc{} || end != t.data() + t.size()) {
            return std::nullopt;
        }
    }
    // Applied last, so it also reaches infinity and zero: a negative number too small for the type
    // comes out as -0.
    return negative ? -value : value;
}

}  // namespace

std::string_view mode_name(ScriptMode mode) {
    switch (mode) {
        case ScriptMode::Audio: return "Audio";
        case ScriptMode::Midi: return "Midi";
        case ScriptMode::Modulator: return "Modulator";
    }
    return "Audio";
}

std::string_view hook_name(Hook hook) {
    // Indexed by Hook's value, so the names must stand in the order of the enumerators.
    static constexpr std::string_view names[] = {"init", "block", "sample", "midi_note_on", "midi_note_off", "modulate"};
    return names[static_cast<size_t>(hook)];
}

// Returns a view into text, which has to outlive it. A space may take several bytes, so the front
// is decoded forwards, and the back is found by stepping over continuation bytes to a lead byte.
std::string_view trim(std::string_view text) {
    size_t begin = 0;
    while (begin < text.size()) {
        size_t len = 1;
        if (!is_unicode_space(decode_at(text, begin, len))) break;
        begin += len;
    }
    size_t end = text.size();
    while (end > begin) {
        size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        size_t len = 1;
        // The second test makes sure that the decoded character really ends at end; stray
        // continuation bytes behind a shorter one stop the trimming.
        if (!is_unicode_space(decode_at(text, start, len)) || start + len != end) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::optional<double> parse_f64(std::string_view text) { return parse_float<double>(text); }
// Judged by float's own range: '1e39' is infinity here but finite in parse_f64.
std::optional<float> parse_f32(std::string_view text) { return parse_float<float>(text); }

std::optional<std::string> find_text_value(std::string_view rest, std::string_view key) {
    const std::string pattern = std::string(key) + "=\"";
    const auto at = rest.find(pattern);
    if (at == std::string_view::npos) return std::nullopt;
    const auto start = at + pattern.size();
    // There is no escape: the value ends at the next quote. name="" gives an empty string, a
    // missing closing quote gives nothing.
    const auto close = rest.find('"', start);
    if (close == std::string_view::npos) return std::nullopt;
    return std::string(rest.substr(start, close - start));
}

std::optional<float> find_number_value(std::string_view rest, std::string_view key) {
    const std::string pattern = std::string(key) + "=";
    const auto at = rest.find(pattern);
    if (at == std::string_view::npos) return std::nullopt;
    const auto start = at + pattern.size();
    // The value runs to the next blank or quote. In min="5" the quote comes at once, so the value
    // is empty and the caller's default applies.
    auto end = rest.find_first_of("\t\n\f\r \"", start);
    if (end == std::string_view::npos) end = rest.size();
    const auto value = rest.substr(start, end - start);
    if (value.empty()) return std::nullopt;
    return parse_f32(value);
}

Result<ParamDecl> parse_param_decl(std::string_view line) {
    constexpr std::string_view head = "@param[";
    const auto close = line.find(']');
    if (close == std::string_view::npos) return fail("Missing ']' in @param");
    // A ']' before the end of head would make the subtraction wrap; that case yields an empty
    // index instead, which parse_index refuses.
    const auto inner = close >= head.size() ? line.substr(head.size(), close - head.size()) : std::string_view{};
    auto index = parse_index(trim(inner));
    if (!index) return fail("Invalid param index: " + index.error());
    const auto rest = line.substr(close + 1);
    ParamDecl d;
    d.index = *index;
    d.name = find_text_value(rest, "name").value_or("");
    d.min = find_number_value(rest, "min").value_or(0.0f);
    d.max = find_number_value(rest, "max").value_or(1.0f);
    // '@param[3] min=20 max=2000' gives index 3 and a default of 20. A number that does not parse
    // counts as missing.
    d.default_value = find_number_value(rest, "default").value_or(d.min);
    d.unit = find_text_value(rest, "unit").value_or("");
    return d;
}

Result<std::string> read_script_text(std::string_view path) {
    const std::filesystem::path file{std::string(path)};
    // The size is checked before anything is read: the text is later copied per section and
    // tokenized whole, at many times its own size.
    auto bytes = read_regular_file(file, max_source_size);
    if (!bytes) return fail(fmt::format("Cannot read '{}': {}", path, error_reason(bytes.error(), file)));
    // The decoding in trim counts on valid UTF-8.
    if (!utf8::valid(bytes->text()))
        return fail(fmt::format("Cannot read '{}': stream did not contain valid UTF-8", path));
    return std::string(bytes->text());
}

namespace {

// Calls on_line(untrimmed, trimmed) for every line of the text.
template <class F>
void for_each_line(std::string_view text, F&& on_line) {
    size_t pos = 0;
    while (pos <= text.size()) {
        auto nl = text.find('\n', pos);
        const bool last = nl == std::string_view::npos;
        if (last) nl = text.size();
        auto line = text.substr(pos, nl - pos);
        if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        // A newline at the end does not open another line: two lines that both end in one give two
        // calls. An empty text still gives one empty line, because pos is 0.
        if (last && line.empty() && pos == text.size() && pos != 0) break;
        on_line(line, trim(line));
        if (last) break;
        pos = nl + 1;
    }
}

// The whole trimmed line must match, so split_script takes '@init' followed by anything else as
// code.
std::optional<Hook> section_header(std::string_view t) {
    static constexpr std::pair<std::string_view, Hook> headers[] = {
        {"@init", Hook::Init},         {"@block", Hook::Block},
        {"@sample", Hook::Sample},     {"@modulate", Hook::Modulate},
        {"@midi_note_on", Hook::MidiNoteOn}, {"@midi_note_off", Hook::MidiNoteOff}};
    for (const auto& [text, hook] : headers)
        if (t == text) return hook;
    return std::nullopt;
}

}  // namespace

Result<ScriptInfo> read_info(std::string_view path) {
    auto text = read_script_text(path);
    if (!text) return std::move(text).take_error();
    ScriptInfo info;
    for_each_line(*text, [&](std::string_view, std::string_view t) {
        if (t.empty() || starts_with(t, "//")) return;
        if (starts_with(t, "@name:")) info.name = std::string(trim(t.substr(6)));
        else if (starts_with(t, "@desc:")) info.description = std::string(trim(t.substr(6)));
        else if (starts_with(t, "@param[")) {
            // A bad parameter line is left out here, whereas split_script fails on it.
            if (auto d = parse_param_decl(t)) info.params.push_back(std::move(*d));
        }
    });
    return info;
}

Result<ScriptFile> split_script(std::string_view text) {
    // compile_text can be given text that did not come from read_script_text, so the limit is
    // tested here too.
    if (text.size() > max_source_size)
        return fail(fmt::format("Script too large ({} bytes, max {})", text.size(), max_source_size));
    ScriptFile file;
    std::optional<Hook> open;
    std::string error;
    for_each_line(text, [&](std::string_view line, std::string_view t) {
        // for_each_line cannot be stopped from here; once an error is set, the remaining lines are
        // passed over and the first message is kept.
        if (!error.empty()) return;
        auto append = [&](std::string& to) {
            to.append(line);
            to.push_back('\n');
        };
        if (t.empty() || starts_with(t, "//")) {
            if (open) append(file.sections[static_cast<size_t>(*open)]);
        } else if (starts_with(t, "@name:")) {
            file.name = std::string(trim(t.substr(6)));
            // A directive ends the open section. With the lines '@init', 'a = 1', '@name: X', 'b =
            // 2', the last one goes to the prelude, not to init.
            open.reset();
        } else if (starts_with(t, "@desc:")) {
            file.description = std::string(trim(t.substr(6)));
            open.reset();
        } else if (starts_with(t, "@mode:")) {
            const auto mode = lower_ascii(trim(t.substr(6)));
            if (mode == "audio") file.mode = ScriptMode::Audio;
            else if (mode == "midi") file.mode = ScriptMode::Midi;
            else if (mode == "modulator") file.mode = ScriptMode::Modulator;
            else error = fmt::format("Unknown mode: '{}'", mode);
            open.reset();
        } else if (starts_with(t, "@param[")) {
            auto d = parse_param_decl(t);
            if (!d) error = d.error();
            else file.params.push_back(std::move(*d));
            open.reset();
        } else if (auto hook = section_header(t)) {
            // A header seen twice goes back to the same section, and its lines are added to what
            // is there.
            open = hook;
        } else {
            append(open ? file.sections[static_cast<size_t>(*open)] : file.prelude);
        }
    });
    if (!error.empty()) return fail(error);
    return file;
}

}  // namespace plix::script
