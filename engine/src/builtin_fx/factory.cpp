#include "builtin_fx/factory.hpp"

#include "builtin_fx/compressor.hpp"
#include "builtin_fx/eq.hpp"
#include "builtin_fx/filter.hpp"
#include "builtin_fx/gate.hpp"
#include "builtin_fx/limiter.hpp"
#include "builtin_fx/placeholder.hpp"

#include <array>
#include <memory>
#include <utility>

namespace plix::builtin_fx {

namespace {

using Tag = FxKind::Tag;

// Names the engine accepts for a kind; kinds 14 to 18 reach the factory only as typed values.
constexpr std::array<std::pair<std::string_view, Tag>, 18> kKindNames{{
    {"Eq", Tag::Eq},
    {"Compressor", Tag::Compressor},
    {"Delay", Tag::Delay},
    {"Filter", Tag::Filter},
    {"Reverb", Tag::Reverb},
    {"Chorus", Tag::Chorus},
    {"Limiter", Tag::Limiter},
    {"Saturator", Tag::Saturator},
    {"Phaser", Tag::Phaser},
    {"MultibandDynamics", Tag::MultibandDynamics},
    {"ModalResonator", Tag::ModalResonator},
    {"GranularClouds", Tag::GranularClouds},
    {"Gate", Tag::Gate},
    {"Noise Gate", Tag::Gate},
    {"TransientShaper", Tag::TransientShaper},
    {"Transient Shaper", Tag::TransientShaper},
    {"SequencedFx", Tag::SequencedFx},
    {"Sequenced FX", Tag::SequencedFx},
}};

// Further names that only the parameter-table lookup accepts.
constexpr std::array<std::pair<std::string_view, Tag>, 3> kTableNames{{
    {"EQ", Tag::Eq},
    {"Modal Resonator", Tag::ModalResonator},
    {"Granular Clouds", Tag::GranularClouds},
}};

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
        default: return make_placeholder(kind);
    }
}

std::int64_t kind_from_name(std::string_view name) {
    for (const auto& [text, tag] : kKindNames)
        if (text == name) return static_cast<std::int64_t>(tag);
    return -1;
}

std::span<const nodes::ParamDescriptor> param_table_for_name(std::string_view name) {
    std::int64_t tag = kind_from_name(name);
    if (tag < 0)
        for (const auto& [text, t] : kTableNames)
            if (text == name) tag = static_cast<std::int64_t>(t);
    // The tables are the types' shared ones; no effect needs to be built to read them.
    switch (static_cast<Tag>(tag)) {
        case Tag::Eq: return EqEffect::table();
        case Tag::Compressor: return CompressorEffect::table();
        case Tag::Filter: return FilterEffect::table();
        case Tag::Limiter: return LimiterEffect::table();
        case Tag::Gate: return GateEffect::table();
        default: return {};
    }
}

}  // namespace plix::builtin_fx
