// The recipe in the override map and the pure parts of the reaction page.

#include "synth_panels/reaction_recipe.hpp"

#include "commands/areas/instrument_state.hpp"
#include "synth_panels/reactor.hpp"
#include "synths/alchemy/element_table.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace plix::synth_panels::alchemy {

namespace ids = synth_panels::alchemy_ids;

namespace {

// An empty result means the id was never set, which callers keep apart from a stored 0.
std::optional<float> entry(const ParamMap& m, std::uint32_t id) {
    const auto it = m.find(id);
    if (it == m.end()) return std::nullopt;
    return it->second;
}

float value_or(const ParamMap& m, std::uint32_t id, float fallback) { return entry(m, id).value_or(fallback); }

// The clamp runs before truncation, so 0.2 becomes 1, 2.9 becomes 2 and 40 becomes 16.
std::uint8_t stoichiometry_of(float v) { return saturating_u8(std::clamp(v, 1.0f, 16.0f)); }

bool known_element(std::uint8_t z) { return z >= 1 && z <= 118; }

// A matrix slot aimed at an id outside the target table drives nothing; 0 is such an id.
std::uint32_t matrix_target(float v) {
    // Tests whether a row was found, not its number, because row 0 is a valid row. Id 13 is not in
    // the table and gives 0, while 18.7 truncates to 18 and is kept.
    const std::uint32_t id = saturating_u32(v);
    return target_row(id) ? id : 0;
}

std::vector<model::AlchemyIngredient> ingredients_of(const ParamMap& m, std::uint32_t element_base,
                                                     std::uint32_t stoichiometry_base) {
    // Closes gaps: an empty or unknown place is skipped, so the index in the result need not be
    // the place number. read_ingredient_slots keeps the places instead.
    std::vector<model::AlchemyIngredient> out;
    for (std::uint32_t v = 0; v < ids::ingredient_places; ++v) {
        const std::uint8_t z = saturating_u8(value_or(m, element_base + v, 0.0f));
        if (!known_element(z)) continue;
        out.push_back({z, stoichiometry_of(value_or(m, stoichiometry_base + v, 1.0f))});
    }
    return out;
}

// The reverb mix of a patch that leaves it to the recipe.
constexpr float recipe_reverb_mix = -1.0f;

// Defaults of the live parameters in the order of `ampoule_param_order`.
constexpr std::array<float, 37> live_defaults = {0.5f, 0.5f, 0.3f, 0.5f, 0.5f, 1.7f, 0.5f, 0.5f, 1.0f, 0.0f,
                                                 1.0f, 0.2f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                                 1.0f, 0.0f, 0.5f, 0.5f, 0.65f, 0.0f, 0.0f, 0.0f, 0.08f, 12.0f,
                                                 0.5f, 0.35f, 0.75f, 0.55f, 0.0f, 0.2f, 0.0f};

// The pointers refer into the ampoule passed in, so they are good only while that object stays
// where it is. The position of each field must match ampoule_param_order and live_defaults. The
// null entries at 17, 18 and 19 hold the places of the three byte-sized overrides, which a float
// pointer cannot reach.
std::array<float*, 37> ampoule_fields(model::AlchemyAmpoule& a) {
    return {&a.temperature,     &a.pressure,         &a.magic,          &a.lfo1_rate_hz,   &a.lfo1_depth,
            &a.lfo2_rate_hz,    &a.lfo2_depth,       &a.env_depth,      &a.width,          &a.tension,
            &a.master_gain,     &a.reverb_mix,       &a.filter_cutoff_st, &a.filter_resonance, &a.distortion_drive,
            &a.osc_color,       &a.osc_timbre,       nullptr,           nullptr,           nullptr,
            &a.marbles_rate_hz, &a.marbles_depth,    &a.marbles_spread, &a.marbles_bias,   &a.marbles_smoothing,
            &a.marbles_deja_vu, &a.marbles_jitter,   &a.grain_mix,      &a.grain_size_s,   &a.grain_pitch_st,
            &a.cloud_position,  &a.cloud_density,    &a.cloud_texture,  &a.cloud_spread,   &a.cloud_feedback,
            &a.cloud_reverb,    &a.cloud_freeze};
}

// Listed in the order of the null entries in ampoule_fields: 17 is the oscillator shape, 18 the
// filter model, 19 the filter curve.
std::array<std::uint8_t*, 3> ampoule_overrides(model::AlchemyAmpoule& a) {
    return {&a.osc_shape_override, &a.filter_model_override, &a.filter_curve_override};
}

// Reads the 37 values and the matrix from `value(k)` / the matrix readers into an ampoule.
template <class Value, class Target, class Amount>
model::AlchemyAmpoule fill_ampoule(Value value, Target target, Amount amount) {
    // Starting from the default gives a value to whatever the 37 fields and the matrix do not
    // cover. Name and ingredients are left for the caller to set.
    auto a = model::AlchemyAmpoule::make_default();
    auto fields = ampoule_fields(a);
    auto overrides = ampoule_overrides(a);
    for (std::size_t k = 0; k < fields.size(); ++k) {
        const float v = value(k);
        // A null field sends the value to the overrides: k = 18 lands in overrides[1]. The nulls
        // must therefore stay one run of three starting at index 17.
        if (fields[k]) *fields[k] = v;
        else *overrides[k - 17] = saturating_u8(v);
    }
    for (std::size_t k = 0; k < 8; ++k) {
        a.marbles_matrix_targets[k] = target(k);
        a.marbles_matrix_amounts[k] = amount(k);
    }
    return a;
}

}  // namespace

