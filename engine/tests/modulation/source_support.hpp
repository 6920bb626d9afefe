#pragma once
// Small helpers for the modulation tests: a source of a kind, and a rendered block.

#include "nodes/modulator_source.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace plix::test {

inline nodes::ModulatorSource make_source(std::size_t kind) {
    auto made = nodes::ModulatorSource::from_type(kind);
    EXPECT_TRUE(made.ok()) << made.error();
    return std::move(made).value();
}

struct Clock {
    float sample_rate = 48000.0f;
    double tempo = 120.0;
    double beat = 0.0;
    double beats_per_frame = 0.0;
    bool playing = false;
};

inline std::vector<float> render(nodes::ModulatorSource& s, std::size_t n, const Clock& c = {}) {
    std::vector<float> out(n);
    s.render_block(out, n, c.playing, c.sample_rate, c.tempo, c.beat, c.beats_per_frame);
    return out;
}

}  // namespace plix::test
