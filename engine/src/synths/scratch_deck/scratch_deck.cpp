/*
 * Plays a stereo sample by moving a read position along a gesture curve, one note at a time. A
 * note picks a compiled gesture and fixes its window and speed; process then advances a phase for
 * each frame, looks up position and gain, reads the sample by cubic interpolation and filters the
 * result. State, gestures and samples are prepared elsewhere and swapped in, so the replaced
 * objects leave with their carrier. process holds pointers into the current gesture and sample for
 * a whole block, so such swaps must happen between blocks.
 */
#include "synths/scratch_deck/scratch_deck.hpp"

#include "commands/engine_command.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace plix::synths::scratch_deck {

namespace {

constexpr double two_pi = 2.0 * std::numbers::pi;

// One-pole low-pass coefficient, with the cutoff held between 1 Hz and 0.499 of the sample rate.
// At 0.47 of the rate it is about 0.948, almost fully open.
float aa_coefficient(double sr, double fc) {
    const double c = 1.0 - std::exp(-two_pi * std::min(0.499 * sr, std::max(1.0, fc)) / std::max(sr, 1.0));
    return static_cast<float>(std::clamp(c, 0.0, 1.0));
}

float flush(float v) { return std::fabs(v) < 1e-20f ? 0.0f : v; }

// An empty slot stays empty here; playback falls back to flat_ for it.
CompiledSlots compile_slots(const ScratchDeckState& s) {
    CompiledSlots out;
    for (size_t i = 0; i < slot_count; ++i)
        if (s.slots[i]) out[i] = compile_gesture(*s.slots[i]);
    return out;
}

// The index of a row is the parameter id that set_param and get_param switch on, so rows cannot be
// reordered by themselves. Some ranges are narrower than the clamps there: gain is shown as -24 to
// 12 but accepted from -60 to 24.
struct ParamRow {
    const char* name;
    double min, max, def;
};
constexpr ParamRow param_rows[deck_param_count] = {
    {"Gain (dB)", -24, 12, 0},       {"Anchor (s)", 0, 60, 0},    {"Range (s)", 0.01, 60, 0.25},
    {"Length (beats)", 0.125, 32, 1}, {"Intensity", 0, 1, 1},      {"Release (ms)", 1, 500, 30},
    {"Anti-Alias", 0, 1, 0.5},        {"Surface (dB)", -80, 0, -80}, {"Live Mix", 0, 1, 0},
    {"Active Slot", 0, 11, 0},        {"Play Mode", 0, 1, 0},      {"Jog", -1, 1, 0},
    {"Jog Touched", 0, 1, 0},
};

}  // namespace

// One second of interleaved stereo, sweeping from 200 to 2000 Hz under a half-sine envelope that
// brings both ends to zero.
std::vector<float> default_chirp(float rate) {
    const float r = std::max(rate, 1.0f);
    const size_t n = static_cast<size_t>(r);
    std::vector<float> out(2 * n);
    const float two_pi_f = 2.0f * std::numbers::pi_v<float>;
    float angle = 0.0f;
    for (size_t j = 0; j < n; ++j) {
        const float u = static_cast<float>(j) / static_cast<float>(n);
        const float f = std::pow(10.0f, u);
        // The phase is summed step by step because the frequency changes all the time. Wrapping it
        // keeps the float small and its sine accurate.
        angle += f * 200.0f * two_pi_f / r;
        if (angle > two_pi_f) angle -= two_pi_f;
        const float v = std::sin(angle) * 0.7f * std::sin(u * std::numbers::pi_v<float>);
        out[2 * j] = out[2 * j + 1] = v;
    }
    return out;
}

// Compiles the curve before the change is sent, so that handle_command has just two swaps to do.
// The spec is moved out last because compile_gesture still reads it; an empty optional clears the
// slot.
std::unique_ptr<commands::ScratchGesture> make_gesture_change(uint8_t slot,
                                                             std::optional<model::ScratchCurveSpec> gesture) {
    auto change = std::make_unique<GestureChange>();
    change->slot = slot;
    if (gesture) change->compiled = compile_gesture(*gesture);
    change->gesture = std::move(gesture);
    return change;
}

