/*
 * Checks how a script modulator is prepared for a rack, once with a script body that was built and
 * once with the error from a failed build. Both paths must give a slot and a record of the script
 * kind, with the path kept in the record. The failed one renders silence and logs its reason.
 */
#include "base/log.hpp"
#include "commands/areas/modulation_rack.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace plix {
namespace {

// Stands in for a built script: it ignores parameters and the clock and fills the block with 0.5.
struct ConstantScript final : nodes::ScriptModulatorBody {
    void render_block(std::span<float> values, std::size_t n, bool, float, double, double, double) override {
        std::fill(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(n), 0.5f);
    }
    void set_param(std::uint32_t, float) override {}
    float get_param(std::uint32_t) const override { return 0.0f; }
    float last_value() const override { return 0.5f; }
    std::span<const nodes::ParamRange> param_ranges() const override { return {}; }
};

TEST(ScriptModulatorCommand, ABuiltScriptIsAddedAndAFailedOneStaysASilentScriptModulator) {
    const Uuid id = Uuid::new_v4();
    auto made = commands::prepare_add_script_modulator({0, 0}, model::OwnerInstrument{}, "Wobble", id, "wobble.plfx",
                                                       std::unique_ptr<nodes::ScriptModulatorBody>(new ConstantScript));
    ASSERT_TRUE(made.slot && made.record);
    EXPECT_EQ(made.slot->source.kind(), nodes::script_modulator_kind);
    EXPECT_EQ(made.record->source_type, "script");
    EXPECT_EQ(made.record->script_path, "wobble.plfx");

    // The capture has to exist before the failing call, since the message is logged during it.
    log::Capture capture;
    auto failed = commands::prepare_add_script_modulator({0, 0}, model::OwnerInstrument{}, "Wobble", id, "bad.plfx",
                                                         fail("Script 'Bad' is Audio mode, expected Modulator"));
    ASSERT_TRUE(failed.slot && failed.record);
    EXPECT_EQ(failed.slot->source.kind(), nodes::script_modulator_kind);
    EXPECT_EQ(failed.record->source_type, "script");
    EXPECT_EQ(failed.record->script_path, "bad.plfx");
    // The buffer starts at 0.25, so the zeros expected below must have been written. A source that
    // left the buffer alone would fail.
    std::vector<float> out(8, 0.25f);
    failed.slot->source.render_block(out, out.size(), true, 48000.0f, 120.0, 0.0, 0.0);
    EXPECT_EQ(out, std::vector<float>(8, 0.0f));
    EXPECT_TRUE(capture.contains("[ScriptModulator] Failed to load 'bad.plfx': Script 'Bad' is Audio mode, expected Modulator"));
}

}  // namespace
}  // namespace plix
