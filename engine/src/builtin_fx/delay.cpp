#include "builtin_fx/delay.hpp"
#include "builtin_fx/new_state_defaults.hpp"

#include <cmath>
#include <vector>

namespace plix::builtin_fx {

namespace {

using Mode = dsp::StereoDelay::Mode;

// The mode from an automation value: truncated toward zero; negative, NaN and 4 or more give 0.
uint8_t truncated_mode(float value) {
    if (!(value >= 0.0f) || value >= 4.0f) return Mode::Standard;
    return static_cast<uint8_t>(value);
}

// The mode from a saved value, rounded at the halves.
uint8_t rounded_mode(float v) {
    if (v > 2.5f) return Mode::Lcr;
    if (v > 1.5f) return Mode::MultiTap;
    if (v > 0.5f) return Mode::BbdAnalog;
    return Mode::Standard;
}

// The settings field a numeric parameter index addresses, or null.
template <class S>
auto numeric_field(S& s, std::size_t index) -> decltype(&s.time_ms) {
    switch (index) {
        case 0: return &s.time_ms;
        case 1: return &s.feedback;
        case 2: return &s.mix;
        case 4: return &s.filter_cutoff;
        case 6: return &s.noise;
        case 7: case 8: case 9: return &s.tap_time_ms[index - 7];
        case 10: case 11: case 12: case 13: return &s.tap_level[index - 10];
        case 14: return &s.lcr_center_ms;
        case 15: return &s.lcr_right_ms;
        case 16: return &s.lcr_hp_cutoff;
        case 19: return &s.lcr_center_level;
        default: return nullptr;
    }
}

template <class S>
auto flag_field(S& s, std::size_t index) -> decltype(&s.ping_pong) {
    switch (index) {
        case 3: return &s.ping_pong;
        case 17: return &s.lcr_lp_bypass;
        case 18: return &s.lcr_hp_bypass;
        default: return nullptr;
    }
}

bool is_time(std::size_t index) { return index == 0 || (index >= 7 && index <= 9) || index == 14 || index == 15; }

}  // namespace

std::span<const nodes::ParamDescriptor> DelayEffect::table() {
    static const std::vector<nodes::ParamDescriptor> rows = with_new_state_defaults({
        {"Time", "ms", "Time", 0, 1.0f, 2000.0f, 375.0f},
        {"Feedback", "%", "Time", 1, 0.0f, 0.95f, 0.3f},
        {"Mix", "%", "Mix", 2, 0.0f, 1.0f, 0.3f},
        {"Ping-Pong", "", "Stereo", 3, 0.0f, 1.0f, 0.0f},
        {"Filter Cutoff", "Hz", "Tone", 4, 200.0f, 20000.0f, 8000.0f},
        {"Mode", "", "Mode", 5, 0.0f, 3.0f, 0.0f},
        {"Noise", "", "Mode", 6, 0.0f, 0.05f, 0.003f},
        {"Tap 2 Time", "ms", "Multi-Tap", 7, 1.0f, 2000.0f, 500.0f},
        {"Tap 3 Time", "ms", "Multi-Tap", 8, 1.0f, 2000.0f, 750.0f},
        {"Tap 4 Time", "ms", "Multi-Tap", 9, 1.0f, 2000.0f, 1000.0f},
        {"Tap 1 Level", "", "Multi-Tap", 10, 0.0f, 1.0f, 0.8f},
        {"Tap 2 Level", "", "Multi-Tap", 11, 0.0f, 1.0f, 0.6f},
        {"Tap 3 Level", "", "Multi-Tap", 12, 0.0f, 1.0f, 0.4f},
        {"Tap 4 Level", "", "Multi-Tap", 13, 0.0f, 1.0f, 0.25f},
        {"LCR Center Time", "ms", "LCR", 14, 1.0f, 2000.0f, 300.0f},
        {"LCR Right Time", "ms", "LCR", 15, 1.0f, 2000.0f, 600.0f},
        {"LCR HP Cutoff", "Hz", "LCR", 16, 20.0f, 2000.0f, 100.0f},
        {"LCR LP Bypass", "", "LCR", 17, 0.0f, 1.0f, 0.0f},
        {"LCR HP Bypass", "", "LCR", 18, 0.0f, 1.0f, 0.0f},
        {"LCR Center Level", "", "LCR", 19, 0.0f, 1.0f, 0.70710677f},
    }, DelayEffect());
    return rows;
}

void DelayEffect::set_param(std::size_t index, float value) {
    auto& s = delay_.settings;
    if (index == 5) {
        s.mode = truncated_mode(value);
    } else if (float* f = numeric_field(s, index)) {
        *f = value;
        // Automation of a time is heard now, as a glide, not at the next state load.
        if (is_time(index)) delay_.glide_lengths();
    } else if (bool* b = flag_field(s, index)) {
        *b = value > 0.5f;
    }
}

float DelayEffect::get_param(std::size_t index) const {
    const auto& s = delay_.settings;
    if (index == 5) return static_cast<float>(s.mode);
    if (const float* f = numeric_field(s, index)) return *f;
    if (const bool* b = flag_field(s, index)) return *b ? 1.0f : 0.0f;
    return 0.0f;
}

nodes::EffectState DelayEffect::get_state() const {
    nodes::EffectState st{FxKind{model::FxKind::Delay}, {}, bypassed_};
    st.values.reserve(kParamCount);
    for (std::size_t i = 0; i < kParamCount; ++i) st.values.push_back(get_param(i));
    return st;
}

void DelayEffect::set_value(std::size_t index, float value) {
    if (index >= kParamCount) return;
    if (index == 5) delay_.settings.mode = rounded_mode(value);
    else set_param(index, value);
    // As after a load: the time passed through set_param (a glide asked for), and every length
    // is made again at the next block.
    delay_.glide_lengths();
    delay_.recompute_lengths();
}

void DelayEffect::load_state(const nodes::EffectState& state) {
    bypassed_ = state.bypassed;
    const auto& v = state.values;
    const std::size_t n = v.size();
    auto& s = delay_.settings;
    if (n >= 5)
        for (std::size_t i = 0; i < 5; ++i) set_param(i, v[i]);
    s.mode = n >= 6 ? rounded_mode(v[5]) : static_cast<uint8_t>(Mode::Standard);
    static const dsp::StereoDelay::Settings d{};  // the load defaults are the new-object values
    for (std::size_t k = 6; k < kParamCount; ++k) {
        if (float* f = numeric_field(s, k)) *f = k < n ? v[k] : *numeric_field(d, k);
        if (bool* b = flag_field(s, k)) *b = k < n ? v[k] > 0.5f : *flag_field(d, k);
    }
    // Every derived length and coefficient is made again at the next block, without a glide.
    delay_.recompute_lengths();
}

}  // namespace plix::builtin_fx
