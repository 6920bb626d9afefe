/*
 * Turns the deck's state into a flat run of bytes and back. Nothing in the stream names a field,
 * so the write order in encode_state and the read order in decode_state must change together, as
 * must the gesture and point helpers on both sides. The version number comes last, so old position
 * curves are converted after the whole record has been read. A failed read ends in an error, not a
 * half-filled state.
 */
#include "synths/scratch_deck/state.hpp"

#include "binary/codec.hpp"
#include "synths/scratch_deck/curve.hpp"

#include <algorithm>
#include <fmt/core.h>

namespace plix::synths::scratch_deck {

// Moves the first twelve factory gestures into the slots, so factory_gestures must yield at least
// slot_count of them.
ScratchDeckState ScratchDeckState::make_default() {
    ScratchDeckState s;
    auto gestures = factory_gestures();
    for (size_t i = 0; i < slot_count; ++i) s.slots[i] = std::move(gestures[i]);
    return s;
}

namespace {

void write_points(binary::Encoder& e, const std::vector<model::CurvePoint>& points) {
    e.sequence(points, [&](const model::CurvePoint& p) {
        e.f32(p.u);
        e.f32(p.q);
    });
}

void write_gesture(binary::Encoder& e, const model::ScratchCurveSpec& g) {
    e.count(16);
    e.raw(g.id.bytes);
    e.string(g.name);
    e.string(g.category);
    write_points(e, g.position);
    write_points(e, g.gain);
    e.variant_index(static_cast<uint32_t>(g.interp));
    e.f32(g.length_beats_ref);
}

bool read_points(binary::Decoder& d, std::vector<model::CurvePoint>& out) {
    // One point takes 8 bytes, two 4-byte floats; this must follow what write_points writes.
    return d.sequence(out, [&](model::CurvePoint& p) { return d.f32(p.u) && d.f32(p.q); }, 8);
}

bool read_gesture(binary::Decoder& d, model::ScratchCurveSpec& g) {
    uint64_t id_length = 0;
    if (!d.count(id_length)) return false;
    if (id_length != 16) return d.fail(fmt::format("invalid length {}, expected 16 id bytes", id_length));
    for (auto& b : g.id.bytes)
        if (!d.u8(b)) return false;
    uint32_t interp = 0;
    if (!d.string(g.name) || !d.string(g.category) || !read_points(d, g.position) || !read_points(d, g.gain) ||
        !d.variant_index(3, interp) || !d.f32(g.length_beats_ref))
        return false;
    // The cast is in range because variant_index has refused 3 and above.
    g.interp = static_cast<model::CurveInterp>(interp);
    return true;
}

// Encoded size of a gesture record without its texts and points, for the reserve cap.
constexpr size_t gesture_bytes = 120;

void upgrade_positions(model::ScratchCurveSpec& g) {
    // Maps the old range 0..1 onto -1..1: 0.75 becomes 0.5 and 0 becomes -1. The clamp holds in
    // stray values such as 1.2, which would give 1.4. A second run would distort the curve, hence
    // the version check before the call.
    for (auto& p : g.position) p.q = std::clamp(2.0f * p.q - 1.0f, -1.0f, 1.0f);
}

}  // namespace

std::vector<uint8_t> encode_state(const ScratchDeckState& s) {
    binary::Encoder e;
    e.optional(s.opaque_value, [&](float v) { e.f32(v); });
    e.string(s.opaque_text);
    e.f64(s.anchor_s);
    e.f64(s.range_s);
    e.f32(s.gain_db);
    e.f32(s.intensity);
    e.f32(s.length_beats);
    e.f32(s.release_ms);
    for (const auto& slot : s.slots) e.optional(slot, [&](const model::ScratchCurveSpec& g) { write_gesture(e, g); });
    e.sequence(s.gesture_library, [&](const model::ScratchCurveSpec& g) { write_gesture(e, g); });
    e.u8(s.active_slot);
    e.variant_index(s.play_mode);
    e.f32(s.surface_db);
    e.f32(s.anti_alias);
    e.f32(s.live_mix);
    e.u32(s.version);
    return e.take();
}

Result<ScratchDeckState> decode_state(std::span<const uint8_t> bytes) {
    binary::Decoder d(bytes);
    ScratchDeckState s;
    bool ok = d.optional(s.opaque_value, [&](float& v) { return d.f32(v); }) && d.string(s.opaque_text) &&
              d.f64(s.anchor_s) && d.f64(s.range_s) && d.f32(s.gain_db) && d.f32(s.intensity) &&
              d.f32(s.length_beats) && d.f32(s.release_ms);
    // After a failure ok stays false, and the short circuit keeps later slots from reading on at a
    // wrong place.
    for (auto& slot : s.slots) ok = ok && d.optional(slot, [&](model::ScratchCurveSpec& g) { return read_gesture(d, g); });
    ok = ok && d.sequence(s.gesture_library, [&](model::ScratchCurveSpec& g) { return read_gesture(d, g); },
                          gesture_bytes);
    ok = ok && d.u8(s.active_slot) && d.variant_index(2, s.play_mode) && d.f32(s.surface_db) &&
         d.f32(s.anti_alias) && d.f32(s.live_mix) && d.u32(s.version);
    if (!ok) return fail(d.error().empty() ? std::string("unexpected end of the scratch deck state") : d.error());
    // The version is raised with the curves, so that saving again marks them as converted. A newer
    // version number passes unchanged.
    if (s.version < state_version) {
        for (auto& slot : s.slots)
            if (slot) upgrade_positions(*slot);
        for (auto& g : s.gesture_library) upgrade_positions(g);
        s.version = state_version;
    }
    return s;
}

}  // namespace plix::synths::scratch_deck
