// Cost of a track's MIDI-effect chain holding every built-in MIDI effect, per 512-frame block,
// with notes arriving and parameters modulated.
#include "midi_fx/chain.hpp"

#include <benchmark/benchmark.h>

namespace {

using namespace plix;

void BM_MidiFxChainEveryEffect(benchmark::State& state) {
    std::vector<model::MidiFxSlotData> slots;
    for (std::size_t k = 0; k < model::kMidiFxKindCount; ++k) {
        const auto kind = static_cast<model::MidiFxKind>(k);
        // A kind for which `create` yields nothing gets no slot, so the `effects` counter at the
        // end tells how many entries really ran.
        if (midi_fx::create(model::MidiFxType::of(kind))) slots.push_back({model::MidiFxType::of(kind), false, {}});
    }
    midi_fx::MidiFxChain chain;
    for (auto& e : midi_fx::make_entries(slots)) midi_fx::add_entry(chain, std::move(e));
    nodes::MidiEventList input;
    // At most one event is pushed per block, so the list never has to grow inside the timed loop.
    input.reserve(64);
    nodes::TransportInfo tr;
    tr.playing = true;
    std::uint64_t block = 0;
    for (auto _ : state) {
        input.clear();
        const auto note = static_cast<std::uint8_t>(48 + block % 24);
        if (block % 4 == 0) input.push_back({note, 100, 0, 17, 0.0f});
        // Names the note pushed two blocks earlier: block 6 gives 48 + 4 % 24 = 52, as block 4
        // did.
        if (block % 4 == 2) input.push_back({static_cast<std::uint8_t>(48 + (block - 2) % 24), 0, 0, 300, 0.0f});
        // 24000 frames per beat is 120 BPM at 48 kHz, so each block moves on by about 0.021 beat.
        tr.beat = static_cast<double>(block) * 512.0 / 24000.0;
        midi_fx::add_modulation(chain, 0, 0, 0.05f);
        midi_fx::apply_modulation(chain);
        benchmark::DoNotOptimize(midi_fx::process_chain(chain, input, tr, 512, 48000.0f).data());
        midi_fx::end_modulation(chain);
        ++block;
    }
    state.counters["effects"] = static_cast<double>(chain.entries.size());
}
BENCHMARK(BM_MidiFxChainEveryEffect);

}  // namespace
