#pragma once
// Where a running bank chain stands at a clip position. The engine picks the pattern it plays
// with it and the step view follows the same answer, so what sounds, what is shown and what an
// offline render plays all agree. Reads only; safe on the audio thread.

#include "model/clip.hpp"
#include "model/step_sequencer.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace plix::model {

// One cycle of the chain: its number since the clip started (from 0), the chain entry it plays,
// and where it lies in clip beats.
struct ChainCycle {
    std::uint64_t cycle = 0;
    std::size_t position = 0;
    double start = 0.0;
    double length = 0.0;

    bool operator==(const ChainCycle&) const = default;
};

// Length of one cycle of a pattern in beats.
double pattern_cycle_beats(const StepSequencerData& pattern) noexcept;

// The pattern bank `bank` plays: the live pattern for the active bank (its edits are there),
// the stored copy for the others.
const StepSequencerData& chain_bank_pattern(const PatternBankData& banks, const StepSequencerData& live,
                                            PatternBank bank) noexcept;

// Whether the chain decides what plays: it is switched on and holds at least one entry.
bool chain_running(const PatternBankData& banks) noexcept;

// The chain cycle at clip beat `beats` (negative and NaN count as 0). Each entry lasts one cycle
// of its own bank's pattern and the chain repeats. None when the chain is not running or a bank
// has no usable length.
std::optional<ChainCycle> chain_cycle_at(const PatternBankData& banks, const StepSequencerData& live,
                                         double beats) noexcept;

}  // namespace plix::model