// Maps the position in an ampoule to the id of the live parameter. The two differ from position 13
// on: position 13 is id 14, 17 is id 13 and 23 is id 26. Reordering this means reordering
// ampoule_fields and live_defaults as well.
const std::array<std::uint32_t, 37> ampoule_param_order = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                                                           14, 17, 18, 19, 13, 15, 16, 20, 21, 22, 26, 27, 28,
                                                           29, 23, 24, 25, 30, 31, 32, 33, 34, 35, 36};

std::uint32_t saturating_u32(float v) {
    // Written as a negated comparison so that NaN also ends up as 0. Converting NaN or an
    // out-of-range float to an integer is undefined, so both ends are cut off before the cast.
    if (!(v > 0.0f)) return 0;
    // The literal rounds to 2^32 as a float, so whatever passes this test is small enough for the
    // cast.
    if (v >= 4294967295.0f) return 4294967295u;
    return static_cast<std::uint32_t>(v);
}

std::uint8_t saturating_u8(float v) {
    if (!(v > 0.0f)) return 0;
    // Fractions are dropped, not rounded: 254.9 gives 254.
    if (v >= 255.0f) return 255;
    return static_cast<std::uint8_t>(v);
}

// Slot i always describes place i, with gaps left empty, so the caller can tell which place is
// free.
IngredientSlots read_ingredient_slots(const ParamMap& m) {
    IngredientSlots slots;
    for (std::uint32_t i = 0; i < ids::ingredient_places; ++i) {
        const std::uint8_t z = saturating_u8(value_or(m, ids::ingredient + i, 0.0f));
        // Saturation keeps a large value from wrapping round to a real element: 300 becomes 255,
        // which is unknown, so the place counts as empty.
        if (!known_element(z)) continue;
        slots[i] = IngredientSlot{z, stoichiometry_of(value_or(m, ids::stoichiometry + i, 1.0f))};
    }
    return slots;
}

std::optional<model::AlchemyAmpoule> read_ampoule(const ParamMap& m, std::size_t t) {
    // Each ampoule has its own block of ids from b: the presence flag at 0, atomic numbers from
    // 16, stoichiometry from 32, the 37 values from 48, matrix targets from 96 and matrix amounts
    // from 112. The values lie in ampoule order, so ampoule_param_order is not applied here.
    const auto b = static_cast<std::uint32_t>(ids::ampoules + ids::ampoule_stride * t);
    // A missing flag reads as 0 and a NaN fails the comparison, so both mean that there is no
    // ampoule in the slot.
    if (!(value_or(m, b, 0.0f) >= 0.5f)) return std::nullopt;
    auto a = fill_ampoule([&](std::size_t k) { return value_or(m, b + 48 + static_cast<std::uint32_t>(k), live_defaults[k]); },
                          [&](std::size_t k) {
                              const auto e = entry(m, b + 96 + static_cast<std::uint32_t>(k));
                              // An unset target falls back to the id in row k of the target table,
                              // so row 0 drives id 3 and row 7 drives id 10. A target that is set
                              // but not in the table becomes 0 instead.
                              return e ? matrix_target(*e) : modulation_targets[k].id;
                          },
                          [&](std::size_t k) { return value_or(m, b + 112 + static_cast<std::uint32_t>(k), 0.0f); });
    a.name = fmt::format("Ampoule {}", t + 1);
    a.ingredients = ingredients_of(m, b + 16, b + 32);
    return a;
}

