#pragma once
// The drum synthesizer's step pattern as stored in a session clip, and its compact byte form.
//
// A clip keeps the pattern as the eight channel patterns encoded one after another with no header
// and no overall length (little-endian numbers, one-byte booleans and option tags, enumerations as
// 32-bit variant indices). The project loader decodes them channel by channel.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "json/fwd.hpp"

namespace plix::zirkan {

inline constexpr std::size_t kChannelCount = 8;
inline constexpr std::size_t kLaneCount = 9;

// The drum synthesizer's own order; it differs from the step sequencer's condition list.
enum class ConditionKind : std::uint8_t {
    Always = 0,
    Pre = 1,
    NotPre = 2,
    Fill = 3,
    NotFill = 4,
    Coin = 5,
    First = 6,
    NotFirst = 7,
    Iteration = 8,
};
inline constexpr std::uint32_t kConditionVariantCount = 9;

struct StepCondition {
    ConditionKind kind = ConditionKind::Always;
    // Meaningful only for Iteration.
    std::uint8_t numerator = 0;
    std::uint8_t denominator = 0;

    static StepCondition make_default() { return {}; }
    bool operator==(const StepCondition&) const = default;
};

enum class StepRate : std::uint8_t {
    Quarter = 0,
    Eighth = 1,
    EighthTriplet = 2,
    Sixteenth = 3,
    SixteenthTriplet = 4,
    ThirtySecond = 5,
};
inline constexpr std::uint32_t kStepRateVariantCount = 6;

// Steps per beat (a beat is a quarter note) by step rate.
double steps_per_beat(StepRate rate) noexcept;

struct Step {
    bool trigger = false;
    bool accent = false;
    float probability = 1.0f;
    bool reverse = false;
    float volume = 1.0f;
    float pan = 0.0f;
    float pitch_offset = 0.0f;
    float micro_offset = 0.0f;
    std::uint8_t ratchet_count = 1;
    std::uint8_t ratchet_velocity_curve = 0;
    std::optional<float> gate;
    float mutation = 0.0f;
    StepCondition condition;
    bool slide = false;
    std::optional<std::int8_t> note_value;  // signed: the drum engine stores notes below the step as negative values

    // A silent, neutral step.
    static Step make_default() { return {}; }
    bool operator==(const Step&) const = default;
};

struct ChannelPattern {
    std::vector<Step> steps;
    std::uint64_t length = 16;
    std::array<std::uint64_t, kLaneCount> lane_lengths{16, 16, 16, 16, 16, 16, 16, 16, 16};
    float swing = 0.0f;
    StepRate step_rate = StepRate::Sixteenth;

    // 64 neutral steps, 16 played, every lane 16 long, no swing, sixteenth notes.
    static ChannelPattern make_default();
    bool operator==(const ChannelPattern&) const = default;
};

struct Pattern {
    std::array<ChannelPattern, kChannelCount> channels;

    static Pattern make_default();
    bool operator==(const Pattern&) const = default;

    // JSON form of preset files: null gives no pattern; otherwise the keyed object (or the
    // array of its one field). False with the reader's message on the first error.
    static bool deserialize(json::Reader& r, std::optional<Pattern>& out);
    // Every field, in declaration order, in the writer's layout.
    void serialize(json::Writer& w) const;
};

// Whole JSON documents of the records (tools and tests; presets embed them through the above).
Result<std::optional<Pattern>> read_pattern_json(std::string_view text);
std::string write_pattern_json(const Pattern& pattern);
Result<ChannelPattern> read_channel_pattern_json(std::string_view text);
Result<Step> read_step_json(std::string_view text);
std::string write_step_json(const Step& step);

// Steps are reserved ahead of reading for at most 1 MiB of records of this size (23831 steps),
// so a damaged count cannot make the decoder allocate more before the data runs out.
inline constexpr std::size_t kMaxStepBytes = 44;

// Position in the pattern bytes plus the count of channel patterns still expected.
class PatternByteReader {
public:
    explicit PatternByteReader(std::span<const std::uint8_t> bytes,
                               std::size_t channels_expected = kChannelCount) noexcept
        : bytes_(bytes), channels_left_(channels_expected) {}

    std::size_t position() const noexcept { return pos_; }
    std::size_t remaining() const noexcept { return bytes_.size() - pos_; }
    std::size_t channels_left() const noexcept { return channels_left_; }

private:
    friend Result<std::optional<ChannelPattern>> decode_zirka_pattern(PatternByteReader&);
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
    std::size_t channels_left_;
};

// Decodes the next channel pattern. Gives no pattern (and reads nothing) once the expected count
// is used up; on damaged data gives an error and nothing of the channel. The reader advances past
// what it consumed.
Result<std::optional<ChannelPattern>> decode_zirka_pattern(PatternByteReader& reader);

// All eight channels from one byte string; the first failing channel fails the whole pattern.
// Bytes after the eighth channel are left unread.
Result<Pattern> decode_pattern_channels(std::span<const std::uint8_t> bytes);

void encode_channel_pattern(const ChannelPattern& channel, std::vector<std::uint8_t>& out);
std::vector<std::uint8_t> encode_zirka_pattern(const Pattern& pattern);

}  // namespace plix::zirkan
