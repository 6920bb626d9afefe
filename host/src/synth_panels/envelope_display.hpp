#pragma once
// The small attack-decay-sustain-release picture on the envelope tabs. It draws the curve law the
// synthesizers play and reports drags: a time scales by 0.6 % per point to the right, the sustain
// moves one unit per inner height. It owns no parameter; the caller stores what it reports.

#include "ui/response.hpp"

#include <imgui.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plix::synth_panels {

struct EnvelopeValues {
    float attack = 0, decay = 0, sustain = 0, release = 0;
    float attack_curve = 0, decay_curve = 0, release_curve = 0;
};

struct EnvelopeGeometry {
    float left = 0, right = 0, top = 0, bottom = 0, height = 0;
    float attack_end = 0, decay_end = 0, hold_end = 0, release_end = 0;
    float sustain_y = 0;
    float total_ms = 0;
};
EnvelopeGeometry envelope_geometry(const EnvelopeValues& v, ImVec2 min, ImVec2 max, float z);

// The 146 points of the curve: 49 of the attack, 48 of the decay, the hold's end, 48 of the release.
std::vector<ImVec2> envelope_points(const EnvelopeValues& v, const EnvelopeGeometry& g);

// "302ms" below a second, "3.0s" from one on.
std::string envelope_total_text(float total_ms);

// The segment a drag starting at x edits: 0 attack, 1 decay, 2 sustain, 3 release.
std::uint8_t envelope_segment_at(const EnvelopeGeometry& g, float x);

struct EnvelopeEdit {
    std::optional<float> attack, decay, sustain, release;
};
// One dragged frame's result for a segment and the pointer movement (dx, dy).
EnvelopeEdit envelope_drag(const EnvelopeValues& v, std::uint8_t segment, ImVec2 delta, float inner_height);

struct EnvelopeDisplayResult {
    EnvelopeEdit edit;
    ui::Response response;
};
EnvelopeDisplayResult envelope_display(const EnvelopeValues& v, float width, float height);

}  // namespace plix::synth_panels
