// The mixer strip under each track header. It belongs to the mixer, which is not built yet: the
// header already calls it at its place, so that the strip appears there once it draws.

#include "session/session_grid.hpp"

namespace plix::mixer {

void track_strip(app::PlixApp&, std::size_t) {}

}  // namespace plix::mixer
