/*
 * Finds which chain entry plays at a clip beat. chain_cycle_at adds up one round from the cycle
 * lengths of its banks, skips the whole rounds before the beat, then walks the entries of the
 * current round.
 */
#include "model/pattern_chain.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace plix::model {

double pattern_cycle_beats(const StepSequencerData& pattern) noexcept {
    return static_cast<double>(pattern.cycle_length_steps()) * step_length_beats(pattern.step_resolution);
}

const StepSequencerData& chain_bank_pattern(const PatternBankData& banks, const StepSequencerData& live,
                                            PatternBank bank) noexcept {
    if (bank == banks.active_bank) return live;
    // The modulo keeps an out-of-range bank value inside the array.
    return banks.patterns[static_cast<std::size_t>(bank) % banks.patterns.size()];
}

bool chain_running(const PatternBankData& banks) noexcept { return banks.chain_active && !banks.chain.empty(); }

std::optional<ChainCycle> chain_cycle_at(const PatternBankData& banks, const StepSequencerData& live,
                                         double beats) noexcept {
    if (!chain_running(banks)) return std::nullopt;
    const std::size_t n = banks.chain.size();
    double period = 0.0;
    for (const PatternBank b : banks.chain) {
        const double len = pattern_cycle_beats(chain_bank_pattern(banks, live, b));
        // Written as a negated comparison so that NaN is refused too; zero lengths could make the
        // period 0 and the division below meaningless.
        if (!(len > 0.0) || !std::isfinite(len)) return std::nullopt;
        period += len;
    }
    if (!std::isfinite(period)) return std::nullopt;
    const double at = beats > 0.0 ? beats : 0.0;  // NaN as well
    const double rounds = std::floor(at / period);
    // Beyond the range of whole rounds the position stays at the last one that counts.
    const double max_rounds = static_cast<double>(std::numeric_limits<std::uint64_t>::max() / n) - 1.0;
    const double r = std::min(rounds, max_rounds);
    ChainCycle c;
    // Entries of 4 and 8 beats make a period of 12. Beat 17 is in round 1, so start is 12 and
    // cycle 2; 17 is past 16, so the walk moves to position 1, start 16, cycle 3.
    c.start = r * period;
    c.cycle = static_cast<std::uint64_t>(r) * n;
    for (std::size_t k = 0; k < n; ++k) {
        c.position = k;
        c.length = pattern_cycle_beats(chain_bank_pattern(banks, live, banks.chain[k]));
        // The last entry takes what rounding leaves of the round.
        if (k + 1 == n || at < c.start + c.length) break;
        c.start += c.length;
        ++c.cycle;
    }
    return c;
}

}  // namespace plix::model
