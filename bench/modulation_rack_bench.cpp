// Cost of one modulation rack's evaluation per 512-frame block: sixteen modulators of every
// kind, each routed to an effect parameter, chained modulator to modulator so that the
// dependency ordering and the base-value restore run every block.
#include "modulation/rack.hpp"

#include <benchmark/benchmark.h>

namespace {

using namespace plix;

void BM_ModulationRackBlock(benchmark::State& state) {
    const bool chained = state.range(0) != 0;
    modulation::Rack rack;
    for (std::size_t i = 0; i < commands::modulator_room; ++i) {
        auto source = nodes::ModulatorSource::from_type(i % 14);
        rack.slots().push_back(commands::make_modulator_slot(Uuid::new_v4(), model::OwnerInstrument{}, "m",
                                                             std::move(source).value()));
    }
    auto& slots = rack.slots();
    for (std::size_t i = 0; i < slots.size(); ++i) {
        commands::ModRouteTarget fx;
        fx.type = static_cast<std::uint32_t>(commands::RouteKind::FxParam);
        fx.param = i;
        slots[i].routes.push_back({fx, 0.5f, 1.0f, true});
        if (chained && i + 1 < slots.size()) {
            commands::ModRouteTarget next;
            next.type = static_cast<std::uint32_t>(commands::RouteKind::ModulatorParam);
            next.modulator = slots[i + 1].uuid;
            slots[i].routes.push_back({next, 0.2f, 1.0f, true});
        }
    }
    rack.set_has_modulator_routes(chained);
    std::vector<float> sidechain(512, 0.25f);
    mixbus::RackInput in;
    in.frames = 512;
    in.sample_rate = 48000.0f;
    in.tempo = 120.0;
    in.beats_per_sample = 120.0 / 60.0 / 48000.0;
    in.sidechain = sidechain;
    in.playing = true;
    for (auto _ : state) {
        benchmark::DoNotOptimize(rack.evaluate(in).amounts.data());
        in.position_beats += 512 * in.beats_per_sample;
    }
    state.counters["modulators"] = static_cast<double>(slots.size());
    state.SetItemsProcessed(state.iterations() * 512);
}
BENCHMARK(BM_ModulationRackBlock)->Arg(0)->Arg(1);

}  // namespace
