/*
 * Builds a new insert effect from a typed kind, and resolves effect names to kinds, parameter
 * tables and saved-value lists. Creation is one switch on the kind's tag, and a tag without a case
 * ends in a PlaceholderEffect. The name lookups go through the model's list of kinds first and
 * then hand out tables owned by the effect types. value_table_for_name falls back on
 * param_table_for_name, and new_effect_values reads its defaults through value_table_for_name, so
 * a kind left out of the parameter switch can come out empty in all three.
 */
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

using Kind = model::FxKind;

// Indexed by the kind's number, so the order must follow the model's enumeration: entry 0 is "EQ",
// entry 14 "Convolution Reverb" and entry 19 "Sequenced FX". The array takes its size from
// kFxKindCount, so a kind added there without a name here would compile and show an empty name.
constexpr std::array<std::string_view, model::kFxKindCount> kDisplayNames{
    "EQ",       "Compressor",   "Delay",          "Filter",           "Reverb",     "Chorus",        "Limiter",
    "Saturator", "Phaser",      "MultibandDynamics", "Modal Resonator", "GranularClouds", "Noise Gate",
    "Transient Shaper", "Convolution Reverb", "CLAP", "VST3", "LV2", "PlixScript FX", "Sequenced FX"};

}  // namespace

// The returned view may point into kind.path, so it must not outlive the kind passed in; names
// taken from the table live as long as the program. Script kinds skip the path branch and show the
// table's fixed name.
std::string_view display_name(const FxKind& kind) {
    if (FxKind::carries_path(kind.tag) && kind.tag != Kind::Script && !kind.path.empty()) {
        // A path may end in a slash, which would leave an empty last component: "/fx/Comp.clap/"
        // is trimmed to "/fx/Comp.clap" and gives "Comp.clap". Trimming stops at one character, so
        // back() is never called on an empty view.
        std::string_view p = kind.path;
        while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
        const auto slash = p.rfind('/');
        return slash == std::string_view::npos ? p : p.substr(slash + 1);
    }
    const auto n = kind.number();
    // The bound check keeps a number beyond the table from reading outside it; such a kind is
    // shown as "Effect".
    return n < kDisplayNames.size() ? kDisplayNames[n] : std::string_view{"Effect"};
}

// The name is taken in the initializer list, before the body moves the kind into state_. Read
// after the move, the path could already be empty.
PlaceholderEffect::PlaceholderEffect(FxKind kind) : name_(display_name(kind)) {
    state_.fx_type = std::move(kind);
    publish_own_parameters();  // the name may be a plug-in's file name
}

nodes::EffectNodePtr make_placeholder(FxKind kind) { return std::make_unique<PlaceholderEffect>(std::move(kind)); }

// Compressor, filter and gate receive the rate in their constructors; the other effects are built
// without it. A new kind needs its own case here: the default branch accepts it silently and
// returns a placeholder, so neither the compiler nor the caller would notice the omission.
nodes::EffectNodePtr create(const FxKind& kind, float sample_rate) {
    switch (kind.tag) {
        case Kind::Eq: return std::make_unique<EqEffect>();
        case Kind::Compressor: return std::make_unique<CompressorEffect>(sample_rate);
        case Kind::Filter: return std::make_unique<FilterEffect>(sample_rate);
        case Kind::Limiter: return std::make_unique<LimiterEffect>();
        case Kind::Gate: return std::make_unique<GateEffect>(sample_rate);
        // Delay, saturator, chorus, phaser, transient shaper, multiband dynamics.
        case Kind::Delay: return std::make_unique<DelayEffect>();
        case Kind::Saturator: return std::make_unique<SaturatorEffect>();
        case Kind::Chorus: return std::make_unique<ChorusEffect>();
        case Kind::Phaser: return std::make_unique<PhaserEffect>();
        case Kind::TransientShaper: return std::make_unique<TransientShaperEffect>();
        case Kind::MultibandDynamics: return std::make_unique<MultibandEffect>();
        // Reverbs, textures and the sequenced effect.
        case Kind::Reverb: return std::make_unique<ReverbEffect>();
        case Kind::ConvolutionReverb: return std::make_unique<ConvolutionReverb>();
        case Kind::GranularClouds: return std::make_unique<GranularCloudsEffect>();
        case Kind::ModalResonator: return std::make_unique<ModalResonator>();
        case Kind::SequencedFx: return std::make_unique<SequencedFx>();
        case Kind::Script: {
            auto fx = script::ScriptFx::create(kind.path);
            // *fx names an object inside the result wrapper, so ownership has to be moved out
            // explicitly; a plain return would ask for a copy.
            if (fx) return std::move(*fx);
            log::error("[FX] Failed to load PlixScript '{}': {}", kind.path, fx.error());
            return std::make_unique<EqEffect>();
        }
        // Plug-ins load on a worker, never on the thread that applies commands, where opening a
        // library would stall the sound; until one is installed its slot keeps what was saved
        // instead of becoming an EQ that would lose it.
        default: return make_placeholder(kind);
    }
}

