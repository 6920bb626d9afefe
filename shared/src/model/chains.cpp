/*
 * Steps through a chain and picks the clip or scene that its current step stands for. advance
 * counts repeats and moves playback.position by the mode; resolve_step reads that position through
 * gated_index, applies the probability gate and turns the step into an index. Resolving leaves the
 * position alone, so a step held for several repeats is gated and drawn afresh at each call.
 * restart and reset_session put the playback state back to the start and differ in whether the
 * next advance is swallowed.
 */
#include "model/chains.hpp"

#include <limits>

namespace plix::model {

std::uint64_t WyrandChainRandom::next() noexcept {
    state_ += 0x2d358dccaa6c78a5ull;
    const unsigned __int128 product =
        static_cast<unsigned __int128>(state_) * static_cast<unsigned __int128>(state_ ^ 0x8bb84b93962eacc9ull);
    return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

std::uint64_t WyrandChainRandom::below(std::uint64_t n) noexcept {
    // No number is drawn when there is nothing to choose, and n = 0 never reaches the remainder
    // below.
    if (n <= 1) return 0;
    // Values below the threshold would make the low residues more likely; draw again.
    const std::uint64_t threshold = (std::numeric_limits<std::uint64_t>::max() - n + 1) % n;
    // With n = 3 the threshold is 2^64 mod 3 = 1, so only x = 0 is drawn again and the three
    // residues are equally frequent.
    for (;;) {
        const std::uint64_t x = next();
        if (x >= threshold) return x % n;
    }
}

template <class Step>
void ChainRecord<Step>::advance(ChainRandom& rng) noexcept {
    if (steps.empty()) return;
    // Set by restart: one call only clears the flag, so the first step stays current before the
    // position moves.
    if (playback.skip_next) {
        playback.skip_next = false;
        return;
    }
    const std::uint64_t pos = playback.position;
    std::uint8_t reps = repeat_each;
    // An entry of 0, or a list shorter than the chain, leaves repeat_each in force.
    if (pos < per_step_repeats.size() && per_step_repeats[pos] != 0) reps = per_step_repeats[pos];
    playback.repeat_counter = static_cast<std::uint8_t>(playback.repeat_counter + 1);
    // With reps = 3 the counter goes 1, 2, 3 and the third call moves on; 0 and 1 both move on at
    // each call.
    if (playback.repeat_counter < reps) return;
    playback.repeat_counter = 0;

    const std::uint64_t n = steps.size();
    auto forward_step = [&](std::uint64_t p) { return p + 1 >= n ? 0 : p + 1; };
    auto back_step = [&](std::uint64_t p) { return p == 0 ? n - 1 : p - 1; };
    switch (mode) {
        case ChainMode::Sequential: playback.position = forward_step(pos); break;
        case ChainMode::RandomStep: playback.position = rng.below(n); break;
        case ChainMode::PingPong:
            // A single step has no neighbour to turn to; the turn at the end would compute 0 - 1
            // on an unsigned position.
            if (n == 1) {
                playback.position = 0;
            } else if (playback.forward) {
                if (pos + 1 < n) {
                    playback.position = pos + 1;
                } else {
                    // The end steps are not repeated at a turn: three steps run 0, 1, 2, 1, 0, 1.
                    playback.forward = false;
                    playback.position = pos - 1;
                }
            } else if (pos == 0) {
                playback.forward = true;
                playback.position = 1;
            } else {
                playback.position = pos - 1;
            }
            break;
        case ChainMode::Reverse: playback.position = back_step(pos); break;
        case ChainMode::Brownian: {
            // Back, stay and forward are equally likely; staying holds the step for another full
            // round of repeats.
            const std::uint64_t move = rng.below(3);
            if (move == 0) playback.position = back_step(pos);
            else if (move == 2) playback.position = forward_step(pos);
            break;
        }
    }
}

template <class Step>
void ChainRecord<Step>::restart() noexcept {
    // This clears skip_next, so the flag must be set after it.
    reset_session();
    playback.skip_next = true;
}

template <class Step>
void ChainRecord<Step>::reset_session() noexcept {
    playback.position = (mode == ChainMode::Reverse && !steps.empty()) ? steps.size() - 1 : 0;
    playback.repeat_counter = 0;
    playback.forward = true;
    playback.skip_next = false;
    playback.last_tick.reset();
}

template <class Step>
std::optional<std::size_t> ChainRecord<Step>::gated_index(ChainRandom& rng) const noexcept {
    if (steps.empty()) return std::nullopt;
    // The modulo keeps the index valid if the chain was shortened after the position was set.
    const auto idx = static_cast<std::size_t>(playback.position % steps.size());
    if (idx < per_step_probability.size()) {
        const std::uint8_t p = per_step_probability[idx];
        // p = 30 passes rolls 0 to 29 and p = 0 passes none; 100 and above pass without drawing.
        if (p <= 99 && rng.below(100) >= p) return std::nullopt;
    }
    return idx;
}

template struct ChainRecord<ClipChainStep>;
template struct ChainRecord<SceneChainStep>;

namespace {

template <class Chain>
Chain default_chain() {
    Chain chain;
    chain.playback.forward = true;
    return chain;
}

}  // namespace

ClipChain ClipChain::make_default() { return default_chain<ClipChain>(); }
SceneChain SceneChain::make_default() { return default_chain<SceneChain>(); }

std::optional<std::uint64_t> ClipChain::resolve_step(std::span<const std::uint64_t> candidates,
                                                     ChainRandom& rng) const noexcept {
    const auto idx = gated_index(rng);
    if (!idx) return std::nullopt;
    const ClipChainStep& step = steps[*idx];
    if (const auto* clip = std::get_if<chain_step::Clip>(&step)) return clip->index;
    if (std::holds_alternative<chain_step::Rest>(step)) return std::nullopt;
    if (std::holds_alternative<chain_step::Random>(step)) {
        if (candidates.empty()) return std::nullopt;
        return candidates[rng.below(candidates.size())];
    }
    const auto& from = std::get<chain_step::RandomFrom>(step);
    std::array<std::uint64_t, 8> filled{};
    std::size_t count = 0;
    for (const auto& slot : from.slots) {
        // Filled slots are packed together for one draw; an index held in two slots is twice as
        // likely.
        if (slot) filled[count++] = *slot;
    }
    if (count == 0) return std::nullopt;
    return filled[rng.below(count)];
}

std::optional<std::uint64_t> SceneChain::resolve_step(std::uint64_t scene_count, ChainRandom& rng) const noexcept {
    const auto idx = gated_index(rng);
    if (!idx) return std::nullopt;
    const SceneChainStep& step = steps[*idx];
    if (const auto* scene = std::get_if<chain_step::Scene>(&step)) {
        if (scene->index < scene_count) return scene->index;
        return std::nullopt;
    }
    if (std::holds_alternative<chain_step::Rest>(step)) return std::nullopt;
    if (std::holds_alternative<chain_step::Random>(step)) {
        if (scene_count == 0) return std::nullopt;
        return rng.below(scene_count);
    }
    const auto& from = std::get<chain_step::RandomFrom>(step);
    std::array<std::uint64_t, 8> filled{};
    std::size_t count = 0;
    for (const auto& slot : from.slots) {
        // Scenes out of range are left out before the draw: with 4 scenes, slots 1, 9 and 3 choose
        // evenly between 1 and 3.
        if (slot && *slot < scene_count) filled[count++] = *slot;
    }
    if (count == 0) return std::nullopt;
    return filled[rng.below(count)];
}

}  // namespace plix::model
