#include "builtin_fx/factory.hpp"

#include "builtin_fx/chorus.hpp"
#include "builtin_fx/compressor.hpp"
#include "builtin_fx/delay.hpp"
#include "builtin_fx/multiband.hpp"
#include "builtin_fx/phaser.hpp"
#include "builtin_fx/saturator.hpp"
#include "builtin_fx/transient_shaper.hpp"
#include "builtin_fx/eq.hpp"
#include "builtin_fx/filter.hpp"
#include "builtin_fx/gate.hpp"
#include "builtin_fx/limiter.hpp"
#include "builtin_fx/placeholder.hpp"
// Reverbs, textures and the sequenced effect.
#include "builtin_fx/clouds.hpp"
#include "builtin_fx/convolution_reverb.hpp"
#include "builtin_fx/resonator.hpp"
#include "builtin_fx/reverb.hpp"
#include "builtin_fx/sequenced_fx.hpp"
#include "base/log.hpp"
#include "script/script_fx.hpp"

#include <array>
#include <memory>
#include <utility>

namespace plix::builtin_fx {

namespace {

using Tag = FxKind::Tag;

constexpr std::array<std::string_view, FxKind::kTagCount> kDisplayNames{
    "EQ",       "Compressor",   "Delay",          "Filter",           "Reverb",     "Chorus",        "Limiter",
    "Saturator", "Phaser",      "MultibandDynamics", "Modal Resonator", "GranularClouds", "Noise Gate",
    "Transient Shaper", "Convolution Reverb", "CLAP", "VST3", "LV2", "PlixScript FX", "Sequenced FX"};

}  // namespace

std::string_view display_name(const FxKind& kind) {
    if (FxKind::carries_path(kind.tag) && kind.tag != Tag::Script && !kind.path.empty()) {
        std::string_view p = kind.path;
        while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
        const auto slash = p.rfind('/');
        return slash == std::string_view::npos ? p : p.substr(slash + 1);
    }
    const auto n = kind.number();
    return n < kDisplayNames.size() ? kDisplayNames[n] : std::string_view{"Effect"};
}

PlaceholderEffect::PlaceholderEffect(FxKind kind) : name_(display_name(kind)) { state_.fx_type = std::move(kind); }

nodes::EffectNodePtr make_placeholder(FxKind kind) { return std::make_unique<PlaceholderEffect>(std::move(kind)); }

nodes::EffectNodePtr create(const FxKind& kind, float sample_rate) {
    switch (kind.tag) {
        case Tag::Eq: return std::make_unique<EqEffect>();
        case Tag::Compressor: return std::make_unique<CompressorEffect>(sample_rate);
        case Tag::Filter: return std::make_unique<FilterEffect>(sample_rate);
        case Tag::Limiter: return std::make_unique<LimiterEffect>();
        case Tag::Gate: return std::make_unique<GateEffect>(sample_rate);
        // Delay, saturator, chorus, phaser, transient shaper, multiband dynamics.
        case Tag::Delay: return std::make_unique<DelayEffect>();
        case Tag::Saturator: return std::make_unique<SaturatorEffect>();
        case Tag::Chorus: return std::make_unique<ChorusEffect>();
        case Tag::Phaser: return std::make_unique<PhaserEffect>();
        case Tag::TransientShaper: return std::make_unique<TransientShaperEffect>();
        case Tag::MultibandDynamics: return std::make_unique<MultibandEffect>();
        // Reverbs, textures and the sequenced effect.
        case Tag::Reverb: return std::make_unique<ReverbEffect>();
        case Tag::ConvolutionReverb: return std::make_unique<ConvolutionReverb>();
        case Tag::GranularClouds: return std::make_unique<GranularCloudsEffect>();
        case Tag::ModalResonator: return std::make_unique<ModalResonator>();
        case Tag::SequencedFx: return std::make_unique<SequencedFx>();
        case Tag::Script: {
            auto fx = script::ScriptFx::create(kind.path);
            if (fx) return std::move(*fx);
            log::warn("[FX] Failed to load PlixScript '{}': {}", kind.path, fx.error());
            return std::make_unique<EqEffect>();
        }
        default: return make_placeholder(kind);
    }
}

// Kinds 14 to 18 reach the factory only as typed values: no factory name leads to them.
std::int64_t kind_from_name(std::string_view name) {
    for (const auto& n : model::fx_kind_names())
        if (n.factory_name && n.name == name) return static_cast<std::int64_t>(n.kind);
    return -1;
}

std::span<const nodes::ParamDescriptor> param_table_for_name(std::string_view name) {
    const auto kind = model::fx_kind_named(name);
    const std::int64_t tag = kind ? static_cast<std::int64_t>(*kind) : -1;
    // The tables are the types' shared ones; no effect needs to be built to read them.
    switch (static_cast<Tag>(tag)) {
        case Tag::Eq: return EqEffect::table();
        case Tag::Compressor: return CompressorEffect::table();
        case Tag::Filter: return FilterEffect::table();
        case Tag::Limiter: return LimiterEffect::table();
        case Tag::Gate: return GateEffect::table();
        // Delay, saturator, chorus, phaser, transient shaper, multiband dynamics.
        case Tag::Delay: return DelayEffect::table();
        case Tag::Saturator: return SaturatorEffect::table();
        case Tag::Chorus: return ChorusEffect::table();
        case Tag::Phaser: return PhaserEffect::table();
        case Tag::TransientShaper: return TransientShaperEffect::table();
        case Tag::MultibandDynamics: return MultibandEffect::table();
        // Reverbs, textures and the sequenced effect.
        case Tag::Reverb: return ReverbEffect::table();
        case Tag::GranularClouds: return GranularCloudsEffect::table();
        case Tag::ModalResonator: return ModalResonator::table();
        case Tag::SequencedFx: return SequencedFx::table();
        default: return {};
    }
}

std::span<const nodes::ParamDescriptor> value_table_for_name(std::string_view name) {
    const auto kind = model::fx_kind_named(name);
    switch (kind ? static_cast<Tag>(static_cast<std::int64_t>(*kind)) : Tag::Eq) {
        case Tag::Limiter: return LimiterEffect::value_table();
        case Tag::Chorus: return ChorusEffect::value_table();
        case Tag::Phaser: return PhaserEffect::value_table();
        case Tag::MultibandDynamics: return MultibandEffect::value_table();
        case Tag::ConvolutionReverb: return ConvolutionReverb::value_table();
        default: return param_table_for_name(name);
    }
}

std::uint64_t value_index_for_param(std::string_view name, std::uint64_t param) {
    const auto kind = model::fx_kind_named(name);
    if (!kind) return param;
    switch (static_cast<Tag>(static_cast<std::int64_t>(*kind))) {
        case Tag::Eq: return EqEffect::value_index_of(param);
        case Tag::MultibandDynamics: return MultibandEffect::value_index_of(param);
        default: return param;
    }
}

}  // namespace plix::builtin_fx