// compiled_ is built from state_, and sample_ and frames_ from chirp_. Members are initialised in
// the order the class declares them, so that order must keep the sources first.
ScratchDeck::ScratchDeck(float sample_rate)
    : state_(ScratchDeckState::make_default()),
      flat_(flat_gesture()),
      compiled_(compile_slots(state_)),
      chirp_(std::make_shared<const std::vector<float>>(default_chirp(sample_rate))),
      chirp_name_(std::make_shared<const std::string>(default_chirp_name)),
      sample_(chirp_),
      name_(chirp_name_),
      frames_(chirp_->size() / 2),
      sr_(std::max(sample_rate, 1.0f)),
      playhead_(std::make_shared<std::atomic<float>>(0.0f)) {
    const double sr = sr_;
    // Smoothing coefficients with time constants of 15 ms for jog and weight and 5 ms for the
    // output gain. At 48000 the first covers 720 frames and comes to about 0.0014.
    c15_ = static_cast<float>(1.0 - std::exp(-1.0 / std::max(0.015 * sr, 1.0)));
    c5_ = static_cast<float>(1.0 - std::exp(-1.0 / std::max(0.005 * sr, 1.0)));
    dc_r_ = static_cast<float>(std::min(0.9999, std::max(0.0, 1.0 - 8.0 * std::numbers::pi / sr)));
    aa_coefficient_ = aa_coefficient(sr, 0.47 * sr);
    gain_target_ = 1.0f;
}

// Anchor, range, length and intensity are picked up by the next note_on, and the release time by
// the next note_off. Gain, anti-alias and the jog controls act on a sounding note.
void ScratchDeck::set_param(uint32_t id, float v) {
    auto& s = state_;
    switch (id) {
        case 0:
            s.gain_db = std::clamp(v, -60.0f, 24.0f);
            gain_target_ = std::pow(10.0f, s.gain_db / 20.0f);
            break;
        case 1: s.anchor_s = std::max(static_cast<double>(v), 0.0); break;
        case 2: s.range_s = std::clamp(static_cast<double>(v), 0.001, 60.0); break;
        case 3: s.length_beats = std::clamp(v, 1.0f / 64.0f, 32.0f); break;
        case 4: s.intensity = std::clamp(v, 0.0f, 1.0f); break;
        case 5: s.release_ms = std::clamp(v, 1.0f, 5000.0f); break;
        case 6: s.anti_alias = aa_amount_ = std::clamp(v, 0.0f, 1.0f); break;
        case 7: s.surface_db = v <= -79.9f ? -std::numeric_limits<float>::infinity() : v; break;
        // The bottom of the range is stored as minus infinity, which get_param turns back into
        // -80.
        case 8: s.live_mix = std::clamp(v, 0.0f, 1.0f); break;
        // NaN needs its own test in the next case, as clamp lets it through and converting it to
        // an integer is undefined.
        case 9: s.active_slot = static_cast<uint8_t>(std::isnan(v) ? 0.0f : std::clamp(std::round(v), 0.0f, 11.0f)); break;
        case 10: s.play_mode = v >= 0.5f ? 1 : 0; break;
        case 11: jog_target_ = std::clamp(v, -1.0f, 1.0f); break;
        // Jog and touch live outside state_, so save_state does not store them and get_param
        // answers 0 for both.
        case 12: weight_target_ = 1.0f - std::clamp(v, 0.0f, 1.0f); break;
        default: break;
    }
}

float ScratchDeck::get_param(uint32_t id) const {
    const auto& s = state_;
    switch (id) {
        case 0: return s.gain_db;
        case 1: return static_cast<float>(s.anchor_s);
        case 2: return static_cast<float>(s.range_s);
        case 3: return s.length_beats;
        case 4: return s.intensity;
        case 5: return s.release_ms;
        case 6: return s.anti_alias;
        case 7: return std::isfinite(s.surface_db) ? s.surface_db : -80.0f;
        case 8: return s.live_mix;
        case 9: return s.active_slot;
        case 10: return s.play_mode == 1 ? 1.0f : 0.0f;
        default: return 0.0f;
    }
}

