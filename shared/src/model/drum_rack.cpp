#include "model/drum_rack.hpp"

#include "json/record.hpp"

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
        for (auto&& muted : pad.seq.muted) muted = true;
        pads.push_back(std::move(pad));
    }
    return pads;
}

}  // namespace plix::model

// ---------------------------------------------------------------------------------------------
// File records

namespace plix::model {

const json::Record<DrumPadSample>& json_record(json::Tag<DrumPadSample>) {
    using T = DrumPadSample;
    static const json::Record<T> r{"DrumPadSample", {
        json::field<&T::source_id>("source_id"),
        json::field<&T::source_path>("source_path"),
        json::field<&T::gain_db>("gain_db"),
    }, json::record_default};
    return r;
}

const json::Record<DrumPad>& json_record(json::Tag<DrumPad>) {
    using T = DrumPad;
    static const json::Record<T> r{"DrumPad", {
        json::field<&T::name>("name"),
        json::field<&T::note>("note"),
        json::field<&T::color>("color").or_default(kDefaultPadColor),
        json::field<&T::mute>("mute").or_default(false),
        json::field<&T::solo>("solo").or_default(false),
        // Absent in either form means no sample, so a short positional pad reports `seq`.
        json::field<&T::sample>("sample").or_default(std::nullopt),
        json::field<&T::seq>("seq"),
    }};
    return r;
}

const json::Record<DrumRackData>& json_record(json::Tag<DrumRackData>) {
    using T = DrumRackData;
    static const json::Record<T> r{"DrumRackData", {
        json::field<&T::pads>("pads"),
        json::field<&T::active_pad>("active_pad"),
    }, json::record_default};
    return r;
}

}  // namespace plix::model
