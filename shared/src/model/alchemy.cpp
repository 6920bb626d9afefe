#include "model/alchemy.hpp"

#include "json/record.hpp"

namespace plix::model {

AlchemyData AlchemyData::make_default() {
    AlchemyData d;
    d.ingredients = {AlchemyIngredient{1, 2}, AlchemyIngredient{8, 1}};
    d.patch_name = std::string(kDefaultAlchemyPatchName);
    d.ampoules.assign(kDefaultAmpouleSlots, std::nullopt);
    return d;
}

using json::Record;
using json::Tag;

const Record<AlchemyIngredient>& json_record(Tag<AlchemyIngredient>) {
    using T = AlchemyIngredient;
    static const Record<T> r{"AlchemyIngredient", {
        json::field<&T::atomic_number>("atomic_number"),
        json::field<&T::stoichiometry>("stoichiometry"),
    }};
    return r;
}

// Every key of an ampoule and of the patch has an absent value: the member initialisers, which
// for the patch are not the default patch (that one adds water and nine slots).
const Record<AlchemyAmpoule>& json_record(Tag<AlchemyAmpoule>) {
    using T = AlchemyAmpoule;
    static const Record<T> r{"AlchemyAmpoule", {
        json::field<&T::name>("name"),
        json::field<&T::ingredients>("ingredients"),
        json::field<&T::temperature>("temperature"),
        json::field<&T::pressure>("pressure"),
        json::field<&T::magic>("magic"),
        json::field<&T::lfo1_rate_hz>("lfo1_rate_hz"),
        json::field<&T::lfo1_depth>("lfo1_depth"),
        json::field<&T::lfo2_rate_hz>("lfo2_rate_hz"),
        json::field<&T::lfo2_depth>("lfo2_depth"),
        json::field<&T::env_depth>("env_depth"),
        json::field<&T::width>("width"),
        json::field<&T::tension>("tension"),
        json::field<&T::master_gain>("master_gain"),
        json::field<&T::reverb_mix>("reverb_mix"),
        json::field<&T::filter_cutoff_st>("filter_cutoff_st"),
        json::field<&T::filter_resonance>("filter_resonance"),
        json::field<&T::distortion_drive>("distortion_drive"),
        json::field<&T::osc_color>("osc_color"),
        json::field<&T::osc_timbre>("osc_timbre"),
        json::field<&T::osc_shape_override>("osc_shape_override"),
        json::field<&T::filter_model_override>("filter_model_override"),
        json::field<&T::filter_curve_override>("filter_curve_override"),
        json::field<&T::marbles_rate_hz>("marbles_rate_hz"),
        json::field<&T::marbles_depth>("marbles_depth"),
        json::field<&T::marbles_spread>("marbles_spread"),
        json::field<&T::marbles_bias>("marbles_bias"),
        json::field<&T::marbles_smoothing>("marbles_smoothing"),
        json::field<&T::marbles_deja_vu>("marbles_deja_vu"),
        json::field<&T::marbles_jitter>("marbles_jitter"),
        json::field<&T::grain_mix>("grain_mix"),
        json::field<&T::grain_size_s>("grain_size_s"),
        json::field<&T::grain_pitch_st>("grain_pitch_st"),
        json::field<&T::cloud_position>("cloud_position"),
        json::field<&T::cloud_density>("cloud_density"),
        json::field<&T::cloud_texture>("cloud_texture"),
        json::field<&T::cloud_spread>("cloud_spread"),
        json::field<&T::cloud_feedback>("cloud_feedback"),
        json::field<&T::cloud_reverb>("cloud_reverb"),
        json::field<&T::cloud_freeze>("cloud_freeze"),
        json::field<&T::marbles_matrix_targets>("marbles_matrix_targets"),
        json::field<&T::marbles_matrix_amounts>("marbles_matrix_amounts"),
    }, json::record_default};
    return r;
}

namespace {

template <auto M>
auto absent_value(std::string_view key) {
    return json::field<M>(key).or_fill([](AlchemyData& o) {
        static const AlchemyData initialised = AlchemyData::absent_values();
        o.*M = initialised.*M;
    });
}

}  // namespace

const Record<AlchemyData>& json_record(Tag<AlchemyData>) {
    using T = AlchemyData;
    static const Record<T> r{"AlchemyData", {
        absent_value<&T::schema_version>("schema_version"),
        absent_value<&T::ingredients>("ingredients"),
        absent_value<&T::temperature>("temperature"),
        absent_value<&T::pressure>("pressure"),
        absent_value<&T::magic>("magic"),
        absent_value<&T::lfo1_rate_hz>("lfo1_rate_hz"),
        absent_value<&T::lfo1_depth>("lfo1_depth"),
        absent_value<&T::lfo2_rate_hz>("lfo2_rate_hz"),
        absent_value<&T::lfo2_depth>("lfo2_depth"),
        absent_value<&T::width>("width"),
        absent_value<&T::tension>("tension"),
        absent_value<&T::env_depth>("env_depth"),
        absent_value<&T::patch_name>("patch_name"),
        absent_value<&T::ampoules>("ampoules"),
        absent_value<&T::master_gain>("master_gain"),
        absent_value<&T::osc_shape_override>("osc_shape_override"),
        absent_value<&T::filter_model_override>("filter_model_override"),
        absent_value<&T::filter_curve_override>("filter_curve_override"),
        absent_value<&T::marbles_matrix_targets>("marbles_matrix_targets"),
        absent_value<&T::marbles_matrix_amounts>("marbles_matrix_amounts"),
        absent_value<&T::weather_seed>("weather_seed"),
        absent_value<&T::reverb_mix_user>("reverb_mix_user"),
        absent_value<&T::reverb_damp>("reverb_damp"),
    }};
    return r;
}

std::string AlchemyData::serialize(const AlchemyData& data) {
    return json::write(data, json::Layout::compact);
}

Result<AlchemyData> AlchemyData::deserialize(std::string_view bytes) {
    return json::read<AlchemyData>(bytes);
}

}  // namespace plix::model
