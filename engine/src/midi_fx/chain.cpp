/*
 * Builds chain entries from slot records, installs or edits them, and runs a block of events
 * through them in slot order. Per block, add_modulation gathers amounts, apply_modulation hands
 * them to the effects, process_chain runs, and end_modulation puts the base values back. The
 * chain's `modulated` list holds slot indices, so whatever moves or replaces entries also empties
 * it. Edits that silence an effect write its note-offs to a list the caller passes in.
 */
#include "midi_fx/chain.hpp"

#include "model/project.hpp"

#include <algorithm>
#include <string>
#include <utility>

namespace plix::midi_fx {

MidiFxChain::MidiFxChain() { make_room(); }

// The capacity of `entries` stands for all four lists, so they have to be reserved together.
void MidiFxChain::make_room() {
    if (entries.capacity() >= 32) return;
    entries.reserve(32);
    buffer_a.reserve(nodes::midi_event_room);
    buffer_b.reserve(nodes::midi_event_room);
    modulated.reserve(32);
}

// The text names the place in the chain: slot 2 of track "t1" gives "t1/midi_fx/2". An effect
// built for another slot therefore has another source name.
std::uint64_t effect_seed(std::uint64_t project_seed, std::string_view track_id, std::size_t slot) {
    std::string source(track_id);
    source += "/midi_fx/";
    source += std::to_string(slot);
    return model::source_seed(project_seed, source);
}

std::uint64_t sequenced_row_seed(std::uint64_t project_seed, std::string_view track_id, std::size_t slot,
                                 std::size_t row) {
    std::string source(track_id);
    source += "/sequenced/";
    source += std::to_string(slot);
    source += "/midi_row/";
    source += std::to_string(row);
    return model::source_seed(project_seed, source);
}

MidiFxChainEntry make_entry(const model::MidiFxSlotData& slot, std::optional<std::uint64_t> seed) {
    MidiFxChainEntry e;
    e.fx_type = slot.fx_type;
    e.bypassed = slot.bypassed;
    e.effect = create(slot.fx_type);
    // The entry keeps empty parameter lists; the other functions test `effect` before using them.
    if (!e.effect) return e;
    e.effect->set_params(slot.parameters);
    if (seed) e.effect->seed_random(*seed);
    // Read back after set_params, so base_params holds the values the effect accepted, clamped,
    // and has its full length even when the slot listed fewer.
    const std::vector<float> p = e.effect->get_params();
    const std::size_t room = std::max(p.size(), kParamRoom);
    // Reserved up front so that later copies and read-backs fit in place.
    e.base_params.reserve(room);
    e.mod_params.reserve(room);
    e.base_params.assign(p.begin(), p.end());
    return e;
}

std::vector<MidiFxChainEntry> make_entries(std::span<const model::MidiFxSlotData> slots) {
    std::vector<MidiFxChainEntry> out;
    // replace_entries swaps this vector in as the chain's own, so it must bring the room for later
    // add_entry calls with it.
    out.reserve(std::max<std::size_t>(slots.size(), 32));
    for (const auto& s : slots) out.push_back(make_entry(s));
    return out;
}

std::vector<MidiFxChainEntry> make_entries(std::span<const model::MidiFxSlotData> slots, std::uint64_t project_seed,
                                           std::string_view track_id) {
    std::vector<MidiFxChainEntry> out;
    out.reserve(std::max<std::size_t>(slots.size(), 32));
    for (std::size_t i = 0; i < slots.size(); ++i)
        out.push_back(make_entry(slots[i], effect_seed(project_seed, track_id, i)));
    return out;
}

void add_entry(MidiFxChain& chain, MidiFxChainEntry&& entry) { chain.entries.push_back(std::move(entry)); }

void replace_entries(MidiFxChain& chain, std::vector<MidiFxChainEntry>& prepared, nodes::MidiEventList& released) {
    // The old effects must release their notes before the swap takes them out of the chain.
    for (auto& e : chain.entries)
        if (e.effect) e.effect->flush_into(released);
    chain.modulated.clear();
    chain.entries.swap(prepared);
}

// After the swap `fresh` holds the old entries, which are destroyed on return.
void rebuild_chain(MidiFxChain& chain, std::span<const model::MidiFxSlotData> slots, nodes::MidiEventList& released) {
    auto fresh = make_entries(slots);
    replace_entries(chain, fresh, released);
}

bool set_param(MidiFxChain& chain, std::size_t slot, std::size_t index, float value) {
    if (slot >= chain.entries.size()) return false;
    auto& e = chain.entries[slot];
    // True all the same: the slot exists, it just has nothing to set.
    if (!e.effect) return true;
    // The base list has the effect's length (made so with room to spare): the change and the
    // read-back of the clamped values happen in place, without a list of their own.
    if (index < e.base_params.size()) {
        e.base_params[index] = value;
        e.effect->set_params(e.base_params);
    }
    // read_params returns the effect's full parameter count, even beyond the span's length, so the
    // list can shrink here but does not grow.
    const std::size_t n = e.effect->read_params(e.base_params);
    if (n < e.base_params.size()) e.base_params.resize(n);
    return true;
}

bool set_bypass(MidiFxChain& chain, std::size_t slot, bool on, nodes::MidiEventList& released) {
    if (slot >= chain.entries.size()) return false;
    auto& e = chain.entries[slot];
    // Only the change from off to on flushes here; process_chain also flushes a bypassed effect on
    // each block.
    if (on && !e.bypassed && e.effect) e.effect->flush_into(released);
    e.bypassed = on;
    return true;
}

bool remove_entry(MidiFxChain& chain, std::size_t slot, nodes::MidiEventList& released, MidiFxChainEntry& removed) {
    if (slot >= chain.entries.size()) return false;
    if (chain.entries[slot].effect) chain.entries[slot].effect->reset_into(released);
    // Moving out first leaves empty vectors behind, so the erase below frees nothing.
    removed = std::move(chain.entries[slot]);
    chain.entries.erase(chain.entries.begin() + static_cast<std::ptrdiff_t>(slot));
    // The erase moved later entries down a slot, so the stored indices no longer fit.
    chain.modulated.clear();
    return true;
}

void add_modulation(MidiFxChain& chain, std::size_t slot, std::size_t param, float amount) {
    if (slot >= chain.entries.size()) return;
    auto& e = chain.entries[slot];
    if (!e.effect) return;
    if (std::find(chain.modulated.begin(), chain.modulated.end(), slot) == chain.modulated.end()) {
        if (chain.modulated.size() == chain.modulated.capacity()) return;  // never grows on the audio thread
        chain.modulated.push_back(slot);
        e.mod_params.assign(e.base_params.begin(), e.base_params.end());
    }
    if (param < e.mod_params.size()) e.mod_params[param] += amount;
}

// No test for an effect is needed: add_modulation lists only slots that have one.
void apply_modulation(MidiFxChain& chain) {
    for (std::size_t s : chain.modulated) chain.entries[s].effect->set_params(chain.entries[s].mod_params);
}

void end_modulation(MidiFxChain& chain) {
    for (std::size_t s : chain.modulated)
        if (s < chain.entries.size()) chain.entries[s].effect->set_params(chain.entries[s].base_params);
    chain.modulated.clear();
}

const nodes::MidiEventList& process_chain(MidiFxChain& chain, std::span<const nodes::MidiEvent> input,
                                          const nodes::TransportInfo& transport, std::uint32_t frames,
                                          float sample_rate) {
    if (transport.playing && !chain.was_playing)
        for (auto& e : chain.entries)
            if (e.effect) e.effect->restart_random();
    chain.was_playing = transport.playing;
    // Copied because a bypassed effect may append note-offs to the list, and the input is
    // read-only.
    chain.buffer_a.assign(input.begin(), input.end());
    nodes::MidiEventList* current = &chain.buffer_a;
    nodes::MidiEventList* other = &chain.buffer_b;
    for (auto& e : chain.entries) {
        if (!e.effect) continue;  // a kind this build cannot make passes its input on
        if (e.bypassed) {
            // Its note-offs join the events on their way to the next effect.
            e.effect->flush_into(*current);
            continue;
        }
        // After a swap this buffer still holds the previous effect's input.
        other->clear();
        e.effect->process(*current, *other, transport, frames, sample_rate);
        std::swap(current, other);
    }
    return *current;
}

}  // namespace plix::midi_fx
