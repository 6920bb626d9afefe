/*
 * Converts between the instruments' parameter values and their byte form, and wraps decoded values
 * for a later swap. `prepare_raw_state` tags its result with a kind and a count, and
 * `as_raw_state` hands it back only when both match.
 */
#include "synths/physical_frame/frame.hpp"

#include <bit>

namespace plix::synths::physical {

float event_detune(const core::BlockEvent& e) {
    const float v = std::bit_cast<float>(e.value);
    // A word that reads as NaN, infinity or more than 96 semitones either way counts as no detune.
    return std::isfinite(v) && std::fabs(v) <= 96.0f ? v : 0.0f;
}

std::vector<nodes::InstrumentParameter> to_parameters(std::span<const ParamRow> rows) {
    std::vector<nodes::InstrumentParameter> out;
    out.reserve(rows.size());
    for (const ParamRow& r : rows)
        out.push_back({std::string(r.name), r.min, r.max, r.default_value, r.id, 0});
    return out;
}

std::vector<uint8_t> encode_floats(std::span<const float> values) {
    std::vector<uint8_t> out(values.size() * 4);
    for (size_t i = 0; i < values.size(); ++i) {
        const auto bits = std::bit_cast<uint32_t>(values[i]);
        // Shifting fixes the byte order whatever the host's: 1.0f, bits 0x3F800000, is stored as
        // 00 00 80 3F.
        for (int b = 0; b < 4; ++b) out[4 * i + b] = static_cast<uint8_t>(bits >> (8 * b));
    }
    return out;
}

bool decode_floats(std::span<const uint8_t> bytes, std::span<float> values) {
    // Checked before any write, so a failure leaves `values` untouched; surplus bytes are ignored.
    if (bytes.size() < values.size() * 4) return false;
    for (size_t i = 0; i < values.size(); ++i) {
        uint32_t bits = 0;
        for (int b = 0; b < 4; ++b) bits |= static_cast<uint32_t>(bytes[4 * i + b]) << (8 * b);
        values[i] = std::bit_cast<float>(bits);
    }
    return true;
}

Result<nodes::PreparedStatePtr> prepare_raw_state(std::string_view kind, std::span<const uint8_t> bytes, size_t count) {
    auto prepared = std::make_unique<PreparedRawState>();
    prepared->count = std::min(count, max_raw_values);
    // Only a view is kept, so the text behind `kind` must outlive the prepared state.
    prepared->kind = kind;
    if (!decode_floats(bytes, std::span<float>(prepared->values.data(), prepared->count))) return fail("parse");
    return nodes::PreparedStatePtr(std::move(prepared));
}

const PreparedRawState* as_raw_state(const nodes::PreparedStatePtr& prepared, std::string_view kind, size_t count) {
    // An empty pointer or another state type yields null here.
    const auto* raw = dynamic_cast<const PreparedRawState*>(prepared.get());
    if (raw == nullptr || raw->kind != kind || raw->count != count) return nullptr;
    return raw;
}

}  // namespace plix::synths::physical