// Reads the live parameters through ampoule_param_order, with live_defaults for the unset ones.
// apply_ampoule is the way back.
model::AlchemyAmpoule snapshot_patch(const ParamMap& m) {
    // A reverb mix never set follows the recipe, whatever it is: the snapshot keeps that (a
    // negative mix, as the patch itself says it) rather than pinning the mix at its default.
    const auto live = [&](std::size_t k) {
        const std::uint32_t id = ampoule_param_order[k];
        if (id == ids::reverb_mix_user && !m.contains(id)) return recipe_reverb_mix;
        return value_or(m, id, live_defaults[k]);
    };
    auto a = fill_ampoule(live,
                          [&](std::size_t k) {
                              // The live matrix interleaves its rows, target at 2k and amount at
                              // 2k + 1, whereas an ampoule block keeps targets and amounts in
                              // separate runs.
                              const auto e = entry(m, ids::matrix + 2 * static_cast<std::uint32_t>(k));
                              return e ? matrix_target(*e) : modulation_targets[k].id;
                          },
                          [&](std::size_t k) { return value_or(m, ids::matrix + 2 * static_cast<std::uint32_t>(k) + 1, 0.0f); });
    a.ingredients = ingredients_of(m, ids::ingredient, ids::stoichiometry);
    return a;
}

void apply_ampoule(ParamMap& m, const model::AlchemyAmpoule& a_in) {
    // Works on a copy because ampoule_fields hands out non-const pointers.
    auto a = a_in;
    // Writes every place, including the ones past the end of the list, so that no ingredient of
    // the previous recipe stays behind. Ingredients beyond the last place are not written.
    for (std::uint32_t i = 0; i < ids::ingredient_places; ++i) {
        const bool present = i < a.ingredients.size();
        m[ids::ingredient + i] = present ? static_cast<float>(a.ingredients[i].atomic_number) : 0.0f;
        m[ids::stoichiometry + i] = present ? static_cast<float>(a.ingredients[i].stoichiometry) : 1.0f;
    }
    auto fields = ampoule_fields(a);
    auto overrides = ampoule_overrides(a);
    for (std::size_t k = 0; k < fields.size(); ++k)
        m[ampoule_param_order[k]] = fields[k] ? *fields[k] : static_cast<float>(*overrides[k - 17]);
    // Must come after the loop, which has just stored the negative mix. With the entry gone, the
    // mix counts as never set, and snapshot_patch turns that back into a negative mix.
    if (a.reverb_mix < 0.0f) m.erase(ids::reverb_mix_user);
    for (std::uint32_t k = 0; k < 8; ++k) {
        m[ids::matrix + 2 * k] = static_cast<float>(a.marbles_matrix_targets[k]);
        m[ids::matrix + 2 * k + 1] = a.marbles_matrix_amounts[k];
    }
}

