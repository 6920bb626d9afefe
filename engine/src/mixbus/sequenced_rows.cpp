#include "mixbus/sequenced_rows.hpp"

#include <utility>

namespace plix::mixbus {

bool remove_midi_row(SequencedMidiFx& lane, std::size_t row, SequencedMidiRow& removed) {
    if (row >= lane.rows.size()) return false;
    // Moving the row out first leaves empty lists behind, so the erase below frees nothing.
    removed = std::move(lane.rows[row]);
    lane.rows.erase(lane.rows.begin() + static_cast<std::ptrdiff_t>(row));
    return true;
}

}  // namespace plix::mixbus
