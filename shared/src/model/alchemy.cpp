/*
 * Sets three fields of a starting patch; the rest keep their member initialisers.
 */
#include "model/alchemy.hpp"

namespace plix::model {

AlchemyData AlchemyData::make_default() {
    AlchemyData d;
    // Atomic number, then count: two hydrogen, one oxygen.
    d.ingredients = {AlchemyIngredient{1, 2}, AlchemyIngredient{8, 1}};
    d.patch_name = std::string(kDefaultAlchemyPatchName);
    d.ampoules.assign(kDefaultAmpouleSlots, std::nullopt);
    return d;
}

}  // namespace plix::model
