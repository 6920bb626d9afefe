/*
 * Builds the starter kit: eight pads, each holding a default step pattern retuned to the pad's
 * note and fully muted.
 */
#include "model/drum_rack.hpp"

#include <utility>

namespace plix::model {

std::vector<DrumPad> DrumRackData::default_kit() {
    static constexpr std::pair<const char*, std::uint8_t> kKit[] = {
        {"Kick", 36},  {"Snare", 38},   {"Closed Hat", 42}, {"Open Hat", 46},
        {"Clap", 39},  {"Low Tom", 45}, {"Hi Tom", 50},     {"Crash", 49},
    };
    std::vector<DrumPad> pads;
    pads.reserve(std::size(kKit));
    for (const auto& [name, note] : kKit) {
        DrumPad pad;
        pad.name = name;
        pad.note = note;
        pad.seq = StepSequencerData::make_default();
        for (auto& step : pad.seq.pitch.steps) step = note;
        // auto&& also binds to the proxy objects a std::vector<bool> hands out, which a plain
        // auto& would reject.
        for (auto&& muted : pad.seq.muted) muted = true;
        pads.push_back(std::move(pad));
    }
    return pads;
}

}  // namespace plix::model
