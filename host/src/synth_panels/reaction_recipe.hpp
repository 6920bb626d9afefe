#pragma once
// The chemistry synthesizer's recipe as its pages keep it in the override map, read back into one
// patch record, and the pure pieces of the reaction page: element places and colours, the
// formula, the reaction's name, ingredient edits and the shapes of the modulation pictures.

#include "commands/command_channel.hpp"
#include "model/alchemy.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plix::synth_panels::alchemy {

using ParamMap = std::map<std::uint32_t, float>;

struct IngredientSlot {
    std::uint8_t atomic_number = 0;
    std::uint8_t stoichiometry = 1;
};
using IngredientSlots = std::array<std::optional<IngredientSlot>, 6>;

// A slot counts only with an element the instrument knows (1 to 118): anything else is shown as
// an empty slot rather than sent and silently refused.
IngredientSlots read_ingredient_slots(const ParamMap& map);
std::optional<model::AlchemyAmpoule> read_ampoule(const ParamMap& map, std::size_t slot);
// Whole snapshot of the current patch, as an ampoule slot stores it.
model::AlchemyAmpoule snapshot_patch(const ParamMap& map);
// Writes the ampoule's values back into the live ids (ingredients, parameters, matrix).
void apply_ampoule(ParamMap& map, const model::AlchemyAmpoule& ampoule);
// The live parameter ids in the order of an ampoule's 37 values.
extern const std::array<std::uint32_t, 37> ampoule_param_order;

model::AlchemyData build_recipe(const ParamMap& map);
// Sends the recipe as the instrument's whole state. The text is first read back with the
// instrument's own decoder: a text it would refuse is not sent, and the refusal is returned so
// the page can show it instead of a recipe that does not play.
std::optional<std::string> send_recipe(const ParamMap& map, commands::CommandSender& tx, std::uint64_t track);

struct ModTarget {
    const char* label;
    std::uint32_t id;
};
extern const std::array<ModTarget, 30> modulation_targets;
// The row of a parameter id in the target table, none for an id outside it.
std::optional<std::size_t> target_row(std::uint32_t id);

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};
struct ElementColours {
    Rgb body, highlight;
};
ElementColours element_colours(std::uint8_t z);

// Group 1 to 18 (0: none, the f-block rows) and period 1 to 7; both 0 outside 1 to 118.
struct ElementPlace {
    int group = 0;
    int period = 0;
};
ElementPlace element_place(int z);
// Column and row of an element's tile in the periodic grid (rows 7 and 8 hold the f-block).
struct GridCell {
    int column = 0;
    int row = 0;
};
GridCell grid_cell(int z);
std::string_view element_symbol(int z);  // "?" outside 1 to 118

std::vector<std::string> formula_terms(const IngredientSlots& slots);
std::string formula_text(const IngredientSlots& slots);  // terms joined with "+", or "empty"
std::string reaction_name(const std::vector<std::uint8_t>& atomic_numbers);

void toggle_ingredient(ParamMap& map, std::uint8_t z);
bool nudge_stoichiometry(ParamMap& map, std::uint8_t z, float delta);
// Moves the occupied entry `from` to index `to` of the list without it; gaps close up.
void move_ingredient(ParamMap& map, std::size_t from, std::size_t to);

// The filter plot's cutoff in Hz as the stored semitone offset around 1 kHz.
float cutoff_to_semitones(float hz);

// Heights 0..1 of the random-step picture's sixteen steps.
std::array<float, 16> random_step_levels(float rate, float spread, float bias);
// Number of grains the cloud picture draws.
int cloud_grain_count(float density);

// A value read back as a whole number the way the map stores them: NaN and below 0 give 0,
// fractions are cut, large values saturate.
std::uint32_t saturating_u32(float v);
std::uint8_t saturating_u8(float v);

}  // namespace plix::synth_panels::alchemy
