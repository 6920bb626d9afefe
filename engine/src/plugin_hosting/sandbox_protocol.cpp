/*
 * Turns command and response variants into text lines and back. Going out, frame calls encode,
 * which writes the variant's index and then the fields of the held alternative. Coming in, the
 * line is trimmed and Base64-decoded, the index picks an empty alternative, and the decoder fills
 * its fields in place. The put_ and get_ helpers come in pairs that must agree on field order and
 * width, since no field names or tags are written. The functions keep no state between calls, and
 * decoding failures come back as a failed Result.
 */
#include "plugin_hosting/sandbox_protocol.hpp"
#include "base/base64.hpp"

#include "binary/codec.hpp"

#include <fmt/core.h>

#include <array>

namespace plix::sandbox {

namespace {

using binary::Decoder;
using binary::Encoder;

void put_uuid(Encoder& e, const Uuid& u) { e.byte_sequence(u.bytes); }

// The id travels as a byte sequence with its own length, so a peer can send any count. The size
// check must stay before the copy, because out.bytes has room for 16 bytes only.
bool get_uuid(Decoder& d, Uuid& out) {
    std::vector<uint8_t> raw;
    if (!d.byte_sequence(raw)) return false;
    if (raw.size() != 16)
        return d.fail(fmt::format("UUID parsing failed: invalid length: expected 16 bytes, found {}", raw.size()));
    std::copy(raw.begin(), raw.end(), out.bytes.begin());
    return true;
}

void put_shmem(Encoder& e, const ShmemConfig& s) {
    e.string(s.name);
    e.u64(s.size);
}
bool get_shmem(Decoder& d, ShmemConfig& s) { return d.string(s.name) && d.u64(s.size); }

void put_midi(Encoder& e, const WireMidiEvent& m) {
    e.u8(m.key);
    e.u8(m.velocity);
    e.u8(m.channel);
    e.u32(m.time);
    e.f32(m.pitch_offset);
}
// The && chain reads strictly left to right and stops at the first failed read, so its order must
// stay that of put_midi. The other get_ helpers work the same way.
bool get_midi(Decoder& d, WireMidiEvent& m) {
    return d.u8(m.key) && d.u8(m.velocity) && d.u8(m.channel) && d.u32(m.time) && d.f32(m.pitch_offset);
}

void put_param(Encoder& e, const ParamInfo& p) {
    e.u32(p.id);
    e.string(p.name);
    e.f64(p.min);
    e.f64(p.max);
    e.f64(p.default_value);
    e.u32(p.flags);
}
bool get_param(Decoder& d, ParamInfo& p) {
    return d.u32(p.id) && d.string(p.name) && d.f64(p.min) && d.f64(p.max) && d.f64(p.default_value) &&
           d.u32(p.flags);
}

void put_name(Encoder& e, const NoteName& n) {
    e.i16(n.key);
    e.i16(n.channel);
    e.string(n.name);
}
bool get_name(Decoder& d, NoteName& n) { return d.i16(n.key) && d.i16(n.channel) && d.string(n.name); }

// Merges the call operators of several lambdas into one overload set, so that std::visit can pick
// the lambda by the alternative's type.
template <class... Ts>
struct overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
overloaded(Ts...) -> overloaded<Ts...>;

template <class V, size_t I = 0>
V default_variant(size_t index) {
    if constexpr (I + 1 < std::variant_size_v<V>) {
        if (index != I) return default_variant<V, I + 1>(index);
    }
    return V{std::in_place_index<I>};
}

}  // namespace

// Alternatives without fields, such as Shutdown, fall to the generic lambda and consist of the
// index alone. A new command that has fields needs its own lambda both here and in decode_command:
// without one it still compiles, but its fields are silently dropped.
std::vector<uint8_t> encode(const HostCommand& command) {
    Encoder e;
    // The index goes first because the decoder needs it to know which fields follow. SetParameter,
    // for example, is index 5, followed by a u32 id and an f32 value.
    e.variant_index(static_cast<uint32_t>(command.index()));
    std::visit(overloaded{
                   [&](const cmd::Init& c) {
                       put_uuid(e, c.id);
                       put_shmem(e, c.shmem);
                   },
                   [&](const cmd::LoadPlugin& c) {
                       e.string(c.path);
                       e.f64(c.sample_rate);
                   },
                   [&](const cmd::Process& c) { e.u32(c.sample_count); },
                   [&](const cmd::ProcessWithMidi& c) {
                       e.u32(c.sample_count);
                       e.sequence(c.events, [&](const WireMidiEvent& m) { put_midi(e, m); });
                   },
                   [&](const cmd::SetParameter& c) {
                       e.u32(c.id);
                       e.f32(c.value);
                   },
                   [&](const cmd::SetState& c) { e.byte_sequence(c.data); },
                   [&](const auto&) {},
               },
               command);
    return e.take();
}

std::vector<uint8_t> encode(const HostResponse& response) {
    Encoder e;
    e.variant_index(static_cast<uint32_t>(response.index()));
    std::visit(overloaded{
                   [&](const resp::Error& r) { e.string(r.message); },
                   [&](const resp::Parameters& r) {
                       e.sequence(r.params, [&](const ParamInfo& p) { put_param(e, p); });
                   },
                   [&](const resp::NoteNames& r) {
                       e.string(r.source);
                       e.sequence(r.names, [&](const NoteName& n) { put_name(e, n); });
                   },
                   [&](const resp::State& r) { e.byte_sequence(r.data); },
                   [&](const auto&) {},
               },
               response);
    return e.take();
}

Result<HostCommand> decode_command(std::span<const uint8_t> bytes) {
    Decoder d(bytes);
    uint32_t index = 0;
    if (!d.variant_index(std::variant_size_v<HostCommand>, index)) return fail(d.error());
    // The right alternative must be in place before the visit, which dispatches on what out holds
    // and reads into it.
    HostCommand out = default_variant<HostCommand>(index);
    bool ok = std::visit(overloaded{
                             [&](cmd::Init& c) { return get_uuid(d, c.id) && get_shmem(d, c.shmem); },
                             [&](cmd::LoadPlugin& c) { return d.string(c.path) && d.f64(c.sample_rate); },
                             [&](cmd::Process& c) { return d.u32(c.sample_count); },
                             [&](cmd::ProcessWithMidi& c) {
                                 // The 11 is the encoded size of one event: three single bytes, a
                                 // four-byte time and a four-byte pitch offset. It has to change
                                 // along with put_midi.
                                 return d.u32(c.sample_count) &&
                                        d.sequence(c.events, [&](WireMidiEvent& m) { return get_midi(d, m); }, 11);
                             },
                             [&](cmd::SetParameter& c) { return d.u32(c.id) && d.f32(c.value); },
                             [&](cmd::SetState& c) { return d.byte_sequence(c.data); },
                             [&](auto&) { return true; },
                         },
                         out);
    // A message that breaks off midway leaves out partly filled; it is dropped here and only the
    // decoder's error is returned.
    if (!ok) return fail(d.error());
    return out;
}

Result<HostResponse> decode_response(std::span<const uint8_t> bytes) {
    Decoder d(bytes);
    uint32_t index = 0;
    if (!d.variant_index(std::variant_size_v<HostResponse>, index)) return fail(d.error());
    HostResponse out = default_variant<HostResponse>(index);
    bool ok = std::visit(overloaded{
                             [&](resp::Error& r) { return d.string(r.message); },
                             [&](resp::Parameters& r) {
                                 // The 40 is the size of a parameter with an empty name: 4 for the
                                 // id, 24 for three doubles and 4 for the flags, which leaves 8
                                 // for the name.
                                 return d.sequence(r.params, [&](ParamInfo& p) { return get_param(d, p); }, 40);
                             },
                             [&](resp::NoteNames& r) {
                                 // The 12 is counted the same way: two bytes each for key and
                                 // channel, and 8 for an empty name.
                                 return d.string(r.source) &&
                                        d.sequence(r.names, [&](NoteName& n) { return get_name(d, n); }, 12);
                             },
                             [&](resp::State& r) { return d.byte_sequence(r.data); },
                             [&](auto&) { return true; },
                         },
                         out);
    if (!ok) return fail(d.error());
    return out;
}

std::string_view trim_line(std::string_view line) {
    // Tells whether a white space character starts at pos and puts its byte count in len, which
    // stays untouched on false. The pos + 1 and pos + 2 tests keep a lead byte at the end of the
    // line from reading past it.
    auto is_space_at = [&](size_t pos, size_t& len) -> bool {
        const auto c = static_cast<unsigned char>(line[pos]);
        if (c == ' ' || (c >= 0x09 && c <= 0x0D)) {
            len = 1;
            return true;
        }
        // U+0085 and U+00A0 (two bytes), U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F,
        // U+3000 (three bytes).
        if (c == 0xC2 && pos + 1 < line.size()) {
            const auto d = static_cast<unsigned char>(line[pos + 1]);
            if (d == 0x85 || d == 0xA0) {
                len = 2;
                return true;
            }
        }
        if ((c == 0xE1 || c == 0xE2 || c == 0xE3) && pos + 2 < line.size()) {
            const auto d = static_cast<unsigned char>(line[pos + 1]);
            const auto e = static_cast<unsigned char>(line[pos + 2]);
            const bool space = (c == 0xE1 && d == 0x9A && e == 0x80) ||
                               (c == 0xE2 && d == 0x80 && (e <= 0x8A || e == 0xA8 || e == 0xA9 || e == 0xAF)) ||
                               (c == 0xE2 && d == 0x81 && e == 0x9F) || (c == 0xE3 && d == 0x80 && e == 0x80);
            if (space) {
                len = 3;
                return true;
            }
        }
        return false;
    };
    // A line of nothing but white space leaves start at line.size(), so the second loop never runs
    // and the result is empty.
    size_t start = 0, len = 0;
    while (start < line.size() && is_space_at(start, len)) start += len;
    size_t end = line.size();
    while (end > start) {
        // Try the one-, two- and three-byte forms that end at `end`.
        size_t l = 0;
        // The test looks at the whole line, not just the part before end, so a character found
        // here could reach into bytes already trimmed. Requiring l to match the distance to end
        // rules that out. With "QQ==\r\n", end goes from 6 to 5 to 4 and then stops at '='.
        if (is_space_at(end - 1, l) && l == 1) {
            end -= 1;
            continue;
        }
        // Comparing with start first keeps the trim from running back over the leading part, and
        // end - 2 from wrapping below zero.
        if (end >= start + 2 && is_space_at(end - 2, l) && l == 2) {
            end -= 2;
            continue;
        }
        if (end >= start + 3 && is_space_at(end - 3, l) && l == 3) {
            end -= 3;
            continue;
        }
        break;
    }
    return line.substr(start, end - start);
}

// Base64 also keeps newline bytes inside a state or a name from ending the line early.
std::string frame(const HostCommand& command) { return base64::encode(encode(command)) + "\n"; }
std::string frame(const HostResponse& response) { return base64::encode(encode(response)) + "\n"; }

// Bad Base64 and a malformed message both end in a failed Result, each with the error of the step
// that failed.
Result<HostResponse> parse_response_line(std::string_view line) {
    auto bytes = base64::decode(trim_line(line));
    if (!bytes.ok()) return fail(bytes.error());
    return decode_response(bytes.value());
}

Result<HostCommand> parse_command_line(std::string_view line) {
    auto bytes = base64::decode(trim_line(line));
    if (!bytes.ok()) return fail(bytes.error());
    return decode_command(bytes.value());
}

}  // namespace plix::sandbox
