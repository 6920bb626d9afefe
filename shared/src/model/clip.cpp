/*
 * Fills in the name and length that the member defaults leave blank.
 */
#include "model/clip.hpp"

namespace plix::model {

Clip Clip::make_default() {
    Clip c;
    c.name = "New Clip";
    c.length = 4.0;
    return c;
}

}  // namespace plix::model
