// The sequenced effect: stepping, per-step values, fades across blocks, solo and mute, rows
// added and removed between blocks, and untouched audio while stopped or bypassed.
#include "builtin_fx/factory.hpp"
#include "builtin_fx/sequenced_fx.hpp"

#include "rig.hpp"

#include <gtest/gtest.h>

namespace plix::builtin_fx {
namespace {

using namespace testing;

// A row effect that multiplies by its one value and counts what the sequencer asks of it.
class GainDouble final : public nodes::EffectNode {
public:
    float gain = 1.0f;
    int resets = 0, loads = 0, blocks = 0;
    void process(std::span<float> buf, std::size_t frames, float) override {
        ++blocks;
        for (std::size_t i = 0; i < 2 * frames; ++i) buf[i] *= gain;
    }
    void process_with_sidechain(std::span<float> buf, std::span<const float>, std::size_t frames, float r) override {
        process(buf, frames, r);
    }
    void reset() override { ++resets; }
    nodes::EffectState get_state() const override { return {FxKind{model::FxKind::Eq}, {gain}, false}; }
    void load_state(const nodes::EffectState& s) override {
        ++loads;
        if (!s.values.empty()) gain = s.values[0];
    }
    std::string_view name() const override { return "Gain"; }
    bool is_bypassed() const override { return false; }
    void set_bypassed(bool) override {}
    void set_param(std::size_t, float v) override { gain = v; }
    float get_param(std::size_t) const override { return gain; }
};

struct Rig {
    SequencedFx fx;
    std::vector<GainDouble*> rows;

    // Adds a row as the command does: cells for the grid's step count, inactive.
    GainDouble& add_row(std::vector<float> base = {}) {
        auto effect = std::make_unique<GainDouble>();
        rows.push_back(effect.get());
        model::SequencedFxRowData row;
        row.fx_type_str = "Gain";
        row.base_values = std::move(base);
        row.grid.resize(fx.grid().step_count);
        fx.grid().rows.push_back(std::move(row));
        fx.row_effects().push_back(std::move(effect));
        return *rows.back();
    }
    model::SequencedFxCellData& cell(std::size_t row, std::size_t step) { return fx.grid().rows[row].grid[step]; }

