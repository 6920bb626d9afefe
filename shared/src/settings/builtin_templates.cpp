/*
 * Supplies three controller templates as raw JSON text and hands out one shared, read-only array
 * of views of them. Nothing is parsed here: DeviceTemplate::deserialize turns a text into a
 * DeviceTemplate, so a slip in the JSON shows at run time and not when compiling. Every binding
 * uses channel 0, which the descriptions call channel 1 because the stored number counts from 0.
 * No CC occurs twice across the texts (41-48, then 21-28, then 51-54, 7, 14 and 15), so the three
 * can be combined without one controller driving two targets.
 */
#include "settings/device_template.hpp"

namespace plix::midi_learn {

// The built-in controller templates, kept as the same JSON a user's template file holds so that
// both go through one reader.
const std::array<std::string_view, 3>& builtin_template_texts() {
    // The size 3 also stands in the header's declaration, so a fourth text means changing it there
    // too; with one text fewer the code still compiles and leaves an empty view at the end.
    static constexpr std::array<std::string_view, 3> texts = {
R"json({
  "schema_version": 1,
  "name": "Generic 8-Fader",
  "description": "Channel 1, CC 41-48 -> track 0..7 volume. Matches the default 8-fader layout used by most generic USB controllers.",
  "bindings": [
    {"target": {"TrackVolume": {"track_index": 0}}, "channel": 0, "cc": 41, "min": 0.0, "max": 1.0},
    {"target": {"TrackVolume": {"track_index": 1}}, "channel": 0, "cc": 42, "min": 0.0, "max": 1.0},
    {"target": {"TrackVolume": {"track_index": 2}}, "channel": 0, "cc": 43, "min": 0.0, "max": 1.0},
    {"target": {"TrackVolume": {"track_index": 3}}, "channel": 0, "cc": 44, "min": 0.0, "max": 1.0},
    {"target": {"TrackVolume": {"track_index": 4}}, "channel": 0, "cc": 45, "min": 0.0, "max": 1.0},
    {"target": {"TrackVolume": {"track_index": 5}}, "channel": 0, "cc": 46, "min": 0.0, "max": 1.0},
    {"target": {"TrackVolume": {"track_index": 6}}, "channel": 0, "cc": 47, "min": 0.0, "max": 1.0},
    {"target": {"TrackVolume": {"track_index": 7}}, "channel": 0, "cc": 48, "min": 0.0, "max": 1.0}
  ]
})json",
R"json({
  "schema_version": 1,
  "name": "Generic 8-Knob",
  "description": "Channel 1, CC 21-28 -> track 0..7 pan (range -1..+1). Pairs nicely with the 8-Fader template above.",
  "bindings": [
    {"target": {"TrackPan": {"track_index": 0}}, "channel": 0, "cc": 21, "min": -1.0, "max": 1.0},
    {"target": {"TrackPan": {"track_index": 1}}, "channel": 0, "cc": 22, "min": -1.0, "max": 1.0},
    {"target": {"TrackPan": {"track_index": 2}}, "channel": 0, "cc": 23, "min": -1.0, "max": 1.0},
    {"target": {"TrackPan": {"track_index": 3}}, "channel": 0, "cc": 24, "min": -1.0, "max": 1.0},
    {"target": {"TrackPan": {"track_index": 4}}, "channel": 0, "cc": 25, "min": -1.0, "max": 1.0},
    {"target": {"TrackPan": {"track_index": 5}}, "channel": 0, "cc": 26, "min": -1.0, "max": 1.0},
    {"target": {"TrackPan": {"track_index": 6}}, "channel": 0, "cc": 27, "min": -1.0, "max": 1.0},
    {"target": {"TrackPan": {"track_index": 7}}, "channel": 0, "cc": 28, "min": -1.0, "max": 1.0}
  ]
})json",
R"json({
  "schema_version": 1,
  "name": "Transport + Master",
  "description": "Transport buttons on channel 1 CC 51-53 (Play/Stop/Record), master fader on CC 7, BPM on CC 14 (40..240).",
  "bindings": [
    {"target": "TransportPlay", "channel": 0, "cc": 51, "min": 0.0, "max": 1.0},
    {"target": "TransportStop", "channel": 0, "cc": 52, "min": 0.0, "max": 1.0},
    {"target": "TransportRecord", "channel": 0, "cc": 53, "min": 0.0, "max": 1.0},
    {"target": "StopAllClips", "channel": 0, "cc": 54, "min": 0.0, "max": 1.0},
    {"target": "MasterVolume", "channel": 0, "cc": 7, "min": 0.0, "max": 1.0},
    {"target": "Bpm", "channel": 0, "cc": 14, "min": 40.0, "max": 240.0},
    {"target": "Swing", "channel": 0, "cc": 15, "min": 0.0, "max": 1.0}
  ]
})json",
    };
    // The array is static and its views point into string literals, so both the reference and the
    // texts stay valid for the whole run.
    return texts;
}

}  // namespace plix::midi_learn
