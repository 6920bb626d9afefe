/*
 * Turns a drum patch or the whole synth state into bytes and reads them back. The put and get
 * overloads mirror each other: both walk the fields in one fixed order, because the bytes carry no
 * names or tags, so a field added to one needs the same place in the other. Writing appends
 * through Out; reading moves the one cursor in In, whose first error stops all progress, so
 * callers test for failure once at the end. Pattern channels go through the zirkan codec, and
 * pattern_len tells the cursor how far to move past them. decode_state keeps the patches when only
 * the clip patterns fail to read.
 */
#include "synths/zirka/storage.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/core.h>

namespace plix::synths::zirka {

namespace {

// Holds a reference and no buffer of its own, so other code may append to the same vector between
// two calls and the byte order still holds.
struct Out {
    std::vector<std::uint8_t>& b;
    void u8(std::uint8_t v) { b.push_back(v); }
    void flag(bool v) { b.push_back(v ? 1 : 0); }
    // Lowest byte first whatever the host's order: 0x01020304 is stored as 04 03 02 01.
    void u32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    void u64(std::uint64_t v) {
        for (int i = 0; i < 8; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    // Copies the bits rather than converting the value, so negative zero and NaN come back exactly
    // as they went in.
    void f32(float v) {
        std::uint32_t bits;
        std::memcpy(&bits, &v, 4);
        u32(bits);
    }
    // Each enumeration takes four bytes whatever its underlying type, so changing that type does
    // not move the fields behind it. The number itself is stored: reordering enumerators changes
    // the meaning of saved data.
    template <class E>
    void e(E v) { u32(static_cast<std::uint32_t>(v)); }
};

// Reads with the first error kept; later reads after an error give zeros and change nothing.
struct In {
    std::span<const std::uint8_t> b;
    // Must stay at or below b.size(), because need() subtracts it from the unsigned size. The
    // readers here advance only after need() agrees; get_pattern advances by a computed length,
    // which therefore has to be exact.
    std::size_t pos = 0;
    std::string err;

    bool ok() const { return err.empty(); }
    // Asks for n bytes before they are touched and records the position of the first shortage. A
    // multi-byte value is checked as a whole, so a value cut short leaves the cursor at its start.
    bool need(std::size_t n) {
        if (!ok()) return false;
        if (b.size() - pos < n) {
            err = fmt::format("unexpected end of data at byte {}", pos);
            return false;
        }
        return true;
    }
    std::uint8_t u8() {
        if (!need(1)) return 0;
        return b[pos++];
    }
    bool flag() {
        const std::uint8_t v = u8();
        // Only 0 and 1 are accepted. The ok() test keeps an earlier error from being overwritten
        // by a later one.
        if (ok() && v > 1) err = fmt::format("invalid value: integer `{}`, expected a boolean", v);
        return v == 1;
    }
    std::uint32_t u32() {
        if (!need(4)) return 0;
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(b[pos++]) << (8 * i);
        return v;
    }
    std::uint64_t u64() {
        if (!need(8)) return 0;
        std::uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(b[pos++]) << (8 * i);
        return v;
    }
    // A failed read leaves bits at 0, which is 0.0f, so the caller gets a defined value.
    float f32() {
        const std::uint32_t bits = u32();
        float v;
        std::memcpy(&v, &bits, 4);
        return v;
    }
    template <class E>
    E e(std::uint32_t count) {
        // The count is the number of enumerators: with 5, index 4 passes and 5 is an error. It is
        // written out by hand at most of the call sites, so a new enumerator needs its count
        // raised there, or saved data using it is refused.
        const std::uint32_t v = u32();
        if (ok() && v >= count) {
            err = fmt::format("invalid value: integer `{}`, expected variant index 0 <= i < {}", v, count);
            return E{};
        }
        return static_cast<E>(v);
    }
};

void put(Out& o, const ModRoutes& m) {
    for (const auto& r : m) {
        o.e(r.target);
        o.f32(r.amount);
    }
}
void get(In& in, ModRoutes& m) {
    for (auto& r : m) {
        r.target = in.e<DrumModTarget>(kModTargetCount);
        r.amount = in.f32();
    }
}

void put(Out& o, const OscParams& p) {
    // The comma operator runs its operands strictly left to right, which the byte order relies on;
    // function arguments would give no such promise. One oscillator takes 88 bytes.
    o.flag(p.enabled), o.f32(p.level), o.e(p.wave);
    o.f32(p.freq), o.f32(p.attack), o.f32(p.decay), o.f32(p.pwm), o.f32(p.sync), o.f32(p.sub_level);
    o.e(p.synthesis_type), o.f32(p.fm_amount), o.f32(p.fm_ratio), o.e(p.pitch_mod_mode);
    o.f32(p.pitch_mod_amount), o.f32(p.pitch_mod_rate), o.f32(p.pitch_curve), o.f32(p.pitch_hold), o.f32(p.fm_decay);
    o.flag(p.sub_bypass), o.u8(p.cluster_count), o.f32(p.cluster_spread), o.e(p.cluster_ratios);
    o.u8(p.braids_shape), o.f32(p.timbre), o.f32(p.color);
}
void get(In& in, OscParams& p) {
    p.enabled = in.flag(), p.level = in.f32(), p.wave = in.e<OscWave>(5);
    p.freq = in.f32(), p.attack = in.f32(), p.decay = in.f32(), p.pwm = in.f32(), p.sync = in.f32();
    p.sub_level = in.f32();
    p.synthesis_type = in.e<SynthesisType>(4), p.fm_amount = in.f32(), p.fm_ratio = in.f32();
    p.pitch_mod_mode = in.e<PitchModMode>(3);
    p.pitch_mod_amount = in.f32(), p.pitch_mod_rate = in.f32(), p.pitch_curve = in.f32();
    p.pitch_hold = in.f32(), p.fm_decay = in.f32();
    p.sub_bypass = in.flag(), p.cluster_count = in.u8(), p.cluster_spread = in.f32();
    p.cluster_ratios = in.e<ClusterRatios>(3);
    p.braids_shape = in.u8(), p.timbre = in.f32(), p.color = in.f32();
}

void put(Out& o, const NoiseParams& p) {
    o.flag(p.enabled), o.f32(p.level), o.e(p.type_), o.f32(p.attack), o.f32(p.decay), o.e(p.filter_mode);
    o.f32(p.filter_freq), o.f32(p.filter_q), o.e(p.env_mode), o.flag(p.stereo);
    // These eleven values are all floats, so swapping two here but not in the reader raises no
    // error: the values simply change places on loading. One noise layer takes 78 bytes.
    for (float v : {p.metal_tune, p.metal_feedback, p.metal_damp, p.sample_pitch, p.sample_start, p.sample_length,
                    p.color, p.wire_tune, p.wire_tension, p.wire_damping, p.wire_mix})
        o.f32(v);
}
void get(In& in, NoiseParams& p) {
    p.enabled = in.flag(), p.level = in.f32(), p.type_ = in.e<NoiseType>(4), p.attack = in.f32();
    p.decay = in.f32(), p.filter_mode = in.e<DrumFilterMode>(6);
    p.filter_freq = in.f32(), p.filter_q = in.f32(), p.env_mode = in.e<NoiseEnvMode>(4), p.stereo = in.flag();
    // Pointers, so that the loop writes into the patch itself; the order repeats the writer's
    // list.
    for (float* v : {&p.metal_tune, &p.metal_feedback, &p.metal_damp, &p.sample_pitch, &p.sample_start,
                     &p.sample_length, &p.color, &p.wire_tune, &p.wire_tension, &p.wire_damping, &p.wire_mix})
        *v = in.f32();
}

void put(Out& o, const FxParams& p) {
    o.f32(p.distort), o.e(p.distort_algo);
    // The freeze flag sits between the two runs of floats, which is why they are separate loops.
    // The whole block is 117 bytes: 8, then 80, 1 and 28.
    for (float v : {p.bit_crush, p.freq_shift, p.freq_shift_mix, p.ring_mod_freq, p.ring_mod_mix, p.widener_amt,
                    p.wavefold_amt, p.eq_low_gain, p.eq_mid_gain, p.eq_mid_freq, p.eq_high_gain, p.delay_send,
                    p.delay_time, p.delay_feedback, p.reverb_send, p.reverb_size, p.reverb_decay, p.reverb_damp,
                    p.reverb_pinch, p.reverb_squeeze})
        o.f32(v);
    o.flag(p.reverb_freeze);
    for (float v : {p.phaser_rate, p.phaser_depth, p.phaser_feedback, p.phaser_mix, p.chorus_rate, p.chorus_depth,
                    p.chorus_mix})
        o.f32(v);
}
void get(In& in, FxParams& p) {
    p.distort = in.f32(), p.distort_algo = in.e<DistortAlgo>(8);
    for (float* v : {&p.bit_crush, &p.freq_shift, &p.freq_shift_mix, &p.ring_mod_freq, &p.ring_mod_mix,
                     &p.widener_amt, &p.wavefold_amt, &p.eq_low_gain, &p.eq_mid_gain, &p.eq_mid_freq,
                     &p.eq_high_gain, &p.delay_send, &p.delay_time, &p.delay_feedback, &p.reverb_send,
                     &p.reverb_size, &p.reverb_decay, &p.reverb_damp, &p.reverb_pinch, &p.reverb_squeeze})
        *v = in.f32();
    p.reverb_freeze = in.flag();
    for (float* v : {&p.phaser_rate, &p.phaser_depth, &p.phaser_feedback, &p.phaser_mix, &p.chorus_rate,
                     &p.chorus_depth, &p.chorus_mix})
        *v = in.f32();
}

// Adds up to kPatchBytes, 744, with four routes in each of the four modulation sources (4 x 4 x 8
// = 128 bytes). A new field changes this size, so the constant has to follow, as encoded_state_len
// is built on it.
void put(Out& o, const DrumPatch& p) {
    o.f32(p.level), o.f32(p.pan), o.f32(p.mix), o.e(p.choke_group), o.f32(p.osc_layer_mix), o.f32(p.noise_layer_mix);
    put(o, p.osc), put(o, p.osc2), put(o, p.noise), put(o, p.noise2);
    const auto& f = p.filter;
    o.e(f.mode), o.e(f.model), o.f32(f.freq), o.f32(f.res), o.f32(f.drive), o.e(f.drive_type), o.f32(f.env_amt);
    put(o, p.fx);
    for (const LfoParams* l : {&p.lfo1, &p.lfo2}) {
        o.e(l->wave), o.f32(l->rate), o.e(l->polarity), o.flag(l->retrig);
        put(o, l->mods);
    }
    for (const ModEnvParams* m : {&p.mod_env1, &p.mod_env2}) {
        o.f32(m->attack), o.f32(m->decay), o.f32(m->sustain), o.f32(m->release);
        put(o, m->mods);
    }
    for (float v : {p.vel_osc, p.vel_noise, p.vel_mod, p.trans_attack, p.trans_sustain, p.comp_thresh, p.comp_ratio,
                    p.click_level})
        o.f32(v);
    o.e(p.click_type), o.f32(p.click_tune), o.f32(p.click_duration), o.e(p.saturation_topology);
    o.f32(p.feedback_amount), o.flag(p.osc_ring_mod), o.e(p.hat_mode);
}
void get(In& in, DrumPatch& p) {
    p.level = in.f32(), p.pan = in.f32(), p.mix = in.f32(), p.choke_group = in.e<ChokeGroup>(5);
    p.osc_layer_mix = in.f32(), p.noise_layer_mix = in.f32();
    get(in, p.osc), get(in, p.osc2), get(in, p.noise), get(in, p.noise2);
    auto& f = p.filter;
    f.mode = in.e<DrumFilterMode>(6), f.model = in.e<DrumFilterModel>(7), f.freq = in.f32(), f.res = in.f32();
    f.drive = in.f32(), f.drive_type = in.e<DriveType>(3), f.env_amt = in.f32();
    get(in, p.fx);
    // Both LFOs are read in full, routes included, before the first modulation envelope, as they
    // were written.
    for (LfoParams* l : {&p.lfo1, &p.lfo2}) {
        l->wave = in.e<DrumLfoShape>(5), l->rate = in.f32(), l->polarity = in.e<LfoPolarity>(3);
        l->retrig = in.flag();
        get(in, l->mods);
    }
    for (ModEnvParams* m : {&p.mod_env1, &p.mod_env2}) {
        m->attack = in.f32(), m->decay = in.f32(), m->sustain = in.f32(), m->release = in.f32();
        get(in, m->mods);
    }
    for (float* v : {&p.vel_osc, &p.vel_noise, &p.vel_mod, &p.trans_attack, &p.trans_sustain, &p.comp_thresh,
                     &p.comp_ratio, &p.click_level})
        *v = in.f32();
    p.click_type = in.e<ClickType>(5), p.click_tune = in.f32(), p.click_duration = in.f32();
    p.saturation_topology = in.e<SaturationTopology>(4);
    p.feedback_amount = in.f32(), p.osc_ring_mod = in.flag(), p.hat_mode = in.e<HatMode>(4);
}

// Computes the encoded size of a pattern without encoding it. A channel costs 96 bytes plus its
// steps; a step costs 36, or 43 with gate, iteration condition and note value all present (36 + 4
// + 2 + 1). It must agree with the zirkan encoder to the byte, since reading depends on it as well
// as the reserve.
std::size_t pattern_len(const zirkan::Pattern& p) {
    std::size_t n = 0;
    for (const auto& ch : p.channels) {
        n += 8 + 88;
        for (const auto& s : ch.steps)
            n += 36 + (s.gate ? 4 : 0) + (s.condition.kind == zirkan::ConditionKind::Iteration ? 2 : 0) +
                 (s.note_value ? 1 : 0);
    }
    return n;
}

bool get_pattern(In& in, zirkan::Pattern& out) {
    if (!in.ok()) return false;
    // The decoder gets everything left in the blob, not only this pattern, and returns the pattern
    // without saying how much it used.
    auto decoded = zirkan::decode_pattern_channels(in.b.subspan(in.pos));
    if (!decoded) {
        in.err = decoded.error();
        return false;
    }
    out = std::move(*decoded);
    // The length is worked out from the decoded pattern, so out has to be filled first.
    in.pos += pattern_len(out);
    return true;
}

// The six fields both forms share.
bool get_head(In& in, ZirkaState& s) {
    // The pattern comes last because it is the one part here whose length varies.
    for (auto& p : s.patches) get(in, p);
    for (auto& p : s.patches_b) get(in, p);
    for (auto& m : s.mutes) m = in.flag();
    for (auto& m : s.solos) m = in.flag();
    s.morph = in.f32();
    return get_pattern(in, s.pattern);
}

}  // namespace

// Appends to out and leaves what is already there.
void encode_patch(const DrumPatch& p, std::vector<std::uint8_t>& out) {
    Out o{out};
    put(o, p);
}

// Bytes after the patch are ignored. On failure the half-filled patch is dropped and only the
// error is returned.
Result<DrumPatch> decode_patch(std::span<const std::uint8_t> bytes) {
    In in{bytes, 0, {}};
    DrumPatch p;
    get(in, p);
    if (!in.ok()) return Error{in.err};
    return p;
}

std::size_t encoded_state_len(const ZirkaState& s) {
    // The last 8 bytes are the count of clip patterns; each entry then adds 8 for its key. The
    // total only sizes the reserve in encode_state.
    std::size_t n = kStateHeadBytes + pattern_len(s.pattern) + 8;
    for (const auto& [key, p] : s.clip_patterns) n += 8 + pattern_len(p);
    return n;
}

std::vector<std::uint8_t> encode_state(const ZirkaState& s) {
    std::vector<std::uint8_t> out;
    out.reserve(encoded_state_len(s));
    Out o{out};
    for (const auto& p : s.patches) put(o, p);
    for (const auto& p : s.patches_b) put(o, p);
    for (bool m : s.mutes) o.flag(m);
    for (bool m : s.solos) o.flag(m);
    o.f32(s.morph);
    for (const auto& ch : s.pattern.channels) zirkan::encode_channel_pattern(ch, out);
    // Written even when there are no clip patterns, as a zero count. The warning text is not part
    // of the blob.
    o.u64(s.clip_patterns.size());
    for (const auto& [key, p] : s.clip_patterns) {
        o.u64(key);
        for (const auto& ch : p.channels) zirkan::encode_channel_pattern(ch, out);
    }
    return out;
}

Result<ZirkaState> decode_state(std::span<const std::uint8_t> bytes) {
    {
        In in{bytes, 0, {}};
        ZirkaState s;
        std::uint64_t count = 0;
        if (get_head(in, s)) {
            count = in.u64();
            // The count comes straight from the data, so it is capped before memory is set aside.
            // More entries than the cap still load; the vector then grows as usual.
            s.clip_patterns.reserve(std::min<std::uint64_t>(count, kMaxReservedClipPatterns));
            // Stopping at the first error also bounds the loop when the count is far larger than
            // the data can hold.
            for (std::uint64_t i = 0; i < count && in.ok(); ++i) {
                const std::uint64_t key = in.u64();
                zirkan::Pattern p;
                if (!get_pattern(in, p)) break;
                // A repeated key replaces the earlier pattern in its old place, so keys stay
                // unique and the last entry wins.
                auto it = std::find_if(s.clip_patterns.begin(), s.clip_patterns.end(),
                                       [&](const auto& e) { return e.first == key; });
                if (it != s.clip_patterns.end()) it->second = std::move(p);
                else s.clip_patterns.emplace_back(key, std::move(p));
            }
            if (in.ok()) return s;
            // The head read: only the clip patterns are lost. Say which, so the loss is not silent.
            std::string keys;
            // The keys are gathered before the list is cleared below. They name the entries that
            // read completely, while count is the number the blob announced.
            for (const auto& e : s.clip_patterns) keys += fmt::format("{}{}", keys.empty() ? "" : ", ", e.first);
            s.warning = fmt::format(
                "the clip patterns of the saved drum synthesizer state are damaged ({}); {} clip pattern(s) dropped{}{}",
                in.err, count, keys.empty() ? "" : ", readable slots: ", keys);
            s.clip_patterns.clear();
            return s;
        }
    }
    In in{bytes, 0, {}};
    ZirkaState s;
    if (!get_head(in, s)) return Error{fmt::format("struct ZirkaStateV1 with 6 elements: {}", in.err)};
    return s;
}

}  // namespace plix::synths::zirka
