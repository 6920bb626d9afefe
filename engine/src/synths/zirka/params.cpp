/*
 * Gives access to the fields of a DrumPatch by numeric key, through one table. param_row turns a
 * key into its row, and write_field and read_field use the row's type and byte offset to reach the
 * field; write_field also uses its kind to bring the value into a form the field can hold. Two
 * lists give subsets of the keys in a fixed order. The key lookup and both lists are built on
 * first use and only read afterwards.
 */
#include "synths/zirka/params.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace plix::synths::zirka {

namespace {

// These macros fill a row's type and offset from one member name. The type has to match the
// member's real one, since write_field copies as many bytes as it says: PX_F on a uint8_t member
// would write four bytes and overwrite the neighbours.
#define PX_F(member) FieldType::F32, offsetof(DrumPatch, member)
#define PX_U8(member) FieldType::U8, offsetof(DrumPatch, member)
#define PX_B(member) FieldType::Bool, offsetof(DrumPatch, member)
// std::array's subscript is a call, which offsetof does not take: slot offsets are summed.
#define PX_SLOT(lfo, i, field, type) \
    type, offsetof(DrumPatch, lfo) + offsetof(LfoParams, mods) + (i) * sizeof(ModRoute) + offsetof(ModRoute, field)

using K = ParamKind;

// Offsets into nested members of a standard-layout record; the compilers we build with accept it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
const ParamRow kRows[] = {
    {0, "Osc Pitch", 20, 2000, K::F, 0, PX_F(osc.freq)},
    {1, "Osc Decay", 1, 2000, K::F, 0, PX_F(osc.decay)},
    {2, "Osc Level", 0, 1, K::F, 0, PX_F(osc.level)},
    {3, "Osc Wave", 0, 4, K::E, 5, PX_U8(osc.wave)},
    {4, "Osc Attack", 0, 2000, K::F, 0, PX_F(osc.attack)},
    {5, "Osc PWM", 0.1, 0.9, K::F, 0, PX_F(osc.pwm)},
    {6, "Osc Sync", 1, 16, K::F, 0, PX_F(osc.sync)},
    {7, "Sub Level", 0, 1, K::F, 0, PX_F(osc.sub_level)},
    {8, "FM Amt", 0, 1, K::F, 0, PX_F(osc.fm_amount)},
    {9, "FM Ratio", 0, 8, K::F, 0, PX_F(osc.fm_ratio)},
    {10, "Pitch Mod Amt", 0, 100, K::F, 0, PX_F(osc.pitch_mod_amount)},
    {11, "Pitch Mod Rate", 0, 100, K::F, 0, PX_F(osc.pitch_mod_rate)},
    {12, "Synth Type", 0, 3, K::E, 4, PX_U8(osc.synthesis_type)},
    {13, "Pitch Mod Mode", 0, 2, K::T, 0, PX_U8(osc.pitch_mod_mode)},
    {14, "Pitch Curve", 0, 1, K::F, 0, PX_F(osc.pitch_curve)},
    {15, "Pitch Hold", 0, 200, K::F, 0, PX_F(osc.pitch_hold)},
    {16, "FM Decay", 1, 2000, K::F, 0, PX_F(osc.fm_decay)},
    {17, "Sub Bypass", 0, 1, K::B, 0, PX_B(osc.sub_bypass)},
    {18, "Cluster Count", 1, 6, K::C, 0, PX_U8(osc.cluster_count)},
    {19, "Cluster Spread", 0, 1, K::F, 0, PX_F(osc.cluster_spread)},
    {32, "Cluster Ratios", 0, 2, K::T, 0, PX_U8(osc.cluster_ratios)},
    {33, "Osc Shape", 0, 30, K::S, 0, PX_U8(osc.braids_shape)},
    {34, "Osc Timbre", 0, 1, K::U, 0, PX_F(osc.timbre)},
    {35, "Osc Color", 0, 1, K::U, 0, PX_F(osc.color)},
    {20, "Osc2 Pitch", 20, 2000, K::F, 0, PX_F(osc2.freq)},
    {21, "Osc2 Decay", 1, 2000, K::F, 0, PX_F(osc2.decay)},
    {22, "Osc2 Level", 0, 1, K::F, 0, PX_F(osc2.level)},
    {23, "Osc2 Wave", 0, 4, K::E, 5, PX_U8(osc2.wave)},
    {24, "Osc2 Attack", 0, 2000, K::F, 0, PX_F(osc2.attack)},
    {25, "Osc2 PWM", 0.1, 0.9, K::F, 0, PX_F(osc2.pwm)},
    {26, nullptr, 1, 16, K::F, 0, PX_F(osc2.sync)},
    {27, nullptr, 0, 100, K::F, 0, PX_F(osc2.pitch_mod_amount)},
    {28, "Osc2 FM Amt", 0, 1, K::F, 0, PX_F(osc2.fm_amount)},
    {29, "Osc2 FM Ratio", 0, 8, K::F, 0, PX_F(osc2.fm_ratio)},
    {30, "Osc2 Enable", 0, 1, K::B, 0, PX_B(osc2.enabled)},
    {31, nullptr, 0, 100, K::F, 0, PX_F(osc2.pitch_mod_rate)},
    {36, "Osc2 Shape", 0, 30, K::S, 0, PX_U8(osc2.braids_shape)},
    {37, "Osc2 Timbre", 0, 1, K::U, 0, PX_F(osc2.timbre)},
    {38, "Osc2 Color", 0, 1, K::U, 0, PX_F(osc2.color)},
    {40, "Osc Layer Mix", 0, 1, K::F, 0, PX_F(osc_layer_mix)},
    {41, "Noise Layer Mix", 0, 1, K::F, 0, PX_F(noise_layer_mix)},
    {50, "Noise Level", 0, 1, K::F, 0, PX_F(noise.level)},
    {51, "Noise Type", 0, 3, K::E, 4, PX_U8(noise.type_)},
    {52, "Noise Attack", 0, 2000, K::F, 0, PX_F(noise.attack)},
    {53, "Noise Decay", 1, 2000, K::F, 0, PX_F(noise.decay)},
    {54, "Noise Filter", 20, 20000, K::F, 0, PX_F(noise.filter_freq)},
    {55, "Noise Q", 0.1, 10, K::F, 0, PX_F(noise.filter_q)},
    {56, "Metal Tune", 0, 100, K::F, 0, PX_F(noise.metal_tune)},
    {57, "Metal Feedback", 0, 100, K::F, 0, PX_F(noise.metal_feedback)},
    {58, "Metal Damp", 0, 100, K::F, 0, PX_F(noise.metal_damp)},
    {59, "Noise Color", 0, 100, K::F, 0, PX_F(noise.color)},
    {60, "Wire Tune", 50, 2000, K::F, 0, PX_F(noise.wire_tune)},
    {61, "Wire Tension", 0, 100, K::F, 0, PX_F(noise.wire_tension)},
    {62, "Wire Damping", 0, 100, K::F, 0, PX_F(noise.wire_damping)},
    {63, "Wire Mix", 0, 1, K::F, 0, PX_F(noise.wire_mix)},
    {80, "Noise2 Enable", 0, 1, K::B, 0, PX_B(noise2.enabled)},
    {81, "Noise2 Type", 0, 3, K::E, 4, PX_U8(noise2.type_)},
    {82, "Noise2 Level", 0, 1, K::F, 0, PX_F(noise2.level)},
    {70, "Noise2 Filter", 20, 20000, K::F, 0, PX_F(noise2.filter_freq)},
    {71, "Noise2 Q", 0.1, 10, K::F, 0, PX_F(noise2.filter_q)},
    {72, "Noise2 Attack", 0, 2000, K::F, 0, PX_F(noise2.attack)},
    {73, "Noise2 Decay", 1, 2000, K::F, 0, PX_F(noise2.decay)},
    {74, "Noise2 Metal Tune", 0, 100, K::F, 0, PX_F(noise2.metal_tune)},
    {75, "Noise2 Metal FB", 0, 100, K::F, 0, PX_F(noise2.metal_feedback)},
    {76, "Noise2 Metal Damp", 0, 100, K::F, 0, PX_F(noise2.metal_damp)},
    {83, "Noise2 Color", 0, 100, K::F, 0, PX_F(noise2.color)},
    {84, "Noise2 Wire Tune", 50, 2000, K::F, 0, PX_F(noise2.wire_tune)},
    {85, "Noise2 Wire Tension", 0, 100, K::F, 0, PX_F(noise2.wire_tension)},
    {86, "Noise2 Wire Damping", 0, 100, K::F, 0, PX_F(noise2.wire_damping)},
    {87, "Noise2 Wire Mix", 0, 1, K::F, 0, PX_F(noise2.wire_mix)},
    {100, "Mix", 0, 1, K::F, 0, PX_F(mix)},
    {101, "Filter Cutoff", 20, 20000, K::F, 0, PX_F(filter.freq)},
    {102, "Filter Res", 0, 1, K::F, 0, PX_F(filter.res)},
    {103, "Filter Drive", 0, 1, K::F, 0, PX_F(filter.drive)},
    {104, "Pan", -1, 1, K::F, 0, PX_F(pan)},
    {105, "Level", 0, 1, K::F, 0, PX_F(level)},
    {106, "Filter Mode", 0, 3, K::E, 4, PX_U8(filter.mode)},
    {107, "Filter Model", 0, 6, K::E, 7, PX_U8(filter.model)},
    {110, "Trans Attack", -100, 100, K::F, 0, PX_F(trans_attack)},
    {111, "Trans Sustain", -100, 100, K::F, 0, PX_F(trans_sustain)},
    {112, "Comp Thresh", 0, 100, K::F, 0, PX_F(comp_thresh)},
    {113, "Comp Ratio", 1, 20, K::F, 0, PX_F(comp_ratio)},
    {150, "Distortion", 0, 100, K::F, 0, PX_F(fx.distort)},
    {151, "BitCrush", 0, 100, K::F, 0, PX_F(fx.bit_crush)},
    {152, "Delay Send", 0, 1, K::F, 0, PX_F(fx.delay_send)},
    {153, "Delay Time", 1, 2000, K::F, 0, PX_F(fx.delay_time)},
    {154, "Delay FB", 0, 0.95, K::F, 0, PX_F(fx.delay_feedback)},
    {155, "Reverb Send", 0, 1, K::F, 0, PX_F(fx.reverb_send)},
    {156, "Reverb Size", 1, 100, K::F, 0, PX_F(fx.reverb_size)},
    {157, "Reverb Decay", 0.1, 100, K::F, 0, PX_F(fx.reverb_decay)},
    {158, "Reverb Damp", 0, 100, K::F, 0, PX_F(fx.reverb_damp)},
    {159, "Reverb Pinch", 0, 100, K::F, 0, PX_F(fx.reverb_pinch)},
    {160, "Reverb Squeeze", 0, 100, K::F, 0, PX_F(fx.reverb_squeeze)},
    {161, "Freq Shift", -500, 500, K::F, 0, PX_F(fx.freq_shift)},
    {162, "Freq Shift Mix", 0, 1, K::F, 0, PX_F(fx.freq_shift_mix)},
    {163, "Ring Mod Freq", 20, 5000, K::F, 0, PX_F(fx.ring_mod_freq)},
    {164, "Ring Mod Mix", 0, 1, K::F, 0, PX_F(fx.ring_mod_mix)},
    {165, "Widener", 0, 1, K::F, 0, PX_F(fx.widener_amt)},
    {166, "Wavefold", 0, 1, K::F, 0, PX_F(fx.wavefold_amt)},
    {167, "EQ Low", -12, 12, K::F, 0, PX_F(fx.eq_low_gain)},
    {168, "EQ Mid", -12, 12, K::F, 0, PX_F(fx.eq_mid_gain)},
    {169, "EQ Mid Freq", 100, 10000, K::F, 0, PX_F(fx.eq_mid_freq)},
    {170, "EQ High", -12, 12, K::F, 0, PX_F(fx.eq_high_gain)},
    {171, "Phaser Rate", 0.1, 10, K::F, 0, PX_F(fx.phaser_rate)},
    {172, "Phaser Depth", 0, 1, K::F, 0, PX_F(fx.phaser_depth)},
    {173, "Phaser FB", 0, 0.99, K::F, 0, PX_F(fx.phaser_feedback)},
    {174, "Phaser Mix", 0, 1, K::F, 0, PX_F(fx.phaser_mix)},
    {175, "Chorus Rate", 0.1, 10, K::F, 0, PX_F(fx.chorus_rate)},
    {176, "Chorus Depth", 0, 1, K::F, 0, PX_F(fx.chorus_depth)},
    {177, "Chorus Mix", 0, 1, K::F, 0, PX_F(fx.chorus_mix)},
    {178, "Distort Algo", 0, 7, K::E, 8, PX_U8(fx.distort_algo)},
    {180, nullptr, 0, 1, K::B, 0, PX_B(fx.reverb_freeze)},
    {200, "LFO1 Wave", 0, 4, K::E, 5, PX_U8(lfo1.wave)},
    {201, "LFO1 Rate", 0.01, 20, K::F, 0, PX_F(lfo1.rate)},
    {202, "LFO1 Retrig", 0, 1, K::B, 0, PX_B(lfo1.retrig)},
    {203, "LFO1 Polarity", 0, 2, K::T, 0, PX_U8(lfo1.polarity)},
    {204, "LFO1 Tgt1", 0, 96, K::M, 0, PX_SLOT(lfo1, 0, target, FieldType::U8)},
    {205, "LFO1 Amt1", -100, 100, K::F, 0, PX_SLOT(lfo1, 0, amount, FieldType::F32)},
    {206, "LFO1 Tgt2", 0, 96, K::M, 0, PX_SLOT(lfo1, 1, target, FieldType::U8)},
    {207, "LFO1 Amt2", -100, 100, K::F, 0, PX_SLOT(lfo1, 1, amount, FieldType::F32)},
    {208, "LFO1 Tgt3", 0, 96, K::M, 0, PX_SLOT(lfo1, 2, target, FieldType::U8)},
    {209, "LFO1 Amt3", -100, 100, K::F, 0, PX_SLOT(lfo1, 2, amount, FieldType::F32)},
    {220, "LFO1 Tgt4", 0, 96, K::M, 0, PX_SLOT(lfo1, 3, target, FieldType::U8)},
    {221, "LFO1 Amt4", -100, 100, K::F, 0, PX_SLOT(lfo1, 3, amount, FieldType::F32)},
    {210, "LFO2 Wave", 0, 4, K::E, 5, PX_U8(lfo2.wave)},
    {211, "LFO2 Rate", 0.01, 20, K::F, 0, PX_F(lfo2.rate)},
    {212, "LFO2 Retrig", 0, 1, K::B, 0, PX_B(lfo2.retrig)},
    {213, "LFO2 Polarity", 0, 2, K::T, 0, PX_U8(lfo2.polarity)},
    {214, "LFO2 Tgt1", 0, 96, K::M, 0, PX_SLOT(lfo2, 0, target, FieldType::U8)},
    {215, "LFO2 Amt1", -100, 100, K::F, 0, PX_SLOT(lfo2, 0, amount, FieldType::F32)},
    {216, "LFO2 Tgt2", 0, 96, K::M, 0, PX_SLOT(lfo2, 1, target, FieldType::U8)},
    {217, "LFO2 Amt2", -100, 100, K::F, 0, PX_SLOT(lfo2, 1, amount, FieldType::F32)},
    {218, "LFO2 Tgt3", 0, 96, K::M, 0, PX_SLOT(lfo2, 2, target, FieldType::U8)},
    {219, "LFO2 Amt3", -100, 100, K::F, 0, PX_SLOT(lfo2, 2, amount, FieldType::F32)},
    {222, "LFO2 Tgt4", 0, 96, K::M, 0, PX_SLOT(lfo2, 3, target, FieldType::U8)},
    {223, "LFO2 Amt4", -100, 100, K::F, 0, PX_SLOT(lfo2, 3, amount, FieldType::F32)},
    {300, "Choke Group", 0, 4, K::E, 5, PX_U8(choke_group)},
    {301, "Vel \xe2\x86\x92 Osc", 0, 1, K::F, 0, PX_F(vel_osc)},
    {302, "Vel \xe2\x86\x92 Noise", 0, 1, K::F, 0, PX_F(vel_noise)},
    {303, "Vel \xe2\x86\x92 Mod", 0, 1, K::F, 0, PX_F(vel_mod)},
    {304, "Click Level", 0, 1, K::F, 0, PX_F(click_level)},
    {305, "Click Type", 0, 4, K::E, 5, PX_U8(click_type)},
    {306, "Click Tune", 500, 16000, K::F, 0, PX_F(click_tune)},
    {307, "Click Duration", 0.1, 20, K::F, 0, PX_F(click_duration)},
    {308, "Sat Topology", 0, 3, K::E, 4, PX_U8(saturation_topology)},
    {309, "Feedback Amt", 0, 1, K::F, 0, PX_F(feedback_amount)},
    {310, "Osc Ring Mod", 0, 1, K::B, 0, PX_B(osc_ring_mod)},
    {311, "Hat Mode", 0, 3, K::E, 4, PX_U8(hat_mode)},
    // The node's flags: no patch field; the offset is unused.
    {398, "Mute", 0, 1, K::B, 0, FieldType::Bool, 0},
    {399, "Solo", 0, 1, K::B, 0, FieldType::Bool, 0},
};
#pragma GCC diagnostic pop

constexpr std::size_t kRowCount = sizeof(kRows) / sizeof(kRows[0]);
// Stops the build when a row is added or lost. The 2 counts the Mute and Solo rows, which have no
// patch field. A changed count also calls for a look at descriptors and values, which list their
// keys separately.
static_assert(kRowCount == 148 + 2);

// Maps a key to its row position, so the keys may have gaps and need not be sorted in the table:
// key 32 is at position 20 and key 20 at position 24. A key without a row, such as 39, holds -1.
struct Index {
    std::array<std::int16_t, 1000> by_k;
    Index() {
        by_k.fill(-1);
        // The key is used as a subscript without a check, so each k in the table must be below
        // 1000. If two rows shared a key, the later one would win. Positions end at 149, well
        // within int16_t.
        for (std::size_t i = 0; i < kRowCount; ++i) by_k[kRows[i].k] = static_cast<std::int16_t>(i);
    }
};
// The function-local static is built once, even if several threads make the first call together;
// that first call pays for the fill.
const Index& index() {
    static const Index idx;
    return idx;
}

// N has to equal the number of keys added. range does not check it, so a key too many writes past
// the array, and a key too few leaves a 0 at the end that reads as key 0, because the accessors
// hand out the whole array and not the first n entries.
template <std::size_t N>
struct Order {
    std::array<std::uint16_t, N> ks{};
    std::size_t n = 0;
    void range(int a, int b) {
        for (int k = a; k <= b; ++k) ks[n++] = static_cast<std::uint16_t>(k);
    }
};

// Lists the rows that have a name. Keys 26, 27, 31 and 180 have nullptr there and are left out,
// which takes 150 rows down to 146 keys, the number kDescriptorsPerChannel has to match.
const Order<kDescriptorsPerChannel>& descriptors() {
    static const auto o = [] {
        Order<kDescriptorsPerChannel> d;
        d.range(0, 19), d.range(32, 35), d.range(20, 25), d.range(28, 30), d.range(36, 38), d.range(40, 41);
        d.range(50, 63), d.range(80, 82), d.range(70, 76), d.range(83, 87), d.range(100, 107), d.range(110, 113);
        // 220 and 221 are the fourth slot of LFO1, and 222 and 223 that of LFO2, so each pair
        // follows the other slots of its LFO instead of standing in number order.
        d.range(150, 178), d.range(200, 209), d.range(220, 221), d.range(210, 219), d.range(222, 223);
        d.range(300, 311), d.range(398, 399);
        return d;
    }();
    return o;
}

// Lists 138 keys, which kValueListPerChannel has to match: those of descriptors without 33 to 38,
// 398 and 399, and with 40 and 41 moved to just before 300. Neither list is derived from the
// other, so a new key is placed in each by hand.
const Order<kValueListPerChannel>& values() {
    static const auto o = [] {
        Order<kValueListPerChannel> d;
        d.range(0, 19), d.range(32, 32), d.range(20, 25), d.range(28, 30), d.range(50, 63), d.range(80, 82);
        d.range(70, 76), d.range(83, 87), d.range(100, 107), d.range(110, 113), d.range(150, 178);
        d.range(200, 209), d.range(220, 221), d.range(210, 219), d.range(222, 223), d.range(40, 41);
        d.range(300, 311);
        return d;
    }();
    return o;
}

// Truncation toward zero; NaN gives 0 and the ends of the 32-bit range saturate.
std::int32_t to_int(float v) noexcept {
    // This test goes first because a NaN fails both range tests below and would reach the cast,
    // which is undefined for it.
    if (std::isnan(v)) return 0;
    // 2147483647 has no exact float and rounds up to 2147483648, so this catches every value too
    // large for the cast; the next float down, 2147483520, still fits.
    if (v >= 2147483647.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return static_cast<std::int32_t>(v);
}

// The kinds differ in what they do outside their range: some fall back to 0, others go to the
// nearest limit. Fractions are cut and not rounded, so 2.9 counts as 2.
std::uint8_t convert_u8(const ParamRow& row, float v) noexcept {
    const std::int32_t i = to_int(v);
    switch (row.kind) {
    // With a count of 5, 4.7 gives 4, while 5 and -1 give 0. The count has to be one more than the
    // row's maximum, or the top choice could not be reached.
    case K::E: return (i >= 0 && i < row.count) ? static_cast<std::uint8_t>(i) : 0;
    case K::T: return (i == 1 || i == 2) ? static_cast<std::uint8_t>(i) : 0;
    // 0 is never stored: a NaN, a negative or anything below 1 gives 1, and anything above 6 gives
    // 6. The clamp comes before the cast to keep huge inputs and infinities within int.
    case K::C: {
        const float c = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 255.0f);
        const int n = static_cast<int>(c);
        return static_cast<std::uint8_t>(n == 0 ? 1 : std::min(n, 6));
    }
    // Goes to the nearest limit: 31 gives 30 and -1 gives 0.
    case K::S: return static_cast<std::uint8_t>(std::clamp(i, 0, 30));
    // Falls back to 0 instead of the nearest limit, so 97 does not turn into target 96.
    case K::M: return (i >= 1 && i <= 96) ? static_cast<std::uint8_t>(i) : 0;
    default: return 0;
    }
}

}  // namespace