std::vector<nodes::InstrumentParameter> ScratchDeck::build_parameters() const {
    std::vector<nodes::InstrumentParameter> out;
    out.reserve(deck_param_count);
    for (uint32_t i = 0; i < deck_param_count; ++i)
        out.push_back({param_rows[i].name, param_rows[i].min, param_rows[i].max, param_rows[i].def, i, 0});
    return out;
}

Result<std::vector<uint8_t>> ScratchDeck::save_state() { return encode_state(state_); }

// Decoding and compiling happen here, leaving adopt_state with a plain swap. Bytes that do not
// decode return the error before the deck is touched.
Result<nodes::PreparedStatePtr> ScratchDeck::prepare(std::span<const uint8_t> bytes) {
    auto decoded = decode_state(bytes);
    if (!decoded.ok()) return std::move(decoded).take_error();
    auto prepared = std::make_unique<PreparedDeck>();
    prepared->state = std::move(decoded.value());
    prepared->compiled = compile_slots(prepared->state);
    return nodes::PreparedStatePtr(std::move(prepared));
}

Status ScratchDeck::load_state(std::vector<uint8_t> bytes) {
    auto prepared = prepare(bytes);
    if (!prepared.ok()) return std::move(prepared).take_error();
    auto& deck = static_cast<PreparedDeck&>(*prepared.value());
    take_state(deck.state, deck.compiled);
    return {};
}

// On false the deck is unchanged. On true the caller's object holds the old state and frees it
// when it is dropped.
bool ScratchDeck::adopt_state(nodes::PreparedStatePtr& prepared) {
    auto* deck = dynamic_cast<PreparedDeck*>(prepared.get());
    if (!deck) return false;
    take_state(deck->state, deck->compiled);
    return true;
}

void ScratchDeck::take_state(ScratchDeckState& state, CompiledSlots& compiled) {
    // Swapped, not assigned: the old state leaves with its holder and is freed there.
    std::swap(state_, state);
    for (size_t i = 0; i < slot_count; ++i) compiled_[i].swap(compiled[i]);
    // Derived values have to be refreshed by hand, as the swap bypasses set_param. The gain then
    // glides to its new target instead of jumping.
    gain_target_ = std::pow(10.0f, state_.gain_db / 20.0f);
    aa_amount_ = std::clamp(state_.anti_alias, 0.0f, 1.0f);
}

// Shares ownership of the playhead, so a reader's copy stays valid after the deck is gone.
std::optional<std::pair<nodes::SharedUiState, nodes::SharedUiState>> ScratchDeck::shared_ui_state() const {
    return std::pair<nodes::SharedUiState, nodes::SharedUiState>{playhead_, nullptr};
}

// Ends the note at once, without a release, and empties the filters so that nothing of the old
// sample rings into the next one.
void ScratchDeck::stop_and_clear() {
    playing_ = releasing_ = false;
    phase_ = phase_increment_ = 0.0f;
    position_ = previous_position_ = 0.0;
    envelope_ = 0.0f;
    aa_state_[0] = aa_state_[1] = 0.0f;
    dc_in_[0] = dc_in_[1] = dc_out_[0] = dc_out_[1] = 0.0f;
    smoothing_ = 0;
    previous_out_[0] = previous_out_[1] = 0.0f;
    previous_velocity_ = 0.0f;
    silence_ = 0;
}

