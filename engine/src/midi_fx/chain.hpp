#pragma once
// A track's MIDI-effect chain and the operations the engine applies to it. Entries are built off
// the audio thread (make_entry) and handed over finished; on the audio thread nothing here
// allocates or frees: removed and replaced entries are handed back to the caller for retiring.

#include "model/midi_fx_slots.hpp"
#include "nodes/midi_effect.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace plix::midi_fx {

inline constexpr std::size_t kParamRoom = 32;

struct MidiFxChainEntry {
    std::vector<float> base_params;  // as get_params returned them
    std::vector<float> mod_params;   // base_params plus this block's modulation
    model::MidiFxType fx_type;
    nodes::MidiEffectPtr effect;
    bool bypassed = false;
};

struct MidiFxChain {
    std::vector<MidiFxChainEntry> entries;
    nodes::MidiEventList buffer_a;
    nodes::MidiEventList buffer_b;
    std::vector<std::size_t> modulated;
    bool was_playing = false;  // on the last block: its random effects restart where play starts

    MidiFxChain();
    // A chain with no room for effects until the first comes (`make_room`): for the strips of an
    // engine that runs only the stages in front of the instruments, whose tracks rarely have one.
    struct Bare {};
    explicit MidiFxChain(Bare) {}
    // The room of a chain made with room, before its first effect; nothing for a chain that has
    // it. Allocates only for a bare chain, which no engine with a device has.
    void make_room();
};

// The effect of a kind in its initial state; none for a kind this build cannot make. Off the
// audio thread.
nodes::MidiEffectPtr create(const model::MidiFxType& kind);

// The seed of the effect at `slot` of a track's chain: the project's seed mixed with the track's
// id and the slot, as every random source of a project takes its own.
std::uint64_t effect_seed(std::uint64_t project_seed, std::string_view track_id, std::size_t slot);
// The seed of MIDI row `row` (its place among the MIDI rows) of the sequenced effect at `slot` of a
// track's audio chain; apart from every chain effect's.
std::uint64_t sequenced_row_seed(std::uint64_t project_seed, std::string_view track_id, std::size_t slot,
                                 std::size_t row);

// A finished entry for a slot: created, given the slot's parameters and its random draws' seed,
// read back. Off the audio thread. When the kind cannot be made the entry has no effect: it keeps
// its place, so slot indices stay aligned with the track's slot records, and passes its input on
// unchanged. Without a seed the effect draws from a fixed start.
MidiFxChainEntry make_entry(const model::MidiFxSlotData& slot, std::optional<std::uint64_t> seed = std::nullopt);
// One entry per slot, in order, unseeded.
std::vector<MidiFxChainEntry> make_entries(std::span<const model::MidiFxSlotData> slots);
// One entry per slot of the track's chain, each seeded by effect_seed.
std::vector<MidiFxChainEntry> make_entries(std::span<const model::MidiFxSlotData> slots, std::uint64_t project_seed,
                                           std::string_view track_id);

// Appends a finished entry at the end of the chain.
void add_entry(MidiFxChain& chain, MidiFxChainEntry&& entry);

// Replaces the whole chain with `prepared`. Every old effect first flushes
// into `released` (the track's input of the current block), so held notes never hang. On return
// `prepared` holds the old entries, to be retired off the audio thread.
void replace_entries(MidiFxChain& chain, std::vector<MidiFxChainEntry>& prepared, nodes::MidiEventList& released);

// Builds and installs the chain of `slots` in one go, releasing the old effects' notes into
// `released`. Allocates: for chains that live off the audio thread (offline renders).
void rebuild_chain(MidiFxChain& chain, std::span<const model::MidiFxSlotData> slots, nodes::MidiEventList& released);

// Sets one parameter; an index beyond the effect's parameters changes nothing. Refreshes
// base_params. False when the slot does not exist.
bool set_param(MidiFxChain& chain, std::size_t slot, std::size_t index, float value);

// Switching bypass on releases the effect's notes into `released`; switching off calls nothing.
bool set_bypass(MidiFxChain& chain, std::size_t slot, bool on, nodes::MidiEventList& released);

// Resets the effect into `released` and takes the entry out of the chain; the entry is moved
// into `removed` for retiring. False when the slot does not exist.
bool remove_entry(MidiFxChain& chain, std::size_t slot, nodes::MidiEventList& released, MidiFxChainEntry& removed);

// Modulation of one block: add every routing's amount, apply, run, restore.
void add_modulation(MidiFxChain& chain, std::size_t slot, std::size_t param, float amount);
void apply_modulation(MidiFxChain& chain);
void end_modulation(MidiFxChain& chain);

// Runs the chain over one block; the returned list is one of the chain's buffers. On the block
// where the transport starts playing every effect first takes its random draws back to their seed.
const nodes::MidiEventList& process_chain(MidiFxChain& chain, std::span<const nodes::MidiEvent> input,
                                          const nodes::TransportInfo& transport, std::uint32_t frames,
                                          float sample_rate);

}  // namespace plix::midi_fx
