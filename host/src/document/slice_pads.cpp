/*
 * Edits the rack in place to match the slices: surplus pads are cut first, then the shown pad is
 * brought into range, then the notes are matched and missing pads appended.
 */
#include "document/slice_pads.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace plix::document {

namespace {

void set_pitch(model::StepSequencerData& seq, std::uint8_t note) { std::fill(seq.pitch.steps.begin(), seq.pitch.steps.end(), note); }

}  // namespace

bool pads_follow_slices(model::DrumRackData& rack, const std::vector<model::SliceMarker>& slices) {
    auto& pads = rack.pads;
    const std::size_t n = slices.size();
    bool changed = false;
    if (pads.size() > n) {
        pads.resize(n);
        changed = true;
    }
    // With 4 slices a shown pad of 6 becomes 3; with none it becomes 0, which the maximum with 1
    // accepts as in range.
    if (rack.active_pad >= std::max<std::size_t>(n, 1) || (n == 0 && rack.active_pad != 0)) {
        rack.active_pad = n == 0 ? 0 : n - 1;
        changed = true;
    }
    if (n == 0) return changed;
    for (std::size_t j = 0; j < n; ++j) {
        const std::uint8_t note = slices[j].midi_note;
        if (j < pads.size()) {
            if (pads[j].note != note) {
                pads[j].note = note;
                // The steps hold their own pitch, so they have to change along with the pad's
                // note.
                set_pitch(pads[j].seq, note);
                changed = true;
            }
            continue;
        }
        // After the cut there are at most n pads, so each new one lands at index j, beside its
        // slice.
        model::DrumPad pad;
        pad.name = slices[j].name.empty() ? fmt::format("S{}", j + 1) : slices[j].name;
        pad.note = note;
        pad.seq = model::StepSequencerData::make_default();
        set_pitch(pad.seq, note);
        std::fill(pad.seq.muted.begin(), pad.seq.muted.end(), true);
        pads.push_back(std::move(pad));
        changed = true;
    }
    return changed;
}

}  // namespace plix::document
