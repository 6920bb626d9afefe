/*
 * Plays the synth block by block: process() takes in parameters and pressure, then cuts the block
 * at note positions and renders the stretches between them. Note events pick a voice in voices_,
 * through the mono or the poly path, while held_ remembers the pressed keys so that mono mode can
 * fall back to one. render_frames() first refreshes the ratios, LFO steps and routing flag that
 * render_voice() reads, then sums the voices frame by frame and sends each mixed frame through
 * master(). Parameters act on patch_, and six of its values reach the sound through smoothers.
 * Random values come from each voice's own sequence, so the order of draws is part of the result.
 */
#include "synths/bass_synth/bass_synth.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>

namespace plix::synths::bass_synth {

namespace {

constexpr float pi = std::numbers::pi_v<float>;
constexpr double two_pi_d = 2.0 * std::numbers::pi;

// The pitch offset a note event carries in its value word, when it is a usable number.
float event_pitch_offset(const core::BlockEvent& e) {
    // An offset beyond 96 semitones either way counts as none and is not clamped: 100 becomes 0,
    // not 96. Infinite and not-a-number values go the same way.
    const float v = std::bit_cast<float>(e.value);
    return std::isfinite(v) && std::fabs(v) <= 96.0f ? v : 0.0f;
}

// Equal temperament around key 69 at 440 Hz, so key 57, twelve below, gives 220 Hz. The key is a
// float and may lie between two keys.
float key_frequency(float key) { return 440.0f * std::exp2((key - 69.0f) / 12.0f); }

bool is_note(const core::BlockEvent& e) { return e.kind != core::block_event_not_a_note; }

}  // namespace

BassSynth::BassSynth(float sample_rate)
    : raw_(default_raw_values()),
      comb_lines_(voice_count * 2 * kernels::comb_length),
      sample_rate_(sample_rate),
      chorus_left_(chorus_length, 0.0f),
      chorus_right_(chorus_length, 0.0f) {
    (void)braids_osc::wavetable_bank();  // built here, never on the audio thread
    // This needs comb_lines_ to exist already, since each voice receives spans into it.
    fresh_voices();
    // The full capacity is reserved here, and note_on() drops an entry before it would exceed it,
    // so pressing keys never allocates on the audio thread.
    held_.reserve(held_capacity);
    // Current and target start equal, so nothing glides at first. Drive, pan and mix keep the
    // zeros they are built with.
    smoothers_[s_cutoff] = {1000.0f, 1000.0f, 0.0f};
    smoothers_[s_resonance] = {0.2f, 0.2f, 0.0f};
    smoothers_[s_volume] = {0.8f, 0.8f, 0.0f};
    recompute_smoothing();
}

void BassSynth::fresh_voices() {
    for (size_t v = 0; v < voice_count; ++v) {
        auto& voice = voices_[v];
        // Only the lines the comb filter wrote are emptied: filling them all would have the
        // system hold every page of them, which a patch without the comb never needs.
        for (auto& c : voice.channel) c.clear();
        voice = BassVoice{};
        for (int c = 0; c < 2; ++c)
            voice.channel[c].filter.comb =
                std::span<float>(comb_lines_.data(), comb_lines_.size()).subspan((2 * v + c) * kernels::comb_length, kernels::comb_length);
        // Every voice its own sequence, the same in every instance.
        voice.random_state ^= 0xD1B54A32D192ED03ull * (v + 1);
        // Drawn after the seed is set, so each restart yields the same values in the same order.
        for (auto& lfo : voice.lfo) lfo.next = voice.uniform_bipolar();
        voice.drift_target = voice.uniform_bipolar();
    }
}

// Returns the sounding state to that of a new synth. Patch, raw values, tempo and smoothers stay;
// fresh_ tells the next process() to jump the smoothers to their targets.
void BassSynth::restart() {
    fresh_voices();
    held_.clear();
    note_counter_ = 0;
    channel_pressure_ = 0.0f;
    std::fill(chorus_left_.begin(), chorus_left_.end(), 0.0f);
    std::fill(chorus_right_.begin(), chorus_right_.end(), 0.0f);
    chorus_write_ = 0;
    chorus_phase_ = 0.0;
    bass_mono_low_ = 0.0f;
    fresh_ = true;
}

void BassSynth::recompute_smoothing() {
    // A time constant of 5 ms: at 48 kHz that is 240 frames and c is about 0.9958, so after 240
    // frames about 37 percent of the gap is left.
    const float c = std::exp(-1.0f / (0.005f * sample_rate_));
    for (auto& s : smoothers_) s.coefficient = c;
}

void BassSynth::set_block_tempo(float bpm) {
    // Tempo-synced LFOs follow the engine's tempo from block to block: held at 120 BPM they
    // would drift off the song at any other tempo.
    if (std::isfinite(bpm) && bpm > 0.0f) tempo_ = bpm;
}

void BassSynth::set_param(uint32_t id, float value) {
    // The raw value is kept as given for get_param(), whatever apply_param() makes of it for the
    // patch. Ids past the table are not stored.
    if (id < param_count) raw_[id] = value;
    switch (apply_param(patch_, id, value)) {
        case ParamEffect::smoother:
            // Only the target moves here; render_frames() brings the current value along. The ids
            // have to agree with those of apply_param().
            switch (id) {
                case 9: smoothers_[s_mix].target = patch_.osc_mix; break;
                case 16: smoothers_[s_cutoff].target = patch_.filter_cutoff; break;
                case 17: smoothers_[s_resonance].target = patch_.filter_resonance; break;
                case 18: smoothers_[s_drive].target = patch_.filter_drive; break;
                case 54: smoothers_[s_volume].target = patch_.master_volume; break;
                case 56: smoothers_[s_pan].target = patch_.master_pan; break;
                default: break;
            }
            break;
        case ParamEffect::envelope:
            // Sounding voices take new envelope times at once. Idle ones need nothing, because a
            // note start configures its voice.
            for (auto& v : voices_)
                if (v.active) configure_envelopes(v);
            break;
        case ParamEffect::none: break;
    }
}

float BassSynth::get_param(uint32_t id) const { return id < param_count ? raw_[id] : 0.0f; }

// This runs as the initializer of parameters_, during construction, so it reads the static table
// only and no other member.
std::vector<nodes::InstrumentParameter> BassSynth::build_parameters() const {
    std::vector<nodes::InstrumentParameter> out;
    out.reserve(param_count);
    const auto& table = param_table();
    for (uint32_t i = 0; i < param_count; ++i)
        out.push_back({std::string(table[i].name), table[i].min, table[i].max, table[i].default_value, i, 0});
    return out;
}

Result<std::vector<uint8_t>> BassSynth::save_state() { return write_patch(patch_); }

Result<nodes::PreparedStatePtr> BassSynth::prepare(std::span<const uint8_t> bytes) {
    auto read = read_patch(bytes);
    // Bytes that cannot be read end here with the reader's error, before anything is allocated for
    // a patch.
    if (!read.ok()) return std::move(read).take_error();
    auto prepared = std::make_unique<PreparedPatch>();
    prepared->patch = read.value();
    return nodes::PreparedStatePtr(std::move(prepared));
}

Status BassSynth::load_state(std::vector<uint8_t> state) {
    auto read = read_patch(state);
    // The patch in use stays untouched when the bytes cannot be read.
    if (!read.ok()) return std::move(read).take_error();
    apply_patch(read.value());
    return {};
}

bool BassSynth::adopt_state(nodes::PreparedStatePtr& prepared) {
    // A null pointer or a state of another type gives null here and is refused, with the synth
    // unchanged.
    auto* p = dynamic_cast<PreparedPatch*>(prepared.get());
    if (!p) return false;
    const SynthParams old = patch_;
    apply_patch(p->patch);
    // The old patch leaves in the object the new one came in, so the exchange neither allocates
    // nor frees.
    p->patch = old;
    return true;
}

void BassSynth::apply_patch(const SynthParams& patch) {
    patch_ = patch;
    raw_ = raw_values_of(patch_, raw_);
    // The order has to match SmootherIndex, because the loop pairs the two by position. process()
    // holds the same list.
    const float values[6] = {patch_.filter_cutoff, patch_.filter_resonance, patch_.filter_drive,
                             patch_.master_volume, patch_.master_pan, patch_.osc_mix};
    for (int i = 0; i < 6; ++i) smoothers_[i].current = smoothers_[i].target = values[i];
}

// Sets lengths, sustain and curves only. The stage and level of a running envelope are left alone,
// so this may be called in mid-note.
void BassSynth::configure_envelopes(BassVoice& v) const {
    const auto& p = patch_;
    const float sr = sample_rate_;
    v.amp.configure(p.amp_attack, p.amp_decay, p.amp_sustain, p.amp_release, p.amp_attack_curve, p.amp_decay_curve,
                    p.amp_release_curve, sr);
    v.filt.configure(p.filt_attack, p.filt_decay, p.filt_sustain, p.filt_release, p.filt_attack_curve,
                     p.filt_decay_curve, p.filt_release_curve, sr);
    v.mod.configure(p.mod_attack, p.mod_decay, p.mod_sustain, p.mod_release, p.mod_attack_curve, p.mod_decay_curve,
                    p.mod_release_curve, sr);
}

float BassSynth::curved_velocity(uint8_t velocity) const {
    // Velocity 64 is about 0.504 here; the soft curve lifts it to 0.71, the hard one lowers it to
    // 0.254.
    const float v = velocity / 127.0f;
    switch (patch_.vel_curve) {
        case VelCurve::Soft: return std::sqrt(v);
        case VelCurve::Hard: return v * v;
        case VelCurve::Fixed: return 1.0f;
        default: return v;
    }
}

// Glides by an equal ratio per frame, so equal intervals take equal shares of the time. From 220
// to 440 Hz in 100 ms at 48 kHz, n is 4800 and each step is ln 2 / 4800. A glide begun during
// another starts from the pitch reached so far. The current frequency must be above zero for the
// logarithm.
void BassSynth::glide_to(BassVoice& v, float f) {
    v.target_freq = f;
    if (patch_.glide_time > 0.1f) {
        const float n = std::max(patch_.glide_time * sample_rate_ / 1000.0f, 1.0f);
        v.glide_step = std::log(f / v.current_freq) / n;
        v.glide_factor = std::exp(v.glide_step);
        // Converting a float too large for uint32_t is undefined, so a very long glide is capped
        // at the largest count.
        v.glide_left = n >= 4294967295.0f ? std::numeric_limits<uint32_t>::max() : static_cast<uint32_t>(n);
    } else {
        v.current_freq = f;
        v.glide_left = 0;
    }
}

void BassSynth::note_on(uint8_t key, uint8_t velocity, float pitch_offset,
                        std::span<const core::NoteExpressionEvent> expressions) {
    float volume = 1.0f, pan = 0.0f, offset = pitch_offset;
    // Only entries for this key count. For volume and pan the last one wins, while pitch offsets
    // add up on top of the event's own.
    for (const auto& e : expressions) {
        if (e.key != key) continue;
        if (e.kind == 0) volume = std::clamp(e.value, 0.0f, 1.0f);
        if (e.kind == 1) pan = std::clamp(e.value, -1.0f, 1.0f);
        if (e.kind == 2) offset += e.value;
    }
    const float f = key_frequency(key) * std::exp2(offset / 12.0f);
    const float v = curved_velocity(velocity);
    // A key pressed again moves to the end, so each key appears once and the list runs from the
    // oldest press to the newest.
    held_.erase(std::remove_if(held_.begin(), held_.end(), [&](const Held& h) { return h.key == key; }), held_.end());
    // When 16 keys are held the oldest is forgotten, which keeps the list within its reserved
    // memory.
    if (held_.size() >= held_capacity) held_.erase(held_.begin());
    held_.push_back({key, velocity});
    if (patch_.mono_mode)
        mono_note_on(f, v, key, pan, volume);
    else
        poly_note_on(f, v, key, pan, volume);
}

void BassSynth::mono_note_on(float f, float vel, uint8_t key, float pan, float volume) {
    BassVoice& v = voices_[0];
    const bool was_active = v.active;
    // Only a voice that still sounds has a pitch to glide from; a silent one starts right on the
    // new note.
    if (was_active) {
        glide_to(v, f);
    } else {
        v.current_freq = v.target_freq = f;
        v.glide_left = 0;
    }
    v.active = true;
    v.key = key;
    v.velocity = vel;
    v.note_pan = pan;
    v.note_volume = volume;
    // Envelopes are configured before start(), which takes its rate from the attack length.
    configure_envelopes(v);
    // Legato changes pitch, velocity, pan and volume but lets envelopes and LFOs run on. A voice
    // in release is retriggered all the same, or the new note would fade out with the old one.
    if (patch_.legato && was_active && v.amp.stage != 4) return;
    // A voice that still sounds keeps its phases and filter memories, since resetting them in
    // mid-wave would click.
    if (!was_active) v.reset_sound(patch_.osc_rand_phase);
    v.amp.start();
    v.filt.start();
    v.mod.start();
    if (patch_.lfo1_retrigger) v.lfo[0].phase = 0.0, v.lfo[0].held = 0.0f;
    if (patch_.lfo2_retrigger) v.lfo[1].phase = 0.0, v.lfo[1].held = 0.0f;
}

// Takes the first idle voice, or else the quietest one in release, or else the one with the oldest
// note. The counter grows with each note, so the smallest number marks the oldest.
void BassSynth::poly_note_on(float f, float vel, uint8_t key, float pan, float volume) {
    size_t chosen = voice_count;
    for (size_t i = 0; i < voice_count && chosen == voice_count; ++i)
        if (!voices_[i].active) chosen = i;
    if (chosen == voice_count) {
        for (size_t i = 0; i < voice_count; ++i)
            if (voices_[i].amp.stage == 4 && (chosen == voice_count || voices_[i].amp.level < voices_[chosen].amp.level))
                chosen = i;
    }
    if (chosen == voice_count) {
        chosen = 0;
        for (size_t i = 1; i < voice_count; ++i)
            if (voices_[i].note_counter < voices_[chosen].note_counter) chosen = i;
    }
    BassVoice& v = voices_[chosen];
    v.note_counter = note_counter_++;
    // A sounding voice is not cut off. The note waits in the pending fields while render_voice()
    // fades the old one, and starts on this same voice.
    if (v.active) {
        v.pending_velocity = vel;
        v.pending_freq = f;
        v.pending_pan = pan;
        v.pending_volume = volume;
        v.pending_key = key;
        v.pending = 0;
        return;
    }
    voice_start(v, f, vel, key, pan, volume);
}

void BassSynth::voice_start(BassVoice& v, float f, float vel, uint8_t key, float pan, float volume) {
    v.active = true;
    v.key = key;
    v.velocity = vel;
    v.current_freq = v.target_freq = f;
    v.glide_left = 0;
    v.note_pan = pan;
    v.note_volume = volume;
    // Phases draw from the random sequence before the drift target does. Swapping the two would
    // change how a note sounds with random phases.
    v.reset_sound(patch_.osc_rand_phase);
    v.drift_phase = 0.0;
    v.drift_value = 0.0f;
    v.drift_target = v.uniform_bipolar();
    // start() attacks from the present level, so a stolen voice would otherwise begin at the
    // loudness of its old note.
    v.amp.level = v.filt.level = v.mod.level = 0.0f;
    configure_envelopes(v);
    v.amp.start();
    v.filt.start();
    v.mod.start();
    if (patch_.lfo1_retrigger) v.lfo[0].phase = 0.0, v.lfo[0].held = 0.0f;
    if (patch_.lfo2_retrigger) v.lfo[1].phase = 0.0, v.lfo[1].held = 0.0f;
}

void BassSynth::note_off(uint8_t key) {
    held_.erase(std::remove_if(held_.begin(), held_.end(), [&](const Held& h) { return h.key == key; }), held_.end());
    if (patch_.mono_mode) {
        BassVoice& v = voices_[0];
        // With no key left the voice is released, but only if the key let go is the one it plays.
        if (held_.empty()) {
            if (v.active && v.key == key) v.release();
            return;
        }
        // Other keys are still down: the last pressed is chosen unless the patch prefers the
        // lowest or the highest. With 40, 47 and 43 pressed in that order, the choice is 43, 40 or
        // 47.
        const Held* back = &held_.back();
        if (patch_.note_priority == NotePriority::Low)
            back = &*std::min_element(held_.begin(), held_.end(), [](const Held& a, const Held& b) { return a.key < b.key; });
        else if (patch_.note_priority == NotePriority::High)
            back = &*std::max_element(held_.begin(), held_.end(), [](const Held& a, const Held& b) { return a.key < b.key; });
        // Letting go of a key that is not heard changes nothing when the voice already plays the
        // chosen one.
        if (!v.active || v.key == back->key) return;
        // The pitch slides back to the chosen key without restarting the envelopes.
        glide_to(v, key_frequency(back->key));
        v.key = back->key;
        v.velocity = curved_velocity(back->velocity);
        return;
    }
    for (auto& v : voices_) {
        if (v.active && v.key == key) v.release();
        // A waiting note whose key is already up is marked, not dropped. It will start after the
        // fade and go straight into release, so a very short note is still heard.
        if (v.pending != 2 && v.pending_key == key) v.pending = 1;
    }
}

double BassSynth::lfo_increment(bool sync, float sync_rate, float rate) const {
    // A synced rate is in beats per cycle: at 120 BPM a value of 0.5 gives 2 / 0.5 = 4 cycles per
    // second. The lower bound prevents a division by zero.
    const double r = sync ? (tempo_ / 60.0) / std::max(sync_rate, 0.001f) : rate;
    return r / sample_rate_;
}

float BassSynth::lfo_step(BassVoice& v, Lfo& lfo, LfoShape shape, double increment, bool needed) {
    lfo.phase += increment;
    // Inside [0, 1) the phase is its own fraction (phase - floor(phase) is phase - 0 there), so
    // the library's floor is called only on the frame the phase wraps.
    const bool inside = lfo.phase >= 0.0 && lfo.phase < 1.0;
    switch (shape) {
        case LfoShape::SampleAndHold:
            // A new value is drawn only when the phase wraps. After a retrigger the output is
            // therefore 0 until the first wrap.
            if (lfo.phase >= 1.0) {
                lfo.phase -= std::floor(lfo.phase);
                lfo.held = v.uniform_bipolar();
            }
            return lfo.held;
        case LfoShape::SmoothRandom: {
            if (lfo.phase >= 1.0) {
                lfo.phase -= std::floor(lfo.phase);
                lfo.previous = lfo.next;
                lfo.next = v.uniform_bipolar();
            }
            const float u = static_cast<float>(lfo.phase);
            // The cubic leaves and reaches each random value with zero slope, so there are no
            // corners between cycles. At u = 0.5 the result lies half way.
            return lfo.previous + (lfo.next - lfo.previous) * (3.0f * u * u - 2.0f * u * u * u);
        }
        default: break;
    }
    const double q = inside ? lfo.phase : lfo.phase - std::floor(lfo.phase);
    float value = 0.0f;
    // An LFO that reaches nothing still keeps its phase, but its value is not worked out: every
    // use multiplies it by a zero depth.
    if (needed) {
        switch (shape) {
            // The triangle starts at its lowest point: q of 0, 0.25, 0.5 and 0.75 gives -1, 0, 1
            // and 0.
            case LfoShape::Triangle: value = q < 0.5 ? static_cast<float>(4.0 * q - 1.0) : static_cast<float>(3.0 - 4.0 * q); break;
            case LfoShape::Saw: value = static_cast<float>(2.0 * q - 1.0); break;
            case LfoShape::Square: value = q < 0.5 ? 1.0f : -1.0f; break;
            default: value = static_cast<float>(std::sin(two_pi_d * lfo.phase)); break;
        }
    }
    if (lfo.phase >= 1.0) lfo.phase = q;
    return value;
}

Stereo BassSynth::render_voice(BassVoice& v, const Smoothed& s, const SynthParams& p, const EnvelopeFrame* envelopes) {
    const float sr = sample_rate_;
    // Begins the waiting note on this voice. The mark is read before it is cleared, because 1
    // means the key is already up and the note must be released as soon as it starts.
    auto start_pending = [&] {
        const uint8_t was = v.pending;
        v.pending = 2;
        v.fade = 1.0f;
        voice_start(v, v.pending_freq, v.pending_velocity, v.pending_key, v.pending_pan, v.pending_volume);
        if (was == 1) v.release();
    };
    if (v.pending != 2) {
        // The old note fades over 64 frames, about 1.3 ms at 48 kHz. One 64th is exact in a float,
        // so a fade from 1 reaches zero on the 64th frame, and the new note sounds on that frame.
        v.fade -= 1.0f / 64.0f;
        if (v.fade <= 0.0f) start_pending();
    }
    if (v.glide_left > 0) {
        v.current_freq *= v.glide_factor;
        // The last step sets the target itself, which removes the rounding error gathered by
        // repeated multiplication.
        if (--v.glide_left == 0) v.current_freq = v.target_freq;
    }
    const float B = ratios_.bend;
    // Drift picks a new random target every five seconds and creeps towards it, moving the pitch
    // by less than 3 cents either way.
    v.drift_phase += 0.2 / sr;
    if (v.drift_phase >= 1.0) {
        v.drift_phase -= 1.0;
        v.drift_target = v.uniform_bipolar();
    }
    v.drift_value += (v.drift_target - v.drift_value) * 0.2f / sr;
    // The bounds keep the frequency above 10 Hz and below half the sample rate: at 48 kHz the top
    // is 21600 Hz.
    const float F = clampf(v.current_freq * B * kernels::exp2f_inline(3.0f * v.drift_value / 1200.0f), 10.0f, 0.45f * sr);

    // A value times a zero depth is zero whatever the value (an LFO is always finite).
    const float l1 =
        lfo_step(v, v.lfo[0], p.lfo1_shape, lfo_increments_[0], p.lfo1_depth != 0.0f || p.mod_wheel != 0.0f);
    const float l2 = lfo_step(v, v.lfo[1], p.lfo2_shape, lfo_increments_[1], p.lfo2_depth != 0.0f);
    float amp, fenv, menv;
    bool idle;
    if (envelopes) {
        amp = envelopes->amp;
        fenv = envelopes->filt;
        menv = envelopes->mod;
        idle = envelopes->idle;
    } else {
        amp = v.amp.step();
        fenv = v.filt.step();
        menv = v.mod.step();
        idle = v.amp.stage == 0;
    }
    if (idle) {
        // Cleared before the waiting note is started, as voice_start() sets it again.
        v.active = false;
        // A note waiting on this voice's fade still starts when the old note ends first.
        if (v.pending != 2) start_pending();
        return {};
    }

    const float sources[3] = {l1 * p.lfo1_depth, l2 * p.lfo2_depth, menv * p.mod_env_depth};
    const uint8_t masks[3] = {p.lfo1_target, p.lfo2_target, p.mod_env_target};
    float sum[8] = {};
    // A source at zero adds nothing anywhere (the sums start at +0 and so never become -0).
    for (int src = 0; src < 3 && routed_; ++src) {
        if (sources[src] == 0.0f) continue;
        // Each set bit i of the mask adds the source to sum[i], and bits &= bits - 1 removes the
        // lowest one. Mask 5 (bits 0 and 2) reaches the cutoff and the gain.
        for (unsigned bits = masks[src]; bits != 0; bits &= bits - 1) sum[std::countr_zero(bits)] += sources[src];
    }
    const float cutoff_sum = 2.0f * sum[0];
    const float pitch_sum = 12.0f * sum[1];
    // The mod wheel adds vibrato from LFO 1 whatever that LFO's depth: at full wheel and peak it
    // is half a semitone, a factor of about 1.029. A routed source of 1 shifts the pitch by an
    // octave.
    const float pitch_exponent = (l1 * p.mod_wheel * 0.5f + pitch_sum) / 12.0f;
    const float P = pitch_exponent == 0.0f ? 1.0f : kernels::exp2f_inline(pitch_exponent);
    const float pressure = std::max(channel_pressure_, v.note_pressure);

    // The oscillators run before the filter inputs are filled, since the second one's signal is
    // among them.
    const OscOut o = oscillator_section(v, F, P, sum[6], sum[7], p, ratios_, s.osc_mix, sr);
    FilterInputs k;
    k.F = F;
    k.filter_env = fenv;
    k.velocity = v.velocity;
    k.pressure = pressure;
    k.o2 = o.o2;
    k.cutoff_sum = cutoff_sum;
    k.res_sum = sum[3];
    k.drive_sum = sum[4];
    Stereo x = filter_stage(v, {o.left, o.right}, k, p, s, sr);

    // The modulated level stops at zero, because a sum below -1 would otherwise turn the signal
    // upside down.
    const float gain = amp * v.velocity * std::max(1.0f + sum[2], 0.0f) * s.volume * v.fade;
    x.left *= gain;
    x.right *= gain;
    const float pan = clampf(sum[5] + s.pan, -1.0f, 1.0f);
    // Equal-power panning: the centre gives an angle of pi / 4 and a gain of about 0.707 on both
    // sides, and -1 leaves only the left.
    const float theta = (pan + 1.0f) * pi / 4.0f;
    const float M = 0.5f * (x.left + x.right);
    // Width scales the difference between the channels: 0 makes the voice mono, and 1 gives back
    // the input left and right.
    const float S = 0.5f * (x.left - x.right) * p.stereo_width;
    if (pan != v.pan_key) {
        v.pan_key = pan;
        v.pan_cos = std::cos(theta);
        v.pan_sin = std::sin(theta);
    }
    const float L = v.pan_cos * (M + S);
    const float R = v.pan_sin * (M - S);
    // The note's own pan is a second equal-power stage after the patch's, so with both centred
    // each side is scaled by about 0.5. The stored key saves the sine and cosine while the pan
    // holds still.
    if (v.note_pan != v.note_pan_key) {
        const float phi = (v.note_pan + 1.0f) * pi / 4.0f;
        v.note_pan_key = v.note_pan;
        v.note_pan_cos = std::cos(phi);
        v.note_pan_sin = std::sin(phi);
    }
    return {v.note_volume * L * v.note_pan_cos, v.note_volume * R * v.note_pan_sin};
}

Stereo BassSynth::master(Stereo mix) {
    const auto& p = patch_;
    const float sr = sample_rate_;
    float L = mix.left, R = mix.right;
    if (p.chorus_mix >= 0.001f) {
        static constexpr float feedback[3] = {0.0f, 0.15f, 0.25f};
        static constexpr float depth_factor[3] = {0.6f, 1.0f, 1.3f};
        static constexpr float rate_factor[3] = {0.5f, 1.5f, 0.8f};
        const int mode = std::min<int>(static_cast<int>(p.chorus_mode), 2);
        chorus_phase_ += p.chorus_rate * rate_factor[mode] / sr;
        chorus_phase_ -= std::floor(chorus_phase_);
        // The sweep's reach in samples: at 48 kHz, a depth of 0.5 with factor 1 gives 480, around
        // a base delay of 336.
        const float D = p.chorus_depth * depth_factor[mode] * 0.02f * sr;
        const float base = 0.007f * sr;
        const float phase = static_cast<float>(chorus_phase_);
        auto tap = [&](const std::vector<float>& line, float d) {
            // Reads d samples back, between two stored ones. With the write position at 100 and d
            // = 336.25, q is 3859.75, which mixes a quarter of sample 3859 with three quarters of
            // 3860.
            float q = static_cast<float>(chorus_write_) - d;
            if (q < 0.0f) q += static_cast<float>(chorus_length);
            const size_t i = static_cast<size_t>(q) % chorus_length;
            const float u = q - std::floor(q);
            return (1.0f - u) * line[i] + u * line[(i + 1) % chorus_length];
        };
        // A delay of at least 1 keeps the read behind the cell to be written in this frame, and
        // 4094 leaves room for the neighbour used in the interpolation. The right side runs half a
        // cycle apart from the left.
        const float dl = clampf(base + kernels::sinf_inline(2.0f * pi * phase) * D, 1.0f, 4094.0f);
        const float dr = clampf(base + kernels::sinf_inline(2.0f * pi * (phase + 0.5f)) * D, 1.0f, 4094.0f);
        const float first_l = tap(chorus_left_, dl);
        const float first_r = tap(chorus_right_, dr);
        float wet_l = first_l, wet_r = first_r;
        if (mode == 2) {
            const float phi2 = phase * 1.37f;
            const float dl2 = clampf(0.0091f * sr + kernels::sinf_inline(2.0f * pi * (phi2 + 0.3f)) * 0.7f * D, 1.0f, 4094.0f);
            const float dr2 = clampf(0.0091f * sr + kernels::sinf_inline(2.0f * pi * (phi2 + 0.8f)) * 0.7f * D, 1.0f, 4094.0f);
            wet_l = 0.5f * (wet_l + tap(chorus_left_, dl2));
            wet_r = 0.5f * (wet_r + tap(chorus_right_, dr2));
        }
        // Written after the taps are read. The first taps alone feed back, at a quarter at most,
        // so the echoes die away.
        chorus_left_[chorus_write_] = L + feedback[mode] * first_l;
        chorus_right_[chorus_write_] = R + feedback[mode] * first_r;
        chorus_write_ = (chorus_write_ + 1) % chorus_length;
        L += p.chorus_mix * wet_l;
        R += p.chorus_mix * wet_r;
    }
    if (p.bass_mono) {
        const float M = 0.5f * (L + R);
        float S = 0.5f * (L - R);
        // Splits the side signal with a one-pole low-pass and removes its low part, so the bass
        // comes out equal on both sides while the mid is unchanged. At 120 Hz and 48 kHz, k is
        // about 0.984.
        const float k = std::exp(-2.0f * pi * std::max(p.bass_mono_freq, 20.0f) / sr);
        float low = S + (bass_mono_low_ - S) * k;
        // Values below the smallest normal float become zero, since a decaying filter would
        // otherwise linger among denormals, which many processors handle slowly.
        if (std::fabs(low) < 1.17549435e-38f) low = 0.0f;
        bass_mono_low_ = low;
        S -= low;
        L = M + S;
        R = M - S;
    }
    // The factor 1.1764705 is 1 / 0.85, so the level taken off before the curve is given back
    // after it.
    return {1.1764705f * kernels::saturate(0.85f * L), 1.1764705f * kernels::saturate(0.85f * R)};
}

void BassSynth::render_frames(std::span<float> out, size_t from, size_t to) {
    // These values are worked out once per run, and render_voice() relies on them. They have to
    // follow patch_, which can change between blocks.
    ratios_ = patch_ratios(patch_);
    lfo_increments_[0] = lfo_increment(patch_.lfo1_sync, patch_.lfo1_sync_rate, patch_.lfo1_rate);
    lfo_increments_[1] = lfo_increment(patch_.lfo2_sync, patch_.lfo2_sync_rate, patch_.lfo2_rate);
    routed_ = patch_.lfo1_depth != 0.0f || patch_.lfo2_depth != 0.0f || patch_.mod_env_depth != 0.0f;
    // Voices start only between runs (a stolen voice restarts on itself), so the voices active
    // now are all a run can reach; one that ends on the way is passed over.
    std::array<BassVoice*, voice_count> playing;
    size_t count = 0;
    for (auto& v : voices_)
        if (v.active) playing[count++] = &v;
    // A smoother at its target stays there (target + 0 * c), unless it holds -0, which the step
    // turns into +0; settled smoothers are left alone.
    auto settled = [&] {
        for (const auto& s : smoothers_)
            if (s.current != s.target || std::signbit(s.current)) return false;
        return true;
    };
    bool still = settled();
    // The frame loop reads the patch through a copy of its own: stores into a voice (which lives
    // in this object, beside patch_) could otherwise alias every patch field, and each frame
    // would load and test them all again. Nothing takes the copy's address out of line.
    const SynthParams patch = patch_;
    // Voice by voice over chunks of frames, so that one voice's frames run through one inlined
    // loop; the voices do not touch each other within a run, and the mix takes them in the same
    // order as frame by frame, so its sums are the same to the bit.
    constexpr size_t chunk = 64;
    Smoothed smoothed[chunk];
    float mix_left[chunk], mix_right[chunk];
    for (size_t c0 = from; c0 < to; c0 += chunk) {
        const size_t n = std::min(chunk, to - c0);
        for (size_t j = 0; j < n; ++j) {
            if (!still) {
                // Smoothing runs before the voices and is stored per frame, so all voices hear the
                // same glide although each is rendered on its own.
                for (auto& s : smoothers_) s.current = s.target + (s.current - s.target) * s.coefficient;
                still = settled();
            }
            smoothed[j] = {smoothers_[s_cutoff].current, smoothers_[s_resonance].current, smoothers_[s_drive].current,
                           smoothers_[s_volume].current, smoothers_[s_pan].current,     smoothers_[s_mix].current};
            mix_left[j] = mix_right[j] = 0.0f;
        }
        for (size_t i = 0; i < count; ++i) {
            BassVoice& v = *playing[i];
            // The loop header does not advance j: a single frame moves it by one, the run below by
            // m. A voice that ends leaves the loop with its remaining frames silent.
            for (size_t j = 0; j < n && v.active;) {
                const bool sustaining = v.amp.stage == 3 && v.filt.stage == 3 && v.mod.stage == 3;
                if (v.pending != 2 || sustaining) {
                    // A stolen voice's fade may restart its envelopes on any frame: frame by frame.
                    // So are held notes, whose sustained envelopes cost less per step than the runs.
                    const Stereo y = render_voice(v, smoothed[j], patch, nullptr);
                    mix_left[j] += y.left;
                    mix_right[j] += y.right;
                    ++j;
                    continue;
                }
                // Nothing but its own steps moves an envelope now (no note starts within a run), so
                // each one's steps for the rest of the chunk run ahead as one loop; the amplitude's
                // stop on the frame it goes idle, where the voice ends, and the others take as many.
                float amp[chunk], filt[chunk], mod[chunk];
                const size_t m = v.amp.run(amp, n - j, true);
                v.filt.run(filt, m, false);
                v.mod.run(mod, m, false);
                const bool ends = v.amp.stage == 0;
                for (size_t q = 0; q < m; ++q, ++j) {
                    // Only the last frame of a run that ended the voice is marked idle. If the
                    // amplitude goes idle on step 40, m is 40 and entry 39 carries the mark, on
                    // which render_voice() switches the voice off.
                    const EnvelopeFrame e{amp[q], filt[q], mod[q], ends && q + 1 == m};
                    const Stereo y = render_voice(v, smoothed[j], patch, &e);
                    mix_left[j] += y.left;
                    mix_right[j] += y.right;
                }
            }
        }
        // The master stage runs even when no voice is active, so the chorus can ring out after the
        // last note.
        for (size_t j = 0; j < n; ++j) {
            const Stereo y = master({mix_left[j], mix_right[j]});
            out[2 * (c0 + j)] = y.left;
            out[2 * (c0 + j) + 1] = y.right;
        }
    }
}

void BassSynth::process(const nodes::ProcessArgs& a) {
    if (std::fabs(a.sample_rate - sample_rate_) > 0.5f) {
        // The chorus lines hold sound at the old rate, which would come back at the wrong pitch,
        // so they are emptied.
        std::fill(chorus_left_.begin(), chorus_left_.end(), 0.0f);
        std::fill(chorus_right_.begin(), chorus_right_.end(), 0.0f);
        chorus_write_ = 0;
        chorus_phase_ = 0.0;
        sample_rate_ = a.sample_rate;
        recompute_smoothing();
    }
    // Modulated values come second and so win over a plain change of the same parameter in the
    // same block.
    for (const auto& p : a.param_changes) set_param(p.id, static_cast<float>(p.value));
    for (const auto& p : a.modulated) set_param(p.id, p.value);
    // The first block of a play stands at the values set for it (an automation lane's where play
    // starts) instead of gliding from those the last play left.
    if (fresh_) {
        fresh_ = false;
        for (auto& s : smoothers_) s.current = s.target;
    }
    for (const auto& e : a.expressions) {
        // Kind 6 is pressure. Key 255 addresses the whole channel, and other keys reach the active
        // voices that play them.
        if (e.kind != 6) continue;
        const float pressure = std::clamp(e.value, 0.0f, 1.0f);
        if (e.key == 255) {
            channel_pressure_ = pressure;
            continue;
        }
        for (auto& v : voices_)
            if (v.active && v.key == e.key) v.note_pressure = pressure;
    }
    const size_t frames = a.buffer.size() / 2;
    std::fill(a.buffer.begin(), a.buffer.begin() + static_cast<std::ptrdiff_t>(2 * frames), 0.0f);
    const float fields[6] = {patch_.filter_cutoff, patch_.filter_resonance, patch_.filter_drive,
                             patch_.master_volume, patch_.master_pan, patch_.osc_mix};
    // A patch value that moved without its smoother's target is taken over at once, without a
    // glide. Changes made through the smoother branch of set_param() already agree and keep
    // gliding.
    for (int i = 0; i < 6; ++i)
        if (std::fabs(smoothers_[i].target - fields[i]) > 1e-6f) smoothers_[i].current = smoothers_[i].target = fields[i];
    // An empty block has still taken in its parameters and pressure. Leaving here also keeps
    // frames - 1 below from wrapping round.
    if (frames == 0) return;

    // An event placed past the block is played on its last frame, so it is not lost: with 256
    // frames, offset 300 becomes 255.
    auto position = [&](const core::BlockEvent& e) { return std::min<size_t>(e.offset, frames - 1); };
    size_t r = 0;
    // Each pass plays the events at r in list order and finds the nearest later one, so the list
    // need not be sorted by time. Notes at 0 and 100 in a block of 256 give the runs 0 to 100 and
    // 100 to 256. As next is always above r, the loop ends.
    while (r < frames) {
        size_t next = frames;
        for (const auto& e : a.events) {
            if (!is_note(e)) continue;
            const size_t at = position(e);
            if (at == r) {
                // A note event with velocity 0 counts as letting the key go.
                if (e.velocity > 0)
                    note_on(e.key, e.velocity, event_pitch_offset(e), a.expressions);
                else
                    note_off(e.key);
            } else if (at > r && at < next) {
                next = at;
            }
        }
        render_frames(a.buffer, r, next);
        r = next;
    }
}

}  // namespace plix::synths::bass_synth
