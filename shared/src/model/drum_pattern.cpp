#include "model/drum_pattern.hpp"

#include <bit>
#include <cstring>
#include <string>

namespace plix::zirkan {

namespace {

static_assert(std::endian::native == std::endian::little, "the byte layout is little-endian");

// Reads the primitives of the compact byte form; every read checks what is left.
class Cursor {
public:
    Cursor(std::span<const std::uint8_t> bytes, std::size_t pos) : bytes_(bytes), pos_(pos) {}
    std::size_t pos() const { return pos_; }

    template <class T>
    bool raw(T& out) {
        if (bytes_.size() - pos_ < sizeof(T)) return false;
        std::memcpy(&out, bytes_.data() + pos_, sizeof(T));
        pos_ += sizeof(T);
        return true;
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_;
};

Error end_of_data(std::size_t at) {
    return fail("unexpected end of data at byte " + std::to_string(at));
}

// One field of a record; failure is carried in `error`, so a record reads as a flat sequence.
struct FieldReader {
    Cursor& c;
    std::optional<Error> error;

    bool ok() const { return !error.has_value(); }

    template <class T>
    T number() {
        T v{};
        if (ok() && !c.raw(v)) error = end_of_data(c.pos());
        return v;
    }

    bool boolean() {
        if (!ok()) return false;
        std::uint8_t b = 0;
        if (!c.raw(b)) {
            error = end_of_data(c.pos());
            return false;
        }
        if (b > 1) {
            error = fail("invalid value " + std::to_string(b) + " for a boolean at byte " +
                         std::to_string(c.pos() - 1) + ", expected 0 or 1");
            return false;
        }
        return b == 1;
    }

    template <class T>
    std::optional<T> optional() {
        if (!ok()) return std::nullopt;
        std::uint8_t tag = 0;
        if (!c.raw(tag)) {
            error = end_of_data(c.pos());
            return std::nullopt;
        }
        if (tag > 1) {
            error = fail("invalid option tag " + std::to_string(tag) + " at byte " +
                         std::to_string(c.pos() - 1) + ", expected 0 or 1");
            return std::nullopt;
        }
        if (tag == 0) return std::nullopt;
        T v = number<T>();
        if (!ok()) return std::nullopt;
        return v;
    }

    std::uint32_t variant(std::uint32_t count) {
        std::uint32_t index = number<std::uint32_t>();
        if (ok() && index >= count) {
            error = fail("invalid value: integer `" + std::to_string(index) +
                         "`, expected variant index 0 <= i < " + std::to_string(count));
        }
        return index;
    }
};

void read_step(FieldReader& r, Step& s) {
    s.trigger = r.boolean();
    s.accent = r.boolean();
    s.probability = r.number<float>();
    s.reverse = r.boolean();
    s.volume = r.number<float>();
    s.pan = r.number<float>();
    s.pitch_offset = r.number<float>();
    s.micro_offset = r.number<float>();
    s.ratchet_count = r.number<std::uint8_t>();
    s.ratchet_velocity_curve = r.number<std::uint8_t>();
    s.gate = r.optional<float>();
    s.mutation = r.number<float>();
    s.condition.kind = static_cast<ConditionKind>(r.variant(kConditionVariantCount));
    if (r.ok() && s.condition.kind == ConditionKind::Iteration) {
        s.condition.numerator = r.number<std::uint8_t>();
        s.condition.denominator = r.number<std::uint8_t>();
    }
    s.slide = r.boolean();
    s.note_value = r.optional<std::uint8_t>();
}

template <class T>
void put(std::vector<std::uint8_t>& out, T v) {
    std::uint8_t b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));
    out.insert(out.end(), b, b + sizeof(T));
}

void put_bool(std::vector<std::uint8_t>& out, bool v) { out.push_back(v ? 1 : 0); }

}  // namespace

double steps_per_beat(StepRate rate) noexcept {
    static constexpr double kTable[kStepRateVariantCount] = {1.0, 2.0, 3.0, 4.0, 6.0, 8.0};
    auto i = static_cast<std::size_t>(rate);
    return i < kStepRateVariantCount ? kTable[i] : 4.0;
}

ChannelPattern ChannelPattern::make_default() {
    ChannelPattern p;
    p.steps.assign(64, Step::make_default());
    return p;
}

Pattern Pattern::make_default() {
    Pattern p;
    for (auto& c : p.channels) c = ChannelPattern::make_default();
    return p;
}

Result<std::optional<ChannelPattern>> decode_zirka_pattern(PatternByteReader& reader) {
    if (reader.channels_left_ == 0) return std::optional<ChannelPattern>{};
    Cursor c(reader.bytes_, reader.pos_);
    FieldReader r{c, std::nullopt};

    ChannelPattern p;
    const std::uint64_t count = r.number<std::uint64_t>();
    if (!r.ok()) return std::move(*r.error);
    p.steps.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, kMaxReservedSteps)));
    for (std::uint64_t i = 0; i < count; ++i) {
        Step s;
        read_step(r, s);
        if (!r.ok()) return std::move(*r.error);
        p.steps.push_back(s);
    }
    p.length = r.number<std::uint64_t>();
    for (auto& lane : p.lane_lengths) lane = r.number<std::uint64_t>();
    p.swing = r.number<float>();
    p.step_rate = static_cast<StepRate>(r.variant(kStepRateVariantCount));
    if (!r.ok()) return std::move(*r.error);

    reader.pos_ = c.pos();
    --reader.channels_left_;
    return std::optional<ChannelPattern>{std::move(p)};
}

Result<Pattern> decode_pattern_channels(std::span<const std::uint8_t> bytes) {
    PatternByteReader reader(bytes);
    Pattern pattern;
    for (auto& channel : pattern.channels) {
        auto next = decode_zirka_pattern(reader);
        if (!next) return std::move(next).take_error();
        channel = std::move(**next);
    }
    return pattern;
}

void encode_channel_pattern(const ChannelPattern& channel, std::vector<std::uint8_t>& out) {
    put<std::uint64_t>(out, channel.steps.size());
    for (const Step& s : channel.steps) {
        put_bool(out, s.trigger);
        put_bool(out, s.accent);
        put<float>(out, s.probability);
        put_bool(out, s.reverse);
        put<float>(out, s.volume);
        put<float>(out, s.pan);
        put<float>(out, s.pitch_offset);
        put<float>(out, s.micro_offset);
        put<std::uint8_t>(out, s.ratchet_count);
        put<std::uint8_t>(out, s.ratchet_velocity_curve);
        put_bool(out, s.gate.has_value());
        if (s.gate) put<float>(out, *s.gate);
        put<float>(out, s.mutation);
        put<std::uint32_t>(out, static_cast<std::uint32_t>(s.condition.kind));
        if (s.condition.kind == ConditionKind::Iteration) {
            put<std::uint8_t>(out, s.condition.numerator);
            put<std::uint8_t>(out, s.condition.denominator);
        }
        put_bool(out, s.slide);
        put_bool(out, s.note_value.has_value());
        if (s.note_value) put<std::uint8_t>(out, *s.note_value);
    }
    put<std::uint64_t>(out, channel.length);
    for (std::uint64_t lane : channel.lane_lengths) put<std::uint64_t>(out, lane);
    put<float>(out, channel.swing);
    put<std::uint32_t>(out, static_cast<std::uint32_t>(channel.step_rate));
}

std::vector<std::uint8_t> encode_zirka_pattern(const Pattern& pattern) {
    std::vector<std::uint8_t> out;
    for (const auto& channel : pattern.channels) encode_channel_pattern(channel, out);
    return out;
}

}  // namespace plix::zirkan
