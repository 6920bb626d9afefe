/*
 * Converts drum patterns between their structs, a compact byte form and JSON. The byte form has no
 * channel count or field names: channels follow one another with their fields in fixed order, so
 * read_step and decode_zirka_pattern must mirror encode_channel_pattern field for field. A
 * PatternByteReader carries the position from one channel to the next. The JSON side consists of
 * record tables built on first use, with special codecs for fields that need another form.
 */
#include "model/drum_pattern.hpp"

#include "binary/codec.hpp"
#include "json/record.hpp"

#include <cmath>

namespace plix::zirkan {

namespace {

// Reads one step record field by field; the decoder keeps the first failure.
bool read_step(binary::Decoder& d, Step& s) {
    // The single reads go unchecked because the return value covers them all; condition is used
    // only when its own read succeeded.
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
        // Only Iteration is followed by two more bytes; reading them for another kind would shift
        // the fields that come after.
        if (s.condition.kind == ConditionKind::Iteration) {
            d.u8(s.condition.numerator);
            d.u8(s.condition.denominator);
        }
    }
    d.boolean(s.slide);
    d.optional(s.note_value, [&](std::int8_t& v) { return d.i8(v); });
    return !d.failed();
}

}  // namespace

double steps_per_beat(StepRate rate) noexcept {
    // Indexed by the enum's value, so the entries must keep the order of its enumerators. At 4
    // steps per beat a step lasts 0.25 beat.
    static constexpr double kTable[kStepRateVariantCount] = {1.0, 2.0, 3.0, 4.0, 6.0, 8.0};
    auto i = static_cast<std::size_t>(rate);
    // A value outside the enum gets 4 instead of a read past the table.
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
    // Having no channel left is a success with an empty value, which callers can tell from the
    // error for bad bytes.
    if (reader.channels_left_ == 0) return std::optional<ChannelPattern>{};
    // The decoder starts at pos_ and counts from there, so its position is later added to pos_,
    // not assigned.
    binary::Decoder d(reader.bytes_.subspan(reader.pos_));

    ChannelPattern p;
    std::uint64_t count = 0;
    if (!d.count(count)) return fail(d.error());
    // The count is taken from the bytes before any step has been read, so the reservation is
    // limited through capped_reserve; the loop ends at the first step that fails.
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
    // Covers the length, lanes, swing and rate, which are not checked one by one.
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
        // One bad channel fails the whole pattern, and the channels decoded so far are discarded.
        if (!next) return std::move(next).take_error();
        // The first star opens the Result, the second the optional. The optional is empty once the
        // reader has no channels left, so the reader must start with at least as many as the
        // pattern holds.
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
        // Other kinds lose their numerator and denominator here and come back with the default
        // ones.
        if (s.condition.kind == ConditionKind::Iteration) {
            e.u8(s.condition.numerator);
            e.u8(s.condition.denominator);
        }
        e.boolean(s.slide);
        e.optional(s.note_value, [&](std::int8_t v) { e.i8(v); });
    }
    e.u64(channel.length);
    for (std::uint64_t lane : channel.lane_lengths) e.u64(lane);
    e.f32(channel.swing);
    e.variant_index(static_cast<std::uint32_t>(channel.step_rate));
    const auto& bytes = e.bytes();
    // Appends without clearing, which lets encode_zirka_pattern gather its channels in one buffer.
    out.insert(out.end(), bytes.begin(), bytes.end());
}

std::vector<std::uint8_t> encode_zirka_pattern(const Pattern& pattern) {
    std::vector<std::uint8_t> out;
    for (const auto& channel : pattern.channels) encode_channel_pattern(channel, out);
    return out;
}

// ---------------------------------------------------------------------------------------------
// JSON form.