// Unlike snapshot_patch, this leaves unset parameters at the defaults of AlchemyData and does not
// consult live_defaults. Only entries present in the map override them.
model::AlchemyData build_recipe(const ParamMap& m) {
    auto d = model::AlchemyData::make_default();
    // The ingredients come from the map alone, so an empty map gives a recipe without any.
    d.ingredients.clear();
    for (const auto& s : read_ingredient_slots(m))
        if (s) d.ingredients.push_back({s->atomic_number, s->stoichiometry});
    if (!m.empty()) {
        // The position in this array is the parameter id, from temperature at 0 to master gain at
        // 10, so the order must not change.
        float* const globals[] = {&d.temperature, &d.pressure,   &d.magic, &d.lfo1_rate_hz, &d.lfo1_depth, &d.lfo2_rate_hz,
                                  &d.lfo2_depth,  &d.env_depth,  &d.width, &d.tension,      &d.master_gain};
        for (std::uint32_t id = 0; id < std::size(globals); ++id)
            if (auto e = entry(m, id)) *globals[id] = *e;
        if (auto e = entry(m, ids::osc_shape)) d.osc_shape_override = saturating_u8(*e);
        if (auto e = entry(m, ids::filter_model)) d.filter_model_override = saturating_u8(*e);
        if (auto e = entry(m, ids::filter_curve)) d.filter_curve_override = saturating_u8(*e);
        for (std::uint32_t k = 0; k < 8; ++k) {
            if (auto e = entry(m, ids::matrix + 2 * k)) d.marbles_matrix_targets[k] = matrix_target(*e);
            if (auto e = entry(m, ids::matrix + 2 * k + 1)) d.marbles_matrix_amounts[k] = *e;
        }
        if (auto e = entry(m, ids::reverb_mix_user)) d.reverb_mix_user = *e;
        if (auto e = entry(m, ids::reverb_damp)) d.reverb_damp = *e;
        if (auto e = entry(m, ids::weather_seed)) d.weather_seed = saturating_u32(*e);
    }
    // The list has one entry per slot even where a slot is empty, so index t stays the slot
    // number.
    d.ampoules.assign(ids::ampoule_slots, std::nullopt);
    for (std::size_t t = 0; t < ids::ampoule_slots; ++t) d.ampoules[t] = read_ampoule(m, t);
    return d;
}

// Returns the error text if the recipe does not survive being read back, and in that case sends
// nothing. An empty result says that the text passed this check; the outcome of try_send is not
// reported.
std::optional<std::string> send_recipe(const ParamMap& m, commands::CommandSender& tx, std::uint64_t track) {
    const std::string text = model::AlchemyData::serialize(build_recipe(m));
    if (auto check = model::AlchemyData::deserialize(text); !check.ok()) return check.error();
    (void)tx.try_send(commands::cmd::LoadInstrumentState{std::vector<std::uint8_t>(text.begin(), text.end()), track, {}});
    return std::nullopt;
}

// The row order carries meaning: the first eight rows are also the default targets of the eight
// matrix rows. Ids are not in ascending order, so look them up with target_row. Id 0 must stay out
// of the table, since matrix_target uses it for "drives nothing".
const std::array<ModTarget, 30> modulation_targets = {{
    {"LFO1 Rate", 3},      {"LFO1 Depth", 4},     {"LFO2 Rate", 5},      {"LFO2 Depth", 6},
    {"Env Depth", 7},      {"Width", 8},          {"Tension", 9},        {"Master Gain", 10},
    {"Reverb Mix", 11},    {"Filter Cutoff", 12}, {"Filter Res", 14},    {"Dist Drive", 17},
    {"Osc Color", 18},     {"Osc Timbre", 19},    {"Random Rate", 20},   {"Random Depth", 21},
    {"Random Spread", 22}, {"Random Bias", 26},   {"Random Smooth", 27}, {"Random Deja", 28},
    {"Random Jitter", 29}, {"Grain Mix", 23},     {"Cloud Size", 24},    {"Grain Pitch", 25},
    {"Cloud Pos", 30},     {"Cloud Density", 31}, {"Cloud Texture", 32}, {"Cloud Spread", 33},
    {"Cloud Feed", 34},    {"Cloud Reverb", 35},
}};

// Returns the row, not the id: id 14 is found in row 10. Row 0 is a valid answer, so test the
// optional itself.
std::optional<std::size_t> target_row(std::uint32_t id) {
    for (std::size_t r = 0; r < modulation_targets.size(); ++r)
        if (modulation_targets[r].id == id) return r;
    return std::nullopt;
}

ElementPlace element_place(int z) {
    if (z < 1 || z > 118) return {};
    // First atomic number of each period. The closing 119 stops the search below for elements of
    // period 7.
    static constexpr int starts[] = {1, 3, 11, 19, 37, 55, 87, 119};
    int period = 1;
    while (z >= starts[period]) ++period;
    // Offset within the period. For z = 26 the search stops at period 4, which starts at 19, so p
    // is 7 and the group is 8.
    const int p = z - starts[period - 1];
    int group = 0;
    switch (period) {
        case 1: group = z == 1 ? 1 : 18; break;
        case 2:
        // Short periods jump from group 2 to group 13: z = 5 has p = 2 and lands in 13.
        case 3: group = p < 2 ? p + 1 : p + 11; break;
        case 4:
        case 5: group = p + 1; break;
        default:
            // The long periods hold fourteen more elements, p from 3 to 16, which keep group 0.
            // After them z = 72 has p = 17 and lands in group 4.
            if (p < 3) group = p + 1;
            else if (p >= 17) group = p - 13;
            break;  // the f-block has no group
    }
    return {group, period};
}

