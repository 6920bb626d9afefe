#pragma once
// The modulation rack of a track, a return bus or the master: its modulators render once per
// block in dependency order, and the value each reaches at the block's end, scaled by its
// routings, is summed per target. Modulator-to-modulator routings offset the target's parameter
// for that block only; its base value is put back afterwards.

#include "commands/areas/modulation_rack.hpp"
#include "mixbus/modulation_rack.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace plix::modulation {

// Frames a source renders at once; longer blocks are rendered in pieces of this size.
inline constexpr std::size_t rack_buffer_frames = 4096;

class Rack final : public mixbus::ModulationRack, public commands::EditableRack {
public:
    Rack();
    // A rack with no room for modulators until the first comes (`make_room`).
    struct Bare {};
    explicit Rack(Bare) {}

    void note_on(float strength) override;
    void note_off() override;
    const mixbus::RackResult& evaluate(const mixbus::RackInput& input) override;
    const mixbus::RackResult& last_result() const override { return result_; }
    std::span<const core::DisplaySource> display_sources() const override { return display_; }
    bool reads_sidechain() const override;
    bool idle() const override {
        return slots_.empty() && result_.amounts.empty() && display_.empty() && result_.volume_offset == 0.0f &&
               result_.pan_offset == 0.0f;
    }

    std::vector<commands::ModulatorSlot>& slots() override { return slots_; }
    void make_room() override;
    // Adding or taking out a modulator or a routing ends with this: a step run before it, whose
    // amounts may name targets no longer routed, is not taken after it. Other edits are heard
    // from the next step of the grid on.
    void set_has_modulator_routes(bool value) override {
        has_modulator_routings_ = value;
        drop_held_step();
    }
    void set_source_param(commands::ModulatorSlot& slot, std::uint32_t param_id, float value) override;
    void trigger(commands::ModulatorSlot& slot) override;
    std::optional<double> modulatable_range(std::size_t kind, std::uint32_t param_id) const override;

    // The evaluation order of the last block, by slot index.
    std::span<const std::uint8_t> order() const { return order_; }

private:
    struct SavedBase {
        std::size_t slot;
        std::uint32_t param_id;
        float base;
    };
    void compute_order();
    float render(commands::ModulatorSlot& slot, const mixbus::RackInput& in);
    void route(const commands::ModRoute& r, float contribution);
    void publish_display();

    std::vector<commands::ModulatorSlot> slots_;
    bool has_modulator_routings_ = false;
    mixbus::RackResult result_;
    std::vector<std::pair<commands::ModRouteTarget, float>> modulator_sums_;
    std::vector<std::uint8_t> order_;
    std::vector<SavedBase> saved_bases_;
    std::vector<core::DisplaySource> display_;
    // Made with the rack's room: a bare rack, which renders no modulator, holds none of it.
    std::unique_ptr<float[]> buffer_;
};

}  // namespace plix::modulation