// Gives null for a key of 1000 or more and for a gap in the numbering, so the result needs a test
// before use. Otherwise it points into the static table and stays valid for the life of the
// program.
const ParamRow* param_row(std::uint32_t k) noexcept {
    if (k >= 1000) return nullptr;
    const auto i = index().by_k[k];
    return i < 0 ? nullptr : &kRows[i];
}

std::span<const std::uint16_t> descriptor_order() noexcept { return descriptors().ks; }
std::span<const std::uint16_t> value_list_order() noexcept { return values().ks; }

// The row must have a patch field. Rows 398 and 399 have to be handled before this call, because
// their offset 0 would put a bool over the first byte of the patch. memcpy moves the bytes without
// a typed pointer into the record.
void write_field(DrumPatch& patch, const ParamRow& row, float value) noexcept {
    auto* base = reinterpret_cast<unsigned char*>(&patch) + row.offset;
    switch (row.type) {
    case FieldType::F32: {
        float v = value;
        // Only kind U is limited here: 1.3 is stored as 1 and a NaN as 0. Other float rows are
        // stored as given, whatever minimum and maximum the table lists.
        if (row.kind == K::U) v = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
        std::memcpy(base, &v, sizeof v);
        break;
    }
    case FieldType::Bool: {
        // 0.5 itself gives false, and so does a NaN, because the comparison fails.
        const bool b = value > 0.5f;
        std::memcpy(base, &b, sizeof b);
        break;
    }
    case FieldType::U8: {
        const std::uint8_t u = convert_u8(row, value);
        std::memcpy(base, &u, sizeof u);
        break;
    }
    }
}

// Returns what write_field stored, not what it was passed: 2.7 written to a wave row reads back as
// 2. A float widens to double exactly, so 0.1 shows its float rounding. Rows 398 and 399 must be
// kept out here too.
double read_field(const DrumPatch& patch, const ParamRow& row) noexcept {
    const auto* base = reinterpret_cast<const unsigned char*>(&patch) + row.offset;
    switch (row.type) {
    case FieldType::F32: {
        float v;
        std::memcpy(&v, base, sizeof v);
        return v;
    }
    case FieldType::Bool: {
        bool b;
        std::memcpy(&b, base, sizeof b);
        return b ? 1.0 : 0.0;
    }
    case FieldType::U8: return static_cast<double>(*base);
    }
    // Reached only when type holds none of the three values above.
    return 0.0;
}

}  // namespace plix::synths::zirka