// Column and row count from 0. The elements without a group go into two extra rows, 7 and 8, both
// starting at column 3: z = 58 and z = 90. The last return does no range check, so z has to be
// within 1 to 118.
GridCell grid_cell(int z) {
    const ElementPlace place = element_place(z);
    if (place.group > 0) return {place.group - 1, place.period - 1};
    if (z >= 58 && z <= 71) return {z - 55, 7};
    return {z - 87, 8};
}

std::string_view element_symbol(int z) {
    // The range check has to precede the cast, which would turn 257 into 1.
    if (z < 1 || z > 118) return "?";
    return synths::alchemy::element_info(static_cast<std::uint8_t>(z)).symbol;
}

namespace {

// Expects h in degrees from 0 up to but not including 360, and s and v from 0 to 1. Here c is the
// strongest channel, x the second one, and m is added to all three to reach the brightness. With h
// = 30, s = 0.5 and v = 0.8 they are 0.4, 0.2 and 0.4, which gives about 204, 153, 102.
Rgb hsv_to_rgb(float h, float s, float v) {
    const float c = v * s;
    const float x = c * (1.0f - std::fabs(std::fmod(h / 60.0f, 2.0f) - 1.0f));
    const float m = v - c;
    float r = 0, g = 0, b = 0;
    switch (static_cast<int>(h) / 60) {
        case 0: r = c, g = x; break;
        case 1: r = x, g = c; break;
        case 2: g = c, b = x; break;
        case 3: g = x, b = c; break;
        case 4: r = x, b = c; break;
        default: r = c, b = x; break;
    }
    const auto channel = [&](float u) {
        return static_cast<std::uint8_t>(std::clamp((u + m) * 255.0f, 0.0f, 255.0f));
    };
    return {channel(r), channel(g), channel(b)};
}

}  // namespace

// The group picks the base hue, the atomic number shifts it, and the period lowers the saturation.
// The second colour has the same hue but is stronger and brighter. Unknown elements get a fixed
// grey pair.
ElementColours element_colours(std::uint8_t z) {
    if (!known_element(z)) return {{28, 30, 36}, {60, 64, 72}};
    const ElementPlace place = element_place(z);
    float h0 = 0;
    const int g = place.group;
    if (g == 1) h0 = 0;
    else if (g == 2) h0 = 30;
    else if (g >= 3 && g <= 12) h0 = 200.0f + 8.0f * static_cast<float>(g - 3);
    else if (g >= 13 && g <= 18) h0 = std::array<float, 6>{60, 95, 130, 165, 185, 270}[static_cast<std::size_t>(g - 13)];
    else if (z >= 57 && z <= 71) h0 = 290;
    else if (z >= 89 && z <= 103) h0 = 320;
    // The shift stays below 24 degrees and sets neighbours with the same base hue apart. For z =
    // 26, 189.8 leaves 21.8, and the base of group 8 is 240, so the hue is 261.8.
    const float h = std::fmod(std::fmod(7.3f * static_cast<float>(z), 24.0f) + h0, 360.0f);
    const float v = std::clamp(0.42f + 0.18f * static_cast<float>(z) / 118.0f, 0.40f, 0.65f);
    const float s = std::clamp(0.65f - 0.04f * static_cast<float>(place.period), 0.35f, 0.75f);
    return {hsv_to_rgb(h, s, v), hsv_to_rgb(h, std::min(s + 0.15f, 0.95f), std::min(v + 0.25f, 0.95f))};
}

// One term per occupied slot, in slot order. Equal elements are not merged, and a count of 1 is
// left out, so hydrogen 2 and oxygen 1 give "H2" and "O".
std::vector<std::string> formula_terms(const IngredientSlots& slots) {
    std::vector<std::string> out;
    for (const auto& s : slots) {
        if (!s) continue;
        std::string term(element_symbol(s->atomic_number));
        if (s->stoichiometry >= 2) term += std::to_string(s->stoichiometry);
        out.push_back(std::move(term));
    }
    return out;
}