namespace {

// Floats that are not numbers are written as the field's default: JSON has no form for them, and
// a null in a required number would make the whole preset unreadable.
template <auto M>
json::FieldBuilder<M> num(std::string_view key) {
    using Owner = typename json::FieldBuilder<M>::Owner;
    json::FieldBuilder<M> b(key);
    // Only writing is replaced. The default object, which for a channel means 64 steps, is built
    // just when a value is not finite.
    b.write = [](json::Writer& w, const Owner& o) {
        float v = o.*M;
        if (!std::isfinite(v)) v = Owner::make_default().*M;
        w.f32(v);
    };
    return b;
}

// An optional float with no value by default: a non-finite gate is written as none.
struct OptionalFiniteCodec {
    static bool read(json::Reader& r, std::optional<float>& out) { return json::read_value(r, out); }
    static void write(json::Writer& w, const std::optional<float>& v) {
        if (v && std::isfinite(*v)) w.f32(*v);
        else w.null();
    }
};

// Gives the ratio a record of its own, since StepCondition keeps the two numbers directly beside
// its kind.
struct IterationData {
    std::uint8_t numerator = 0;
    std::uint8_t denominator = 0;
    static IterationData make_default() { return {}; }
};

const json::Record<IterationData>& iteration_record() {
    using T = IterationData;
    // Built on the first call and shared from then on; C++ runs this initialisation once even when
    // several threads arrive together.
    static const json::Record<T> r{"struct variant ", "StepCondition::Iteration",
                                   {json::field<&T::numerator>("numerator"),
                                    json::field<&T::denominator>("denominator")},
                                   false};
    return r;
}

// A name's position is its ConditionKind value: reading casts the index to the kind and writing
// looks the name up by it, so the order must match the enum.
constexpr std::string_view kConditionNames[kConditionVariantCount] = {
    "Always", "Pre", "NotPre", "Fill", "NotFill", "Coin", "First", "NotFirst", "Iteration"};

const std::string& condition_names_text() {
    static const std::string text = json::detail::variant_list(
        std::vector<std::string_view>(std::begin(kConditionNames), std::end(kConditionNames)));
    return text;
}

// The eight data-less conditions are names (or {"Name": null}); Iteration carries its ratio.
struct ConditionCodec {
    static bool read(json::Reader& r, StepCondition& out) {
        std::string_view name;
        std::string scratch;
        bool in_object = false;
        std::size_t name_end = 0;
        if (!json::detail::read_enum_name(r, name, scratch, in_object, name_end)) return false;
        // The count itself stands for a name that was not found.
        std::size_t index = kConditionVariantCount;
        for (std::size_t i = 0; i < kConditionVariantCount; ++i)
            if (kConditionNames[i] == name) index = i;
        if (index == kConditionVariantCount)
            return json::detail::fail_unknown_variant(r, name_end, name, condition_names_text());
        // Also resets the ratio, so old numbers in out do not survive a condition that has none.
        out = StepCondition{};
        out.kind = static_cast<ConditionKind>(index);
        const bool iteration = out.kind == ConditionKind::Iteration;
        // A bare "Iteration" lacks its ratio and is refused, while {"Iteration": {"numerator": 1,
        // "denominator": 4}} is accepted. Any other name may stand bare, as in "Coin".
        if (!in_object) {
            if (iteration) return json::detail::fail_variant_shape(r, name_end, json::VariantShape::structure);
            return true;
        }
        if (iteration) {
            IterationData data;
            if (!json::detail::read_record(r, data, iteration_record())) return false;
            out.numerator = data.numerator;
            out.denominator = data.denominator;
        } else if (!r.read_null()) {
            return false;
        }
        return json::detail::end_enum_object(r);
    }
    static void write(json::Writer& w, const StepCondition& c) {
        auto index = static_cast<std::size_t>(c.kind);
        // A kind outside the enum is written as Always, which keeps the lookup inside the table.
        if (index >= kConditionVariantCount) index = 0;
        if (c.kind != ConditionKind::Iteration) {
            w.string(kConditionNames[index]);
            return;
        }
        w.begin_object();
        w.key("Iteration");
        json::detail::write_record(w, IterationData{c.numerator, c.denominator}, iteration_record());
        w.end_object();
    }
};

}  // namespace