void ScratchDeck::handle_command(commands::EngineCommand&& command) {
    if (auto* c = command.get_if<commands::cmd::SetScratchDeckGesture>()) {
        auto* change = dynamic_cast<GestureChange*>(c->gesture.get());
        if (!change) return;
        // A slot number past the end lands in the last slot.
        const size_t slot = std::min<size_t>(change->slot, slot_count - 1);
        state_.slots[slot].swap(change->gesture);
        compiled_[slot].swap(change->compiled);
        return;
    }
    if (auto* c = command.get_if<commands::cmd::SetScratchDeckSample>()) {
        stop_and_clear();
        // The sample played so far goes back into the message and is released with it.
        std::swap(sample_, c->sample);
        if (c->name) std::swap(name_, c->name);
        // The command carries no frame count of its own: every whole frame of the list plays.
        frames_ = sample_ ? sample_->size() / 2 : 0;
        return;
    }
    if (auto* c = command.get_if<commands::cmd::ResetScratchDeckSample>()) {
        stop_and_clear();
        // Copied out first, because c points into the command that is overwritten below.
        const uint64_t track = c->track;
        auto old_sample = std::exchange(sample_, chirp_);
        auto old_name = std::exchange(name_, chirp_name_);
        frames_ = chirp_->size() / 2;
        // The message carries the replaced sample away, so that its last reference is not
        // dropped here.
        command = commands::EngineCommand(commands::cmd::SetScratchDeckSample{std::move(old_sample), std::move(old_name), track});
        return;
    }
}

// In play mode 1 the active slot decides; otherwise the pitch class does, so keys 60 and 72 both
// play slot 0. note_on repeats this choice and has to stay in step with it.
const CompiledGesture& ScratchDeck::gesture_in_use() const {
    if (!playing_) return flat_;
    const size_t slot = state_.play_mode == 1 ? std::min<size_t>(state_.active_slot, slot_count - 1) : note_ % 12;
    return compiled_[slot] ? *compiled_[slot] : flat_;
}

void ScratchDeck::note_on(uint8_t n, uint8_t v) {
    size_t slot = n % 12;
    pitch_ratio_ = 1.0f;
    if (state_.play_mode == 1) {
        slot = std::min<size_t>(state_.active_slot, slot_count - 1);
        // In this mode the key sets the speed instead of the slot: 60 is normal, 72 twice as fast,
        // 48 half as fast.
        pitch_ratio_ = std::max(0.0f, std::exp2((static_cast<float>(n) - 60.0f) / 12.0f));
    }
    const CompiledGesture& g = compiled_[slot] ? *compiled_[slot] : flat_;
    const float c0 = curve_value(g.position, 0.0f);
    playing_ = true;
    releasing_ = false;
    note_ = n;
    velocity_gain_ = std::min(1.0f, v / 127.0f);
    note_intensity_ = std::clamp(state_.intensity, 0.0f, 1.0f);
    phase_ = 0.0f;
    // Frames for one pass of the gesture, taken from the deck's length and not from the gesture's
    // own. One beat at tempo 120 and 48000 Hz is 24000 frames, so the phase grows by 1/24000 per
    // frame.
    const double G = std::max(static_cast<double>(state_.length_beats), 1.0 / 64.0) * sr_ * 60.0 /
                     std::max(static_cast<double>(tempo_), 1.0);
    phase_increment_ = static_cast<float>(1.0 / std::max(G, 1.0));
    anchor_frames_ = sr_ * state_.anchor_s;
    range_frames_ = sr_ * state_.range_s;
    position_ = previous_position_ = anchor_frames_ + range_frames_ * (0.5 * c0 + 0.5);
    envelope_ = 1.0f;
    aa_state_[0] = aa_state_[1] = 0.0f;
    dc_in_[0] = dc_in_[1] = dc_out_[0] = dc_out_[1] = 0.0f;
    tuning_ = pressure_ = 0.0f;
    brightness_ = 0.5f;
    smoothing_ = 0;
    previous_out_[0] = previous_out_[1] = 0.0f;
    previous_velocity_ = 0.0f;
    silence_ = 0;
}

void ScratchDeck::note_off(uint8_t n) {
    // A late release of an earlier key must not stop the note that replaced it.
    if (!playing_ || n != note_) return;
    releasing_ = true;
    // Per-frame factor that brings the envelope to a thousandth after release_ms: 30 ms at 48000
    // is 1440 frames and a factor of about 0.9952.
    release_factor_ = static_cast<float>(
        std::exp(-6.9078 / std::max(std::max(static_cast<double>(state_.release_ms), 1.0) * 0.001 * sr_, 1.0)));
}

