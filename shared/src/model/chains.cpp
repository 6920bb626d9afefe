#include "model/chains.hpp"

#include "json/record.hpp"

namespace plix::model {

template <class Step>
void Chain<Step>::advance(ChainRandom& rng) noexcept {
    if (steps.empty()) return;
    if (playback.skip_next) {
        playback.skip_next = false;
        return;
    }
    const std::uint64_t pos = playback.position;
    std::uint8_t reps = repeat_each;
    if (pos < per_step_repeats.size() && per_step_repeats[pos] != 0) reps = per_step_repeats[pos];
    playback.repeat_counter = static_cast<std::uint8_t>(playback.repeat_counter + 1);
    if (playback.repeat_counter < reps) return;
    playback.repeat_counter = 0;

    const std::uint64_t n = steps.size();
    auto forward_step = [&](std::uint64_t p) { return p + 1 >= n ? 0 : p + 1; };
    auto back_step = [&](std::uint64_t p) { return p == 0 ? n - 1 : p - 1; };
    switch (mode) {
        case ChainMode::Sequential: playback.position = forward_step(pos); break;
        case ChainMode::RandomStep: playback.position = rng.below(n); break;
        case ChainMode::PingPong:
            if (n == 1) {
                playback.position = 0;
            } else if (playback.forward) {
                if (pos + 1 < n) {
                    playback.position = pos + 1;
                } else {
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
            const std::uint64_t move = rng.below(3);
            if (move == 0) playback.position = back_step(pos);
            else if (move == 2) playback.position = forward_step(pos);
            break;
        }
    }
}

template <class Step>
void Chain<Step>::restart() noexcept {
    reset_session();
    playback.skip_next = true;
}

template <class Step>
void Chain<Step>::reset_session() noexcept {
    playback.position = (mode == ChainMode::Reverse && !steps.empty()) ? steps.size() - 1 : 0;
    playback.repeat_counter = 0;
    playback.forward = true;
    playback.skip_next = false;
    playback.last_tick.reset();
}

template <class Step>
std::optional<std::size_t> Chain<Step>::gated_index(ChainRandom& rng) const noexcept {
    if (steps.empty()) return std::nullopt;
    const auto idx = static_cast<std::size_t>(playback.position % steps.size());
    if (idx < per_step_probability.size()) {
        const std::uint8_t p = per_step_probability[idx];
        if (p <= 99 && rng.below(100) >= p) return std::nullopt;
    }
    return idx;
}


template <class Step>
std::optional<std::uint64_t> Chain<Step>::resolve_step(std::span<const std::uint64_t> candidates,
                                                       ChainRandom& rng) const noexcept
    requires std::is_same_v<Step, ClipChainStep>
{
    // Some compilers instantiate every member on the explicit instantiation of the class below,
    // constraint or not; the discarded branch keeps the other chain kind's body out of it.
    if constexpr (std::is_same_v<Step, ClipChainStep>) {
        const auto idx = gated_index(rng);
        if (!idx) return std::nullopt;
        const Step& step = steps[*idx];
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
            if (slot) filled[count++] = *slot;
        }
        if (count == 0) return std::nullopt;
        return filled[rng.below(count)];
    } else {
        (void)rng;
        (void)candidates;
        return std::nullopt;
    }
}

template <class Step>
std::optional<std::uint64_t> Chain<Step>::resolve_step(std::uint64_t scene_count, ChainRandom& rng) const noexcept
    requires std::is_same_v<Step, SceneChainStep>
{
    // Some compilers instantiate every member on the explicit instantiation of the class below,
    // constraint or not; the discarded branch keeps the other chain kind's body out of it.
    if constexpr (std::is_same_v<Step, SceneChainStep>) {
        const auto idx = gated_index(rng);
        if (!idx) return std::nullopt;
        const Step& step = steps[*idx];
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
            if (slot && *slot < scene_count) filled[count++] = *slot;
        }
        if (count == 0) return std::nullopt;
        return filled[rng.below(count)];
    } else {
        (void)rng;
        (void)scene_count;
        return std::nullopt;
    }
}

template struct Chain<ClipChainStep>;
template struct Chain<SceneChainStep>;

// ---------------------------------------------------------------------------------------------
// File form.

const json::Enum<ChainMode>& json_enum(json::Tag<ChainMode>) {
    using E = ChainMode;
    static const json::Enum<E> e{"ChainMode", {
        {E::Sequential, "Sequential"}, {E::RandomStep, "RandomStep"}, {E::PingPong, "PingPong"},
        {E::Reverse, "Reverse"}, {E::Brownian, "Brownian"}}};
    return e;
}

void write_chain_mode(json::Writer& w, ChainMode mode) {
    w.key("mode");
    json::write_value(w, mode);
}

void write_clip_chain(json::Writer& w, const ClipChain& chain) {
    w.key("clip_chain");
    json::write_value(w, chain);
}

void write_random_from_step(json::Writer& w, const chain_step::RandomFrom& step) {
    json::write_value(w, ClipChainStep{step});
}

namespace chain_step {

const json::Variant<ClipChainStep>& json_variant(json::Tag<ClipChainStep>) {
    using V = json::Variant<ClipChainStep>;
    static const V v{"ClipChainStep", {
        V::newtype<&Clip::index>("Clip"),
        V::unit<Rest>("Rest"),
        V::unit<Random>("Random"),
        V::newtype<&RandomFrom::slots>("RandomFrom"),
    }};
    return v;
}

const json::Variant<SceneChainStep>& json_variant(json::Tag<SceneChainStep>) {
    using V = json::Variant<SceneChainStep>;
    static const V v{"SceneChainStep", {
        V::newtype<&Scene::index>("Scene"),
        V::unit<Rest>("Rest"),
        V::unit<Random>("Random"),
        V::newtype<&RandomFrom::slots>("RandomFrom"),
    }};
    return v;
}

}  // namespace chain_step

namespace {

template <class C>
json::Record<C> chain_record(std::string_view name) {
    return json::Record<C>{name, {
        json::field<(&C::steps)>("steps"),
        json::field<(&C::mode)>("mode"),
        json::field<(&C::enabled)>("enabled"),
        json::field<(&C::repeat_each)>("repeat_each"),
        json::field<(&C::per_step_repeats)>("per_step_repeats").or_type_default(),
        json::field<(&C::per_step_probability)>("per_step_probability").or_type_default(),
    }};
}

}  // namespace

const json::Record<ClipChain>& json_record(json::Tag<ClipChain>) {
    static const auto r = chain_record<ClipChain>("ClipChain");
    return r;
}

const json::Record<SceneChain>& json_record(json::Tag<SceneChain>) {
    static const auto r = chain_record<SceneChain>("SceneChain");
    return r;
}

}  // namespace plix::model
