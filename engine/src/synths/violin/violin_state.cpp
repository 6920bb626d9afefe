/*
 * Converts between the violin's flat parameter array and its saved bytes. Encoding fills nested
 * records through a table of pointers in parameter order and writes them as JSON; decoding tries
 * JSON first and falls back to the 60-byte float layout. The order in fields, the Param enum and
 * default_params must agree, since values are matched by index alone. The JSON keys are what saved
 * projects hold, so a member may be renamed freely but its key may not.
 */
#include "synths/violin/violin_state.hpp"

#include "json/record.hpp"

#include <bit>
#include <cmath>
#include <string_view>

namespace plix::synths::violin {

struct BowConfig {
    float pressure = 0, velocity = 0, position = 0, noise = 0.2f;
};
struct BowedStringConfig {
    float inharmonicity = 0, damping = 0, decay_time = 0, release_damping = 0;
};
struct VibratoConfig {
    float rate = 0, depth = 0, delay = 0;
};
struct BodyConfig {
    float size = 0, brightness = 0, resonance = 0, width = 0.25f;
};
// The nesting here is the nesting of the JSON: bow pressure is the key pressure inside the object
// bow.
struct ViolinSynthState {
    BowConfig bow;
    BowedStringConfig strings;
    VibratoConfig vibrato;
    BodyConfig body;
    float gain_db = 0, velocity_curve = 0;
};

inline const json::Record<BowConfig>& json_record(json::Tag<BowConfig>) {
    using T = BowConfig;
    // Built on the first call and shared by later ones; the language makes this happen once even
    // when threads race to it. The noise default is for records that lack the key, and matches
    // what the 60-byte layout gets.
    static const json::Record<T> r{"BowConfig",
                                   {json::field<&T::pressure>("pressure"), json::field<&T::velocity>("velocity"),
                                    json::field<&T::position>("position"), json::field<&T::noise>("noise").or_default(0.2f)}};
    return r;
}
inline const json::Record<BowedStringConfig>& json_record(json::Tag<BowedStringConfig>) {
    using T = BowedStringConfig;
    static const json::Record<T> r{"BowedStringConfig",
                                   {json::field<&T::inharmonicity>("inharmonicity"), json::field<&T::damping>("damping"),
                                    json::field<&T::decay_time>("decay_time"),
                                    json::field<&T::release_damping>("release_damping")}};
    return r;
}
inline const json::Record<VibratoConfig>& json_record(json::Tag<VibratoConfig>) {
    using T = VibratoConfig;
    static const json::Record<T> r{"VibratoConfig", {json::field<&T::rate>("rate"), json::field<&T::depth>("depth"),
                                                     json::field<&T::delay>("delay")}};
    return r;
}
inline const json::Record<BodyConfig>& json_record(json::Tag<BodyConfig>) {
    using T = BodyConfig;
    static const json::Record<T> r{"BodyConfig",
                                   {json::field<&T::size>("size"), json::field<&T::brightness>("brightness"),
                                    json::field<&T::resonance>("resonance"), json::field<&T::width>("width").or_default(0.25f)}};
    return r;
}
inline const json::Record<ViolinSynthState>& json_record(json::Tag<ViolinSynthState>) {
    using T = ViolinSynthState;
    static const json::Record<T> r{"ViolinSynthState",
                                   {json::field<&T::bow>("bow"), json::field<&T::strings>("strings"),
                                    json::field<&T::vibrato>("vibrato"), json::field<&T::body>("body"),
                                    json::field<&T::gain_db>("gain_db"), json::field<&T::velocity_curve>("velocity_curve")}};
    return r;
}

namespace {

// The record's fields in parameter order.
std::array<float*, param_count> fields(ViolinSynthState& s) {
    return {&s.bow.pressure,     &s.bow.velocity,        &s.bow.position,        &s.bow.noise,
            &s.strings.inharmonicity, &s.strings.damping, &s.strings.decay_time, &s.strings.release_damping,
            &s.vibrato.rate,     &s.vibrato.depth,       &s.vibrato.delay,       &s.body.size,
            &s.body.brightness,  &s.body.resonance,      &s.body.width,          &s.gain_db,
            &s.velocity_curve};
}

// The older layout's fifteen floats, in parameter order (no noise, no width).
constexpr std::array<Param, 15> binary_order = {BowPressure, BowSpeed,    BowPosition,  Inharmonicity, Damping,
                                                Sustain,     Release,     VibratoRate,  VibratoDepth,  VibratoDelay,
                                                BodySize,    Brightness,  BodyRes,      GainDb,        VelCurve};
constexpr size_t binary_size = 60;

}  // namespace

ViolinParams default_params() {
    // Listed by Param index, so the fourth value, 0.2, is BowNoise and the last, 1.5, is VelCurve.
    // The synth's parameter table repeats these numbers as its defaults.
    return {0.5f, 0.5f, 0.15f, 0.2f, 0.15f, 0.25f, 2.0f, 0.7f, 5.5f, 25.0f, 0.3f, 0.2f, 0.5f, 0.4f, 0.25f, 0.0f, 1.5f};
}

Result<std::vector<uint8_t>> encode_state(const ViolinParams& p) {
    const ViolinParams defaults = default_params();
    ViolinSynthState s;
    auto f = fields(s);
    // f points into s, so this fills the record that is written next. Infinities are replaced as
    // well as NaN.
    for (size_t i = 0; i < param_count; ++i) *f[i] = std::isfinite(p[i]) ? p[i] : defaults[i];
    const std::string text = json::write(s, json::Layout::compact);
    return std::vector<uint8_t>(text.begin(), text.end());
}

Result<ViolinParams> decode_state(std::span<const uint8_t> bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (auto parsed = json::read<ViolinSynthState>(text); parsed.ok()) {
        ViolinParams p{};
        auto f = fields(parsed.value());
        // The pointers in f lead into parsed, which lives until the end of this if statement, so
        // the values are copied out here.
        for (size_t i = 0; i < param_count; ++i) p[i] = *f[i];
        return p;
    }
    // The older layout is exactly 60 bytes of floats; text that merely happens to be that long
    // (a damaged record) is not read as numbers.
    const bool looks_like_json = !text.empty() && (text.front() == '{' || text.front() == '[');
    if (bytes.size() == binary_size && !looks_like_json) {
        ViolinParams p = default_params();
        for (size_t i = 0; i < binary_order.size(); ++i) {
            uint32_t bits = 0;
            // Puts the bytes together lowest first, whatever the byte order of the machine: 00 00
            // 80 3F gives 0x3F800000, which is 1.0.
            for (int b = 0; b < 4; ++b) bits |= static_cast<uint32_t>(bytes[4 * i + b]) << (8 * b);
            // The fourth float (bytes 12 to 15) lands on Inharmonicity, index 4, because BowNoise
            // at index 3 is not in this layout.
            p[binary_order[i]] = std::bit_cast<float>(bits);
        }
        p[BowNoise] = 0.2f;
        p[Width] = 0.25f;
        return p;
    }
    // Reached by empty input, broken JSON and data of other lengths.
    return fail("Failed to parse ViolinSynthState");
}

}  // namespace plix::synths::violin