std::string formula_text(const IngredientSlots& slots) {
    const auto terms = formula_terms(slots);
    if (terms.empty()) return "empty";
    std::string out;
    for (const auto& t : terms) out += (out.empty() ? "" : "+") + t;
    return out;
}

namespace {

// Indexed by the arithmetic in words_of, so reordering an entry renames reactions, and the length
// must match the modulus of 24 there.
constexpr std::array<const char*, 24> adjectives = {
    "Nameless",  "Forgotten", "Slumbering", "Glacial",  "Feral",      "Sightless", "Corroding", "Penumbral",
    "Petrified", "Warped",    "Eternal",    "Restless", "Abyssal",    "Cyclopean", "Eldritch",  "Sunken",
    "Writhing",  "Gibbous",   "Tenebrous",  "Iridescent", "Charnel",  "Ossified",  "Sepulchral", "Fugacious"};
constexpr std::array<const char*, 24> nouns = {
    "Shadow", "Echo",   "Veil",      "Pulsar",    "Ichor", "Reverie", "Abyss",     "Shriek",
    "Vortex", "Sigil",  "Nucleus",   "Nimbus",    "Emanation", "Communion", "Rite", "Effigy",
    "Resonance", "Covenant", "Tendril", "Membrane", "Current", "Ligature", "Calculus", "Confluence"};
// reaction_name picks from these with h % 8, so the list must keep eight entries.
constexpr std::array<const char*, 8> connectors = {"of the", "beneath", "beyond", "within",
                                                   "upon",   "through", "against", "under the seal of"};
struct ElementWords {
    std::uint8_t z;
    const char* adjective;
    const char* noun;
};
constexpr ElementWords element_words[] = {
    {1, "Primordial", "Breath"},      {2, "Impassive", "Shadow"},      {3, "Saline", "Flicker"},
    {4, "Emerald", "Shriek"},         {5, "Desiccant", "Covenant"},    {6, "Carbonaceous", "Infinity"},
    {7, "Voiceless", "Firmament"},    {8, "Abyssal", "Flame"},         {9, "Devouring", "Fang"},
    {10, "Hollow", "Nimbus"},         {11, "Solar", "Spark"},          {12, "Incandescent", "Star"},
    {13, "Nameless", "Mirror"},       {14, "Silicate", "Chronometer"}, {15, "Phosphorescent", "Smoke"},
    {16, "Sulphurous", "Pyre"},       {17, "Chlorinate", "Wail"},      {18, "Somnolent", "Exhalation"},
    {19, "Violet", "Detonation"},     {20, "Ossified", "Pillar"},      {22, "Titanborn", "Circle"},
    {24, "Chromatic", "Seal"},        {25, "Trembling", "Core"},       {26, "Sanguine", "Marrow"},
    {27, "Cobaltine", "Daemon"},      {28, "Mirrored", "Mask"},        {29, "Copper-Bound", "Bell"},
    {30, "Silent", "Ward"},           {33, "Arsenous", "Covenant"},    {34, "Selenian", "Veil"},
    {35, "Crimson", "Exhalation"},    {36, "Concealed", "Monolith"},   {47, "Argent", "Tear"},
    {50, "Stannous", "Lament"},       {53, "Violet", "Shroud"},        {54, "Xenial", "Dream"},
    {78, "Platinate", "Dawn"},        {79, "Auric", "Ichor"},          {80, "Mercurial", "Dust"},
    {82, "Plumbic", "Canticle"},      {84, "Tremulant", "Particle"},   {86, "Unseen", "Breath"},
    {88, "Radiant", "Sepulchre"},     {92, "Pulsing", "Ember"},        {94, "Hadean", "Nucleus"},
};

std::pair<std::string, std::string> words_of(std::uint8_t z) {
    for (const auto& w : element_words)
        if (w.z == z) return {w.adjective, w.noun};
    // Elements without words of their own get a fixed pair from the lists. Since 7 and 11 share no
    // factor with 24, the steps can reach every entry. For z = 21, x is 6, which picks adjective
    // 23 and noun 21: "Fugacious" and "Ligature".
    const unsigned x = z ^ 19u;
    return {adjectives[(7 * x + 5) % 24], nouns[(11 * x + 3) % 24]};
}

void replace_all(std::string& text, std::string_view key, const std::string& with) {
    // The search resumes after the inserted text, so a replacement is never scanned for the key
    // again.
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + with.size()))
        text.replace(at, key.size(), with);
}

}  // namespace

