// The rack's evaluation on the audio thread allocates and frees nothing, with sixteen modulators
// of every kind feeding each other, a sidechain and notes.
#include "../support/alloc_counter.hpp"
#include "modulation/rack.hpp"
#include "source_support.hpp"

namespace plix {
namespace {

TEST(ModulationRackAllocation, SixteenModulatorsRunWithoutAllocating) {
    modulation::Rack rack;
    // The remainder keeps kinds within 0 to 13, the ones make_source can build, so slots 14 and 15
    // repeat kinds 0 and 1.
    for (std::size_t i = 0; i < commands::modulator_room; ++i) {
        const std::size_t kind = i % 14;
        rack.slots().push_back(commands::make_modulator_slot(Uuid::new_v4(), model::OwnerInstrument{}, "m",
                                                             test::make_source(kind)));
    }
    auto& slots = rack.slots();
    for (std::size_t i = 0; i < slots.size(); ++i) {
        commands::ModRouteTarget fx;
        fx.type = static_cast<std::uint32_t>(commands::RouteKind::FxParam);
        fx.slot = i % 3;
        slots[i].routes.push_back({fx, 0.5f, 1.0f, true});
        // Each slot feeds parameter 0 of the next one, and the last slot feeds none. The
        // dependencies therefore run in slot order, which is why order()[0] must be 0 at the end.
        if (i + 1 < slots.size()) {
            commands::ModRouteTarget next;
            next.type = static_cast<std::uint32_t>(commands::RouteKind::ModulatorParam);
            next.modulator = slots[i + 1].uuid;
            next.param_id = 0;
            slots[i].routes.push_back({next, 0.2f, 1.0f, true});
        }
    }
    rack.set_has_modulator_routes(true);
    std::vector<float> sidechain(512, 0.5f);
    mixbus::RackInput in;
    in.sample_rate = 48000.0f;
    in.tempo = 128.0;
    in.beats_per_sample = 128.0 / 60.0 / 48000.0;
    in.sidechain = sidechain;
    in.playing = true;
    rack.evaluate(in);  // warm: the shared generator seeds itself on first use

    // Counting starts only after the setup and the warm-up call, and stops before the
    // expectations, so neither adds to the totals.
    counting = true;
    for (int b = 0; b < 400; ++b) {
        // Every seventh block asks for 5000 frames while the sidechain still holds 512, so the
        // input running short is covered as well.
        in.frames = b % 7 == 0 ? 5000 : 512;
        in.position_beats += 512 * in.beats_per_sample;
        if (b % 16 == 0) rack.note_on(0.8f);
        if (b % 16 == 8) rack.note_off();
        rack.evaluate(in);
        // Number 3 goes to every kind, also to the macro, which has only two parameters.
        for (auto& s : slots) rack.set_source_param(s, 3, 0.4f);
    }
    counting = false;
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(frees.load(), 0);
    EXPECT_EQ(rack.order().size(), 16u);
    EXPECT_EQ(rack.order()[0], 0u);
}

}  // namespace
}  // namespace plix