    // One block of constant 1.0 at the beat.
    std::vector<float> block(double beat, std::size_t frames) {
        fx.set_transport(true, beat, 120.0);
        std::vector<float> buf(2 * frames, 1.0f);
        fx.process(buf, frames, 48000.0f);
        return buf;
    }
};

TEST(SequencedFx, StepAtABeat) {
    struct Case {
        std::uint64_t steps;
        double length, beat;
        std::uint64_t step;
    };
    const Case cases[] = {{16, 0.25, 3.99, 15}, {16, 0.25, 4.0, 0}, {16, 0.25, -0.1, 15}, {3, 0.25, 0.75, 0},
                          {16, 0.25, 0.75, 3},  {0, 0.25, 1.0, 0},  {16, 0.0, 1.0, 0},   {8, 0.5, 3.75, 7}};
    for (const auto& c : cases)
        EXPECT_EQ(sequenced_step_at(c.steps, c.length, c.beat), c.step) << c.steps << " " << c.beat;
}

TEST(SequencedFx, StoppedOrBypassedPassesAudioBitForBit) {
    Rig r;
    auto& row = r.add_row({0.5f});
    for (std::size_t s = 0; s < 16; ++s) r.cell(0, s).active = true;
    const auto input = noise(2 * 256, 3);
    auto buf = input;
    r.fx.set_transport(false, 1.0, 120.0);
    r.fx.process(buf, 256, 48000.0f);
    EXPECT_EQ(buf, input);
    EXPECT_EQ(row.blocks, 0);
    r.fx.set_bypassed(true);
    EXPECT_EQ(row.resets, 1);
    r.fx.set_transport(true, 1.0, 120.0);
    r.fx.process(buf, 256, 48000.0f);
    EXPECT_EQ(buf, input);
}

TEST(SequencedFx, ARowTurningOnIsResetGetsItsValuesAndFadesInAcrossBlocks) {
    Rig r;
    auto& row = r.add_row({0.25f});
    r.cell(0, 1).active = true;
    r.cell(0, 1).params = std::vector<float>{0.5f};
    EXPECT_EQ(r.block(0.0, 32), std::vector<float>(64, 1.0f));  // step 0: off, the effect not run
    EXPECT_EQ(row.blocks, 0);
    // Step 1 at beat 0.25: reset, the cell's value, and 64 frames of fade over two blocks.
    const auto first = r.block(0.25, 32);
    const auto second = r.block(0.26, 32);
    EXPECT_EQ(row.resets, 1);
    EXPECT_EQ(row.gain, 0.5f);
    for (std::size_t j = 0; j < 32; ++j) {
        const float g1 = j / 64.0f, g2 = 0.5f + j / 64.0f;
        ASSERT_FLOAT_EQ(first[2 * j], 0.5f * g1 + (1.0f - g1)) << j;
        ASSERT_FLOAT_EQ(second[2 * j + 1], 0.5f * g2 + (1.0f - g2)) << j;
    }
    EXPECT_EQ(r.block(0.27, 32), std::vector<float>(64, 0.5f));
    // Without values of its own a cell takes the row's base values.
    r.cell(0, 3).active = true;
    r.block(0.5, 32);  // step 2: off, fading out
    r.block(0.75, 32);  // step 3: on again
    EXPECT_EQ(row.gain, 0.25f);
    EXPECT_EQ(row.resets, 2);
}

TEST(SequencedFx, ARowTurningOffFadesToDryAndStopsRunning) {
    Rig r;
    auto& row = r.add_row();
    row.gain = 0.0f;
    r.cell(0, 1).active = true;
    r.block(0.0, 512);
    r.block(0.25, 512);  // on
    const int before = row.blocks;
    const auto out = r.block(0.5, 512);  // off
    for (std::size_t k = 0; k < 64; ++k) ASSERT_FLOAT_EQ(out[2 * k], 1.0f - (64.0f - k) / 64.0f) << k;
    for (std::size_t k = 64; k < 512; ++k) ASSERT_EQ(out[2 * k], 1.0f) << k;
    EXPECT_EQ(row.blocks, before + 1);
    EXPECT_EQ(r.block(0.51, 512), std::vector<float>(1024, 1.0f));
    EXPECT_EQ(row.blocks, before + 1);  // the next blocks do not run it
}

TEST(SequencedFx, ActiveNeighboursSwitchValuesWithoutAFade) {
    Rig r;
    auto& row = r.add_row();
    for (std::size_t s = 0; s < 3; ++s) {
        r.cell(0, s).active = true;
        r.cell(0, s).params = std::vector<float>{0.1f * (s + 1)};
    }
    r.block(0.0, 64);  // first step: sounds at once with the values it has (gain 1)
    r.block(0.25, 64);  // on at step 1: fade in
    r.block(0.3, 64);
    const int resets = row.resets;
    EXPECT_EQ(r.block(0.5, 64), std::vector<float>(128, 0.3f));
    EXPECT_EQ(row.resets, resets);
}

TEST(SequencedFx, SoloMuteAndRowsInSeries) {
    Rig r;
    auto& a = r.add_row();
    auto& b = r.add_row();
    a.gain = 0.5f;
    b.gain = 0.5f;
    r.cell(0, 0).active = r.cell(1, 0).active = true;
    EXPECT_EQ(r.block(0.0, 16), std::vector<float>(32, 0.25f));  // in series
    r.fx.grid().rows[1].solo = true;
    EXPECT_EQ(r.block(0.01, 16), std::vector<float>(32, 0.5f));
    r.fx.grid().rows[1].mute = true;  // soloed and muted: skipped, and the other is not soloed
    EXPECT_EQ(r.block(0.02, 16), std::vector<float>(32, 1.0f));
}

TEST(SequencedFx, RowsRemovedBetweenBlocksKeepTheirNeighboursState) {
    Rig r;
    r.add_row();
    auto& second = r.add_row({0.5f});
    r.cell(1, 1).active = true;
    r.block(0.0, 32);
    r.block(0.25, 32);  // the second row is half-way through its fade-in
    auto& rows = r.fx.grid().rows;
    rows.erase(rows.begin());
    r.fx.row_effects().erase(r.fx.row_effects().begin());
    const auto out = r.block(0.26, 32);
    const float g = 0.5f;
    EXPECT_FLOAT_EQ(out[0], 0.5f * g + (1.0f - g));  // the fade carries on where it was
    EXPECT_EQ(second.resets, 1);
    // A row added later starts at step 0, inactive.
    auto& third = r.add_row({0.2f});
    r.cell(1, 1).active = true;
    r.block(0.27, 32);
    EXPECT_EQ(third.resets, 1);
    EXPECT_EQ(third.gain, 0.2f);
}

TEST(SequencedFx, ParametersAndState) {
    auto fx = create(FxKind{model::FxKind::SequencedFx}, 48000.0f);
    EXPECT_EQ(fx->name(), "Sequenced FX");
    EXPECT_NE(fx->as<SequencedFxEditor>(), nullptr);
    EXPECT_EQ(fx->get_state().values, (std::vector<float>{16.0f, 0.25f}));
    struct Case {
        std::size_t index;
        float value, stored;
    };
    const Case cases[] = {{0, 0.0f, 1.0f},   {0, 40.0f, 32.0f},      {0, 7.9f, 7.0f}, {0, -3.0f, 1.0f},
                          {1, 10.0f, 4.0f},  {1, 0.0f, 0.0625f},    {1, 0.5f, 0.5f}, {2, 3.0f, 0.0f}};
    for (const auto& c : cases) {
        fx->set_param(c.index, c.value);
        EXPECT_EQ(fx->get_param(c.index), c.stored) << c.index << " " << c.value;
    }
    auto* ed = fx->as<SequencedFxEditor>();
    model::SequencedFxRowData row;
    row.grid.resize(4);
    ed->grid().rows.push_back(row);
    fx->load_state({FxKind{model::FxKind::SequencedFx}, {8.0f, 0.5f}, false});
    EXPECT_EQ(ed->grid().step_count, 8u);
    EXPECT_EQ(ed->grid().step_length_beats, 0.5);
    EXPECT_EQ(ed->grid().rows[0].grid.size(), 4u);  // cells untouched
    EXPECT_EQ(sequenced_row_kind("wobble.plfx"), (FxKind{model::FxKind::Script, "wobble.plfx"}));
    EXPECT_EQ(sequenced_row_kind("Reverb"), FxKind{model::FxKind::Reverb});
    EXPECT_EQ(sequenced_row_kind("Nope"), FxKind{model::FxKind::Eq});
    EXPECT_EQ(sequenced_row_kind("plfx"), FxKind{model::FxKind::Eq});
}

}  // namespace
}  // namespace plix::builtin_fx