// The name depends only on the elements and their order, so the same list always gives the same
// name. Stoichiometry plays no part, and an empty list gives an empty name.
std::string reaction_name(const std::vector<std::uint8_t>& zs) {
    if (zs.empty()) return {};
    std::vector<std::pair<std::string, std::string>> w;
    for (auto z : zs) w.push_back(words_of(z));
    // FNV-1a hash over the atomic numbers; the multiplication is meant to wrap at 32 bits. Being
    // order-dependent, it may choose another template when ingredients are moved.
    std::uint32_t h = 2166136261u;
    for (auto z : zs) h = (h ^ z) * 16777619u;
    const std::size_t n = zs.size();
    if (n == 1) return fmt::format("The {} {}", w[0].first, w[0].second);
    std::string text;
    if (n == 2) {
        // For elements 1 and 8 the three forms are "Primordial Flame", "The Primordial Flame" and
        // "Primordial Flame of Breath".
        static constexpr const char* t2[] = {"{adj0} {noun1}", "The {adj0} {noun1}", "{adj0} {noun1} of {noun0}"};
        text = t2[h % 3];
        replace_all(text, "{adj0}", w[0].first);
        replace_all(text, "{noun1}", w[1].second);
        replace_all(text, "{noun0}", w[0].second);
        return text;
    }
    // From three ingredients on, the names open with the adjective of the first and the noun of
    // the second; the later ones contribute only their nouns.
    const std::string a = w[0].first + " " + w[1].second;
    if (n == 3) {
        static constexpr const char* t3[] = {"{A} {C} {B}", "The {A} Beneath {B}", "Communion of the {A} and {B}",
                                             "{A}, Harbinger of {B}"};
        // The division matters: h % 4 would be fixed by h % 8, so each connector could appear with
        // only one template.
        text = t3[(h / 7) % 4];
        replace_all(text, "{A}", a);
        replace_all(text, "{B}", w[2].second);
        replace_all(text, "{C}", connectors[h % 8]);
        return text;
    }
    if (n == 4) {
        static constexpr const char* t4[] = {"{A} {C1} {B} and {D}", "The {A} and the {B}, Sealed by {D}",
                                             "{A} {C1} {B}, Wreathed in {D}", "Covenant of {A}, {B}, and {D}"};
        text = t4[(h / 13) % 4];
        replace_all(text, "{A}", a);
        replace_all(text, "{B}", w[2].second);
        replace_all(text, "{D}", w[3].second);
        replace_all(text, "{C1}", connectors[h % 8]);
        return text;
    }
    static constexpr const char* t5[] = {"The Grand {A}: {B}, {C_nouns}", "Litany of {A} \u2014 {C_nouns}",
                                         "Confluence of {A}, {B}, {C_nouns}", "{A}, Bound by {C_nouns}"};
    text = t5[(h / 17) % 4];
    std::string rest;
    // Joins the nouns from the third ingredient to the last, however many there are.
    for (std::size_t i = 2; i < n; ++i) rest += (i > 2 ? ", " : "") + w[i].second;
    replace_all(text, "{A}", a);
    replace_all(text, "{B}", w[2].second);
    replace_all(text, "{C_nouns}", rest);
    return text;
}

namespace {

// Packs the list into the first places and resets the rest to element 0 with count 1, so gaps
// disappear.
void write_slots(ParamMap& m, const std::vector<IngredientSlot>& list) {
    for (std::uint32_t j = 0; j < ids::ingredient_places; ++j) {
        const bool present = j < list.size();
        m[ids::ingredient + j] = present ? static_cast<float>(list[j].atomic_number) : 0.0f;
        m[ids::stoichiometry + j] = present ? static_cast<float>(list[j].stoichiometry) : 1.0f;
    }
}

// Counts come back as whole numbers, so writing this list back drops the fraction that
// nudge_stoichiometry may have stored.
std::vector<IngredientSlot> occupied(const ParamMap& m) {
    std::vector<IngredientSlot> out;
    for (const auto& s : read_ingredient_slots(m))
        if (s) out.push_back(*s);
    return out;
}

}  // namespace