// Kinds 14 to 18 reach the factory only as typed values: no factory name leads to them.
std::optional<model::FxKind> factory_kind_named(std::string_view name) {
    // Both tests count: an entry whose text matches but which is not flagged as a factory name is
    // passed over, and the search goes on.
    for (const auto& n : model::fx_kind_names())
        if (n.factory_name && n.name == name) return n.kind;
    return std::nullopt;
}

std::int64_t kind_from_name(std::string_view name) {
    const auto kind = factory_kind_named(name);
    // Zero is a valid kind number, so absence is reported as -1; callers have to test for it
    // before casting the number back to a kind.
    return kind ? static_cast<std::int64_t>(*kind) : -1;
}

// An unknown name and a known kind without a case both give an empty span, so an empty result does
// not tell the two apart. The convolution reverb is such a kind; its values are found through
// value_table_for_name.
std::span<const nodes::ParamDescriptor> param_table_for_name(std::string_view name) {
    const auto kind = model::fx_kind_named(name);
    if (!kind) return {};
    // The tables are the types' shared ones; no effect needs to be built to read them.
    switch (*kind) {
        case Kind::Eq: return EqEffect::table();
        case Kind::Compressor: return CompressorEffect::table();
        case Kind::Filter: return FilterEffect::table();
        case Kind::Limiter: return LimiterEffect::table();
        case Kind::Gate: return GateEffect::table();
        // Delay, saturator, chorus, phaser, transient shaper, multiband dynamics.
        case Kind::Delay: return DelayEffect::table();
        case Kind::Saturator: return SaturatorEffect::table();
        case Kind::Chorus: return ChorusEffect::table();
        case Kind::Phaser: return PhaserEffect::table();
        case Kind::TransientShaper: return TransientShaperEffect::table();
        case Kind::MultibandDynamics: return MultibandEffect::table();
        // Reverbs, textures and the sequenced effect.
        case Kind::Reverb: return ReverbEffect::table();
        case Kind::GranularClouds: return GranularCloudsEffect::table();
        case Kind::ModalResonator: return ModalResonator::table();
        case Kind::SequencedFx: return SequencedFx::table();
        default: return {};
    }
}

std::span<const nodes::ParamDescriptor> value_table_for_name(std::string_view name) {
    const auto kind = model::fx_kind_named(name);
    // value_or sends an unknown name into the Eq case, which tests the optional again and passes
    // the name to param_table_for_name for its empty answer. Without that second test an unknown
    // name would be given the EQ's values.
    switch (kind.value_or(Kind::Eq)) {
        case Kind::Eq: return kind ? EqEffect::value_table() : param_table_for_name(name);
        case Kind::Limiter: return LimiterEffect::value_table();
        case Kind::Chorus: return ChorusEffect::value_table();
        case Kind::Phaser: return PhaserEffect::value_table();
        case Kind::MultibandDynamics: return MultibandEffect::value_table();
        case Kind::ConvolutionReverb: return ConvolutionReverb::value_table();
        case Kind::Reverb: return ReverbEffect::value_table();
        default: return param_table_for_name(name);
    }
}

std::vector<float> new_effect_values(model::FxKind kind) {
    if (kind == Kind::Eq) return {EqEffect::kNewValues.begin(), EqEffect::kNewValues.end()};
    std::vector<float> values;
    for (const auto& n : model::fx_kind_names()) {
        // The first listed name of the kind decides, and the break below ends the search there. A
        // kind that is not listed leaves the vector empty.
        if (n.kind != kind) continue;
        for (const auto& row : value_table_for_name(n.name)) {
            // Values are placed by the row's own index, not by its position, so rows may come in
            // any order and gaps are filled with 0: indices 0, 1 and 3 with defaults 5, 6 and 7
            // give {5, 6, 0, 7}.
            if (row.index >= values.size()) values.resize(row.index + 1, 0.0f);
            values[row.index] = row.default_value;
        }
        break;
    }
    return values;
}

std::uint64_t value_index_for_param(std::string_view name, std::uint64_t param) {
    const auto kind = model::fx_kind_named(name);
    // An unknown name passes the index through unchanged, so a caller cannot detect a wrong name
    // from this result.
    if (!kind) return param;
    switch (*kind) {
        case Kind::Eq: return EqEffect::value_index_of(param);
        case Kind::MultibandDynamics: return MultibandEffect::value_index_of(param);
        default: return param;
    }
}

}  // namespace plix::builtin_fx
