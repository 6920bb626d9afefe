#pragma once
// A part of the project's record as an edit found it and as it left it, and the one routine that
// puts such a part back: it writes each field the edit changed and tells the engine of it by the
// command the engine hears that field through. An edit of a field named here records its before
// and after and needs nothing else of the history; a new field is named here once, with its
// command.

#include "base/uuid.hpp"
#include "commands/command_channel.hpp"
#include "commands/engine_command.hpp"
#include "document/param_address.hpp"
#include "document/edit_target.hpp"
#include "document/edited_chain.hpp"
#include "model/fx_slots.hpp"
#include "model/midi_fx_slots.hpp"
#include "model/modulation.hpp"
#include "model/scene.hpp"
#include "model/scratch.hpp"
#include "model/sequenced_fx.hpp"
#include "model/track.hpp"
#include "project/project_state.hpp"
#include "rt/reply.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plix::document {

// Where one value of a track's devices lives: an effect's (`slot` its place in the chain), a MIDI
// effect's, the instrument's, a modulator's (by identity) or the amount of one of its routings
// (`slot` the routing's index). An effect or a modulator of a return bus (`bus` its identity) or
// of the master is the project's: its change names no track.
struct ValueAt {
    ParamAddress::Owner owner = ParamAddress::Owner::Effect;
    std::uint64_t slot{};
    Uuid modulator;
    std::uint32_t param{};
    Uuid bus{};
    bool operator==(const ValueAt&) const = default;
};
// An instrument value that is not `set` has none of its own: putting it back takes it from the
// track's record, and the engine gets the default the control showed.
struct DeviceValue {
    ValueAt at;
    ParamValue value;
};

// A session clip slot's colour (none: the track's).
struct SlotColour {
    std::size_t slot{};
    std::optional<std::array<std::uint8_t, 3>> colour;
};