void ScratchDeck::process(const nodes::ProcessArgs& a) {
    // Changes apply to the whole block from its start. Modulated values come second, so they win
    // where both lists name the same id.
    for (const auto& p : a.param_changes) set_param(p.id, static_cast<float>(p.value));
    for (const auto& p : a.modulated) set_param(p.id, p.value);
    const CompiledGesture* g = &gesture_in_use();
    const size_t frames = a.buffer.size() / 2;
    const float* sample = sample_ ? sample_->data() : nullptr;
    const int64_t count = static_cast<int64_t>(std::min(frames_, sample_ ? sample_->size() / 2 : 0));
    size_t next_note = 0, next_expression = 0;
    const double sr = sr_;
    auto handle_note = [&](const core::BlockEvent& e) {
        if (e.velocity > 0)
            note_on(e.key, e.velocity);
        else
            note_off(e.key);
        // The note may have changed slot or ended, so the pointer is looked up again.
        g = &gesture_in_use();
    };
    // Frames outside the sample read as silence, which lets the cubic reach one frame before and
    // two after the position at the edges.
    auto read = [&](int64_t i, int c) { return i >= 0 && i < count ? sample[2 * i + c] : 0.0f; };

    for (size_t j = 0; j < frames; ++j) {
        // Notes go before expressions because note_on resets tuning, pressure and brightness; an
        // expression at the same offset then reaches the new note. Both lists must be sorted by
        // offset.
        for (; next_note < a.events.size() && a.events[next_note].offset <= j; ++next_note)
            if (a.events[next_note].kind != core::block_event_not_a_note) handle_note(a.events[next_note]);
        for (; next_expression < a.expressions.size() && a.expressions[next_expression].offset <= j; ++next_expression) {
            const auto& e = a.expressions[next_expression];
            if (!playing_ || e.key != note_) continue;
            if (e.kind == 2) tuning_ = std::clamp(e.value, -48.0f, 48.0f);
            if (e.kind == 5) brightness_ = std::clamp(e.value, 0.0f, 1.0f);
            if (e.kind == 6) pressure_ = std::clamp(e.value, 0.0f, 1.0f);
        }
        jog_ += (jog_target_ - jog_) * c15_;
        weight_ += (weight_target_ - weight_) * c15_;
        const float J = std::clamp(jog_, -1.0f, 1.0f);
        const float Q = std::clamp(weight_, 0.0f, 1.0f);

        float out[2] = {0.0f, 0.0f};
        if (playing_) {
            const float c = curve_value(g->position, phase_);
            // With anchor 0 and a range of 12000 frames, c = -1, 0 and 1 read frames 0, 6000 and
            // 12000. Intensity 0.5 narrows that to 3000 to 9000 around the same middle.
            const double P = anchor_frames_ + range_frames_ * (0.5 * c * note_intensity_ + 0.5);
            position_ = P;
            const float V = static_cast<float>(P - previous_position_);
            // A change of speed by more than 4 frames per frame would click, so it starts a
            // 64-frame blend. The first frame repeats the last output in full, and the share of
            // the previous output then shrinks by 1/64 per frame.
            if (std::fabs(V - previous_velocity_) > 4.0f && smoothing_ == 0) smoothing_ = 64;
            previous_velocity_ = V;

            // Far outside any sample (or not a number) every tap reads silence.
            const double fl = std::floor(P);
            const bool inside = std::fabs(fl) < 1e15;
            // Converting a NaN or a huge double to int64_t is undefined, hence the test before the
            // cast.
            const int64_t i = inside ? static_cast<int64_t>(fl) : 0;
            const float t = inside ? static_cast<float>(P - fl) : 0.0f;
            float y[2];
            for (int ch = 0; ch < 2; ++ch) {
                if (count == 0 || !inside) {
                    y[ch] = 0.0f;
                    continue;
                }
                const float p0 = read(i - 1, ch), p1 = read(i, ch), p2 = read(i + 1, ch), p3 = read(i + 2, ch);
                // Catmull-Rom cubic through p1 at t = 0 and p2 at t = 1. The taps 0, 1, 1, 0 give
                // 1.125 halfway.
                y[ch] = p1 + t * (0.5f * (p2 - p0)) + t * t * (p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3) +
                        t * t * t * (1.5f * (p1 - p2) + 0.5f * (p3 - p0));
            }
            if (smoothing_ > 0) {
                const float k = static_cast<float>(smoothing_) / 64.0f;
                for (int ch = 0; ch < 2; ++ch) y[ch] = (1.0f - k) * y[ch] + k * previous_out_[ch];
                --smoothing_;
            }
            previous_out_[0] = y[0];
            previous_out_[1] = y[1];

            const float gain = std::clamp(curve_value(g->gain, phase_), 0.0f, 1.0f);
            if (releasing_) {
                envelope_ *= release_factor_;
                if (envelope_ < 1e-20f) envelope_ = 0.0f;
            }
            const float amp = gain * envelope_ * velocity_gain_;
            previous_position_ = P;

            // Brightness 0.5 is neutral; 1 takes 0.4 off the filter amount and 0 adds 0.4.
            const float aa = std::clamp(aa_amount_ - 0.8f * (brightness_ - 0.5f), 0.0f, 1.0f);
            const double s = std::max(std::fabs(static_cast<double>(V)), 1.0);
            const double L = 0.47 * sr;
            // Faster reading lowers the cutoff to hold back aliasing. At 48000, speed 4 and amount
            // 0.5 it is 14100 Hz; at speed 1 or below it stays at L whatever the amount.
            const double fc = L + aa * (std::clamp(L / s, 200.0, L) - L);
            aa_coefficient_ = aa_coefficient(sr, fc);

            // Untouched, Q is 1 and J is 0, so the gesture runs at its own pace. Touched, Q
            // settles at 0 and the jog alone drives it: 0.5 runs at double speed, -1 backwards at
            // four times.
            const float d = phase_increment_ * std::exp2(tuning_ / 12.0f) * pitch_ratio_ * (Q + 4.0f * (J + 0.35f * pressure_));
            // The gesture does not loop. It rests at either end while the key is held, and the
            // high-pass below fades the resting sample value to silence.
            phase_ = std::min(1.0f, std::max(0.0f, phase_ + d));

            for (int ch = 0; ch < 2; ++ch) {
                // The amplitude goes in before the low-pass, so the filter also rounds the edges
                // of the gain curve's cuts.
                aa_state_[ch] = flush(aa_state_[ch] + aa_coefficient_ * (y[ch] * amp - aa_state_[ch]));
                const float o = flush(aa_state_[ch] - dc_in_[ch] + dc_r_ * dc_out_[ch]);
                dc_in_[ch] = aa_state_[ch];
                dc_out_[ch] = o;
                out[ch] = o;
            }
            // A released note ends after 257 frames in a row with both channels below 1e-4. A
            // louder frame starts the count again, so passing through zero does not end it.
            if (releasing_) {
                if (std::max(std::fabs(out[0]), std::fabs(out[1])) < 1e-4f) {
                    if (silence_ < std::numeric_limits<uint32_t>::max()) ++silence_;
                    if (silence_ > 256) playing_ = false;
                } else {
                    silence_ = 0;
                }
            } else {
                silence_ = 0;
            }
            for (float& o : out)
                if (!std::isfinite(o)) o = 0.0f;
            if (!playing_) g = &flat_;
        }
        // Relaxed order is enough because the reader takes this one number and no other data
        // depends on it.
        playhead_->store(playing_ ? phase_ : 0.0f, std::memory_order_relaxed);
        // Runs while silent too, so a gain change has settled by the time a later note starts.
        gain_ += (gain_target_ - gain_) * c5_;
        a.buffer[2 * j] = out[0] * gain_;
        a.buffer[2 * j + 1] = out[1] * gain_;
    }
    // Notes at or past the block's end still count. Otherwise a note-off arriving with an empty
    // buffer would be lost and the note would hang.
    for (; next_note < a.events.size(); ++next_note)
        if (a.events[next_note].kind != core::block_event_not_a_note) handle_note(a.events[next_note]);
}

}  // namespace plix::synths::scratch_deck
