// The overlay's live values against what the engine publishes: each rack reads the row the
// engine's writer filled for it, tracks past the first 128 and the buses alike.

#include "device_chain/mod_overlay.hpp"
#include "mixbus/modulator_display.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace plix::device_chain {
namespace {

TEST(ModOverlay, EachRackShowsTheValuesPublishedForItAlone) {
    using Kind = model::LiveModTarget::Kind;
    struct Place {
        commands::RackLocation rack;
        float value;
    };
    // Track 128 once shared the master's row and track 130 a return bus's; track 200 had none.
    const Place places[] = {{{core::track_rack_kind, 128}, 0.125f},
                            {{core::track_rack_kind, 130}, 0.25f},
                            {{core::track_rack_kind, 200}, 0.5f},
                            {{core::return_rack_kind, 1}, -0.25f},
                            {{core::master_rack_kind, 0}, -0.5f}};
    auto values = std::make_unique<core::ModulatorValueTable>();
    auto trails = std::make_unique<core::ModulatorTrailTable>();
    std::vector<nodes::ModulatorSource> sources;
    sources.reserve(std::size(places));
    for (const auto& p : places) {
        // A kind's own reading is not what it sends: the overlay shows the output.
        nodes::MarblesState state;
        state.last_output = 0.875f;
        sources.emplace_back(state);
        const core::DisplaySource shown[] = {{&sources.back(), 1, p.value}};
        core::modulator_display::publish(shown, core::display_rack(p.rack.kind, p.rack.index), *values, *trails);
    }

    for (const auto& p : places) {
        SCOPED_TRACE(::testing::Message() << "rack kind " << p.rack.kind << " index " << p.rack.index);
        model::LiveModulator m;
        model::LiveModRouting r;
        r.amount = 1.0f;
        r.target.kind = p.rack.kind == core::track_rack_kind ? Kind::SynthParam
                        : p.rack.kind == core::return_rack_kind ? Kind::ReturnFxParam
                                                                : Kind::MasterFxParam;
        r.target.return_index = p.rack.index;
        m.routings = {r};
        const std::optional<std::uint64_t> bus =
            p.rack.kind == core::return_rack_kind ? std::optional<std::uint64_t>(p.rack.index) : std::nullopt;
        devices::ModOverlayMap map;
        add_rack_overlay(map, {m}, p.rack, bus, values.get());
        const auto key = r.target.kind == Kind::SynthParam ? devices::ModOverlayKey::synth(0) : devices::ModOverlayKey::fx(0, 0);
        ASSERT_EQ(map.routes.count(key), 1u);
        EXPECT_EQ(map.routes.at(key).at(0).value, p.value);
    }

    // A track past the tables has no row and reads nothing, whatever the last row holds.
    model::LiveModulator m;
    m.routings.emplace_back().target.kind = Kind::SynthParam;
    devices::ModOverlayMap map;
    add_rack_overlay(map, {m}, {core::track_rack_kind, core::max_tracks}, std::nullopt, values.get());
    EXPECT_EQ(map.routes.at(devices::ModOverlayKey::synth(0)).at(0).value, 0.0f);
}

}  // namespace
}  // namespace plix::device_chain
