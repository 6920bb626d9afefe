#include "synths/reed_synth/reed_state.hpp"

#include "json/record.hpp"

#include <bit>
#include <cmath>
#include <string_view>

namespace plix::synths::reed_synth {

struct ReedSynthState {
    ReedParams p{};
};

ReedParams default_params() {
    return {0.5f, 0.5f, 0.08f, 0.6f, 0.35f, 1.5f, 0.5f, 0.0f, 0.4f, 0.5f,
            0.45f, 0.0f, 1.5f, 0.0f, 0.025f, 0.0f, 0.06f, 5.0f, 10.0f, 0.3f};
}

namespace {
// The first thirteen keys are required; the seven added later take their defaults.
template <size_t I>
json::FieldDesc<ReedSynthState> reed_field(std::string_view key) {
    std::function<void(ReedSynthState&)> fill;
    if (I >= 13) fill = [](ReedSynthState& s) { s.p[I] = default_params()[I]; };
    return json::custom_field<ReedSynthState>(
        key, [](json::Reader& r, ReedSynthState& s) { return json::Codec<float>::read(r, s.p[I]); },
        [](json::Writer& w, const ReedSynthState& s) { json::Codec<float>::write(w, s.p[I]); }, std::move(fill));
}
}  // namespace

inline const json::Record<ReedSynthState>& json_record(json::Tag<ReedSynthState>) {
    static const json::Record<ReedSynthState> r{"ReedSynthState", {
        reed_field<Stiffness>("stiffness"), reed_field<Embouchure>("embouchure"),
        reed_field<BreathNoise>("breath_noise"), reed_field<Pressure>("pressure"), reed_field<Damping>("damping"),
        reed_field<DecayTime>("decay_time"), reed_field<ReleaseDamping>("release_damping"),
        reed_field<Register>("register"), reed_field<BodySize>("body_size"),
        reed_field<BodyBrightness>("body_brightness"), reed_field<BodyResonance>("body_resonance"),
        reed_field<GainDb>("gain_db"), reed_field<VelocityCurve>("velocity_curve"),
        reed_field<BoreShape>("bore_shape"), reed_field<Attack>("attack"), reed_field<Mono>("mono"),
        reed_field<Portamento>("portamento"), reed_field<VibRate>("vib_rate"), reed_field<VibDepth>("vib_depth"),
        reed_field<VibDelay>("vib_delay"),
    }};
    return r;
}

std::vector<uint8_t> encode_state(const ReedParams& p) {
    const ReedParams defaults = default_params();
    ReedSynthState s;
    // A value that is not finite would be written as null and the whole record would not load
    // back; its default is saved in its place.
    for (size_t i = 0; i < param_count; ++i) s.p[i] = std::isfinite(p[i]) ? p[i] : defaults[i];
    const std::string text = json::write(s, json::Layout::compact);
    return {text.begin(), text.end()};
}

Result<ReedParams> decode_state(std::span<const uint8_t> bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (auto parsed = json::read<ReedSynthState>(text); parsed.ok()) return parsed.value().p;
    // The older raw layout is exactly 52 bytes of floats; text that merely happens to be that
    // long (a damaged record) is not read as numbers.
    const bool looks_like_json = !text.empty() && (text.front() == '{' || text.front() == '[');
    if (bytes.size() == 52 && !looks_like_json) {
        ReedParams p = default_params();
        for (size_t i = 0; i < 13; ++i) {
            uint32_t bits = 0;
            for (int b = 0; b < 4; ++b) bits |= static_cast<uint32_t>(bytes[4 * i + b]) << (8 * b);
            p[i] = std::bit_cast<float>(bits);
        }
        p[BoreShape] = 0.0f, p[Attack] = 0.025f, p[Mono] = 0.0f, p[Portamento] = 0.06f;
        p[VibRate] = 5.0f, p[VibDepth] = 10.0f, p[VibDelay] = 0.3f;
        return p;
    }
    return fail("Failed to parse ReedSynthState");
}

}  // namespace plix::synths::reed_synth
