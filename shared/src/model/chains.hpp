#pragma once
// Clip and scene chains: small step sequencers over session clips or scenes. Resolve and advance
// run in the audio callback; their random numbers come from a generator the calling thread owns.

#include "json/fwd.hpp"
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "base/random.hpp"

namespace plix::model {

enum class ChainMode : std::uint8_t { Sequential, RandomStep, PingPong, Reverse, Brownian };
inline constexpr std::array<std::string_view, 5> kChainModeNames = {"Sequential", "RandomStep", "PingPong",
                                                                    "Reverse", "Brownian"};

namespace chain_step {
struct Clip {
    std::uint64_t index = 0;
    bool operator==(const Clip&) const = default;
};
struct Scene {
    std::uint64_t index = 0;
    bool operator==(const Scene&) const = default;
};
struct Rest {
    bool operator==(const Rest&) const = default;
};
struct Random {
    bool operator==(const Random&) const = default;
};
struct RandomFrom {
    std::array<std::optional<std::uint64_t>, 8> slots{};
    bool operator==(const RandomFrom&) const = default;
};
}  // namespace chain_step

using ClipChainStep = std::variant<chain_step::Clip, chain_step::Rest, chain_step::Random, chain_step::RandomFrom>;
using SceneChainStep = std::variant<chain_step::Scene, chain_step::Rest, chain_step::Random, chain_step::RandomFrom>;
inline constexpr std::array<std::string_view, 4> kClipChainStepNames = {"Clip", "Rest", "Random", "RandomFrom"};
inline constexpr std::array<std::string_view, 4> kSceneChainStepNames = {"Scene", "Rest", "Random", "RandomFrom"};

// The calling thread's uniform generator. Implementations give unbiased integers in [0, n).
class ChainRandom {
public:
    virtual ~ChainRandom() = default;
    virtual std::uint64_t below(std::uint64_t n) noexcept = 0;
};

// A ChainRandom over wyrand with rejection of the biased low range. Cheap to own per thread.
class WyrandChainRandom final : public ChainRandom {
public:
    explicit WyrandChainRandom(std::uint64_t seed) noexcept : rng_(seed) {}
    std::uint64_t below(std::uint64_t n) noexcept override { return n <= 1 ? 0 : rng_.below_u64(n); }

private:
    WyRand rng_;
};

// Playback state of a chain; never written to the file.
struct ChainPlayback {
    std::uint64_t position = 0;
    std::uint8_t repeat_counter = 0;
    bool forward = false;
    bool skip_next = false;
    std::optional<std::uint64_t> last_tick;

    bool operator==(const ChainPlayback&) const = default;
};

// One chain record for both kinds: ClipChain (steps name clip slots of a track) and SceneChain
// (steps name scenes of the project). They differ only in the step type.
template <class Step>
struct Chain {
    std::vector<Step> steps;
    ChainMode mode = ChainMode::Sequential;
    bool enabled = false;
    std::uint8_t repeat_each = 1;
    std::vector<std::uint8_t> per_step_repeats;
    std::vector<std::uint8_t> per_step_probability;
    ChainPlayback playback;

    // No steps, Sequential, disabled, repeat_each 1; playback at position 0 moving forward.
    static Chain make_default() {
        Chain chain;
        chain.playback.forward = true;
        return chain;
    }

    // Moves the position on by the mode once the current step has been held its repeat count.
    void advance(ChainRandom& rng) noexcept;
    // Transport start: first step plays first (skip set, Reverse starts at the last step).
    void restart() noexcept;
    // Session reset of one track: as restart, but the next advance moves on.
    void reset_session() noexcept;

    // Clip chains: the clip to start, given the indices of the track's clips with content (in
    // track order). A Clip step's index is not checked: the caller drops one out of range.
    std::optional<std::uint64_t> resolve_step(std::span<const std::uint64_t> candidates, ChainRandom& rng) const noexcept
        requires std::is_same_v<Step, ClipChainStep>;
    // Scene chains: the scene to launch among `scene_count` scenes.
    std::optional<std::uint64_t> resolve_step(std::uint64_t scene_count, ChainRandom& rng) const noexcept
        requires std::is_same_v<Step, SceneChainStep>;

    // Compares the six stored members; the playback state is not part of the record, so a chain
    // read from a file equals the default chain it was written from.
    bool same_stored(const Chain& other) const {
        return steps == other.steps && mode == other.mode && enabled == other.enabled &&
               repeat_each == other.repeat_each && per_step_repeats == other.per_step_repeats &&
               per_step_probability == other.per_step_probability;
    }
    bool operator==(const Chain& other) const { return same_stored(other); }

private:
    // Index of the step to resolve, or none when the chain is empty or the probability gate drops it.
    std::optional<std::size_t> gated_index(ChainRandom& rng) const noexcept;
};

using ClipChain = Chain<ClipChainStep>;
using SceneChain = Chain<SceneChainStep>;

extern template struct Chain<ClipChainStep>;
extern template struct Chain<SceneChainStep>;

}  // namespace plix::model

// File form (descriptions for the JSON record framework; defined in chains.cpp). The playback
// state is neither written nor read: a chain read from a file starts with it all zero.
namespace plix::model {
const json::Enum<ChainMode>& json_enum(json::Tag<ChainMode>);
namespace chain_step {  // beside the alternatives, where argument-dependent lookup finds them
const json::Variant<ClipChainStep>& json_variant(json::Tag<ClipChainStep>);
const json::Variant<SceneChainStep>& json_variant(json::Tag<SceneChainStep>);
}  // namespace chain_step
const json::Record<ClipChain>& json_record(json::Tag<ClipChain>);
const json::Record<SceneChain>& json_record(json::Tag<SceneChain>);
// Writes the member `mode` with the mode's name.
void write_chain_mode(json::Writer& w, ChainMode mode);
// Writes a track's chain as the member `clip_chain`.
void write_clip_chain(json::Writer& w, const ClipChain& chain);
// Writes {"RandomFrom": [...]} with all eight slots, null for an empty one.
void write_random_from_step(json::Writer& w, const chain_step::RandomFrom& step);
}  // namespace plix::model