const json::Enum<StepRate>& json_enum(json::Tag<StepRate>) {
    using E = StepRate;
    static const json::Enum<E> e{"StepRate",
                                 {{E::Quarter, "Quarter"}, {E::Eighth, "Eighth"}, {E::EighthTriplet, "EighthTriplet"},
                                  {E::Sixteenth, "Sixteenth"}, {E::SixteenthTriplet, "SixteenthTriplet"},
                                  {E::ThirtySecond, "ThirtySecond"}}};
    return e;
}

const json::Record<Step>& json_record(json::Tag<Step>) {
    using T = Step;
    // The required floats go through num; gate has its own codec because null is a valid value
    // there, and condition needs one for its two shapes.
    static const json::Record<T> r{"Step", {
        json::field<&T::trigger>("trigger"),
        json::field<&T::accent>("accent"),
        num<&T::probability>("probability"),
        json::field<&T::reverse>("reverse"),
        num<&T::volume>("volume"),
        num<&T::pan>("pan"),
        num<&T::pitch_offset>("pitch_offset"),
        num<&T::micro_offset>("micro_offset"),
        json::field<&T::ratchet_count>("ratchet_count"),
        json::field<&T::ratchet_velocity_curve>("ratchet_velocity_curve"),
        json::field<&T::gate, OptionalFiniteCodec>("gate"),
        num<&T::mutation>("mutation"),
        json::field<&T::condition, ConditionCodec>("condition"),
        json::field<&T::slide>("slide"),
        json::field<&T::note_value>("note_value"),
    }};
    return r;
}

const json::Record<ChannelPattern>& json_record(json::Tag<ChannelPattern>) {
    using T = ChannelPattern;
    // The swing is guarded by num like the floats of a step, and step_rate is the one member here
    // with a stated fallback.
    static const json::Record<T> r{"ChannelPattern", {
        json::field<&T::steps>("steps"),
        json::field<&T::length>("length"),
        json::field<&T::lane_lengths>("lane_lengths"),
        num<&T::swing>("swing"),
        json::field<&T::step_rate>("step_rate").or_default(StepRate::Sixteenth),
    }};
    return r;
}

const json::Record<Pattern>& json_record(json::Tag<Pattern>) {
    using T = Pattern;
    static const json::Record<T> r{"Pattern", {json::field<&T::channels>("channels")}};
    return r;
}

bool Pattern::deserialize(json::Reader& r, std::optional<Pattern>& out) {
    // A null means that there is no pattern, not that reading failed: out is emptied and the read
    // succeeds.
    if (r.peek() == json::Kind::null) {
        out.reset();
        return r.read_null();
    }
    // Read into a local first, so out keeps its old value when the text is bad.
    Pattern p;
    if (!json::read_value(r, p)) return false;
    out = std::move(p);
    return true;
}

void Pattern::serialize(json::Writer& w) const { json::write_value(w, *this); }

Result<std::optional<Pattern>> read_pattern_json(std::string_view text) {
    json::Reader r(text);
    std::optional<Pattern> out;
    // Both conditions are needed: a value that reads well is still refused when the document does
    // not finish properly after it.
    if (!Pattern::deserialize(r, out) || !json::finish_document(r)) return fail(r.error());
    return out;
}

std::string write_pattern_json(const Pattern& pattern) { return json::write(pattern); }
// Without an optional in the result, this and read_step_json cannot report null as a separate
// outcome the way read_pattern_json does.
Result<ChannelPattern> read_channel_pattern_json(std::string_view text) { return json::read<ChannelPattern>(text); }
Result<Step> read_step_json(std::string_view text) { return json::read<Step>(text); }
std::string write_step_json(const Step& step) { return json::write(step); }

}  // namespace plix::zirkan
