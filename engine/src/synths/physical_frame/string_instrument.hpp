#pragma once
// The frame of the plucked-string instruments (guitar, plucked string, harp): a fixed set of
// voices summed to one signal, coloured by a six-mode body and carried on both channels, with the
// whole state being the parameter values in storage order, saved as raw floats. The instrument
// (`Self`) brings what differs: its parameter rules, the note handling, the voice and the body's
// colour; this frame runs the block and keeps the state.

#include "dsp/waveguide/body_resonator.hpp"
#include "synths/physical_frame/frame.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace plix::synths::physical {

// Self provides, to this frame (a friend):
//   void set_param(uint32_t id, float value);
//   void setup_body();                    // the body as the block's values set it
//   void take_note(const core::BlockEvent&);
//   float render_voice(Voice&);           // one frame of an active voice
//   float colour(float sum);              // the voices' sum through the body, before the gain
// `GainField` is the storage field of the output gain in dB.
template <class Self, class Voice, size_t VoiceCount, size_t ParamCount, size_t GainField, const std::string_view& Uri>
class StringInstrument : public nodes::InstrumentNode {
public:
    void process(const nodes::ProcessArgs& a) override {
        Self& self = static_cast<Self&>(*this);
        for (const auto& p : a.param_changes) self.set_param(p.id, static_cast<float>(p.value));
        for (const auto& p : a.modulated) self.set_param(p.id, p.value);
        const size_t frames = a.buffer.size() / 2;
        if (frames == 0) return;
        self.setup_body();
        const float gain = gain_from_db(params_[GainField]);
        EventCursor cursor(a.events, frames);
        for (size_t i = 0; i < frames; ++i) {
            cursor.consume(i, [&](const core::BlockEvent& e) { self.take_note(e); });
            float sum = 0.0f;
            for (auto& v : voices_)
                if (v.active) sum += self.render_voice(v);
            const float out = std::clamp(self.colour(sum) * gain, -1.0f, 1.0f);
            a.buffer[2 * i] = out;
            a.buffer[2 * i + 1] = out;
        }
    }

    std::span<const nodes::InstrumentParameter> parameters() const override { return parameters_; }

    Result<std::vector<uint8_t>> save_state() override { return encode_floats(params_); }

    Status load_state(std::vector<uint8_t> state) override {
        std::array<float, ParamCount> read{};
        if (!decode_floats(state, read)) return fail("parse");
        params_ = read;
        return {};
    }

    static Result<nodes::PreparedStatePtr> prepare(std::span<const uint8_t> bytes) {
        return prepare_raw_state(Uri, bytes, ParamCount);
    }

    bool adopt_state(nodes::PreparedStatePtr& prepared) override {
        auto* raw = const_cast<PreparedRawState*>(as_raw_state(prepared, Uri, ParamCount));
        if (raw == nullptr) return false;
        for (size_t i = 0; i < ParamCount; ++i) std::swap(params_[i], raw->values[i]);
        return true;
    }

    const std::array<float, ParamCount>& values() const { return params_; }
    const std::array<Voice, VoiceCount>& voices() const { return voices_; }

protected:
    explicit StringInstrument(std::span<const ParamRow> table) : parameters_(to_parameters(table)) {}

    // The voice a new note takes: a free one, else the next one the steal counter names.
    Voice& next_voice() { return voices_[choose_voice(voices_, steal_counter_)]; }

    std::array<Voice, VoiceCount> voices_;
    std::array<float, ParamCount> params_;

private:
    uint64_t steal_counter_ = 0;
    // Built with the node, so that the audio thread reads it without allocating.
    std::vector<nodes::InstrumentParameter> parameters_;
};

// Sets the body's six modes and what follows from them.
void set_body_modes(dsp::waveguide::BodyResonator& body, const std::array<float, 6>& freq,
                    const std::array<float, 6>& q, const std::array<float, 6>& gain);

// The small bright body of the plucked string and the harp: its modes slide down and sharpen as
// `size` grows, the upper ones rise with `brightness`; `resonance` is the wet share.
void shape_small_body(dsp::waveguide::BodyResonator& body, float size, float brightness, float resonance);

// The body's output for x; a body that has blown up is cleared and gives silence.
float resonate(dsp::waveguide::BodyResonator& body, float x);

// The read delay, in frames, that tunes a loop of the two-point average read linearly from a
// line of `line_size` frames to `freq`.
float averaged_loop_delay(float sample_rate, float freq, size_t line_size);

// The noise that fills a string at its pluck: white noise from a linear congruential generator
// seeded with the note, and the same noise through a one-pole low-pass.
struct PluckNoise {
    uint32_t state;
    float low = 0.0f;

    float white() {
        state = state * 1664525u + 1013904223u;
        return 2.0f * static_cast<float>(state) * 0x1p-32f - 1.0f;
    }
    // A pole near 1 gives a dull pluck, near 0 a bright one.
    float lowpassed(float pole) {
        const float w = white();
        low = low * pole + w * (1.0f - pole);
        return low;
    }
};

}  // namespace plix::synths::physical