void toggle_ingredient(ParamMap& m, std::uint8_t z) {
    auto list = occupied(m);
    const auto held = std::ranges::any_of(list, [&](const IngredientSlot& s) { return s.atomic_number == z; });
    if (held) {
        // Removes every place that holds the element, then closes the gaps.
        std::erase_if(list, [&](const IngredientSlot& s) { return s.atomic_number == z; });
        write_slots(m, list);
        return;
    }
    const auto slots = read_ingredient_slots(m);
    // A new element takes the first free place, which may lie between others, and leaves the other
    // entries untouched. If all places are taken, nothing changes.
    for (std::uint32_t i = 0; i < slots.size(); ++i) {
        if (slots[i]) continue;
        m[ids::ingredient + i] = static_cast<float>(z);
        m[ids::stoichiometry + i] = 1.0f;
        return;
    }
}

// Small deltas add up as a fraction in the map, and the result is true only when the whole count
// changes. From 2 with a delta of 0.4, the steps 2.4 and 2.8 return false and 3.2 returns true. So
// false does not mean that the map is unchanged.
bool nudge_stoichiometry(ParamMap& m, std::uint8_t z, float delta) {
    for (std::uint32_t i = 0; i < ids::ingredient_places; ++i) {
        if (saturating_u8(value_or(m, ids::ingredient + i, 0.0f)) != z) continue;
        const float v = value_or(m, ids::stoichiometry + i, 1.0f);
        const float next = std::clamp(v + delta, 1.0f, 16.0f);
        // At the limits of 1 and 16 the clamp leaves no movement, and nothing is written.
        if (std::fabs(next - v) <= 0.0001f) return false;
        m[ids::stoichiometry + i] = next;
        return saturating_u8(next) != saturating_u8(v);
    }
    return false;
}

// Both indices count occupied places only, not raw places. The target is the position after
// removal: moving 0 to 2 in A, B, C, D gives B, C, A, D. An index past the end leaves the map
// alone.
void move_ingredient(ParamMap& m, std::size_t from, std::size_t to) {
    auto list = occupied(m);
    if (from >= list.size() || to >= list.size()) return;
    const IngredientSlot moved = list[from];
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(from));
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(std::min(to, list.size())), moved);
    write_slots(m, list);
}

// Semitones relative to 1000 Hz: 2000 Hz gives 12, and the limits are reached at 250 and 4000 Hz.
float cutoff_to_semitones(float hz) { return std::clamp(12.0f * std::log2(hz / 1000.0f), -24.0f, 24.0f); }

// No random state is involved: equal arguments give equal levels, so a redraw does not flicker.
std::array<float, 16> random_step_levels(float rate, float spread, float bias) {
    std::array<float, 16> out{};
    for (int i = 0; i < 16; ++i) {
        const float t = static_cast<float>(i) / 15.0f;
        // Scaling a sine this far makes the digits after the point look random, and the next line
        // keeps only those. They carry the sign of q, so f can be negative.
        const float q = std::sin(12.9898f * static_cast<float>(i) + rate) * 43758.547f;
        const float f = q - std::trunc(q);
        // Spread blends the two sources: 0 gives only the smooth curve with its two humps, 1 only
        // the scattered values.
        const float r = spread * f + (1.0f - spread) * std::fabs(std::sin(2.0f * std::numbers::pi_v<float> * t));
        // The weights add up to 1, so r and bias both at 0.5 give 0.5. The clamp catches the
        // negative values of r.
        out[static_cast<std::size_t>(i)] = std::clamp(std::fma(0.82f, r, 0.18f * bias), 0.0f, 1.0f);
    }
    return out;
}

// Density 0 gives 8 grains, 0.5 gives 17 and 1 gives 26; values outside that range are clamped
// first.
int cloud_grain_count(float density) { return static_cast<int>(std::clamp(density, 0.0f, 1.0f) * 18.0f + 8.0f); }

}  // namespace plix::synth_panels::alchemy
