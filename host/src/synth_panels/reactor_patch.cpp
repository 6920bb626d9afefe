// The chemistry synthesizer's patch record in the flat override map: one id per field, nine
// blocks of 256 ids for the ampoule slots.

#include "synth_panels/reactor.hpp"

#include <cmath>

namespace plix::synth_panels {

namespace {

// Spreads a parsed patch record over the flat override map, one float per id, and sends nothing to
// the engine. The live patch and the ampoule slots share this ingredient writer and differ only in
// the base ids they hand it. It fills all six places each time: a list of two leaves places 2 to 5
// at element 0 with stoichiometry 1, so no older ingredient survives there, and entries past the
// sixth are dropped. Seeding ends with the synchronised marker, which stops the state polling.
void write_ingredients(std::map<std::uint32_t, float>& m, const std::vector<model::AlchemyIngredient>& list,
                       std::uint32_t element_base, std::uint32_t stoichiometry_base) {
    for (std::uint32_t i = 0; i < alchemy_ids::ingredient_places; ++i) {
        const bool present = i < list.size();
        m[element_base + i] = present ? static_cast<float>(list[i].atomic_number) : 0.0f;
        m[stoichiometry_base + i] = present ? static_cast<float>(list[i].stoichiometry) : 1.0f;
    }
}

}  // namespace

void write_ampoule_params(std::map<std::uint32_t, float>& m, std::size_t slot, const model::AlchemyAmpoule& a) {
    // Slot 2 starts at 8704, with elements from 8720, stoichiometry from 8736, settings from 8752,
    // matrix targets from 8800 and amounts from 8816. The slot is not checked here; callers must
    // keep it below 9.
    const auto base = static_cast<std::uint32_t>(alchemy_ids::ampoules + alchemy_ids::ampoule_stride * slot);
    m[base] = 1.0f;
    write_ingredients(m, a.ingredients, base + 16, base + 32);
    const float settings[] = {
        a.temperature,
        a.pressure,
        a.magic,
        a.lfo1_rate_hz,
        a.lfo1_depth,
        a.lfo2_rate_hz,
        a.lfo2_depth,
        a.env_depth,
        a.width,
        a.tension,
        a.master_gain,
        a.reverb_mix,
        a.filter_cutoff_st,
        a.filter_resonance,
        a.distortion_drive,
        a.osc_color,
        a.osc_timbre,
        static_cast<float>(a.osc_shape_override),
        static_cast<float>(a.filter_model_override),
        static_cast<float>(a.filter_curve_override),
        a.marbles_rate_hz,
        a.marbles_depth,
        a.marbles_spread,
        a.marbles_bias,
        a.marbles_smoothing,
        a.marbles_deja_vu,
        a.marbles_jitter,
        a.grain_mix,
        a.grain_size_s,
        a.grain_pitch_st,
        a.cloud_position,
        a.cloud_density,
        a.cloud_texture,
        a.cloud_spread,
        a.cloud_feedback,
        a.cloud_reverb,
        a.cloud_freeze,
    };
    // The position in the list decides the id, so reordering it moves values to other ids. Only
    // the count is checked here.
    static_assert(std::size(settings) == 37);
    for (std::uint32_t k = 0; k < std::size(settings); ++k) m[base + 48 + k] = settings[k];
    for (std::uint32_t k = 0; k < 8; ++k) {
        m[base + 96 + k] = static_cast<float>(a.marbles_matrix_targets[k]);
        m[base + 112 + k] = a.marbles_matrix_amounts[k];
    }
}

void seed_alchemy_overrides(std::map<std::uint32_t, float>& m, const model::AlchemyData& d) {
    write_ingredients(m, d.ingredients, alchemy_ids::ingredient, alchemy_ids::stoichiometry);
    const float globals[] = {d.temperature, d.pressure,   d.magic, d.lfo1_rate_hz, d.lfo1_depth, d.lfo2_rate_hz,
                             d.lfo2_depth,  d.env_depth,  d.width, d.tension,      d.master_gain};
    // The index is the id itself: the eleventh value, the master gain, lands on id 10.
    for (std::uint32_t id = 0; id < std::size(globals); ++id) m[id] = globals[id];
    m[alchemy_ids::osc_shape] = static_cast<float>(d.osc_shape_override);
    m[alchemy_ids::filter_model] = static_cast<float>(d.filter_model_override);
    m[alchemy_ids::filter_curve] = static_cast<float>(d.filter_curve_override);
    // Live rows interleave target and amount, row 3 at 1006 and 1007, while an ampoule keeps them
    // in two separate runs.
    for (std::uint32_t k = 0; k < 8; ++k) {
        m[alchemy_ids::matrix + 2 * k] = static_cast<float>(d.marbles_matrix_targets[k]);
        m[alchemy_ids::matrix + 2 * k + 1] = d.marbles_matrix_amounts[k];
    }
    // An empty slot writes nothing, so its ids keep what the map held.
    for (std::size_t s = 0; s < std::min(d.ampoules.size(), alchemy_ids::ampoule_slots); ++s)
        if (d.ampoules[s]) write_ampoule_params(m, s, *d.ampoules[s]);
    // A negative mix means "the recipe's own": the control then shows its default.
    if (d.reverb_mix_user >= 0.0f) m[alchemy_ids::reverb_mix_user] = d.reverb_mix_user;
    m[alchemy_ids::reverb_damp] = d.reverb_damp;
    m[alchemy_ids::weather_seed] = static_cast<float>(d.weather_seed);
    m[alchemy_ids::synced] = 1.0f;
}

}  // namespace plix::synth_panels
