/*
 * Builds a rack that routes nothing: notes are ignored, and evaluating returns one kept result
 * with zero offsets and no amounts.
 */
#include "mixbus/modulation_rack.hpp"

namespace plix::mixbus {

namespace {
class EmptyRack final : public ModulationRack {
public:
    void note_on(float) override {}
    void note_off() override {}
    const RackResult& evaluate(const RackInput&) override { return result_; }
    const RackResult& last_result() const override { return result_; }
    std::span<const core::DisplaySource> display_sources() const override { return {}; }

private:
    // Never written after construction, so references to it stay valid and unchanged while the
    // rack lives.
    RackResult result_;
};
}  // namespace

std::unique_ptr<ModulationRack> ModulationRack::make_empty() { return std::make_unique<EmptyRack>(); }

}  // namespace plix::mixbus
