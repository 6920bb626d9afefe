#include "model/drum_pattern.hpp"

#include "binary/codec.hpp"

namespace plix::zirkan {

namespace {

// Reads one step record field by field; the decoder keeps the first failure.
bool read_step(binary::Decoder& d, Step& s) {
    std::uint32_t condition = 0;
    d.boolean(s.trigger);
    d.boolean(s.accent);
    d.f32(s.probability);
    d.boolean(s.reverse);
    d.f32(s.volume);
    d.f32(s.pan);
    d.f32(s.pitch_offset);
    d.f32(s.micro_offset);
    d.u8(s.ratchet_count);
    d.u8(s.ratchet_velocity_curve);
    d.optional(s.gate, [&](float& v) { return d.f32(v); });
    d.f32(s.mutation);
    if (d.variant_index(kConditionVariantCount, condition)) {
        s.condition.kind = static_cast<ConditionKind>(condition);
        if (s.condition.kind == ConditionKind::Iteration) {
            d.u8(s.condition.numerator);
            d.u8(s.condition.denominator);
        }
    }
    d.boolean(s.slide);
    d.optional(s.note_value, [&](std::uint8_t& v) { return d.u8(v); });
    return !d.failed();
}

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
    binary::Decoder d(reader.bytes_.subspan(reader.pos_));

    ChannelPattern p;
    std::uint64_t count = 0;
    if (!d.count(count)) return fail(d.error());
    p.steps.reserve(binary::capped_reserve(count, kMaxStepBytes));
    for (std::uint64_t i = 0; i < count; ++i) {
        Step s;
        if (!read_step(d, s)) return fail(d.error());
        p.steps.push_back(s);
    }
    d.u64(p.length);
    for (auto& lane : p.lane_lengths) d.u64(lane);
    d.f32(p.swing);
    std::uint32_t rate = 0;
    if (d.variant_index(kStepRateVariantCount, rate)) p.step_rate = static_cast<StepRate>(rate);
    if (d.failed()) return fail(d.error());

    // Only a whole channel moves the reader on.
    reader.pos_ += d.position();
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
    binary::Encoder e;
    e.count(channel.steps.size());
    for (const Step& s : channel.steps) {
        e.boolean(s.trigger);
        e.boolean(s.accent);
        e.f32(s.probability);
        e.boolean(s.reverse);
        e.f32(s.volume);
        e.f32(s.pan);
        e.f32(s.pitch_offset);
        e.f32(s.micro_offset);
        e.u8(s.ratchet_count);
        e.u8(s.ratchet_velocity_curve);
        e.optional(s.gate, [&](float v) { e.f32(v); });
        e.f32(s.mutation);
        e.variant_index(static_cast<std::uint32_t>(s.condition.kind));
        if (s.condition.kind == ConditionKind::Iteration) {
            e.u8(s.condition.numerator);
            e.u8(s.condition.denominator);
        }
        e.boolean(s.slide);
        e.optional(s.note_value, [&](std::uint8_t v) { e.u8(v); });
    }
    e.u64(channel.length);
    for (std::uint64_t lane : channel.lane_lengths) e.u64(lane);
    e.f32(channel.swing);
    e.variant_index(static_cast<std::uint32_t>(channel.step_rate));
    const auto& bytes = e.bytes();
    out.insert(out.end(), bytes.begin(), bytes.end());
}

std::vector<std::uint8_t> encode_zirka_pattern(const Pattern& pattern) {
    std::vector<std::uint8_t> out;
    for (const auto& channel : pattern.channels) encode_channel_pattern(channel, out);
    return out;
}

}  // namespace plix::zirkan
