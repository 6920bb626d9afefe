#pragma once
// A part of the project's record as an edit found it and as it left it, and the one routine that
// puts such a part back: it writes each field the edit changed and tells the engine of it by the
// command the engine hears that field through. An edit of a field named here records its before
// and after and needs nothing else of the history; a new field is named here once, with its
// command.

#include "base/uuid.hpp"
#include "commands/command_channel.hpp"
#include "devices/param_gestures.hpp"
#include "model/fx_slots.hpp"
#include "project/project_state.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plix::undo {

// Where one value of a track's devices lives: an effect's (`slot` its place in the chain), the
// instrument's, a modulator's (by identity) or the amount of one of its routings (`slot` the
// routing's index).
struct ValueAt {
    widgets::ParamAddress::Owner owner = widgets::ParamAddress::Owner::Effect;
    std::uint64_t slot{};
    Uuid modulator;
    std::uint32_t param{};
    bool operator==(const ValueAt&) const = default;
};
// An instrument value that is not `set` has none of its own: putting it back takes it from the
// track's record, and the engine gets the default the control showed.
struct DeviceValue {
    ValueAt at;
    widgets::ParamValue value;
};

// A session clip slot's colour (none: the track's).
struct SlotColour {
    std::size_t slot{};
    std::optional<std::array<std::uint8_t, 3>> colour;
};

// A session clip slot's clip, with the audio its waveform is drawn from.
struct SlotContent {
    std::size_t slot{};
    model::Clip clip;
    project::SampleCache audio_cache;
};

// A track's own sampler (none: the track has none), with the audio its editor draws.
struct TrackSampler {
    std::optional<model::SamplerData> data;
    project::SampleCache cache;
    bool operator==(const TrackSampler&) const = default;
};

// A field that is absent is no part of the edit. The tempo and the master volume are the
// project's; the others belong to one track. Each field has an initializer of its own, so that an
// edit names only the fields it changed.
struct RecordFields {
    std::optional<float> bpm{};
    std::optional<float> master_volume{};
    std::optional<std::string> name{};
    std::optional<float> volume{};
    std::optional<float> pan{};
    std::optional<float> trim{};
    std::optional<bool> mute{};
    std::vector<DeviceValue> values{};
    std::vector<SlotColour> clip_colours{};
    // A sampler the track did not have before goes from the track's record only: no command takes
    // the engine's copy away.
    std::optional<TrackSampler> sampler{};
    // Putting a clip back into a slot past the track's list grows the list to it.
    std::vector<SlotContent> clips{};
    // The track's whole list of insert effects; effects present on both sides are built anew.
    std::optional<std::vector<model::FxSlotData>> fx_chain{};
};

// The record a change is put back into, borrowed for one call.
struct RecordPlace {
    std::vector<project::TrackState>& tracks;
    float& bpm;
    float& master_volume;
    commands::CommandSender& command_tx;
    float sample_rate = 48000.0f;  // at which effects put back are built
};

// What putting back changed: those fields as the record held them, and as it holds them now.
struct PutBack {
    RecordFields was;
    RecordFields now;
};

// Puts `before` back for each field that `before` and `after` both hold and that differs between
// them, on the track at `track` (none: the project's fields only), and sends the engine one command
// for each; a field that did not change is neither written nor sent. None when the difference
// named only places that are gone (no track, or no slot, effect, value or modulator at that place).
std::optional<PutBack> put_back(const RecordFields& before, const RecordFields& after, std::optional<std::size_t> track,
                                RecordPlace place);

}  // namespace plix::undo
