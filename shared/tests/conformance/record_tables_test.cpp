// Every project-file record read against its documented field list: the keys in declaration
// order, the field count that the messages carry ("struct Track with 42 elements"), where an empty
// positional array stops, and that a positional array of exactly the field count reads while one
// element more is refused. A field added, dropped, renamed or moved in one of the tables fails
// here, and so does a description whose name or count drifted from the table.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/record.hpp"
#include "model/alchemy.hpp"
#include "model/arrangement.hpp"
#include "model/automation.hpp"
#include "model/cc_lane.hpp"
#include "model/chains.hpp"
#include "model/clip.hpp"
#include "model/drum_rack.hpp"
#include "model/euclidean.hpp"
#include "model/fx_slots.hpp"
#include "model/iris.hpp"
#include "model/master_console.hpp"
#include "model/midi_fx_slots.hpp"
#include "model/modulation.hpp"
#include "model/note.hpp"
#include "model/return_bus.hpp"
#include "model/sampler.hpp"
#include "model/scene.hpp"
#include "model/scratch.hpp"
#include "model/sequenced_fx.hpp"
#include "model/step_sequencer.hpp"
#include "model/timing.hpp"
#include "model/track.hpp"

namespace plix::model {
namespace {

// What the record table of one type says about itself, seen through the public read API.
struct Observed {
    // Compared apart from the field count, so a wrong name and a wrong count fail on separate
    // lines.
    std::string description;         // "struct Track"
    std::string length_description;  // "struct Track with 42 elements"
    // In table order, which is also the order of the elements in the positional form.
    std::vector<std::string> keys;
    std::string empty_array_error;  // "" when [] reads
    // Unlike the other errors here it keeps its position in the text, since any message at all is
    // a failure.
    std::string full_array_error;   // the default record as an array of every field: "" when it reads
    bool full_array_round_trips = false;
    // Stays empty if the surplus element is accepted, and then fails against the expected
    // "trailing characters".
    std::string overlong_array_error;  // the same array with one element more
    // The same array cut after k elements, for every k below the field count: "" or the error.
    std::vector<std::string> truncated_array_errors;
    // The default record as an object of every field, read once without each key in turn:
    // "" when it reads, else the error.
    std::vector<std::string> without_key_errors;
};

std::string without_position(const std::string& message) {
    const auto at = message.rfind(" at line ");
    return at == std::string::npos ? message : message.substr(0, at);
}

// Gathers what the table of T says and how T reads, without asserting anything itself. The texts
// it reads are produced by the table's own writers, so a table that is wrong in the same way for
// reading and writing would agree with itself here; the drift shows when the result is compared
// with the handwritten lists in record_cases(). T needs a json_record table and a default value.
template <class T>
Observed observe() {
    // The tag hands over the type, so no T has to exist to reach its table.
    const auto& record = json_record(json::Tag<T>{});
    Observed o;
    o.description = record.expected();
    o.length_description = record.expected_length();
    for (const auto& f : record.fields()) o.keys.emplace_back(f.key);

    if (auto empty = json::read<T>("[]"); !empty.ok()) o.empty_array_error = without_position(empty.error());

    // The default record in the positional form, every field in table order, written by the
    // fields' own writers; then the same with the last element repeated.
    const T value = json::detail::type_default<T>();
    // The index in the lambda below relies on n being at least 1: for an empty table n - 1 would
    // wrap round and no field could be picked. The smallest records listed here have one field.
    const std::size_t n = record.fields().size();
    // Writes an array of "count" elements. A count below n gives an array that ends early, n gives
    // the whole record, and n + 1 repeats the last field because std::min holds the index at n -
    // 1: with 3 fields, a count of 4 writes fields 0, 1, 2, 2. The repeated element is a value
    // that its field accepts, so it can be refused for its place but not for its type.
    auto positional = [&](std::size_t count) {
        json::Writer w(json::Layout::compact);
        w.begin_array();
        for (std::size_t i = 0; i < count; ++i) record.fields()[std::min(i, n - 1)].write(w, value);
        w.end_array();
        return w.take();
    };
    // Entry k of the list belongs to the array of k elements, with an empty string where that
    // array reads. The loop stops at n - 1; the full array is read separately below.
    for (std::size_t k = 0; k < n; ++k) {
        auto cut = json::read<T>(positional(k));
        o.truncated_array_errors.push_back(cut.ok() ? std::string() : without_position(cut.error()));
    }
    auto full = json::read<T>(positional(n));
    if (full.ok()) {
        // Comparing the written texts spares the records an equality operator. A value that landed
        // in the wrong field shows here only if the defaults of the two fields differ, which is
        // why the key order is compared on its own in the test.
        o.full_array_round_trips = json::write(*full) == json::write(value);
    } else {
        o.full_array_error = full.error();
    }
    if (auto over = json::read<T>(positional(n + 1)); !over.ok()) o.overlong_array_error = without_position(over.error());

    // One object per field, lacking just that field: for the keys a, b, c the texts hold b and c,
    // then a and c, then a and b. With a single key gone at a time, an error can be put down to
    // that key, and entry i of the list belongs to key i.
    for (std::size_t skip = 0; skip < record.fields().size(); ++skip) {
        json::Writer w(json::Layout::compact);
        w.begin_object();
        for (std::size_t i = 0; i < record.fields().size(); ++i) {
            if (i == skip) continue;
            w.key(record.fields()[i].key);
            record.fields()[i].write(w, value);
        }
        w.end_object();
        auto r = json::read<T>(w.take());
        o.without_key_errors.push_back(r.ok() ? std::string() : without_position(r.error()));
    }
    return o;
}

// The documented shape of one record, written by hand so that it owes nothing to the table it is
// held against. Two lists of required keys exist because the keyed and the positional form differ:
// Track may leave "active_clip_index" out of an object, yet an array that stops before it is
// refused.
struct RecordCase {
    const char* name;
    // Given beside the key list so that the two can be checked against each other before the table
    // is judged by them.
    std::size_t count;  // the count of the record's description
    std::vector<std::string> keys;
    // Empty when any single key may be left out; a list equal to kAll stands for the whole of
    // "keys".
    std::vector<std::string> required;  // the keys without a default in the keyed form
    // Holds an instance of observe<T>. The function type hides T, so records of different types
    // fit into one vector, and nothing is read until the test makes the call.
    std::function<Observed()> observe;
    // Keys that an array must reach although the keyed form may leave them out.
    std::vector<std::string> also_required_positionally = {};
};

// Every key of the record is required.
const std::vector<std::string> kAll{"*"};

// Builds the description that length errors carry. The singular matters for the records with one
// field: TempoMap with 1 gives "struct TempoMap with 1 element", while TimeSignature with 2 ends
// in "elements".
std::string with_elements(const std::string& name, std::size_t n) {
    return "struct " + name + " with " + std::to_string(n) + (n == 1 ? " element" : " elements");
}

// The list is built on the first call, which comes from a test body and so after kAll, which many
// of the entries copy, has been initialised. Later calls return the same vector.
const std::vector<RecordCase>& record_cases() {
    // A new field goes into "keys" at its place in the table and raises the count by one; it joins
    // "required" if an object without it must fail, or the last list if only an array has to reach
    // it. SequencerLane is listed once per element type, with the same name and keys each time,
    // because every instantiation is read on its own.
    static const std::vector<RecordCase> cases = {
        // Tracks and their inline records.
        {"Track", 42, 
         {"id", "name", "plugin_path", "volume", "pan", "trim", "mute", "solo", "clips", "active_clip_index",
          "queued_clip_index", "queued_stop", "drum_mode", "parameters", "arrangement", "plugin_state", "fx_slots",
          "midi_fx", "color", "height", "collapsed", "depth", "is_group", "group_target", "is_expanded",
          "record_armed", "frozen", "freeze_asset_id", "freeze_loop_frames", "freeze_pre_fader", "sampler",
          "macro_assignments", "clip_chain", "automation", "modulation_rack", "playback_source", "record_mode",
          "scratch_deck_sample", "audio_source", "midi_output", "send_levels", "send_pre_fader"}, {"id", "name", "plugin_path", "volume", "pan", "mute", "solo", "clips", "parameters", "arrangement"}, observe<Track>,
         {"active_clip_index"}},
        {"MidiOutputConfig", 4,  {"enabled", "port_name", "channel", "silence_internal"}, {"enabled", "port_name", "channel", "silence_internal"}, observe<MidiOutputConfig>},
        {"TrackArrangement", 3,  {"clips", "auto_crossfade_samples", "solo"}, {"clips"}, observe<TrackArrangement>},
        {"ReturnBusData", 5,  {"name", "volume", "fx", "modulation_rack", "automation"}, {"name"}, observe<ReturnBusData>},
        {"SceneData", 2,  {"name", "color"}, {"name"}, observe<SceneData>},

        // Session clips and what they hold.
        {"Clip", 15, 
         {"name", "notes", "length", "color", "use_sequencer", "sequencer_mode", "step_sequencer",
          "euclidean_sequencer", "drum_rack", "pattern_banks", "clip_type", "sampler", "zirka_pattern_bytes",
          "follow_action", "cc_lanes"}, {"name", "notes", "length"}, observe<Clip>},
        {"Note", 13, 
         {"start", "duration", "key", "velocity", "probability", "velocity_deviation", "condition", "pan",
          "pitch_offset", "release_velocity", "timing_offset", "pressure", "volume"}, {"start", "duration", "key", "velocity"}, observe<Note>},
        {"DrumRackData", 2,  {"pads", "active_pad"}, {}, observe<DrumRackData>},
        {"DrumPad", 7,  {"name", "note", "color", "mute", "solo", "sample", "seq"}, {"name", "note", "seq"}, observe<DrumPad>},
        {"DrumPadSample", 3,  {"source_id", "source_path", "gain_db"}, {}, observe<DrumPadSample>},
        {"PatternBankData", 6,  {"patterns", "active_bank", "chain", "chain_active", "chain_position", "fill_bank"}, {"patterns", "active_bank", "chain", "chain_active"}, observe<PatternBankData>},
        {"MidiCCLane", 7,  {"cc_number", "name", "points", "interpolation", "enabled", "height_px", "loop_beats"}, {"cc_number", "name", "points"}, observe<MidiCCLane>},
        {"MidiCCPoint", 2,  {"time_beats", "value"}, {"time_beats", "value"}, observe<MidiCCPoint>},

        // Step sequencer.
        {"StepSequencerData", 29, 
         {"pitch", "velocity", "gate", "probability", "performance_octave", "performance_bend", "performance_chord",
          "performance_roll", "performance_random", "random_mask_global", "modulation", "modulation_targets", "muted",
          "active_modulation_target_index", "root_key", "scale", "step_resolution", "conditions", "nudge", "slide",
          "ratchet", "accent", "accent_amount", "note_length", "humanize", "fill_active", "mod_interpolation",
          "scale_lock", "auto_randomize"}, {"pitch", "velocity", "gate", "probability", "performance_octave", "performance_bend", "performance_chord", "performance_roll", "performance_random", "modulation"}, observe<StepSequencerData>},
        {"SequencerLane", 5,  {"steps", "loop_start", "loop_end", "direction", "active"}, {"steps", "loop_start", "loop_end", "direction", "active"}, observe<SequencerLane<std::uint8_t>>},
        {"SequencerLane", 5,  {"steps", "loop_start", "loop_end", "direction", "active"}, {"steps", "loop_start", "loop_end", "direction", "active"}, observe<SequencerLane<std::int8_t>>},
        {"SequencerLane", 5,  {"steps", "loop_start", "loop_end", "direction", "active"}, {"steps", "loop_start", "loop_end", "direction", "active"}, observe<SequencerLane<float>>},
        {"SequencerLane", 5,  {"steps", "loop_start", "loop_end", "direction", "active"}, {"steps", "loop_start", "loop_end", "direction", "active"}, observe<SequencerLane<bool>>},
        {"SequencerLane", 5,  {"steps", "loop_start", "loop_end", "direction", "active"}, {"steps", "loop_start", "loop_end", "direction", "active"}, observe<SequencerLane<StepCondition>>},
        {"SequencerLane", 5,  {"steps", "loop_start", "loop_end", "direction", "active"}, {"steps", "loop_start", "loop_end", "direction", "active"}, observe<SequencerLane<RatchetSettings>>},
        {"ModulationTarget", 5,  {"param_id", "name", "lane", "value_min", "value_max"}, {"param_id", "name", "lane"}, observe<ModulationTarget>},
        {"RatchetSettings", 2,  {"count", "velocity_curve"}, {"count", "velocity_curve"}, observe<RatchetSettings>},
        {"HumanizeSettings", 3,  {"timing_amount", "velocity_amount", "gate_amount"}, {"timing_amount", "velocity_amount", "gate_amount"}, observe<HumanizeSettings>},
        {"LaneAutoRandomizeConfig", 7, 
         {"enabled", "cycle_count", "range_min_pct", "range_max_pct", "mute_density", "step_interval", "step_offset"}, {"enabled", "cycle_count", "range_min_pct", "range_max_pct"}, observe<LaneAutoRandomizeConfig>},

        // Euclidean sequencer.
        {"EuclideanSequencerData", 7, 
         {"channels", "step_resolution", "scale", "root_note", "swing", "lfos", "mod_matrix"}, {"channels"}, observe<EuclideanSequencerData>},
        {"EuclideanChannelState", 33, 
         {"steps", "pulses", "offset", "velocity", "probability", "target_note", "mute", "solo", "gate_length",
          "ratchet", "humanize", "direction", "step_resolution", "rotate_reverse", "active_modifier",
          "step_pitch_mod", "step_vel_mod", "step_prob_mod", "step_ratchet_mod", "step_gate_mod", "step_tie_mod",
          "choke_group", "step_accent_mod", "step_slide_mod", "step_nudge_mod", "step_bend_mod", "accent_amount",
          "target_midi_channel", "step_cond_mod", "pattern_op", "pattern_op_source", "pattern_banks", "morph_pos"}, {"steps", "pulses", "offset", "velocity", "probability", "target_note", "mute", "gate_length"}, observe<EuclideanChannelState>},
        {"EuclideanChannelSnapshot", 18, 
         {"steps", "pulses", "offset", "direction", "rotate_reverse", "step_pitch_mod", "step_vel_mod",
          "step_prob_mod", "step_ratchet_mod", "step_gate_mod", "step_tie_mod", "step_accent_mod", "step_slide_mod",
          "step_nudge_mod", "step_bend_mod", "step_cond_mod", "pattern_op", "pattern_op_source"}, kAll, observe<EuclideanChannelSnapshot>},
        {"EuclideanLfo", 4,  {"shape", "rate_beats", "phase_offset", "retrigger_on_play"}, {"shape", "rate_beats"}, observe<EuclideanLfo>},
        {"EuclideanModSlot", 4,  {"source_lfo", "target_channel", "target_param", "amount"}, kAll, observe<EuclideanModSlot>},

        // Sampler.
        {"SamplerData", 44, 
         {"source_id", "source_path", "playback_mode", "trigger_mode", "slice_mode", "transient_sensitivity",
          "slices", "envelope", "vel_to_volume", "velocity_curve", "root_note", "pitch_shift", "fine_tune",
          "sample_start", "sample_end", "loop_start", "loop_end", "loop_crossfade", "loop_mode", "reverse",
          "polyphony", "original_bpm", "tempo_sync", "gain_db", "pan", "filter", "filter_envelope",
          "filter_env_depth", "pitch_envelope", "pitch_env_depth", "lfo1", "lfo2", "mod_matrix", "interpolation",
          "warp_mode", "glide", "unison", "granular", "vel_to_sample_start", "random_sample_start", "zones",
          "vel_xfade", "choke_group", "warp_markers"}, {"source_id", "playback_mode", "slice_mode", "slices"}, observe<SamplerData>},
        {"SampleZone", 11, 
         {"asset_id", "path", "key_low", "key_high", "root_note", "vel_low", "vel_high", "gain_db", "pan",
          "tune_cents", "round_robin_group"}, {"asset_id", "key_low", "key_high", "root_note", "vel_low", "vel_high"}, observe<SampleZone>},
        {"SliceMarker", 7,  {"start_frame", "end_frame", "midi_note", "name", "vel_min", "vel_max", "choke_group"}, {"start_frame", "midi_note", "name"}, observe<SliceMarker>,
         {"end_frame"}},
        {"WarpMarker", 2,  {"source_sample", "timeline_beat"}, kAll, observe<WarpMarker>},
        {"AdsrEnvelope", 9, 
         {"delay_ms", "hold_ms", "attack_ms", "decay_ms", "sustain", "release_ms", "attack_curve", "decay_curve",
          "release_curve"}, {"attack_ms", "decay_ms", "sustain", "release_ms"}, observe<AdsrEnvelope>},
        {"VoiceFilterConfig", 7, 
         {"enabled", "mode", "cutoff", "resonance", "key_tracking", "velocity_to_cutoff", "drive"}, kAll, observe<VoiceFilterConfig>},
        {"LfoConfig", 9, 
         {"enabled", "shape", "rate_hz", "rate_sync", "tempo_sync", "depth", "phase", "retrigger", "fade_in_ms"}, kAll, observe<LfoConfig>},
        {"ModSlot", 3,  {"source", "target", "amount"}, kAll, observe<ModSlot>},
        {"GlideConfig", 4,  {"enabled", "time_ms", "curve", "legato_only"}, kAll, observe<GlideConfig>},
        {"UnisonConfig", 4,  {"voices", "detune_cents", "stereo_spread", "blend"}, kAll, observe<UnisonConfig>},
        {"GranularConfig", 9, 
         {"grain_size_ms", "density", "position", "spray", "pitch_jitter", "grain_shape", "stereo_spread",
          "reverse_probability", "spawn_time_jitter"}, kAll, observe<GranularConfig>},

        // Automation.
        {"TrackAutomation", 2,  {"lanes", "expanded"}, {"lanes"}, observe<TrackAutomation>},
        {"AutomationLane", 15, 
         {"param_name", "param_id", "segments", "points", "visible", "armed", "height", "color", "value_min",
          "value_max", "default_value", "is_plugin_param", "target", "collapsed", "clip_scope"}, {"param_name", "param_id", "visible", "armed"}, observe<AutomationLane>},
        {"AutomSegment", 5,  {"start_beat", "length_beats", "points", "looping", "id"}, {"start_beat", "length_beats", "points"}, observe<AutomSegment>},
        {"AutomationPoint", 5,  {"time_beats", "value", "curve", "curve_kind", "selected"}, {"time_beats", "value", "curve", "curve_kind"}, observe<AutomationPoint>},

        // Effect slots, sequenced effects and modulation.
        {"FxSlotData", 7, 
         {"fx_type", "bypass", "values", "plugin_path", "sidechain_source", "sequenced_grid", "ir_path"}, {"fx_type", "bypass", "values"}, observe<FxSlotData>},
        {"MidiFxSlotData", 3,  {"fx_type", "bypassed", "parameters"}, kAll, observe<MidiFxSlotData>},
        {"SequencedFxGridData", 3,  {"step_count", "step_length_beats", "rows"}, kAll, observe<SequencedFxGridData>},
        {"SequencedFxRowData", 9, 
         {"row_kind", "fx_type_str", "midi_fx_type", "base_values", "grid", "bypass", "row_step_count", "mute",
          "solo"}, {"fx_type_str", "base_values", "grid"}, observe<SequencedFxRowData>},
        {"SequencedFxCellData", 2,  {"active", "params"}, {"active"}, observe<SequencedFxCellData>},
        {"ModulatorData", 9, 
         {"id", "source_type", "name", "enabled", "params", "script_path", "handmade_table", "routings", "owner"}, {"id", "source_type", "name"}, observe<ModulatorData>},
        {"ModRoutingData", 7, 
         {"target_type", "param_id", "slot_index", "param_index", "return_index", "amount", "enabled"}, {"target_type", "amount"}, observe<ModRoutingData>},
        {"MacroAssignment", 6,  {"channel", "local_param_id", "name", "min", "max", "log_scale"}, {"channel", "local_param_id", "name", "min", "max"}, observe<MacroAssignment>},

        // Song-wide records.
        {"TimeSignature", 2,  {"numerator", "denominator"}, kAll, observe<TimeSignature>},
        {"TempoMap", 1,  {"points"}, kAll, observe<TempoMap>},
        {"TempoPoint", 3,  {"beat", "bpm", "curve"}, {"beat", "bpm"}, observe<TempoPoint>},
        {"TimeSigMap", 1,  {"points"}, kAll, observe<TimeSigMap>},
        {"TimeSigPoint", 3,  {"bar", "numerator", "denominator"}, kAll, observe<TimeSigPoint>},
        {"LoopRegion", 3,  {"start_beats", "end_beats", "enabled"}, kAll, observe<LoopRegion>},
        {"PunchRegion", 3,  {"in_beats", "out_beats", "enabled"}, kAll, observe<PunchRegion>},
        {"GrooveTemplate", 4,  {"name", "swing_amount", "offsets", "velocity_scale"}, kAll, observe<GrooveTemplate>},
        {"ArrangementMarker", 4,  {"time_beats", "name", "color", "end_beats"}, {"time_beats", "name", "color"}, observe<ArrangementMarker>},
        {"ClipChain", 6,  {"steps", "mode", "enabled", "repeat_each", "per_step_repeats", "per_step_probability"}, {"steps", "mode", "enabled", "repeat_each"}, observe<ClipChain>},
        {"SceneChain", 6,  {"steps", "mode", "enabled", "repeat_each", "per_step_repeats", "per_step_probability"}, {"steps", "mode", "enabled", "repeat_each"}, observe<SceneChain>},
        {"MasterConsoleSettings", 20, 
         {"expanded", "loudness_target_index", "custom_target_lufs", "custom_target_tp", "k_system",
          "monitor_polarity_l", "monitor_polarity_r", "spectrum_show_pre", "spectrum_show_post",
          "spectrum_peak_hold", "spectrum_tilt_db_per_oct", "lufs_window", "strip_narrow", "strip_show_trim",
          "export_target_lufs", "export_target_tp_db", "reference_path", "reference_integrated_lufs",
          "reference_loudness_match", "reference_gain_db"}, {}, observe<MasterConsoleSettings>},

        // Arrangement.
        {"Timestamp", 2,  {"samples", "fractional"}, kAll, observe<Timestamp>},
        {"ArrangementClip", 34, 
         {"start_time", "length", "start_offset", "source_id", "name", "selected", "warp_markers", "warp_mode",
          "source_path", "stretch", "stretch_ratio", "original_bpm", "clip_type", "automation_lanes", "color",
          "source_clip_index", "fade_in_samples", "fade_out_samples", "fade_curve", "gain", "midi_notes", "cc_lanes",
          "muted", "locked", "takes", "show_takes", "loop_length", "loop_crossfade_samples", "pitch_semitones",
          "pitch_cents", "dry", "param_snapshot", "lock_params", "is_slice"}, {"start_time", "length", "start_offset", "source_id", "name", "selected", "warp_markers"}, observe<ArrangementClip>},
        {"ClipParamSnapshot", 6,  {"plugin_state", "fx_slots", "midi_fx", "volume", "pan", "trim"}, {}, observe<ClipParamSnapshot>},

        // Instrument patches and gestures.
        {"IrisParams", 26, 
         {"schema_version", "image_path", "image_content_hash", "image_width", "image_height", "freq_min_hz",
          "freq_max_hz", "y_mapping_mode", "scale_index", "scale_root", "partial_count", "amplitude_gamma",
          "noise_floor", "green_tilt_amount", "green_tilt_polarity", "blue_width_amount", "blue_width_base", "head_a",
          "head_b", "head_mix", "amp_attack_ms", "amp_decay_ms", "amp_sustain", "amp_release_ms", "polyphony",
          "master_gain"}, {}, observe<IrisParams>},
        {"IrisScanHeadParams", 6,  {"enabled", "rate_hz", "offset", "mode", "loop_enabled", "level"}, {}, observe<IrisScanHeadParams>},
        {"AlchemyData", 23, 
         {"schema_version", "ingredients", "temperature", "pressure", "magic", "lfo1_rate_hz", "lfo1_depth",
          "lfo2_rate_hz", "lfo2_depth", "width", "tension", "env_depth", "patch_name", "ampoules", "master_gain",
          "osc_shape_override", "filter_model_override", "filter_curve_override", "marbles_matrix_targets",
          "marbles_matrix_amounts", "weather_seed", "reverb_mix_user", "reverb_damp"}, {}, observe<AlchemyData>},
        {"AlchemyIngredient", 2,  {"atomic_number", "stoichiometry"}, kAll, observe<AlchemyIngredient>},
        {"AlchemyAmpoule", 41, 
         {"name", "ingredients", "temperature", "pressure", "magic", "lfo1_rate_hz", "lfo1_depth", "lfo2_rate_hz",
          "lfo2_depth", "env_depth", "width", "tension", "master_gain", "reverb_mix", "filter_cutoff_st",
          "filter_resonance", "distortion_drive", "osc_color", "osc_timbre", "osc_shape_override",
          "filter_model_override", "filter_curve_override", "marbles_rate_hz", "marbles_depth", "marbles_spread",
          "marbles_bias", "marbles_smoothing", "marbles_deja_vu", "marbles_jitter", "grain_mix", "grain_size_s",
          "grain_pitch_st", "cloud_position", "cloud_density", "cloud_texture", "cloud_spread", "cloud_feedback",
          "cloud_reverb", "cloud_freeze", "marbles_matrix_targets", "marbles_matrix_amounts"}, {}, observe<AlchemyAmpoule>},
        {"CurvePoint", 2,  {"u", "q"}, kAll, observe<CurvePoint>},
    };
    return cases;
}

// Holds each documented record against what observe() found, going from names and counts to arrays
// that are short, full and too long, and then to objects lacking one key. A failed EXPECT lets the
// remaining checks go on, while a failed ASSERT ends the test together with the records still to
// come.
TEST(RecordTables, FieldsCountsAndPositionalLimitsMatchTheDocumentedRecords) {
    for (const auto& c : record_cases()) {
        // Adds the record's name to any failure in this pass. The SequencerLane cases share one
        // name, so the trace alone does not tell which element type failed.
        SCOPED_TRACE(c.name);
        // Checks the case itself first: a slip in the handwritten data should not be blamed on the
        // table.
        ASSERT_EQ(c.keys.size(), c.count) << "the case's own key list and count disagree";
        // kAll is recognised by its content, the single entry "*", and is replaced by the full key
        // list. Both branches are members of the case, so the reference binds to one of them and
        // no list is copied.
        const std::vector<std::string>& required = c.required == kAll ? c.keys : c.required;
        // All reading for the record happens in this call; the checks below look only at stored
        // results.
        const Observed o = c.observe();
        EXPECT_EQ(o.description, std::string("struct ") + c.name);
        EXPECT_EQ(o.length_description, with_elements(c.name, c.count));
        // The comparison covers order as well as content, so two exchanged keys fail although no
        // name is missing.
        EXPECT_EQ(o.keys, c.keys);

        // An array that ends early stops at the first required field it lacks.
        auto required_at = [&](std::size_t i) {
            // Either list makes a field required in an array. SliceMarker has "end_frame" at index
            // 1 in the second list alone, so an array of one element must fail at index 1,
            // although an object without that key reads.
            const auto& also = c.also_required_positionally;
            return std::find(required.begin(), required.end(), c.keys[i]) != required.end() ||
                   std::find(also.begin(), also.end(), c.keys[i]) != also.end();
        };
        // The loop below indexes the errors by key position. The key comparison above does not
        // stop the test, so a table with more or fewer fields has to be caught here before the
        // indices run past the end.
        ASSERT_EQ(o.truncated_array_errors.size(), c.keys.size());
        for (std::size_t k = 0; k < c.keys.size(); ++k) {
            // Left empty, it says that the shortened array must read.
            std::string expected;
            // The search starts at k, the first field that the array lacks, passes over fields
            // that have a default, and ends at the first required one. A Track array of 5 elements
            // lacks "trim" at index 5, which may be absent, so the error belongs to "mute" at
            // index 6. With 15 elements everything up to "arrangement" is there, no required field
            // remains, and the array must read.
            for (std::size_t i = k; i < c.keys.size() && expected.empty(); ++i) {
                if (required_at(i)) {
                    // The number is the index of the field that could not be filled, not the
                    // number of elements given, so it can be larger than k.
                    expected = "invalid length " + std::to_string(i) + ", expected " + with_elements(c.name, c.count);
                }
            }
            EXPECT_EQ(o.truncated_array_errors[k], expected) << "an array of " << k << " elements";
            if (k == 0) {
                // The literal "[]" and the array written with no fields are separate reads and
                // have to end alike.
                EXPECT_EQ(o.empty_array_error, expected);
            }
        }

        EXPECT_EQ(o.full_array_error, "");
        // The flag is set only after a successful read, so an array that fails to read is reported
        // here as well as by the line above.
        EXPECT_TRUE(o.full_array_error.empty() && o.full_array_round_trips)
            << "the default record written as an array of its fields does not read back the same";
        // One text serves all records, since it mentions neither the name nor the count.
        EXPECT_EQ(o.overlong_array_error, "trailing characters");

        // Guards the indexing in the next loop, as the check on the shortened arrays does for the
        // one above.
        ASSERT_EQ(o.without_key_errors.size(), c.keys.size());
        for (std::size_t i = 0; i < c.keys.size(); ++i) {
            // Only "required" counts for objects; the keys that arrays alone must reach are
            // expected to be optional here. A Track without "id" gives "missing field `id`", while
            // one without "active_clip_index" reads.
            const bool is_required = std::find(required.begin(), required.end(), c.keys[i]) != required.end();
            EXPECT_EQ(o.without_key_errors[i], is_required ? "missing field `" + c.keys[i] + "`" : "")
                << "without `" << c.keys[i] << "`";
        }
    }
}

// Enumeration variants with fields: their description carries the enumeration, the variant and
// the variant's own field count.
struct VariantCase {
    const char* what;
    // The read is stored and not yet run, which lets variants of different enumerations share one
    // list.
    std::function<std::string()> empty_body_error;  // the variant given an empty array
    std::string expected;
};

// Prepares a read of "text" as T and returns it as a function without arguments. The text is
// captured by value, so the function can be kept in a list after this call has returned. A read
// that succeeds gives "(reads)", which no case expects, so a variant that accepts an incomplete
// body is plain to see in the failure message.
template <class T>
std::function<std::string()> error_of(std::string text) {
    return [text] {
        auto r = json::read<T>(text);
        return r.ok() ? std::string("(reads)") : without_position(r.error());
    };
}

// A track with only its required keys and the given audio source.
std::string track_with_audio_source(const std::string& source) {
    // TrackAudioSource is exercised through the track field that holds it. The source is pasted in
    // as raw JSON and must be one complete value. The other keys are the ones that the Track case
    // lists as required; should another field lose its default, it has to be added here too, or
    // the audio source cases would fail on that missing field instead of on the variant.
    return R"({"id": "00000000-0000-0000-0000-000000000001", "name": "T", "plugin_path": "", "volume": 1.0,
               "pan": 0.0, "mute": false, "solo": false, "clips": [], "parameters": {},
               "arrangement": {"clips": []}, "audio_source": )" +
           source + "}";
}

// An array with no fields brings out the description at once, because the very first field is
// missing: the message starts with "invalid length 0" and goes on to the enumeration, the variant
// and its count. For AuxOutput the tag is itself the first element of the array, and the length is
// still 0 because the tag is not counted as a field. The last two cases give one element more than
// the variant has fields.
TEST(RecordTables, VariantsWithFieldsNameTheirEnumerationAndCount) {
    // The tag in the JSON text and the name in the message can differ: ModulatorOwner is tagged
    // "fx" or "midi_fx" in the text, while its messages say ModulatorOwner::Fx and
    // ModulatorOwner::MidiFx.
    const std::vector<VariantCase> cases = {
        {"TrackAudioSource::AuxOutput", error_of<Track>(track_with_audio_source(R"(["AuxOutput"])")),
         "invalid length 0, expected struct variant TrackAudioSource::AuxOutput with 2 elements"},
        {"AutomTarget::SynthParam", error_of<AutomTarget>(R"({"SynthParam": []})"),
         "invalid length 0, expected struct variant AutomTarget::SynthParam with 1 element"},
        {"AutomTarget::FxParam", error_of<AutomTarget>(R"({"FxParam": []})"),
         "invalid length 0, expected struct variant AutomTarget::FxParam with 2 elements"},
        {"AutomTarget::PluginParam", error_of<AutomTarget>(R"({"PluginParam": []})"),
         "invalid length 0, expected struct variant AutomTarget::PluginParam with 1 element"},
        {"AutomTarget::MidiCC", error_of<AutomTarget>(R"({"MidiCC": []})"),
         "invalid length 0, expected struct variant AutomTarget::MidiCC with 1 element"},
        {"AutomTarget::MasterFxParam", error_of<AutomTarget>(R"({"MasterFxParam": []})"),
         "invalid length 0, expected struct variant AutomTarget::MasterFxParam with 2 elements"},
        {"AutomTarget::ReturnFxParam", error_of<AutomTarget>(R"({"ReturnFxParam": []})"),
         "invalid length 0, expected struct variant AutomTarget::ReturnFxParam with 3 elements"},
        {"StepCondition::Iteration", error_of<StepCondition>(R"({"Iteration": []})"),
         "invalid length 0, expected struct variant StepCondition::Iteration with 2 elements"},
        {"NoteCondition::Iteration", error_of<NoteCondition>(R"({"Iteration": []})"),
         "invalid length 0, expected struct variant NoteCondition::Iteration with 2 elements"},
        {"ModulatorOwner::Fx", error_of<ModulatorOwner>(R"({"fx": []})"),
         "invalid length 0, expected struct variant ModulatorOwner::Fx with 1 element"},
        {"ModulatorOwner::MidiFx", error_of<ModulatorOwner>(R"({"midi_fx": []})"),
         "invalid length 0, expected struct variant ModulatorOwner::MidiFx with 1 element"},
        {"MidiFxType::Script", error_of<MidiFxType>(R"({"Script": []})"),
         "invalid length 0, expected struct variant MidiFxType::Script with 1 element"},
        {"SliceMode::Equal", error_of<SliceMode>(R"({"Equal": []})"),
         "invalid length 0, expected struct variant SliceMode::Equal with 1 element"},
        {"SliceMode::BeatDivision", error_of<SliceMode>(R"({"BeatDivision": []})"),
         "invalid length 0, expected struct variant SliceMode::BeatDivision with 1 element"},
        // One element too many is surplus, as for a record.
        {"AutomTarget::ReturnFxParam, four elements", error_of<AutomTarget>(R"({"ReturnFxParam": [0, 1, 2, 3]})"),
         "trailing characters"},
        {"NoteCondition::Iteration, three elements", error_of<NoteCondition>(R"({"Iteration": [1, 4, 0]})"),
         "trailing characters"},
    };
    // The read happens in this call. For the last two cases the body is too long, not empty,
    // whatever the member is called.
    for (const auto& c : cases) EXPECT_EQ(c.empty_body_error(), c.expected) << c.what;
}

// The named fields of each such variant, in declaration order: the object form needs every one of
// them, and the array form of the same values reads as the same value.
struct VariantFieldsCase {
    const char* what;
    // The values are JSON text that is pasted in unchanged, so a string brings its own quotes
    // while a number such as "3" has none. The order matters, because the array form carries no
    // keys to match the values by.
    std::vector<std::pair<std::string, std::string>> fields;  // key and a value that fits it
    // The whole text to read for the variant's data in object form (`keyed`) or array form.
    std::function<std::string(const std::vector<std::pair<std::string, std::string>>&, bool keyed)> text;
    // Reads a text: "" and the written value, or the error.
    std::function<std::pair<std::string, std::string>(const std::string&)> read;
};

// Returns a function that reads a text as T and reports a pair: the error first, or the value
// written back second, with the other half empty. Writing the value back makes two spellings
// comparable without an equality operator on T: {"Iteration": {"numerator": 1, "denominator": 4}}
// and {"Iteration": [1, 4]} have to come out as the same text.
template <class T>
std::function<std::pair<std::string, std::string>(const std::string&)> reader() {
    return [](const std::string& text) -> std::pair<std::string, std::string> {
        auto r = json::read<T>(text);
        if (!r.ok()) return {without_position(r.error()), ""};
        // The compact layout is used for both forms, so any difference between two results lies in
        // the values.
        return {"", json::write(*r, json::Layout::compact)};
    };
}

// Joins the fields into the inside of a JSON object or array and leaves the brackets to the
// caller. The fields slot_index 1 and param_index 2 give "slot_index": 1, "param_index": 2 when
// keyed and 1, 2 when not. An empty list gives an empty string.
std::string members(const std::vector<std::pair<std::string, std::string>>& fields, bool keyed) {
    std::string out;
    for (const auto& [key, value] : fields) {
        // The comma goes before every entry but the first. A non-empty "out" marks the later ones,
        // which works because no value in the cases is an empty text.
        if (!out.empty()) out += ", ";
        out += keyed ? "\"" + key + "\": " + value : value;
    }
    return out;
}

// {"Name": {fields}} or {"Name": [values]}.
auto externally_tagged(std::string name) {
    // The name is captured by value and lives on in the returned function. For FxParam with the
    // values 1 and 2 the array form is {"FxParam": [1, 2]}. When the only field of a variant is
    // taken out, as for SynthParam, the result is {"SynthParam": {}}, which is still valid JSON,
    // so the error is about the missing key and not about the syntax.
    return [name](const std::vector<std::pair<std::string, std::string>>& fields, bool keyed) {
        return "{\"" + name + "\": " + (keyed ? "{" : "[") + members(fields, keyed) + (keyed ? "}" : "]") + "}";
    };
}

// Puts three demands on each variant: the object form reads, the array form gives the same value,
// and the object form with one key taken out fails and names that key. Where a variant has several
// fields their values differ, such as 1, 2 and 3 for ReturnFxParam, so two fields exchanged in the
// array form change the written text.
TEST(RecordTables, VariantsWithFieldsNeedEveryDocumentedKey) {
    // This variant keeps its tag among its fields, so externally_tagged does not fit: the object
    // form has a "type" key beside the others and the array form starts with the tag, as in
    // ["AuxOutput", "...", 3]. The result is the text of a whole track, which is why the case
    // reads it as a Track.
    const auto aux_output = [](const std::vector<std::pair<std::string, std::string>>& fields, bool keyed) {
        const std::string rest = members(fields, keyed);
        // The comma after the tag is written only when fields follow, so a list without fields
        // still gives valid JSON.
        return track_with_audio_source(keyed ? R"({"type": "AuxOutput")" + (rest.empty() ? "" : ", " + rest) + "}"
                                             : R"(["AuxOutput")" + (rest.empty() ? "" : ", " + rest) + "]");
    };
    // The fields of a new case must stand in declaration order, because the array form is built
    // from that order, and the values must be ones the fields accept, because both forms have to
    // read before anything is compared.
    const std::vector<VariantFieldsCase> cases = {
        {"TrackAudioSource::AuxOutput",
         {{"source_track_id", R"("00000000-0000-0000-0000-000000000002")"}, {"bus_index", "3"}}, aux_output,
         reader<Track>()},
        {"AutomTarget::SynthParam", {{"id", "7"}}, externally_tagged("SynthParam"), reader<AutomTarget>()},
        {"AutomTarget::FxParam", {{"slot_index", "1"}, {"param_index", "2"}}, externally_tagged("FxParam"),
         reader<AutomTarget>()},
        {"AutomTarget::PluginParam", {{"id", "7"}}, externally_tagged("PluginParam"), reader<AutomTarget>()},
        {"AutomTarget::MidiCC", {{"cc_number", "74"}}, externally_tagged("MidiCC"), reader<AutomTarget>()},
        {"AutomTarget::MasterFxParam", {{"slot_index", "1"}, {"param_index", "2"}},
         externally_tagged("MasterFxParam"), reader<AutomTarget>()},
        {"AutomTarget::ReturnFxParam", {{"return_index", "1"}, {"slot_index", "2"}, {"param_index", "3"}},
         externally_tagged("ReturnFxParam"), reader<AutomTarget>()},
        {"StepCondition::Iteration", {{"numerator", "1"}, {"denominator", "4"}}, externally_tagged("Iteration"),
         reader<StepCondition>()},
        {"NoteCondition::Iteration", {{"expected", "1"}, {"cycle", "4"}}, externally_tagged("Iteration"),
         reader<NoteCondition>()},
        {"ModulatorOwner::Fx", {{"slot", "2"}}, externally_tagged("fx"), reader<ModulatorOwner>()},
        {"ModulatorOwner::MidiFx", {{"slot", "2"}}, externally_tagged("midi_fx"), reader<ModulatorOwner>()},
        {"MidiFxType::Script", {{"path", R"("arp.lua")"}}, externally_tagged("Script"), reader<MidiFxType>()},
        {"SliceMode::Equal", {{"count", "8"}}, externally_tagged("Equal"), reader<SliceMode>()},
        {"SliceMode::BeatDivision", {{"divisor", "4"}}, externally_tagged("BeatDivision"), reader<SliceMode>()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto keyed = c.read(c.text(c.fields, true));
        // Without a complete form that reads, the comparison and the missing-key checks below
        // would prove nothing about the keys.
        ASSERT_EQ(keyed.first, "");
        const auto positional = c.read(c.text(c.fields, false));
        ASSERT_EQ(positional.first, "");
        // Both sides are values written back after reading, not the input texts, which differ by
        // design.
        EXPECT_EQ(positional.second, keyed.second);
        for (std::size_t skip = 0; skip < c.fields.size(); ++skip) {
            // The case is const and is used again for the next key, so the field is erased from a
            // copy.
            auto fewer = c.fields;
            fewer.erase(fewer.begin() + static_cast<std::ptrdiff_t>(skip));
            // Only the object form is tried with a field gone. In an array the later values would
            // move up by one place, and the reader would have no key to name.
            EXPECT_EQ(c.read(c.text(fewer, true)).first, "missing field `" + c.fields[skip].first + "`");
        }
    }
}

}  // namespace
}  // namespace plix::model
