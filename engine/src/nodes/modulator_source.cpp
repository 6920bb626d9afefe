/*
 * Maps a modulator's tag to its fixed name; the array must keep the order of ModulatorStates, and
 * a tag of 15 or more gives an empty view.
 */
#include "nodes/modulator_source.hpp"

namespace plix::nodes {

std::string_view modulator_kind_name(size_t kind) {
    static constexpr std::string_view names[] = {"lfo",      "macro",  "adsr",    "random",  "step_seq",
                                                 "marbles",  "markov", "cellular", "granular", "tidal",
                                                 "lorenz",   "orbital", "chladni", "sidechain", "script"};
    return kind < std::size(names) ? names[kind] : std::string_view{};
}

}  // namespace plix::nodes