// A session clip's follow action: what the track plays once the clip has played, while the
// track's clip chain is off.
struct SlotFollowAction {
    std::size_t slot{};
    model::FollowAction action{};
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

// A session clip's notes, their selection with them.
struct SlotNotes {
    std::size_t slot{};
    std::vector<model::Note> notes{};
};
// A session clip's length in beats.
struct SlotLength {
    std::size_t slot{};
    double length = 0.0;
};
// A session clip's step pattern with its banks.
struct SlotSteps {
    std::size_t slot{};
    model::StepSequencerData pattern{};
    std::optional<model::PatternBankData> banks{};
};
// A session clip's controller lanes, whole.
struct SlotCcLanes {
    std::size_t slot{};
    std::vector<model::MidiCCLane> lanes{};
};
// A session clip's drum pads and the pad its editor shows.
struct SlotPads {
    std::size_t slot{};
    std::vector<model::DrumPad> pads{};
    std::uint64_t active_pad{};
};
// A session clip's Euclidean sequencer.
struct SlotEuclid {
    std::size_t slot{};
    model::EuclideanSequencerData data{};
};
// A session clip's sampler: its sample, slices, markers and sound.
struct SlotSampler {
    std::size_t slot{};
    model::SamplerData sampler{};
};
// What a session clip plays: its notes or one of its sequencers.
struct SlotMode {
    std::size_t slot{};
    model::SequencerMode mode = model::SequencerMode::PianoRoll;
    bool use_sequencer = false;
};
// The curve of one bank slot of a track's scratch deck (none: the slot's factory gesture).
struct BankCurve {
    std::uint8_t slot{};
    std::optional<model::ScratchCurveSpec> curve{};
};
// The warp markers of a session clip's sampler, which a timeline clip made from the clip shares.
struct SlotWarpMarkers {
    std::size_t slot{};
    std::vector<model::WarpMarker> markers{};
    bool operator==(const SlotWarpMarkers&) const = default;
};
// A session clip's drum-synthesizer pattern as the clip keeps it, encoded (none: the clip holds
// none), with the clip's length, which the pattern's longest channel sets.
struct SlotDrumPattern {
    std::size_t slot{};
    std::optional<std::vector<std::uint8_t>> bytes{};
    double length = 0.0;
    bool operator==(const SlotDrumPattern&) const = default;
};
// A track's instrument as its record names it: the name it gave the track, the path it is made
// from, its saved state and its parameter values. The state may still be on its way from the
// engine, which was asked for it just before the instrument went: the answer is taken once it has
// come, until then the last state the track knew.
struct TrackInstrument {
    using StateAnswer = rt::ReplyReceiver<std::optional<std::vector<std::uint8_t>>>;
    std::string name{};
    std::string plugin_path{};
    std::optional<std::vector<std::uint8_t>> state{};
    std::map<std::uint32_t, float> parameters{};
    std::shared_ptr<StateAnswer> engine_state{};  // shared: the fields of an entry are copied
};

// A return bus's whole chain of effects.
struct BusEffects {
    Uuid bus{};
    std::vector<model::FxSlotData> fx{};
};

// A return bus's level, the bus named by its identity.
struct BusVolume {
    Uuid bus{};
    float volume = 1.0f;
    bool operator==(const BusVolume&) const = default;
};

// One scene of the session's launcher, by its row: its name and its colour (none: uncoloured).
struct SceneRecord {
    std::size_t row{};
    model::SceneData scene{};
    bool operator==(const SceneRecord&) const = default;
};

// A modulation rack as a whole, named by whose it is: `kind` 0 a track's, 1 a return bus's (`owner`
// the track's or the bus's identity), 2 the master's.
struct RackRecord {
    std::uint64_t kind = 2;
    Uuid owner{};
    std::vector<model::LiveModulator> rack{};
};

// Whether a track is in the project; when it is to be put back, the whole track and its place (at
// the end when the list has become shorter). Present without a track: the track as the record
// holds it.
struct TrackPresence {
    bool present = false;
    std::shared_ptr<const project::TrackState> track{};  // shared: the fields of an entry are copied
    std::size_t index{};
};

// One track's send to a return bus, as its lists held it (none: the list stopped short of it).
struct BusSend {
    Uuid track{};
    std::optional<float> level{};
    std::optional<bool> pre_fader{};
};
// The lanes of a track (`owner` its id), a return bus (its id) or the master (no id), as they
// were with a bus the removal renumbered or took out of them.
struct LaneListRecord {
    commands::LaneOwner kind = commands::LaneOwner::Master;
    Uuid owner{};
    std::vector<model::AutomationLane> lanes{};
};
// A return bus to be put back: the whole bus at its place, the tracks' sends to it and every
// rack of the project as it was with the bus (its routings into the bus's effects among them),
// and every lane list that named it or a later bus by index as it was.
struct BusRecord {
    project::ReturnBusState bus{};
    std::size_t index{};
    std::vector<BusSend> sends{};
    std::vector<RackRecord> racks{};
    std::vector<LaneListRecord> lanes{};
};
// Whether the return bus `bus` is in the project; one to put back holds its record.
struct BusPresence {
    bool present = false;
    Uuid bus{};
    std::shared_ptr<const BusRecord> record{};  // shared: the fields of an entry are copied
};

// The group bus a track's audio goes to (none: the master).
struct GroupTarget {
    std::optional<Uuid> bus{};
    bool operator==(const GroupTarget&) const = default;
};
// A track's MIDI out (none: never set up, which plays as one switched off).
struct MidiOut {
    std::optional<model::MidiOutputConfig> config{};
    bool operator==(const MidiOut&) const = default;
};
// Whether a track plays its frozen audio, the audio it plays and how the freeze took its fader.
// A track frozen without audio yet is still rendering: the engine plays it live meanwhile.
struct TrackFreeze {
    bool frozen = false;
    std::optional<std::uint32_t> asset{};
    bool pre_fader = false;
    bool operator==(const TrackFreeze&) const = default;
};

// The grid of the sequenced effect at `slot` of a chain: a track's (the track's field), a return
// bus's (`bus` its identity) or the master's (the project's).
struct SequencedGrid {
    EditedChain chain = EditedChain::TrackFx;
    Uuid bus{};
    std::uint64_t slot{};
    model::SequencedFxGridData grid{};
    // The edit drew its rows' cells anew (a randomizer): the engine is given every cell of each
    // row whose cells changed, so that the pattern played is the whole one drawn.
    bool redrawn = false;
    bool operator==(const SequencedGrid& o) const {
        return chain == o.chain && bus == o.bus && slot == o.slot && grid == o.grid;
    }
};

// An effect of a chain switched to another kind in its place (the reverb's algorithmic and
// convolution kinds), by its chain (a track's, a return bus's by `bus` its identity, the master's)
// and slot: the kind and the values it plays as. `impulse` is the response a convolution reverb
// plays, which the record does not hold (it keeps only the file's path): the engine is given it
// with the effect of that kind; none, the effect starts without one.
struct EffectKind {
    EditedChain chain = EditedChain::TrackFx;
    Uuid bus{};
    std::uint64_t slot{};
    std::string fx_type{};
    std::vector<float> values{};
    std::shared_ptr<const std::vector<float>> impulse{};  // shared: the fields of an entry are copied
    bool operator==(const EffectKind& o) const {
        return chain == o.chain && bus == o.bus && slot == o.slot && fx_type == o.fx_type && values == o.values;
    }
};

// The response the convolution reverb at `slot` of the chain `chain` names plays (a return bus's by
// `bus`), and the file it came from, the slot's saved `ir_path`: a response loaded. The response is
// the page's, which the record does not keep; none or an empty one is no response at all.
struct EffectResponse {
    EditedChain chain = EditedChain::TrackFx;
    Uuid bus{};
    std::uint64_t slot{};
    std::optional<std::string> path{};
    std::shared_ptr<const std::vector<float>> impulse{};  // shared: the fields of an entry are copied
    bool operator==(const EffectResponse& o) const {
        const bool same_response = impulse == o.impulse || (impulse && o.impulse && *impulse == *o.impulse);
        return chain == o.chain && bus == o.bus && slot == o.slot && path == o.path && same_response;
    }
};

// The source the key input of the effect at `slot` of a track's chain listens to.
struct EffectSidechain {
    std::uint64_t slot{};
    model::SidechainSource source{};
    bool operator==(const EffectSidechain&) const = default;
};

// Whether a lane of a track (named by what it drives) records the moves of its control.
struct LaneArm {
    commands::LaneKey lane{};
    bool armed = false;
    bool operator==(const LaneArm&) const = default;
};

// How the master console's reference track is levelled: matched to the mix's loudness or by the
// trim in dB. `heard_db` is the gain the engine plays it at with these, the match as the mix
// measured when the edit was made (the record keeps the switch and the trim, not the mix's
// loudness): the engine is given it each time these come back.
struct ReferenceLevel {
    bool loudness_match = true;
    float trim_db = 0.0f;
    float heard_db = 0.0f;
    bool operator==(const ReferenceLevel& o) const { return loudness_match == o.loudness_match && trim_db == o.trim_db; }
};

// The master console's reference track as the project keeps it: its file (none: no reference) and
// the file's integrated loudness once measured. The engine is told of the file; the section that
// decodes it follows the path and gives the engine's player the decoded track.
struct ReferenceFile {
    std::optional<std::string> path{};
    std::optional<float> integrated_lufs{};
    bool operator==(const ReferenceFile&) const = default;
};

// A field that is absent is no part of the edit. The tempo, the master volume and the master
// chain are the project's; the others belong to one track. Each field has an initializer of its
// own, so that an edit names only the fields it changed.
struct RecordFields {
    std::optional<float> bpm{};
    std::optional<float> master_volume{};
    std::optional<model::TimeSignature> time_signature{};
    // Whether the launcher's clips wait for the end of the loop, the project's.
    std::optional<model::ClipLaunchMode> clip_launch_mode{};
    // The chain that plays the scenes one after another, the project's. Its stored members alone
    // are the edit: where the chain is playing stays as the engine last said.
    std::optional<model::SceneChain> scene_chain{};
    // The groove the song plays with, the range punch recording keeps and the meters' 0 dB
    // reference, the project's.
    std::optional<model::GrooveTemplate> groove{};
    std::optional<model::PunchRegion> punch_region{};
    std::optional<model::MeteringMode> metering_mode{};
    // The master console's polarity switch of each monitor output (left, right) and how its
    // reference track is levelled, the project's.
    std::optional<bool> monitor_polarity_l{};
    std::optional<bool> monitor_polarity_r{};
    std::optional<ReferenceLevel> reference_level{};
    std::optional<ReferenceFile> reference_file{};
    // The tempo changes and the meter changes over the song, each map whole, the project's.
    std::optional<model::TempoMap> tempo_map{};
    std::optional<model::TimeSigMap> time_sig_map{};
    // Whether the song plays its timeline rather than the launcher's clips, the project's.
    std::optional<bool> arrangement_mode{};
    // The timeline's loop and its markers (the list whole, in time order), the project's. The
    // engine keeps its markers sorted and named by their place: it hears the one marker that came,
    // went or changed, or the list made anew when more than one did.
    std::optional<model::LoopRegion> loop_region{};
    std::optional<std::vector<model::ArrangementMarker>> markers{};
    std::optional<std::string> name{};
    std::optional<float> volume{};
    std::optional<float> pan{};
    std::optional<float> trim{};
    std::optional<bool> mute{};
    std::optional<bool> solo{};
    std::optional<bool> record_armed{};
    // What recording on the track makes: notes or audio.
    std::optional<model::RecordMode> record_mode{};
    std::optional<model::PlaybackSource> playback_source{};
    std::optional<std::array<std::uint8_t, 3>> colour{};  // the track's own
    // The track's sends, each list whole, by return-bus index.
    std::optional<std::vector<float>> send_levels{};
    std::optional<std::vector<bool>> send_pre_fader{};
    // A bus that stops being one lets go of its members in the engine; their records are the
    // members' own fields, in the same step.
    std::optional<bool> is_group{};
    std::optional<GroupTarget> group_target{};
    std::optional<model::TrackAudioSource> audio_source{};
    std::optional<MidiOut> midi_output{};
    std::optional<TrackFreeze> freeze{};
    std::optional<float> height{};  // the track's row in the timeline
    // Whether the timeline shows the track's row folded to its name.
    std::optional<bool> collapsed{};
    // The track's nesting under the group rows above it, the timeline's alone: the engine keeps none.
    std::optional<std::uint32_t> depth{};
    // Whether the track plays its clips as the lanes of one drum machine.
    std::optional<bool> drum_mode{};
    std::vector<DeviceValue> values{};
    std::vector<SlotColour> clip_colours{};
    std::vector<SlotFollowAction> follow_actions{};
    // The chain that plays the track's clips one after another, kept as the scene chain is.
    std::optional<model::ClipChain> clip_chain{};
    // A sampler the track did not have before goes from the record; the engine's is given one
    // without a sample in its place.
    std::optional<TrackSampler> sampler{};
    // Putting a clip back into a slot past the track's list grows the list to it.
    std::vector<SlotContent> clips{};
    // The track's whole list of insert effects; effects present on both sides are built anew.
    std::optional<std::vector<model::FxSlotData>> fx_chain{};
    // The piano roll records a clip's notes before its edit and not after: a slot of
    // `before.notes` that `after.notes` lacks is put back whenever the clip's notes differ from it.
    std::vector<SlotNotes> notes{};
    // The piano roll records a clip's length before an edit as it records its notes, with no
    // after: the clip's length as it is then stands for it.
    std::vector<SlotLength> clip_lengths{};
    std::vector<SlotSteps> step_patterns{};
    // Reaches the engine by the lane commands, each lane's points set and erased by the rules the
    // engine's lane keeps, or as the whole clip where those cannot say the change exactly.
    std::vector<SlotCcLanes> cc_lanes{};
    std::vector<SlotPads> drum_pads{};
    std::vector<SlotEuclid> euclid{};
    // Reaches the engine as the sampler alone, beside whatever else of the slot goes with it.
    std::vector<SlotSampler> clip_samplers{};
    // A bake of a sequencer into notes changes the mode with the notes; a slot whose mode is put
    // back reaches the engine as the whole clip, so that it never plays one without the other.
    std::vector<SlotMode> modes{};
    std::vector<BankCurve> scratch_curves{};
    // The project's master chain as a whole; effects present on both sides keep their nodes.
    std::optional<std::vector<model::FxSlotData>> master_fx{};
    // The track's MIDI-effect chain as a whole.
    std::optional<std::vector<model::MidiFxSlotData>> midi_fx{};
    // The track's modulation rack as a whole. Put back after the chains: a chain put back moves
    // the routings and the modulators of its slots as the engine's chain moves them, and the rack
    // is then brought to this, a removed effect's modulators and routings coming back with it.
    std::optional<std::vector<model::LiveModulator>> modulators{};
    // A return bus's chain as a whole, the project's.
    std::optional<BusEffects> return_fx{};
    // One sequenced effect's grid; the engine hears what changed of it, row by row.
    std::optional<SequencedGrid> sequenced_grid{};
    // One effect's kind switched in its place; the engine is given the new effect in that slot, the
    // others keeping their nodes.
    std::optional<EffectKind> effect_kind{};
    // One convolution reverb's response and its file.
    std::optional<EffectResponse> impulse_response{};
    // The key source of one effect of the track's chain.
    std::optional<EffectSidechain> sidechain_source{};

