/*
 * Binds the engine's built-in instruments to their URIs in three separate lists: an identity table
 * for names and counts, a chain of state decoders, and a map of constructors. The lists share no
 * data beyond the URI text, which must match exactly in all of them. A caller registers the
 * constructors first, makes a node by URI, and may then pass saved bytes through the decoder of
 * the same URI and hand the result to that node's adopt_state.
 */
#include "synths/builtin_instruments.hpp"

#include "synths/alchemy/alchemy_synth.hpp"
#include "synths/bass_synth/bass_synth.hpp"
#include "synths/iris/engine.hpp"
#include "synths/polysynth/polysynth.hpp"
#include "synths/scratch_deck/scratch_deck.hpp"
#include "synths/zirka/zirka_synth.hpp"
// The physical models.
#include "synths/piano/piano_synth.hpp"
#include "synths/violin/violin_synth.hpp"
#include "synths/reed_synth/reed_synth.hpp"
#include "synths/flute_synth/flute_synth.hpp"
#include "synths/guitar_synth/guitar_synth.hpp"
#include "synths/plucked_synth/plucked_synth.hpp"
#include "synths/harp_synth/harp_synth.hpp"
#include "synths/modal_synth/modal_synth.hpp"

#include <fmt/core.h>

#include <algorithm>