    std::optional<BusVolume> return_volume{};  // the project's
    std::optional<SceneRecord> scene{};  // the project's
    // A return bus added or removed, the project's. The engine adds a bus only at the end: one put
    // back before others has the later buses taken out and made again after it, each with its
    // chain, rack, level and the tracks' sends, and every rack's routings into them.
    std::optional<BusPresence> bus_presence{};
    // The racks an edit of the master's or a return bus's chain or rack changed, each whole, the
    // project's (a track's among them too: its routings into those chains). Put back after the
    // chains, as a track's rack after the track's: a chain put back moves every rack's routings
    // into it, and the racks are then brought to these.
    std::vector<RackRecord> racks{};
    std::optional<TrackInstrument> instrument{};
    // The timeline's clips of the track and its automation lanes, each as a whole list: the engine
    // hears what changed of the clip list (`send_clip_list`), and is given each lane that came or
    // changed; a lane that went is taken out of it, and the effect value the lane drove is put
    // back to the lane's resting value.
    std::optional<std::vector<model::ArrangementClip>> timeline_clips{};
    std::optional<std::vector<model::AutomationLane>> lanes{};
    // A lane armed or disarmed for recording, which the lanes put back as a whole leave as the
    // window shows them; a lane the track no longer has is no place for it.
    std::vector<LaneArm> lane_arms{};
    // Written to the record alone: the engine hears them with the timeline clip that shares them.
    std::vector<SlotWarpMarkers> warp_markers{};
    // The engine hears a pattern put back as the drum synthesizer's pattern, which it plays in
    // the track's clip and whose length it gives that clip.
    std::vector<SlotDrumPattern> drum_patterns{};
    // Put back before any other field of the track: a track that comes back is given the engine as
    // a project load gives it each track, one that goes is taken out of the record and the engine.
    std::optional<TrackPresence> presence{};
    // The track's row in the project's list. Put back after every other field of the track, which
    // find it at the row it held: the track moves there, and the engine's list with it.
    std::optional<std::size_t> row{};
};

// The command by which the engine hears the device value at `at` become `value` (a return bus's
// effect or modulator by the bus's place in `at.track`).
commands::EngineCommand value_command(const ParamAddress& at, float value);
// The command by which the engine hears a hand-drawn modulator's whole table.
commands::EngineCommand table_command(const commands::RackLocation& rack, const Uuid& modulator, std::vector<float> table);

// A slot's contents as the clip holds them now.
SlotNotes notes_of(std::size_t slot, const model::Clip& clip);
SlotSteps steps_of(std::size_t slot, const model::Clip& clip);
SlotCcLanes cc_lanes_of(std::size_t slot, const model::Clip& clip);
SlotPads pads_of(std::size_t slot, const model::Clip& clip);
SlotEuclid euclid_of(std::size_t slot, const model::Clip& clip);
SlotMode mode_of(std::size_t slot, const model::Clip& clip);
SlotSampler sampler_of(std::size_t slot, const model::Clip& clip);
SlotDrumPattern drum_pattern_of(std::size_t slot, const model::Clip& clip);

// The track's instrument as it is now. The engine is asked on `tx` for that instrument's state at
// `index`, the track's place, ahead of whatever replaces it.
TrackInstrument instrument_of(const project::TrackState& track, std::size_t index, commands::CommandSender& tx);

// What putting back changed: those fields as the record held them, and as it holds them now.
struct PutBack {
    RecordFields was;
    RecordFields now;
    bool placed = false;  // some field was written
};

// Puts `before` back for each field that `before` and `after` both hold and that differs between
// them, on the track at `track` (none: the project's fields only), and tells the engine of each; a
// field that did not change is neither written nor sent. The contents of one clip slot reach the
// engine together, by one command. None when the difference named only places that are gone (no
// track, or no slot, effect, value or modulator at that place, or no master chain). A track put back
// is found by `track` none, and is inserted, unless the project holds as many tracks as it can.
std::optional<PutBack> put_back(const RecordFields& before, const RecordFields& after, std::optional<std::size_t> track,
                                EditTarget& place);

}  // namespace plix::document