namespace plix::synths {

// The table is built on the first call, which allocates, and lives until the program ends, so the
// reference may be kept. Its string views point at literals and stay valid in copies.
const std::vector<BuiltinIdentity>& builtin_identities() {
    // The counts are plain literals that the compiler does not compare with the synthesizers:
    // Flute's 13 repeats its param_count, so a parameter added there must be counted here too.
    static const std::vector<BuiltinIdentity> table = {
        {"builtin://zirka", "ZIRKAN", "", std::nullopt},
        {"builtin://polysynth", "PolySynth", "plix-polysynth", 98},
        {"builtin://bass-synth", "BassSynth", "plix-bass-synth", 114},
        {"builtin://piano-synth", "Piano", "", 21},
        {"builtin://violin-synth", "Violin", "", 17},
        {"builtin://reed-synth", "Reed", "", 20},
        {"builtin://flute-synth", "Flute", "", 13},
        {"builtin://guitar-synth", "Guitar", "", 13},
        {"builtin://plucked-synth", "Plucked", "", 13},
        {"builtin://harp-synth", "Harp", "", 13},
        {"builtin://modal-synth", "Modal", "", 13},
        {"builtin://scratch-deck", "ScratchDeck", "", 13},
        {"builtin://alchemy", "Alchemy", "", 54},
        {"builtin://iris", "Iris", "plix-iris", 31},
    };
    return table;
}

std::string builtin_display_name(std::string_view uri, uint32_t id) {
    // For ids below 8000 the thousands pick the channel, counted from one: 2500 / 1000 + 1 gives
    // "ZIRKAN / Ch 3" and 7999 gives Ch 8. From 8000 on the id belongs to no channel and the plain
    // name is used.
    if (uri == "builtin://zirka") return id >= 8000 ? std::string("ZIRKAN") : fmt::format("ZIRKAN / Ch {}", id / 1000 + 1);
    for (const auto& b : builtin_identities())
        if (b.uri == uri) return std::string(b.name);
    // An unknown URI gets the same name that PlaceholderInstrument reports.
    return "Synth";
}

void PlaceholderInstrument::process(const nodes::ProcessArgs& args) {
    // Silence has to be written out, since otherwise the buffer would keep whatever it held
    // before.
    std::fill(args.buffer.begin(), args.buffer.end(), 0.0f);
}

// The match picks a synthesizer's static prepare, so no node is needed for decoding, and a failure
// there is returned to the caller unchanged.
Result<nodes::PreparedStatePtr> prepare_builtin_state(std::string_view uri, std::span<const uint8_t> state) {
    if (uri == polysynth::uri) return polysynth::PolySynth::prepare(state);
    if (uri == bass_synth::uri) return bass_synth::BassSynth::prepare(state);
    if (uri == scratch_deck::uri) return scratch_deck::ScratchDeck::prepare(state);
    // The physical models.
    if (uri == piano::uri) return piano::PianoSynth::prepare(state);
    if (uri == violin::uri) return violin::ViolinSynth::prepare(state);
    if (uri == reed_synth::uri) return reed_synth::ReedSynth::prepare(state);
    if (uri == flute_synth::uri) return flute_synth::FluteSynth::prepare(state);
    if (uri == guitar_synth::uri) return guitar_synth::GuitarSynth::prepare(state);
    if (uri == plucked_synth::uri) return plucked_synth::PluckedSynth::prepare(state);
    if (uri == harp_synth::uri) return harp_synth::HarpSynth::prepare(state);
    if (uri == modal_synth::uri) return modal_synth::ModalSynth::prepare(state);
    // The Alchemy and image synthesizers.
    if (uri == alchemy::uri) return alchemy::AlchemySynth::prepare(state);
    if (uri == iris::uri) return iris::IrisSynth::prepare(state);
    // No match, as for the drum synthesizer's URI, is a success that holds a null pointer, so a
    // caller must test the pointer as well as the result.
    return nodes::PreparedStatePtr{};
}

// Assigning through the key replaces an entry that is already there, so a second call leaves the
// same set. The lambdas capture nothing, and each call makes a new node that the caller owns.
void register_builtin_instruments(nodes::InstrumentConstructors& c) {
    // The rate is fixed when the node is made; FluteSynth, for one, stores it and derives its
    // later tuning from it.
    c.builtins[std::string(zirka::uri)] = [](float sample_rate) -> nodes::InstrumentNodePtr {
        return std::make_unique<zirka::ZirkaSynth>(sample_rate);
    };
    c.builtins[std::string(polysynth::uri)] = [](float sample_rate) -> nodes::InstrumentNodePtr {
        return std::make_unique<polysynth::PolySynth>(sample_rate);
    };
    c.builtins[std::string(bass_synth::uri)] = [](float sample_rate) -> nodes::InstrumentNodePtr {
        return std::make_unique<bass_synth::BassSynth>(sample_rate);
    };
    c.builtins[std::string(scratch_deck::uri)] = [](float sample_rate) -> nodes::InstrumentNodePtr {
        return std::make_unique<scratch_deck::ScratchDeck>(sample_rate);
    };
    // The physical models.
    c.builtins[std::string(piano::uri)] = [](float sample_rate) -> nodes::InstrumentNodePtr {
        return std::make_unique<piano::PianoSynth>(sample_rate);
    };
    c.builtins[std::string(violin::uri)] = [](float sample_rate) -> nodes::InstrumentNodePtr {
        return std::make_unique<violin::ViolinSynth>(sample_rate);
    };
    c.builtins[std::string(reed_synth::uri)] = [](float sample_rate) -> nodes::InstrumentNodePtr {
        return std::make_unique<reed_synth::ReedSynth>(sample_rate);
    };
    c.builtins[std::string(flute_synth::uri)] = [](float sample_rate) -> nodes::InstrumentNodePtr {
        return std::make_unique<flute_synth::FluteSynth>(sample_rate);
    };
    c.builtins[std::string(guitar_synth::uri)] = [](float sample_rate) -> nodes::InstrumentNodePtr {
        return std::make_unique<guitar_synth::GuitarSynth>(sample_rate);
    };
    c.builtins[std::string(plucked_synth::uri)] = [](float sample_rate) -> nodes::InstrumentNodePtr {
        return std::make_unique<plucked_synth::PluckedSynth>(sample_rate);
    };
    c.builtins[std::string(harp_synth::uri)] = [](float sample_rate) -> nodes::InstrumentNodePtr {
        return std::make_unique<harp_synth::HarpSynth>(sample_rate);
    };
    c.builtins[std::string(modal_synth::uri)] = [](float sample_rate) -> nodes::InstrumentNodePtr {
        return std::make_unique<modal_synth::ModalSynth>(sample_rate);
    };
    // The Alchemy and image synthesizers.
    c.builtins[std::string(alchemy::uri)] = [](float sample_rate) -> nodes::InstrumentNodePtr {
        return std::make_unique<alchemy::AlchemySynth>(sample_rate);
    };
    c.builtins[std::string(iris::uri)] = [](float sample_rate) -> nodes::InstrumentNodePtr {
        return std::make_unique<iris::IrisSynth>(sample_rate);
    };
}

}  // namespace plix::synths
